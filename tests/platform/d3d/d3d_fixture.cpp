/*
 * Builds the Direct3D 8 device that tests draw on, takes it down again, and turns what was drawn
 * into ARGB values to compare. SetUp ends with a scene open and the vertex format set, which the
 * drawing helpers rely on, and PresentFrame closes that scene and opens the next. Pixels come back
 * by two routes: PresentFrame gives the recorded frame, TargetPixels reads the current render
 * target directly. Objects listed in owned go before the device, because they hold references to
 * it and TearDown expects its count to reach zero.
 */
#include "d3d_fixture.h"

#include "d3d_internal.h"
#include "platform/d3d/d3d_objects.h"
#include "kiv_test.h"
#include "test_window.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace d3dtest {

HWND TestWindow(int w, int h) {
  static std::map<std::pair<int, int>, HWND> windows;
  // The reference points into the map, so the assignment below stores the handle for later calls.
  // A size whose window could not be made stays null and is tried again next time.
  HWND& hwnd = windows[{w, h}];
  if (!hwnd) hwnd = kivtest::MakeWindow({.title = "d3d", .width = w, .height = h, .clientSize = true});
  return hwnd;
}

void DeviceTest::SetUp() {
  kiv::automation::ClearFaults();
  // Taken before the interface and device exist, so that the comparison in TearDown covers them as
  // well as the test's own objects.
  liveBefore = kiv::platform::d3d::LiveObjects();
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  MakeDevice(DeviceOptions{});
}

void DeviceTest::TearDown() {
  // Newest first, so that an object goes before the older ones it may depend on.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
  owned.clear();
  if (dev) {
    // The result is ignored: a test may have closed the scene itself, and then this call is
    // refused.
    dev->EndScene();
    EXPECT_EQ(dev->Release(), 0u);
  }
  if (d3d) EXPECT_EQ(d3d->Release(), 0u);
  // Every object a test made is gone with its last reference.
  EXPECT_EQ(kiv::platform::d3d::LiveObjects(), liveBefore) << "device objects left alive";
  kiv::automation::ClearFaults();
}

void DeviceTest::MakeDevice(const DeviceOptions& o) {
  // These objects belong to the old device and would keep it alive. Pointers a test got from
  // MakeTexture before this call must not be used after it.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
  owned.clear();
  // Set to null at once: if an assertion below returns early, TearDown must not release the old
  // device a second time.
  if (dev) dev->Release(), dev = nullptr;
  HWND hwnd = TestWindow(o.width, o.height);
  ASSERT_NE(hwnd, nullptr);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = UINT(o.width);
  pp.BackBufferHeight = UINT(o.height);
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = o.backBuffers;
  pp.SwapEffect = o.swapEffect;
  pp.hDeviceWindow = hwnd;
  pp.Windowed = o.windowed;
  pp.Flags = o.flags;
  ASSERT_EQ(d3d->CreateDevice(0, o.type, hwnd, o.behavior, &pp, &dev), D3D_OK);
  ASSERT_EQ(dev->SetVertexShader(kFvf), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
}

// Needs w * h values in argb and a format of four bytes per texel. Failures use EXPECT, as ASSERT
// cannot return from a function with a result; null means that no texture was made.
IDirect3DTexture8* DeviceTest::MakeTexture(int w, int h, const std::vector<uint32_t>& argb,
                                           D3DFORMAT format) {
  IDirect3DTexture8* t = nullptr;
  EXPECT_EQ(dev->CreateTexture(UINT(w), UINT(h), 1, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
  if (!t) return nullptr;
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Copied row by row because the locked rows are Pitch bytes apart, which need not be w * 4.
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<char*>(lr.pBits) + y * lr.Pitch, &argb[size_t(y) * w], size_t(w) * 4);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  owned.push_back(t);
  return t;
}

void DeviceTest::Draw(D3DPRIMITIVETYPE type, const std::vector<Vtx>& v, UINT count) {
  // A count of 0 is worked out from the vertices: six in a list make 6 / 3 = 2 triangles, and the
  // four of a Quad fan make 4 - 2 = 2. Fans and strips need at least two vertices here, as n is
  // unsigned.
  if (count == 0) {
    UINT n = UINT(v.size());
    count = type == D3DPT_TRIANGLELIST ? n / 3 : n - 2;
  }
  ASSERT_EQ(dev->DrawPrimitiveUP(type, count, v.data(), sizeof(Vtx)), D3D_OK);
}

kiv::automation::PresentedFrame DeviceTest::PresentFrame() {
  uint64_t before = kiv::automation::PresentedFrameCount();
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  // One more frame than before proves that the frame fetched next is from this Present and not an
  // older one.
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), before + 1);
  auto f = kiv::automation::LastPresentedFrame();
  EXPECT_TRUE(f.has_value());
  return f ? *f : kiv::automation::PresentedFrame{};
}

// Returns rows without padding, so pixel (x, y) is at y * width + x. It also works on targets that
// LockRect refuses.
std::vector<uint32_t> DeviceTest::TargetPixels(int* w, int* h) {
  kiv::platform::d3d::SurfaceView view;
  IDirect3DSurface8* rt = kiv::platform::d3d::CurrentRenderTarget(dev);
  EXPECT_TRUE(kiv::platform::d3d::GetSurfaceView(rt, &view));
  std::vector<uint32_t> out(size_t(view.width) * size_t(view.height));
  for (int y = 0; y < view.height; ++y)
    std::memcpy(&out[size_t(y) * view.width], view.Row(y), size_t(view.width) * 4);
  if (w) *w = view.width;
  if (h) *h = view.height;
  return out;
}

void DeviceTest::UseAlphaTarget(int w, int h) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(UINT(w), UINT(h), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                               D3DPOOL_DEFAULT, &t),
            D3D_OK);
  owned.push_back(t);
  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(s, nullptr), D3D_OK);
  // The texture in owned and the device's binding remain; this extra reference would make the
  // count at tear-down wrong.
  s->Release();
}

void DeviceTest::PaintRow(const std::vector<uint32_t>& argb, int y) {
  for (size_t x = 0; x < argb.size(); ++x) {
    // Right and bottom are exclusive, so x = 3, y = 0 gives {3, 0, 4, 1}, a single pixel.
    D3DRECT r{LONG(x), y, LONG(x) + 1, y + 1};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, argb[x], 1.0f, 0), D3D_OK);
  }
}

void DeviceTest::SetStage(DWORD colorOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2) {
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLOROP, colorOp), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLORARG1, c1), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLORARG2, c2), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, a1), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, a2), D3D_OK);
}

void DeviceTest::SelectTexture() {
  // SELECTARG1 passes its first argument on, so the diffuse second arguments have no effect.
  SetStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
           D3DTA_DIFFUSE);
}

void DeviceTest::SetBlend(bool on, DWORD src, DWORD dest) {
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, src), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_DESTBLEND, dest), D3D_OK);
}

void DeviceTest::SetFilter(DWORD f) {
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MAGFILTER, f), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MINFILTER, f), D3D_OK);
}

void DeviceTest::SetAddress(DWORD u, DWORD v) {
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ADDRESSU, u), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ADDRESSV, v), D3D_OK);
}

// With the default offset of -0.5 a texture 3 wide at x = 0 spans -0.5 to 2.5. Pixel 0 then
// samples u = 0.5 / 3, the centre of texel 0. The texture stays bound afterwards.
void DeviceTest::DrawTexture(IDirect3DTexture8* t, int w, int h, int x, int y, uint32_t diffuse,
                             float offset) {
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  Draw(D3DPT_TRIANGLEFAN, Quad(float(x) + offset, float(y) + offset, float(x + w) + offset,
                               float(y + h) + offset, diffuse));
}

D3DCAPS8 DeviceTest::Caps() {
  D3DCAPS8 c{};
  EXPECT_EQ(dev->GetDeviceCaps(&c), D3D_OK);
  return c;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", unsigned(v));
  return b;
}

bool LoadPicture(const std::string& path, kiv::automation::PresentedFrame* out) {
  SDL_Surface* s = IMG_Load(path.c_str());
  SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  // The loaded surface is freed whether or not the conversion worked; on failure out is left
  // untouched.
  if (s) SDL_FreeSurface(s);
  if (!c) return false;
  out->width = c->w;
  out->height = c->h;
  out->argb.resize(size_t(c->w) * size_t(c->h));
  for (int y = 0; y < c->h; ++y)
    std::memcpy(&out->argb[size_t(y) * c->w], static_cast<const char*>(c->pixels) + y * c->pitch,
                size_t(c->w) * 4);
  SDL_FreeSurface(c);
  return true;
}

void ExpectGolden(const std::string& name, const std::vector<uint32_t>& argb, int w, int h) {
  auto path = kivtest::DataDir() / "d3d" / name;
  const char* write = std::getenv("KIV_WRITE_GOLDEN");
  kiv::automation::PresentedFrame golden;
  // A file that is missing, unreadable or of another size counts as not the same, and the pixel
  // loop is skipped.
  bool same = LoadPicture(path.string(), &golden) && golden.width == w && golden.height == h;
  int diffs = 0, firstX = -1, firstY = -1;
  uint32_t want = 0, got = 0;
  if (same) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (golden.At(x, y) != argb[size_t(y) * w + x] && diffs++ == 0) {
          firstX = x, firstY = y, want = golden.At(x, y), got = argb[size_t(y) * w + x];
        }
  }
  // Rewriting needs the variable to be exactly 1. It ends the check without a failure, so such a
  // run proves nothing about the pixels.
  if ((!same || diffs) && write && std::string(write) == "1") {
    kiv::automation::PresentedFrame f;
    f.width = w;
    f.height = h;
    f.argb = argb;
    ASSERT_TRUE(kiv::automation::SavePng(f, path.string())) << SDL_GetError();
    std::fprintf(stderr, "wrote golden %s\n", path.string().c_str());
    return;
  }
  ASSERT_TRUE(same) << "golden " << name << " missing or of another size";
  EXPECT_EQ(diffs, 0) << name << ": first difference at (" << firstX << ", " << firstY
                      << "): golden " << Hex(want) << ", drawn " << Hex(got);
}

}  // namespace d3dtest
