// Windows on a real X server: the size the server gives them, and real input
// and a real close request (the window manager's WM_DELETE_WINDOW) reaching
// the window procedure. Without a reachable display the tests skip.
#include <kiv/core/debug_log.h>
#include <kiv/frame/window.h>
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include "kiv_test.h"
#include "test_window.h"
#include "../message_record.h"
#include "sdl_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#if KIV_HAVE_XLIB
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

namespace ka = kiv::automation;

kivtest::MessageRecord g_record;
std::atomic<bool> g_closeByDefault{false};

LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  g_record.Add(h, m, wp, lp);
  if (m == WM_CLOSE && !g_closeByDefault) return 0;
  return DefWindowProcA(h, m, wp, lp);
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return true;
    start = end + 1;
  }
  return false;
}

std::string DisplayName() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : "";
}

#if KIV_HAVE_XLIB
// A busy server may refuse a connection for a moment; ask a few times.
Display* OpenDisplay() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    Sleep(50);
  }
  return nullptr;
}
#endif

// Why these tests cannot run here; empty when they can.
std::string DisplayMissing() {
#if !KIV_HAVE_XLIB
  return "built without Xlib (libx11-dev): the real-display tests need it";
#else
  if (kiv::platform::IsHeadless())
    return "no X display: set DISPLAY (scripts/test.sh starts Xvfb) and leave KIV_HEADLESS unset";
  Display* d = OpenDisplay();
  if (!d) return "cannot open the X display \"" + DisplayName() + "\"";
  XCloseDisplay(d);
  return "";
#endif
}

#define KIV_REQUIRE_DISPLAY()                                    \
  do {                                                           \
    static const std::string missing = DisplayMissing();         \
    if (!missing.empty()) GTEST_SKIP() << missing;               \
  } while (0)

#define KIV_REQUIRE_XDOTOOL()                                                        \
  do {                                                                               \
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool not found: it makes the real input"; \
  } while (0)

// Pumps the calling thread's messages until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  DWORD start = timeGetTime();
  while (!done()) {
    if (timeGetTime() - start > static_cast<DWORD>(timeoutMs)) return false;
    MSG m;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    } else {
      Sleep(1);
    }
  }
  return true;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

#if KIV_HAVE_XLIB

::Window XWindowOf(HWND hwnd) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(hwnd);
  if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool Viewable(Display* d, ::Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// What a window manager sends when the user clicks the close box.
void SendCloseRequest(Display* d, ::Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// Held for a test's length by every program of these tests on one display:
// they move its pointer and its keyboard focus, which a test running beside
// them in another process would see.
class DisplayLock {
 public:
  DisplayLock() {
    std::string name = "kiv-x11-" + DisplayName() + ".lock";
    for (char& c : name)
      if (c == ':' || c == '/') c = '_';
    m_fd = open((std::filesystem::temp_directory_path() / name).c_str(), O_RDWR | O_CREAT, 0666);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~DisplayLock() {
    if (m_fd >= 0) close(m_fd);  // closing lets go of the lock
  }
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  int m_fd = -1;
};

class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIV_REQUIRE_DISPLAY();
    m_lock = std::make_unique<DisplayLock>();
    setenv("SDL_VIDEODRIVER", "x11", 0);  // the window ids below are X ids
    m_x = OpenDisplay();
    ASSERT_NE(m_x, nullptr);
    g_record.Clear();
    g_closeByDefault = false;
    ASSERT_NE(kivtest::WindowClass(RecordingProc), nullptr);
  }

  void TearDown() override {
    for (HWND h : m_windows)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    if (m_x) XCloseDisplay(m_x);
  }

  // A shown window of the given client size; its X window is mapped.
  HWND Make(int clientW, int clientH) {
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    HWND h = kivtest::MakeWindow({.title = "x11 test", .style = style, .x = 30, .y = 40,
                                  .width = clientW, .height = clientH, .clientSize = true,
                                  .proc = RecordingProc});
    if (!h) return nullptr;
    m_windows.push_back(h);
    ::Window xw = XWindowOf(h);
    EXPECT_NE(xw, 0u) << "not an X window: " << SDL_GetCurrentVideoDriver();
    EXPECT_TRUE(PumpUntil([&] { return Viewable(m_x, xw); }));
    return h;
  }

  std::string Id(HWND h) { return std::to_string(XWindowOf(h)); }

  // Gives the window the keyboard focus and waits until its procedure knows.
  bool Focus(HWND h) {
    size_t before = g_record.Of(WM_SETFOCUS).size();
    if (!Shell("xdotool windowfocus --sync " + Id(h))) return false;
    return PumpUntil([&] { return g_record.Of(WM_SETFOCUS).size() > before; });
  }

  std::unique_ptr<DisplayLock> m_lock;
  Display* m_x = nullptr;
  std::vector<HWND> m_windows;
};

TEST_F(X11WindowTest, OpensAtTheAskedClientSize) {
  struct Case {
    int w, h;
  } cases[] = {{640, 480}, {320, 200}, {123, 45}};
  for (auto& c : cases) {
    HWND h = Make(c.w, c.h);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    ::Window xw = XWindowOf(h);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(m_x, xw, &a));
    EXPECT_EQ(a.width, c.w);
    EXPECT_EQ(a.height, c.h);
    RECT cr{};
    ASSERT_TRUE(GetClientRect(h, &cr));
    EXPECT_EQ(cr.right, c.w);
    EXPECT_EQ(cr.bottom, c.h);
    // Where the server put the client area is where ClientToScreen says it
    // is (a window manager may move it; the move reaches the window).
    int rx = 0, ry = 0;
    ::Window child;
    auto agrees = [&] {
      XTranslateCoordinates(m_x, xw, DefaultRootWindow(m_x), 0, 0, &rx, &ry, &child);
      POINT p{0, 0};
      ClientToScreen(h, &p);
      return p.x == rx && p.y == ry;
    };
    EXPECT_TRUE(PumpUntil(agrees)) << "server " << rx << "," << ry;
    DestroyWindow(h);
  }
}

TEST_F(X11WindowTest, ScreenContextGivesTheDisplaysSize) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), DisplayWidth(m_x, DefaultScreen(m_x)));
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), DisplayHeight(m_x, DefaultScreen(m_x)));
  ReleaseDC(nullptr, dc);
}

// A presented picture reaches the server's window, scaled to the client area
// when its size differs.
TEST_F(X11WindowTest, PresentedPicturesReachTheServer) {
  HWND h = Make(64, 32);
  ASSERT_NE(h, nullptr);
  ::Window xw = XWindowOf(h);
  const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080};
  auto quadrant = [&](int x, int y, int w, int hh) { return colours[(x >= w / 2) + 2 * (y >= hh / 2)]; };
  struct Case {
    int w, h;
  } cases[] = {{64, 32}, {16, 8}};
  for (auto& c : cases) {
    std::vector<uint32_t> px(static_cast<size_t>(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) px[static_cast<size_t>(y) * c.w + x] = quadrant(x, y, c.w, c.h);
    kiv::platform::PresentToWindow(h, px.data(), c.w, c.h, c.w * 4);
    EXPECT_EQ(XWindowOf(h), xw) << "the window was made anew";
    auto shown = [&] {
      XImage* img = XGetImage(m_x, xw, 0, 0, 64, 32, AllPlanes, ZPixmap);
      if (!img) return false;
      bool same = true;
      for (int y = 0; y < 32 && same; y += 3)
        for (int x = 0; x < 64 && same; x += 3)
          same = (XGetPixel(img, x, y) & 0xFFFFFF) == (quadrant(x, y, 64, 32) & 0xFFFFFF);
      XDestroyImage(img);
      return same;
    };
    EXPECT_TRUE(PumpUntil(shown)) << c.w << "x" << c.h;
  }
}

TEST_F(X11WindowTest, CloseRequestReachesTheProcedure) {
  // A procedure that answers the close itself keeps its window; one that
  // leaves it to the default procedure loses it.
  for (bool byDefault : {false, true}) {
    g_record.Clear();
    g_closeByDefault = byDefault;
    HWND h = Make(200, 100);
    ASSERT_NE(h, nullptr);
    SendCloseRequest(m_x, XWindowOf(h));
    ASSERT_TRUE(PumpUntil([] { return !g_record.Of(WM_CLOSE).empty(); })) << byDefault;
    EXPECT_EQ(g_record.Of(WM_CLOSE).size(), 1u);
    EXPECT_EQ(IsWindow(h) != FALSE, !byDefault);
    EXPECT_EQ(g_record.Of(WM_DESTROY).size(), byDefault ? 1u : 0u);
  }
}

TEST_F(X11WindowTest, RealMouseMovesClicksAndWheelReachTheProcedure) {
  KIV_REQUIRE_XDOTOOL();
  HWND h = Make(320, 240);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + Id(h) + " 50 60"));
  auto at = [](const kivtest::Seen& s, int x, int y) {
    return GET_X_LPARAM(s.lp) == x && GET_Y_LPARAM(s.lp) == y;
  };
  ASSERT_TRUE(PumpUntil([&] {
    auto moves = g_record.Of(WM_MOUSEMOVE);
    return !moves.empty() && at(moves.back(), 50, 60);
  }));
  POINT cursor{}, expect{50, 60};
  ASSERT_TRUE(GetCursorPos(&cursor));
  ASSERT_TRUE(ClientToScreen(h, &expect));
  EXPECT_EQ(cursor.x, expect.x);
  EXPECT_EQ(cursor.y, expect.y);

  struct Case {
    const char* button;
    UINT down, up;
    WPARAM held;
  } buttons[] = {{"1", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
                 {"3", WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON}};
  for (auto& c : buttons) {
    ASSERT_TRUE(Shell(std::string("xdotool click ") + c.button));
    ASSERT_TRUE(PumpUntil([&] { return !g_record.Of(c.up).empty(); })) << c.button;
    auto down = g_record.Of(c.down);
    auto up = g_record.Of(c.up);
    ASSERT_EQ(down.size(), 1u);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_TRUE(at(down[0], 50, 60));
    EXPECT_EQ(down[0].wp & c.held, c.held);
    EXPECT_EQ(up[0].wp & c.held, 0u);
  }

  // Buttons 4 and 5 are the wheel's notches, away from and towards the user.
  ASSERT_TRUE(Shell("xdotool click 4 click 5 click 5"));
  ASSERT_TRUE(PumpUntil([] { return g_record.Of(WM_MOUSEWHEEL).size() >= 3; }));
  auto wheel = g_record.Of(WM_MOUSEWHEEL);
  ASSERT_EQ(wheel.size(), 3u);
  std::vector<int> deltas;
  for (auto& s : wheel) deltas.push_back(static_cast<int16_t>(HIWORD(s.wp)));
  EXPECT_EQ(deltas, (std::vector<int>{WHEEL_DELTA, -WHEEL_DELTA, -WHEEL_DELTA}));
  EXPECT_EQ(g_record.Of(WM_LBUTTONDOWN).size(), 1u) << "the wheel is no button";
  EXPECT_EQ(g_record.Of(WM_RBUTTONDOWN).size(), 1u) << "the wheel is no button";
}

TEST_F(X11WindowTest, RealKeysAndFocusReachTheProcedure) {
  KIV_REQUIRE_XDOTOOL();
  HWND h = Make(320, 240);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Focus(h));
  auto act = g_record.Of(WM_ACTIVATE);
  ASSERT_FALSE(act.empty());
  EXPECT_EQ(LOWORD(act.back().wp), WA_ACTIVE);
  EXPECT_TRUE(kiv::platform::WindowHasFocus(h));

  struct Case {
    const char* keys;
    WPARAM vk;
    WPARAM ch;  // 0: no character
  } cases[] = {
      {"a", 'A', 'a'},
      {"shift+b", 'B', 'B'},
      {"Return", VK_RETURN, '\r'},
      {"F5", VK_F5, 0},
      {"Left", VK_LEFT, 0},
  };
  for (auto& c : cases) {
    g_record.Clear();
    ASSERT_TRUE(Shell(std::string("xdotool key ") + c.keys));
    auto released = [&] {
      for (auto& s : g_record.Of(WM_KEYUP))
        if (s.wp == c.vk) return true;
      return false;
    };
    ASSERT_TRUE(PumpUntil(released)) << c.keys;
    int downs = 0;
    for (auto& s : g_record.Of(WM_KEYDOWN)) {
      if (s.wp != c.vk) continue;
      ++downs;
      EXPECT_EQ(static_cast<uint32_t>(s.lp) & 0x80000000u, 0u) << c.keys;
    }
    EXPECT_EQ(downs, 1) << c.keys;
    for (auto& s : g_record.Of(WM_KEYUP)) {
      if (s.wp == c.vk) EXPECT_NE(static_cast<uint32_t>(s.lp) & 0x80000000u, 0u) << c.keys;
    }
    auto chars = g_record.Of(WM_CHAR);
    if (c.ch) {
      ASSERT_EQ(chars.size(), 1u) << c.keys;
      EXPECT_EQ(chars[0].wp, c.ch) << c.keys;
    } else {
      EXPECT_TRUE(chars.empty()) << c.keys;
    }
  }

  // The focus goes elsewhere: the window hears it is no longer active.
  g_record.Clear();
  ASSERT_TRUE(Shell("xdotool windowfocus --sync " + std::to_string(DefaultRootWindow(m_x))));
  ASSERT_TRUE(PumpUntil([] { return !g_record.Of(WM_KILLFOCUS).empty(); }));
  act = g_record.Of(WM_ACTIVATE);
  ASSERT_EQ(act.size(), 1u);
  EXPECT_EQ(LOWORD(act[0].wp), WA_INACTIVE);
  EXPECT_FALSE(kiv::platform::WindowHasFocus(h));
}

// A top-level window by its title (_NET_WM_NAME, as SDL sets it); 0 if none.
::Window FindByTitle(Display* d, const std::string& title) {
  Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(d, children[i], name, 0, 256, False, utf8, &type, &format, &items, &after,
                           &value) == Success && value) {
      if (title == reinterpret_cast<char*>(value)) found = children[i];
      XFree(value);
    }
  }
  if (children) XFree(children);
  return found;
}

// With a display a box is a real dialog, answered here by the keys a user
// presses: Return takes the default button, Escape the cancelling one.
TEST_F(X11WindowTest, MessageBoxIsARealDialogAnsweredByKeys) {
  KIV_REQUIRE_XDOTOOL();
  ka::CaptureMessageBoxes(false);
  ka::ClearMessageBoxes();
  struct Case {
    UINT type;
    const char* key;
    int answer;
  } cases[] = {
      {MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
      {MB_YESNOCANCEL | MB_ICONWARNING, "Return", IDYES},
      {MB_OKCANCEL, "Escape", IDCANCEL},
      {MB_OK | MB_ICONERROR, "Escape", IDOK},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string caption = "kiv box " + std::to_string(++n);
    auto answer = std::async(std::launch::async, [&] {
      return MessageBoxA(nullptr, "本文\r\n二行目", caption.c_str(), c.type);
    });
    ::Window box = 0;
    for (int i = 0; i < 500 && !box; ++i) {
      if (answer.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
        // It answered without a dialog: SDL could not show one here.
        if (n == 1)
          GTEST_SKIP() << "no dialog on this X server (SDL's dialog needs core X fonts such "
                          "as xfonts-base); the box went to standard error";
        FAIL() << caption << " answered without a dialog";
      }
      box = FindByTitle(m_x, caption);
    }
    ASSERT_NE(box, 0u) << caption;
    ASSERT_TRUE(Shell("xdotool windowfocus --sync " + std::to_string(box) + " key " + c.key))
        << caption;
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << caption;
    EXPECT_EQ(answer.get(), c.answer) << caption;
  }
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[0].text, "本文\r\n二行目");
}

// The application window on a real display, from the main method's side: the
// client area the server shows, the cursor that a real movement brings back,
// and the close box that ends the game.
struct MainRun {
  CRokEzWindow* window = nullptr;
  HWND hwnd = nullptr;
  int width = 0, height = 0;
  int cursorAtStart = 0;
  int cursorAfterMove = -99;
  int sdlCursorAtStart = -1, sdlCursorAfterMove = -1;  // SDL_ENABLE or SDL_DISABLE
  int aliveAfterClose = -1;
  bool windowAfterClose = false;
  bool done = false;
};

DWORD WINAPI MoveThenClose(void* p) {
  auto* r = static_cast<MainRun*>(p);
  r->hwnd = r->window->GetWindowHandle();
  Display* d = OpenDisplay();
  if (!d) return 1;
  ::Window xw = XWindowOf(r->hwnd);
  for (int i = 0; i < 5000 && !Viewable(d, xw); ++i) Sleep(1);
  XWindowAttributes a{};
  XGetWindowAttributes(d, xw, &a);
  r->width = a.width;
  r->height = a.height;
  r->cursorAtStart = ka::CursorDisplayCount();
  r->sdlCursorAtStart = SDL_ShowCursor(SDL_QUERY);
  // The server makes the motion events of a warp as of a real movement.
  XWarpPointer(d, 0, xw, 0, 0, 0, 0, 20, 30);
  XFlush(d);
  for (int i = 0; i < 5000 && ka::CursorDisplayCount() < 0; ++i) Sleep(1);
  r->cursorAfterMove = ka::CursorDisplayCount();
  r->sdlCursorAfterMove = SDL_ShowCursor(SDL_QUERY);
  SendCloseRequest(d, xw);
  for (int i = 0; i < 5000 && r->window->IsAlive() == 1; ++i) Sleep(1);
  r->aliveAfterClose = r->window->IsAlive();
  r->windowAfterClose = IsWindow(r->hwnd) != FALSE;
  XCloseDisplay(d);
  r->done = true;
  return 0;
}

TEST_F(X11WindowTest, ApplicationWindowClosesByTheCloseBox) {
  kivtest::TempDir dir;
  g_debugLog.Open((dir.path() / "KivDebugLog.log").string().c_str());
  ka::CaptureMessageBoxes(true);
  ka::ClearMessageBoxes();
  // The pointer stands outside the window-to-be, so only the main method's
  // movement can bring the cursor back.
  ::Window root = DefaultRootWindow(m_x);
  XWarpPointer(m_x, 0, root, 0, 0, 0, 0, DisplayWidth(m_x, 0) - 2, DisplayHeight(m_x, 0) - 2);
  XSync(m_x, False);
  CRokEzWindow w;
  MainRun r;
  r.window = &w;
  EXPECT_EQ(w.StartWindow("x11 game", "kiv x11 game class", 60, 70, 640, 480,
                          WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, MoveThenClose, &r),
            0);
  m_windows.push_back(r.hwnd);
  ka::CaptureMessageBoxes(false);
  g_debugLog.Close();
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_LT(r.cursorAtStart, 0);  // hidden
  EXPECT_GE(r.cursorAfterMove, 0);  // shown (each movement counts it up)
  EXPECT_EQ(r.sdlCursorAtStart, SDL_DISABLE);
  EXPECT_EQ(r.sdlCursorAfterMove, SDL_ENABLE);
  EXPECT_EQ(r.aliveAfterClose, 0);
  EXPECT_TRUE(r.windowAfterClose);
  EXPECT_TRUE(IsWindow(r.hwnd));
  EXPECT_TRUE(ka::MessageBoxes().empty());
  std::string log = kivtest::ReadFile(dir.path() / "KivDebugLog.log");
  EXPECT_NE(log.find("exitCode is not STILL_ACTIVE."), std::string::npos) << log;
}

#else

TEST(X11WindowTest, NeedsXlib) { KIV_REQUIRE_DISPLAY(); }

#endif

}  // namespace
