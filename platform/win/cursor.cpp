// The cursor's display count and coordinates between screen and client.
#include "window_impl.h"

#include <kiv/platform/automation/window.h>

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

BOOL GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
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
