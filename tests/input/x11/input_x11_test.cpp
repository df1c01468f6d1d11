// Real keys and a real mouse on an X server (xdotool drives the server's own
// input devices) reaching CKivInput: each press seen at the first update after
// it, once, and never again until it is pressed anew; the server's focus going
// elsewhere and coming back. Skips without a display or without xdotool.
#include <kiv/frame/game_frame.h>
#include <kiv/frame/window.h>
#include <kiv/input.h>
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include "kiv_test.h"
#include "test_window.h"
#include "sdl_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kCoop = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;

// What the window procedure has been told so far.
std::atomic<int> g_keyDowns{0}, g_keyUps{0}, g_buttonUps{0}, g_wheels{0};
std::atomic<LPARAM> g_lastMove{-1};

LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: ++g_keyDowns; break;
    case WM_KEYUP: ++g_keyUps; break;
    case WM_LBUTTONUP: ++g_buttonUps; break;
    case WM_MOUSEWHEEL: ++g_wheels; break;
    case WM_MOUSEMOVE: g_lastMove = lp; break;
    default: break;
  }
  return DefWindowProcA(h, m, wp, lp);
}

// Runs a shell command; true when it succeeded, its output in `out`.
bool Shell(const std::string& command, std::string* out = nullptr) {
  kivtest::CommandResult r = kivtest::RunCommand(command + " 2>/dev/null");
  if (out) *out = r.out;
  return r.exitCode == 0;
}

// Why the tests cannot run here; empty when they can.
std::string WhyNot() {
  if (kiv::platform::IsHeadless()) return "no X display (DISPLAY unset or KIV_HEADLESS=1)";
  if (!Shell("command -v xdotool")) return "xdotool is not installed";
  if (!Shell("xdotool getmouselocation")) return "xdotool cannot reach the X display";
  return "";
}

// The server's keyboard focus is one for all: tests on the same display,
// run in parallel by ctest, take turns.
class DisplayTurn {
 public:
  DisplayTurn() {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char& c : display)
      if (c == ':' || c == '/') c = '_';
    auto path = std::filesystem::temp_directory_path() / ("kiv-x11-focus" + display + ".lock");
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~DisplayTurn() {
    if (m_fd >= 0) close(m_fd);  // lets go of the lock
  }
  DisplayTurn(const DisplayTurn&) = delete;
  DisplayTurn& operator=(const DisplayTurn&) = delete;

 private:
  int m_fd = -1;
};

class InputX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string why = WhyNot();
    if (!why.empty()) GTEST_SKIP() << why;
    m_turn = std::make_unique<DisplayTurn>();
    setenv("SDL_VIDEODRIVER", "x11", 0);
    ASSERT_NE(kivtest::WindowClass(CountingProc), nullptr);
    m_hwnd = OpenWindow(&m_xid);
    ASSERT_NE(nullptr, m_hwnd);
    KivDefaultInitialize(m_hwnd);
    Focus(m_hwnd, m_xid);
    m_in.Init(m_hwnd, kCoop);
  }

  // A shown window of our own and its id on the server; null when it never
  // appears there.
  static HWND OpenWindow(std::string* xid) {
    static int windows = 0;
    std::string title =
        "kiv input x11 " + std::to_string(getpid()) + "." + std::to_string(++windows);
    HWND h = kivtest::MakeWindow({.title = title.c_str(), .style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                  .x = 60, .y = 60, .proc = CountingProc});
    if (!h || !Pump([&] { return Shell("xdotool search --name '^" + title + "$'", xid); })) {
      ADD_FAILURE() << "the window never appeared on the server";
      return nullptr;
    }
    *xid = xid->substr(0, xid->find('\n'));
    return h;
  }

  // Gives a window the server's keyboard focus. The focus comes at once;
  // whatever the server tells the windows is delivered by the short pump.
  static void Focus(HWND h, const std::string& xid) {
    ASSERT_TRUE(Shell("xdotool windowfocus --sync " + xid));
    Pump([] { return false; }, 100);
    ASSERT_TRUE(kiv::platform::WindowHasFocus(h));
  }

  void TearDown() override {
    if (!m_hwnd) return;
    KivDefaultInitialize(nullptr);
    DestroyWindow(m_hwnd);
    Pump([] { return false; }, 50);
  }

  // Runs the window's messages (and so the event path) until `done`, for at
  // most a few seconds.
  static bool Pump(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      if (done()) return true;
      Sleep(1);
    }
    return false;
  }

  // The pointer to a point of the client area, its motion delivered.
  void PointAt(int x, int y) {
    ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + m_xid + " " + std::to_string(x) + " " +
                    std::to_string(y)));
    ASSERT_TRUE(Pump([&] { return g_lastMove == MAKELPARAM(x, y); })) << x << "," << y;
  }

  std::unique_ptr<DisplayTurn> m_turn;  // released last, after the window is gone
  HWND m_hwnd = nullptr;
  std::string m_xid;
  CKivInput m_in;
};

TEST_F(InputX11Test, TappedKeyIsJustDownAtTheNextUpdateOnly) {
  struct Case {
    const char* key;
    char ch;
    uint8_t dik;
  } cases[] = {{"x", 'X', DIK_X}, {"space", ' ', DIK_SPACE}, {"Return", '\n', DIK_RETURN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    m_in.UpdateBuffer();
    int ups = g_keyUps;
    ASSERT_TRUE(Shell(std::string("xdotool key ") + c.key));
    ASSERT_TRUE(Pump([&] { return g_keyUps > ups; }));
    m_in.UpdateBuffer();  // down and up both came before this update
    EXPECT_EQ(c.ch, m_in.GetOnKey(c.ch));
    EXPECT_EQ(c.ch, m_in.GetOnKey());
    m_in.UpdateBuffer();
    EXPECT_EQ(0, m_in.GetOnKey(c.ch));
    EXPECT_EQ(0, m_in.IsPressKey(c.dik));
  }
}

TEST_F(InputX11Test, HeldKeyIsOnUntilReleasedAndJustDownOnce) {
  m_in.UpdateBuffer();
  int downs = g_keyDowns;
  ASSERT_TRUE(Shell("xdotool keydown a"));
  ASSERT_TRUE(Pump([&] { return g_keyDowns > downs; }));
  // Long enough for the server's auto-repeat to start.
  int justDown = 0, updates = 0, onWhileHeld = 0;
  DWORD start = timeGetTime();
  while (timeGetTime() - start < 900) {
    Pump([] { return true; });
    m_in.UpdateBuffer();
    ++updates;
    if (m_in.GetOnKey('A') == 'A') ++justDown;
    onWhileHeld += m_in.IsOn("KBD-A");
    Sleep(15);
  }
  int ups = g_keyUps;
  ASSERT_TRUE(Shell("xdotool keyup a"));
  ASSERT_TRUE(Pump([&] { return g_keyUps > ups; }));
  m_in.UpdateBuffer();
  EXPECT_EQ(1, justDown);
  EXPECT_EQ(updates, onWhileHeld);
  EXPECT_GT(g_keyDowns - downs, 1) << "the server sent no repeats: the test proved less";
  EXPECT_EQ(0, m_in.IsPressKey(DIK_A));
  EXPECT_EQ(0, m_in.IsOn("KBD-A"));
}

TEST_F(InputX11Test, MovementClickAndWheelAtTheNextUpdate) {
  PointAt(40, 50);
  m_in.UpdateBuffer();  // what the pointer did before this point is spent
  PointAt(47, 45);
  m_in.UpdateBuffer();
  EXPECT_EQ(7, m_in.m_mouse.GetXMoveCount());
  EXPECT_EQ(-5, m_in.m_mouse.GetYMoveCount());
  POINT p = m_in.m_mouse.GetCursorPos();
  EXPECT_EQ(47, p.x);
  EXPECT_EQ(45, p.y);

  int ups = g_buttonUps;
  ASSERT_TRUE(Shell("xdotool click 1"));
  ASSERT_TRUE(Pump([&] { return g_buttonUps > ups; }));
  struct Frame {
    int down, up, press;
  } frames[] = {{1, 0, 1}, {0, 1, 0}, {0, 0, 0}};
  for (const Frame& f : frames) {
    m_in.UpdateBuffer();
    EXPECT_EQ(f.down, m_in.m_mouse.IsOnDownLeftButton());
    EXPECT_EQ(f.up, m_in.m_mouse.IsOnUpLeftButton());
    EXPECT_EQ(f.press, m_in.m_mouse.IsPressLeftButton());
    EXPECT_EQ(0, m_in.m_mouse.GetXMoveCount());
  }

  int wheels = g_wheels;
  ASSERT_TRUE(Shell("xdotool click 4 click 4 click 5"));
  ASSERT_TRUE(Pump([&] { return g_wheels >= wheels + 3; }));
  m_in.UpdateBuffer();
  EXPECT_EQ(WHEEL_DELTA, m_in.m_mouse.GetZMoveCount());
  m_in.UpdateBuffer();
  EXPECT_EQ(0, m_in.m_mouse.GetZMoveCount());
}

// The focus goes to another window while a key is held: reads fail, the key
// reads as released, and nothing typed there reaches the game; with the
// focus back the devices are acquired again and read what is true now.
TEST_F(InputX11Test, FocusElsewhereReleasesEverythingUntilItComesBack) {
  ASSERT_TRUE(Shell("xdotool keydown k"));
  ASSERT_TRUE(Pump([&] { return m_in.IsOn("KBD-K") == 1; }));
  PointAt(30, 30);
  ASSERT_TRUE(Shell("xdotool mousedown 1"));
  ASSERT_TRUE(Pump([&] {
    m_in.UpdateBuffer();
    return m_in.m_mouse.IsPressLeftButton() == 1;
  }));

  std::string otherId;
  HWND other = OpenWindow(&otherId);
  ASSERT_NE(nullptr, other);
  Focus(other, otherId);
  EXPECT_FALSE(kiv::platform::WindowHasFocus(m_hwnd));
  m_in.UpdateBuffer();
  EXPECT_EQ(0, m_in.IsPressKey(DIK_K));
  EXPECT_EQ(1, m_in.m_mouse.IsOnUpLeftButton());
  EXPECT_EQ(0, m_in.IsOn("KBD-K"));
  int ups = g_keyUps;
  ASSERT_TRUE(Shell("xdotool keyup k mouseup 1 key j"));
  ASSERT_TRUE(Pump([&] { return g_keyUps > ups; }));
  m_in.UpdateBuffer();
  EXPECT_EQ(0, m_in.GetOnKey());

  Focus(m_hwnd, m_xid);
  m_in.UpdateBuffer();
  EXPECT_EQ(0, m_in.IsPressKey(DIK_K));
  EXPECT_EQ(0, m_in.IsPressKey(DIK_J));
  EXPECT_EQ(0, m_in.m_mouse.IsPressLeftButton());
  int downs = g_keyDowns;
  ASSERT_TRUE(Shell("xdotool key k"));
  ASSERT_TRUE(Pump([&] { return g_keyDowns > downs; }));
  m_in.UpdateBuffer();
  EXPECT_EQ('K', m_in.GetOnKey());
  DestroyWindow(other);
}

// Real events recorded into the journal and fed back: the replay answers
// frame by frame as the recorded run did, and real keys pressed during the
// replay do not count.
TEST_F(InputX11Test, RecordedRealInputReplaysFrameByFrame) {
  kivtest::TempDir dir;
  std::string path = (dir.path() / "x11.journal").string();
  auto answers = [&] {
    m_in.UpdateBuffer();
    return std::to_string(m_in.GetOnKey()) + " z=" + std::to_string(m_in.IsPressKey(DIK_Z)) +
           " b=" + std::to_string(m_in.IsPressKey(DIK_B)) +
           " dx=" + std::to_string(m_in.m_mouse.GetXMoveCount()) +
           " lb=" + std::to_string(m_in.m_mouse.IsPressLeftButton());
  };
  // The input of frame f, each command's last event delivered before the
  // frame's update.
  auto send = [&](int f) {
    int downs = g_keyDowns, ups = g_keyUps, buttons = g_buttonUps;
    auto sendAndWait = [](const char* command, const std::function<bool()>& done) {
      ASSERT_TRUE(Shell(command));
      ASSERT_TRUE(Pump(done)) << command;
    };
    switch (f) {
      case 1: PointAt(20, 20); break;
      case 2: sendAndWait("xdotool keydown z", [&] { return g_keyDowns > downs; }); break;
      case 5: sendAndWait("xdotool keyup z key x", [&] { return g_keyUps > ups + 1; }); break;
      case 7: PointAt(29, 20); break;
      case 8: sendAndWait("xdotool click 1", [&] { return g_buttonUps > buttons; }); break;
      default: Pump([] { return false; }, 5); break;
    }
  };
  constexpr int kFrames = 11;
  std::string error;
  ASSERT_TRUE(kiv::automation::StartInputRecording(path, &error)) << error;
  std::vector<std::string> recorded;
  for (int f = 0; f < kFrames; ++f) {
    kiv::platform::NotePresent();
    send(f);
    recorded.push_back(answers());
  }
  kiv::automation::StopInputJournal();
  EXPECT_EQ("90 z=1 b=0 dx=0 lb=0", recorded[2]);
  EXPECT_EQ("88 z=0 b=0 dx=0 lb=0", recorded[5]);
  EXPECT_EQ("0 z=0 b=0 dx=9 lb=0", recorded[7]);
  EXPECT_EQ("0 z=0 b=0 dx=0 lb=1", recorded[8]);

  ASSERT_TRUE(kiv::automation::StartInputReplay(path, &error)) << error;
  std::vector<std::string> replayed;
  for (int f = 0; f < kFrames; ++f) {
    kiv::platform::NotePresent();
    if (f == 3) ASSERT_TRUE(Shell("xdotool keydown b"));
    Pump([] { return false; }, 5);
    replayed.push_back(answers());
  }
  kiv::automation::StopInputJournal();
  ASSERT_TRUE(Shell("xdotool keyup b"));
  EXPECT_EQ(recorded, replayed);
}

// The game frame as a game runs it: the window's thread takes the server's
// events while the main method runs on a thread of its own and reads the
// input once a frame. Each real press is seen in exactly one frame.
class PressCountingGame : public CKivEzGameFrame {
 public:
  static DWORD WINAPI MainMethod(LPVOID self) {
    static_cast<PressCountingGame*>(self)->Run();
    return 0;
  }
  std::string title;
  bool ready = false;
  int keyFrames = 0, clickFrames = 0, releaseFrames = 0, frames = 0;

 private:
  // Sends `command` to the server, then runs frames for a while, counting.
  void SendAndWatch(const std::string& command) {
    Shell(command);
    for (int i = 0; i < 20; ++i) {
      if (!DoFpsWait()) return;
      ++frames;
      if (GetKey() == 'Q') ++keyFrames;
      if (input.m_mouse.IsOnDownLeftButton()) ++clickFrames;
      if (input.m_mouse.IsOnUpLeftButton()) ++releaseFrames;
    }
  }

  void Run() {
    SetFps(60);
    DisableEscEnd();
    std::string id;
    // Bounded: a window that never shows ends the run instead of hanging it.
    if (!Shell("timeout 10 xdotool search --sync --name '^" + title + "$'", &id)) return;
    id = id.substr(0, id.find('\n'));
    if (!Shell("xdotool windowfocus --sync " + id)) return;
    SendAndWatch("xdotool mousemove --sync --window " + id + " 40 40");
    ready = kiv::platform::WindowHasFocus(GetWindowHandle());
    SendAndWatch("xdotool key q");
    SendAndWatch("xdotool click 1");
  }
};

TEST(InputX11Frame, RealPressesReachTheMainMethodInOneFrameEach) {
  static const std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  setenv("SDL_VIDEODRIVER", "x11", 0);
  DisplayTurn turn;
  PressCountingGame game;
  game.title = "kiv input frame " + std::to_string(getpid());
  ASSERT_EQ(0, game.StartWindow(320, 240, PressCountingGame::MainMethod, game.title.c_str(), 0));
  ASSERT_TRUE(game.ready) << "the game's window did not get the focus";
  EXPECT_EQ(60, game.frames);
  EXPECT_EQ(1, game.keyFrames);
  EXPECT_EQ(1, game.clickFrames);
  EXPECT_EQ(1, game.releaseFrames);
}

}  // namespace
