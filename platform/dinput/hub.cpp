/*
 * Turns SDL events into running keyboard, mouse and pointer state, and gives attached joysticks
 * lasting identities. The first Hub::Get registers OnEvent as a listener, so nothing is gathered
 * before it. OnEvent hands each event to the journal with the current position and then updates
 * the totals; readers get copies under the same mutex, and counted reads advance that position.
 * ListJoysticks stands apart from the hub: it starts SDL's subsystems once, then derives each
 * identity from the controller's GUID and its ordinal among twins.
 */
#include "dinput_internal.h"

#include "sdl_platform.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kiv::platform::dinput {

Hub& Hub::Get() {
  static Hub* hub = new Hub();  // lives as long as the event path may call it
  return *hub;
}

Hub::Hub() {
  AddEventListener([this](const SDL_Event& e) { OnEvent(e); });
}

// Counting and copying share one lock, so an event falls wholly before or after the read, in the
// totals and in its stamp alike. Unlike ReadPointer, this does not feed a replay first; that has
// to happen before the call.
KeyTotals Hub::ReadKeys() {
  std::lock_guard lock(m_mutex);
  ++m_position.reads;
  return m_keys;
}

MouseTotals Hub::ReadMouse() {
  std::lock_guard lock(m_mutex);
  ++m_position.reads;
  return m_mouse;
}

Pointer Hub::ReadPointer() {
  // Must run before the lock is taken: replayed events come back through OnEvent, which locks the
  // same non-recursive mutex.
  JournalBeforeRead();
  std::lock_guard lock(m_mutex);
  ++m_position.reads;
  return m_pointer;
}

Pointer ReadPointer() { return Hub::Get().ReadPointer(); }

KeyTotals Hub::Keys() {
  std::lock_guard lock(m_mutex);
  return m_keys;
}

MouseTotals Hub::Mouse() {
  std::lock_guard lock(m_mutex);
  return m_mouse;
}

ReadPosition Hub::Position() {
  std::lock_guard lock(m_mutex);
  return m_position;
}

void Hub::StartFrame(uint64_t presentCount) {
  std::lock_guard lock(m_mutex);
  m_position = ReadPosition{presentCount, 0};
}

uint64_t Hub::FocusLosses(HWND hwnd) {
  std::lock_guard lock(m_mutex);
  auto it = m_focusLosses.find(hwnd);
  return it == m_focusLosses.end() ? 0 : it->second;
}

void Hub::OnEvent(const SDL_Event& e) {
  std::lock_guard lock(m_mutex);
  // Takes the journal's lock inside the hub's, so journal code must not call into the hub while
  // holding its own.
  JournalRecord(e, m_position);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint8_t dik = DikFromScancode(e.key.keysym.scancode);
      if (!dik) break;
      bool down = e.type == SDL_KEYDOWN;
      // Tests the old state, so it has to precede the assignment. Down, repeat, up between two
      // reads leaves down at 0 and presses one higher.
      if (down && !m_keys.down[dik]) ++m_keys.presses[dik];  // repeats are no new press
      m_keys.down[dik] = down ? 0x80 : 0;
      break;
    }
    case SDL_MOUSEMOTION:
      m_mouse.x += e.motion.xrel;
      m_mouse.y += e.motion.yrel;
      m_pointer = Pointer{true, e.motion.windowID, e.motion.x, e.motion.y};
      break;
    case SDL_MOUSEWHEEL: {
      m_mouse.z += WheelNotches(e.wheel) * kWheelDelta;
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      m_pointer = Pointer{true, e.button.windowID, e.button.x, e.button.y};
      int b = MouseButtonFromSdl(e.button.button);
      if (b < 0) break;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (down && !m_mouse.buttons[b]) ++m_mouse.presses[b];
      m_mouse.buttons[b] = down ? 0x80 : 0;
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        ++m_focusLosses[HwndFromSdlWindowId(e.window.windowID)];
        // Releases that happen while another window has the focus never reach
        // us, so nothing counts as held once the focus has gone.
        std::memset(m_keys.down, 0, sizeof m_keys.down);
        // Presses and movement stay: they are running totals, and a reset would spoil a difference
        // taken against an earlier copy.
        std::memset(m_mouse.buttons, 0, sizeof m_mouse.buttons);
      }
      break;
    default:
      break;
  }
}

bool EnsureJoysticks() {
  NoteSdlThread();
  static std::once_flag once;
  static bool ok = false;
  // A failed start is remembered too: ok stays false and later calls do not try again.
  std::call_once(once, [] {
    // Foreground rules are ours to apply; SDL must report in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::unique_lock lock(SdlPumpLock());  // no window thread pumps meanwhile
    ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
  });
  return ok;
}

namespace {

uint32_t Fnv1a(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

GUID GuidFromBytes(const uint8_t b[16]) {
  GUID g;
  std::memcpy(&g.Data1, b, 4);
  std::memcpy(&g.Data2, b + 4, 2);
  std::memcpy(&g.Data3, b + 6, 2);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

// Two controllers of one make differ by an ordinal among their twins. A
// controller keeps its ordinal while it stays attached, and one plugged in
// takes the lowest ordinal no attached twin holds, so that unplugging a twin
// never moves the other onto its identity.
uint8_t TwinOrdinal(SDL_JoystickID id, const SDL_JoystickGUID& guid,
                    const std::vector<SDL_JoystickID>& present) {
  struct Twin {
    SDL_JoystickGUID guid;
    uint8_t ordinal;
  };
  static std::mutex mutex;
  static std::map<SDL_JoystickID, Twin> known;
  std::lock_guard lock(mutex);
  // Forgetting departed controllers first frees their ordinals. With twins 0 and 1 attached,
  // unplugging 0 leaves the other at 1, and the next twin plugged in gets 0.
  std::erase_if(known, [&](const auto& kv) {
    return std::find(present.begin(), present.end(), kv.first) == present.end();
  });
  if (auto it = known.find(id); it != known.end()) return it->second.ordinal;
  auto taken = [&](uint8_t ordinal) {
    for (const auto& [other, twin] : known)
      if (twin.ordinal == ordinal && std::memcmp(twin.guid.data, guid.data, 16) == 0) return true;
    return false;
  };
  uint8_t ordinal = 0;
  while (taken(ordinal)) ++ordinal;
  known[id] = Twin{guid, ordinal};
  return ordinal;
}

}  // namespace

std::vector<JoystickEntry> ListJoysticks() {
  std::vector<JoystickEntry> list;
  if (!EnsureJoysticks()) return list;
  int n = SDL_NumJoysticks();
  std::vector<SDL_JoystickID> present;
  // The list must be complete before the first TwinOrdinal call, which forgets every controller
  // missing from it.
  for (int i = 0; i < n; ++i) present.push_back(SDL_JoystickGetDeviceInstanceID(i));
  for (int i = 0; i < n; ++i) {
    SDL_JoystickGUID sg = SDL_JoystickGetDeviceGUID(i);
    uint8_t ordinal = TwinOrdinal(present[i], sg, present);

    JoystickEntry e;
    e.deviceIndex = i;
    e.guidProduct = GuidFromBytes(sg.data);
    uint8_t inst[16];
    std::memcpy(inst, sg.data, 16);
    uint32_t h = Fnv1a(sg.data, 16);
    h = Fnv1a(&ordinal, 1, h);
    std::memcpy(inst, &h, 4);
    // Twins share sg, so different ordinals always differ in this byte, even if their hashes in
    // the first four bytes should collide.
    inst[15] ^= ordinal;
    e.guidInstance = GuidFromBytes(inst);
    e.gameController = SDL_IsGameController(i) == SDL_TRUE;
    const char* name = SDL_JoystickNameForIndex(i);
    e.name = name ? name : "";
    list.push_back(std::move(e));
  }
  return list;
}

}  // namespace kiv::platform::dinput
