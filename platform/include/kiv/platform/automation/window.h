// Test seams of the window layer: events injected into a window's event path,
// message boxes captured and answered, the desktop size of headless runs.
#pragma once

#include <kiv/platform/windef.h>

#include <string>
#include <vector>

namespace kiv::automation {

// Each injection travels the real path (SDL's queue, the listeners, then the
// window procedure). When it returns true the event has been dispatched: it
// waits (bounded) for the thread that pumps the window, pumps itself when it
// is that thread, or, when nobody pumps, dispatches on the calling thread.
// Returns false for an unknown window or when the pump did not answer in time.
bool InjectKey(HWND hwnd, int sdlScancode, bool down, bool repeat = false);
// Client coordinates; the relative motion is taken from the last position.
bool InjectMouseMove(HWND hwnd, int x, int y);
// Buttons are numbered as SDL numbers them: 1 left, 2 middle, 3 right, 4, 5.
bool InjectMouseButton(HWND hwnd, int button, bool down, int x, int y);
bool InjectMouseWheel(HWND hwnd, int dx, int dy);
bool InjectFocus(HWND hwnd, bool gained);
// The close box or the window manager's close request.
bool InjectClose(HWND hwnd);

// Waits until the window's thread has taken everything pending now (events
// and posted messages), also when it has yet to start pumping; false on
// timeout or unknown window.
bool WaitWindowIdle(HWND hwnd, int timeoutMs = 2000);

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;  // as passed; empty when none was given
  bool hasCaption = false;
  UINT type = 0;
  int answer = 0;
};

// While capturing, boxes are neither shown nor printed: they are recorded and
// answered at once from the queue of answers, else with their default button.
// Every box is recorded, capturing or not.
void CaptureMessageBoxes(bool on);
void QueueMessageBoxAnswer(int answer);
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// Waits until at least `count` boxes were recorded; false on timeout.
bool WaitForMessageBoxes(size_t count, int timeoutMs);

// The screen size reported by GetDeviceCaps(HORZRES/VERTRES). Without a set
// size, headless runs use KIV_SCREEN_SIZE=WxH, else 1024x768, and runs with a
// display the real desktop.
void SetDesktopSize(int width, int height);
void ResetDesktopSize();

// The cursor's display count (shown while it is 0 or more).
int CursorDisplayCount();

}  // namespace kiv::automation
