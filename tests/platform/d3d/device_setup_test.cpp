// The Direct3D object: the adapter, its modes and caps, device creation with
// its checks and injected faults, full-screen devices.
#include "d3d_fixture.h"

#include "sdl_platform.h"

#include <kiv/platform/d3d8caps.h>

#include <SDL.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <thread>

using namespace d3dtest;

namespace {

// The colour (0xRRGGBB) the window's own surface shows at (x, y).
uint32_t Shown(SDL_Window* sdl, int x, int y) {
  // Every check of a windowed or full-screen frame below that reads real window pixels goes
  // through here. The surface belongs to the window, so it is neither freed nor kept beyond the
  // call.
  SDL_Surface* shown = SDL_GetWindowSurface(sdl);
  EXPECT_NE(shown, nullptr) << SDL_GetError();
  // The fallback has bits above the low 24, so it can equal no 0xRRGGBB colour and a comparison
  // with one always fails. Callers pass x and y that are not negative, since only the upper bounds
  // are checked.
  if (!shown || x >= shown->w || y >= shown->h) return 0xDEADBEEF;
  Uint32 p = 0;
  const int bpp = shown->format->BytesPerPixel;
  // The pitch counts bytes per row, while x counts pixels and has to be scaled: with 4 bytes per
  // pixel, (10, 10) lies at 10 * pitch + 40. Only bpp bytes are copied, so the last pixel of a row
  // can be read without running past it and the rest of p stays zero.
  std::memcpy(&p, static_cast<const Uint8*>(shown->pixels) + y * shown->pitch + x * bpp, size_t(bpp));
  Uint8 r, g, b;
  SDL_GetRGB(p, shown->format, &r, &g, &b);
  // The surface's own channel order and depth are gone by now, so tests compare against plain
  // values: red alone gives 0xFF0000.
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Helpers that describe and create devices beside the fixture's own `dev`, all through the shared
// `d3d` object. The parameter builders stack: OwnWindow starts from Params, and OnOwnWindow hands
// the result to Create. A device returned from here belongs to the test, which must release it.
class Setup : public DeviceTest {
 protected:
  // Asked anew on each call, not remembered, because tests change the desktop depth while they
  // run.
  D3DFORMAT DesktopFormat() {
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    return mode.Format;
  }
  // A description the device accepts as it stands, so a test can alter one field and know what
  // caused a refusal. The window stays 64x48 whatever w and h are; with 0 for both, the device has
  // to find the size from the window.
  D3DPRESENT_PARAMETERS Params(int w = 64, int h = 48) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = UINT(w);
    pp.BackBufferHeight = UINT(h);
    pp.BackBufferFormat = DesktopFormat();
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = TestWindow(64, 48);
    pp.Windowed = TRUE;
    return pp;
  }
  // Presentation on a window of its own (so that the fixture's device keeps
  // its one), in a window or full screen.
  D3DPRESENT_PARAMETERS OwnWindow(int w, int h, bool fullScreen) {
    // Here w and h set only the back buffer; the window is asked for at 320x200 in either mode.
    // The 64x48 window that Params chose is replaced.
    D3DPRESENT_PARAMETERS pp = Params(w, h);
    pp.hDeviceWindow = TestWindow(320, 200);
    if (fullScreen) {
      pp.Windowed = FALSE;
      pp.BackBufferFormat = D3DFMT_X8R8G8B8;  // whatever the desktop has
    }
    return pp;
  }
  // A second device on a window of its own, and that window's SDL window.
  IDirect3DDevice8* OnOwnWindow(int w, int h, bool fullScreen, SDL_Window** sdl) {
    D3DPRESENT_PARAMETERS pp = OwnWindow(w, h, fullScreen);
    *sdl = kiv::platform::SdlWindowFromHwnd(pp.hDeviceWindow);
    // The caller's *sdl is set before the device is made, so it can be used to inspect the
    // window's flags from the start.
    EXPECT_NE(*sdl, nullptr);
    HRESULT hr;
    IDirect3DDevice8* d =
        Create(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, pp, &hr, pp.hDeviceWindow);
    // The window serves as both the device window and the focus window. A refusal prints its
    // result in hex and gives null, which the callers stop on.
    EXPECT_NE(d, nullptr) << std::hex << hr;
    return *sdl ? d : nullptr;
  }
  // Creates a second device; null when refused, with the result in *hr.
  IDirect3DDevice8* Create(D3DDEVTYPE type, DWORD behavior, D3DPRESENT_PARAMETERS pp,
                           HRESULT* hr, HWND focus = nullptr) {
    // Starting from a non-null value shows that CreateDevice itself clears the pointer on failure.
    // The parameters come in by value, so whatever the call fills in stays in this copy; a test
    // that wants to read it back has to call CreateDevice directly.
    IDirect3DDevice8* d = reinterpret_cast<IDirect3DDevice8*>(1);
    *hr = d3d->CreateDevice(0, type, focus ? focus : TestWindow(64, 48), behavior, &pp, &d);
    if (FAILED(*hr)) {
      EXPECT_EQ(d, nullptr) << "a refused device must leave the out pointer null";
      return nullptr;
    }
    return d;
  }
};

TEST_F(Setup, TheAdapterNamesTheRasterizer) {
  D3DADAPTER_IDENTIFIER8 id;
  // With every byte non-zero beforehand, a string ends only where the call has written a
  // terminator.
  std::memset(&id, 0x55, sizeof id);
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_GT(std::strlen(id.Description), 0u);
  // A length below the array's size means the terminator lies inside the array.
  EXPECT_LT(std::strlen(id.Description), sizeof id.Description);
  EXPECT_GT(std::strlen(id.Driver), 0u);
  EXPECT_NE(id.DriverVersion.HighPart, 0);
  // Ordinals start at 0, so 1 asks for a second adapter, which is refused.
  EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Setup, TheDesktopFormatFollowsItsDepth) {
  struct Case {
    int bits;
    D3DFORMAT format;
  } cases[] = {{32, D3DFMT_X8R8G8B8}, {16, D3DFMT_R5G6B5}, {15, D3DFMT_X1R5G5B5},
               {24, D3DFMT_R8G8B8}};
  for (const Case& c : cases) {
    // The forced depth holds until it is set again, so each round replaces the one before, and the
    // 0 after the loop hands the choice back to the display.
    kiv::automation::SetDesktopBitDepth(c.bits);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, c.format) << c.bits << " bits";
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    // A windowed device takes the desktop's format.
    HRESULT hr;
    // Params reads the desktop format again here, so the back buffer matches the depth just
    // forced. A format kept from an earlier round would be refused, as a windowed device must
    // match the desktop.
    IDirect3DDevice8* d = Create(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, Params(), &hr);
    EXPECT_NE(d, nullptr) << c.bits << " bits: " << std::hex << hr;
    // A count of 0 shows that nothing else still refers to the device before the next round
    // changes the depth.
    if (d) EXPECT_EQ(d->Release(), 0u);
  }
  // Left to the display, a depth of 24 or 32 bits is X8R8G8B8 and fewer is
  // R5G6B5 (the test display has 24).
  kiv::automation::SetDesktopBitDepth(0);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  SDL_DisplayMode dm;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &dm), 0) << SDL_GetError();
  // A display of 24 bits is above 16 and so expects X8R8G8B8; one of 16 expects R5G6B5.
  EXPECT_EQ(mode.Format, SDL_BITSPERPIXEL(dm.format) <= 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
  EXPECT_EQ(mode.Width, UINT(dm.w));
}

TEST_F(Setup, CapsDescribeWhatTheDeviceDoes) {
  // Both types have to report the same abilities; only the DeviceType field tells them apart.
  for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
    SCOPED_TRACE(type);
    D3DCAPS8 c;
    ASSERT_EQ(d3d->GetDeviceCaps(0, type, &c), D3D_OK);
    EXPECT_EQ(c.DeviceType, type);
    EXPECT_EQ(c.AdapterOrdinal, 0u);
    EXPECT_TRUE(c.TextureCaps & D3DPTEXTURECAPS_POW2);
    EXPECT_TRUE(c.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(c.MaxStreams, 1u);
  }
  D3DCAPS8 c = Caps();
  // The largest textures the caps allow are made, one texel more is not.
  struct Case {
    // The refused sizes are double the limit, not one texel over. The caps demand powers of two,
    // so with a limit of 2048, a width of 2049 would be refused for its shape, while 4096 can fail
    // only for its size.
    UINT w, h;
    bool made;
  } cases[] = {{c.MaxTextureWidth, 1, true},
               {1, c.MaxTextureHeight, true},
               {c.MaxTextureWidth * 2, 1, false},
               {1, c.MaxTextureHeight * 2, false}};
  // The widest texture, one texel high, must be within the aspect ratio too.
  ASSERT_GE(c.MaxTextureAspectRatio, c.MaxTextureWidth);
  for (const Case& k : cases) {
    IDirect3DTexture8* t = nullptr;
    HRESULT hr = dev->CreateTexture(k.w, k.h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t);
    // Both ways are checked: a row marked false fails the test if the texture is made after all.
    EXPECT_EQ(hr == D3D_OK, k.made) << k.w << "x" << k.h;
    if (t) t->Release();
  }
  // No interval the caps leave out is accepted.
  D3DPRESENT_PARAMETERS pp = Params();
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  // This guards the premise: if the caps offered this interval, the refusal expected next would no
  // longer follow from them.
  ASSERT_FALSE(c.PresentationIntervals & D3DPRESENT_INTERVAL_ONE);
  HRESULT hr;
  EXPECT_EQ(Create(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, pp, &hr), nullptr);
  EXPECT_EQ(hr, D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &c), D3DERR_INVALIDCALL);
}

TEST_F(Setup, FaultsTakeAwayOneDeviceType) {
  // Each row names a fault and says which of the two device types survives it. The last two rows
  // set the same fault and differ only in the behaviour asked for, which shows that the flag value
  // in the name narrows it.
  struct Case {
    const char* fault;
    DWORD behavior;
    bool hal, ref;  // whether a HAL and a REF device (with `behavior`) are still there
  } cases[] = {
      {"CreateDevice:HAL", D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, true},
      {"CreateDevice:REF", D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, false},
      // Only the named behaviour flags fail.
      {"CreateDevice:HAL:00000040", D3DCREATE_HARDWARE_VERTEXPROCESSING, false, true},
      {"CreateDevice:HAL:00000040", D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fault << " behaviour " << c.behavior);
    // Without this the faults would add up: the HAL fault of the first row would still refuse the
    // HAL device that the second row expects.
    kiv::automation::ClearFaults();
    kiv::automation::SetFault(c.fault, D3DERR_NOTAVAILABLE);
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
      HRESULT hr;
      IDirect3DDevice8* d = Create(type, c.behavior, Params(), &hr);
      // Both types are tried under every fault, so a fault that reaches too far shows up as well
      // as one that does nothing.
      EXPECT_EQ(d != nullptr, type == D3DDEVTYPE_HAL ? c.hal : c.ref) << "type " << type;
      // The refusal must carry the very code given to SetFault.
      if (!d) EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
      if (d) EXPECT_EQ(d->Release(), 0u);
    }
  }
  kiv::automation::ClearFaults();
  // The same mechanism covers the caps query, again for one type only: REF still answers and fills
  // in its own type.
  kiv::automation::SetFault("GetDeviceCaps:HAL", D3DERR_NOTAVAILABLE);
  D3DCAPS8 caps;
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
}

TEST_F(Setup, CreateDeviceRefusesWhatItCannotBe) {
  HWND w = TestWindow(64, 48);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; they work only on
    // the two references they are given.
    void (*change)(D3DPRESENT_PARAMETERS&, DWORD&);
    HRESULT result;
  } cases[] = {
      {"five back buffers", [](auto& p, auto&) { p.BackBufferCount = 5; }, D3DERR_INVALIDCALL},
      {"multisampling", [](auto& p, auto&) { p.MultiSampleType = D3DMULTISAMPLE_TYPE(2); },
       D3DERR_INVALIDCALL},
      {"a depth buffer", [](auto& p, auto&) { p.EnableAutoDepthStencil = TRUE; },
       D3DERR_NOTAVAILABLE},
      {"an unknown swap effect", [](auto& p, auto&) { p.SwapEffect = D3DSWAPEFFECT(9); },
       D3DERR_INVALIDCALL},
      {"a windowed format other than the desktop's",
       [](auto& p, auto&) {
         // Picks a format that is sure to differ from the desktop's: R5G6B5 on an X8R8G8B8
         // desktop, X8R8G8B8 on an R5G6B5 one.
         p.BackBufferFormat = p.BackBufferFormat == D3DFMT_R5G6B5 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
       },
       D3DERR_INVALIDCALL},
      {"a refresh rate in a window", [](auto& p, auto&) { p.FullScreen_RefreshRateInHz = 60; },
       D3DERR_INVALIDCALL},
      {"no window at all", [](auto& p, auto&) { p.hDeviceWindow = nullptr; }, D3DERR_INVALIDCALL},
      {"full screen with alpha in the back buffer",
       [](auto& p, auto&) { p.Windowed = FALSE, p.BackBufferFormat = D3DFMT_A8R8G8B8; },
       D3DERR_INVALIDCALL},
      {"full screen of no size", [](auto& p, auto&) { p.Windowed = FALSE, p.BackBufferWidth = 0; },
       D3DERR_INVALIDCALL},
      {"two kinds of vertex processing",
       [](auto&, auto& b) {
         b = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING;
       },
       D3DERR_INVALIDCALL},
      {"no vertex processing", [](auto&, auto& b) { b = D3DCREATE_MULTITHREADED; },
       D3DERR_INVALIDCALL},
      {"a pure device without hardware vertex processing",
       [](auto&, auto& b) { b = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE; },
       D3DERR_INVALIDCALL},
      // The caps claim no pure device.
      {"a pure device", [](auto&, auto& b) { b = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE; },
       D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // Every row starts from fresh, acceptable parameters and software vertex processing, so its
    // own change is the only reason for a refusal.
    D3DPRESENT_PARAMETERS pp = Params();
    DWORD behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    c.change(pp, behavior);
    IDirect3DDevice8* d = reinterpret_cast<IDirect3DDevice8*>(1);
    // Called directly because Create would put a test window in place of a null focus. The row
    // that clears hDeviceWindow must lose the focus window too, or the device could still fall
    // back on it.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow ? w : nullptr, behavior, &pp, &d),
              c.result)
        << c.what;
    EXPECT_EQ(d, nullptr) << c.what;
  }
  // A windowed device of size 0 takes the window's client area, and says so.
  D3DPRESENT_PARAMETERS pp = Params(0, 0);
  // An unknown format leaves the choice to the device, which writes the desktop's format back
  // along with the size.
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  IDirect3DDevice8* d = nullptr;
  // Called directly so that the filled-in parameters can be read from pp; Create would change only
  // its copy.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, w, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &d),
            D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 64u);
  EXPECT_EQ(pp.BackBufferHeight, 48u);
  EXPECT_EQ(pp.BackBufferFormat, DesktopFormat());
  D3DDEVICE_CREATION_PARAMETERS cp;
  ASSERT_EQ(d->GetCreationParameters(&cp), D3D_OK);
  EXPECT_EQ(cp.DeviceType, D3DDEVTYPE_REF);
  // The flags come back exactly as they were asked for.
  EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_MIXED_VERTEXPROCESSING));
  // Reset reads the parameters and leaves them as they were.
  D3DPRESENT_PARAMETERS again = Params(0, 0);
  again.hDeviceWindow = w;
  ASSERT_EQ(d->Reset(&again), D3D_OK);
  EXPECT_EQ(again.BackBufferWidth, 0u);
  EXPECT_EQ(again.BackBufferHeight, 0u);
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC desc;
  // Since Reset leaves its parameters at 0, the size it settled on can only be seen on the back
  // buffer.
  ASSERT_EQ(bb->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 64u);  // the window's client area all the same
  EXPECT_EQ(desc.Height, 48u);
  bb->Release();
  EXPECT_EQ(d->Release(), 0u);
}

TEST_F(Setup, PresentShowsTheFrameInTheWindow) {
  // What reaches the window's own surface, as a user would see it: the
  // window belongs to this thread, so the frame is shown at once.
  SDL_Window* sdl = nullptr;
  // Back buffer and window are both 320x200, so a point in the frame is the same point in the
  // window.
  IDirect3DDevice8* d = OnOwnWindow(320, 200, false, &sdl);
  ASSERT_NE(d, nullptr);
  D3DRECT left{0, 0, 160, 200};
  // First the whole target turns blue, then the rectangle turns its left half red. In the other
  // order the full clear would wipe out the red.
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(d->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // One point on each side of the middle at x = 160. Clear colours carry alpha, 0xFFFF0000, which
  // the window's colours do not, hence 0xFF0000 here.
  EXPECT_EQ(Hex(Shown(sdl, 10, 10)), Hex(0xFF0000));
  EXPECT_EQ(Hex(Shown(sdl, 310, 190)), Hex(0x0000FF));
  EXPECT_EQ(d->Release(), 0u);
}

TEST_F(Setup, ADeviceOnAnotherThreadPresentsThroughTheWindowsThread) {
  // As a game does: the window's thread pumps messages, the device draws
  // and presents on a thread of its own; the frames show when the window's
  // thread next pumps.
  SDL_Window* sdl = nullptr;
  IDirect3DDevice8* d = OnOwnWindow(320, 200, false, &sdl);
  ASSERT_NE(d, nullptr);
  std::atomic<int> presented{0};
  std::thread game([&] {
    for (int i = 0; i < 20; ++i) {
      // Frames 0 to 18 are nearly black, 0xFF000000 to 0xFF000012, and only the last is green, so
      // a stale frame in the window cannot pass for the final one.
      D3DCOLOR c = i == 19 ? 0xFF00FF00 : 0xFF000000 + D3DCOLOR(i);
      if (d->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0) == D3D_OK &&
          d->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK)
        ++presented;
    }
  });
  while (presented.load() < 20) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Gives the drawing thread a chance to run between two rounds of pumping.
    std::this_thread::yield();
  }
  game.join();
  // One more round after the join: the loop above may end as soon as the count reaches 20, with
  // the last frame still waiting for this thread to show it.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(Hex(Shown(sdl, 50, 50)), Hex(0x00FF00)) << "the last frame is shown";
  // The recorded frame keeps its alpha, unlike the colour read from the window.
  EXPECT_EQ(kiv::automation::LastPresentedFrame()->At(0, 0), 0xFF00FF00u);
  EXPECT_EQ(d->Release(), 0u);
}

TEST_F(Setup, AFullScreenDeviceMadeOnAnotherThreadSwitchesOnTheWindowsThread) {
  // The game's thread makes and releases the device; the window's thread,
  // pumping, makes the switches.
  D3DPRESENT_PARAMETERS pp = OwnWindow(320, 240, true);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(pp.hDeviceWindow);
  ASSERT_NE(sdl, nullptr);
  std::atomic<int> step{0};  // 1: made, 2: checked, 3: released
  std::atomic<bool> made{false};
  auto pumpOnce = [] {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  };
  // The window's thread is pumping before the game's starts, as a game's
  // message loop is: a thread that has not pumped yet counts as not pumping,
  // and the switch would be given up before the loop below begins.
  pumpOnce();
  std::thread game([&] {
    IDirect3DDevice8* d = nullptr;
    made = d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                             &pp, &d) == D3D_OK;
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    if (d) d->Release();
    step = 3;
  });
  auto pumpUntil = [&](int s) {
    while (step.load() < s) {
      pumpOnce();
      std::this_thread::yield();
    }
  };
  pumpUntil(1);
  EXPECT_TRUE(made.load());
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  step = 2;
  pumpUntil(3);
  game.join();
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(Setup, ResetChangesThePresentationAndRestoresDefaultStates) {
  // A texture, a render state and a stage state are all set away from their defaults, so that the
  // checks after Reset can tell restored values from untouched ones.
  IDirect3DTexture8* t = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
  // The fixture has a scene open, which this closes before Reset; BeginScene opens a new one for
  // the drawing at the end.
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  D3DPRESENT_PARAMETERS pp = Params(32, 16);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC d;
  ASSERT_EQ(bb->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 16u);
  bb->Release();
  D3DVIEWPORT8 vp;
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  // The viewport follows the new back buffer, 64 to 32 wide, without being set.
  EXPECT_EQ(vp.Width, 32u);
  DWORD v = 0;
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(FALSE));
  ASSERT_EQ(dev->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  // Non-null to begin with, so the null seen afterwards must come from GetTexture.
  IDirect3DBaseTexture8* bound = reinterpret_cast<IDirect3DBaseTexture8*>(1);
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  // Drawing goes on at the new size once the vertex format is set again.
  ASSERT_EQ(dev->SetVertexShader(kFvf), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Draw(D3DPT_TRIANGLEFAN, Quad(0, 0, 32, 16, 0xFF00FF00));
  auto f = PresentFrame();
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.height, 16);
  // The far corner of a 32x16 frame: it is green only if the quad is drawn over the full new size.
  EXPECT_EQ(f.At(31, 15), 0xFF00FF00u);
}

TEST_F(Setup, ResetLosesTheDeviceWhileTheDefaultPoolIsHeld) {
  D3DPRESENT_PARAMETERS pp = Params();
  // What the application holds of the default pool: each keeps the device
  // lost until it is let go.
  struct Case {
    const char* what;
    // Returns one reference, owned by the loop, which releases it to let the device recover.
    std::function<IUnknown*()> hold;
  } cases[] = {
      {"a render-target texture", [&]() -> IUnknown* {
         IDirect3DTexture8* t = nullptr;
         EXPECT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                      D3DPOOL_DEFAULT, &t),
                   D3D_OK);
         return t;
       }},
      {"a render target", [&]() -> IUnknown* {
         IDirect3DSurface8* s = nullptr;
         EXPECT_EQ(dev->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &s),
                   D3D_OK);
         return s;
       }},
      {"the back buffer", [&]() -> IUnknown* {
         IDirect3DSurface8* s = nullptr;
         EXPECT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &s), D3D_OK);
         return s;
       }},
      {"the render target", [&]() -> IUnknown* {
         IDirect3DSurface8* s = nullptr;
         EXPECT_EQ(dev->GetRenderTarget(&s), D3D_OK);
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IUnknown* held = c.hold();
    ASSERT_NE(held, nullptr);
    // Each round ends with a Reset that works, so the next one must find a healthy device.
    ASSERT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    // The failed Reset reports a lost device, but from then on the state reads as "not reset": the
    // device waits for a Reset that succeeds.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);  // still held
    // The count reaches 0 even for the back buffer and the current render target, so the device's
    // own hold on them is not part of it.
    EXPECT_EQ(held->Release(), 0u);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);  // until a Reset works
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  }
  // Managed textures and what the device itself holds do not stand in the way.
  IDirect3DTexture8* managed = MakeTexture(2, 2, std::vector<uint32_t>(4, 0));
  ASSERT_EQ(dev->SetTexture(0, managed), D3D_OK);
  // The texture is still bound and still referenced by the test, yet Reset works, since only the
  // default pool counts.
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  // Parameters the device cannot take are refused without losing it.
  pp.MultiSampleType = D3DMULTISAMPLE_TYPE(2);
  // Unlike a held surface, bad parameters give INVALIDCALL and the device stays usable, as the
  // next check shows.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Reset(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Setup, ResetGoesFullScreenAndBack) {
  SDL_Window* sdl = nullptr;
  IDirect3DDevice8* d = OnOwnWindow(320, 200, false, &sdl);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  // The same device is switched by Reset alone, with no new one made. All the flag checks read
  // `sdl`, the window found when the device was created.
  D3DPRESENT_PARAMETERS pp = OwnWindow(320, 200, true);
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  pp = OwnWindow(320, 200, false);
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(d->Release(), 0u);
}

TEST_F(Setup, AFullScreenDeviceShowsItsWindowFullScreen) {
  SDL_Window* sdl = nullptr;
  // The back buffer is 240 high but the window was asked for at 200, so the sizes checked below
  // cannot come from the window.
  IDirect3DDevice8* d = OnOwnWindow(320, 240, true, &sdl);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  // The display takes the back buffer's size, or the nearest mode it has.
  SDL_DisplayMode want{}, nearest{}, shown{};
  want.w = 320, want.h = 240;
  // Null means SDL has no mode large enough; the requested size then stands in as the expected
  // one. A display without 320x240 may give a larger mode, such as 640x480, and the window has to
  // use that.
  if (!SDL_GetClosestDisplayMode(SDL_GetWindowDisplayIndex(sdl), &want, &nearest)) nearest = want;
  ASSERT_EQ(SDL_GetWindowDisplayMode(sdl, &shown), 0) << SDL_GetError();
  EXPECT_EQ(shown.w, nearest.w);
  EXPECT_EQ(shown.h, nearest.h);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d->GetDisplayMode(&mode), D3D_OK);
  // The device reports the size it was asked for, even where SDL had to choose a larger mode.
  EXPECT_EQ(mode.Width, 320u);
  EXPECT_EQ(mode.Height, 240u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  // What it presents is its back buffer, at the back buffer's size.
  ASSERT_EQ(d->SetVertexShader(kFvf), D3D_OK);
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  auto f = kiv::automation::LastPresentedFrame();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->width, 320);
  EXPECT_EQ(f->height, 240);
  // The last pixel of a 320x240 frame, which shows that the clear and the recorded frame cover the
  // whole back buffer.
  EXPECT_EQ(f->At(319, 239), 0xFF336699u);
  EXPECT_EQ(d->Release(), 0u);
  // Dropping the last reference must also take the window out of full screen.
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) << "the window stays full screen";
}

}  // namespace
