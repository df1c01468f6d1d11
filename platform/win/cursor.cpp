// The cursor's display count and coordinates between screen and client.
#include "window_impl.h"

#include <kiv/platform/automation/window.h>

#include "input_pointer.h"

namespace kiv::platform::win {
namespace {
std::atomic<int> g_cursorCount{0};
}
}  // namespace kiv::platform::win

using namespace kiv::platform::win;
namespace kp = kiv::platform;

int ShowCursor(BOOL show) {
  int before = g_cursorCount.load();
  int now = show ? g_cursorCount.fetch_add(1) + 1 : g_cursorCount.fetch_sub(1) - 1;
  bool crossed = (before >= 0) != (now >= 0);
  if (crossed && !kp::IsHeadless() && kp::EnsureSdlVideo()) SDL_ShowCursor(now >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return now;
}

// The cursor is where the mouse events the input devices saw have put it (real,
// injected or replayed alike), so that a replayed run finds it where the
// recorded one did. Events that name no window are taken as addressed to the
// window made last.
BOOL GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  kp::dinput::Pointer pointer = kp::dinput::ReadPointer();
  bool journal = kp::InputJournalActive();
  if (pointer.known || journal) {
    HWND h = pointer.windowId ? kp::HwndFromSdlWindowId(pointer.windowId) : nullptr;
    if (!h) h = NewestWindow();
    POINT at{pointer.x, pointer.y};
    if (h) ClientToScreen(h, &at);
    *p = at;
    return TRUE;
  }
  // Before any mouse event the desktop's own pointer (none when headless).
  if (!kp::IsHeadless() && kp::EnsureSdlVideo()) {
    int x, y;
    SDL_GetGlobalMouseState(&x, &y);
    *p = POINT{x, y};
    return TRUE;
  }
  *p = TrackedMousePos();
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT p) {
  auto w = FindWindow(hwnd);
  if (!w || !p) return FALSE;
  std::lock_guard lock(w->mutex);
  p->x -= w->clientX;
  p->y -= w->clientY;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT p) {
  auto w = FindWindow(hwnd);
  if (!w || !p) return FALSE;
  std::lock_guard lock(w->mutex);
  p->x += w->clientX;
  p->y += w->clientY;
  return TRUE;
}

int kiv::automation::CursorDisplayCount() { return g_cursorCount.load(); }
