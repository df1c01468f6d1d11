// The application window and its message loop.
#include <kiv/frame/window.h>

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/core/stack_trace.h>

#include <atomic>

HWND g_hWndDefault = nullptr;
// Points at the alive flag of the window started last, because the window procedure has no object
// to work on.
int* g_pWindowAlive = nullptr;
// Milliseconds left until the idle cursor is hidden; set by mouse movement and counted down by the
// timer.
int g_nCursorShowTime = 0;

namespace {

// The alive flag is one word shared by two threads without a lock; every
// access goes through an atomic view so each read sees the latest write.
int LoadFlag(int& flag) { return std::atomic_ref<int>(flag).load(); }
void StoreFlag(int& flag, int value) { std::atomic_ref<int>(flag).store(value); }

constexpr UINT_PTR kCursorTimer = 100;
// Must match the 100 that WM_TIMER takes off: 1500 ms are used up in 15 ticks.
constexpr UINT kCursorTimerPeriod = 100;
constexpr int kCursorShowMs = 1500;

const char kExitCodeFailed[] = "CRokEzWindow::StartWindow()  GetExitCodeThread()に失敗。";
const char kNoAnswer[] =
    "CRokEzWindow::StartWindow()  スレッドからの応答がありません。強制的にスレッドを終了させます。\r\n"
    "\r\n"
    "プログラマさんへ：\r\n"
    "　CRokEzWindow::IsAcrive() にて、ウインドウの活性状態をチェックし、FALSEだった場合、\r\n"
    "　スレッドを終了させるような処理を追加してください。（詳細はヘルプ参照）";

}  // namespace

void KivDefaultInitialize(HWND hWnd) { g_hWndDefault = hWnd; }

HWND GetDefaultHwnd() {
  if (!g_hWndDefault) RokThrow2(0, 0x12010001, "g_hWndDefault が未設定です。");
  return g_hWndDefault;
}

LRESULT CALLBACK EzWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      SetTimer(hWnd, kCursorTimer, kCursorTimerPeriod, nullptr);
      return 0;
    case WM_CLOSE:
      // Only clears the flag. The message is not passed to DefWindowProcA, which would destroy the
      // window while the game's thread may still be drawing to it.
      if (g_pWindowAlive) StoreFlag(*g_pWindowAlive, 0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_MOUSEMOVE:
      // ShowCursor changes a counter and the cursor shows from 0 upwards, so the loop runs until
      // that is reached. The timer branch counts down below 0 in the same way.
      while (ShowCursor(TRUE) < 0) {
      }
      g_nCursorShowTime = kCursorShowMs;
      return 0;
    case WM_TIMER:
      if (g_nCursorShowTime > 0) {
        g_nCursorShowTime -= 100;
        if (g_nCursorShowTime <= 0)
          while (ShowCursor(FALSE) >= 0) {
          }
      }
      return 0;
    default:
      return DefWindowProcA(hWnd, msg, wParam, lParam);
  }
}

CRokEzWindow::CRokEzWindow() : m_nThreadExitTimeout(10000), m_bAlive(0), m_hWnd(nullptr) {}

CRokEzWindow::CRokEzWindow(const CRokEzWindow& other)
    : m_nThreadExitTimeout(other.m_nThreadExitTimeout),
      m_bAlive(LoadFlag(const_cast<CRokEzWindow&>(other).m_bAlive)),
      m_hWnd(other.m_hWnd) {}

CRokEzWindow& CRokEzWindow::operator=(const CRokEzWindow& other) {
  m_nThreadExitTimeout = other.m_nThreadExitTimeout;
  StoreFlag(m_bAlive, LoadFlag(const_cast<CRokEzWindow&>(other).m_bAlive));
  m_hWnd = other.m_hWnd;
  return *this;
}

CRokEzWindow::~CRokEzWindow() {}

// Creates the window, runs threadProc on a second thread and handles messages here until that
// thread ends or WM_QUIT arrives. Then it waits for the thread, so param may live on the caller's
// stack.
int CRokEzWindow::StartWindow(const char* title, const char* className, int x, int y, int width,
                              int height, unsigned long style, LPTHREAD_START_ROUTINE threadProc,
                              void* param) {
  g_debugLog.Print("+ CRokEzWindow::StartWindow()");
  CRokStackTraceScope trace("CRokEzWindow::StartWindow");
  HINSTANCE instance = GetModuleHandleA(nullptr);

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_CLASSDC;
  wc.lpfnWndProc = EzWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = className;
  RegisterClassExA(&wc);

  DWORD fullStyle = static_cast<DWORD>(style) | WS_CAPTION | WS_SYSMENU;
  // Width and height are meant for the client area. AdjustWindowRect moves the left and top edges
  // below zero, so the outer size is the difference of the edges.
  RECT rc{0, 0, width, height};
  if (!AdjustWindowRect(&rc, fullStyle, FALSE)) {
    MessageBoxA(nullptr, "AdjustWindowRect() の実行に失敗しました。", nullptr, MB_ICONERROR);
    rc = RECT{0, 0, width, height};
  }

  HWND hWnd = CreateWindowExA(0, className, title, fullStyle, x, y, rc.right - rc.left,
                              rc.bottom - rc.top, GetDesktopWindow(), nullptr, instance, nullptr);
  KivDefaultInitialize(hWnd);
  ShowWindow(hWnd, SW_SHOWDEFAULT);
  UpdateWindow(hWnd);
  // Hides the cursor until the first mouse movement.
  ShowCursor(FALSE);

  m_hWnd = hWnd;
  // Handle and flag must be set before the thread starts, since the main method's set-up calls
  // GetWindowHandle, which fails unless the flag is 1.
  StoreFlag(m_bAlive, 1);
  g_pWindowAlive = &m_bAlive;

  g_debugLog.Print("CreateThread()...");
  HANDLE thread = CreateThread(nullptr, 0, threadProc, param, 0, nullptr);

  MSG msg{};
  for (;;) {
    // Peeking does not block, so the loop can also notice that the thread has ended. That check is
    // made only when the queue is empty, and Sleep keeps the idle loop from using a whole
    // processor.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      DWORD exitCode = 0;
      if (!GetExitCodeThread(thread, &exitCode)) {
        MessageBoxA(hWnd, kExitCodeFailed, title, MB_ICONERROR);
        break;
      }
      // STILL_ACTIVE is an ordinary value, 259, so a threadProc that returned it would look as if
      // it were still running.
      if (exitCode != STILL_ACTIVE) {
        g_debugLog.Print("exitCode is not STILL_ACTIVE.");
        break;
      }
      Sleep(1);
    }
    if (msg.message == WM_QUIT) break;
  }

  // Asks the thread to finish, also when the loop ended through WM_QUIT; the thread sees it
  // through IsAlive.
  StoreFlag(m_bAlive, 0);

  int waits = 0;
  // The timeout counts passes, each with a sleep of about 1 ms or longer, so the default of 10000
  // is roughly ten seconds or more.
  for (; waits < m_nThreadExitTimeout; ++waits) {
    DWORD exitCode = 0;
    if (!GetExitCodeThread(thread, &exitCode)) {
      MessageBoxA(nullptr, kExitCodeFailed, title, MB_ICONERROR);
      break;
    }
    if (exitCode != STILL_ACTIVE) break;
    Sleep(1);
  }
  // With a timeout of 0 or less the loop above asks nothing; a thread that has
  // already ended must not be reported as hanging, nor ended a second time.
  DWORD lastCode = STILL_ACTIVE;
  // Ending the thread by force is the last resort, since it gets no chance to run its clean-up.
  if (waits >= m_nThreadExitTimeout && GetExitCodeThread(thread, &lastCode) && lastCode == STILL_ACTIVE) {
    MessageBoxA(nullptr, kNoAnswer, title, MB_ICONERROR);
    TerminateThread(thread, 0xFFFFFFFF);
  }

  CloseHandle(thread);
  UnregisterClassA(className, instance);
  return 0;
}

int CRokEzWindow::IsAlive() { return LoadFlag(m_bAlive); }

HWND CRokEzWindow::GetWindowHandle() {
  if (LoadFlag(m_bAlive) != 1)
    RokThrow(0x00110001, "CRokEzWindow::GetWindowHandle()  ウインドウは生存状態にありません。");
  return m_hWnd;
}

void CRokEzWindow::SetThreadExitTimeout(int waits) { m_nThreadExitTimeout = waits; }
