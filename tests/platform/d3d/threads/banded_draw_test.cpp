// Draws recorded and run in bands of rows over several threads against the
// same draws done at once on one thread: seeded random scenes with every
// state the device's caps claim (blend factors and operations, alpha tests,
// culling, shading, colour writes, texture operations and arguments,
// addressing, filters), at every instruction-set level, read back through
// the back buffer and compared pixel for pixel; scenes whose draws are
// interleaved with reads, texture writes, changes of target and releases;
// scenes of many small draws (each band drawing only those that reach it)
// and lists too small to split; two devices drawing on two threads at once.
#include "platform/d3d/raster.h"
#include "platform/d3d/raster_workers.h"
#include "d3d_internal.h"

#include <kiv/platform/d3d8.h>
#include <kiv/platform/windows.h>

#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <thread>
#include <vector>

namespace {

using Rng = std::mt19937;
using kiv::platform::d3d::BandedDraws;
using kiv::platform::d3d::SetRasterThreads;
using kiv::platform::d3d::SetSimdLevel;
using kiv::platform::d3d::SimdLevel;

constexpr int kW = 333, kH = 250;  // odd: bands of uneven heights, spans off the vector width
// Positions arrive already in screen space (XYZRHW), so no matrix or viewport mapping comes
// between a test's numbers and the rasteriser.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Field order and sizes must follow kFvf: 16 bytes of position, 4 of colour, 8 of texture
// coordinates. sizeof(Vtx) is passed as the stride of every draw.
struct Vtx {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// Both ends are included, so Int(r, 0, 2) gives 0, 1 or 2. lo must not exceed hi.
int Int(Rng& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
float Real(Rng& r, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(r); }

// The values 1..n of an enumeration whose cap bit (1 << (value - 1)) is set.
std::vector<DWORD> Claimed(DWORD caps, DWORD n) {
  // For example, caps 0x13 with n = 5 gives {1, 2, 5}, from bits 0, 1 and 4. n must stay at 32 or
  // below to keep the shift defined.
  std::vector<DWORD> out;
  for (DWORD v = 1; v <= n; ++v)
    if (caps & (1u << (v - 1))) out.push_back(v);
  return out;
}
// xs must not be empty, as the range passed to Int would then be 0 to -1.
DWORD Pick(Rng& r, const std::vector<DWORD>& xs) { return xs[size_t(Int(r, 0, int(xs.size()) - 1))]; }

// A window, its device and the textures the scenes draw from.
struct Rig {
  void Open() {
    hwnd = kivtest::MakeWindow({.title = "bands", .width = kW, .height = kH, .clientSize = true});
    ASSERT_NE(hwnd, nullptr);
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
    ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kFvf), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &targetTexture),
              D3D_OK);
  }
  void Close() {
    for (IDirect3DTexture8* t : textures) t->Release();
    textures.clear();
    if (targetTexture) targetTexture->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    if (hwnd) DestroyWindow(hwnd);
    targetTexture = nullptr, dev = nullptr, d3d = nullptr, hwnd = nullptr;
  }

  // Textures of square and long sizes, with every kind of alpha.
  void MakeTextures(Rng& r) {
    const int sizes[][2] = {{16, 16}, {32, 8}, {64, 64}, {8, 32}, {2, 4}};
    for (auto& s : sizes) {
      IDirect3DTexture8* t = nullptr;
      ASSERT_EQ(dev->CreateTexture(UINT(s[0]), UINT(s[1]), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
      for (int y = 0; y < s[1]; ++y) {
        // Pitch counts bytes and may be larger than the row's texels, hence the step in chars
        // before the cast.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < s[0]; ++x) {
          // Alpha is 0, 255 or something between, a third of the time each.
          uint32_t a = std::vector<uint32_t>{0u, 255u, uint32_t(Int(r, 1, 254))}[size_t(Int(r, 0, 2))];
          // Half of the texels with zero alpha are zero throughout; the others keep a random
          // colour, which still shows under blend factors that ignore alpha.
          row[x] = a == 0 && Int(r, 0, 1) ? 0u : (uint32_t(r()) & 0xFFFFFFu) | (a << 24);
        }
      }
      ASSERT_EQ(t->UnlockRect(0), D3D_OK);
      textures.push_back(t);
    }
  }

  // Sets every state it covers afresh, so nothing from an earlier draw or scene leaks in. The
  // ASSERTs inside the lambdas return from the lambda alone: a refused state fails the test, but
  // the remaining states are still set.
  void RandomState(Rng& r) {
    auto rs = [&](D3DRENDERSTATETYPE s, DWORD v) { ASSERT_EQ(dev->SetRenderState(s, v), D3D_OK); };
    auto tss = [&](D3DTEXTURESTAGESTATETYPE s, DWORD v) { ASSERT_EQ(dev->SetTextureStageState(0, s, v), D3D_OK); };
    rs(D3DRS_ALPHABLENDENABLE, DWORD(Int(r, 0, 3) != 0));
    rs(D3DRS_SRCBLEND, Pick(r, Claimed(caps.SrcBlendCaps, D3DBLEND_BOTHINVSRCALPHA)));
    rs(D3DRS_DESTBLEND, Pick(r, Claimed(caps.DestBlendCaps, D3DBLEND_BOTHINVSRCALPHA)));
    if (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) rs(D3DRS_BLENDOP, DWORD(Int(r, D3DBLENDOP_ADD, D3DBLENDOP_MAX)));
    rs(D3DRS_ALPHATESTENABLE, DWORD(Int(r, 0, 1)));
    rs(D3DRS_ALPHAFUNC, Pick(r, Claimed(caps.AlphaCmpCaps, D3DCMP_ALWAYS)));
    // Zero comes up more than a third of the time, the other references share the rest.
    rs(D3DRS_ALPHAREF, DWORD(Int(r, 0, 2) == 0 ? 0 : Int(r, 0, 255)));
    rs(D3DRS_CULLMODE, DWORD(Int(r, D3DCULL_NONE, D3DCULL_CCW)));
    rs(D3DRS_SHADEMODE, Int(r, 0, 1) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    // The full mask two times in three, otherwise any of the 16 masks, including 0, which writes
    // no channel.
    if (caps.PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE)
      rs(D3DRS_COLORWRITEENABLE, Int(r, 0, 2) ? 0xFu : DWORD(Int(r, 0, 15)));
    rs(D3DRS_TEXTUREFACTOR, DWORD(r()));
    // Operations that take a third argument may be among these; argument 0 is not set here and
    // keeps its value.
    std::vector<DWORD> ops = Claimed(caps.TextureOpCaps, D3DTOP_LERP);
    const DWORD args[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR};
    auto arg = [&] {
      DWORD a = args[Int(r, 0, 3)];
      // The two modifiers are bits on top of the argument and are chosen independently, one time
      // in five each.
      if (Int(r, 0, 4) == 0) a |= D3DTA_COMPLEMENT;
      if (Int(r, 0, 4) == 0) a |= D3DTA_ALPHAREPLICATE;
      return a;
    };
    // The common forms more often than the rest.
    tss(D3DTSS_COLOROP, Int(r, 0, 1) ? DWORD(D3DTOP_MODULATE) : Pick(r, ops));
    tss(D3DTSS_COLORARG1, Int(r, 0, 1) ? DWORD(D3DTA_TEXTURE) : arg());
    tss(D3DTSS_COLORARG2, Int(r, 0, 1) ? DWORD(D3DTA_DIFFUSE) : arg());
    tss(D3DTSS_ALPHAOP, Int(r, 0, 1) ? DWORD(D3DTOP_MODULATE) : Pick(r, ops));
    tss(D3DTSS_ALPHAARG1, Int(r, 0, 1) ? DWORD(D3DTA_TEXTURE) : arg());
    tss(D3DTSS_ALPHAARG2, Int(r, 0, 1) ? DWORD(D3DTA_DIFFUSE) : arg());
    std::vector<DWORD> address;
    // Claimed does not fit here: mirror-once is value 5 but its cap is bit 5, not bit 4, which
    // stands for independent U and V. Hence the explicit pairs.
    const std::pair<DWORD, DWORD> addressCaps[] = {
        {D3DTADDRESS_WRAP, D3DPTADDRESSCAPS_WRAP}, {D3DTADDRESS_MIRROR, D3DPTADDRESSCAPS_MIRROR},
        {D3DTADDRESS_CLAMP, D3DPTADDRESSCAPS_CLAMP}, {D3DTADDRESS_BORDER, D3DPTADDRESSCAPS_BORDER},
        {D3DTADDRESS_MIRRORONCE, D3DPTADDRESSCAPS_MIRRORONCE}};
    for (auto [mode, cap] : addressCaps)
      if (caps.TextureAddressCaps & cap) address.push_back(mode);
    tss(D3DTSS_ADDRESSU, Pick(r, address));
    tss(D3DTSS_ADDRESSV, Pick(r, address));
    tss(D3DTSS_BORDERCOLOR, DWORD(r()));
    // Point filtering is there from the start, so Pick has a choice even if no linear cap is set.
    std::vector<DWORD> mag{D3DTEXF_POINT}, min{D3DTEXF_POINT};
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) mag.push_back(D3DTEXF_LINEAR);
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) min.push_back(D3DTEXF_LINEAR);
    tss(D3DTSS_MAGFILTER, Pick(r, mag));
    tss(D3DTSS_MINFILTER, Pick(r, min));
    // One draw in six has no texture bound.
    ASSERT_EQ(dev->SetTexture(0, Int(r, 0, 5) ? textures[size_t(Int(r, 0, int(textures.size()) - 1))] : nullptr),
              D3D_OK);
  }

  // Texture coordinates reach beyond 0 to 1 on both sides so that the addressing modes matter. At
  // least a third of the corners are opaque, and rhw of 1 leaves out perspective.
  Vtx Corner(Rng& r, float x, float y) {
    uint32_t c = uint32_t(r());
    if (Int(r, 0, 2) == 0) c |= 0xFF000000u;
    return {x, y, 0.5f, 1.0f, c, Real(r, -1.5f, 2.5f), Real(r, -1.5f, 2.5f)};
  }

  // One random draw: big triangles across the target (and past its edges),
  // strips, or a sprite's fan of two, upright or turned.
  void RandomDraw(Rng& r) {
    std::vector<Vtx> v;
    const int form = Int(r, 0, 3);
    if (form <= 1) {
      // Both forms use 3n vertices: with n = 4, twelve vertices make 4 triangles as a list or 10
      // as a strip.
      const int n = Int(r, 1, 4);
      for (int i = 0; i < 3 * n; ++i) v.push_back(Corner(r, Real(r, -60, kW + 60), Real(r, -60, kH + 60)));
      ASSERT_EQ(dev->DrawPrimitiveUP(form == 0 ? D3DPT_TRIANGLELIST : D3DPT_TRIANGLESTRIP,
                                     form == 0 ? UINT(n) : UINT(3 * n - 2), v.data(), sizeof(Vtx)),
                D3D_OK);
      return;
    }
    float cx = Real(r, 0, kW), cy = Real(r, 0, kH), hw = Real(r, 40, kW), hh = Real(r, 40, kH);
    float angle = form == 2 ? 0.0f : Real(r, 0, 6.2832f);
    float ca = std::cos(angle), sa = std::sin(angle);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vtx first = Corner(r, 0, 0);
    bool oneColour = Int(r, 0, 1) == 0;
    float u0 = Real(r, -0.5f, 0.5f), u1 = Real(r, 0.5f, 2.0f);
    for (auto& k : corners) {
      // Only the colour of `first` survives, since position and texture coordinates are
      // overwritten below.
      Vtx q = oneColour ? first : Corner(r, 0, 0);
      float x = k[0] * hw / 2, y = k[1] * hh / 2;
      q.x = cx + x * ca - y * sa;
      q.y = cy + x * sa + y * ca;
      // Pixel centres lie on whole coordinates, so an upright edge is moved midway between two:
      // 12.3 becomes 11.5.
      if (form == 2) q.x = std::floor(q.x) - 0.5f, q.y = std::floor(q.y) - 0.5f;
      q.u = k[0] < 0 ? u0 : u1;
      q.v = k[1] < 0 ? u0 : u1;
      v.push_back(q);
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v.data(), sizeof(Vtx)), D3D_OK);
  }

  // A small draw, as sprites and particles are: a fan of two, upright or
  // turned, of one colour or four, or a small triangle, anywhere on the
  // target and past its edges.
  void SmallDraw(Rng& r) {
    std::vector<Vtx> v;
    const float cx = Real(r, -10, kW + 10), cy = Real(r, -10, kH + 10), side = Real(r, 2, 40);
    if (Int(r, 0, 4) == 0) {
      for (int i = 0; i < 3; ++i) v.push_back(Corner(r, cx + Real(r, -side, side), cy + Real(r, -side, side)));
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(Vtx)), D3D_OK);
      return;
    }
    const bool upright = Int(r, 0, 1) == 0, oneColour = Int(r, 0, 2) != 0;
    const float angle = upright ? 0.0f : Real(r, 0, 6.2832f), ca = std::cos(angle), sa = std::sin(angle);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const Vtx first = Corner(r, 0, 0);
    for (auto& k : corners) {
      Vtx q = oneColour ? first : Corner(r, 0, 0);
      const float x = k[0] * side / 2, y = k[1] * side / 2;
      q.x = cx + x * ca - y * sa;
      q.y = cy + x * sa + y * ca;
      if (upright) q.x = std::floor(q.x) - 0.5f, q.y = std::floor(q.y) - 0.5f;
      q.u = k[0] < 0 ? 0.0f : 1.0f;
      q.v = k[1] < 0 ? 0.0f : 1.0f;
      v.push_back(q);
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v.data(), sizeof(Vtx)), D3D_OK);
  }

  // `count` small draws in runs of one state (as a game draws its sprites),
  // read back through the back buffer.
  std::vector<uint32_t> SmallDrawScene(uint32_t seed, int count) {
    Rng r(seed);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR(r()), 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    for (int i = 0; i < count; ++i) {
      if (i % 40 == 0) RandomState(r);
      SmallDraw(r);
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return Scene(0, false);
  }

  // The scene of one seed (with `draw` false, what is there), read back
  // through the back buffer.
  std::vector<uint32_t> Scene(uint32_t seed, bool draw = true) {
    Rng r(seed);
    if (draw) {
      EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR(r()), 1.0f, 0), D3D_OK);
      EXPECT_EQ(dev->BeginScene(), D3D_OK);
      for (int i = 0; i < 24; ++i) {
        RandomState(r);
        RandomDraw(r);
      }
      EXPECT_EQ(dev->EndScene(), D3D_OK);
    }
    std::vector<uint32_t> out(size_t(kW) * kH);
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    if (!back) return out;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < kH; ++y)
      std::memcpy(&out[size_t(y) * kW], static_cast<const char*>(lr.pBits) + y * lr.Pitch, size_t(kW) * 4);
    back->UnlockRect();
    back->Release();
    return out;
  }

  std::vector<uint32_t> Pixels(IDirect3DSurface8* s, const RECT& rect, bool throughView) {
    std::vector<uint32_t> out;
    if (throughView) {
      kiv::platform::d3d::SurfaceView view;
      EXPECT_TRUE(kiv::platform::d3d::GetSurfaceReadView(s, &view));
      for (LONG y = rect.top; y < rect.bottom && view.pixels; ++y)
        out.insert(out.end(), view.Row(int(y)) + rect.left, view.Row(int(y)) + rect.right);
      return out;
    }
    D3DLOCKED_RECT lr;
    EXPECT_EQ(s->LockRect(&lr, &rect, D3DLOCK_READONLY), D3D_OK);
    if (!lr.pBits) return out;
    for (LONG y = 0; y < rect.bottom - rect.top; ++y) {
      auto* row = reinterpret_cast<const uint32_t*>(static_cast<const char*>(lr.pBits) + y * lr.Pitch);
      out.insert(out.end(), row, row + (rect.right - rect.left));
    }
    s->UnlockRect();
    return out;
  }

  // A part of the back buffer read in the middle of the scene, by a lock or
  // by the view the other platform families use.
  void ReadBack(Rng& r, std::vector<uint32_t>* out) {
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    LONG x = Int(r, 0, kW - 1), y = Int(r, 0, kH - 1);
    RECT rect{x, y, Int(r, int(x) + 1, kW), Int(r, int(y) + 1, kH)};
    std::vector<uint32_t> part = Pixels(back, rect, Int(r, 0, 1) != 0);
    out->insert(out->end(), part.begin(), part.end());
    back->Release();
  }

  // New texels for a texture that earlier draws read.
  void RewriteTexture(Rng& r) {
    IDirect3DTexture8* t = textures[size_t(Int(r, 0, int(textures.size()) - 1))];
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int i = 0; i < 20; ++i) {
      int x = Int(r, 0, int(desc.Width) - 1), y = Int(r, 0, int(desc.Height) - 1);
      reinterpret_cast<uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x] = uint32_t(r());
    }
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  }

  // The image stores' fill (a rectangle of one colour written straight into
  // a surface): into a texture the recorded draws read, or into the target
  // they write.
  void FillThroughTheStores(Rng& r) {
    IDirect3DSurface8* s = nullptr;
    if (Int(r, 0, 1) == 0) {
      ASSERT_EQ(textures[size_t(Int(r, 0, int(textures.size()) - 1))]->GetSurfaceLevel(0, &s), D3D_OK);
    } else {
      ASSERT_EQ(dev->GetRenderTarget(&s), D3D_OK);
    }
    D3DSURFACE_DESC desc;
    ASSERT_EQ(s->GetDesc(&desc), D3D_OK);
    const LONG x = Int(r, 0, int(desc.Width) - 1), y = Int(r, 0, int(desc.Height) - 1);
    const RECT rect{x, y, x + Int(r, 1, int(desc.Width) - int(x)), y + Int(r, 1, int(desc.Height) - int(y))};
    EXPECT_EQ(kiv::platform::d3d::FillSurface(s, rect, uint32_t(r())), D3D_OK);
    s->Release();
  }

  // Draws into a texture that is a render target (sometimes from itself),
  // then from it into the back buffer.
  void DrawThroughSecondTarget(Rng& r) {
    IDirect3DSurface8 *back = nullptr, *level = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&back), D3D_OK);
    ASSERT_EQ(targetTexture->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    for (int i = 0; i < 3; ++i) {
      RandomState(r);
      if (Int(r, 0, 2) == 0) ASSERT_EQ(dev->SetTexture(0, targetTexture), D3D_OK);
      RandomDraw(r);
    }
    ASSERT_EQ(dev->SetRenderTarget(back, nullptr), D3D_OK);
    level->Release();
    back->Release();
    RandomState(r);
    ASSERT_EQ(dev->SetTexture(0, targetTexture), D3D_OK);
    RandomDraw(r);
  }

  // A texture made, drawn from and let go of before its draw has run; one of
  // its size made after it may take over its memory.
  void DrawFromPassingTexture(Rng& r) {
    for (int round = 0; round < 2; ++round) {
      IDirect3DTexture8* t = nullptr;
      ASSERT_EQ(dev->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
      const uint32_t base = uint32_t(r());
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
          reinterpret_cast<uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x] = base ^ uint32_t(x * 977 + y * 131);
      ASSERT_EQ(t->UnlockRect(0), D3D_OK);
      RandomState(r);
      ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
      RandomDraw(r);
      t->Release();
      ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    }
  }

  // Lines and points, and triangles by their edges and corners.
  void DrawLines(Rng& r) {
    RandomState(r);
    std::vector<Vtx> v;
    for (int i = 0; i < 8; ++i) v.push_back(Corner(r, Real(r, -20, kW + 20), Real(r, -20, kH + 20)));
    const D3DPRIMITIVETYPE types[] = {D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_POINTLIST};
    const D3DPRIMITIVETYPE type = types[Int(r, 0, 2)];
    ASSERT_EQ(dev->DrawPrimitiveUP(type, type == D3DPT_LINELIST ? 4 : type == D3DPT_LINESTRIP ? 7 : 8, v.data(),
                                   sizeof(Vtx)),
              D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_FILLMODE, Int(r, 0, 1) ? D3DFILL_WIREFRAME : D3DFILL_POINT), D3D_OK);
    RandomDraw(r);
    ASSERT_EQ(dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID), D3D_OK);
  }

  // A scene whose draws are interleaved with what must see them or must
  // come after them; everything read is the result, the final frame last.
  std::vector<uint32_t> MixedScene(uint32_t seed) {
    Rng r(seed);
    std::vector<uint32_t> out;
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR(r()), 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    for (int i = 0; i < 30; ++i) {
      RandomState(r);
      RandomDraw(r);
      switch (Int(r, 0, 9)) {
        case 0: ReadBack(r, &out); break;
        case 1: RewriteTexture(r); break;
        case 2: DrawThroughSecondTarget(r); break;
        case 3: DrawFromPassingTexture(r); break;
        case 4: {
          LONG x = Int(r, -10, kW), y = Int(r, -10, kH);
          D3DRECT rect{x, y, x + Int(r, 1, kW), y + Int(r, 1, kH)};
          EXPECT_EQ(dev->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR(r()), 1.0f, 0), D3D_OK);
          break;
        }
        case 5: DrawLines(r); break;
        case 6: FillThroughTheStores(r); break;
        default: break;
      }
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    EXPECT_EQ(targetTexture->GetSurfaceLevel(0, &level), D3D_OK);
    if (level) {
      std::vector<uint32_t> part = Pixels(level, RECT{0, 0, 64, 32}, true);
      out.insert(out.end(), part.begin(), part.end());
      level->Release();
    }
    std::vector<uint32_t> frame = Scene(seed, false);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
  }

  HWND hwnd = nullptr;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  IDirect3DTexture8* targetTexture = nullptr;
  D3DCAPS8 caps{};
  std::vector<IDirect3DTexture8*> textures;
};

// Where the first pixel of two results differs, or nothing when none does.
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && differ++ == 0) first = i;
  if (differ == 0) return "";
  char text[96];
  std::snprintf(text, sizeof text, "%zu differ, first #%zu (%08x vs %08x)", differ, first, unsigned(a[first]),
                unsigned(b[first]));
  return text;
}

class BandedDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
    best = SimdLevel();
  }
  void TearDown() override {
    rig.Close();
    SetRasterThreads(0);
    SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  }
  Rig rig;
  int best = 0;
};

TEST_F(BandedDrawTest, BandsGiveThePixelsOfOneThreadAtEveryLevel) {
  Rng textureSeed(7);
  rig.MakeTextures(textureSeed);
  ASSERT_FALSE(rig.textures.empty());
  for (int level = 0; level <= best; ++level) {
    SetSimdLevel(level);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SetRasterThreads(1);
      const uint64_t bandedBefore = BandedDraws();
      std::vector<uint32_t> one = rig.Scene(seed);
      ASSERT_EQ(BandedDraws(), bandedBefore) << "one thread split a draw";
      // A scene worth comparing: the draws left many colours behind.
      std::vector<uint32_t> colours(one);
      std::sort(colours.begin(), colours.end());
      ASSERT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1000) << "seed " << seed;
      // Even and uneven splits of the rows.
      for (int threads : {2, 3, 8}) {
        SetRasterThreads(threads);
        const uint64_t before = BandedDraws();
        std::vector<uint32_t> banded = rig.Scene(seed);
        EXPECT_GT(BandedDraws(), before) << "no draw was split, level " << level << " seed " << seed;
        EXPECT_EQ(FirstDifference(one, banded), "") << "level " << level << " seed " << seed << " threads " << threads;
      }
    }
  }
}

// Many small draws: each band's thread draws only those that reach its rows,
// and a draw across the rows where two bands meet is drawn in both halves;
// a list of a few small draws is not worth splitting and runs on the
// caller. Both give the pixels of one thread.
TEST_F(BandedDrawTest, SmallDrawsAndSmallListsGiveThePixelsOfOneThread) {
  Rng textureSeed(13);
  rig.MakeTextures(textureSeed);
  struct Case {
    int draws;
    bool split;  // worth splitting
  };
  const Case cases[] = {{3000, true}, {4, false}};
  for (int level : {0, best}) {
    SetSimdLevel(level);
    for (const Case& c : cases) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        SetRasterThreads(1);
        const std::vector<uint32_t> one = rig.SmallDrawScene(seed, c.draws);
        for (int threads : {2, 5, 8}) {
          SetRasterThreads(threads);
          const uint64_t before = BandedDraws();
          const std::vector<uint32_t> banded = rig.SmallDrawScene(seed, c.draws);
          EXPECT_EQ(BandedDraws() > before, c.split) << c.draws << " draws, threads " << threads;
          EXPECT_EQ(FirstDifference(one, banded), "")
              << c.draws << " draws, level " << level << " seed " << seed << " threads " << threads;
        }
      }
    }
  }
}

// Reads in the middle of a scene see the draws before them; writes to a
// texture (by a lock or the stores' fill), a change of target, a texture
// let go of and clears come after
// the draws before them and before those after, as on one thread.
TEST_F(BandedDrawTest, InterleavedReadsAndWritesSeeTheDrawsOfOneThread) {
  for (int level : {0, best}) {
    SetSimdLevel(level);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      // The textures' contents change in the scene: each run starts from the same.
      auto run = [&](int threads) {
        rig.Close();
        rig.Open();
        Rng textureSeed(11);
        rig.MakeTextures(textureSeed);
        SetRasterThreads(threads);
        return rig.MixedScene(seed);
      };
      const uint64_t bandedBefore = BandedDraws();
      std::vector<uint32_t> one = run(1);
      ASSERT_EQ(BandedDraws(), bandedBefore);
      ASSERT_GT(one.size(), size_t(kW) * kH);
      for (int threads : {3, 8}) {
        const uint64_t before = BandedDraws();
        std::vector<uint32_t> banded = run(threads);
        EXPECT_GT(BandedDraws(), before);
        EXPECT_EQ(FirstDifference(one, banded), "") << "level " << level << " seed " << seed << " threads " << threads;
      }
    }
  }
}

// Two devices drawing on two threads at once share the workers and each
// gets the pixels of one thread.
TEST_F(BandedDrawTest, TwoDevicesOnTwoThreadsDrawAsOne) {
  Rig other;
  ASSERT_NO_FATAL_FAILURE(other.Open());
  Rng seedA(3), seedB(5);
  rig.MakeTextures(seedA);
  other.MakeTextures(seedB);
  SetRasterThreads(1);
  std::vector<std::vector<uint32_t>> wantA, wantB;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    wantA.push_back(rig.Scene(seed));
    wantB.push_back(other.Scene(seed + 100));
  }
  SetRasterThreads(4);
  std::vector<std::vector<uint32_t>> gotA, gotB;
  std::thread second([&] {
    for (uint32_t seed = 1; seed <= 4; ++seed) gotB.push_back(other.Scene(seed + 100));
  });
  for (uint32_t seed = 1; seed <= 4; ++seed) gotA.push_back(rig.Scene(seed));
  second.join();
  for (size_t i = 0; i < wantA.size(); ++i) {
    EXPECT_EQ(FirstDifference(wantA[i], gotA[i]), "") << "device A scene " << i;
    EXPECT_EQ(FirstDifference(wantB[i], gotB[i]), "") << "device B scene " << i;
  }
  other.Close();
}

// A read of the target made after a recorded draw sees all of its bands.
TEST_F(BandedDrawTest, ReadsAfterASplitDrawSeeEveryBand) {
  SetRasterThreads(4);
  IDirect3DDevice8* dev = rig.dev;
  ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  for (int round = 0; round < 20; ++round) {
    const uint32_t colour = 0xFF000000u | uint32_t(round * 0x0A0B0C);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    Vtx q[4] = {{-0.5f, -0.5f, 0.5f, 1, colour, 0, 0},
                {kW - 0.5f, -0.5f, 0.5f, 1, colour, 1, 0},
                {kW - 0.5f, kH - 0.5f, 0.5f, 1, colour, 1, 1},
                {-0.5f, kH - 0.5f, 0.5f, 1, colour, 0, 1}};
    const uint64_t before = BandedDraws();
    // Layers enough for the list to be worth splitting, the last of the
    // round's colour.
    for (int layer = 0; layer < 12; ++layer) {
      for (Vtx& corner : q) corner.color = layer == 11 ? colour : 0xFF000000u | uint32_t(layer * 0x111111);
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(Vtx)), D3D_OK);
    }
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_GT(BandedDraws(), before);
    size_t wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        wrong += reinterpret_cast<const uint32_t*>(static_cast<const char*>(lr.pBits) + y * lr.Pitch)[x] != colour;
    back->UnlockRect();
    back->Release();
    ASSERT_EQ(wrong, 0u) << "round " << round;
  }
}

}  // namespace
