// Where the input devices' mouse events have put the pointer, for the
// window family's cursor.
#pragma once

#include <cstdint>

namespace kiv::platform::dinput {

// Client coordinates of the window the last mouse event was addressed to
// (window id 0: none named, as with replayed events). Unknown until a mouse
// event has come.
struct Pointer {
  bool known = false;
  uint32_t windowId = 0;
  int x = 0;
  int y = 0;
};

// Counts as a read of the input, as a device's read does, so that a replayed
// journal feeds its events in before the same query.
Pointer ReadPointer();

}  // namespace kiv::platform::dinput
