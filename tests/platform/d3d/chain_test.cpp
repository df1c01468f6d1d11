// Presentation as games of the platform's time rely on it: chains of back
// buffers flipped by Present, and a device lost until it is reset.
#include "d3d_fixture.h"

#include "d3d_internal.h"

#include <functional>

using namespace d3dtest;

namespace {

class Chain : public DeviceTest {
 protected:
  D3DPRESENT_PARAMETERS Params(UINT count, D3DSWAPEFFECT effect) {
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = count;
    pp.SwapEffect = effect;
    pp.hDeviceWindow = TestWindow(64, 48);
    pp.Windowed = TRUE;
    return pp;
  }
  // Clears back buffer i of the fixture's device to `color`.
  void PaintBackBuffer(UINT i, uint32_t color) {
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(i, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), D3D_OK);
    bb->Release();
  }
};

TEST_F(Chain, SwapChainParametersAreTakenOrRefused) {
  struct Case {
    UINT count;
    D3DSWAPEFFECT effect;
    HRESULT result;
    UINT countAfter;  // what the call leaves in BackBufferCount
    UINT buffers;     // back buffers GetBackBuffer then answers for
  } cases[] = {
      {0, D3DSWAPEFFECT_DISCARD, D3D_OK, 1, 1},  // 0 means one
      {1, D3DSWAPEFFECT_DISCARD, D3D_OK, 1, 1},
      {2, D3DSWAPEFFECT_FLIP, D3D_OK, 2, 2},
      {3, D3DSWAPEFFECT_FLIP, D3D_OK, 3, 3},
      {3, D3DSWAPEFFECT_DISCARD, D3D_OK, 3, 3},
      {4, D3DSWAPEFFECT_FLIP, D3DERR_INVALIDCALL, 3, 0},  // refused with the count that can be made
      {1, D3DSWAPEFFECT_COPY, D3D_OK, 1, 1},
      {1, D3DSWAPEFFECT_COPY_VSYNC, D3D_OK, 1, 1},
      {2, D3DSWAPEFFECT_COPY, D3DERR_INVALIDCALL, 1, 0},  // a copy presents one buffer
      {3, D3DSWAPEFFECT_COPY_VSYNC, D3DERR_INVALIDCALL, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " back buffers, swap effect " << c.effect);
    for (bool reset : {false, true}) {
      SCOPED_TRACE(reset ? "Reset" : "CreateDevice");
      D3DPRESENT_PARAMETERS pp = Params(c.count, c.effect);
      IDirect3DDevice8* d = nullptr;
      HRESULT hr;
      if (reset) {
        D3DPRESENT_PARAMETERS plain = Params(1, D3DSWAPEFFECT_DISCARD);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &plain, &d),
                  D3D_OK);
        hr = d->Reset(&pp);
      } else {
        hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &pp, &d);
      }
      EXPECT_EQ(hr, c.result);
      // Reset reads the parameters, and writes only a refused count.
      EXPECT_EQ(pp.BackBufferCount, reset && SUCCEEDED(hr) ? c.count : c.countAfter);
      if (!d) continue;
      if (FAILED(hr)) {  // a refused Reset leaves the device as it was
        EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
        EXPECT_EQ(d->Release(), 0u);
        continue;
      }
      IDirect3DSurface8* seen[3] = {};
      for (UINT i = 0; i < 4; ++i) {
        IDirect3DSurface8* bb = nullptr;
        EXPECT_EQ(d->GetBackBuffer(i, D3DBACKBUFFER_TYPE_MONO, &bb),
                  i < c.buffers ? D3D_OK : D3DERR_INVALIDCALL)
            << i;
        if (!bb) continue;
        D3DSURFACE_DESC desc;
        ASSERT_EQ(bb->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
        for (UINT k = 0; k < i; ++k) EXPECT_NE(seen[k], bb) << "buffers " << k << " and " << i;
        seen[i] = bb;
      }
      IDirect3DSurface8* stereo = reinterpret_cast<IDirect3DSurface8*>(1);
      EXPECT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_LEFT, &stereo), D3DERR_INVALIDCALL);
      EXPECT_EQ(stereo, nullptr);
      for (IDirect3DSurface8* s : seen)
        if (s) EXPECT_EQ(s->Release(), 0u);
      EXPECT_EQ(d->Release(), 0u);
    }
  }
}

TEST_F(Chain, EachPresentShowsTheNextBackBufferInTurn) {
  DeviceOptions o;
  o.backBuffers = 3;
  o.swapEffect = D3DSWAPEFFECT_FLIP;
  MakeDevice(o);
  const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  IDirect3DSurface8* chain[3] = {};
  for (UINT i = 0; i < 3; ++i) {
    PaintBackBuffer(i, colours[i]);
    ASSERT_EQ(dev->GetBackBuffer(i, D3DBACKBUFFER_TYPE_MONO, &chain[i]), D3D_OK);
  }
  IDirect3DSurface8* first = chain[0];
  ASSERT_EQ(dev->SetRenderTarget(first, nullptr), D3D_OK);
  // Presents 0, 1, 2 and round again: each flip moves the next buffer's
  // pixels to the front, and back buffer 0 is always the one shown next.
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    auto f = PresentFrame();
    ASSERT_EQ(f.width, 64);
    EXPECT_EQ(f.At(10, 10), colours[n % 3]);
    // The chain is the same three surfaces, in the same order; back buffer
    // i now holds what buffer i + 1 held.
    for (UINT i = 0; i < 3; ++i) {
      IDirect3DSurface8* bb = nullptr;
      ASSERT_EQ(dev->GetBackBuffer(i, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
      EXPECT_EQ(bb, chain[i]);
      kiv::platform::d3d::SurfaceView view;
      ASSERT_TRUE(kiv::platform::d3d::GetSurfaceView(bb, &view));
      EXPECT_EQ(view.Row(5)[7] | 0xFF000000u, colours[(n + 1 + i) % 3]) << "back buffer " << i;
      bb->Release();
    }
  }
  for (IDirect3DSurface8* s : chain) s->Release();
}

// A game written for the platform: a render-target texture in the default
// pool, drawn into and then onto the screen each frame, with the usual
// lost-device code around Present.
struct Game {
  IDirect3DDevice8* dev;
  D3DPRESENT_PARAMETERS pp;
  IDirect3DTexture8* canvas = nullptr;
  int lostFrames = 0, restores = 0;

  void Restore() {  // what the game makes in the default pool
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &canvas),
              D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kFvf), D3D_OK);
    ++restores;
  }
  void Lose() {
    if (canvas) canvas->Release(), canvas = nullptr;
  }
  // One frame: the canvas cleared to `colour`, drawn over the left half of
  // the screen. False when the frame was not shown.
  bool Frame(uint32_t colour) {
    HRESULT level = dev->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET) {
      Lose();
      if (FAILED(dev->Reset(&pp))) return false;
      Restore();
    } else if (FAILED(level)) {
      return false;
    }
    IDirect3DSurface8 *screen = nullptr, *surface = nullptr;
    EXPECT_EQ(dev->GetRenderTarget(&screen), D3D_OK);
    EXPECT_EQ(canvas->GetSurfaceLevel(0, &surface), D3D_OK);
    EXPECT_EQ(dev->SetRenderTarget(surface, nullptr), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->SetRenderTarget(screen, nullptr), D3D_OK);
    surface->Release();
    screen->Release();
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->SetTexture(0, canvas), D3D_OK);
    auto q = Quad(-0.5f, -0.5f, 31.5f, 47.5f);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(Vtx)), D3D_OK);
    EXPECT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    HRESULT hr = dev->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST) ++lostFrames;
    return hr == D3D_OK;
  }
};

TEST_F(Chain, AGameThatHoldsTheDefaultPoolGetsItsDeviceBackAfterReset) {
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  Game game{dev, Params(1, D3DSWAPEFFECT_DISCARD)};
  game.Restore();
  ASSERT_TRUE(game.Frame(0xFF00FF00));
  auto shown = kiv::automation::LastPresentedFrame();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->At(5, 5), 0xFF00FF00u);
  EXPECT_EQ(shown->At(40, 5), 0xFF000000u);

  // The game asks for another size while it holds its canvas: the device
  // is lost, and frames are neither drawn nor shown until a Reset works.
  game.pp.BackBufferWidth = 32;
  ASSERT_EQ(dev->Reset(&game.pp), D3DERR_DEVICELOST);
  const uint64_t before = kiv::automation::PresentedFrameCount();
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), before);
  // The next frame finds the device not reset, lets go of its canvas,
  // resets, makes the canvas again and draws.
  ASSERT_TRUE(game.Frame(0xFF0000FF));
  EXPECT_EQ(game.restores, 2);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  shown = kiv::automation::LastPresentedFrame();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, 32);
  EXPECT_EQ(shown->At(5, 5), 0xFF0000FFu);
  game.Lose();
  ASSERT_EQ(dev->BeginScene(), D3D_OK);  // as the fixture leaves it
}

TEST_F(Chain, ALostDeviceDrawsNothing) {
  IDirect3DTexture8* held = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &held),
            D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  D3DPRESENT_PARAMETERS pp = Params(1, D3DSWAPEFFECT_DISCARD);
  ASSERT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
  // Calls go on answering D3D_OK, and the target keeps what it had.
  ASSERT_EQ(dev->SetVertexShader(kFvf), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  auto q = Quad(0, 0, 64, 48, 0xFFFFFFFF);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(Vtx)), D3D_OK);
  for (uint32_t p : TargetPixels()) ASSERT_EQ(p, 0xFF123456u);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(held->Release(), 0u);
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
}

}  // namespace
