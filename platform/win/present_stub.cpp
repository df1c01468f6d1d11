// Placeholders until windows exist; replaced by the window implementation.
#include "sdl_platform.h"

namespace kiv::platform {
void PresentToWindow(HWND, const uint32_t*, int, int, int) {}
HWND HwndFromSdlWindowId(uint32_t) { return nullptr; }
SDL_Window* SdlWindowFromHwnd(HWND) { return nullptr; }
bool WindowHasFocus(HWND) { return true; }
}  // namespace kiv::platform
