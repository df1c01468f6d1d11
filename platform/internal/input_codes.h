// SDL's input codes in the platform's terms, for the window messages and the
// DirectInput devices alike: one key table gives both a key's DirectInput
// code and its virtual key, and the wheel's turn is read in one place.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kiv::platform::dinput {

// 0 when the scancode has no DIK code.
uint8_t DikFromScancode(SDL_Scancode sc);
// SDL_SCANCODE_UNKNOWN when the DIK code has no scancode.
SDL_Scancode ScancodeFromDik(uint8_t dik);
// The virtual key of the key's WM_KEYDOWN and WM_KEYUP; 0 when the key makes
// no key message.
int VirtualKeyFromScancode(SDL_Scancode sc);

// Wheel notches, positive away from the user, whichever way the system has
// the wheel turn the picture (SDL reports a "natural" wheel flipped).
// Wide enough to turn any int around.
inline int64_t WheelNotches(const SDL_MouseWheelEvent& wheel) {
  int64_t notches = wheel.y;
  return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches : notches;
}

}  // namespace kiv::platform::dinput
