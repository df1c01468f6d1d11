// Input seams: keys and mouse by DirectInput codes, virtual joysticks, and the
// input journal (recording and replaying the events a run receives).
#pragma once

#include <kiv/platform/windef.h>

#include <cstdint>
#include <string>

namespace kiv::automation {

// Keyboard by DIK code. The events travel the event path real keys use; the
// window is the one they are addressed to (nullptr: none in particular).
void PressDik(uint8_t dik, HWND hwnd = nullptr);
void ReleaseDik(uint8_t dik, HWND hwnd = nullptr);
// SDL scancode number used for a DIK code; 0 when the code has no key.
int ScancodeOfDik(uint8_t dik);
// DIK code of an SDL scancode number; 0 when none.
uint8_t DikOfScancode(int scancode);

// Mouse. Buttons are DirectInput's: 0 left, 1 right, 2 middle, 3..7 the rest.
void MoveMouse(int dx, int dy, HWND hwnd = nullptr);
void PressMouseButton(int button, HWND hwnd = nullptr);
void ReleaseMouseButton(int button, HWND hwnd = nullptr);
// Positive notches turn the wheel away from the user.
void TurnWheel(int notches, HWND hwnd = nullptr);

// Hat positions, combinable (Up | Left).
enum JoyHat : uint8_t { kHatCentred = 0, kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8 };

// A joystick that exists for the life of the object, seen by enumeration like
// a plugged-in one. Axis values are SDL's, -32768..32767.
class VirtualJoystick {
 public:
  VirtualJoystick(int axes, int buttons, int hats, const char* name = "kiv virtual joystick");
  // A game controller (a pad with the usual layout) instead of a plain
  // joystick. Its axes and buttons are numbered as SDL numbers a game
  // controller's (SDL_CONTROLLER_AXIS_*, SDL_CONTROLLER_BUTTON_*); the
  // triggers rest at -32768.
  struct GamePad {};
  explicit VirtualJoystick(GamePad, const char* name = "kiv virtual pad");
  ~VirtualJoystick();
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;

  bool Ok() const { return m_instance >= 0; }
  void SetAxis(int axis, int16_t value);
  void SetButton(int button, bool down);
  void SetHat(int hat, uint8_t position);
  // Takes the joystick away as unplugging would; Plug brings a new one with
  // the same make back.
  void Unplug();
  void Plug();
  bool Plugged() const { return m_instance >= 0 && m_plugged; }

 private:
  void Attach();
  int m_axes, m_buttons, m_hats;
  std::string m_name;
  bool m_pad = false;
  int32_t m_instance = -1;
  bool m_plugged = false;
  void* m_handle = nullptr;
};

// The input journal. Recording writes every keyboard, mouse and text event
// that reaches the event path, with the frame it arrived in; replay feeds a
// journal back at the same frames and drops live input. KIV_RECORD=file and
// KIV_REPLAY=file start these at the first event or present of a run.
bool StartInputRecording(const std::string& path, std::string* error = nullptr);
bool StartInputReplay(const std::string& path, std::string* error = nullptr);
// Ends recording (flushing the file) and replay.
void StopInputJournal();
bool InputReplayActive();

}  // namespace kiv::automation
