// Windows-shaped platform API: DirectInput 8 (keyboard, mouse, game
// controllers). Implemented over SDL2 events and joysticks.
#pragma once

#include <kiv/platform/windef.h>

#ifndef DIRECTINPUT_VERSION
// A program that defines DIRECTINPUT_VERSION before including this header keeps its own value.
// 0x0800 holds the major version 8 in the high byte and the minor version 0 in the low one.
#define DIRECTINPUT_VERSION 0x0800
#endif

// ---------------------------------------------------------------- results
#define DI_OK S_OK
// These four names share the value of S_FALSE, so only the call that returned it tells which is
// meant. SUCCEEDED is true for all of them; compare with DI_OK to notice them.
#define DI_NOTATTACHED S_FALSE
#define DI_BUFFEROVERFLOW S_FALSE
#define DI_PROPNOEFFECT S_FALSE
#define DI_NOEFFECT S_FALSE
#define DI_POLLEDDEVICE ((HRESULT)2)

// The cast makes the value a negative HRESULT, which is what FAILED tests. Codes of the form
// 0x8007xxxx carry a Win32 error in the low 16 bits: 0x8007001E is error 30.
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047Eu)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481u)
#define DIERR_BADDRIVERVER ((HRESULT)0x80070077u)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154u)
// Same value as DIERR_OBJECTNOTFOUND, so a switch cannot have a case for both. The three names for
// E_ACCESSDENIED below are bound by the same rule.
#define DIERR_NOTFOUND ((HRESULT)0x80070002u)
#define DIERR_OBJECTNOTFOUND ((HRESULT)0x80070002u)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_GENERIC E_FAIL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015u)
#define DIERR_ALREADYINITIALIZED ((HRESULT)0x800704DFu)
#define DIERR_NOAGGREGATION ((HRESULT)0x80040110u)
#define DIERR_OTHERAPPHASPRIO E_ACCESSDENIED
// In DirectInput this means access was held and then taken away, while DIERR_NOTACQUIRED means it
// is not held now. The usual answer to either is to call Acquire again and retry the read.
#define DIERR_INPUTLOST ((HRESULT)0x8007001Eu)
#define DIERR_ACQUIRED ((HRESULT)0x800700AAu)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000Cu)
#define DIERR_READONLY E_ACCESSDENIED
#define DIERR_HANDLEEXISTS E_ACCESSDENIED
#define DIERR_UNPLUGGED ((HRESULT)0x80040209u)

// ---------------------------------------------------------------- flags
#define DI8DEVCLASS_ALL 0
#define DI8DEVCLASS_DEVICE 1
#define DI8DEVCLASS_POINTER 2
#define DI8DEVCLASS_KEYBOARD 3
#define DI8DEVCLASS_GAMECTRL 4

// Zero, so it cannot be tested with a bitwise and; it is simply the absence of
// DIEDFL_ATTACHEDONLY.
#define DIEDFL_ALLDEVICES 0x00000000u
#define DIEDFL_ATTACHEDONLY 0x00000001u

#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// DirectInput expects one of the first two flags combined with one of the next two, for example
// NONEXCLUSIVE | FOREGROUND = 0x6. DISCL_NOWINKEY is an optional extra.
#define DISCL_EXCLUSIVE 0x00000001u
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u
#define DISCL_NOWINKEY 0x00000010u

// Types start at 0x11, clear of the class values 0 to 4, so one DWORD such as the devType of
// EnumDevices can carry either without ambiguity.
#define DI8DEVTYPE_DEVICE 0x11
#define DI8DEVTYPE_MOUSE 0x12
#define DI8DEVTYPE_KEYBOARD 0x13
#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD 0x15

#define DIDC_ATTACHED 0x00000001u
#define DIDC_POLLEDDEVICE 0x00000002u

// Says how DIPROPHEADER::dwObj is read: DIPH_DEVICE addresses the whole device, with dwObj 0, and
// DIPH_BYOFFSET addresses the one object at that byte offset in the record.
#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1

// ---------------------------------------------------------------- GUIDs
extern const GUID IID_IDirectInput8A;
extern const GUID IID_IDirectInputDevice8A;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_Joystick;

// ---------------------------------------------------------------- records
// A data format names the record a device fills. Only the record size is
// looked at by this implementation; the three predefined formats are the ones
// games use.
struct DIOBJECTDATAFORMAT {
  const GUID* pguid;
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
};

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  // Size in bytes of the record the device fills, whereas dwObjSize is the size of one
  // DIOBJECTDATAFORMAT entry.
  DWORD dwDataSize;
  DWORD dwNumObjs;
  const DIOBJECTDATAFORMAT* rgodf;
};
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The format chosen here fixes the buffer GetDeviceState needs. The keyboard's is 256 bytes
// indexed by DIK code, with the top bit (0x80) set while a key is down; the others pair with the
// DIMOUSESTATE and DIJOYSTATE structs below.
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;
extern const DIDATAFORMAT c_dfDIJoystick2;

struct DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[4];
};

struct DIMOUSESTATE2 {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[8];
};
typedef DIMOUSESTATE2* LPDIMOUSESTATE2;

struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  // In DirectInput a hat reads in hundredths of a degree clockwise from up, so right is 9000.
  // Centred is reported as -1, which is 0xFFFFFFFF in this unsigned field; test for it before
  // using the angle.
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};

// The first 80 bytes match DIJOYSTATE field for field, so the DIJOFS_ offsets fit both records.
// Velocity, acceleration and force blocks of 32 bytes each follow the buttons: 48 + 128 + 3 * 32 =
// 272.
struct DIJOYSTATE2 {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[128];
  LONG lVX, lVY, lVZ;
  LONG lVRx, lVRy, lVRz;
  LONG rglVSlider[2];
  LONG lAX, lAY, lAZ;
  LONG lARx, lARy, lARz;
  LONG rglASlider[2];
  LONG lFX, lFY, lFZ;
  LONG lFRx, lFRy, lFRz;
  LONG rglFSlider[2];
};
typedef DIJOYSTATE2* LPDIJOYSTATE2;

// These sizes hold only while LONG and DWORD are 4 bytes. With an 8-byte LONG, DIMOUSESTATE would
// grow from 16 to 32 bytes and no longer match its record.
static_assert(sizeof(DIMOUSESTATE) == 16, "DIMOUSESTATE layout");
static_assert(sizeof(DIMOUSESTATE2) == 20, "DIMOUSESTATE2 layout");
static_assert(offsetof(DIMOUSESTATE2, rgbButtons) == 12, "DIMOUSESTATE2 buttons");
static_assert(sizeof(DIJOYSTATE) == 80, "DIJOYSTATE layout");
static_assert(sizeof(DIJOYSTATE2) == 272, "DIJOYSTATE2 layout");
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == 48, "DIJOYSTATE2 buttons");

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  // Identifies one particular device and is the GUID to hand to CreateDevice; guidProduct is
  // shared by devices of the same model.
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  CHAR tszInstanceName[MAX_PATH];
  CHAR tszProductName[MAX_PATH];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
typedef DIDEVICEINSTANCEA DIDEVICEINSTANCE;
typedef const DIDEVICEINSTANCEA* LPCDIDEVICEINSTANCEA;
// Returns DIENUM_CONTINUE to go on or DIENUM_STOP to end the enumeration. The second argument is
// the ref pointer given to EnumDevices.
typedef BOOL(CALLBACK* LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA, LPVOID);

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};
typedef DIDEVCAPS* LPDIDEVCAPS;

// Must stay the first member of each property struct, because GetProperty and SetProperty take
// only a header pointer and the full struct is reached from it. dwSize covers the whole struct and
// dwHeaderSize the header alone: 20 and 16 for DIPROPDWORD, 24 and 16 for DIPROPRANGE.
struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
typedef DIPROPHEADER* LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

// Properties are named by small integers cast to a GUID reference, as the
// platform does.
typedef const GUID* DIPROPID;
// No GUID exists at this address, so the pointer may be compared but must not be dereferenced.
#define DIPROP_BUFFERSIZE (reinterpret_cast<const GUID*>(static_cast<uintptr_t>(1)))
#define DIPROP_AXISMODE (reinterpret_cast<const GUID*>(static_cast<uintptr_t>(2)))
#define DIPROP_RANGE (reinterpret_cast<const GUID*>(static_cast<uintptr_t>(4)))
#define DIPROP_DEADZONE (reinterpret_cast<const GUID*>(static_cast<uintptr_t>(5)))

// Object offsets within DIJOYSTATE2 for the per-axis properties (DIPH_BYOFFSET).
#define DIJOFS_X 0
#define DIJOFS_Y 4
#define DIJOFS_Z 8
#define DIJOFS_RX 12
#define DIJOFS_RY 16
#define DIJOFS_RZ 20
// The sliders follow six 4-byte axes, hence 24. Only n = 0 and 1 are valid, giving 24 and 28; n =
// 2 would give 32, the first hat.
#define DIJOFS_SLIDER(n) (24 + (n) * 4)

// ---------------------------------------------------------------- interfaces
struct IDirectInputDevice8A : IUnknown {
  virtual HRESULT GetCapabilities(LPDIDEVCAPS caps) = 0;
  virtual HRESULT GetProperty(DIPROPID prop, LPDIPROPHEADER header) = 0;
  virtual HRESULT SetProperty(DIPROPID prop, LPCDIPROPHEADER header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // The size is that of the caller's buffer and has to agree with the data format set, such as 272
  // for DIJOYSTATE2.
  virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
  virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) = 0;
  virtual HRESULT Poll() = 0;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8;
typedef IDirectInputDevice8A IDirectInputDevice8;

struct IDirectInput8A : IUnknown {
  virtual HRESULT CreateDevice(REFGUID guid, IDirectInputDevice8A** device, LPUNKNOWN outer) = 0;
  virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                              DWORD flags) = 0;
  // An unplugged device gives DI_NOTATTACHED, which is a success code, so compare the result with
  // DI_OK instead of using SUCCEEDED.
  virtual HRESULT GetDeviceStatus(REFGUID guidInstance) = 0;
};
typedef IDirectInput8A* LPDIRECTINPUT8A;
typedef IDirectInput8A* LPDIRECTINPUT8;
typedef IDirectInput8A IDirectInput8;

HRESULT WINAPI DirectInput8Create(HINSTANCE hinst, DWORD version, REFIID riid, LPVOID* out,
                                  LPUNKNOWN outer);

// ---------------------------------------------------------------- DIK codes
#define DIK_ESCAPE 0x01
// Codes name key positions, not characters. Digits 1 to 9 are the digit plus one, and 0 comes
// after 9 at 0x0B, so it needs its own case.
#define DIK_1 0x02
#define DIK_2 0x03
#define DIK_3 0x04
#define DIK_4 0x05
#define DIK_5 0x06
#define DIK_6 0x07
#define DIK_7 0x08
#define DIK_8 0x09
#define DIK_9 0x0A
#define DIK_0 0x0B
#define DIK_MINUS 0x0C
#define DIK_EQUALS 0x0D
#define DIK_BACK 0x0E
#define DIK_TAB 0x0F
#define DIK_Q 0x10
#define DIK_W 0x11
#define DIK_E 0x12
#define DIK_R 0x13
#define DIK_T 0x14
#define DIK_Y 0x15
#define DIK_U 0x16
#define DIK_I 0x17
#define DIK_O 0x18
#define DIK_P 0x19
#define DIK_LBRACKET 0x1A
#define DIK_RBRACKET 0x1B
#define DIK_RETURN 0x1C
#define DIK_LCONTROL 0x1D
#define DIK_A 0x1E
#define DIK_S 0x1F
#define DIK_D 0x20
#define DIK_F 0x21
#define DIK_G 0x22
#define DIK_H 0x23
#define DIK_J 0x24
#define DIK_K 0x25
#define DIK_L 0x26
#define DIK_SEMICOLON 0x27
#define DIK_APOSTROPHE 0x28
#define DIK_GRAVE 0x29
#define DIK_LSHIFT 0x2A
#define DIK_BACKSLASH 0x2B
#define DIK_Z 0x2C
#define DIK_X 0x2D
#define DIK_C 0x2E
#define DIK_V 0x2F
#define DIK_B 0x30
#define DIK_N 0x31
#define DIK_M 0x32
#define DIK_COMMA 0x33
#define DIK_PERIOD 0x34
#define DIK_SLASH 0x35
#define DIK_RSHIFT 0x36
#define DIK_MULTIPLY 0x37
#define DIK_LMENU 0x38
#define DIK_SPACE 0x39
#define DIK_CAPITAL 0x3A
#define DIK_F1 0x3B
#define DIK_F2 0x3C
#define DIK_F3 0x3D
#define DIK_F4 0x3E
#define DIK_F5 0x3F
#define DIK_F6 0x40
#define DIK_F7 0x41
#define DIK_F8 0x42
#define DIK_F9 0x43
#define DIK_F10 0x44
#define DIK_NUMLOCK 0x45
#define DIK_SCROLL 0x46
#define DIK_NUMPAD7 0x47
#define DIK_NUMPAD8 0x48
#define DIK_NUMPAD9 0x49
#define DIK_SUBTRACT 0x4A
#define DIK_NUMPAD4 0x4B
#define DIK_NUMPAD5 0x4C
#define DIK_NUMPAD6 0x4D
#define DIK_ADD 0x4E
#define DIK_NUMPAD1 0x4F
#define DIK_NUMPAD2 0x50
#define DIK_NUMPAD3 0x51
#define DIK_NUMPAD0 0x52
#define DIK_DECIMAL 0x53
#define DIK_OEM_102 0x56
#define DIK_F11 0x57
#define DIK_F12 0x58
#define DIK_F13 0x64
#define DIK_F14 0x65
#define DIK_F15 0x66
#define DIK_KANA 0x70
#define DIK_ABNT_C1 0x73
#define DIK_CONVERT 0x79
#define DIK_NOCONVERT 0x7B
#define DIK_YEN 0x7D
#define DIK_ABNT_C2 0x7E
#define DIK_NUMPADEQUALS 0x8D
#define DIK_PREVTRACK 0x90
#define DIK_AT 0x91
#define DIK_COLON 0x92
#define DIK_UNDERLINE 0x93
#define DIK_KANJI 0x94
#define DIK_STOP 0x95
#define DIK_AX 0x96
#define DIK_UNLABELED 0x97
#define DIK_NEXTTRACK 0x99
// Many keys from here on are the code of a related key with 0x80 added: Enter 0x1C gives 0x9C,
// left Control 0x1D gives 0x9D, numpad 8 0x48 gives the up arrow 0xC8. Hold codes in an unsigned
// type, since a signed char would turn these into negative indexes.
#define DIK_NUMPADENTER 0x9C
#define DIK_RCONTROL 0x9D
#define DIK_MUTE 0xA0
#define DIK_CALCULATOR 0xA1
#define DIK_PLAYPAUSE 0xA2
#define DIK_MEDIASTOP 0xA4
#define DIK_VOLUMEDOWN 0xAE
#define DIK_VOLUMEUP 0xB0
#define DIK_WEBHOME 0xB2
#define DIK_NUMPADCOMMA 0xB3
#define DIK_DIVIDE 0xB5
#define DIK_SYSRQ 0xB7
#define DIK_RMENU 0xB8
#define DIK_PAUSE 0xC5
#define DIK_HOME 0xC7
#define DIK_UP 0xC8
#define DIK_PRIOR 0xC9
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_END 0xCF
#define DIK_DOWN 0xD0
#define DIK_NEXT 0xD1
#define DIK_INSERT 0xD2
#define DIK_DELETE 0xD3
#define DIK_LWIN 0xDB
#define DIK_RWIN 0xDC
#define DIK_APPS 0xDD
#define DIK_POWER 0xDE
#define DIK_SLEEP 0xDF
#define DIK_WAKE 0xE3
#define DIK_WEBSEARCH 0xE5
#define DIK_WEBFAVORITES 0xE6
#define DIK_WEBREFRESH 0xE7
#define DIK_WEBSTOP 0xE8
#define DIK_WEBFORWARD 0xE9
#define DIK_WEBBACK 0xEA
#define DIK_MYCOMPUTER 0xEB
#define DIK_MAIL 0xEC
#define DIK_MEDIASELECT 0xED

// Second names for codes above, so a switch or key table must not list both names of a pair.
#define DIK_BACKSPACE DIK_BACK
#define DIK_NUMPADSTAR DIK_MULTIPLY
#define DIK_LALT DIK_LMENU
#define DIK_CAPSLOCK DIK_CAPITAL
#define DIK_NUMPADMINUS DIK_SUBTRACT
#define DIK_NUMPADPLUS DIK_ADD
#define DIK_NUMPADPERIOD DIK_DECIMAL
#define DIK_NUMPADSLASH DIK_DIVIDE
#define DIK_RALT DIK_RMENU
#define DIK_UPARROW DIK_UP
#define DIK_PGUP DIK_PRIOR
#define DIK_LEFTARROW DIK_LEFT
#define DIK_RIGHTARROW DIK_RIGHT
#define DIK_DOWNARROW DIK_DOWN
#define DIK_PGDN DIK_NEXT
// Shares 0x90 with the previous-track key, so the code alone cannot tell the two apart.
#define DIK_CIRCUMFLEX DIK_PREVTRACK
