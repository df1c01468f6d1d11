// Windows, the window registry, presentation and the message loop, headless.
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include "message_record.h"
#include "test_window.h"
#include "sdl_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace ka = kiv::automation;

kivtest::MessageRecord g_record;
std::atomic<int> g_createParam{0};
std::atomic<bool> g_quitOnDestroy{false};

LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    g_createParam = cs && cs->lpCreateParams ? *static_cast<int*>(cs->lpCreateParams) : -1;
  }
  g_record.Add(h, m, wp, lp);
  if (m == WM_CLOSE) return 0;  // closing is the test's business
  if (m == WM_USER + 7) return 42 + static_cast<LRESULT>(wp);
  if (m == WM_USER + 9 && wp) PostMessageA(h, m, wp, 0);  // one taken, one put back
  if (m == WM_DESTROY && g_quitOnDestroy) PostQuitMessage(3);
  return DefWindowProcA(h, m, wp, lp);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_record.Clear();
    ASSERT_NE(kivtest::WindowClass(RecordingProc, CS_CLASSDC), nullptr);
  }

  HWND Make(int clientW = 320, int clientH = 240, DWORD style = WS_CAPTION | WS_SYSMENU,
            void* param = nullptr) {
    return kivtest::MakeWindow({.style = style, .x = 10, .y = 20, .width = clientW,
                                .height = clientH, .clientSize = true, .proc = RecordingProc,
                                .classStyle = CS_CLASSDC, .param = param});
  }

  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
};

// A window made on a thread of its own, which pumps it until the object goes
// and then destroys it.
class PumpedWindow {
 public:
  explicit PumpedWindow(const std::function<HWND()>& make)
      : m_thread([this, make] {
          m_hwnd = make();
          MSG m;
          while (!m_leave) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            Sleep(1);
          }
          DestroyWindow(m_hwnd);
        }) {
    while (!m_hwnd.load()) std::this_thread::yield();
  }
  ~PumpedWindow() {
    m_leave = true;
    m_thread.join();
  }
  HWND hwnd() const { return m_hwnd; }

 private:
  std::atomic<HWND> m_hwnd{nullptr};
  std::atomic<bool> m_leave{false};
  std::thread m_thread;
};

TEST_F(WindowTest, RegistryMapsBothWaysUntilDestroyed) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(h);
  ASSERT_NE(sdl, nullptr);
  EXPECT_EQ(kiv::platform::HwndFromSdlWindowId(SDL_GetWindowID(sdl)), h);
  EXPECT_TRUE(kiv::platform::WindowHasFocus(h));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(kiv::platform::SdlWindowFromHwnd(h), nullptr);
  EXPECT_EQ(kiv::platform::HwndFromSdlWindowId(SDL_GetWindowID(sdl)), nullptr);
  EXPECT_FALSE(kiv::platform::WindowHasFocus(h));
  EXPECT_EQ(g_record.Of(WM_DESTROY).size(), 1u);
  EXPECT_EQ(kiv::platform::HwndFromSdlWindowId(0), nullptr);
  EXPECT_EQ(kiv::platform::SdlWindowFromHwnd(nullptr), nullptr);
}

TEST_F(WindowTest, ClientAreaIsExactlyTheAskedSize) {
  struct Case {
    int w, h;
    DWORD style;
  } cases[] = {
      {640, 480, WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_MINIMIZEBOX},
      {320, 200, WS_OVERLAPPEDWINDOW},
      {100, 50, WS_POPUP},
      {800, 600, WS_BORDER},
  };
  for (auto& c : cases) {
    HWND h = Make(c.w, c.h, c.style);
    ASSERT_NE(h, nullptr);
    RECT cr{};
    ASSERT_TRUE(GetClientRect(h, &cr));
    EXPECT_EQ(cr.right, c.w) << std::hex << c.style;
    EXPECT_EQ(cr.bottom, c.h) << std::hex << c.style;
    int sw = 0, sh = 0;
    SDL_GetWindowSize(kiv::platform::SdlWindowFromHwnd(h), &sw, &sh);
    EXPECT_EQ(sw, c.w);
    EXPECT_EQ(sh, c.h);
    RECT wr{};
    ASSERT_TRUE(GetWindowRect(h, &wr));
    EXPECT_EQ(wr.left, 10);
    EXPECT_EQ(wr.top, 20);
    DestroyWindow(h);
  }
}

TEST_F(WindowTest, CreateSendsCreateWithItsParameter) {
  int param = 4711;
  HWND h = Make(320, 240, WS_CAPTION, &param);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(g_createParam.load(), 4711);
  ASSERT_EQ(g_record.Of(WM_CREATE).size(), 1u);
  EXPECT_EQ(g_record.Of(WM_CREATE)[0].hwnd, h);
  DestroyWindow(h);
}

TEST_F(WindowTest, TextIsKeptWholeAndCutOnACharacterBoundary) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(h);
  ASSERT_TRUE(SetWindowTextA(h, "ゲーム"));  // three characters of three bytes
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "ゲーム");
  struct Case {
    int buffer;
    const char* expect;
  } cases[] = {{64, "ゲーム"}, {10, "ゲーム"}, {9, "ゲー"}, {7, "ゲー"}, {4, "ゲ"}, {3, ""}, {1, ""}};
  for (auto& c : cases) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    int n = GetWindowTextA(h, buf, c.buffer);
    EXPECT_STREQ(buf, c.expect) << c.buffer;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect))) << c.buffer;
  }
  // From another thread the text is the window's at once and SDL's after the
  // owner's next pump.
  std::thread([&] { EXPECT_TRUE(SetWindowTextA(h, "other")); }).join();
  char buf[16];
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 5);
  Drain();
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "other");
  EXPECT_TRUE(SetWindowTextA(h, nullptr));
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 0);
  DestroyWindow(h);
  EXPECT_FALSE(SetWindowTextA(h, "gone"));
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 0);
}

TEST_F(WindowTest, ShowWindowAnswersTheFormerVisibility) {
  HWND h = Make(100, 100, WS_CAPTION);  // made hidden
  ASSERT_NE(h, nullptr);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(h);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
  struct Case {
    int cmd;
    BOOL was;
    bool shown;
  } cases[] = {{SW_SHOWDEFAULT, FALSE, true}, {SW_SHOW, TRUE, true}, {SW_HIDE, TRUE, false},
               {SW_HIDE, FALSE, false}, {SW_SHOWNORMAL, FALSE, true}};
  for (auto& c : cases) {
    EXPECT_EQ(ShowWindow(h, c.cmd), c.was) << c.cmd;
    EXPECT_EQ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0, c.shown) << c.cmd;
    EXPECT_TRUE(UpdateWindow(h));
  }
  DestroyWindow(h);
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_FALSE(UpdateWindow(h));
}

uint32_t PixelAt(SDL_Window* w, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(w);
  if (!s) return 0xDEADBEEF;
  SDL_LockSurface(s);
  uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
  uint32_t raw;
  std::memcpy(&raw, row + x * 4, 4);
  SDL_UnlockSurface(s);
  Uint8 r, g, b;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

TEST_F(WindowTest, PresentOnOwnerThreadShowsAtOnce) {
  HWND h = Make(4, 2);
  ASSERT_NE(h, nullptr);
  // A pitch wider than the picture: the padding must not reach the window.
  std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xAAAAAAAA,
                              0xFF102030, 0xFF405060, 0xFF708090, 0xFF000000, 0xBBBBBBBB};
  kiv::platform::PresentToWindow(h, px.data(), 4, 2, 5 * 4);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(h);
  EXPECT_EQ(PixelAt(sdl, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(sdl, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(sdl, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(sdl, 0, 1), 0xFF102030u);
  EXPECT_EQ(PixelAt(sdl, 3, 1), 0xFF000000u);
  DestroyWindow(h);
}

TEST_F(WindowTest, PresentFromAnotherThreadShowsAtTheNextPump) {
  HWND h = Make(2, 1);
  ASSERT_NE(h, nullptr);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(h);
  uint32_t first[2] = {0xFF000000, 0xFF000000};
  kiv::platform::PresentToWindow(h, first, 2, 1, 8);
  ASSERT_EQ(PixelAt(sdl, 1, 0), 0xFF000000u);
  uint32_t px[2] = {0xFF123456, 0xFF654321};
  std::thread([&] { kiv::platform::PresentToWindow(h, px, 2, 1, 8); }).join();
  px[0] = px[1] = 0;  // the caller's buffer may be reused at once: a copy was taken
  EXPECT_EQ(PixelAt(sdl, 1, 0), 0xFF000000u);
  Drain();
  EXPECT_EQ(PixelAt(sdl, 0, 0), 0xFF123456u);
  EXPECT_EQ(PixelAt(sdl, 1, 0), 0xFF654321u);
  DestroyWindow(h);
}

// An exposed window shows its last picture again, also after newer ones
// replaced older ones in between.
TEST_F(WindowTest, ExposedWindowShowsItsLastPictureAgain) {
  HWND h = Make(2, 1);
  ASSERT_NE(h, nullptr);
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(h);
  uint32_t older[2] = {0xFF111111, 0xFF222222};
  uint32_t last[2] = {0xFF0000FF, 0xFFFF0000};
  kiv::platform::PresentToWindow(h, older, 2, 1, 8);
  kiv::platform::PresentToWindow(h, last, 2, 1, 8);
  ASSERT_EQ(PixelAt(sdl, 0, 0), 0xFF0000FFu);
  for (int round = 0; round < 2; ++round) {
    SDL_Surface* s = SDL_GetWindowSurface(sdl);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));  // what another window left
    ASSERT_EQ(PixelAt(sdl, 1, 0), 0xFF000000u);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sdl);
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Drain();
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the pump after the exposure shows it
    EXPECT_EQ(PixelAt(sdl, 0, 0), 0xFF0000FFu) << round;
    EXPECT_EQ(PixelAt(sdl, 1, 0), 0xFFFF0000u) << round;
  }
  DestroyWindow(h);
}

TEST_F(WindowTest, FocusChangesReachProcedureAndFocusQuery) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kiv::automation::InjectFocus(h, false));
  EXPECT_FALSE(kiv::platform::WindowHasFocus(h));
  auto act = g_record.Of(WM_ACTIVATE);
  ASSERT_EQ(act.size(), 1u);
  EXPECT_EQ(LOWORD(act[0].wp), WA_INACTIVE);
  EXPECT_EQ(g_record.Of(WM_KILLFOCUS).size(), 1u);
  ASSERT_TRUE(kiv::automation::InjectFocus(h, true));
  EXPECT_TRUE(kiv::platform::WindowHasFocus(h));
  act = g_record.Of(WM_ACTIVATE);
  ASSERT_EQ(act.size(), 2u);
  EXPECT_EQ(LOWORD(act[1].wp), WA_ACTIVE);
  DestroyWindow(h);
}

TEST_F(WindowTest, InjectedEventsReachListenersBeforeTheProcedure) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  std::vector<std::string> order;
  int id = kiv::platform::AddEventListener([&](const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) order.push_back("listener");
  });
  size_t before = g_record.Of(WM_KEYDOWN).size();
  ASSERT_TRUE(kiv::automation::InjectKey(h, SDL_SCANCODE_A, true));
  kiv::platform::RemoveEventListener(id);
  ASSERT_EQ(order.size(), 1u);
  auto keys = g_record.Of(WM_KEYDOWN);
  ASSERT_EQ(keys.size(), before + 1);
  EXPECT_EQ(keys.back().wp, static_cast<WPARAM>('A'));
  auto chars = g_record.Of(WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wp, static_cast<WPARAM>('a'));
  DestroyWindow(h);
}

// Key events that arrive together are pumped in one go before the first of
// their messages is translated; each character still follows the shift key
// as it was when its key went down.
TEST_F(WindowTest, CharactersFollowTheShiftStateOfTheirKeyMessage) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  Drain();
  struct Key {
    SDL_Scancode sc;
    bool down;
  };
  const Key shiftB[] = {{SDL_SCANCODE_LSHIFT, true}, {SDL_SCANCODE_B, true}, {SDL_SCANCODE_B, false},
                        {SDL_SCANCODE_LSHIFT, false}};
  const Key shiftThenB[] = {{SDL_SCANCODE_RSHIFT, true}, {SDL_SCANCODE_RSHIFT, false},
                            {SDL_SCANCODE_B, true}, {SDL_SCANCODE_B, false}};
  const Key bThenShift[] = {{SDL_SCANCODE_B, true}, {SDL_SCANCODE_LSHIFT, true},
                            {SDL_SCANCODE_B, false}, {SDL_SCANCODE_LSHIFT, false}};
  // Both shift keys down, the right one let go: the left one still holds.
  const Key bothShifts[] = {{SDL_SCANCODE_LSHIFT, true}, {SDL_SCANCODE_RSHIFT, true},
                            {SDL_SCANCODE_RSHIFT, false}, {SDL_SCANCODE_B, true},
                            {SDL_SCANCODE_B, false}, {SDL_SCANCODE_LSHIFT, false}};
  struct Case {
    const Key* keys;
    int count;
    WPARAM ch;
    size_t downs;
  } cases[] = {{shiftB, 4, 'B', 2}, {shiftThenB, 4, 'b', 2}, {bThenShift, 4, 'b', 2},
               {bothShifts, 6, 'B', 3}};
  uint32_t id = SDL_GetWindowID(kiv::platform::SdlWindowFromHwnd(h));
  for (auto& c : cases) {
    g_record.Clear();
    for (int i = 0; i < c.count; ++i) {
      SDL_Event e{};
      e.type = c.keys[i].down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = id;
      e.key.state = c.keys[i].down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = c.keys[i].sc;
      ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    Drain();
    auto chars = g_record.Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 1u) << static_cast<char>(c.ch);
    EXPECT_EQ(chars[0].wp, c.ch);
    EXPECT_EQ(g_record.Of(WM_KEYDOWN).size(), c.downs);
  }
  DestroyWindow(h);
}

// Mouse messages tell which of shift and control are held, either hand's key.
TEST_F(WindowTest, MouseMessagesCarryTheHeldShiftAndControl) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  struct Case {
    std::vector<SDL_Scancode> held;
    WPARAM mk;
  } cases[] = {
      {{}, 0},
      {{SDL_SCANCODE_LSHIFT}, MK_SHIFT},
      {{SDL_SCANCODE_RCTRL}, MK_CONTROL},
      {{SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL}, MK_SHIFT | MK_CONTROL},
  };
  int x = 0;
  for (auto& c : cases) {
    for (auto sc : c.held) ASSERT_TRUE(ka::InjectKey(h, sc, true));
    ASSERT_TRUE(ka::InjectMouseMove(h, ++x, 1));
    for (auto sc : c.held) ASSERT_TRUE(ka::InjectKey(h, sc, false));
    auto moves = g_record.Of(WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().wp & (MK_SHIFT | MK_CONTROL), c.mk) << x;
  }
  DestroyWindow(h);
}

TEST_F(WindowTest, MouseEventsBecomeMouseMessages) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kiv::automation::InjectMouseMove(h, 12, 34));
  ASSERT_TRUE(kiv::automation::InjectMouseButton(h, 1, true, 12, 34));
  ASSERT_TRUE(kiv::automation::InjectMouseMove(h, 13, 35));
  ASSERT_TRUE(kiv::automation::InjectMouseButton(h, 1, false, 13, 35));
  ASSERT_TRUE(kiv::automation::InjectMouseButton(h, 3, true, 13, 35));
  ASSERT_TRUE(kiv::automation::InjectMouseWheel(h, 0, -2));
  auto moves = g_record.Of(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lp), 12);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lp), 34);
  EXPECT_EQ(moves[0].wp & MK_LBUTTON, 0u);
  EXPECT_EQ(moves[1].wp & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(g_record.Of(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(g_record.Of(WM_LBUTTONUP).size(), 1u);
  auto right = g_record.Of(WM_RBUTTONDOWN);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].wp & MK_RBUTTON, static_cast<WPARAM>(MK_RBUTTON));
  auto wheel = g_record.Of(WM_MOUSEWHEEL);
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(static_cast<int16_t>(HIWORD(wheel[0].wp)), -2 * WHEEL_DELTA);
  // The cursor is where the last event put it; client (13,35) on the screen.
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  POINT c{13, 35};
  ASSERT_TRUE(ClientToScreen(h, &c));
  EXPECT_EQ(p.x, c.x);
  EXPECT_EQ(p.y, c.y);
  ASSERT_TRUE(ScreenToClient(h, &p));
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 35);
  DestroyWindow(h);
}

TEST_F(WindowTest, InjectionWaitsForTheThreadThatPumps) {
  std::atomic<HWND> hwnd{nullptr};
  MSG last{};
  g_quitOnDestroy = true;
  std::thread owner([&] {
    HWND h = Make();
    hwnd = h;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    last = m;
  });
  while (!hwnd.load()) std::this_thread::yield();
  ASSERT_TRUE(kiv::automation::WaitWindowIdle(hwnd));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(kiv::automation::InjectMouseMove(hwnd, i, 2 * i));
    // Dispatched before the call returned, by the owner's thread.
    auto moves = g_record.Of(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(GET_Y_LPARAM(moves.back().lp), 2 * i);
  }
  ASSERT_TRUE(kiv::automation::InjectClose(hwnd));
  EXPECT_EQ(g_record.Of(WM_CLOSE).size(), 1u);
  EXPECT_TRUE(IsWindow(hwnd));  // this procedure does not destroy on close
  // From another thread the owner's thread does it: its WM_DESTROY posts
  // the quit message into the owner's queue, which ends the owner's loop.
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  owner.join();
  g_quitOnDestroy = false;
  EXPECT_EQ(last.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(last.wParam, 3u);
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuit) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  Drain();
  ASSERT_TRUE(PostMessageA(h, WM_USER + 1, 1, 10));
  ASSERT_TRUE(PostMessageA(h, WM_USER + 2, 2, 20));
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessageA(h, WM_USER + 3, 3, 30));
  MSG m;
  std::vector<UINT> got;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) got.push_back(m.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x4), WM_USER, 0, 0));
  DestroyWindow(h);
}

TEST_F(WindowTest, TimersTickWhileGetMessageBlocks) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetTimer(h, 5, 20, nullptr), 5u);
  MSG m;
  int ticks = 0;
  DWORD start = timeGetTime();
  while (ticks < 3 && GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_TIMER) {
      EXPECT_EQ(m.hwnd, h);
      EXPECT_EQ(m.wParam, 5u);
      ++ticks;
    }
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(timeGetTime() - start, 55u);  // three periods of 20 ms cannot come early
  ASSERT_TRUE(KillTimer(h, 5));
  EXPECT_FALSE(KillTimer(h, 5));
  DestroyWindow(h);
}

std::vector<std::pair<HWND, UINT_PTR>> g_procTicks;  // this thread's only

void CALLBACK TickProc(HWND h, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) g_procTicks.emplace_back(h, id);
}

// A timer with a procedure is dispatched to that procedure, not to the
// window's; a timer without a window belongs to the thread that set it.
TEST_F(WindowTest, TimerProceduresAndThreadTimersAreCalledByDispatch) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  g_procTicks.clear();
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, TickProc);
  ASSERT_NE(threadTimer, 0u);
  ASSERT_EQ(SetTimer(h, 9, 10, TickProc), 9u);
  auto ticksOf = [](HWND w, UINT_PTR id) {
    int n = 0;
    for (auto& t : g_procTicks) n += t.first == w && t.second == id;
    return n;
  };
  MSG m;
  DWORD start = timeGetTime();
  while ((ticksOf(nullptr, threadTimer) < 2 || ticksOf(h, 9) < 2) && timeGetTime() - start < 5000 &&
         GetMessageA(&m, nullptr, 0, 0) > 0)
    DispatchMessageA(&m);
  EXPECT_GE(ticksOf(nullptr, threadTimer), 2);
  EXPECT_GE(ticksOf(h, 9), 2);
  EXPECT_TRUE(g_record.Of(WM_TIMER).empty());
  // A thread timer is replaced by its own id; an unknown id gets a new one.
  EXPECT_EQ(SetTimer(nullptr, threadTimer, 10, TickProc), threadTimer);
  UINT_PTR unknown = threadTimer + 1000;
  UINT_PTR fresh = SetTimer(nullptr, unknown, 10, TickProc);
  EXPECT_NE(fresh, 0u);
  EXPECT_NE(fresh, unknown);
  EXPECT_NE(fresh, threadTimer);
  EXPECT_TRUE(KillTimer(nullptr, fresh));
  // Another thread has no part in this thread's timer.
  bool otherKilled = true;
  std::thread([&] { otherKilled = KillTimer(nullptr, threadTimer) != FALSE; }).join();
  EXPECT_FALSE(otherKilled);
  EXPECT_TRUE(KillTimer(nullptr, threadTimer));
  EXPECT_FALSE(KillTimer(nullptr, threadTimer));
  EXPECT_TRUE(KillTimer(h, 9));
  size_t after = g_procTicks.size();
  Sleep(30);
  Drain();
  EXPECT_EQ(g_procTicks.size(), after);
  DestroyWindow(h);
}

// A message sent from another thread runs on the window's thread while that
// thread pumps, and the sender gets its result.
TEST_F(WindowTest, SentMessagesRunOnTheWindowsThread) {
  g_quitOnDestroy = false;
  PumpedWindow window([this] { return Make(); });
  EXPECT_EQ(SendMessageA(window.hwnd(), WM_USER + 7, 3, 0), 45);
  EXPECT_EQ(g_record.Of(WM_USER + 7).size(), 1u);
}

// A thread's windows end with it, without messages; calls waiting on that
// thread are let go, and later ones fail at once.
TEST_F(WindowTest, WindowsEndWithTheirThread) {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> leave{false};
  uint32_t sdlId = 0;
  std::thread owner([&] {
    HWND h = Make();
    sdlId = SDL_GetWindowID(kiv::platform::SdlWindowFromHwnd(h));
    hwnd = h;
    while (!leave) Sleep(1);  // never pumps
  });
  while (!hwnd.load()) std::this_thread::yield();
  std::atomic<bool> returned{false};
  LRESULT result = -1;
  std::thread sender([&] {
    result = SendMessageA(hwnd, WM_USER + 7, 1, 0);
    returned = true;
  });
  Sleep(20);
  EXPECT_FALSE(returned.load());  // the owner does not pump
  leave = true;
  owner.join();
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(g_record.Of(WM_USER + 7).empty());
  EXPECT_TRUE(g_record.Of(WM_DESTROY).empty());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(SDL_GetWindowFromID(sdlId), nullptr);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 7, 1, 0), 0);
}

// The window layer's calls a test can make fail, each for the asked number
// of calls, with nothing left behind by the failed call.
TEST_F(WindowTest, NamedCallsFailOnRequest) {
  ka::ClearFaults();
  ka::SetFault("CreateWindowExA", 0, 1);
  EXPECT_EQ(Make(), nullptr);
  EXPECT_TRUE(g_record.Of(WM_CREATE).empty());
  HWND h = Make();
  ASSERT_NE(h, nullptr);

  ka::SetFault("GetDC", 0, 1);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  HDC dc = GetDC(h);
  EXPECT_NE(dc, nullptr);
  ReleaseDC(h, dc);

  ka::SetFault("AdjustWindowRect", 0, 1);
  RECT r{0, 0, 10, 10};
  EXPECT_FALSE(AdjustWindowRect(&r, WS_CAPTION, FALSE));
  EXPECT_EQ(r.right, 10);  // untouched
  EXPECT_TRUE(AdjustWindowRect(&r, WS_CAPTION, FALSE));

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "kiv fault class";
  ka::SetFault("RegisterClassExA", 0, 1);
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_FALSE(UnregisterClassA("kiv fault class", nullptr));  // nothing was registered
  EXPECT_NE(RegisterClassExA(&wc), 0);
  EXPECT_EQ(RegisterClassExA(&wc), 0);  // a second registration is refused
  EXPECT_TRUE(UnregisterClassA("KIV FAULT CLASS", nullptr));  // names ignore case
  DestroyWindow(h);
}

// Posted messages come before new input, but a queue that never runs dry
// cannot keep the input out.
TEST_F(WindowTest, PostedMessagesDoNotStarveInput) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  Drain();
  for (int i = 0; i < 8; ++i) PostMessageA(h, WM_USER + 9, 1, 0);  // each one posts itself again
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(kiv::platform::SdlWindowFromHwnd(h));
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_Q;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  DWORD start = timeGetTime();
  MSG m;
  while (g_record.Of(WM_KEYDOWN).empty() && timeGetTime() - start < 3000)
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_record.Of(WM_KEYDOWN).size(), 1u);
  EXPECT_GT(g_record.Of(WM_USER + 9).size(), 8u);
  DestroyWindow(h);
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {  // the reposted ones, now for no window
  }
}

// Another thread's window is destroyed by its own thread while that thread
// pumps; when it does not pump, the call is refused instead of waiting for
// good, and the window stays.
TEST_F(WindowTest, DestroyFromAnotherThreadIsRefusedWhenItsThreadDoesNotPump) {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> pump{false}, leave{false};
  std::thread owner([&] {
    hwnd = Make();
    while (!leave) {
      MSG m;
      if (pump)
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      Sleep(1);
    }
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  });
  while (!hwnd.load()) std::this_thread::yield();
  Sleep(300);  // long enough not to count as pumping
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  pump = true;
  Sleep(50);  // the withdrawn call must not run now either
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(g_record.Of(WM_DESTROY).empty());
  EXPECT_TRUE(DestroyWindow(hwnd));  // now it pumps
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(g_record.Of(WM_DESTROY).size(), 1u);
  leave = true;
  owner.join();
}

}  // namespace

// Full screen is switched by the window's own thread while the asking thread
// (the one that makes the device) waits.
TEST_F(WindowTest, FullScreenIsSwitchedOnTheWindowsThread) {
  HWND hwnd = nullptr;
  {
    PumpedWindow window([this] { return Make(); });
    hwnd = window.hwnd();
    SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(hwnd);
    ASSERT_NE(sdl, nullptr);
    ASSERT_TRUE(kiv::platform::SetWindowFullScreen(hwnd, true, 400, 300)) << SDL_GetError();
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    ASSERT_TRUE(kiv::platform::SetWindowFullScreen(hwnd, false, 0, 0)) << SDL_GetError();
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
  }
  EXPECT_FALSE(kiv::platform::SetWindowFullScreen(hwnd, true, 400, 300));
}
