// Virtual joysticks for tests, seen by the DirectInput enumeration like
// plugged-in controllers.
#include <kiv/platform/automation/input.h>

#include "dinput_internal.h"

#include <cstring>

namespace kiv::automation {

VirtualJoystick::VirtualJoystick(int axes, int buttons, int hats, const char* name)
    : m_axes(axes), m_buttons(buttons), m_hats(hats), m_name(name ? name : "") {
  if (platform::dinput::EnsureJoysticks()) Attach();
}

VirtualJoystick::VirtualJoystick(GamePad, const char* name)
    : m_axes(SDL_CONTROLLER_AXIS_MAX), m_buttons(SDL_CONTROLLER_BUTTON_MAX), m_hats(0),
      m_name(name ? name : ""), m_pad(true) {
  if (platform::dinput::EnsureJoysticks()) Attach();
}

VirtualJoystick::~VirtualJoystick() { Unplug(); }

// Sets m_plugged only after both the attach and the open succeed, so a failure leaves the setters
// nothing to write to. The device index holds only until the device list changes, which is why the
// instance ID is kept for Unplug.
void VirtualJoystick::Attach() {
  SDL_VirtualJoystickDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  // SDL maps a virtual game controller's buttons and axes in its own order.
  desc.type = m_pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = static_cast<Uint16>(m_axes);
  desc.nbuttons = static_cast<Uint16>(m_buttons);
  desc.nhats = static_cast<Uint16>(m_hats);
  desc.name = m_name.c_str();
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return;
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  if (!joy) {
    // With no handle kept, nothing could detach the device later, so it leaves the list at once.
    SDL_JoystickDetachVirtual(index);
    return;
  }
  m_instance = SDL_JoystickInstanceID(joy);
  m_handle = joy;
  m_plugged = true;
  // Virtual axes start at 0 already; hats centred, buttons up. A trigger at
  // 0 would be half pulled.
  if (m_pad) {
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  // SDL applies virtual values at an update, so this makes the released triggers readable straight
  // after Attach.
  SDL_JoystickUpdate();
}

// Only hands the value to SDL, which applies it at the next SDL_JoystickUpdate.
void VirtualJoystick::SetAxis(int axis, int16_t value) {
  if (m_plugged) SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(m_handle), axis, value);
}

void VirtualJoystick::SetButton(int button, bool down) {
  if (m_plugged)
    SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(m_handle), button, down ? 1 : 0);
}

void VirtualJoystick::SetHat(int hat, uint8_t position) {
  if (m_plugged) SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(m_handle), hat, position);
}

// A second call does nothing, so the destructor may follow an explicit Unplug. Indices shift as
// devices come and go, so the current one is looked up by instance ID.
void VirtualJoystick::Unplug() {
  if (!m_plugged) return;
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == m_instance) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_JoystickClose(static_cast<SDL_Joystick*>(m_handle));
  m_handle = nullptr;
  m_plugged = false;
  SDL_JoystickUpdate();
}

// The check keeps a second Attach from overwriting a live handle. A replugged device gets a new
// instance ID.
void VirtualJoystick::Plug() {
  if (!m_plugged) Attach();
}

}  // namespace kiv::automation
