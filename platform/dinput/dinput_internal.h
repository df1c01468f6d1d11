// Shared state of the DirectInput implementation: the SDL scancode table, the
// keyboard and mouse state gathered from the event path, and the joystick
// enumeration with its stable instance identities.
#pragma once

#include <kiv/platform/dinput.h>

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv::platform::dinput {

// 0 when the scancode has no DIK code.
uint8_t DikFromScancode(SDL_Scancode sc);
// SDL_SCANCODE_UNKNOWN when the DIK code has no scancode.
SDL_Scancode ScancodeFromDik(uint8_t dik);
// DirectInput button index 0..7 of an SDL mouse button, or -1.
int MouseButtonFromSdl(uint8_t sdlButton);
uint8_t SdlButtonFromMouseButton(int index);

// One wheel notch in DirectInput's units.
constexpr int kWheelDelta = 120;

struct MouseTotals {
  int64_t x = 0;
  int64_t y = 0;
  int64_t z = 0;
  uint8_t buttons[8] = {};
  // Times each button went down, so that a reader can report a press that is
  // over by the time it reads.
  uint32_t presses[8] = {};
};

// Keys as the event path has shown them: held now, and the times each went
// down (for presses that end before the next read).
struct KeyTotals {
  uint8_t down[256] = {};
  uint32_t presses[256] = {};
};

// Keyboard and mouse as the event path has shown them so far. Events arrive on
// a window's thread; devices read on the game's thread.
class Hub {
 public:
  static Hub& Get();

  KeyTotals Keys();
  MouseTotals Mouse();
  // Focus losses seen for a window; a change since acquisition means the
  // device has lost its acquisition.
  uint64_t FocusLosses(HWND hwnd);

  void OnEvent(const SDL_Event& e);

 private:
  Hub();
  std::mutex m_mutex;
  KeyTotals m_keys;
  MouseTotals m_mouse;
  std::unordered_map<HWND, uint64_t> m_focusLosses;
};

// The input journal around every keyboard and mouse read: events due for
// replay are fed first, and recording learns that this frame's input has been
// read (implemented with the journal).
void JournalBeforeRead();
void JournalAfterRead();

// Starts SDL's joystick and game-controller subsystems once.
bool EnsureJoysticks();

struct JoystickEntry {
  int deviceIndex;
  GUID guidInstance;
  GUID guidProduct;
  bool gameController;
  std::string name;
};
// The attached joysticks in SDL's device order. Instance identities stay the
// same across runs for the same controllers on the same ports.
std::vector<JoystickEntry> ListJoysticks();

}  // namespace kiv::platform::dinput
