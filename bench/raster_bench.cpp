// The software device's fills against two peers in the same run, one frame
// per iteration into a 640 x 480 ARGB target that is never cleared:
//   a   1000 sprites 32 x 32 (a soft-edged disc: transparent, partial and
//       opaque texels) at fixed pseudo-random places, alpha blended, white
//   b   the same, colour and alpha modulated by (255, 128, 64, 160)
//   c   the same turned 30 degrees and scaled 1.5, point sampled
//   cL  the same, bilinear
//   d   the same, additive
//   e   a 640 x 480 picture with partial alpha everywhere, blended 4 times
//   f   1000 quads 32 x 32 with four distinct vertex colours (DrawPrimitiveUP)
// Peers: pixman (premultiplied images made outside the timing; no Gouraud
// quads, so no f; its b modulates alpha only), the SDL2 software renderer,
// and Mesa's llvmpipe through SDL's GL renderer: on one thread in this
// process, and with N rasterizer threads (and its own default) in a child
// process each, since Mesa reads LP_NUM_THREADS once a process; the child's
// frame times come back as entries "llvmpipe_threads_N/..." of this run.
// "ceiling" is a read-source, read-modify-write-destination pass over one
// 640 x 480 ARGB buffer: 12 bytes a blended pixel; "ceiling_..._threads_N"
// the same pass by N threads spinning between passes, each over its own band
// of rows of the one buffer (the machine's own curve for e's threaded
// entries). Quote each of ours against
// the peer of the same workload as a ratio of times.
// Ours on one thread unless the name says "threads_N" (N threads running the
// frame's recorded draws in bands of rows; "all": one a processor); every
// frame ends with its pixels complete, and threaded entries are wall time,
// their CPU column the whole process's processor time a frame.
// The processor, the thread counts and the vector levels go into the
// report's context. Runs headless (KIV_HEADLESS=1 is set here).
#include <benchmark/benchmark.h>

#include <kiv/platform/d3dx8.h>
#include <kiv/platform/windows.h>

#include "platform/d3d/raster.h"
#include "platform/d3d/raster_fast.h"
#include "platform/d3d/raster_workers.h"

#include <SDL.h>
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<pixman.h>)
#include <pixman.h>
// Set where the pixman header is found. It gates both the peer class and its registration in main,
// so the bench still builds and runs without that library.
#define KIV_BENCH_PIXMAN 1
#endif

namespace {

constexpr int kW = 640, kH = 480, kSprites = 1000, kSide = 32;
constexpr float kAngle = 0.5235988f, kScale = 1.5f;  // 30 degrees
constexpr uint32_t kModulate = 0xA0FF8040;          // a 160, r 255, g 128, b 64

// The order is the index into the table in Name, so a new workload needs its entry in the same
// place there, and in the loads array of main if it is to run.
enum class Load { A, B, C, CL, D, E, F };
const char* Name(Load l) {
  const char* n[] = {"a_blend", "b_modulate", "c_rotate_point", "cL_rotate_bilinear",
                     "d_additive", "e_fullscreen_x4", "f_vertex_colour_quads"};
  return n[int(l)];
}
bool Turned(Load l) { return l == Load::C || l == Load::CL; }

// Straight (not premultiplied) ARGB.
uint32_t DiscTexel(int x, int y) {
  // Distances are taken from the texel's centre to the disc's middle at (16, 16). Alpha is full up
  // to a radius of 10.5 and gone from 15.5 on: texel (28, 16) lies at 12.51, which gives 0.598 and
  // an alpha of 152, while corner (0, 0) lies at 21.9 and gives 0.
  float dx = x + 0.5f - 16.0f, dy = y + 0.5f - 16.0f;
  float r = std::sqrt(dx * dx + dy * dy);
  float a = std::clamp((15.5f - r) / 5.0f, 0.0f, 1.0f);  // opaque middle, soft rim, clear corners
  uint32_t alpha = uint32_t(a * 255.0f + 0.5f);
  // With x and y up to 31 red stays in 131..255, green in 96..220 and blue in 40..226, so no
  // channel carries into the next. A larger kSide would break this. Clear texels keep their
  // colour, which a bilinear filter can mix in.
  return alpha << 24 | uint32_t(255 - 4 * y) << 16 | uint32_t(96 + 4 * x) << 8 | uint32_t(40 + 6 * y);
}
uint32_t PictureTexel(int x, int y) {  // partial alpha everywhere
  // Runs from 40 to 219, so no texel of the picture is fully clear or fully opaque and no fill can
  // take a shortcut for either.
  uint32_t a = 40 + uint32_t((x * 3 + y * 5) % 180);
  return a << 24 | uint32_t(x * 255 / kW) << 16 | uint32_t(y * 255 / kH) << 8 | 0x80;
}
uint32_t Premultiply(uint32_t c) {
  uint32_t a = c >> 24, out = a << 24;
  // Adding 127 before the division rounds to the nearest: a channel of 255 under alpha 128 gives
  // 32767 / 255 = 128. Under alpha 0 it is 127 / 255 = 0, so a clear texel becomes zero in all
  // four bytes.
  for (int s = 0; s < 24; s += 8) out |= ((((c >> s) & 0xFF) * a + 127) / 255) << s;
  return out;
}

// Builds the picture row by row with no padding, so its stride is w pixels. Every peer gets its
// pixels from here, which keeps the sources the same but for premultiplication.
std::vector<uint32_t> Image(int w, int h, uint32_t (*texel)(int, int), bool premultiplied) {
  std::vector<uint32_t> p(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = texel(x, y);
      p[size_t(y) * w + x] = premultiplied ? Premultiply(c) : c;
    }
  return p;
}

struct Place {
  int x, y;
};
// On screen even when turned and scaled (its box is at most 66 pixels).
const std::vector<Place>& Places() {
  // Made once, on the first call, and shared by ours and the peers, so each draws at the same
  // places in the same order.
  static const std::vector<Place> places = [] {
    std::vector<Place> v;
    // A fixed seed makes the places repeat from run to run, so times of different runs compare the
    // same overlaps.
    uint32_t s = 12345;
    auto next = [&s](int n) {
      // The state wraps modulo 2^32, as unsigned arithmetic does. The low bits of such a generator
      // repeat after short periods, hence the shift by 8 before the remainder.
      s = s * 1664525u + 1013904223u;
      return int((s >> 8) % uint32_t(n));
    };
    // x falls in 0..569 and y in 0..409. The braces evaluate left to right, so x takes the first
    // number of each pair and y the second.
    for (int i = 0; i < kSprites; ++i) v.push_back({next(kW - 70), next(kH - 70)});
    return v;
  }();
  return places;
}

// ------------------------------------------------------------------- ours
class Ours {
 public:
  // Builds the device, target and textures once, and leaves a scene open that lasts until the
  // destructor. Setup and Frame rely on that open scene.
  Ours() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "kiv raster bench";
    RegisterClassExA(&wc);
    m_window = CreateWindowExA(0, "kiv raster bench", "bench", WS_CAPTION, 0, 0, kW, kH,
                               GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
    m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DDISPLAYMODE mode{};
    m_d3d->GetAdapterDisplayMode(0, &mode);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_window;
    pp.Windowed = TRUE;
    if (m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                            &m_dev) != D3D_OK)
      std::abort();
    // A target of a fixed ARGB format, since the back buffer takes whatever format the display
    // mode has. The peers draw into the same layout.
    m_dev->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &m_target);
    m_dev->SetRenderTarget(m_target, nullptr);
    // Describes Vtx field by field: position with rhw, then the diffuse colour, then one texture
    // coordinate pair. Change both together.
    m_dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The one clear there is. Later frames draw over what earlier ones left, so the clear is not
    // part of any timing.
    m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    m_dev->BeginScene();
    D3DXCreateSprite(m_dev, &m_sprite);
    m_disc = Texture(kSide, kSide, Image(kSide, kSide, DiscTexel, false));
    m_discPm = Texture(kSide, kSide, Image(kSide, kSide, DiscTexel, true));
    // The 640 x 480 picture sits in the top left of a 1024 x 512 texture, with power of two sides.
    // Frame has to cut it out with a source rectangle.
    m_picture = Texture(1024, 512, Image(kW, kH, PictureTexel, false), kW, kH);
  }
  ~Ours() {
    m_dev->EndScene();
    // The list needs its type spelled out because the pointers have different types. The device's
    // children come before the device, and the device before the object that made it.
    for (IUnknown* u : std::initializer_list<IUnknown*>{m_disc, m_discPm, m_picture, m_sprite,
                                                       m_target, m_dev, m_d3d})
      u->Release();
    DestroyWindow(m_window);
  }

  // Device state outlives a benchmark, so every state a workload changes is set here for all of
  // them, not just where it differs.
  void Setup(Load l) {
    const bool add = l == Load::D;
    m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // ONE with ONE adds the source as it stands, without its alpha. Frame therefore gives workload
    // d the premultiplied disc, whose soft rim is already dimmed.
    m_dev->SetRenderState(D3DRS_SRCBLEND, add ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    m_dev->SetRenderState(D3DRS_DESTBLEND, add ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    DWORD filter = l == Load::CL ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    m_dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    m_dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    // The untextured quads: the vertex colour, as MODULATE with no texture gives.
    m_dev->SetTexture(0, nullptr);
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }

  // The frame's pixels complete: the recorded draws run.
  void Finish() { kiv::platform::d3d::FinishDeviceDraws(m_dev); }

  // Draws one frame of a workload, on the states Setup left. Workload f bypasses the sprite, as
  // its quads need a colour at each corner and the sprite takes one for the whole picture.
  void Frame(Load l) {
    if (l == Load::F) return Quads();
    m_sprite->Begin();
    if (l == Load::E) {
      RECT whole{0, 0, kW, kH};
      for (int i = 0; i < 4; ++i)
        m_sprite->Draw(m_picture, &whole, nullptr, nullptr, 0.0f, nullptr, 0xFFFFFFFF);
    } else {
      IDirect3DTexture8* t = l == Load::D ? m_discPm : m_disc;
      // The centre is in scaled units: 32 * 1.5 / 2 = 24, the middle of the 48 pixel square, so
      // the disc turns about its own middle.
      D3DXVECTOR2 scaling(kScale, kScale), centre(kSide * kScale / 2, kSide * kScale / 2);
      const bool turned = Turned(l);
      const D3DCOLOR colour = l == Load::B ? kModulate : 0xFFFFFFFF;
      for (const Place& p : Places()) {
        D3DXVECTOR2 at(float(p.x), float(p.y));
        // Upright workloads pass null for scaling and centre and an angle of 0, so they ask for no
        // transform beyond the move.
        m_sprite->Draw(t, nullptr, turned ? &scaling : nullptr, turned ? &centre : nullptr,
                       turned ? kAngle : 0.0f, &at, colour);
      }
    }
    m_sprite->End();
  }

 private:
  struct Vtx {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };

  void Quads() {
    for (const Place& p : Places()) {
      // Direct3D 8 has pixel centres at whole coordinates, so the edges move back by half a pixel.
      // A quad at x = 100 spans 99.5 to 131.5 and covers pixels 100 to 131, exactly 32.
      float l = float(p.x) - 0.5f, t = float(p.y) - 0.5f, r = l + kSide, b = t + kSide;
      // The fan runs clockwise from the top left and splits along the diagonal from corner 0 to
      // corner 2. VertexColourQuads uses the same split, on which the interpolated colours depend.
      const Vtx q[4] = {{l, t, 0, 1, 0xFFFF2020, 0, 0}, {r, t, 0, 1, 0xC020FF20, 0, 0},
                        {r, b, 0, 1, 0x802020FF, 0, 0}, {l, b, 0, 1, 0xE0FFFF20, 0, 0}};
      m_dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(Vtx));
    }
  }

  // Makes a w x h texture and fills its top left iw x ih texels from a tightly packed image.
  // Leaving out iw and ih means the image is as large as the texture.
  IDirect3DTexture8* Texture(int w, int h, const std::vector<uint32_t>& argb, int iw = 0,
                             int ih = 0) {
    if (!iw) iw = w, ih = h;
    IDirect3DTexture8* t = nullptr;
    if (m_dev->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t) !=
        D3D_OK)
      std::abort();
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    // Copied row by row because the pitch of a locked texture may be wider than the row: the
    // picture's rows are 640 texels in a texture of 1024.
    for (int y = 0; y < ih; ++y)
      std::memcpy(static_cast<char*>(lr.pBits) + y * lr.Pitch, &argb[size_t(y) * iw],
                  size_t(iw) * 4);
    t->UnlockRect(0);
    return t;
  }

  HWND m_window = nullptr;
  IDirect3D8* m_d3d = nullptr;
  IDirect3DDevice8* m_dev = nullptr;
  IDirect3DSurface8* m_target = nullptr;
  ID3DXSprite* m_sprite = nullptr;
  IDirect3DTexture8 *m_disc = nullptr, *m_discPm = nullptr, *m_picture = nullptr;
};

Ours& TheDevice() {
  // Built on first use, which has to come after main has set KIV_HEADLESS. All runs of ours share
  // it, so the target's contents carry over from one to the next.
  static Ours ours;
  return ours;
}

const char* LevelName(int simd) {
  // Names the levels 0, 1 and 2; any other number reads as avx2, so a new level needs a case of
  // its own.
  return simd == 0 ? "scalar" : simd == 1 ? "sse2" : simd == 2 ? "ssse3" : "avx2";
}

void BM_Ours(benchmark::State& state, Load l, int simd, int threads) {
  Ours& ours = TheDevice();
  kiv::platform::d3d::SetSimdLevel(simd);
  if (kiv::platform::d3d::SimdLevel() != simd) {
    state.SkipWithError("instruction set not available");
    return;
  }
  kiv::platform::d3d::SetRasterThreads(threads);
  ours.Setup(l);
  for (auto _ : state) {
    ours.Frame(l);
    ours.Finish();
  }
  state.SetLabel(std::string(LevelName(simd)) + ", " +
                 std::to_string(kiv::platform::d3d::RasterThreads()) + " thread(s)");
  kiv::platform::d3d::SetRasterThreads(1);
  kiv::platform::d3d::SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
}

// Takes the first "model name" line of /proc/cpuinfo, as the cores repeat it. Without the file or
// such a line the name is "unknown".
std::string ProcessorName() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return "unknown";
  char line[512];
  std::string name = "unknown";
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) == 0) {
      const char* colon = std::strchr(line, ':');
      // Skips the colon and the space after it, so "model name : X" leaves "X" and the line's end,
      // which the loop below strips.
      if (colon) name = colon + 2;
      while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
      break;
    }
  }
  std::fclose(f);
  return name;
}

// The rasterizer's quad fills alone, without the device and the sprite
// around them: what the sprite workloads cost in the fill itself.
class QuadFill {
 public:
  QuadFill()
      : m_screen(size_t(kW) * kH, 0xFF203040),
        m_disc(Image(kSide, kSide, DiscTexel, false)),
        m_discPm(Image(kSide, kSide, DiscTexel, true)),
        m_picture(size_t(1024) * 512) {
    // The picture goes into a 1024 x 512 image as the device's texture does, row by row since the
    // strides differ. The rest of that image stays zero.
    auto picture = Image(kW, kH, PictureTexel, false);
    for (int y = 0; y < kH; ++y)
      std::memcpy(&m_picture[size_t(y) * 1024], &picture[size_t(y) * kW], size_t(kW) * 4);
    // Flagged as the device finds them (the premultiplied disc's clear texels
    // are black, the plain disc's are not).
    auto clearIsBlack = [](const std::vector<uint32_t>& px) {
      // True when every texel with alpha 0 is zero in its colour as well.
      return std::all_of(px.begin(), px.end(), [](uint32_t t) { return t >> 24 || t == 0; });
    };
    m_discClearIsBlack = clearIsBlack(m_disc);
    m_discPmClearIsBlack = clearIsBlack(m_discPm);
    // Comes out true: the picture's alpha is at least 40, and the padding around it is all zero.
    m_pictureClearIsBlack = clearIsBlack(m_picture);
  }

  // Gives the rasterizer the states and corners directly, with the sums of the sprite done here.
  // Workload f has no branch and would draw as a, which is why main leaves it out.
  void Frame(Load l) {
    using namespace kiv::platform::d3d;
    PixelBuffer target{m_screen.data(), kW, kH, kW, true};
    const bool add = l == Load::D;
    TextureImage disc{add ? m_discPm.data() : m_disc.data(), kSide, kSide, kSide, false,
                      add ? m_discPmClearIsBlack : m_discClearIsBlack};
    TextureImage picture{m_picture.data(), 1024, 512, 1024, false, m_pictureClearIsBlack};
    RasterState st;
    st.blend = true;
    st.srcBlend = add ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
    st.destBlend = add ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
    st.cullMode = D3DCULL_NONE;
    st.alphaTest = true;  // the sprite's own: no fully transparent texel is drawn
    st.alphaFunc = D3DCMP_GREATER;
    // The second argument of both operations is the vertex colour, which is how kModulate reaches
    // the colour and the alpha in workload b.
    st.stage.colorArg2 = st.stage.alphaArg2 = D3DTA_DIFFUSE;
    st.stage.alphaOp = D3DTOP_MODULATE;
    // Points at an image on this call's stack, so st must not outlive the frame.
    st.texture = l == Load::E ? &picture : &disc;
    st.stage.magFilter = st.stage.minFilter = l == Load::CL ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    const ClipRect clip{0, 0, kW, kH};
    // The sprite's corners: scaled, turned about the middle, moved, half a
    // pixel back.
    const float k = Turned(l) ? kScale : 1.0f, a = Turned(l) ? kAngle : 0.0f;
    const float cs = std::cos(a), sn = std::sin(a);
    // Places a w x h picture at (x, y), with texture coordinates from 0 to u1 and v1. (mx, my) is
    // half the scaled size, the point it turns about.
    auto quad = [&](float x, float y, float w, float h, float u1, float v1, uint32_t c) {
      const float mx = w * k / 2, my = h * k / 2;
      const float lx[4] = {0, w, w, 0}, ly[4] = {0, 0, h, h}, us[4] = {0, u1, u1, 0},
                  vs[4] = {0, 0, v1, v1};
      Vertex q[4];
      for (int i = 0; i < 4; ++i) {
        // The corner relative to the middle, then turned and moved back. For a turned disc at
        // (100, 100) the first corner is (-24, -24) from the middle (124, 124) and lands at
        // (114.7, 90.7); upright it lands at (99.5, 99.5).
        const float px = lx[i] * k - mx, py = ly[i] * k - my;
        q[i] = {x + mx + px * cs - py * sn - 0.5f, y + my + px * sn + py * cs - 0.5f, 0, 1, c,
                us[i], vs[i]};
      }
      // A false return means the fast path did not take the quad. Stopping here keeps a frame that
      // drew nothing from being timed as a very fast one.
      if (!fast::DrawFanQuad(target, clip, st, q)) std::abort();
    };
    if (l == Load::E) {
      // The picture fills 640 / 1024 = 0.625 of the texture's width and 480 / 512 = 0.9375 of its
      // height.
      for (int i = 0; i < 4; ++i) quad(0, 0, kW, kH, kW / 1024.0f, kH / 512.0f, 0xFFFFFFFF);
      return;
    }
    const uint32_t colour = l == Load::B ? kModulate : 0xFFFFFFFF;
    for (const Place& p : Places()) quad(float(p.x), float(p.y), kSide, kSide, 1, 1, colour);
  }

 private:
  std::vector<uint32_t> m_screen, m_disc, m_discPm, m_picture;
  bool m_discClearIsBlack = false, m_discPmClearIsBlack = false, m_pictureClearIsBlack = false;
};

void BM_QuadFill(benchmark::State& state, Load l) {
  // Kept between calls, because the library calls this function several times while it settles the
  // iteration count.
  static QuadFill fill;
  kiv::platform::d3d::SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  for (auto _ : state) fill.Frame(l);
}

// --------------------------------------------------------------- SDL2 peer
// Workload f through an SDL renderer: the four corner colours of ours.
void VertexColourQuads(SDL_Renderer* renderer) {
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  for (const Place& p : Places()) {
    float x = float(p.x), y = float(p.y), s = float(kSide);
    // SDL takes red, green, blue, alpha, so 0xC020FF20 of ours is {32, 255, 32, 192} here. Corners
    // and colours must stay in step with Ours::Quads.
    const SDL_Vertex v[4] = {{{x, y}, {255, 32, 32, 255}, {0, 0}},
                             {{x + s, y}, {32, 255, 32, 192}, {0, 0}},
                             {{x + s, y + s}, {32, 32, 255, 128}, {0, 0}},
                             {{x, y + s}, {255, 255, 32, 224}, {0, 0}}};
    SDL_RenderGeometry(renderer, nullptr, v, 4, idx, 6);
  }
}

// The workloads through an SDL renderer (the software one and the GL one).
void SetupSdlLoad(SDL_Renderer* renderer, SDL_Texture* disc, SDL_Texture* picture, Load l) {
  SDL_BlendMode mode = l == Load::D ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  SDL_SetTextureBlendMode(disc, mode);
  SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  bool mod = l == Load::B;
  SDL_SetTextureColorMod(disc, 255, mod ? 128 : 255, mod ? 64 : 255);
  SDL_SetTextureAlphaMod(disc, mod ? 160 : 255);
  SDL_SetTextureScaleMode(disc, l == Load::CL ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

void DrawSdlLoad(SDL_Renderer* renderer, SDL_Texture* disc, SDL_Texture* picture, Load l) {
  if (l == Load::E) {
    for (int i = 0; i < 4; ++i) SDL_RenderCopy(renderer, picture, nullptr, nullptr);
  } else if (l == Load::F) {
    VertexColourQuads(renderer);
  } else {
    const bool turned = Turned(l);
    const int side = turned ? int(kSide * kScale) : kSide;
    for (const Place& p : Places()) {
      SDL_Rect dst{p.x, p.y, side, side};
      if (turned)
        SDL_RenderCopyEx(renderer, disc, nullptr, &dst, 30.0, nullptr, SDL_FLIP_NONE);
      else
        SDL_RenderCopy(renderer, disc, nullptr, &dst);
    }
  }
  SDL_RenderFlush(renderer);
}

SDL_Texture* SdlTexture(SDL_Renderer* renderer, int w, int h, std::vector<uint32_t> argb) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
  SDL_FreeSurface(s);
  return t;
}

class SdlPeer {
 public:
  SdlPeer() {
    m_screen = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(m_screen, nullptr, 0xFF203040);
    m_renderer = SDL_CreateSoftwareRenderer(m_screen);
    m_disc = SdlTexture(m_renderer, kSide, kSide, Image(kSide, kSide, DiscTexel, false));
    m_picture = SdlTexture(m_renderer, kW, kH, Image(kW, kH, PictureTexel, false));
  }
  ~SdlPeer() {
    SDL_DestroyTexture(m_disc);
    SDL_DestroyTexture(m_picture);
    SDL_DestroyRenderer(m_renderer);
    SDL_FreeSurface(m_screen);
  }

  void Setup(Load l) { SetupSdlLoad(m_renderer, m_disc, m_picture, l); }
  void Frame(Load l) { DrawSdlLoad(m_renderer, m_disc, m_picture, l); }

 private:
  SDL_Surface* m_screen = nullptr;
  SDL_Renderer* m_renderer = nullptr;
  SDL_Texture *m_disc = nullptr, *m_picture = nullptr;
};

void BM_Sdl(benchmark::State& state, Load l) {
  static SdlPeer peer;
  peer.Setup(l);
  for (auto _ : state) peer.Frame(l);
}

// ------------------------------------------------- llvmpipe through SDL's GL
// Mesa's software OpenGL as SDL's GL renderer drives it into a 640 x 480
// target texture, the same calls as the SDL software peer's; each frame ends
// with glFinish so that the drawing is done when the time is taken. Its
// threads are what LP_NUM_THREADS said when the process started (0 in this
// process: on the calling thread, as ours on one).
class GlPeer {
 public:
  GlPeer() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    m_window = SDL_CreateWindow("gl peer", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!m_window) return;
    m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!m_renderer) return;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(m_renderer, &info);
    m_finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    auto getString = reinterpret_cast<const char* (*)(unsigned)>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
    if (std::string(info.name) != "opengl" || !name || !std::strstr(name, "llvmpipe") || !m_finish)
      return;
    m_target = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
    SDL_SetRenderTarget(m_renderer, m_target);
    SDL_SetRenderDrawColor(m_renderer, 0x20, 0x30, 0x40, 0xFF);
    SDL_RenderClear(m_renderer);
    m_disc = SdlTexture(m_renderer, kSide, kSide, Image(kSide, kSide, DiscTexel, false));
    m_picture = SdlTexture(m_renderer, kW, kH, Image(kW, kH, PictureTexel, false));
    m_ok = m_disc && m_picture;
  }
  bool ok() const { return m_ok; }

  void Setup(Load l) { SetupSdlLoad(m_renderer, m_disc, m_picture, l); }

  void Frame(Load l) {
    DrawSdlLoad(m_renderer, m_disc, m_picture, l);
    m_finish();
  }

 private:
  SDL_Window* m_window = nullptr;
  SDL_Renderer* m_renderer = nullptr;
  SDL_Texture *m_target = nullptr, *m_disc = nullptr, *m_picture = nullptr;
  void (*m_finish)() = nullptr;
  bool m_ok = false;
};

GlPeer& TheGlPeer() {
  static GlPeer peer;
  return peer;
}

void BM_Llvmpipe(benchmark::State& state, Load l) {
  GlPeer& peer = TheGlPeer();
  if (!peer.ok()) {
    state.SkipWithError("no llvmpipe through SDL's GL renderer here");
    return;
  }
  peer.Setup(l);
  for (auto _ : state) peer.Frame(l);
}

constexpr Load kAllLoads[] = {Load::A, Load::B, Load::C, Load::CL, Load::D, Load::E, Load::F};

// The child's side: each workload's steady frame time, one line each
// ("<load> <seconds a frame>"), the median of several batches of at least
// 0.2 s after a warm-up.
int LlvmpipeChild() {
  GlPeer& peer = TheGlPeer();
  if (!peer.ok()) return 1;
  for (Load l : kAllLoads) {
    peer.Setup(l);
    for (int i = 0; i < 10; ++i) peer.Frame(l);
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
      int frames = 0;
      const auto start = std::chrono::steady_clock::now();
      double seconds = 0;
      do {
        peer.Frame(l);
        ++frames;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      } while (seconds < 0.2);
      batches.push_back(seconds / frames);
    }
    std::sort(batches.begin(), batches.end());
    std::printf("%d %.9g\n", int(l), batches[batches.size() / 2]);
  }
  return 0;
}

// The parent's side: the child for `threads` (0: llvmpipe's default, from no
// LP_NUM_THREADS at all) run once, its frame times kept for the entries.
const std::vector<double>& LlvmpipeTimes(int threads) {
  static std::map<int, std::vector<double>> runs;
  auto found = runs.find(threads);
  if (found != runs.end()) return found->second;
  std::vector<double>& times = runs[threads];
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return times;
  const std::string env = threads > 0 ? "LP_NUM_THREADS=" + std::to_string(threads) : "-u LP_NUM_THREADS";
  const std::string command = "env " + env + " '" + self + "' --llvmpipe-child 2>/dev/null";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return times;
  times.assign(std::size(kAllLoads), 0.0);
  int load;
  double seconds;
  while (std::fscanf(child, "%d %lf", &load, &seconds) == 2)
    if (load >= 0 && load < int(times.size())) times[size_t(load)] = seconds;
  if (pclose(child) != 0) times.clear();
  return times;
}

void BM_LlvmpipeThreads(benchmark::State& state, Load l, int threads) {
  const std::vector<double>& times = LlvmpipeTimes(threads);
  if (times.empty() || times[size_t(l)] <= 0) {
    state.SkipWithError("no llvmpipe through SDL's GL renderer in the child");
    return;
  }
  for (auto _ : state) state.SetIterationTime(times[size_t(l)]);
  state.SetLabel("child process, " + (threads > 0 ? "LP_NUM_THREADS=" + std::to_string(threads)
                                                  : std::string("LP_NUM_THREADS unset")));
}

// ------------------------------------------------------------- pixman peer
#ifdef KIV_BENCH_PIXMAN
class PixmanPeer {
 public:
  PixmanPeer()
      : m_screenPx(size_t(kW) * kH, 0xFF203040),
        m_discPx(Image(kSide, kSide, DiscTexel, true)),
        m_picturePx(Image(kW, kH, PictureTexel, true)) {
    m_screen = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, m_screenPx.data(), kW * 4);
    m_disc = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, m_discPx.data(), kSide * 4);
    m_turned = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, m_discPx.data(), kSide * 4);
    m_picture = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, m_picturePx.data(), kW * 4);
    pixman_color_t alpha{0, 0, 0, 160 * 257};
    m_mask = pixman_image_create_solid_fill(&alpha);
    // Destination pixel (box-relative) to source texel: about the box's
    // middle, back by 30 degrees, down by 1.5, to the disc's middle.
    const double c = std::cos(double(kAngle)), s = std::sin(double(kAngle));
    const double box = std::ceil(kSide * kScale * (c + s));
    m_box = int(box);
    const double m = box / 2, k = kScale, half = kSide / 2.0;
    pixman_transform_t t;
    auto f = [](double v) { return pixman_double_to_fixed(v); };
    t.matrix[0][0] = f(c / k), t.matrix[0][1] = f(s / k), t.matrix[0][2] = f(half - (c * m + s * m) / k);
    t.matrix[1][0] = f(-s / k), t.matrix[1][1] = f(c / k), t.matrix[1][2] = f(half - (-s * m + c * m) / k);
    t.matrix[2][0] = 0, t.matrix[2][1] = 0, t.matrix[2][2] = pixman_fixed_1;
    pixman_image_set_transform(m_turned, &t);
  }
  ~PixmanPeer() {
    for (pixman_image_t* i : {m_screen, m_disc, m_turned, m_picture, m_mask}) pixman_image_unref(i);
  }

  void Setup(Load l) {
    pixman_image_set_filter(m_turned, l == Load::CL ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                            nullptr, 0);
  }

  void Frame(Load l) {
    if (l == Load::E) {
      for (int i = 0; i < 4; ++i)
        pixman_image_composite32(PIXMAN_OP_OVER, m_picture, nullptr, m_screen, 0, 0, 0, 0, 0, 0, kW, kH);
      return;
    }
    const pixman_op_t op = l == Load::D ? PIXMAN_OP_ADD : PIXMAN_OP_OVER;
    pixman_image_t* src = Turned(l) ? m_turned : m_disc;
    pixman_image_t* mask = l == Load::B ? m_mask : nullptr;
    const int side = Turned(l) ? m_box : kSide;
    for (const Place& p : Places())
      pixman_image_composite32(op, src, mask, m_screen, 0, 0, 0, 0, p.x, p.y, side, side);
  }

 private:
  std::vector<uint32_t> m_screenPx, m_discPx, m_picturePx;
  pixman_image_t *m_screen, *m_disc, *m_turned, *m_picture, *m_mask;
  int m_box = 0;
};

void BM_Pixman(benchmark::State& state, Load l) {
  static PixmanPeer peer;
  peer.Setup(l);
  for (auto _ : state) peer.Frame(l);
}
#endif

// ---------------------------------------------------------------- ceiling
// The pass over pixels [begin, end) of the buffers: four at a time.
void CeilingPass(const uint32_t* src, uint32_t* dst, size_t begin, size_t end) {
  auto* s = reinterpret_cast<const __m128i*>(src);
  auto* d = reinterpret_cast<__m128i*>(dst);
  for (size_t i = begin / 4; i < end / 4; ++i)
    _mm_storeu_si128(d + i, _mm_adds_epu8(_mm_loadu_si128(d + i), _mm_loadu_si128(s + i)));
}

void BM_Ceiling(benchmark::State& state) {
  std::vector<uint32_t> src(size_t(kW) * kH, 0x01020304), dst(size_t(kW) * kH, 0x10203040);
  for (auto _ : state) {
    CeilingPass(src.data(), dst.data(), 0, src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // Pixels a second, as the standard items rate: a counter of its own only
  // this run has would break the CSV report, which wants one set for all.
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// The same pass split into `threads` bands of rows of the one buffer, each
// thread keeping its own band from pass to pass (so that the band stays in
// its cache, as the hardware allows at best) and spinning between passes:
// what the memory and caches of this machine give at that thread count,
// without the cost of waking threads. The curve ours goes against.
void BM_CeilingThreads(benchmark::State& state, int threads) {
  std::vector<uint32_t> src(size_t(kW) * kH, 0x01020304), dst(size_t(kW) * kH, 0x10203040);
  std::atomic<uint64_t> pass{0};
  std::atomic<int> left{0};
  std::atomic<bool> quit{false};
  auto band = [&](int i) {
    const size_t rows0 = size_t(kH) * size_t(i) / size_t(threads), rows1 = size_t(kH) * size_t(i + 1) / size_t(threads);
    CeilingPass(src.data(), dst.data(), rows0 * kW, rows1 * kW);
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i)
    helpers.emplace_back([&, i] {
      uint64_t seen = 0;
      for (;;) {
        uint64_t now;
        // Spinning, but giving way now and then: on a busy machine a thread
        // that never gives way can hold back the one it waits for.
        for (int spins = 0; (now = pass.load(std::memory_order_acquire)) == seen &&
                            !quit.load(std::memory_order_relaxed);
             ++spins)
          if (spins % 1024 == 1023) std::this_thread::yield(); else _mm_pause();
        if (quit.load(std::memory_order_relaxed)) return;
        seen = now;
        band(i);
        left.fetch_sub(1, std::memory_order_acq_rel);
      }
    });
  for (auto _ : state) {
    left.store(threads - 1, std::memory_order_relaxed);
    pass.fetch_add(1, std::memory_order_release);
    band(0);
    for (int spins = 0; left.load(std::memory_order_acquire) != 0; ++spins)
      if (spins % 1024 == 1023) std::this_thread::yield(); else _mm_pause();
    benchmark::ClobberMemory();
  }
  quit.store(true);
  for (std::thread& t : helpers) t.join();
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
  state.SetLabel(std::to_string(threads) + " thread(s), spinning");
}

}  // namespace

int main(int argc, char** argv) {
  setenv("KIV_HEADLESS", "1", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (argc > 1 && std::strcmp(argv[1], "--llvmpipe-child") == 0) return LlvmpipeChild();
  setenv("LP_NUM_THREADS", "0", 1);  // the in-process GL peer draws on one thread, as ours does
  const int allThreads = kiv::platform::d3d::RasterThreads();
  kiv::platform::d3d::SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  benchmark::AddCustomContext("processor", ProcessorName());
  benchmark::AddCustomContext("best_vector_level", LevelName(kiv::platform::d3d::SimdLevel()));
  benchmark::AddCustomContext("raster_threads_all", std::to_string(allThreads));
  benchmark::AddCustomContext("llvmpipe_1thread", "in process, LP_NUM_THREADS=0");
  // The thread counts of the threaded entries, "all" last.
  std::vector<int> counts;
  for (int t : {2, 4, 8})
    if (t < allThreads) counts.push_back(t);
  counts.push_back(allThreads);
  for (Load l : kAllLoads) {
    const std::string n = Name(l);
    benchmark::RegisterBenchmark(("ours_avx2/" + n).c_str(), BM_Ours, l, 3, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("ours_ssse3/" + n).c_str(), BM_Ours, l, 2, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("ours_sse2/" + n).c_str(), BM_Ours, l, 1, 1)->Unit(benchmark::kMicrosecond);
    for (int t : counts) {
      const std::string tn = t == allThreads ? "all" : std::to_string(t);
      benchmark::RegisterBenchmark(("ours_avx2_threads_" + tn + "/" + n).c_str(), BM_Ours, l, 3, t)
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMicrosecond);
    }
    if (l != Load::F)
      benchmark::RegisterBenchmark(("ours_quad_fill/" + n).c_str(), BM_QuadFill, l)->Unit(benchmark::kMicrosecond);
#ifdef KIV_BENCH_PIXMAN
    if (l != Load::F)
      benchmark::RegisterBenchmark(("pixman/" + n).c_str(), BM_Pixman, l)->Unit(benchmark::kMicrosecond);
#endif
    benchmark::RegisterBenchmark(("sdl_software/" + n).c_str(), BM_Sdl, l)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("llvmpipe_1thread/" + n).c_str(), BM_Llvmpipe, l)->Unit(benchmark::kMicrosecond);
    for (int t : counts) {
      const std::string tn = t == allThreads ? "all" : std::to_string(t);
      benchmark::RegisterBenchmark(("llvmpipe_threads_" + tn + "/" + n).c_str(), BM_LlvmpipeThreads, l, t)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("llvmpipe_default/" + n).c_str(), BM_LlvmpipeThreads, l, 0)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("ceiling_read_modify_write", BM_Ceiling)->Unit(benchmark::kMicrosecond);
  for (int t : counts) {
    const std::string tn = t == allThreads ? "all" : std::to_string(t);
    benchmark::RegisterBenchmark(("ceiling_read_modify_write_threads_" + tn).c_str(), BM_CeilingThreads, t)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
