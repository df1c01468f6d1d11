// Shared state of the DirectInput implementation: the SDL button codes, the
// keyboard and mouse state gathered from the event path, and the joystick
// enumeration with its stable instance identities.
#pragma once

#include "input_pointer.h"

#include <kiv/platform/dinput.h>

#include <SDL.h>

#include "input_codes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv::platform::dinput {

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

// Where a run is among its keyboard and mouse reads: the present the journal
// heard of last and the reads made since. The journal stamps each event with
// it, so that a replay can feed the event in just before the same read.
struct ReadPosition {
  uint64_t present = 0;
  uint32_t reads = 0;
};

// Keyboard and mouse as the event path has shown them so far. Events arrive on
// a window's thread; devices read on the game's thread.
class Hub {
 public:
  static Hub& Get();

  // The state as a device read takes it; the read counts in the position.
  KeyTotals ReadKeys();
  MouseTotals ReadMouse();
  // The pointer as a cursor query takes it. The query counts as a read, so
  // that a journal replays each motion before the same query it was seen by.
  Pointer ReadPointer();
  // The state without counting a read.
  KeyTotals Keys();
  MouseTotals Mouse();
  ReadPosition Position();
  // A frame was presented (or the journal starts): reads count from 0 again.
  void StartFrame(uint64_t presentCount);
  // Focus losses seen for a window; a change since acquisition means the
  // device has lost its acquisition.
  uint64_t FocusLosses(HWND hwnd);

  void OnEvent(const SDL_Event& e);

 private:
  Hub();
  std::mutex m_mutex;
  KeyTotals m_keys;
  MouseTotals m_mouse;
  Pointer m_pointer;
  ReadPosition m_position;
  std::unordered_map<HWND, uint64_t> m_focusLosses;
};

// The input journal (implemented with it): events due for replay are fed
// before every keyboard and mouse read, and the hub hands every event it
// takes to the recording with the position it arrived at (under the hub's
// lock, so that no read can come between the event and its stamp).
void JournalBeforeRead();
void JournalRecord(const SDL_Event& e, ReadPosition at);
// Reads a journal's text as a replay would (without replaying it): true and
// the number of events when every line is sound, else false and the reason.
bool ReadJournalText(const std::string& text, size_t* events, std::string* reason);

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
