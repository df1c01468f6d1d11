// The game frame: opens the window, sets up the graphic manager, the input and
// the frame's texts on a second thread, runs the game's main method there at a
// paced frame rate, shows whatever it throws in a box and shuts down in order.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/frame/timer.h>
#include <kiv/frame/window.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/input/named_input.h>
#include <kiv/text/text.h>

#include <memory>
#include <string>

namespace kiv::frame {
class FrameStats;
}

// Writes the screen's size in pixels and returns 1; 0 (nothing written) when
// the screen cannot be asked.
int GetScreenSize(int* pWidth, int* pHeight);

class CKivEzGameFrame {
 public:
  CKivEzGameFrame();
  virtual ~CKivEzGameFrame();
  // The frame owns a device and input devices: a copy would release them
  // twice.
  CKivEzGameFrame(const CKivEzGameFrame&) = delete;
  CKivEzGameFrame& operator=(const CKivEzGameFrame&) = delete;

  // Live frame objects, derived ones included.
  static int32_t ms_nInstanceCount;

  // Runs `mainMethod(this)`; see StartWindowEx.
  int StartWindow(int width, int height, LPTHREAD_START_ROUTINE mainMethod, const char* title,
                  int bFullscreen);
  // Opens the window and runs `mainMethod(param)` on a thread of its own.
  // 0 once the window's loop has ended; -1 when a second frame object lives.
  int StartWindowEx(int width, int height, LPTHREAD_START_ROUTINE mainMethod, void* param,
                    const char* title, int bFullscreen);
  // Body of the main-method thread; always 0. The parameter is pointer-wide
  // because it carries the game's pointer.
  int PrivateMainMethod(ULONG_PTR param);
  int PrivateMainMethod();

  // Ends the frame: frame-rate and debug texts, present, wait, read input.
  // 1 to go on, 0 to end the game.
  int DoFpsWait();
  int DoFrameEnd() { return DoFpsWait(); }
  int DoEvent() { return DoFpsWait(); }

  void SetBreak();
  // 0 means 60.
  void SetFps(int fps);
  void SetFPS(int fps) { SetFps(fps); }
  void SetFpsShow(int bShow);
  void EnableEscEnd();
  void DisableEscEnd();
  void SetWindowTitle(const char* title);
  // Used from the next start on.
  void SetWindowClassName(const char* className);
  HWND GetWindowHandle();

  int MsgBox(const char* text, const char* caption, unsigned int type);
  int MessageBoxA(const char* text, const char* caption, unsigned int type) {
    return MsgBox(text, caption, type);
  }

  // One-off texts: each call makes and frees a font of its own.
  void DrawTextA(const char* text, int x, int y, int height, DWORD color);
  void DrawTextA(const char* text, int x, int y, HFONT hFont, DWORD color);
  void DrawTextA(int x, int y, int height, DWORD color, const char* format, ...)
      KIV_PRINTF_LIKE(6, 7);
  void DrawTextA(int x, int y, HFONT hFont, DWORD color, const char* format, ...)
      KIV_PRINTF_LIKE(6, 7);

  // The debug line drawn under the frame rate every frame.
  void PrintDebug(const char* format, ...) KIV_PRINTF_LIKE(2, 3);

  // The character whose key went down at the last input update, or 0.
  char Getc();
  char GetChar() { return Getc(); }
  char GetKey() { return Getc(); }

 protected:
  // Called once the graphic manager is set up and cleared, so that a derived
  // frame can load its resources.
  virtual void OnGraphicInitializeEnded();

  std::string m_strDebug;
  std::string m_strWindowClassName;
  LPTHREAD_START_ROUTINE m_pMainMethod;
  int m_bFpsShow;
  int m_bBreak;
  int m_bEscEnd;
  int m_bFullscreen;
  CRokEzWindow m_window;
  CKivText m_txtDebug;
  CKivText m_txtFps;
  int m_nWidth;
  int m_nHeight;

 public:
  CKivGraphicManager grp;

 protected:
  CRokFPS m_fps;

 public:
  CKivInput input;

 private:
  static DWORD WINAPI MainMethodThreadProc(LPVOID pair);
  void DrawShadowed(CKivText& text, const char* str, int x, int y);
  void RunMainMethod(void* param);
  void RenewInputAfterEarlierStart();

  // Pacing statistics, kept only with KIV_FRAMESTATS=1.
  std::unique_ptr<kiv::frame::FrameStats> m_pStats;
  // `input` was set up by a start of this frame.
  bool m_bInputSetUp = false;
};
