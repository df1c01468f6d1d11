// The DirectInput layer on its own: devices read what the event path and the
// virtual joysticks show them.
#include <kiv/platform/automation.h>
#include <kiv/platform/dinput.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

using namespace kiv::automation;

namespace {

// Background access, so that no window is needed.
constexpr DWORD kBackground = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;

// Owns the IDirectInput8A interface for one test and releases it at scope end. Devices made
// through it belong to the caller, who releases them first. The checks are EXPECT because an
// ASSERT returns from its function, which a constructor or a value-returning method does not
// allow.
struct Di {
  IDirectInput8A* di = nullptr;
  Di() {
    EXPECT_EQ(DI_OK, DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(&di), nullptr));
  }
  ~Di() {
    if (di) di->Release();
  }
  // Brings a device to the acquired state. The order counts: Acquire without a data format is
  // refused, and SetDataFormat is refused once the device is acquired. Only a failed creation
  // gives null; a later step that fails is recorded and the device is still returned.
  IDirectInputDevice8A* Open(REFGUID guid, const DIDATAFORMAT& fmt) {
    IDirectInputDevice8A* d = nullptr;
    EXPECT_EQ(DI_OK, di->CreateDevice(guid, &d, nullptr));
    if (!d) return nullptr;
    EXPECT_EQ(DI_OK, d->SetDataFormat(&fmt));
    EXPECT_EQ(DI_OK, d->SetCooperativeLevel(nullptr, kBackground));
    EXPECT_EQ(DI_OK, d->Acquire());
    return d;
  }
};

// Wraps the array so that a whole keyboard record can be returned by value.
struct Keys {
  uint8_t k[256];
};

Keys ReadKeys(IDirectInputDevice8A* kbd) {
  Keys keys;
  EXPECT_EQ(DI_OK, kbd->GetDeviceState(256, keys.k));
  return keys;
}

TEST(DirectInputKeyboard, InjectedKeysSetExactlyTheirByte) {
  Di di;
  IDirectInputDevice8A* kbd = di.Open(GUID_SysKeyboard, c_dfDIKeyboard);
  ASSERT_NE(nullptr, kbd);
  const uint8_t table[] = {DIK_A,       DIK_Z,       DIK_0,      DIK_9,        DIK_ESCAPE,
                           DIK_RETURN,  DIK_SPACE,   DIK_F1,     DIK_F12,      DIK_NUMPAD5,
                           DIK_NUMPADENTER, DIK_UP,  DIK_DELETE, DIK_LCONTROL, DIK_RMENU,
                           DIK_KANJI,   DIK_CONVERT, DIK_NOCONVERT, DIK_KANA,  DIK_YEN,
                           DIK_ABNT_C1, DIK_SLASH,   DIK_DIVIDE};
  for (uint8_t dik : table) {
    // The cast makes the trace print a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(dik));
    PressDik(dik);
    Keys down = ReadKeys(kbd);
    // The whole record is compared, not just the pressed key's byte, so a key that also sets a
    // neighbour's byte fails. Down is 0x80, the high bit, and up is 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(i == dik ? 0x80 : 0, down.k[i]) << "byte " << i;
    ReleaseDik(dik);
    EXPECT_EQ(0, ReadKeys(kbd).k[dik]);
  }
  kbd->Release();
}

// Going from DIK code to scancode and back must give the same code, which also proves that no two
// mapped codes share a scancode: the way back could name only one of them.
TEST(DirectInputKeyboard, EveryMappedCodeRoundTripsThroughItsScancode) {
  int mapped = 0;
  for (int dik = 1; dik < 256; ++dik) {
    int sc = ScancodeOfDik(static_cast<uint8_t>(dik));
    // Zero means that the code has no key, so it is skipped here; the loops below list the codes
    // that may not be skipped.
    if (sc == 0) continue;
    ++mapped;
    EXPECT_EQ(dik, DikOfScancode(sc)) << "DIK " << dik;
  }
  // The main block, function keys and keypad (0x01..0x58, no key at 0x54 and
  // 0x55) have a key each; so do the extended keys below.
  for (int dik = 0x01; dik <= 0x58; ++dik)
    if (dik != 0x54 && dik != 0x55) EXPECT_NE(0, ScancodeOfDik(static_cast<uint8_t>(dik))) << dik;
  for (int dik : {DIK_F13, DIK_F14, DIK_F15, DIK_KANA, DIK_ABNT_C1, DIK_CONVERT, DIK_NOCONVERT,
                  DIK_YEN, DIK_KANJI, DIK_NUMPADENTER, DIK_RCONTROL, DIK_DIVIDE, DIK_SYSRQ,
                  DIK_RMENU, DIK_PAUSE, DIK_HOME, DIK_UP, DIK_PRIOR, DIK_LEFT, DIK_RIGHT,
                  DIK_END, DIK_DOWN, DIK_NEXT, DIK_INSERT, DIK_DELETE, DIK_LWIN, DIK_RWIN,
                  DIK_APPS})
    EXPECT_NE(0, ScancodeOfDik(static_cast<uint8_t>(dik))) << dik;
  // Keeps the round trip from passing on a nearly empty table. The codes required above already
  // make 114: 86 from the main block (88 less two) and 28 extended ones.
  EXPECT_GT(mapped, 100);
}

// Walks one keyboard through its states: no format, format set, acquired, released again. Each
// refused call sits at the point where just one thing is wrong, so the steps cannot be reordered
// freely.
TEST(DirectInputDevice, CallsOutOfOrderFailAsThePlatformDoes) {
  Di di;
  IDirectInputDevice8A* kbd = nullptr;
  ASSERT_EQ(DI_OK, di.di->CreateDevice(GUID_SysKeyboard, &kbd, nullptr));
  uint8_t buf[256];
  EXPECT_EQ(DIERR_INVALIDPARAM, kbd->Acquire());  // no data format yet
  // A mouse format does not fit a keyboard. The refusal must leave the device usable, as the
  // proper format is accepted next.
  EXPECT_EQ(DIERR_INVALIDPARAM, kbd->SetDataFormat(&c_dfDIMouse2));
  ASSERT_EQ(DI_OK, kbd->SetDataFormat(&c_dfDIKeyboard));
  EXPECT_EQ(DIERR_NOTACQUIRED, kbd->GetDeviceState(256, buf));
  // The flags lack the exclusive or nonexclusive half, so they are refused as a parameter. The
  // next call has complete flags, which leaves the null window as the error, hence E_HANDLE.
  EXPECT_EQ(DIERR_INVALIDPARAM, kbd->SetCooperativeLevel(nullptr, DISCL_FOREGROUND));
  EXPECT_EQ(E_HANDLE, kbd->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
  ASSERT_EQ(DI_OK, kbd->SetCooperativeLevel(nullptr, kBackground));
  ASSERT_EQ(DI_OK, kbd->Acquire());
  // DI_NOEFFECT is a success code: the device stays acquired, and so its format stays locked for
  // the next call.
  EXPECT_EQ(DI_NOEFFECT, kbd->Acquire());
  EXPECT_EQ(DIERR_ACQUIRED, kbd->SetDataFormat(&c_dfDIKeyboard));
  // The size must match the record of the data format exactly; one byte short is refused.
  EXPECT_EQ(DIERR_INVALIDPARAM, kbd->GetDeviceState(255, buf));
  EXPECT_EQ(DI_OK, kbd->GetDeviceState(256, buf));
  EXPECT_EQ(DI_OK, kbd->Unacquire());
  EXPECT_EQ(DIERR_NOTACQUIRED, kbd->GetDeviceState(256, buf));
  kbd->Release();

  // Starts as a non-null dummy so that the null check below proves that a failed CreateDevice
  // writes the out pointer.
  IDirectInputDevice8A* none = reinterpret_cast<IDirectInputDevice8A*>(1);
  EXPECT_EQ(DIERR_DEVICENOTREG, di.di->CreateDevice(GUID_Joystick, &none, nullptr));
  EXPECT_EQ(nullptr, none);
  void* out = nullptr;
  // The first call fails on the version, which is older than 8; the second has the right version
  // but asks for an interface that this function does not create.
  EXPECT_EQ(DIERR_OLDDIRECTINPUTVERSION,
            DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr));
  EXPECT_EQ(DIERR_NOINTERFACE,
            DirectInput8Create(nullptr, 0x0800, IID_IDirectInputDevice8A, &out, nullptr));
}

TEST(DirectInputDevice, InjectedFaultsAnswerInsteadOfTheCall) {
  Di di;
  IDirectInputDevice8A* kbd = di.Open(GUID_SysKeyboard, c_dfDIKeyboard);
  ASSERT_NE(nullptr, kbd);
  uint8_t buf[256];
  // The key names interface, method and device kind, and the last argument limits the fault to one
  // call. The first read therefore gets the error and the second reaches the device again.
  SetFault("IDirectInputDevice8A::GetDeviceState:Keyboard", DIERR_INPUTLOST, 1);
  EXPECT_EQ(DIERR_INPUTLOST, kbd->GetDeviceState(256, buf));
  EXPECT_EQ(DI_OK, kbd->GetDeviceState(256, buf));
  SetFault("DirectInput8Create", DIERR_OUTOFMEMORY, 1);
  void* out = nullptr;
  EXPECT_EQ(DIERR_OUTOFMEMORY, DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr));
  EXPECT_EQ(nullptr, out);
  // Fault settings live outside the device, so they are cleared here before another test can meet
  // them.
  ClearFaults();
  kbd->Release();
}

TEST(DirectInputMouse, MovementIsRelativeToThePreviousRead) {
  Di di;
  IDirectInputDevice8A* mouse = di.Open(GUID_SysMouse, c_dfDIMouse2);
  ASSERT_NE(nullptr, mouse);
  DIMOUSESTATE2 s;
  // Two moves before one read are added up: 3 + 2 = 5 across and 4 - 1 = 3 down. Two wheel notches
  // of 120 each give 240.
  MoveMouse(3, 4);
  MoveMouse(2, -1);
  TurnWheel(2);
  ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof s, &s));
  EXPECT_EQ(5, s.lX);
  EXPECT_EQ(3, s.lY);
  EXPECT_EQ(240, s.lZ);
  // Reading consumes the movement, so a second read with nothing in between gives zeros.
  ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof s, &s));
  EXPECT_EQ(0, s.lX);
  EXPECT_EQ(0, s.lY);
  EXPECT_EQ(0, s.lZ);
  TurnWheel(-1);
  ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof s, &s));
  EXPECT_EQ(-120, s.lZ);
  mouse->Release();
}

TEST(DirectInputMouse, EachButtonSetsItsOwnByte) {
  Di di;
  IDirectInputDevice8A* mouse = di.Open(GUID_SysMouse, c_dfDIMouse2);
  ASSERT_NE(nullptr, mouse);
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    PressMouseButton(b);
    DIMOUSESTATE2 s;
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof s, &s));
    // All eight bytes are compared, so a button that lands in another one's place fails even if
    // its own byte is right.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(i == b ? 0x80 : 0, s.rgbButtons[i]);
    ReleaseMouseButton(b);
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(0, s.rgbButtons[b]);
  }
  mouse->Release();
}

// Sets the mouse up by hand, since Di::Open would acquire it before the first move. If that move
// were counted, the read would give 43 and 51 instead of -7 and 1.
TEST(DirectInputMouse, MovementBeforeAcquisitionIsNotReported) {
  Di di;
  IDirectInputDevice8A* mouse = nullptr;
  ASSERT_EQ(DI_OK, di.di->CreateDevice(GUID_SysMouse, &mouse, nullptr));
  ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse2));
  ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(nullptr, kBackground));
  MoveMouse(50, 50);
  ASSERT_EQ(DI_OK, mouse->Acquire());
  MoveMouse(-7, 1);
  DIMOUSESTATE2 s;
  ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof s, &s));
  EXPECT_EQ(-7, s.lX);
  EXPECT_EQ(1, s.lY);
  mouse->Release();
}

// Keyboard and mouse alike: a press that ends before the next read is still
// reported by it, once, to every reader; presses before a reader's
// acquisition and repeats of a held control are not.
TEST(DirectInputPresses, TapsBetweenReadsAreSeenOnceByEachReader) {
  // One row for each kind of device. The byte is an offset into the raw record, which lets the
  // same reading code serve keyboard and mouse.
  struct Control {
    const char* name;
    const DIDATAFORMAT* format;
    DWORD size;
    size_t byte;  // of the control in the record
    void (*press)();
    void (*release)();
  } controls[] = {
      {"key", &c_dfDIKeyboard, 256, DIK_X, [] { PressDik(DIK_X); }, [] { ReleaseDik(DIK_X); }},
      {"button", &c_dfDIMouse2, sizeof(DIMOUSESTATE2), offsetof(DIMOUSESTATE2, rgbButtons) + 1,
       [] { PressMouseButton(1); }, [] { ReleaseMouseButton(1); }},
  };
  Di di;
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    // The rows hold the addresses of the global formats, so comparing pointers is enough to tell
    // the device kind.
    const GUID& guid = c.format == &c_dfDIKeyboard ? GUID_SysKeyboard : GUID_SysMouse;
    // This reader is acquired before the first tap, the other two after it. By the first read it
    // has two taps behind it and they have one.
    IDirectInputDevice8A* a = di.Open(guid, *c.format);
    ASSERT_NE(nullptr, a);
    c.press();
    c.release();  // before anyone could read
    IDirectInputDevice8A* late = di.Open(guid, *c.format);
    ASSERT_NE(nullptr, late);
    IDirectInputDevice8A* b = di.Open(guid, *c.format);
    ASSERT_NE(nullptr, b);
    c.press();
    c.release();
    auto read = [&](IDirectInputDevice8A* d) {
      // Large enough for either record; the size passed on is still the exact one of the format.
      uint8_t buf[256];
      EXPECT_EQ(DI_OK, d->GetDeviceState(c.size, buf));
      return static_cast<int>(buf[c.byte]);
    };
    // Two taps since acquisition still make a single report: 0x80 now and 0 on the next read.
    EXPECT_EQ(0x80, read(a));
    EXPECT_EQ(0, read(a));
    EXPECT_EQ(0x80, read(b));
    EXPECT_EQ(0, read(b));
    EXPECT_EQ(0x80, read(late));  // the second tap only: one report
    EXPECT_EQ(0, read(late));
    // Held across reads and let go: down while held, up at the first read
    // after the release, however often the press repeated.
    c.press();
    EXPECT_EQ(0x80, read(a));
    // A press while the control is already down is a repeat and not a new tap. Were it counted,
    // the read after the release would show 0x80.
    c.press();
    c.release();
    EXPECT_EQ(0, read(a));
    for (auto* d : {a, late, b}) d->Release();
  }
}

// ---------------------------------------------------------------- joysticks

struct Found {
  std::vector<DIDEVICEINSTANCEA> devices;
};

// The reference is the Found that Enumerate passes in. Each entry is copied, so the list does not
// depend on the callback's pointer, and DIENUM_CONTINUE keeps the listing going past the first
// device.
BOOL CALLBACK Collect(LPCDIDEVICEINSTANCEA inst, LPVOID ref) {
  static_cast<Found*>(ref)->devices.push_back(*inst);
  return DIENUM_CONTINUE;
}

// Lists the attached game controllers in enumeration order. The tests rely on a newly added
// virtual joystick coming last, and so take back() or count from the number found before.
std::vector<DIDEVICEINSTANCEA> Enumerate(IDirectInput8A* di) {
  Found f;
  EXPECT_EQ(DI_OK, di->EnumDevices(DI8DEVCLASS_GAMECTRL, Collect, &f, DIEDFL_ATTACHEDONLY));
  return f.devices;
}

// Two controllers of one make, as enumeration lists them.
struct Twins {
  // Members are initialised in the order of their declaration, not of this list: the interface,
  // the count before, the two joysticks, then the list that includes them. Moving a declaration
  // below would make the count or the list wrong.
  explicit Twins(const char* name)
      : before(Enumerate(di.di).size()), first(2, 4, 1, name), second(2, 4, 1, name),
        list(Enumerate(di.di)) {}
  // With exactly two more devices than before, list[before] and list[before + 1] are the twins,
  // even on a machine that has controllers of its own.
  bool Ok() const { return first.Ok() && second.Ok() && list.size() == before + 2; }
  Di di;
  size_t before;
  VirtualJoystick first, second;
  std::vector<DIDEVICEINSTANCEA> list;
};

TEST(DirectInputJoystick, VirtualJoysticksAreEnumeratedWithDistinctIdentities) {
  Twins twins("twin pad");
  ASSERT_TRUE(twins.Ok());
  Di& di = twins.di;
  VirtualJoystick& b = twins.second;
  size_t before = twins.before;
  const DIDEVICEINSTANCEA& x = twins.list[before];
  const DIDEVICEINSTANCEA& y = twins.list[before + 1];
  EXPECT_STREQ("twin pad", x.tszProductName);
  // The product GUID names the make and is shared; only the instance GUID tells the twins apart,
  // so devices must be opened by that one.
  EXPECT_TRUE(x.guidProduct == y.guidProduct);
  EXPECT_FALSE(x.guidInstance == y.guidInstance);
  EXPECT_FALSE(x.guidInstance == x.guidProduct);
  b.Unplug();
  EXPECT_EQ(before + 1, Enumerate(di.di).size());
}

TEST(DirectInputJoystick, AxesButtonsAndHatsFillTheRecord) {
  Di di;
  VirtualJoystick pad(3, 6, 1);
  ASSERT_TRUE(pad.Ok());
  auto list = Enumerate(di.di);
  ASSERT_FALSE(list.empty());
  IDirectInputDevice8A* joy = di.Open(list.back().guidInstance, c_dfDIJoystick2);
  ASSERT_NE(nullptr, joy);

  // Both ends and the middle must come out exactly, and no single offset does that: -16384 reads
  // 32768 higher, 16384 reads 32767 higher, and 32767 again 32768 higher. Both -1 and 0 read as
  // 32767.
  struct AxisCase {
    int16_t sdl;
    LONG di;
  } axes[] = {{-32768, 0}, {-16384, 16384}, {-1, 32767}, {0, 32767}, {16384, 49151}, {32767, 65535}};
  // Set once outside the loop, so each pass also shows that moving the first axis leaves the
  // second at its minimum.
  pad.SetAxis(1, -32768);
  for (const AxisCase& c : axes) {
    pad.SetAxis(0, c.sdl);
    ASSERT_EQ(DI_OK, joy->Poll());
    DIJOYSTATE2 s;
    ASSERT_EQ(DI_OK, joy->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(c.di, s.lX) << c.sdl;
    EXPECT_EQ(0, s.lY);
    EXPECT_EQ(32767, s.lZ);  // an axis left alone rests in the middle
  }

  // A hat reads as an angle in hundredths of a degree, clockwise from up: up and left together are
  // 315 degrees, so 31500. Centred is all bits set, since 0 already means up.
  struct HatCase {
    uint8_t hat;
    DWORD pov;
  } hats[] = {{kHatCentred, 0xFFFFFFFFu}, {kHatUp, 0},      {kHatRight, 9000},
              {kHatDown, 18000},          {kHatLeft, 27000}, {kHatUp | kHatLeft, 31500}};
  for (const HatCase& c : hats) {
    pad.SetHat(0, c.hat);
    joy->Poll();
    DIJOYSTATE2 s;
    ASSERT_EQ(DI_OK, joy->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(c.pov, s.rgdwPOV[0]) << int(c.hat);
    // The pad has one hat, and the record's unused ones must read as centred and not as up.
    EXPECT_EQ(0xFFFFFFFFu, s.rgdwPOV[1]);
  }

  pad.SetButton(5, true);
  joy->Poll();
  DIJOYSTATE2 s;
  ASSERT_EQ(DI_OK, joy->GetDeviceState(sizeof s, &s));
  for (int i = 0; i < 128; ++i) EXPECT_EQ(i == 5 ? 0x80 : 0, s.rgbButtons[i]) << i;

  DIDEVCAPS caps{};
  // DirectInput requires the size to be filled in before the call.
  caps.dwSize = sizeof caps;
  ASSERT_EQ(DI_OK, joy->GetCapabilities(&caps));
  EXPECT_EQ(3u, caps.dwAxes);
  EXPECT_EQ(6u, caps.dwButtons);
  EXPECT_EQ(1u, caps.dwPOVs);
  EXPECT_TRUE(caps.dwFlags & DIDC_ATTACHED);
  joy->Release();
}

// A game controller reads in the layout pads have: sticks on X/Y and Rx/Ry,
// triggers on Z and Rz resting in the middle, face buttons, shoulders, back
// and start first, the pad's cross on the first hat.
TEST(DirectInputJoystick, GameControllersReadInThePadLayout) {
  Di di;
  VirtualJoystick pad(VirtualJoystick::GamePad{}, "layout pad");
  ASSERT_TRUE(pad.Ok());
  auto list = Enumerate(di.di);
  ASSERT_FALSE(list.empty());
  // The whole value is compared, so any subtype bits would fail it.
  EXPECT_EQ(static_cast<DWORD>(DI8DEVTYPE_GAMEPAD), list.back().dwDevType);
  IDirectInputDevice8A* joy = di.Open(list.back().guidInstance, c_dfDIJoystick2);
  ASSERT_NE(nullptr, joy);
  auto read = [&] {
    DIJOYSTATE2 s{};
    EXPECT_EQ(DI_OK, joy->Poll());
    EXPECT_EQ(DI_OK, joy->GetDeviceState(sizeof s, &s));
    return s;
  };
  DIJOYSTATE2 rest = read();
  // SDL triggers run from 0 to 32767, so a released one lands in the middle of the record's range
  // and a full pull, checked at the end, reaches 65535.
  for (LONG axis : {rest.lX, rest.lY, rest.lZ, rest.lRx, rest.lRy, rest.lRz}) EXPECT_EQ(32767, axis);
  EXPECT_EQ(0xFFFFFFFFu, rest.rgdwPOV[0]);
  for (int b = 0; b < 128; ++b) EXPECT_EQ(0, rest.rgbButtons[b]) << b;

  // The record's order is not SDL's: the left shoulder is button 9 in SDL and 4 in the record.
  struct Button {
    int sdl, record;
  } buttons[] = {{SDL_CONTROLLER_BUTTON_A, 0},         {SDL_CONTROLLER_BUTTON_B, 1},
                 {SDL_CONTROLLER_BUTTON_X, 2},         {SDL_CONTROLLER_BUTTON_Y, 3},
                 {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
                 {SDL_CONTROLLER_BUTTON_BACK, 6},      {SDL_CONTROLLER_BUTTON_START, 7},
                 {SDL_CONTROLLER_BUTTON_LEFTSTICK, 8}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 9}};
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.record);
    pad.SetButton(b.sdl, true);
    DIJOYSTATE2 s = read();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i == b.record ? 0x80 : 0, s.rgbButtons[i]) << i;
    pad.SetButton(b.sdl, false);
  }

  // Directions held together must merge into one angle: up with right gives 4500, down with left
  // 22500.
  struct Cross {
    std::vector<int> held;
    DWORD pov;
  } crosses[] = {{{SDL_CONTROLLER_BUTTON_DPAD_UP}, 0},
                 {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 4500},
                 {{SDL_CONTROLLER_BUTTON_DPAD_DOWN}, 18000},
                 {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 22500}};
  for (const Cross& c : crosses) {
    for (int b : c.held) pad.SetButton(b, true);
    DIJOYSTATE2 s = read();
    EXPECT_EQ(c.pov, s.rgdwPOV[0]);
    // SDL numbers the cross from 11, so this is where its up direction would show if it were
    // passed through as a button.
    EXPECT_EQ(0, s.rgbButtons[11]) << "the cross is no button";
    for (int b : c.held) pad.SetButton(b, false);
  }

  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  DIJOYSTATE2 s = read();
  EXPECT_EQ(0, s.lX);
  EXPECT_EQ(32767, s.lY);
  EXPECT_EQ(32767, s.lZ);  // the left trigger, untouched
  EXPECT_EQ(32767, s.lRx);
  EXPECT_EQ(65535, s.lRy);
  EXPECT_EQ(65535, s.lRz);
  joy->Release();
}

TEST(DirectInputJoystick, RangePropertyRescalesAnAxis) {
  Di di;
  VirtualJoystick pad(2, 1, 0);
  ASSERT_TRUE(pad.Ok());
  IDirectInputDevice8A* joy = nullptr;
  // Not opened through Di::Open, which would acquire the device: the range is set while it is
  // still unacquired, and after the data format, because DIPH_BYOFFSET names the axis by its place
  // in the record.
  ASSERT_EQ(DI_OK, di.di->CreateDevice(Enumerate(di.di).back().guidInstance, &joy, nullptr));
  ASSERT_EQ(DI_OK, joy->SetDataFormat(&c_dfDIJoystick2));
  DIPROPRANGE r{};
  r.diph = {sizeof r, sizeof r.diph, DIJOFS_X, DIPH_BYOFFSET};
  r.lMin = -1000;
  r.lMax = 1000;
  ASSERT_EQ(DI_OK, joy->SetProperty(DIPROP_RANGE, &r.diph));
  ASSERT_EQ(DI_OK, joy->SetCooperativeLevel(nullptr, kBackground));
  ASSERT_EQ(DI_OK, joy->Acquire());
  for (auto [sdl, want] : {std::pair<int16_t, LONG>{-32768, -1000}, {0, 0}, {32767, 1000}}) {
    pad.SetAxis(0, sdl);
    joy->Poll();
    DIJOYSTATE2 s;
    ASSERT_EQ(DI_OK, joy->GetDeviceState(sizeof s, &s));
    EXPECT_EQ(want, s.lX);
    EXPECT_EQ(32767, s.lY);  // the other axis keeps the default range
  }
  joy->Release();
}

TEST(DirectInputJoystick, UnpluggedDeviceReadsAsLostAndComesBackWhenPluggedAgain) {
  Di di;
  VirtualJoystick pad(2, 2, 0, "replug pad");
  ASSERT_TRUE(pad.Ok());
  GUID id = Enumerate(di.di).back().guidInstance;
  IDirectInputDevice8A* joy = di.Open(id, c_dfDIJoystick2);
  ASSERT_NE(nullptr, joy);
  DIJOYSTATE2 s;
  ASSERT_EQ(DI_OK, joy->Poll());
  pad.Unplug();
  // Poll is the call that meets the loss and drops the acquisition, which is why the read after it
  // reports DIERR_NOTACQUIRED.
  EXPECT_EQ(DIERR_INPUTLOST, joy->Poll());
  EXPECT_EQ(DIERR_NOTACQUIRED, joy->GetDeviceState(sizeof s, &s));
  EXPECT_EQ(DIERR_UNPLUGGED, joy->Acquire());
  EXPECT_EQ(DI_NOTATTACHED, di.di->GetDeviceStatus(id));

  pad.Plug();
  ASSERT_TRUE(pad.Plugged());
  EXPECT_EQ(DI_OK, di.di->GetDeviceStatus(id));
  // The same device object works again without a new CreateDevice, but it has to be acquired anew
  // after the loss.
  ASSERT_EQ(DI_OK, joy->Acquire());
  pad.SetButton(1, true);
  ASSERT_EQ(DI_OK, joy->Poll());
  ASSERT_EQ(DI_OK, joy->GetDeviceState(sizeof s, &s));
  EXPECT_EQ(0x80, s.rgbButtons[1]);
  joy->Release();
}

// Twins: two controllers of one make. Unplugging one must not hand its
// device the other twin; the one plugged back in takes its old place.
TEST(DirectInputJoystick, UnpluggedTwinIsNotReplacedByTheOther) {
  Twins twins("twin of a pair");
  ASSERT_TRUE(twins.Ok());
  Di& di = twins.di;
  VirtualJoystick &first = twins.first, &second = twins.second;
  size_t before = twins.before;
  const auto& list = twins.list;
  IDirectInputDevice8A* a = di.Open(list[before].guidInstance, c_dfDIJoystick2);
  IDirectInputDevice8A* b = di.Open(list[before + 1].guidInstance, c_dfDIJoystick2);
  ASSERT_TRUE(a && b);
  // Gives the button's byte, or -1 if the device cannot be read. A failed poll is followed by one
  // attempt to acquire and poll again, so a device that is back recovers inside this call.
  auto button = [](IDirectInputDevice8A* d, int i) {
    DIJOYSTATE2 s;
    if (FAILED(d->Poll()) && (FAILED(d->Acquire()) || FAILED(d->Poll()))) return -1;
    return d->GetDeviceState(sizeof s, &s) == DI_OK ? s.rgbButtons[i] : -1;
  };
  // Each twin holds a different button, so a device that reads the wrong twin shows it.
  first.SetButton(0, true);
  second.SetButton(1, true);
  EXPECT_EQ(0x80, button(a, 0));
  EXPECT_EQ(0x80, button(b, 1));

  first.Unplug();
  // Asked twice because the first call meets the fresh loss and the second starts from a device
  // already unacquired; neither may settle on the other twin, which holds button 1.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(-1, button(a, 1)) << "the first twin's device reads on";
  EXPECT_EQ(0x80, button(b, 1));
  auto now = Enumerate(di.di);
  ASSERT_EQ(before + 1, now.size());
  // The remaining twin moves up one place in the list but keeps its instance GUID.
  EXPECT_TRUE(now[before].guidInstance == list[before + 1].guidInstance);

  first.Plug();
  first.SetButton(2, true);
  EXPECT_EQ(0x80, button(a, 2));
  // The second twin still holds button 1, so 0 here proves that this device went back to the
  // first.
  EXPECT_EQ(0, button(a, 1));
  EXPECT_EQ(0, button(b, 2));
  a->Release();
  b->Release();
}

}  // namespace
