// The game frame and its main-method thread.
#include <kiv/frame/game_frame.h>

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/core/safe_format.h>
#include <kiv/core/stack_trace.h>
#include <kiv/platform/eh.h>
#include <kiv/platform/objbase.h>

#include "frame_stats.h"

#include <cstdarg>
#include <cstdio>
#include <new>

// Raised by the constructor and lowered by the destructor; StartWindowEx refuses to open a window
// while it is 2 or more.
int32_t CKivEzGameFrame::ms_nInstanceCount = 0;

namespace {

// There is no sizing border or maximize box, so the player can't drag the window away from the
// size given to grp.Init. CRokEzWindow::StartWindow adds the caption.
constexpr DWORD kWindowStyle = WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(kWindowStyle == 0x100A0000u, "the frame's window style");

const char kDefaultClassName[] = "KIV Appllication WindowClass";

// What the window's thread hands to the main-method thread; lives on the
// stack of StartWindowEx until the window's loop has ended.
struct MainMethodPair {
  CKivEzGameFrame* frame;
  void* param;
};

// Processor faults on the main-method thread arrive as thrown pointers.
void TranslateFault(unsigned int, EXCEPTION_POINTERS* pointers) { throw pointers; }

// The box has no owner window, so it can still be shown after the window has closed, when
// GetWindowHandle would fail.
void ErrorBox(const char* text) { ::MessageBoxA(nullptr, text, nullptr, MB_ICONERROR); }

void ShowKivException(const KivException& e) {
  char text[1024];
  SafeSnprintf(text, sizeof text,
               "Rok Game Library Error :\r\n  Location : %s::%s()   Error Code : 0x%08X\r\n\r\n%s",
               e.szClass, e.szMethod, static_cast<unsigned>(e.nErrCode), e.szMsg);
  ErrorBox(text);
}

void ShowCommonException(const RokCommonException& e) {
  char text[512];
  std::string trace = g_stackTrace.GetTraceText();
  SafeSnprintf(text, sizeof text, "ErrNo : 0x%08X\r\n%s\r\n\r\n%s",
               static_cast<unsigned>(e.nErrCode), e.szMsg, trace.c_str());
  ErrorBox(text);
}

// Without a record there is nothing to read, so a plain message is shown. A division by zero gets
// its own box first, and the box with code and address follows.
void ShowFault(const EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  if (!record) {
    ErrorBox("内部アクセス保護違反です。");
    return;
  }
  if (record->ExceptionCode == EXCEPTION_INT_DIVIDE_BY_ZERO) ErrorBox("0 で除算されました。");
  char text[1024];
  SafeSnprintf(text, sizeof text, "内部アクセス保護違反です。\r\ncode:%x flag:%x addr:%p params:%d\n",
               record->ExceptionCode, record->ExceptionFlags, record->ExceptionAddress,
               static_cast<int>(record->NumberParameters));
  ErrorBox(text);
}

}  // namespace

// Returns 0 and leaves both outputs untouched when there is no screen context. Either pointer may
// be null.
int GetScreenSize(int* pWidth, int* pHeight) {
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  int width = GetDeviceCaps(dc, HORZRES);
  int height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(nullptr, dc);
  if (pWidth) *pWidth = width;
  if (pHeight) *pHeight = height;
  return 1;
}

CKivEzGameFrame::CKivEzGameFrame()
    : m_pMainMethod(nullptr),
      m_bFpsShow(0),
      m_bBreak(0),
      m_bEscEnd(0),
      m_bFullscreen(0),
      m_nWidth(0),
      m_nHeight(0),
      m_pStats(std::make_unique<kiv::frame::FrameStats>()) {
  ++ms_nInstanceCount;
}

CKivEzGameFrame::~CKivEzGameFrame() { --ms_nInstanceCount; }

int CKivEzGameFrame::StartWindow(int width, int height, LPTHREAD_START_ROUTINE mainMethod,
                                 const char* title, int bFullscreen) {
  // The frame itself becomes the parameter, so the main method receives a pointer to this object.
  return StartWindowEx(width, height, mainMethod, this, title, bFullscreen);
}

// Blocks the caller for the whole life of the window: the message loop runs on this thread and the
// game's main method on a second one. Returns -1 when refused, otherwise the result of the
// window's StartWindow.
int CKivEzGameFrame::StartWindowEx(int width, int height, LPTHREAD_START_ROUTINE mainMethod,
                                   void* param, const char* title, int bFullscreen) {
  g_debugLog.Print("StartWindowEx() start.");
  CRokStackTraceScope trace("CKivEzGameFrame::StartWindowEx");
  if (ms_nInstanceCount >= 2) {
    ::MessageBoxA(nullptr, "CKivEzGameFrame のインスタンスが複数あります。", "RokGameLibrary",
                  MB_ICONERROR);
    return -1;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_pMainMethod = mainMethod;
  m_bFullscreen = bFullscreen;
  // A break left over from an earlier run would make the first DoFpsWait return 0.
  m_bBreak = 0;

  // Used when the screen size can't be read.
  int x = 100, y = 150;
  int screenWidth = 0, screenHeight = 0;
  if (GetScreenSize(&screenWidth, &screenHeight)) {
    // For a 640 x 480 window on a 1920 x 1080 screen this gives x = 960 - 320 = 640 and y = 540 -
    // 240 - 16 = 284.
    x = screenWidth / 2 - width / 2;
    y = screenHeight / 2 - height / 2 - 16;
  }
  if (!title) title = "";
  // The built name stays in the member, so a later start with another title still uses the class
  // name made from the first one.
  if (m_strWindowClassName.empty()) m_strWindowClassName = std::string(kDefaultClassName) + title;

  g_debugLog.Print("m_window.StartWindow()");
  MainMethodPair pair{this, param};
  return m_window.StartWindow(title, m_strWindowClassName.c_str(), x, y, width, height,
                              kWindowStyle, MainMethodThreadProc, &pair);
}

DWORD WINAPI CKivEzGameFrame::MainMethodThreadProc(LPVOID pairPointer) {
  auto* pair = static_cast<MainMethodPair*>(pairPointer);
  return static_cast<DWORD>(
      pair->frame->PrivateMainMethod(reinterpret_cast<ULONG_PTR>(pair->param)));
}

int CKivEzGameFrame::PrivateMainMethod() {
  return PrivateMainMethod(reinterpret_cast<ULONG_PTR>(this));
}

// Body of the second thread: graphics, input and text are set up, then the game runs. The clean-up
// stands after the try block, so it is reached after a normal return and after a caught exception
// alike, even when set-up stopped halfway.
int CKivEzGameFrame::PrivateMainMethod(ULONG_PTR param) {
  // The translator is set per thread, so it must be installed here and not on the window's thread.
  // Without it a processor fault would not reach the EXCEPTION_POINTERS handler below.
  _set_se_translator(TranslateFault);
  try {
    g_debugLog.Print("+ CKivEzGameFrame::PrivateMainMethod()");
    CRokStackTraceScope trace("CKivEzGameFrame::PrivateMainMethod");

    g_debugLog.Print("CoInitialize()...");
    // COM is set up per thread too; CoUninitialize at the end belongs to this call.
    CoInitialize(nullptr);

    g_debugLog.Print("grp.Init()...");
    HWND hWnd = m_window.GetWindowHandle();
    grp.Init(hWnd, m_nWidth, m_nHeight, m_bFullscreen, D3DFMT_A8R8G8B8, 0xFFFFFFFF, 0);
    grp.Clear(0xFF000000);
    // At this point grp is ready, but input and the two text objects are not yet set up for this
    // run.
    OnGraphicInitializeEnded();

    g_debugLog.Print("input.Init()...");
    // Asked for again because the window may have been closed meanwhile; GetWindowHandle then
    // reports an error instead of returning the handle.
    hWnd = m_window.GetWindowHandle();
    RenewInputAfterEarlierStart();
    input.Init(hWnd, 6);
    // Set only after Init has returned, so that the next start knows the input object has been
    // used and must be rebuilt.
    m_bInputSetUp = true;

    m_txtDebug.InitAndCreate(&grp, 14);
    m_txtFps.InitAndCreate(&grp, 14);

    g_debugLog.Print("Call User MainMethod.");
    RunMainMethod(reinterpret_cast<void*>(param));
  } catch (KivException& e) {
    ShowKivException(e);
  } catch (RokCommonException& e) {
    ShowCommonException(e);
  } catch (EXCEPTION_POINTERS* pointers) {
    ShowFault(pointers);
  } catch (...) {
    ErrorBox("fdssdff");
  }

  input.Release();
  CKivDirectInputBase::FinalRelease();
  m_txtDebug.Release();
  grp.Release();
  CoUninitialize();
  return 0;
}

// The input refuses a second Init, and the shutdown gives back only its
// keyboard: a frame started again gets a fresh input object, as at its first
// start.
void CKivEzGameFrame::RenewInputAfterEarlierStart() {
  if (!m_bInputSetUp) return;
  // Destroyed and built again in the same storage, so the address of input does not change.
  input.~CKivInput();
  new (&input) CKivInput();
  m_bInputSetUp = false;
}

// The game's main method, measured when pacing statistics were asked for. The
// figures are written also when the main method ended by throwing.
void CKivEzGameFrame::RunMainMethod(void* param) {
  // The destructor writes the report, so it also runs while an exception unwinds, before
  // PrivateMainMethod shows its message box. A null pointer turns it off.
  struct Report {
    kiv::frame::FrameStats* stats;
    ~Report() {
      if (!stats) return;
      std::string line = kiv::frame::FormatSummary(stats->Finish());
      std::fprintf(stderr, "%s\n", line.c_str());
      g_debugLog.Print("%s", line.c_str());
    }
  } report{kiv::frame::FrameStatsRequested() ? m_pStats.get() : nullptr};
  // Started right before the call, so the set-up of graphics and input is not counted in the first
  // frame.
  if (report.stats) report.stats->Start();
  m_pMainMethod(param);
}

void CKivEzGameFrame::DrawShadowed(CKivText& text, const char* str, int x, int y) {
  // The black copy goes first, one pixel right and down; in the other order it would cover the
  // white text.
  text.Draw(str, x + 1, y + 1, 0xFF000000, 0);
  text.Draw(str, x, y, 0xFFFFFFFF, 0);
}

// Each call closes one frame and opens the next: overlay, end of sprites, screen update, wait,
// input, new sprites. The result 0 tells the game's loop to end. The two early exits leave the
// sprite batch open, the escape exit leaves it closed.
int CKivEzGameFrame::DoFpsWait() {
  if (m_window.IsAlive() != 1) return 0;
  if (m_bBreak != 0) return 0;
  if (m_bFpsShow == 1) {
    char line[64];
    // The average reads 0.0 until the pacer has completed its first measuring interval.
    SafeSnprintf(line, sizeof line, "FPS : %.01f", static_cast<double>(m_fps.GetAveFps()));
    DrawShadowed(m_txtFps, line, 5, 5);
  }
  DrawShadowed(m_txtDebug, m_strDebug.c_str(), 5, 20);
  grp.SpriteEnd();
  grp.UpdateScreen();
  m_fps.Sleep();
  // Taken after the wait, so a sample is the full distance between two frames and not just the
  // drawing time.
  if (m_pStats->Running()) m_pStats->FrameEnded();
  input.UpdateBuffer();
  // Checked after UpdateBuffer, so a key pressed during the wait already counts in this call.
  if (m_bEscEnd != 0 && input.GetOnKey(static_cast<char>(27))) return 0;
  grp.SpriteBegin();
  return 1;
}

// Only sets the flag; the next DoFpsWait sees it and returns 0 before drawing anything.
void CKivEzGameFrame::SetBreak() { m_bBreak = 1; }

// Pacer and statistics must share one target, or the late limit would not fit the real pace. Both
// take 0 as 60.
void CKivEzGameFrame::SetFps(int fps) {
  m_fps.SetFPS(static_cast<DWORD>(fps));
  m_pStats->SetTargetFps(fps);
}

void CKivEzGameFrame::SetFpsShow(int bShow) { m_bFpsShow = bShow; }

void CKivEzGameFrame::EnableEscEnd() { m_bEscEnd = 1; }

void CKivEzGameFrame::DisableEscEnd() { m_bEscEnd = 0; }

void CKivEzGameFrame::SetWindowTitle(const char* title) {
  SetWindowTextA(m_window.GetWindowHandle(), title);
}

// An empty name, also from null, makes StartWindowEx build the default one. The name is read at
// the start, so a later call does not affect an open window.
void CKivEzGameFrame::SetWindowClassName(const char* className) {
  m_strWindowClassName = className ? className : "";
}

HWND CKivEzGameFrame::GetWindowHandle() { return m_window.GetWindowHandle(); }

int CKivEzGameFrame::MsgBox(const char* text, const char* caption, unsigned int type) {
  return ::MessageBoxA(m_window.GetWindowHandle(), text, caption, type);
}

// Sets up a text object for this single call, unlike the overlay texts, which are created once per
// run.
void CKivEzGameFrame::DrawTextA(const char* text, int x, int y, int height, DWORD color) {
  CKivText once;
  once.InitAndCreate(&grp, height);
  once.Draw(text, x, y, color, 0);
}

void CKivEzGameFrame::DrawTextA(const char* text, int x, int y, HFONT hFont, DWORD color) {
  CKivText once;
  once.InitAndCreate(&grp, hFont);
  once.Draw(text, x, y, color, 0);
}

// Formats into a fixed buffer of 1024 bytes, terminator included, and passes the result to the
// overload for finished strings.
void CKivEzGameFrame::DrawTextA(int x, int y, int height, DWORD color, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  DrawTextA(text, x, y, height, color);
}

void CKivEzGameFrame::DrawTextA(int x, int y, HFONT hFont, DWORD color, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  DrawTextA(text, x, y, hFont, color);
}

// Nothing is drawn here: the text is kept, and DoFpsWait draws it on each frame until another call
// replaces it.
void CKivEzGameFrame::PrintDebug(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_strDebug = text;
}

char CKivEzGameFrame::Getc() { return static_cast<char>(input.GetOnKey()); }

void CKivEzGameFrame::OnGraphicInitializeEnded() {}
