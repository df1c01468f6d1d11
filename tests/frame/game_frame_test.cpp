// The game frame, headless: start and refusal, window class and position, the
// set-up and shutdown order, the paced loop and its ways of ending, the
// frame's texts, the boxes of whatever the main method throws, and the
// pacing statistics.
#include <kiv/frame/game_frame.h>

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/core/stack_trace.h>
#include <kiv/platform/automation.h>

#include "frame/frame_stats.h"
#include "kiv_test.h"
#include "platform/win/window_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace ka = kiv::automation;

// WindowCallsNeedALiveWindow compares this text whole, and
// MainMethodBodyWithoutAWindowShowsTheNotAliveBox looks for it inside a box, so both depend on it
// byte for byte.
const char kNotAlive[] = "CRokEzWindow::GetWindowHandle()  ウインドウは生存状態にありません。";
// Opaque background that PresentOne clears to. It is neither white, black nor the yellow of the
// text tests, so drawn strokes can be counted against it.
constexpr DWORD kGrey = 0xFF606060;

// The debug log of the running test, in a folder of its own: test programs
// run side by side in one working folder.
std::filesystem::path& LogPath() {
  // Returned by reference so that SetUp can assign the running test's path. The relative name here
  // holds until the first SetUp.
  static std::filesystem::path path = "KivDebugLog.log";
  return path;
}

// Frame windows stay standing after StartWindow returns; their timers would
// tick on into later loops of this thread.
std::vector<HWND>& StartedWindows() {
  // One list for the whole program. Start and StartWindowExPassesTheGivenParameter add to it, and
  // TearDown destroys the windows and empties it.
  static std::vector<HWND> windows;
  return windows;
}

// Reads the file in binary, so that the length is a byte offset LogMark can cut at. A log that
// cannot be opened reads as an empty string.
std::string ReadLog() {
  std::ifstream in(LogPath(), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the debug log gained since construction.
class LogMark {
 public:
  // Remembers the length of the log, not its text. Build the mark before the frame whose lines are
  // wanted.
  LogMark() : m_size(ReadLog().size()) {}
  std::string Appended() const {
    std::string all = ReadLog();
    // A log shorter than the mark has been started anew, so all of it is new. Without this check
    // substr would throw for a start beyond the end.
    return all.size() >= m_size ? all.substr(m_size) : all;
  }

 private:
  size_t m_size;
};

// Every entry of `wanted` in `text`, in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& wanted) {
  // Offset from which the next entry is searched. Other text may stand between the entries.
  size_t at = 0;
  for (const std::string& w : wanted) {
    size_t found = text.find(w, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << w << "\" missing after offset " << at
                                           << " in:\n" << text;
    // The search goes on behind the match, so entries cannot overlap: "ab" then "b" fails in "ab",
    // because after the first match the offset is already 2.
    at = found + w.size();
  }
  return ::testing::AssertionSuccess();
}

// Reads the DirectInput object the input classes share.
struct DiPeek : CKivDirectInputBase {
  // The derived struct exists only for its access to the base's shared pointer. It is read through
  // the class, with no object made.
  static IDirectInput8A* Shared() { return m_pDi; }
};

// Reads the keyboard device of a named input without using it (a use would
// open it again).
struct KeyboardPeek : CKivInput {
  // A derived class may not read a protected member through a plain CKivInput, but a pointer to
  // member named through KeyboardPeek can be applied to one.
  static IDirectInputDevice8A* Device(const CKivInput& in) { return in.*(&KeyboardPeek::m_pDevice); }
};

// The frame under test. The test's lambda in `body` runs as its main method, the overridden hook
// records the state during set-up, and the accessors open members of the base to the tests.
class TestFrame : public CKivEzGameFrame {
 public:
  // May stay empty, in which case Main returns at once. Lambdas put here capture locals of the
  // test by reference, and the tests read those after Start has returned.
  std::function<void(TestFrame&)> body;
  int initEndedCalls = 0;
  bool deviceAtInitEnded = false;
  std::string logAtInitEnded;
  // Not owned. While it is null the hook leaves the log unread; a mark set here must outlive
  // Start.
  LogMark* mark = nullptr;

  // The plain function StartWindow needs as main method. It gets the object back from the
  // parameter, so it relies on StartWindow passing the frame itself; the first test checks that.
  static DWORD WINAPI Main(LPVOID self) {
    auto* f = static_cast<TestFrame*>(self);
    if (f->body) f->body(*f);
    return 0;
  }
  int Start(int width = 320, int height = 240, const char* title = "frame test") {
    // Blocks until the main method is done, which is why callers can check their captured results
    // on the next line.
    int result = StartWindow(width, height, Main, title, 0);
    // Remembers the window for TearDown. The handle may be null when no window was opened, and
    // then there is nothing to destroy.
    if (g_hWndDefault) StartedWindows().push_back(g_hWndDefault);
    return result;
  }

  const std::string& DebugText() const { return m_strDebug; }
  const std::string& ClassName() const { return m_strWindowClassName; }
  CRokFPS& Fps() { return m_fps; }
  CKivText& DebugTextObject() { return m_txtDebug; }

 protected:
  void OnGraphicInitializeEnded() override {
    ++initEndedCalls;
    deviceAtInitEnded = grp.GetD3dDevice() != nullptr;
    // The log is copied here, in the middle of set-up, because afterwards it would also hold the
    // lines of the later steps.
    if (mark) logAtInitEnded = mark->Appended();
  }
};

// Gives each test its own log, captured message boxes and no leftovers from the test before:
// boxes, faults, desktop size, windows and queued messages are process-wide or thread-wide state.
class GameFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // A frame still alive from an earlier test would make the next Start refuse with -1, as
    // SecondLiveFrameIsRefused shows, so the test stops here instead.
    ASSERT_EQ(CKivEzGameFrame::ms_nInstanceCount, 0);
    // Captured boxes are recorded for MessageBoxes() and can be answered in advance by
    // QueueMessageBoxAnswer.
    ka::CaptureMessageBoxes(true);
    ka::ClearMessageBoxes();
    // The path must be set before Open, so that the log being written and the one ReadLog reads
    // are the same file.
    LogPath() = m_dir.path() / "KivDebugLog.log";
    g_debugLog.Open(LogPath().string().c_str());
  }
  // Runs after a failed ASSERT too, so tests may return early with a fault or a desktop size still
  // set.
  void TearDown() override {
    ka::ClearMessageBoxes();
    ka::ResetDesktopSize();
    ka::ClearFaults();
    // Closed here, before the fixture's destructor reaches m_dir, the folder that holds the log.
    g_debugLog.Close();
    // Destroying a window posts a quit message to this thread, which must not
    // end the next test's loop.
    for (HWND h : StartedWindows())
      if (IsWindow(h)) DestroyWindow(h);
    StartedWindows().clear();
    MSG m;
    // PeekMessageA also returns nonzero for a quit message, unlike GetMessageA, so the loop goes
    // on until the queue is empty. The messages are dropped without being dispatched.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

 private:
  // GoogleTest builds a new fixture object for each test, so each one gets a new folder.
  kivtest::TempDir m_dir;
};

// Gives an empty string for equal pictures and otherwise a description, so that EXPECT_EQ against
// "" prints where they part.
std::string FramePixelsDiff(const ka::PresentedFrame& a, const ka::PresentedFrame& b) {
  // Must come first: the loops below run over the size of `a` and read `b` at the same places.
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        std::ostringstream ss;
        ss << "first difference at (" << x << ", " << y << "): " << std::hex << a.At(x, y)
           << " vs " << b.At(x, y);
        return ss.str();
      }
  return "";
}

// Pixels in the box within `slack` of `colour` on every channel. Antialiased
// strokes of a 14-pixel font are rarely covered to the full at any pixel, so
// text is found by the colours close to its own.
size_t CountNear(const ka::PresentedFrame& f, uint32_t colour, int slack, int x0, int y0, int x1,
                 int y1) {
  // Compares all four bytes, alpha included. With a slack of 0x20 and white wanted, a channel of
  // 0xDF is 32 away and still counts, while 0xDE is 33 away and does not.
  auto close = [&](uint32_t p) {
    for (int shift = 0; shift < 32; shift += 8) {
      int a = int((p >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
      if (std::abs(a - b) > slack) return false;
    }
    return true;
  };
  size_t n = 0;
  // x1 and y1 are exclusive and are clipped to the picture, so a box may reach beyond it. x0 and
  // y0 are not clipped and must not be negative.
  for (int y = y0; y < std::min(y1, f.height); ++y)
    for (int x = x0; x < std::min(x1, f.width); ++x) n += close(f.At(x, y));
  return n;
}

// A slack of 0 accepts equal pixels alone, which suits flat areas but not antialiased text.
size_t CountColour(const ka::PresentedFrame& f, uint32_t colour, int x0, int y0, int x1, int y1) {
  return CountNear(f, colour, 0, x0, y0, x1, y1);
}

// Close enough to a text colour to be a stroke's inside rather than its edge.
constexpr int kStroke = 0x20;

// The picture of one frame: the background, then what `draw` adds, then the
// frame's own texts, presented by DoFrameEnd.
ka::PresentedFrame PresentOne(TestFrame& f, const std::function<void()>& draw = {}) {
  // Call it from inside a main method, where the device exists. `draw` runs before DoFrameEnd, so
  // the frame's own texts land on top of it.
  f.grp.Clear(kGrey);
  if (draw) draw();
  // EXPECT and not ASSERT, because the fatal form needs a function returning void.
  EXPECT_EQ(f.DoFrameEnd(), 1);
  std::optional<ka::PresentedFrame> shot = ka::LastPresentedFrame();
  EXPECT_TRUE(shot.has_value());
  // With no picture an empty one is returned, so the caller's comparisons fail instead of an empty
  // optional being read.
  return shot ? *shot : ka::PresentedFrame{};
}

// White text with a black shadow one pixel down and right, as the frame draws
// its own lines.
void DrawShadowedReference(CKivGraphicManager& grp, const char* text, int x, int y) {
  // A text object separate from the frame's own, so the picture compared against does not depend
  // on m_txtDebug.
  CKivText ref;
  ref.InitAndCreate(&grp, 14);
  // The shadow goes first. Drawn second, it would cover the white strokes wherever the two
  // overlap.
  ref.Draw(text, x + 1, y + 1, 0xFF000000, 0);
  ref.Draw(text, x, y, 0xFFFFFFFF, 0);
}

// ------------------------------------------------------------ start and stop

TEST_F(GameFrame, MainMethodThatReturnsAtOnceOpensAndClosesTheWindow) {
  // Taken before the frame is built, so the log lines of its whole life count as new.
  LogMark mark;
  TestFrame f;
  f.mark = &mark;
  void* seen = nullptr;
  HWND hwnd = nullptr;
  f.body = [&](TestFrame& self) {
    seen = &self;
    hwnd = self.GetWindowHandle();
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(seen, &f) << "StartWindow passes the frame itself";
  EXPECT_NE(hwnd, nullptr);
  EXPECT_EQ(f.initEndedCalls, 1);
  EXPECT_TRUE(f.deviceAtInitEnded);
  EXPECT_TRUE(InOrder(f.logAtInitEnded, {"grp.Init()...", "- CKivGraphicManager::Init()"}));
  // The hook's copy of the log must end before the input step, while the full log checked next
  // must contain it after the graphics lines.
  EXPECT_EQ(f.logAtInitEnded.find("input.Init()..."), std::string::npos)
      << "OnGraphicInitializeEnded comes before the input is set up";
  EXPECT_TRUE(InOrder(mark.Appended(),
                      {"StartWindowEx() start.", "m_window.StartWindow()",
                       "+ CRokEzWindow::StartWindow()", "CreateThread()...",
                       "+ CKivEzGameFrame::PrivateMainMethod()", "CoInitialize()...", "grp.Init()...",
                       "+ CKivGraphicManager::Init()", "- CKivGraphicManager::Init()",
                       "input.Init()...", "Call User MainMethod.",
                       "+ CKivGraphicManager::Release()", "exitCode is not STILL_ACTIVE."}));
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

TEST_F(GameFrame, StartWindowExPassesTheGivenParameter) {
  TestFrame f;
  int token = 0;
  // Takes the place of the frame as the parameter. `got` starts null, so it equals the address of
  // `seen` only if the main method ran and received exactly that pointer.
  struct Seen {
    int* token;
    void* got = nullptr;
  } seen{&token};
  // Without captures the lambda converts to a plain function pointer, so its result has to travel
  // through the parameter.
  auto main = [](LPVOID p) -> DWORD {
    static_cast<Seen*>(p)->got = p;
    return 0;
  };
  EXPECT_EQ(f.StartWindowEx(160, 120, main, &seen, "ex", 0), 0);
  // StartWindowEx is called directly here, past TestFrame::Start, so the window has to be noted by
  // hand for TearDown.
  StartedWindows().push_back(g_hWndDefault);
  EXPECT_EQ(seen.got, &seen);
}

TEST_F(GameFrame, SecondLiveFrameIsRefused) {
  // The count rises on construction, so the second frame blocks the first although it was never
  // started itself.
  TestFrame f;
  TestFrame other;
  EXPECT_EQ(CKivEzGameFrame::ms_nInstanceCount, 2);
  bool ran = false;
  f.body = [&](TestFrame&) { ran = true; };
  // -1 marks a refused start. Errors after the window is up give 0 and a box instead, see
  // FailedSetUpIsShownAndShutsDown.
  EXPECT_EQ(f.Start(), -1);
  EXPECT_FALSE(ran);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CKivEzGameFrame のインスタンスが複数あります。");
  EXPECT_EQ(boxes[0].caption, "RokGameLibrary");
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
}

TEST_F(GameFrame, InstanceCountFollowsConstructionAndDestruction) {
  {
    TestFrame a;
    EXPECT_EQ(CKivEzGameFrame::ms_nInstanceCount, 1);
    {
      // A plain base frame, showing that the base class does the counting and not TestFrame.
      CKivEzGameFrame b;
      EXPECT_EQ(CKivEzGameFrame::ms_nInstanceCount, 2);
    }
    EXPECT_EQ(CKivEzGameFrame::ms_nInstanceCount, 1);
  }
  EXPECT_EQ(CKivEzGameFrame::ms_nInstanceCount, 0);
}

// Without a name of its own the window class is a fixed prefix with the title joined on, so "T"
// gives a name ending in "WindowClassT". A name that was set replaces all of it, title included.
TEST_F(GameFrame, WindowClassName) {
  struct Case {
    const char* set;  // nullptr: SetWindowClassName not called
    const char* title;
    std::string expected;
  } cases[] = {
      {nullptr, "T", "KIV Appllication WindowClass" "T"},
      {nullptr, "星", "KIV Appllication WindowClass" "星"},
      {"My Game Class", "T", "My Game Class"},
  };
  for (const Case& c : cases) {
    // A new frame for each case, so that a class name set in one case cannot carry over to
    // another.
    TestFrame f;
    if (c.set) f.SetWindowClassName(c.set);
    std::string registered;
    f.body = [&](TestFrame& self) {
      // Looked up while the main method runs, since the window is certain to exist then.
      registered = kiv::platform::win::FindWindow(self.GetWindowHandle())->className;
    };
    EXPECT_EQ(f.Start(160, 120, c.title), 0);
    EXPECT_EQ(registered, c.expected) << c.title;
    EXPECT_EQ(f.ClassName(), c.expected);
  }
}

// The expected place is half the free space, with 16 taken off the height: for 640x480 on
// 1024x768, x = (1024 - 640) / 2 = 192 and y = (768 - 480) / 2 - 16 = 128. A window larger than
// the screen gets negative values: (640 - 800) / 2 = -80.
TEST_F(GameFrame, WindowIsCentredSixteenPixelsHigh) {
  struct Case {
    int screenW, screenH, width, height, x, y;
    bool failDc;
  } cases[] = {
      {1024, 768, 640, 480, 192, 128, false},
      {800, 600, 320, 240, 240, 164, false},
      {1023, 767, 641, 481, 191, 127, false},
      {640, 480, 800, 600, -80, -76, false},
      {1024, 768, 640, 480, 100, 150, true},  // no screen to ask
  };
  for (const Case& c : cases) {
    ka::SetDesktopSize(c.screenW, c.screenH);
    // With GetDC failing the screen size is unknown and the window goes to the fixed place 100,
    // 150.
    if (c.failDc) ka::SetFault("GetDC", 0, 1);
    TestFrame f;
    RECT outer{};
    RECT client{};
    f.body = [&](TestFrame& self) {
      GetWindowRect(self.GetWindowHandle(), &outer);
      GetClientRect(self.GetWindowHandle(), &client);
    };
    EXPECT_EQ(f.Start(c.width, c.height), 0);
    // The outer corner is checked but the client size below: the position is worked out from the
    // requested client size, and borders do not shift it.
    EXPECT_EQ(outer.left, c.x) << c.screenW << "x" << c.screenH << " " << c.width;
    EXPECT_EQ(outer.top, c.y) << c.screenW << "x" << c.screenH << " " << c.width;
    EXPECT_EQ(client.right - client.left, c.width);
    EXPECT_EQ(client.bottom - client.top, c.height);
    ka::ClearFaults();
  }
}

TEST_F(GameFrame, GetScreenSize) {
  ka::SetDesktopSize(1280, 720);
  // -1 is no possible size, so it shows whether the call wrote anything. Both are set back to it
  // before the failing call.
  int w = -1, h = -1;
  EXPECT_EQ(GetScreenSize(&w, &h), 1);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);

  ka::SetFault("GetDC", 0, 1);
  w = -1;
  h = -1;
  EXPECT_EQ(GetScreenSize(&w, &h), 0);
  EXPECT_EQ(w, -1) << "nothing is written when the screen cannot be asked";
  EXPECT_EQ(h, -1);
}

TEST_F(GameFrame, WindowCallsNeedALiveWindow) {
  TestFrame f;
  // The frame is never started here, so each of these has no window to work on and must throw.
  std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"SetWindowTitle", [&] { f.SetWindowTitle("x"); }},
      {"GetWindowHandle", [&] { f.GetWindowHandle(); }},
      {"MsgBox", [&] { f.MsgBox("t", "c", MB_OK); }},
      {"MessageBoxA", [&] { f.MessageBoxA("t", "c", MB_OK); }},
  };
  for (auto& [name, call] : calls) {
    try {
      call();
      // Records a failure without leaving the loop, so the remaining calls are still tried.
      ADD_FAILURE() << name << " did not throw";
    } catch (const RokCommonException& e) {
      EXPECT_EQ(e.nErrCode, 0x00110001) << name;
      EXPECT_STREQ(e.szMsg, kNotAlive) << name;
    }
  }
  // The two box calls must throw before a box is opened.
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

TEST_F(GameFrame, TitleAndBoxesBelongToTheWindow) {
  TestFrame f;
  char title[64] = {};
  HWND hwnd = nullptr;
  int answers[2] = {};
  f.body = [&](TestFrame& self) {
    hwnd = self.GetWindowHandle();
    self.SetWindowTitle("新しい題");
    // Read inside the main method, while the window certainly lives. The array is filled with
    // zeros, so a failed read shows as an empty title.
    GetWindowTextA(hwnd, title, sizeof title);
    // The answer must be queued before the call, which otherwise has nobody to press a button.
    ka::QueueMessageBoxAnswer(IDYES);
    answers[0] = self.MsgBox("質問", "caption", MB_YESNO);
    ka::QueueMessageBoxAnswer(IDNO);
    answers[1] = self.MessageBoxA("second", "c2", MB_YESNO | MB_ICONERROR);
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_STREQ(title, "新しい題");
  EXPECT_EQ(answers[0], IDYES);
  EXPECT_EQ(answers[1], IDNO);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, hwnd);
  EXPECT_EQ(boxes[0].text, "質問");
  EXPECT_EQ(boxes[0].caption, "caption");
  EXPECT_EQ(boxes[0].type, UINT(MB_YESNO));
  EXPECT_EQ(boxes[1].owner, hwnd);
  EXPECT_EQ(boxes[1].type, UINT(MB_YESNO | MB_ICONERROR));
}

// ------------------------------------------------------------ the loop

TEST_F(GameFrame, BreakEndsWithoutPresenting) {
  TestFrame f;
  uint64_t before = 0, after = 0;
  int first = -1, second = -1, third = -1;
  f.body = [&](TestFrame& self) {
    first = self.DoFrameEnd();
    // Counted after the first full frame, so any present by the two calls after SetBreak would
    // show as a difference.
    before = ka::PresentedFrameCount();
    self.SetBreak();
    second = self.DoFrameEnd();
    // DoEvent still gives 0 after DoFrameEnd did, so the first call to see the break does not use
    // it up.
    third = self.DoEvent();
    after = ka::PresentedFrameCount();
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 0);
  EXPECT_EQ(after, before);

}

TEST_F(GameFrame, StartClearsABreakSetBefore) {
  TestFrame f;
  // Set on a frame that is not running. If StartWindow kept it, the first DoFrameEnd would give 0.
  f.SetBreak();
  int result = -1;
  f.body = [&](TestFrame& self) { result = self.DoFrameEnd(); };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(result, 1);
}

// An ended frame can be started again and sets everything up anew.
TEST_F(GameFrame, EndedFrameStartsAgain) {
  TestFrame f;
  std::vector<int> results;
  std::vector<char> keys;
  f.body = [&](TestFrame& self) {
    // Pressed before DoFrameEnd, whose input update is what Getc reports on.
    ka::PressDik(DIK_B, self.GetWindowHandle());
    results.push_back(self.DoFrameEnd());
    keys.push_back(self.Getc());
    // Released so that B goes down anew in the second run; Getc gives nothing for a key that is
    // merely held.
    ka::ReleaseDik(DIK_B, self.GetWindowHandle());
    self.SetBreak();
  };
  for (int run = 0; run < 2; ++run) EXPECT_EQ(f.Start(), 0) << run;
  EXPECT_EQ(results, (std::vector<int>{1, 1}));
  EXPECT_EQ(keys, (std::vector<char>{'B', 'B'}));
  // Two, because both runs use the same object and the counter is not reset.
  EXPECT_EQ(f.initEndedCalls, 2);
  // The streamed text is evaluated only when the expectation fails, and then there is at least one
  // box, so index 0 exists.
  EXPECT_TRUE(ka::MessageBoxes().empty()) << ka::MessageBoxes()[0].text;
}

TEST_F(GameFrame, ClosedWindowEndsWithoutPresenting) {
  TestFrame f;
  uint64_t before = 0, after = 0;
  int result = -1;
  f.body = [&](TestFrame& self) {
    HWND h = self.GetWindowHandle();
    EXPECT_EQ(self.DoFrameEnd(), 1);
    // Inside a lambda ASSERT leaves the lambda alone, not the test. `result` would then stay -1
    // and fail the check after Start.
    ASSERT_TRUE(ka::InjectClose(h));
    before = ka::PresentedFrameCount();
    result = self.DoFrameEnd();
    after = ka::PresentedFrameCount();
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(after, before);
}

// Going down is a change between two frames. The results 1, 1, 1, 1, 0 stand for: pressed while
// disabled, held, held, released, pressed again while enabled.
TEST_F(GameFrame, EscapeEndsOnItsGoingDownOnly) {
  TestFrame f;
  std::vector<int> results;
  uint64_t presentsBefore = 0, presentsAfter = 0;
  f.body = [&](TestFrame& self) {
    HWND h = self.GetWindowHandle();
    ka::PressDik(DIK_ESCAPE, h);  // down while Escape does not end the game
    results.push_back(self.DoFrameEnd());
    self.EnableEscEnd();
    results.push_back(self.DoFrameEnd());  // held: no new going down
    results.push_back(self.DoFrameEnd());
    ka::ReleaseDik(DIK_ESCAPE, h);
    results.push_back(self.DoFrameEnd());
    ka::PressDik(DIK_ESCAPE, h);
    presentsBefore = ka::PresentedFrameCount();
    results.push_back(self.DoFrameEnd());
    // One more than before: Escape ends the loop after presenting, while SetBreak and a closed
    // window end it before.
    presentsAfter = ka::PresentedFrameCount();
    ka::ReleaseDik(DIK_ESCAPE, h);
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(presentsAfter, presentsBefore + 1) << "the Escape frame is presented";
}

TEST_F(GameFrame, EscapeIgnoredAfterDisableEscEnd) {
  TestFrame f;
  int result = -1;
  f.body = [&](TestFrame& self) {
    // Enabled first, so that the test shows DisableEscEnd taking the setting back and not merely
    // the default.
    self.EnableEscEnd();
    self.DisableEscEnd();
    ka::PressDik(DIK_ESCAPE, self.GetWindowHandle());
    result = self.DoFrameEnd();
    ka::ReleaseDik(DIK_ESCAPE, self.GetWindowHandle());
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(result, 1);
}

TEST_F(GameFrame, GetcGivesTheKeyThatWentDown) {
  TestFrame f;
  std::vector<char> seen;
  f.body = [&](TestFrame& self) {
    HWND h = self.GetWindowHandle();
    self.DoFrameEnd();
    seen.push_back(self.Getc());  // nothing pressed
    ka::PressDik(DIK_A, h);
    self.DoFrameEnd();
    seen.push_back(self.Getc());
    // Reading does not use the key up: all three calls within the same frame give 'A', and the
    // next frame's update clears it.
    seen.push_back(self.GetChar());
    seen.push_back(self.GetKey());
    self.DoFrameEnd();
    seen.push_back(self.Getc());  // still held: no longer going down
    ka::ReleaseDik(DIK_A, h);
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(seen, (std::vector<char>{0, 'A', 'A', 'A', 0}));
}

// The frame waits out its time at the rate SetFps asks, 0 meaning 60. On the
// real clock: ten frames are never shorter than ten frame times, and a frame
// that was not late is measured by the pacer at the asked length (16 or 17 ms
// at 60). The manual clock does not serve here: the window's loop sleeps a
// millisecond at a time and would drive it on.
TEST_F(GameFrame, SetFpsPacesTheFrames) {
  struct Case {
    int fps;
    double msPerFrame;
  } cases[] = {{30, 1000.0 / 30}, {0, 1000.0 / 60}, {60, 1000.0 / 60}, {20, 50.0}};
  for (const Case& c : cases) {
    TestFrame f;
    DWORD elapsed = 0;
    float fastest = 0;
    f.body = [&](TestFrame& self) {
      self.SetFps(c.fps);
      // This frame began before SetFps, so its length says nothing about the new rate.
      self.DoFrameEnd();
      self.DoFrameEnd();  // the first frame under the new rate ends here
      DWORD start = timeGetTime();
      for (int i = 0; i < 10; ++i) {
        self.DoFrameEnd();
        // Keeps the best of ten, since a busy machine can only make frames late. One punctual
        // frame is enough to show the pacer's length.
        fastest = std::max(fastest, self.Fps().GetFps());
      }
      elapsed = timeGetTime() - start;
    };
    EXPECT_EQ(f.Start(), 0);
    // A lower bound alone, less 2 ms for the clock's rounding: at 30 frames per second ten frames
    // need at least 331.3 ms.
    EXPECT_GE(double(elapsed), 10 * c.msPerFrame - 2.0) << c.fps;
    // Frame times are whole milliseconds, so a rate lies between two quotients: at 60 between 1000
    // / 17 = 58.82 and 1000 / 16 = 62.5. At 20 both are 1000 / 50 = 20.
    EXPECT_GE(fastest, 1000.0 / std::ceil(c.msPerFrame) - 0.01) << c.fps;
    EXPECT_LE(fastest, 1000.0 / std::floor(c.msPerFrame) + 0.01) << c.fps;
  }
}

// Without a display and with boxes not captured, what the main method threw
// is written to standard error, so that a run on a server says why it ended.
TEST_F(GameFrame, HeadlessBoxesGoToStandardError) {
  // Turns off what SetUp turned on, so that the box takes the headless way to standard error.
  ka::CaptureMessageBoxes(false);
  TestFrame f;
  f.body = [](TestFrame&) { RokThrow(0x42, "盤面が壊れています"); };
  ::testing::internal::CaptureStderr();
  int result = f.Start();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Restored before the checks, so the fixture's state is back whatever they find.
  ka::CaptureMessageBoxes(true);
  EXPECT_EQ(result, 0);
  // Standard error gets bare line feeds where the box text has "\r\n", compare the "common" case
  // of EverythingTheMainMethodThrowsGetsItsBox.
  EXPECT_NE(err.find("ErrNo : 0x00000042\n盤面が壊れています\n"), std::string::npos) << err;
}

// ------------------------------------------------------------ texts on screen

TEST_F(GameFrame, FrameRateShownWhiteOnBlackShadow) {
  TestFrame f;
  struct Shot {
    std::string expected;
    ka::PresentedFrame shown, reference;
  };
  std::vector<Shot> shots;
  float averageLater = 0;
  auto capture = [&](TestFrame& self) {
    Shot s;
    char text[32];
    // The text is made before either picture is, so the average must not change during the two
    // frames that follow. That is why `capture` is called well away from an update of the figure.
    std::snprintf(text, sizeof text, "FPS : %.01f", double(self.Fps().GetAveFps()));
    s.expected = text;
    self.SetFpsShow(1);
    s.shown = PresentOne(self);
    self.SetFpsShow(0);
    // The same words at the same place, drawn by the test with the frame's own display switched
    // off, so equal pictures prove text, position, colours and shadow at once.
    s.reference = PresentOne(self, [&] { DrawShadowedReference(self.grp, s.expected.c_str(), 5, 5); });
    shots.push_back(std::move(s));
  };
  f.body = [&](TestFrame& self) {
    self.SetFps(60);
    // Five frames at 60 take about 83 ms, so no average exists yet and the text reads 0.0.
    for (int i = 0; i < 5; ++i) self.DoFrameEnd();
    capture(self);  // well within the first second
    while (self.Fps().GetAveFps() == 0) self.DoFrameEnd();
    for (int i = 0; i < 70; ++i) self.DoFrameEnd();  // into the next averaging window
    averageLater = self.Fps().GetAveFps();
    capture(self);
  };
  EXPECT_EQ(f.Start(), 0);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].expected, "FPS : 0.0");
  // What the frame shows is checked against the pacer's own figure above; the
  // figure itself only has to be sane, as a loaded machine makes frames late.
  EXPECT_GT(averageLater, 30.0);
  // Only the upper side is tight: the pacer may run late but must not run faster than asked.
  EXPECT_LT(averageLater, 62.0);
  for (const Shot& s : shots) {
    EXPECT_EQ(FramePixelsDiff(s.shown, s.reference), "") << s.expected;
    // Two blank pictures would be equal as well, so the strokes are counted to show that something
    // was drawn.
    EXPECT_GT(CountNear(s.shown, 0xFFFFFFFF, kStroke, 0, 0, 120, 24), 20u) << s.expected;
    EXPECT_GT(CountNear(s.shown, 0xFF000000, kStroke, 0, 0, 120, 24), 20u) << s.expected;
  }
  EXPECT_NE(FramePixelsDiff(shots[0].shown, shots[1].shown), "") << "0.0 and ~60 look different";
}

TEST_F(GameFrame, NoFrameRateUnlessAskedAndDebugLineUnderIt) {
  TestFrame f;
  ka::PresentedFrame plain, debug, debugReference;
  std::string cut;
  f.body = [&](TestFrame& self) {
    plain = PresentOne(self);
    self.PrintDebug("score %d, %s", 42, "ok");
    debug = PresentOne(self);
    // Copied, because DebugText refers to the member that the next PrintDebug overwrites.
    std::string debugText = self.DebugText();
    // Empties the debug line, so that the reference holds nothing but the text drawn by the test.
    self.PrintDebug("%s", "");
    debugReference = PresentOne(self, [&] { DrawShadowedReference(self.grp, debugText.c_str(), 5, 20); });
    std::string longText;
    // Each character takes three bytes in UTF-8, 900 in all, more than the debug text can hold.
    for (int i = 0; i < 300; ++i) longText += "あ";
    self.PrintDebug("%s", longText.c_str());
    cut = self.DebugText();
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_EQ(CountColour(plain, kGrey, 0, 0, plain.width, plain.height),
            size_t(plain.width) * size_t(plain.height))
      << "without SetFpsShow and with an empty debug text nothing is drawn";
  EXPECT_EQ(FramePixelsDiff(debug, debugReference), "");
  EXPECT_GT(CountNear(debug, 0xFFFFFFFF, kStroke, 0, 18, 200, 40), 20u);
  EXPECT_GT(CountNear(debug, 0xFF000000, kStroke, 0, 18, 200, 40), 20u);
  EXPECT_EQ(CountNear(debug, 0xFFFFFFFF, kStroke, 0, 0, debug.width, 18), 0u)
      << "nothing above the debug line without the frame rate";
  // At most 511 bytes fit, and 511 / 3 leaves 170 whole characters, or 510 bytes. The lower bound
  // of 507 allows one character less.
  EXPECT_LE(cut.size(), 511u);
  EXPECT_EQ(cut.size() % 3, 0u) << "cut between characters";
  EXPECT_GE(cut.size(), 507u);
}

TEST_F(GameFrame, DrawTextFormsDrawOnce) {
  TestFrame f;
  std::vector<std::pair<std::string, ka::PresentedFrame>> shots;
  ka::PresentedFrame reference;
  f.body = [&](TestFrame& self) {
    // The same height as the number passed to the other forms, so all four can be compared with
    // one reference.
    HFONT font = CreateFontA(14, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "");
    reference = PresentOne(self, [&] {
      CKivText ref;
      ref.InitAndCreate(&self.grp, 14);
      ref.Draw("Score 7 星", 30, 40, 0xFFFFE000, 0);
    });
    // The four forms differ in taking a height or a font, and a finished text or a format. "Score
    // %d %s" with 7 and "星" spells the same text, so all must match pixel for pixel.
    shots.emplace_back("height", PresentOne(self, [&] { self.DrawTextA("Score 7 星", 30, 40, 14, 0xFFFFE000); }));
    shots.emplace_back("height, format",
                       PresentOne(self, [&] { self.DrawTextA(30, 40, 14, 0xFFFFE000, "Score %d %s", 7, "星"); }));
    shots.emplace_back("font", PresentOne(self, [&] { self.DrawTextA("Score 7 星", 30, 40, font, 0xFFFFE000); }));
    shots.emplace_back("font, format",
                       PresentOne(self, [&] { self.DrawTextA(30, 40, font, 0xFFFFE000, "Score %d %s", 7, "星"); }));
    // Deleted after the last picture that uses it.
    DeleteObject(font);
  };
  EXPECT_EQ(f.Start(), 0);
  EXPECT_GT(CountNear(reference, 0xFFFFE000, kStroke, 25, 35, 120, 60), 20u);
  for (auto& [name, shot] : shots) EXPECT_EQ(FramePixelsDiff(shot, reference), "") << name;
}

// ------------------------------------------------------------ failures

class Thrower : public CKivExceptionThrowerBase {
 public:
  // A null leaves that name unset, which the box then shows as "::()".
  Thrower(const char* cls, const char* method) {
    if (cls) SetEtClass(cls);
    if (method) SetEtMethod(method);
  }
  // The message goes through "%s", so a percent sign in it is not taken as a format.
  [[noreturn]] void Raise(int code, const char* msg) { KivThrow(code, "%s", msg); }
};

int DivideBy(int value, int divisor) { return value / divisor; }

TEST_F(GameFrame, EverythingTheMainMethodThrowsGetsItsBox) {
  // Start of the details box for an integer division by zero. What follows "flag:" varies from run
  // to run, so it is left out of the comparison.
  const std::string faultHead = "内部アクセス保護違反です。\r\ncode:c0000094 flag:";
  struct Case {
    const char* name;
    std::function<void()> raise;
    // One entry for each expected box, in the order they open. Division by zero expects two, a
    // plain message and then the fault's details.
    std::vector<std::string> texts;  // whole texts, or heads ending in '*'
  } cases[] = {
      {"common", [] { RokThrow(0x1234, "壊れた %d", 5); }, {"ErrNo : 0x00001234\r\n壊れた 5\r\n\r\n*"}},
      {"kiv", [] { Thrower("CGame", "Step").Raise(0x15000301, "bad name"); },
       {"Rok Game Library Error :\r\n  Location : CGame::Step()   Error Code : 0x15000301\r\n\r\nbad name"}},
      {"kiv without names", [] { Thrower(nullptr, nullptr).Raise(7, "m"); },
       {"Rok Game Library Error :\r\n  Location : ::()   Error Code : 0x00000007\r\n\r\nm"}},
      {"unknown", [] { throw 5; }, {"fdssdff"}},
      {"division by zero",
       [] {
         // Volatile keeps the compiler from working out the division in advance or dropping its
         // unused result, so the fault really happens at run time.
         volatile int zero = 0;
         volatile int r = DivideBy(1, zero);
         (void)r;
       },
       {"0 で除算されました。", faultHead + "*"}},
  };
  for (const Case& c : cases) {
    // The cases share one test, so the boxes of the case before have to go first.
    ka::ClearMessageBoxes();
    LogMark mark;
    TestFrame f;
    bool after = false;
    f.body = [&](TestFrame& self) {
      self.DoFrameEnd();
      c.raise();
      after = true;
    };
    EXPECT_EQ(f.Start(), 0) << c.name;
    EXPECT_FALSE(after) << c.name;
    auto boxes = ka::MessageBoxes();
    // Fatal, because the loop below indexes c.texts by the number of boxes.
    ASSERT_EQ(boxes.size(), c.texts.size()) << c.name;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const std::string& want = c.texts[i];
      // Compares only as many characters as stand before the star. back() needs a text that is not
      // empty, which holds for all the cases.
      if (want.back() == '*')
        EXPECT_EQ(boxes[i].text.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << c.name;
      else
        EXPECT_EQ(boxes[i].text, want) << c.name;
      // No owner and no caption, unlike boxes opened through MsgBox, which belong to the window.
      EXPECT_EQ(boxes[i].owner, nullptr) << c.name;
      EXPECT_FALSE(boxes[i].hasCaption) << c.name;
      EXPECT_EQ(boxes[i].type, UINT(MB_ICONERROR)) << c.name;
    }
    // After the box the frame shuts down normally.
    EXPECT_TRUE(InOrder(mark.Appended(), {"Call User MainMethod.", "+ CKivGraphicManager::Release()",
                                          "- CKivGraphicManager::Release()",
                                          "exitCode is not STILL_ACTIVE."}))
        << c.name;
    EXPECT_EQ(f.grp.GetD3dDevice(), nullptr) << c.name;
  }
}

TEST_F(GameFrame, CommonExceptionBoxCarriesTheCallsInProgress) {
  TestFrame f;
  f.body = [](TestFrame&) { RokThrow(0, "x"); };
  EXPECT_EQ(f.Start(), 0);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // StartWindowEx calls StartWindow, so the innermost call stands first in the list.
  EXPECT_NE(boxes[0].text.find("CRokEzWindow::StartWindow()->\nCKivEzGameFrame::StartWindowEx()"),
            std::string::npos)
      << boxes[0].text;
}

TEST_F(GameFrame, FaultDetailsNameTheFaultAndItsParameters) {
  struct Case {
    const char* name;
    // Plain function pointers are enough, as these lambdas capture nothing.
    void (*fault)();
    const char* code;
    const char* params;
  } cases[] = {
      {"access violation",
       [] {
         // Volatile keeps the store through the null pointer from being removed, so the processor
         // really faults.
         volatile int* nowhere = nullptr;
         *nowhere = 1;
       },
       "c0000005", " params:2\n"},
      {"illegal instruction", [] { __builtin_trap(); }, "c000001d", " params:0\n"},
  };
  for (const Case& c : cases) {
    ka::ClearMessageBoxes();
    TestFrame f;
    f.body = [&](TestFrame&) { c.fault(); };
    EXPECT_EQ(f.Start(), 0) << c.name;
    auto boxes = ka::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name << ": only a division by zero gives the extra box";
    std::string head = std::string("内部アクセス保護違反です。\r\ncode:") + c.code + " flag:";
    EXPECT_EQ(boxes[0].text.substr(0, head.size()), head) << c.name;
    // Searched for anywhere in the text, since the values between the head and this part are not
    // fixed.
    EXPECT_NE(boxes[0].text.find(c.params), std::string::npos) << boxes[0].text;
  }
}

// Run on a thread of the game's own with no window standing, the set-up
// finds no live window: the box of a common exception, then the release.
TEST_F(GameFrame, MainMethodBodyWithoutAWindowShowsTheNotAliveBox) {
  TestFrame f;
  bool ran = false;
  f.body = [&](TestFrame&) { ran = true; };
  // Called directly on the test's thread, past StartWindow. It gives 0 although set-up failed: the
  // error is told by the box.
  EXPECT_EQ(f.PrivateMainMethod(), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(f.initEndedCalls, 0);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string head = std::string("ErrNo : 0x00110001\r\n") + kNotAlive + "\r\n\r\n";
  EXPECT_EQ(boxes[0].text.substr(0, head.size()), head);
  EXPECT_EQ(f.grp.GetD3dDevice(), nullptr);
}

TEST_F(GameFrame, FailedSetUpIsShownAndShutsDown) {
  // Set before Start, so that it strikes while graphics are set up and the window already stands.
  ka::SetFault("Direct3DCreate8", 0, 1);
  TestFrame f;
  bool ran = false;
  f.body = [&](TestFrame&) { ran = true; };
  // Still 0, as the failure happens inside the main method's thread. The box and the unrun body
  // are what show it.
  EXPECT_EQ(f.Start(), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(f.initEndedCalls, 0);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Direct3DCreate8()に失敗。"), std::string::npos) << boxes[0].text;
}

// ------------------------------------------------------------ shutdown order

// Registered with the frame's manager: sees, at the manager's release, what
// was released before it.
struct ReleaseProbe : CRokReleaseBase {
  // Must be set before the frame is started, as Release reads through it without a check.
  TestFrame* frame = nullptr;
  bool released = false;
  bool keyboardGone = false;
  bool directInputGone = false;
  bool debugTextGone = false;
  bool deviceStillThere = false;
  void Release() override {
    // Keeps the findings of the first release; a later call would overwrite them with the state at
    // that time.
    if (released) return;
    released = true;
    keyboardGone = KeyboardPeek::Device(frame->input) == nullptr;
    directInputGone = DiPeek::Shared() == nullptr;
    // Drawing with a released text object throws, which is how its release is detected from
    // outside.
    try {
      frame->DebugTextObject().Draw("x", 0, 0, 0xFFFFFFFF, 0);
    } catch (const RokCommonException&) {
      debugTextGone = true;
    }
    deviceStillThere = frame->grp.GetD3dDevice() != nullptr;
    // Takes the probe off the manager's list, so that the manager keeps no pointer to it.
    frame->grp.RmRefOfAutoRelease(this);
  }
};

TEST_F(GameFrame, ReleaseOrderInputThenTextThenGraphics) {
  LogMark mark;
  // Declared outside the frame's scope, so it outlives the manager that holds a pointer to it.
  ReleaseProbe probe;
  {
    TestFrame f;
    probe.frame = &f;
    bool txtDebugWorked = false;
    f.body = [&](TestFrame& self) {
      self.grp.AddRefOfAutoRelease(&probe);
      // Shows that drawing works before shutdown, so the throw in ReleaseProbe can only come from
      // the release.
      self.DebugTextObject().Draw("x", 0, 0, 0xFFFFFFFF, 0);
      txtDebugWorked = true;
      self.DoFrameEnd();
    };
    EXPECT_EQ(f.Start(), 0);
    EXPECT_TRUE(txtDebugWorked);
    EXPECT_TRUE(probe.released);
    EXPECT_TRUE(probe.keyboardGone);
    EXPECT_TRUE(probe.directInputGone);
    EXPECT_TRUE(probe.debugTextGone);
    EXPECT_TRUE(probe.deviceStillThere) << "registered objects go before the device";
    EXPECT_EQ(f.grp.GetD3dDevice(), nullptr);
  }
  EXPECT_EQ(CKivEzGameFrame::ms_nInstanceCount, 0);
  // Checked after the inner scope has closed, because the last two lines are written by the
  // manager's destructor.
  EXPECT_TRUE(InOrder(mark.Appended(), {"Call User MainMethod.", "+ CKivGraphicManager::Release()",
                                        "exitCode is not STILL_ACTIVE.",
                                        "+ CKivGraphicManager::デストラクタ",
                                        "- CKivGraphicManager::デストラクタ"}));
}

// ------------------------------------------------------------ statistics

TEST(FrameStatsSummary, PercentilesAndLateFrames) {
  struct Case {
    std::vector<double> ms;
    double fps;
    double median, p95, p99;
    // Frames over the late limit, a quarter more than the frame time: 1.25 * 1000 / 60 = 20.83 ms.
    // Of 1 to 100 ms, the 80 values from 21 up are late.
    size_t missed;
  } cases[] = {
      {{}, 60, 0, 0, 0, 0},
      {{16.0}, 60, 16.0, 16.0, 16.0, 0},
      {{17, 16, 18, 15}, 60, 16.5, 18, 18, 0},
      // 1..100: nearest rank gives the 95th and 99th values themselves.
      {[] {
         std::vector<double> v;
         // Pushed from the largest down, so the expected values come out only if Summarize sorts.
         for (int i = 100; i >= 1; --i) v.push_back(i);
         return v;
       }(),
       60, 50.5, 95, 99, 100 - 20},
      {{16, 17, 40, 16, 21}, 60, 17, 40, 40, 2},  // late limit 20.83 ms
      {{16, 17, 40, 16, 21}, 30, 17, 40, 40, 0},  // late limit 41.67 ms
  };
  for (const Case& c : cases) {
    // Total CPU time at 3 ms a frame, so the quotient is 3 for any count. With no frames the
    // summary must give 0 rather than divide by zero.
    double cpu = 3.0 * double(c.ms.size());
    kiv::frame::FrameStatsSummary s = kiv::frame::Summarize(c.ms, c.fps, cpu);
    EXPECT_EQ(s.frames, c.ms.size());
    EXPECT_DOUBLE_EQ(s.medianMs, c.median) << c.ms.size();
    EXPECT_DOUBLE_EQ(s.p95Ms, c.p95) << c.ms.size();
    EXPECT_DOUBLE_EQ(s.p99Ms, c.p99) << c.ms.size();
    EXPECT_EQ(s.missed, c.missed) << c.ms.size();
    EXPECT_DOUBLE_EQ(s.cpuMsPerFrame, c.ms.empty() ? 0.0 : 3.0);
  }
  // A rate of 0 stands for 60, as it does in SetFps.
  EXPECT_DOUBLE_EQ(kiv::frame::LateLimitMs(0), kiv::frame::LateLimitMs(60));
}

TEST_F(GameFrame, FrameStatsWrittenWhenTheMainMethodReturns) {
  // Set before Start, so that the frame finds it whenever it looks during the run.
  setenv("KIV_FRAMESTATS", "1", 1);
  LogMark mark;
  TestFrame f;
  f.body = [](TestFrame& self) {
    self.SetFps(60);
    for (int i = 0; i < 24; ++i) {
      // Lengthens the eleventh frame to at least about 120 ms. Among 24 frames the 99th percentile
      // is rank 23.76 rounded up to 24, the longest one, hence the bound of 110 below.
      if (i == 10) Sleep(120);  // one frame far over its time
      self.DoFrameEnd();
    }
  };
  ::testing::internal::CaptureStderr();
  int result = f.Start();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Removed before the first check that could end the test early, so later tests do not print
  // statistics.
  unsetenv("KIV_FRAMESTATS");
  EXPECT_EQ(result, 0);

  size_t at = err.find("frame stats: ");
  ASSERT_NE(at, std::string::npos) << err;
  // Cut before the line feed, so the same string can be looked for in the log.
  std::string line = err.substr(at, err.find('\n', at) - at);
  size_t frames = 0, missed = 0;
  double median = 0, p95 = 0, p99 = 0, limit = 0, cpu = 0;
  // sscanf returns how many values it filled, so 7 means that the whole line had the expected
  // form.
  ASSERT_EQ(std::sscanf(line.c_str(),
                        "frame stats: %zu frames, median %lf ms, p95 %lf ms, p99 %lf ms, missed %zu "
                        "(over %lf ms), CPU %lf ms per frame",
                        &frames, &median, &p95, &p99, &missed, &limit, &cpu),
            7)
      << line;
  // One for each DoFrameEnd, the late frame included.
  EXPECT_EQ(frames, 24u);
  EXPECT_GE(missed, 1u);
  EXPECT_GE(p99, 110.0);
  EXPECT_GT(median, 5.0);
  EXPECT_LT(median, 60.0) << "generous: the pacer aims at 16.7 ms";
  EXPECT_LE(median, p95);
  EXPECT_LE(p95, p99);
  EXPECT_NEAR(limit, 20.83, 0.01);
  EXPECT_GE(cpu, 0.0);
  EXPECT_NE(mark.Appended().find(line), std::string::npos) << "the same line goes to the log";
}

TEST_F(GameFrame, NoFrameStatsUnlessAsked) {
  // The variable may be set in the environment the tests are started from, so its absence is made
  // certain.
  unsetenv("KIV_FRAMESTATS");
  LogMark mark;
  TestFrame f;
  f.body = [](TestFrame& self) { self.DoFrameEnd(); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(f.Start(), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("frame stats:"), std::string::npos);
  // The statistics have two outlets, standard error and the log, and both must stay silent.
  EXPECT_EQ(mark.Appended().find("frame stats:"), std::string::npos);
}

}  // namespace
