// Device contexts as far as the window layer needs them: the screen's size.
#include "window_impl.h"

#include <kiv/platform/automation/window.h>

#include "platform/internal/faults_internal.h"

#include <cstdio>
#include <cstdlib>

namespace kiv::platform::win {
namespace {

// Hands out device contexts that are plain numbers in a map, and answers capability queries for
// those still in it. The answers describe the desktop, whichever window a context was made for.
// Its size comes from the automation setting, else SDL's display, else the environment or a
// default. One mutex guards both the map and the set size.
std::mutex g_dcMutex;
std::map<uintptr_t, HWND> g_dcs;  // handle -> window (nullptr: the screen)
uintptr_t g_nextDc = 0x30010;
int g_setW = 0, g_setH = 0;

void DesktopSize(int& w, int& h) {
  {
    std::lock_guard lock(g_dcMutex);
    // Both must be positive, so the zeros of ResetDesktopSize bring the real size back.
    if (g_setW > 0 && g_setH > 0) {
      w = g_setW;
      h = g_setH;
      return;
    }
  }
  if (!IsHeadless() && EnsureSdlVideo()) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      w = mode.w;
      h = mode.h;
      return;
    }
  }
  w = 1024;
  h = 768;
  if (const char* env = std::getenv("KIV_SCREEN_SIZE")) {
    int ew = 0, eh = 0;
    char tail = 0;
    // The extra %c catches trailing text: "800x600" converts two fields and is taken, "800x600p"
    // converts three and is ignored.
    if (std::sscanf(env, "%dx%d%c", &ew, &eh, &tail) == 2 && ew > 0 && eh > 0) {
      w = ew;
      h = eh;
    }
  }
}

}  // namespace
}  // namespace kiv::platform::win

using namespace kiv::platform::win;
namespace kp = kiv::platform;

HDC GetDC(HWND hwnd) {
  if (kp::TakeFault("GetDC")) return nullptr;
  if (hwnd && !FindWindow(hwnd)) return nullptr;
  std::lock_guard lock(g_dcMutex);
  uintptr_t h = g_nextDc;
  // Released numbers are not handed out again, so a stale handle does not come to name a newer
  // context.
  g_nextDc += 4;
  g_dcs[h] = hwnd;
  return reinterpret_cast<HDC>(h);
}

int ReleaseDC(HWND, HDC dc) {
  std::lock_guard lock(g_dcMutex);
  return g_dcs.erase(reinterpret_cast<uintptr_t>(dc)) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index) {
  {
    // Held for the lookup only: DesktopSize takes the same non-recursive mutex.
    std::lock_guard lock(g_dcMutex);
    if (!g_dcs.count(reinterpret_cast<uintptr_t>(dc))) return 0;
  }
  int w, h;
  switch (index) {
    case HORZRES:
      DesktopSize(w, h);
      return w;
    case VERTRES:
      DesktopSize(w, h);
      return h;
    case HORZSIZE:  // millimetres at 96 dots per inch
      DesktopSize(w, h);
      // 25.4 mm per inch over 96 dots, scaled to integers: 1024 pixels give 270.
      return w * 254 / 960;
    case VERTSIZE:
      DesktopSize(w, h);
      return h * 254 / 960;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case VREFRESH: return 60;
    default: return 0;
  }
}

HGDIOBJ GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x40010 + index * 4));
}

void kiv::automation::SetDesktopSize(int width, int height) {
  std::lock_guard lock(g_dcMutex);
  g_setW = width;
  g_setH = height;
}

void kiv::automation::ResetDesktopSize() { kiv::automation::SetDesktopSize(0, 0); }
