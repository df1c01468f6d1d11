// The game's single top-level window, pumped on the thread that starts it
// while the game's main method runs on a thread of its own.
#pragma once

#include <kiv/platform/windows.h>

// The library's default window, used by the input and sound set-up that is
// given no window. Null until a window is opened.
extern HWND g_hWndDefault;
// Points at the alive flag of the window opened last; the window procedure
// clears it when the window is asked to close.
extern int* g_pWindowAlive;
// Milliseconds left before the still mouse's cursor is hidden.
extern int g_nCursorShowTime;

void KivDefaultInitialize(HWND hWnd);
// Raises (code 0) when no window was opened yet.
HWND GetDefaultHwnd();

LRESULT CALLBACK EzWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

class CRokEzWindow {
 public:
  CRokEzWindow();
  CRokEzWindow(const CRokEzWindow& other);
  CRokEzWindow& operator=(const CRokEzWindow& other);
  virtual ~CRokEzWindow();

  // Opens the window, runs `threadProc(param)` on a new thread and pumps the
  // window's messages until that thread ends; always 0.
  int StartWindow(const char* title, const char* className, int x, int y, int width, int height,
                  unsigned long style, LPTHREAD_START_ROUTINE threadProc, void* param);
  int IsAlive();
  // Raises 0x00110001 when the window is not alive.
  HWND GetWindowHandle();
  void SetThreadExitTimeout(int waits);

 protected:
  int m_nThreadExitTimeout;
  int m_bAlive;  // read by the main-method thread, written by the window's
  HWND m_hWnd;
};

// A window with a flag the game clears when it wants to end.
class CRokEzGameManager : public CRokEzWindow {
 public:
  CRokEzGameManager();
  CRokEzGameManager(const CRokEzGameManager& other);
  CRokEzGameManager& operator=(const CRokEzGameManager& other);
  ~CRokEzGameManager() override;

  int IsGameAlive();
  void SetGameEnd();

 protected:
  int m_bGameAlive;
};
