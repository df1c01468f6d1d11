// Placeholder until windows exist: presentation has nowhere to go yet.
#include "sdl_platform.h"

namespace kiv::platform {
void PresentToWindow(HWND, const uint32_t*, int, int, int) {}
}  // namespace kiv::platform
