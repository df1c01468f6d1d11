// Keyboard and mouse injection by DirectInput codes, through the event path
// real devices use.
#include <kiv/platform/automation/input.h>

#include "dinput_internal.h"
#include "sdl_platform.h"

#include <mutex>

namespace kiv::automation {
namespace {

// 0 stands for no window, both for a null handle and for one that has no SDL window.
uint32_t WindowIdOf(HWND hwnd) {
  SDL_Window* w = hwnd ? platform::SdlWindowFromHwnd(hwnd) : nullptr;
  return w ? SDL_GetWindowID(w) : 0;
}

void Send(SDL_Event& e) {
  platform::dinput::Hub::Get();  // the devices' state follows from the first event on
  platform::DispatchEvent(e);
}

// A code without a scancode sends nothing. The modifier mask and repeat flag stay 0 even while an
// injected Shift is down, and a second press without a release is no new press to the hub.
void SendKey(uint8_t dik, bool down, HWND hwnd) {
  SDL_Scancode sc = platform::dinput::ScancodeFromDik(dik);
  if (sc == SDL_SCANCODE_UNKNOWN) return;
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.timestamp = SDL_GetTicks();
  e.key.windowID = WindowIdOf(hwnd);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  Send(e);
}

// Where injected motion has taken the pointer, in the window's coordinates.
std::mutex g_pointerMutex;
// One position serves all windows. It starts at 0,0 and follows injected motion only, not the real
// mouse.
int g_pointerX = 0, g_pointerY = 0;
uint32_t g_buttons = 0;

void SendButton(int button, bool down, HWND hwnd) {
  uint8_t sdlButton = platform::dinput::SdlButtonFromMouseButton(button);
  if (!sdlButton) return;
  SDL_Event e{};
  {
    std::lock_guard lock(g_pointerMutex);
    // SDL_BUTTON(n) is bit n - 1, so SDL button 3 sets the value 4. MoveMouse sends this mask with
    // each motion.
    if (down) g_buttons |= SDL_BUTTON(sdlButton);
    else g_buttons &= ~SDL_BUTTON(sdlButton);
    e.button.x = g_pointerX;
    e.button.y = g_pointerY;
  }
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.timestamp = SDL_GetTicks();
  e.button.windowID = WindowIdOf(hwnd);
  e.button.button = sdlButton;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  Send(e);
}

}  // namespace

void PressDik(uint8_t dik, HWND hwnd) { SendKey(dik, true, hwnd); }
void ReleaseDik(uint8_t dik, HWND hwnd) { SendKey(dik, false, hwnd); }

int ScancodeOfDik(uint8_t dik) { return platform::dinput::ScancodeFromDik(dik); }

uint8_t DikOfScancode(int scancode) {
  return platform::dinput::DikFromScancode(static_cast<SDL_Scancode>(scancode));
}

// Adds the movement to the shared position without clamping it to the window. From 0,0, moves of
// (10, 5) and (-3, 0) end at 7,5, the second event carrying xrel -3. The lock is let go before
// Send, so that a listener may inject input in turn.
void MoveMouse(int dx, int dy, HWND hwnd) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.timestamp = SDL_GetTicks();
  e.motion.windowID = WindowIdOf(hwnd);
  {
    std::lock_guard lock(g_pointerMutex);
    g_pointerX += dx;
    g_pointerY += dy;
    e.motion.x = g_pointerX;
    e.motion.y = g_pointerY;
    e.motion.state = g_buttons;
  }
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  Send(e);
}

void PressMouseButton(int button, HWND hwnd) { SendButton(button, true, hwnd); }
void ReleaseMouseButton(int button, HWND hwnd) { SendButton(button, false, hwnd); }

// Only vertical turns can be sent; the sign of notches is passed on as it is, with the direction
// marked as not flipped.
void TurnWheel(int notches, HWND hwnd) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.timestamp = SDL_GetTicks();
  e.wheel.windowID = WindowIdOf(hwnd);
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Send(e);
}

}  // namespace kiv::automation
