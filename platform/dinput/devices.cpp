/*
 * Implements DirectInput 8 keyboard, mouse and joystick devices over the input totals kept by Hub
 * and over SDL's joystick calls. The base class does the shared work: argument checks, faults,
 * acquisition and its loss; derived classes supply the data, names and counts. A caller sets a
 * data format, acquires, then reads: GetDeviceState passes through CheckReadable to ReadState, and
 * a device found lost there has to be acquired again. Hub's totals are not reset by a read here,
 * so the keyboard and mouse devices each hold their own baseline, taken at acquisition, and report
 * what changed since. MakeDevice chooses the class from a GUID.
 */
#include "devices.h"

#include "faults_internal.h"
#include "sdl_platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace kiv::platform::dinput {

namespace {

const char* KindName(DeviceKind k) {
  switch (k) {
    case DeviceKind::Keyboard: return "Keyboard";
    case DeviceKind::Mouse: return "Mouse";
    default: return "Joystick";
  }
}

// A fault may name the call alone or the call and the device kind. Asked on
// every read, so the name is put together without allocating.
std::optional<HRESULT> Fault(const char* call, DeviceKind kind) {
  char qualified[96];
  const char* k = KindName(kind);
  size_t n = std::strlen(call), m = std::strlen(k);
  // Room is needed for the colon and the terminator as well; a name too long for the buffer skips
  // the qualified lookup and only the bare call is asked for.
  if (n + 1 + m < sizeof qualified) {
    std::memcpy(qualified, call, n);
    qualified[n] = ':';
    std::memcpy(qualified + n + 1, k, m + 1);
    // The qualified name goes first, so "IDirectInputDevice8A::Acquire:Mouse" wins over a fault
    // set for the call on its own.
    if (auto hr = TakeFault(qualified)) return hr;
  }
  return TakeFault(call);
}

// dst must hold MAX_PATH bytes: a longer name is cut to MAX_PATH - 1 and the terminator is written
// in either case.
void CopyName(char* dst, const std::string& src) {
  size_t n = std::min(src.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

}  // namespace

HRESULT Device::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IDirectInputDevice8A) {
    AddRef();
    *ppv = static_cast<IDirectInputDevice8A*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::Release() {
  // The count is kept in a local because m_refs is gone once the object has deleted itself.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::GetCapabilities(LPDIDEVCAPS caps) {
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  std::memset(caps, 0, sizeof *caps);
  // The memset wiped the size the caller filled in, so it is put back.
  caps->dwSize = sizeof(DIDEVCAPS);
  caps->dwFlags = Attached() ? DIDC_ATTACHED : 0;
  // Count runs after dwFlags is set because the joystick adds its own flag to it with an OR.
  Count(caps);
  return DI_OK;
}

HRESULT Device::GetProperty(DIPROPID prop, LPDIPROPHEADER header) {
  if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
  if (prop == DIPROP_RANGE) {
    if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHow != DIPH_BYOFFSET)
      return DIERR_INVALIDPARAM;
    return GetRange(header->dwObj, reinterpret_cast<DIPROPRANGE*>(header));
  }
  if (prop == DIPROP_BUFFERSIZE) {
    if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
    // Matches SetProperty, which accepts a buffer size without storing it: the size reported stays
    // 0.
    reinterpret_cast<DIPROPDWORD*>(header)->dwData = 0;
    return DI_OK;
  }
  return DIERR_UNSUPPORTED;
}

HRESULT Device::SetProperty(DIPROPID prop, LPCDIPROPHEADER header) {
  if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
  // Properties are fixed while the device is acquired; the caller has to Unacquire first.
  if (m_acquired) return DIERR_ACQUIRED;
  if (prop == DIPROP_RANGE) {
    if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
    const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
    // An empty or reversed range is refused, so a stored range has its minimum below its maximum,
    // as Scale expects.
    if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
    if (header->dwHow == DIPH_DEVICE) {
      HRESULT hr = DIERR_UNSUPPORTED;
      // A device-wide range is tried on the eight axis offsets 0, 4, ... 28, and the call succeeds
      // if at least one axis takes it.
      for (DWORD ofs = DIJOFS_X; ofs <= DIJOFS_SLIDER(1); ofs += 4) {
        HRESULT one = SetRange(ofs, r);
        if (SUCCEEDED(one)) hr = DI_OK;
      }
      return hr;
    }
    return SetRange(header->dwObj, r);
  }
  // No buffered data is offered; a buffer size is accepted and has no effect.
  if (prop == DIPROP_BUFFERSIZE) return DI_PROPNOEFFECT;
  return DIERR_UNSUPPORTED;
}

HRESULT Device::Acquire() {
  if (auto hr = Fault("IDirectInputDevice8A::Acquire", m_kind)) return *hr;
  // A zero m_formatSize stands for no data format yet, and without one no read could be given a
  // size.
  if (m_formatSize == 0) return DIERR_INVALIDPARAM;
  if (m_coopSet && (m_coop & DISCL_FOREGROUND) && !WindowHasFocus(m_hwnd))
    return DIERR_OTHERAPPHASPRIO;
  // Tested before the already-acquired case, so that a device whose controller has gone is
  // reported as unplugged and loses its acquisition instead of answering DI_NOEFFECT.
  if (!Reattach()) {
    m_acquired = false;
    return DIERR_UNPLUGGED;
  }
  // Acquiring twice leaves the baselines alone; running OnAcquired again would drop presses and
  // movement not yet read.
  if (m_acquired) return DI_NOEFFECT;
  m_acquired = true;
  // CheckReadable compares this count later to notice focus that was lost and regained between two
  // reads.
  m_lossesAtAcquire = Hub::Get().FocusLosses(m_hwnd);
  OnAcquired();
  return DI_OK;
}

HRESULT Device::Unacquire() {
  if (!m_acquired) return DI_NOEFFECT;
  m_acquired = false;
  return DI_OK;
}

// Gate for Poll and GetDeviceState. The call that discovers the loss returns DIERR_INPUTLOST and
// clears m_acquired, so the following ones return DIERR_NOTACQUIRED until Acquire succeeds.
// Devices without foreground access skip the focus test.
HRESULT Device::CheckReadable() {
  if (!m_acquired) return DIERR_NOTACQUIRED;
  bool foreground = m_coopSet && (m_coop & DISCL_FOREGROUND);
  if (foreground &&
      (!WindowHasFocus(m_hwnd) || Hub::Get().FocusLosses(m_hwnd) != m_lossesAtAcquire)) {
    m_acquired = false;
    return DIERR_INPUTLOST;
  }
  if (!Attached()) {
    m_acquired = false;
    return DIERR_INPUTLOST;
  }
  return DI_OK;
}

HRESULT Device::GetDeviceState(DWORD size, LPVOID data) {
  if (auto hr = Fault("IDirectInputDevice8A::GetDeviceState", m_kind)) return *hr;
  // The zero test matters by itself: a size of 0 would otherwise match a format that was not set.
  if (!data || m_formatSize == 0 || size != m_formatSize) return DIERR_INVALIDPARAM;
  // Comes before CheckReadable, so it also happens for a read that is then refused.
  if (m_kind != DeviceKind::Joystick) JournalBeforeRead();
  HRESULT hr = CheckReadable();
  if (FAILED(hr)) return hr;
  std::memset(data, 0, size);
  ReadState(data);
  return DI_OK;
}

HRESULT Device::SetDataFormat(LPCDIDATAFORMAT format) {
  if (auto hr = Fault("IDirectInputDevice8A::SetDataFormat", m_kind)) return *hr;
  if (!format) return DIERR_INVALIDPARAM;
  if (m_acquired) return DIERR_ACQUIRED;
  // Only the total size selects the layout; the format's object table is not consulted, and
  // ReadState writes the standard structure of that size.
  if (!FormatFits(format->dwDataSize)) return DIERR_INVALIDPARAM;
  m_formatSize = format->dwDataSize;
  return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  if (auto hr = Fault("IDirectInputDevice8A::SetCooperativeLevel", m_kind)) return *hr;
  bool excl = flags & DISCL_EXCLUSIVE, nonExcl = flags & DISCL_NONEXCLUSIVE;
  bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
  // Exactly one flag of each pair is required. Equality catches both and neither: DISCL_FOREGROUND
  // alone leaves excl and nonExcl both false and is refused.
  if (excl == nonExcl || fg == bg) return DIERR_INVALIDPARAM;
  // Foreground access is tied to a window; without one it can never be given.
  if (fg && !hwnd) return E_HANDLE;
  m_hwnd = hwnd;
  m_coop = flags;
  m_coopSet = true;
  return DI_OK;
}

HRESULT Device::GetDeviceInfo(DIDEVICEINSTANCEA* info) {
  if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
  std::memset(info, 0, sizeof *info);
  info->dwSize = sizeof(DIDEVICEINSTANCEA);
  Describe(info);
  return DI_OK;
}

HRESULT Device::Poll() {
  if (auto hr = Fault("IDirectInputDevice8A::Poll", m_kind)) return *hr;
  HRESULT hr = CheckReadable();
  if (FAILED(hr)) return hr;
  // The base has nothing to fetch on a poll; JoystickDevice overrides this and returns DI_OK.
  return DI_NOEFFECT;
}

// ---------------------------------------------------------------- presses

namespace {

// The presses of N controls that one reader has not reported yet. A control
// pressed since the reader's previous read reads as down even if it is up
// again, so that a tap shorter than a frame is not lost: for that read only,
// or, in a program that presents frames, for every read until the next
// present, so that all the queries of one frame agree on it.
template <size_t N>
class PressLatch {
 public:
  // Presses made so far are not this reader's (at acquisition).
  void Forget(const uint32_t (&presses)[N]) {
    std::copy(presses, presses + N, m_seen.begin());
    Unlatch();
  }

  // Compares press counts with those last seen. If a key's count goes from 3 to 4 and the key is
  // already up, out gets 0x80; with frames being presented it stays 0x80 until the present count
  // changes, then follows down again. Several presses between two reads show as one.
  void Apply(const uint32_t (&presses)[N], const uint8_t (&down)[N], uint8_t* out) {
    uint64_t present = PresentCount();
    bool newFrame = m_hasRead && present != m_lastPresent;
    // Once set this stays set, even across Forget, so the change from per-read to per-frame
    // latching happens once per reader.
    m_framed = m_framed || newFrame;
    // Old latches must go before new presses are looked for, or a tap would carry over into the
    // next frame.
    if (!m_framed || newFrame) Unlatch();
    m_hasRead = true;
    m_lastPresent = present;
    // Most reads find no press since the last one and nothing latched.
    if (m_latchedCount == 0 && std::equal(presses, presses + N, m_seen.begin())) {
      std::copy(down, down + N, out);
      return;
    }
    for (size_t i = 0; i < N; ++i) {
      // Tested for difference, not for greater, so a counter that wraps round to 0 still counts as
      // a press.
      if (presses[i] != m_seen[i]) {
        m_seen[i] = presses[i];
        // Counts only controls not latched yet, keeping m_latchedCount equal to the number of true
        // entries, on which the shortcut above and Unlatch both rely.
        m_latchedCount += !m_latched[i];
        m_latched[i] = true;
      }
      out[i] = m_latched[i] ? 0x80 : down[i];
    }
  }

 private:
  void Unlatch() {
    if (m_latchedCount == 0) return;
    m_latched.fill(false);
    m_latchedCount = 0;
  }

  std::array<uint32_t, N> m_seen{};
  std::array<bool, N> m_latched{};
  size_t m_latchedCount = 0;
  bool m_hasRead = false;
  bool m_framed = false;  // presents have come between two of this reader's reads
  uint64_t m_lastPresent = 0;
};

// ---------------------------------------------------------------- keyboard

class KeyboardDevice final : public Device {
 public:
  KeyboardDevice() : Device(DeviceKind::Keyboard) {}

 protected:
  bool FormatFits(DWORD size) const override { return size == 256; }
  // Presses made before acquisition are not reported, though a key still held shows through its
  // down state.
  void OnAcquired() override { m_presses.Forget(Hub::Get().Keys().presses); }
  void ReadState(void* data) override {
    KeyTotals now = Hub::Get().ReadKeys();
    m_presses.Apply(now.presses, now.down, static_cast<uint8_t*>(data));
  }
  void Describe(DIDEVICEINSTANCEA* info) override {
    info->guidInstance = GUID_SysKeyboard;
    info->guidProduct = GUID_SysKeyboard;
    info->dwDevType = DI8DEVTYPE_KEYBOARD;
    CopyName(info->tszInstanceName, "Keyboard");
    CopyName(info->tszProductName, "Keyboard");
  }
  void Count(DIDEVCAPS* caps) override {
    caps->dwDevType = DI8DEVTYPE_KEYBOARD;
    caps->dwButtons = 256;
  }

 private:
  PressLatch<256> m_presses;
};

// ---------------------------------------------------------------- mouse

LONG ClampLong(int64_t v) {
  // The totals are 64-bit, so a difference may not fit a LONG; it is held at the limit instead of
  // wrapping to the opposite direction.
  return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

class MouseDevice final : public Device {
 public:
  MouseDevice() : Device(DeviceKind::Mouse) {}

 protected:
  bool FormatFits(DWORD size) const override {
    return size == sizeof(DIMOUSESTATE2) || size == sizeof(DIMOUSESTATE);
  }
  // Movement and presses are counted from the moment of acquisition.
  void OnAcquired() override {
    m_last = Hub::Get().Mouse();
    m_presses.Forget(m_last.presses);
  }
  void ReadState(void* data) override {
    MouseTotals now = Hub::Get().ReadMouse();
    DIMOUSESTATE2 s{};
    // Relative movement: if the x total goes from 100 to 130 this read gives 30, and the next one
    // 0 if the mouse rests, because m_last moves up to now.
    s.lX = ClampLong(now.x - m_last.x);
    s.lY = ClampLong(now.y - m_last.y);
    s.lZ = ClampLong(now.z - m_last.z);
    m_presses.Apply(now.presses, now.buttons, s.rgbButtons);
    m_last = now;
    // DIMOUSESTATE is the leading part of DIMOUSESTATE2, so the short format gets the same data
    // with only the first four buttons.
    std::memcpy(data, &s, m_formatSize);
  }
  void Describe(DIDEVICEINSTANCEA* info) override {
    info->guidInstance = GUID_SysMouse;
    info->guidProduct = GUID_SysMouse;
    info->dwDevType = DI8DEVTYPE_MOUSE;
    CopyName(info->tszInstanceName, "Mouse");
    CopyName(info->tszProductName, "Mouse");
  }
  void Count(DIDEVCAPS* caps) override {
    caps->dwDevType = DI8DEVTYPE_MOUSE;
    caps->dwAxes = 3;
    caps->dwButtons = 8;
  }

 private:
  MouseTotals m_last;
  PressLatch<8> m_presses;
};

// ---------------------------------------------------------------- joystick

constexpr int kAxes = 8;  // X Y Z Rx Ry Rz Slider0 Slider1
constexpr DWORD kCentred = 0xFFFFFFFFu;

// Angles are in hundredths of a degree clockwise from up. Combinations not listed, such as up with
// down, read as centred.
DWORD PovFromHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kCentred;
  }
}

// A joystick or game controller opened through SDL. The axis index is the same throughout: offset
// / 4, the position in m_range and the position in the axes array of ReadState.
class JoystickDevice final : public Device {
 public:
  explicit JoystickDevice(const JoystickEntry& entry) : Device(DeviceKind::Joystick), m_entry(entry) {
    // The default range until the caller sets one; it stays with the device when a controller is
    // taken back by Reattach.
    for (auto& r : m_range) r = {0, 65535};
    Open(entry.deviceIndex);
  }

 protected:
  ~JoystickDevice() override { Close(); }

  bool FormatFits(DWORD size) const override {
    return size == sizeof(DIJOYSTATE2) || size == sizeof(DIJOYSTATE);
  }
  bool Attached() override { return m_joy && SDL_JoystickGetAttached(m_joy); }
  // A controller plugged in again under the same identity is taken back.
  bool Reattach() override {
    if (Attached()) return true;
    for (const JoystickEntry& e : ListJoysticks()) {
      if (e.guidInstance == m_entry.guidInstance) {
        Close();
        // The entry is replaced before Open, which reads gameController from it, and after Close,
        // which frees the old handles.
        m_entry = e;
        Open(e.deviceIndex);
        return Attached();
      }
    }
    return false;
  }
  void ReadState(void* data) override {
    // A read right after Poll gives what Poll fetched, as a polled device
    // does; a read without one fetches for itself.
    if (!m_polled) SDL_JoystickUpdate();
    // One poll serves one read; the next read without a poll updates SDL itself.
    m_polled = false;
    DIJOYSTATE2 s{};
    LONG* axes[kAxes] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz, &s.rglSlider[0],
                         &s.rglSlider[1]};
    // Axes the hardware lacks stay at the middle of their range, not at 0, which could be an
    // extreme.
    for (int i = 0; i < kAxes; ++i) *axes[i] = Scale(i, 0);
    // The cleared value 0 would mean up, so each hat starts as centred.
    for (DWORD& p : s.rgdwPOV) p = kCentred;
    if (m_pad) ReadPad(s, axes);
    else ReadRaw(s, axes);
    // DIJOYSTATE is the leading part of DIJOYSTATE2; the short format ends after 32 buttons.
    std::memcpy(data, &s, m_formatSize);
  }
  HRESULT GetRange(DWORD ofs, DIPROPRANGE* r) override {
    int i = AxisOfOffset(ofs);
    if (i < 0) return DIERR_OBJECTNOTFOUND;
    r->lMin = m_range[i].min;
    r->lMax = m_range[i].max;
    return DI_OK;
  }
  HRESULT SetRange(DWORD ofs, const DIPROPRANGE* r) override {
    int i = AxisOfOffset(ofs);
    if (i < 0) return DIERR_OBJECTNOTFOUND;
    m_range[i] = {r->lMin, r->lMax};
    return DI_OK;
  }
  void Describe(DIDEVICEINSTANCEA* info) override {
    info->guidInstance = m_entry.guidInstance;
    info->guidProduct = m_entry.guidProduct;
    info->dwDevType = m_entry.gameController ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
    CopyName(info->tszInstanceName, m_entry.name);
    CopyName(info->tszProductName, m_entry.name);
  }
  void Count(DIDEVCAPS* caps) override {
    caps->dwDevType = m_entry.gameController ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
    caps->dwFlags |= DIDC_POLLEDDEVICE;
    if (!m_joy) return;
    caps->dwAxes = std::min(SDL_JoystickNumAxes(m_joy), kAxes);
    caps->dwButtons = std::min(SDL_JoystickNumButtons(m_joy), 128);
    caps->dwPOVs = std::min(SDL_JoystickNumHats(m_joy), 4);
  }

 public:
  bool IsOpen() const { return m_joy != nullptr; }

  HRESULT Poll() override {
    if (auto hr = TakeFault("IDirectInputDevice8A::Poll:Joystick")) return *hr;
    if (auto hr = TakeFault("IDirectInputDevice8A::Poll")) return *hr;
    // Updated first, so that CheckReadable sees the current attachment and the following read has
    // fresh values.
    SDL_JoystickUpdate();
    HRESULT hr = CheckReadable();
    // Remembered only if the poll succeeded; otherwise a later read fetches for itself.
    m_polled = SUCCEEDED(hr);
    return FAILED(hr) ? hr : DI_OK;
  }

 private:
  struct Range {
    LONG min, max;
  };

  // Maps a DIJOYSTATE offset to an axis index, for example 20 to 5 (Rz); misaligned offsets and
  // those past the second slider give -1.
  static int AxisOfOffset(DWORD ofs) {
    if (ofs % 4 != 0 || ofs > DIJOFS_SLIDER(1)) return -1;
    return static_cast<int>(ofs / 4);
  }

  // SDL's -32768..32767 onto the axis range, the rest position on its middle.
  LONG Scale(int axis, Sint16 v) const {
    // 64-bit arithmetic, since hi - lo of a wide range and its product with v can exceed 32 bits.
    int64_t lo = m_range[axis].min, hi = m_range[axis].max;
    int64_t c = lo + (hi - lo) / 2;
    // Each half has its own divisor so that both ends are reached exactly. For 0..65535 the middle
    // c is 32767: -32768 gives 32767 - 32767 = 0, and 32767 gives 32767 + 32768 = 65535.
    if (v < 0) return static_cast<LONG>(c + (static_cast<int64_t>(v) * (c - lo)) / 32768);
    return static_cast<LONG>(c + (static_cast<int64_t>(v) * (hi - c)) / 32767);
  }

  void ReadRaw(DIJOYSTATE2& s, LONG* axes[]) {
    // The limits of 8 axes, 128 buttons and 4 hats are the array sizes of DIJOYSTATE2; further
    // controls are ignored.
    int na = std::min(SDL_JoystickNumAxes(m_joy), kAxes);
    for (int i = 0; i < na; ++i) *axes[i] = Scale(i, SDL_JoystickGetAxis(m_joy, i));
    int nb = std::min(SDL_JoystickNumButtons(m_joy), 128);
    for (int i = 0; i < nb; ++i) s.rgbButtons[i] = SDL_JoystickGetButton(m_joy, i) ? 0x80 : 0;
    int nh = std::min(SDL_JoystickNumHats(m_joy), 4);
    for (int i = 0; i < nh; ++i) s.rgdwPOV[i] = PovFromHat(SDL_JoystickGetHat(m_joy, i));
  }

  // Game controllers in the layout pads have under DirectInput: sticks on
  // X/Y and Rx/Ry, triggers on Z and Rz, the face buttons first, the pad on
  // the first hat.
  void ReadPad(DIJOYSTATE2& s, LONG* axes[]) {
    // The order is that of the axes array: X, Y, Z, Rx, Ry, Rz. SDL reports triggers from 0 to
    // 32767, so a released trigger reads as the middle of its range and a full pull as the
    // maximum. The sliders keep their centred value.
    static constexpr SDL_GameControllerAxis kPadAxes[] = {
        SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
        SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    for (int i = 0; i < 6; ++i) *axes[i] = Scale(i, SDL_GameControllerGetAxis(m_pad, kPadAxes[i]));
    // The position here is the button number the program sees, so START is rgbButtons[7];
    // reordering the list would change the controls.
    static constexpr SDL_GameControllerButton kPadButtons[] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,
        SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE1,
        SDL_CONTROLLER_BUTTON_PADDLE2, SDL_CONTROLLER_BUTTON_PADDLE3,
        SDL_CONTROLLER_BUTTON_PADDLE4, SDL_CONTROLLER_BUTTON_TOUCHPAD};
    int i = 0;
    for (SDL_GameControllerButton b : kPadButtons)
      s.rgbButtons[i++] = SDL_GameControllerGetButton(m_pad, b) ? 0x80 : 0;
    Uint8 hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    s.rgdwPOV[0] = PovFromHat(hat);
  }

  // Needs both handles null, as at construction or after Close, because the joystick branch leaves
  // m_pad untouched. On failure m_joy is null, which IsOpen and Attached report.
  void Open(int index) {
    if (m_entry.gameController) {
      m_pad = SDL_GameControllerOpen(index);
      m_joy = m_pad ? SDL_GameControllerGetJoystick(m_pad) : nullptr;
    } else {
      m_joy = SDL_JoystickOpen(index);
    }
  }

  void Close() {
    // For a game controller m_joy belongs to m_pad and is closed with it, so only one of the two
    // is closed here.
    if (m_pad) SDL_GameControllerClose(m_pad);
    else if (m_joy) SDL_JoystickClose(m_joy);
    m_pad = nullptr;
    m_joy = nullptr;
  }

  JoystickEntry m_entry;
  SDL_Joystick* m_joy = nullptr;
  SDL_GameController* m_pad = nullptr;
  Range m_range[kAxes];
  // Set by a successful Poll and cleared by the next ReadState.
  bool m_polled = false;
};

}  // namespace

// Returns a device the caller gives up through Release, or nullptr if the GUID is unknown or the
// controller cannot be opened.
Device* MakeDevice(REFGUID guid) {
  if (guid == GUID_SysKeyboard) return new KeyboardDevice();
  if (guid == GUID_SysMouse) return new MouseDevice();
  for (const JoystickEntry& e : ListJoysticks()) {
    if (e.guidInstance == guid) {
      auto* d = new JoystickDevice(e);
      if (d->IsOpen()) return d;
      // The destructor is protected, so a device that failed to open is discarded through Release.
      d->Release();
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace kiv::platform::dinput
