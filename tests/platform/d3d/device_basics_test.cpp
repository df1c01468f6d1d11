// The device's life cycle, resources, clears and presentation.
#include "d3d_fixture.h"

#include "d3d_internal.h"

#include <algorithm>
#include <functional>

using namespace d3dtest;

namespace {

TEST(Direct3D, CreateRefusesOtherVersions) {
  EXPECT_EQ(Direct3DCreate8(120), nullptr);
  IDirect3D8* d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetAdapterCount(), 1u);
  EXPECT_EQ(d->Release(), 0u);
}

TEST_F(DeviceTest, ClearFillsRectanglesClippedToTheTarget) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  // Right and bottom are exclusive; rectangles reaching outside are cut;
  // empty and inverted ones change nothing.
  D3DRECT rects[] = {{2, 3, 6, 5}, {60, 40, 100, 100}, {-5, -5, 1, 1}, {10, 10, 10, 20},
                     {30, 30, 20, 20}};
  ASSERT_EQ(dev->Clear(5, rects, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  auto f = PresentFrame();
  ASSERT_EQ(f.width, 64);
  ASSERT_EQ(f.height, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool red = (x >= 2 && x < 6 && y >= 3 && y < 5) || (x >= 60 && y >= 40) || (x < 1 && y < 1);
      ASSERT_EQ(f.At(x, y), red ? 0xFFFF0000u : 0xFF102030u) << x << "," << y;
    }
  ExpectGolden("clear_rects.png", f.argb, f.width, f.height);
}

TEST_F(DeviceTest, ClearRejectsWrongArguments) {
  D3DRECT r{0, 0, 1, 1};
  struct Case {
    DWORD count;
    const D3DRECT* rects;
    DWORD flags;
  } cases[] = {
      {1, nullptr, D3DCLEAR_TARGET},     // a count without rectangles
      {0, &r, D3DCLEAR_TARGET},          // rectangles without a count
      {0, nullptr, D3DCLEAR_ZBUFFER},    // no depth buffer on this device
      {0, nullptr, D3DCLEAR_STENCIL},
      {0, nullptr, 0},
      {0, nullptr, 0x100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dev->Clear(c.count, c.rects, c.flags, 0, 1.0f, 0), D3DERR_INVALIDCALL)
        << c.count << " " << c.flags;
}

TEST_F(DeviceTest, QuadDrawnUpIsPresentedIntoTheFrame) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  // Pixel centres at integers: the quad [10, 20) x [5, 9) covers exactly
  // the pixels whose centres fall inside it, edges on the top-left.
  Draw(D3DPT_TRIANGLEFAN, Quad(10, 5, 20, 9, 0xFF00FF00));
  auto f = PresentFrame();
  int covered = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool in = x >= 10 && x < 20 && y >= 5 && y < 9;
      covered += in;
      ASSERT_EQ(f.At(x, y), in ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
  EXPECT_EQ(covered, 40);
  EXPECT_GE(f.number, 1u);
}

TEST_F(DeviceTest, PresentedFramesAreNumberedAndCountIt) {
  auto a = PresentFrame();
  auto b = PresentFrame();
  EXPECT_EQ(b.number, a.number + 1);
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), b.number);
}

TEST_F(DeviceTest, SceneOrderIsEnforced) {
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);  // the fixture's scene is open
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  auto q = Quad(0, 0, 4, 4);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(Vtx)), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
}

TEST_F(DeviceTest, TexturesLockAndReportTheirLevels) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  owned.push_back(t);
  EXPECT_EQ(t->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
  struct Level {
    UINT w, h;
  } levels[] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (UINT i = 0; i < 4; ++i) {
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->GetLevelDesc(i, &d), D3D_OK);
    EXPECT_EQ(d.Width, levels[i].w);
    EXPECT_EQ(d.Height, levels[i].h);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(d.Usage, 0u);
  }
  D3DSURFACE_DESC d;
  EXPECT_EQ(t->GetLevelDesc(4, &d), D3DERR_INVALIDCALL);

  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  D3DLOCKED_RECT lr;
  RECT r{2, 1, 5, 3};
  ASSERT_EQ(s->LockRect(&lr, &r, 0), D3D_OK);
  EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  static_cast<uint32_t*>(lr.pBits)[0] = 0x11223344;
  static_cast<uint32_t*>(static_cast<void*>(static_cast<char*>(lr.pBits) + lr.Pitch))[2] = 0x55667788;
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto px = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x];
  };
  EXPECT_EQ(px(2, 1), 0x11223344u);
  EXPECT_EQ(px(4, 2), 0x55667788u);
  EXPECT_EQ(px(0, 0), 0u);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  RECT outside[] = {{0, 0, 9, 4}, {-1, 0, 2, 2}, {3, 3, 3, 4}, {4, 2, 2, 3}};
  for (const RECT& o : outside) EXPECT_EQ(s->LockRect(&lr, &o, 0), D3DERR_INVALIDCALL);
  s->Release();
}

TEST_F(DeviceTest, RenderTargetTexturesAreNotLockable) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
            D3D_OK);
  owned.push_back(t);
  D3DSURFACE_DESC d;
  ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DTexture8* managedTarget = nullptr;
  EXPECT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                               &managedTarget),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(managedTarget, nullptr);
}

TEST_F(DeviceTest, CreateTextureRefusesWhatTheCapsRuleOut) {
  struct Case {
    UINT w, h, levels;
    D3DFORMAT format;
  } cases[] = {
      {0, 8, 1, D3DFMT_A8R8G8B8},    {8, 0, 1, D3DFMT_A8R8G8B8},
      {12, 8, 1, D3DFMT_A8R8G8B8},   // not a power of two
      {8192, 8, 1, D3DFMT_A8R8G8B8}, // beyond MaxTextureWidth
      {8, 8, 5, D3DFMT_A8R8G8B8},    // more levels than the chain has
      {8, 8, 1, D3DFMT_R5G6B5},      // only 32-bit textures
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(dev->CreateTexture(c.w, c.h, c.levels, 0, c.format, D3DPOOL_MANAGED, &t),
              D3DERR_INVALIDCALL)
        << c.w << "x" << c.h;
    EXPECT_EQ(t, nullptr);
  }
}

TEST_F(DeviceTest, TextureMemoryShrinksAndRunsOut) {
  UINT before = dev->GetAvailableTextureMem();
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  EXPECT_EQ(dev->GetAvailableTextureMem(), before - 64 * 64 * 4);
  t->Release();
  EXPECT_EQ(dev->GetAvailableTextureMem(), before);

  kiv::automation::SetVideoMemoryBudget(64 * 64 * 4 + 100);
  MakeDevice(DeviceOptions{});
  kiv::automation::SetVideoMemoryBudget(256u << 20);
  EXPECT_EQ(dev->GetAvailableTextureMem(), 64u * 64 * 4 + 100);
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  owned.push_back(t);
  IDirect3DTexture8* more = nullptr;
  EXPECT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &more),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dev->GetAvailableTextureMem(), 100u);
  // System-memory textures do not use video memory.
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &more), D3D_OK);
  owned.push_back(more);
}

TEST_F(DeviceTest, ObjectsAreFreedWhenTheirLastReferenceGoes) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  EXPECT_EQ(t->Release(), 2u);  // the level and the device hold it
  EXPECT_EQ(s->Release(), 1u);
  IDirect3DBaseTexture8* bound = nullptr;
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, t);
  EXPECT_EQ(bound->Release(), 1u);
  ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);  // the last reference: freed here

  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  IDirect3DSurface8* rt = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(&rt), D3D_OK);
  EXPECT_EQ(rt, bb);
  EXPECT_EQ(rt->Release(), 3u);  // ours, the device's as back buffer and as target
  EXPECT_EQ(bb->Release(), 2u);
  EXPECT_EQ(dev->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &bb), D3DERR_INVALIDCALL);

  // A surface kept beyond its device still answers, but has no device.
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  EXPECT_EQ(dev->Release(), 0u);
  dev = nullptr;
  D3DSURFACE_DESC d;
  EXPECT_EQ(bb->GetDesc(&d), D3D_OK);
  IDirect3DDevice8* none = nullptr;
  EXPECT_EQ(bb->GetDevice(&none), D3DERR_INVALIDCALL);
  EXPECT_EQ(bb->Release(), 0u);
}

TEST_F(DeviceTest, RenderTargetsSwitchAndDrawIntoTextures) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
            D3D_OK);
  owned.push_back(t);
  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(&old), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(s, nullptr), D3D_OK);
  D3DVIEWPORT8 vp;
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 8u);
  EXPECT_EQ(vp.Height, 8u);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0), D3D_OK);
  // Untextured, the default stage takes alpha from the (white) texture
  // argument; selecting the diffuse alpha writes it into the target.
  Draw(D3DPT_TRIANGLEFAN, Quad(0, 0, 2, 2, 0x01020304));
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), D3D_OK);
  Draw(D3DPT_TRIANGLEFAN, Quad(0, 2, 2, 4, 0x01020304));
  int w, h;
  auto px = TargetPixels(&w, &h);
  ASSERT_EQ(w, 8);
  EXPECT_EQ(px[0], 0xFF020304u);
  EXPECT_EQ(px[2 * 8], 0x01020304u);  // an A8R8G8B8 target keeps alpha
  EXPECT_EQ(px[2], 0x80402010u);
  ASSERT_EQ(dev->SetRenderTarget(old, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 64u);
  EXPECT_EQ(dev->SetRenderTarget(s, s), D3DERR_INVALIDCALL);  // no depth surfaces

  IDirect3DTexture8* plain = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
  owned.push_back(plain);
  IDirect3DSurface8* ps = nullptr;
  ASSERT_EQ(plain->GetSurfaceLevel(0, &ps), D3D_OK);
  EXPECT_EQ(dev->SetRenderTarget(ps, nullptr), D3DERR_INVALIDCALL);  // not a render target
  ps->Release();
  old->Release();
  s->Release();
}

TEST_F(DeviceTest, StatesTheDeviceDoesNotUseAreKeptAndSaidOnce) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dev->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    EXPECT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
  }
  // What the device draws with says nothing.
  EXPECT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  EXPECT_EQ(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
  std::string err = testing::internal::GetCapturedStderr();
  auto lines = std::count(err.begin(), err.end(), '\n');
  EXPECT_EQ(lines, 2) << err;
  EXPECT_NE(err.find("render state 28"), std::string::npos) << err;  // FOGENABLE
  DWORD v = 0;
  ASSERT_EQ(dev->GetRenderState(D3DRS_FOGENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(TRUE));
  ASSERT_EQ(dev->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(0), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_MODULATE), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, WrongArgumentsAnswerInvalidCall) {
  IDirect3DTexture8* tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0));
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(112, 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  // Objects of another device are not this one's to use.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 8, pp.BackBufferHeight = 8, pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.Windowed = TRUE;
  HWND w = TestWindow(64, 48);
  pp.hDeviceWindow = w;
  IDirect3DDevice8* other = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &other),
            D3D_OK);
  IDirect3DTexture8* foreign = nullptr;
  ASSERT_EQ(other->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &foreign),
            D3D_OK);
  IDirect3DSurface8* foreignSurface = nullptr;
  ASSERT_EQ(foreign->GetSurfaceLevel(0, &foreignSurface), D3D_OK);
  D3DLOCKED_RECT lr;
  BYTE* bytes = nullptr;
  DWORD value;
  UINT stride;
  D3DVIEWPORT8 vp;
  D3DMATRIX m;
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
  } cases[] = {
      {"GetDirect3D(null)", [&] { return dev->GetDirect3D(nullptr); }},
      {"GetDeviceCaps(null)", [&] { return dev->GetDeviceCaps(nullptr); }},
      {"GetDisplayMode(null)", [&] { return dev->GetDisplayMode(nullptr); }},
      {"GetCreationParameters(null)", [&] { return dev->GetCreationParameters(nullptr); }},
      {"SetViewport(null)", [&] { return dev->SetViewport(nullptr); }},
      {"GetViewport(null)", [&] { return dev->GetViewport(nullptr); }},
      {"SetTransform(view, null)", [&] { return dev->SetTransform(D3DTS_VIEW, nullptr); }},
      {"GetTransform(unknown)", [&] { return dev->GetTransform(D3DTRANSFORMSTATETYPE(1), &m); }},
      {"GetRenderState(null)", [&] { return dev->GetRenderState(D3DRS_ZENABLE, nullptr); }},
      {"GetRenderState(256)", [&] { return dev->GetRenderState(D3DRENDERSTATETYPE(256), &value); }},
      {"GetTextureStageState(null)",
       [&] { return dev->GetTextureStageState(0, D3DTSS_COLOROP, nullptr); }},
      {"GetTexture(8)", [&] {
         IDirect3DBaseTexture8* t;
         return dev->GetTexture(8, &t);
       }},
      {"GetTexture(null)", [&] { return dev->GetTexture(0, nullptr); }},
      {"SetTexture(8)", [&] { return dev->SetTexture(8, tex); }},
      {"SetTexture(another device's)", [&] { return dev->SetTexture(0, foreign); }},
      {"SetRenderTarget(another device's)",
       [&] { return dev->SetRenderTarget(foreignSurface, nullptr); }},
      {"CopyRects(another device's)",
       [&] { return dev->CopyRects(foreignSurface, nullptr, 0, level, nullptr); }},
      {"GetStreamSource(null)", [&] { return dev->GetStreamSource(0, nullptr, &stride); }},
      {"GetVertexShader(null)", [&] { return dev->GetVertexShader(nullptr); }},
      {"ValidateDevice(null)", [&] { return dev->ValidateDevice(nullptr); }},
      {"CreateTexture(null)",
       [&] { return dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr); }},
      {"CreateVertexBuffer(0 bytes)", [&] {
         IDirect3DVertexBuffer8* b;
         return dev->CreateVertexBuffer(0, 0, kFvf, D3DPOOL_MANAGED, &b);
       }},
      {"CreateRenderTarget(0 x 8)", [&] {
         IDirect3DSurface8* s;
         return dev->CreateRenderTarget(0, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &s);
       }},
      {"CreateImageSurface(R5G6B5)", [&] {
         IDirect3DSurface8* s;
         return dev->CreateImageSurface(4, 4, D3DFMT_R5G6B5, &s);
       }},
      {"GetBackBuffer(null)",
       [&] { return dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, nullptr); }},
      {"GetRenderTarget(null)", [&] { return dev->GetRenderTarget(nullptr); }},
      {"texture GetSurfaceLevel(9)", [&] {
         IDirect3DSurface8* s;
         return tex->GetSurfaceLevel(9, &s);
       }},
      {"texture GetSurfaceLevel(null)", [&] { return tex->GetSurfaceLevel(0, nullptr); }},
      {"texture GetLevelDesc(null)", [&] { return tex->GetLevelDesc(0, nullptr); }},
      {"texture LockRect(9)", [&] { return tex->LockRect(9, &lr, nullptr, 0); }},
      {"texture UnlockRect(9)", [&] { return tex->UnlockRect(9); }},
      {"surface GetDesc(null)", [&] { return level->GetDesc(nullptr); }},
      {"surface LockRect(null)", [&] { return level->LockRect(nullptr, nullptr, 0); }},
      {"surface GetContainer(null)", [&] { return level->GetContainer(IID_IUnknown, nullptr); }},
      {"vertex buffer Lock past the end", [&] { return vb->Lock(100, 16, &bytes, 0); }},
      {"vertex buffer Lock(null)", [&] { return vb->Lock(0, 0, nullptr, 0); }},
      {"vertex buffer Unlock unlocked", [&] { return vb->Unlock(); }},
      {"vertex buffer GetDesc(null)", [&] { return vb->GetDesc(nullptr); }},
      {"adapter 1 display mode", [&] {
         D3DDISPLAYMODE mode;
         return d3d->GetAdapterDisplayMode(1, &mode);
       }},
      {"adapter mode 99", [&] {
         D3DDISPLAYMODE mode;
         return d3d->EnumAdapterModes(0, 99, &mode);
       }},
      {"caps of adapter 1", [&] {
         D3DCAPS8 c;
         return d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &c);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), D3DERR_INVALIDCALL) << c.call;
  EXPECT_EQ(d3d->GetAdapterModeCount(1), 0u);
  IDirect3DSurface8* depth = reinterpret_cast<IDirect3DSurface8*>(1);
  EXPECT_EQ(dev->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
  EXPECT_EQ(depth, nullptr);
  foreignSurface->Release();
  foreign->Release();
  EXPECT_EQ(other->Release(), 0u);
  vb->Release();
  level->Release();
}

TEST_F(DeviceTest, XrgbTargetsReadAsOpaque) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0), D3D_OK);
  auto px = TargetPixels();
  EXPECT_EQ(px[0], 0xFF123456u);
}

}  // namespace
