// The application window, headless: its message loop, the ways the game's
// main method can end, the boxes it shows, the cursor and the default window.
#include <kiv/frame/window.h>

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/platform/automation.h>

#include "kiv_test.h"
#include "sdl_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

namespace ka = kiv::automation;

const char kTitle[] = "window test";
const char kClass[] = "kiv window test class";
const char kNotAlive[] = "CRokEzWindow::GetWindowHandle()  ウインドウは生存状態にありません。";
const char kExitCodeFailed[] = "CRokEzWindow::StartWindow()  GetExitCodeThread()に失敗。";
const char kNoAnswerStart[] =
    "CRokEzWindow::StartWindow()  スレッドからの応答がありません。強制的にスレッドを終了させます。\r\n"
    "\r\n"
    "プログラマさんへ：\r\n"
    "　CRokEzWindow::IsAcrive() にて、ウインドウの活性状態をチェックし、FALSEだった場合、\r\n"
    "　スレッドを終了させるような処理を追加してください。（詳細はヘルプ参照）";

// What a main method saw, filled on its thread and read after StartWindow.
struct MainRun {
  CRokEzWindow* window = nullptr;
  HWND hwnd = nullptr;
  // The two atomics may be read while the main method's thread still runs, or after it was ended
  // by force. The plain results are read once that thread has finished. A value of -1 marks a
  // result that was not stored.
  std::atomic<bool> done{false};
  std::atomic<long> spins{0};
  int aliveAfterClose = -1;
  bool windowAfterClose = false;
  int thrownCode = -1;
  std::string thrownMsg;
  RECT client{};
  RECT outer{};
  int sdlW = 0, sdlH = 0;
  int cursorAtStart = 0;
  int cursorAfterMove = 0;
  int cursorLater = 0;
  DWORD hiddenAfterMs = 0;
  HWND defaultHwnd = nullptr;
};

// The main method's first act: the window's loop takes what is pending.
HWND Begin(MainRun* r) {
  // GetWindowHandle throws once the window is not alive, so this has to come before a main method
  // closes or destroys it.
  r->hwnd = r->window->GetWindowHandle();
  EXPECT_TRUE(ka::WaitWindowIdle(r->hwnd));
  return r->hwnd;
}

DWORD WINAPI ReturnAtOnce(void* p) {
  static_cast<MainRun*>(p)->done = true;
  return 0;
}

// The alive flag is read straight after the close request, so the test relies on InjectClose
// returning after the window's loop has handled it. The handle must still name a window then,
// while GetWindowHandle must refuse to give it out.
DWORD WINAPI CloseThenCheck(void* p) {
  auto* r = static_cast<MainRun*>(p);
  HWND h = Begin(r);
  EXPECT_TRUE(ka::InjectClose(h));
  r->aliveAfterClose = r->window->IsAlive();
  r->windowAfterClose = IsWindow(h) != FALSE;
  try {
    r->window->GetWindowHandle();
  } catch (const RokCommonException& e) {
    r->thrownCode = e.nErrCode;
    r->thrownMsg = e.szMsg;
  }
  r->done = true;
  return 0;
}

// Does not return even though its window is gone, so StartWindow has to use up its waits and end
// the thread itself. The counter shows afterwards whether the thread still runs.
DWORD WINAPI DestroyThenSpin(void* p) {
  auto* r = static_cast<MainRun*>(p);
  DestroyWindow(Begin(r));
  // A busy loop without calls holds no lock when it is ended from outside.
  for (;;) r->spins.fetch_add(1);
}

DWORD WINAPI DestroyThenReturnWhenNotAlive(void* p) {
  auto* r = static_cast<MainRun*>(p);
  DestroyWindow(Begin(r));
  while (r->window->IsAlive() == 1) Sleep(1);
  r->done = true;
  return 0;
}

DWORD WINAPI MeasureWindow(void* p) {
  auto* r = static_cast<MainRun*>(p);
  HWND h = Begin(r);
  GetClientRect(h, &r->client);
  GetWindowRect(h, &r->outer);
  SDL_GetWindowSize(kiv::platform::SdlWindowFromHwnd(h), &r->sdlW, &r->sdlH);
  r->defaultHwnd = GetDefaultHwnd();
  r->done = true;
  return 0;
}

DWORD WINAPI WatchCursor(void* p) {
  auto* r = static_cast<MainRun*>(p);
  HWND h = Begin(r);
  r->cursorAtStart = ka::CursorDisplayCount();
  EXPECT_TRUE(ka::InjectMouseMove(h, 10, 10));
  DWORD moved = timeGetTime();
  r->cursorAfterMove = ka::CursorDisplayCount();
  // The loop gives up after 10000 sleeps, so a cursor that stays visible fails the test through
  // cursorLater instead of hanging it.
  for (int i = 0; i < 10000 && ka::CursorDisplayCount() >= 0; ++i) Sleep(1);
  r->hiddenAfterMs = timeGetTime() - moved;
  r->cursorLater = ka::CursorDisplayCount();
  r->done = true;
  return 0;
}

// Leaves the window alone and waits for the alive flag to drop for another reason, here
// StartWindow leaving its loop because the exit code cannot be read.
DWORD WINAPI ReturnWhenNotAlive(void* p) {
  auto* r = static_cast<MainRun*>(p);
  while (r->window->IsAlive() == 1) Sleep(1);
  r->done = true;
  return 0;
}

// Runs a window without a user: message boxes are recorded, faults start out cleared, and the
// debug log goes to a directory held by the fixture. Start notes the window that a run leaves
// standing, and TearDown destroys it.
class EzWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ka::CaptureMessageBoxes(true);
    ka::ClearMessageBoxes();
    ka::ClearFaults();
    g_debugLog.Open((m_dir.path() / "KivDebugLog.log").string().c_str());
  }
  void TearDown() override {
    ka::ClearFaults();
    ka::CaptureMessageBoxes(false);
    g_debugLog.Close();
    // StartWindow leaves its window standing; destroying it posts a quit
    // message to this thread, which must not end the next test's loop.
    for (HWND h : m_windows) DestroyWindow(h);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  int Start(CRokEzWindow& w, MainRun& r, LPTHREAD_START_ROUTINE proc, int width = 320,
            int height = 240) {
    // The pointer has to be set before StartWindow, because the main method gets &r on its own
    // thread and may use the window at once. StartWindow blocks until its loop and its wait for
    // the thread are over.
    r.window = &w;
    int result = w.StartWindow(kTitle, kClass, 40, 50, width, height,
                               WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, proc, &r);
    // The handle is taken from the global default because GetWindowHandle throws by now. A test
    // whose main method destroyed the window empties m_windows itself.
    if (g_hWndDefault) m_windows.push_back(g_hWndDefault);
    return result;
  }

  std::string Log() { return kivtest::ReadFile(m_dir.path() / "KivDebugLog.log"); }

  kivtest::TempDir m_dir;
  std::vector<HWND> m_windows;
};

TEST_F(EzWindowTest, ConstructedWindowIsNotAliveAndRefusesItsHandle) {
  CRokEzWindow w;
  EXPECT_EQ(w.IsAlive(), 0);
  try {
    w.GetWindowHandle();
    FAIL() << "no exception";
  } catch (const RokCommonException& e) {
    EXPECT_EQ(e.nErrCode, 0x00110001);
    EXPECT_STREQ(e.szMsg, kNotAlive);
  }
}

TEST_F(EzWindowTest, MainMethodReturningAtOnceEndsTheLoopWithoutWaiting) {
  CRokEzWindow w;
  MainRun r;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Start(w, r, ReturnAtOnce), 0);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(r.done);
  EXPECT_EQ(w.IsAlive(), 0);
  EXPECT_TRUE(ka::MessageBoxes().empty());
  // The default timeout is 10000 waits of 1 ms; none of them was needed.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  std::string log = Log();
  EXPECT_NE(log.find("+ CRokEzWindow::StartWindow()"), std::string::npos) << log;
  EXPECT_NE(log.find("CreateThread()..."), std::string::npos) << log;
  EXPECT_NE(log.find("exitCode is not STILL_ACTIVE."), std::string::npos) << log;
}

TEST_F(EzWindowTest, CloseRequestClearsAliveAndLeavesTheWindow) {
  CRokEzWindow w;
  MainRun r;
  EXPECT_EQ(Start(w, r, CloseThenCheck), 0);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.aliveAfterClose, 0);
  EXPECT_TRUE(r.windowAfterClose);
  EXPECT_TRUE(IsWindow(r.hwnd));  // still there after StartWindow returned
  EXPECT_EQ(r.thrownCode, 0x00110001);
  EXPECT_EQ(r.thrownMsg, kNotAlive);
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

TEST_F(EzWindowTest, MainMethodThatNeverReturnsIsEndedAfterTheWaits) {
  CRokEzWindow w;
  // This thread uses up all the waits it is given, so fifty instead of the default 10000 keep the
  // test short.
  w.SetThreadExitTimeout(50);
  MainRun r;
  EXPECT_EQ(Start(w, r, DestroyThenSpin), 0);
  EXPECT_EQ(w.IsAlive(), 0);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kNoAnswerStart);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].caption, kTitle);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(Log().find("exitCode is not STILL_ACTIVE."), std::string::npos);
  // The thread was really ended: its counter stands still.
  long spins = r.spins.load();
  EXPECT_GT(spins, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(r.spins.load(), spins);
  m_windows.clear();  // destroyed by the main method
}

TEST_F(EzWindowTest, MainMethodReturningWithinTheWaitsShowsNoBox) {
  CRokEzWindow w;
  MainRun r;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Start(w, r, DestroyThenReturnWhenNotAlive), 0);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(ka::MessageBoxes().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  m_windows.clear();
}

TEST_F(EzWindowTest, ZeroTimeoutDoesNotReportAThreadThatHasEnded) {
  CRokEzWindow w;
  // With no waits allowed, the thread's state still has to be looked at before it is reported as
  // hanging; a count of zero alone must not raise the box.
  w.SetThreadExitTimeout(0);
  MainRun r;
  EXPECT_EQ(Start(w, r, ReturnAtOnce), 0);
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

TEST_F(EzWindowTest, ClientAreaIsExactlyTheAskedSize) {
  struct Case {
    int w, h;
  } cases[] = {{640, 480}, {320, 200}, {17, 9}};
  for (auto& c : cases) {
    CRokEzWindow w;
    MainRun r;
    EXPECT_EQ(Start(w, r, MeasureWindow, c.w, c.h), 0);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.client.right - r.client.left, c.w);
    EXPECT_EQ(r.client.bottom - r.client.top, c.h);
    EXPECT_EQ(r.sdlW, c.w);
    EXPECT_EQ(r.sdlH, c.h);
    // The outer rectangle is the one AdjustWindowRect gives for the style the
    // window was made with, placed at the asked corner.
    RECT adj{0, 0, c.w, c.h};
    // WS_CAPTION is added although Start does not pass it: the outer size expected is that of a
    // window with a caption.
    ASSERT_TRUE(AdjustWindowRect(&adj, WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX | WS_CAPTION, FALSE));
    EXPECT_EQ(r.outer.left, 40);
    EXPECT_EQ(r.outer.top, 50);
    EXPECT_EQ(r.outer.right - r.outer.left, adj.right - adj.left);
    EXPECT_EQ(r.outer.bottom - r.outer.top, adj.bottom - adj.top);
    // Guards the checks above: if AdjustWindowRect added nothing, they would also hold for a
    // window made without adjusting.
    EXPECT_GT(adj.right - adj.left, c.w);
  }
}

TEST_F(EzWindowTest, DefaultHwndRaisesBeforeAWindowAndAnswersAfter) {
  KivDefaultInitialize(nullptr);
  try {
    GetDefaultHwnd();
    FAIL() << "no exception";
  } catch (const RokCommonException& e) {
    EXPECT_EQ(e.nErrCode, 0);
    EXPECT_STREQ(e.szMsg, "g_hWndDefault が未設定です。");
  }
  CRokEzWindow w;
  MainRun r;
  EXPECT_EQ(Start(w, r, MeasureWindow), 0);
  ASSERT_TRUE(r.done);
  EXPECT_NE(r.hwnd, nullptr);
  EXPECT_EQ(r.defaultHwnd, r.hwnd);
  EXPECT_EQ(GetDefaultHwnd(), r.hwnd);
  // This made-up handle is just stored, handed back and compared. The real one is put back below
  // so that the made-up one does not stay the default for later tests.
  HWND other = reinterpret_cast<HWND>(0x1234);
  KivDefaultInitialize(other);
  EXPECT_EQ(GetDefaultHwnd(), other);
  KivDefaultInitialize(r.hwnd);
}

TEST_F(EzWindowTest, CursorHidesAtStartShowsOnMoveAndHidesAfterTheTicks) {
  CRokEzWindow w;
  MainRun r;
  EXPECT_EQ(Start(w, r, WatchCursor), 0);
  ASSERT_TRUE(r.done);
  EXPECT_LT(r.cursorAtStart, 0);
  EXPECT_EQ(r.cursorAfterMove, 0);  // shown, and not counted up any further
  EXPECT_EQ(r.cursorLater, -1);     // hidden, and not counted down further
  // Fifteen ticks of 100 ms cannot have passed sooner than 1.4 s after the
  // move (the first tick may come at once).
  EXPECT_GE(r.hiddenAfterMs, 1400u);
}

// The procedure on its own: the tick that hides the cursor is the fifteenth.
TEST_F(EzWindowTest, CursorHidesOnTheFifteenthTickAfterTheLastMove) {
  struct Case {
    int ticks;
    bool shown;
  } cases[] = {{0, true}, {1, true}, {14, true}, {15, false}, {16, false}, {40, false}};
  for (auto& c : cases) {
    // ShowCursor returns the new count, so from 0 or -1 the two loops end at -4. A single mouse
    // move then has to raise the count all the way to 0, not by one.
    while (ShowCursor(FALSE) >= 0) {
    }
    while (ShowCursor(FALSE) >= -3) {
    }
    EXPECT_EQ(EzWindowProc(nullptr, WM_MOUSEMOVE, 0, 0), 0);
    EXPECT_EQ(ka::CursorDisplayCount(), 0);
    // 1500 used up in fifteen ticks is 100 a tick: fourteen leave 100 and the cursor stays, the
    // fifteenth reaches 0 and hides it. The cases with 16 and 40 ticks check that further ticks do
    // not lower the count below -1.
    EXPECT_EQ(g_nCursorShowTime, 1500);
    for (int i = 0; i < c.ticks; ++i) EXPECT_EQ(EzWindowProc(nullptr, WM_TIMER, 100, 0), 0);
    EXPECT_EQ(ka::CursorDisplayCount() >= 0, c.shown) << c.ticks << " ticks";
    if (!c.shown) EXPECT_EQ(ka::CursorDisplayCount(), -1) << c.ticks << " ticks";
  }
  // Moves while shown count up; the hiding tick still counts down to -1.
  EzWindowProc(nullptr, WM_MOUSEMOVE, 0, 0);
  // The last case left the count at -1, so the three moves make it 0, 1 and 2, and hiding then has
  // to go three steps down.
  EzWindowProc(nullptr, WM_MOUSEMOVE, 0, 0);
  EzWindowProc(nullptr, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(ka::CursorDisplayCount(), 2);
  for (int i = 0; i < 15; ++i) EzWindowProc(nullptr, WM_TIMER, 100, 0);
  EXPECT_EQ(ka::CursorDisplayCount(), -1);
  EXPECT_EQ(g_nCursorShowTime, 0);
}

// Both ways the exit code cannot be had: the call fails, or there is no
// thread because it could not be created. The loop's box is owned by the
// window, the wait's box by nobody; no box about a hanging thread follows.
TEST_F(EzWindowTest, ExitCodeFailureShowsBothBoxesAndEndsTheLoop) {
  // The -1 keeps the fault in force for both the loop and the wait, while one failed CreateThread
  // is enough, as no thread exists from then on. threadRuns tells whether done is expected to be
  // set.
  struct Case {
    const char* fault;
    int times;
    LPTHREAD_START_ROUTINE proc;
    bool threadRuns;
  } cases[] = {{"GetExitCodeThread", -1, ReturnWhenNotAlive, true},
               {"CreateThread", 1, ReturnAtOnce, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ka::ClearMessageBoxes();
    ka::SetFault(c.fault, 0, c.times);
    CRokEzWindow w;
    MainRun r;
    EXPECT_EQ(Start(w, r, c.proc), 0);
    ka::ClearFaults();
    // StartWindow returned without being able to tell whether the thread had ended, and that
    // thread still uses w and r. Both are locals of this pass, so they must outlive the main
    // method's last access, which is setting done.
    for (int i = 0; i < 5000 && c.threadRuns && !r.done; ++i) Sleep(1);
    EXPECT_EQ(r.done.load(), c.threadRuns);
    auto boxes = ka::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (auto& b : boxes) {
      EXPECT_EQ(b.text, kExitCodeFailed);
      EXPECT_EQ(b.caption, kTitle);
      EXPECT_EQ(b.type, static_cast<UINT>(MB_ICONERROR));
    }
    EXPECT_EQ(boxes[0].owner, g_hWndDefault);
    EXPECT_NE(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[1].owner, nullptr);
  }
}

TEST_F(EzWindowTest, AdjustFailureShowsItsBoxAndGoesOnUnadjusted) {
  ka::SetFault("AdjustWindowRect", 0, 1);
  CRokEzWindow w;
  MainRun r;
  EXPECT_EQ(Start(w, r, MeasureWindow, 640, 480), 0);
  ASSERT_TRUE(r.done);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "AdjustWindowRect() の実行に失敗しました。");
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_FALSE(boxes[0].hasCaption);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  // The client size itself was taken as the outer size.
  EXPECT_EQ(r.outer.right - r.outer.left, 640);
  EXPECT_EQ(r.outer.bottom - r.outer.top, 480);
  EXPECT_LT(r.client.right, 640);
}

class PeekWindow : public CRokEzWindow {
 public:
  int Timeout() const { return m_nThreadExitTimeout; }
};

// The three members are the handle, the alive flag and the exit timeout. The copies are made on
// the main method's thread while the window lives, since the flag would be 0 afterwards. MainRun's
// fields carry other values here than their names say: thrownCode holds the assigned timeout and
// spins the assigned alive flag.
TEST_F(EzWindowTest, CopiesTakeTheThreeMembers) {
  CRokEzWindow w;
  w.SetThreadExitTimeout(77);
  MainRun r;
  EXPECT_EQ(Start(w, r,
                  [](void* p) -> DWORD {
                    auto* r = static_cast<MainRun*>(p);
                    r->hwnd = r->window->GetWindowHandle();
                    CRokEzWindow copy(*r->window);
                    r->aliveAfterClose = copy.IsAlive();
                    r->defaultHwnd = copy.GetWindowHandle();
                    PeekWindow assigned;
                    // The cast picks the base class's assignment, because the source is a
                    // CRokEzWindow, which PeekWindow's own assignment does not take.
                    static_cast<CRokEzWindow&>(assigned) = *r->window;
                    r->thrownCode = assigned.Timeout();
                    r->spins = assigned.IsAlive();
                    r->done = true;
                    return 0;
                  }),
            0);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.aliveAfterClose, 1);
  EXPECT_EQ(r.defaultHwnd, r.hwnd);
  EXPECT_EQ(r.thrownCode, 77);
  EXPECT_EQ(r.spins.load(), 1);
  PeekWindow fresh;
  EXPECT_EQ(fresh.Timeout(), 10000);
}

TEST_F(EzWindowTest, GameManagerFlagCountsOnlyWhileTheWindowLives) {
  CRokEzGameManager gm;
  EXPECT_EQ(gm.IsGameAlive(), 0);  // no window yet
  MainRun r;
  struct Seen {
    int before, afterEnd, alive, copied;
  };
  // The main method is passed as a plain function pointer, so the lambda cannot capture and
  // reaches this variable through its static storage. The assignment below resets what an earlier
  // run in the same process left.
  static Seen seen;
  seen = Seen{-1, -1, -1, -1};
  EXPECT_EQ(Start(gm, r,
                  [](void* p) -> DWORD {
                    auto* r = static_cast<MainRun*>(p);
                    // The downcast is valid because Start was given gm and stored its address in
                    // r->window.
                    auto* gm = static_cast<CRokEzGameManager*>(r->window);
                    seen.before = gm->IsGameAlive();
                    CRokEzGameManager copyBefore(*gm);
                    gm->SetGameEnd();
                    seen.afterEnd = gm->IsGameAlive();
                    seen.alive = gm->IsAlive();
                    CRokEzGameManager copyAfter;
                    copyAfter = *gm;
                    // Packs two answers into one number, the copy made before SetGameEnd as the
                    // tens and the one assigned after it as the ones. The expected 10 means that
                    // the first copy kept its own flag and the second took over the cleared one.
                    seen.copied = copyBefore.IsGameAlive() * 10 + copyAfter.IsGameAlive();
                    r->done = true;
                    return 0;
                  }),
            0);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(seen.before, 1);
  EXPECT_EQ(seen.afterEnd, 0);
  EXPECT_EQ(seen.alive, 1);
  EXPECT_EQ(seen.copied, 10);
}

}  // namespace
