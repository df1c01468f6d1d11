/*
 * Puts a DirectInput 8 root object in front of SDL. DirectInput8Create checks its arguments,
 * starts the hub, the journal and the joysticks in that order, and hands back an object holding
 * one reference. That object passes device creation on to MakeDevice, while enumeration and status
 * queries call ListJoysticks afresh, so they follow plugging and unplugging. TakeFault can end the
 * creation and enumeration calls early with a result of its own.
 */
#include "devices.h"

#include "faults_internal.h"
#include "sdl_platform.h"

#include <atomic>
#include <cstring>

// Identifiers of our own making; games only ever use them by name.
const GUID IID_IDirectInput8A = {0x6B1E0A10, 0x4D8B, 0x4C51, {0x9A, 0x01, 0x4B, 0x49, 0x56, 0x44, 0x49, 0x38}};
const GUID IID_IDirectInputDevice8A = {0x6B1E0A11, 0x4D8B, 0x4C51, {0x9A, 0x01, 0x4B, 0x49, 0x56, 0x44, 0x49, 0x38}};
const GUID GUID_SysKeyboard = {0x6B1E0A20, 0x4D8B, 0x4C51, {0x9A, 0x01, 0x4B, 0x49, 0x56, 0x4B, 0x42, 0x44}};
const GUID GUID_SysMouse = {0x6B1E0A21, 0x4D8B, 0x4C51, {0x9A, 0x01, 0x4B, 0x49, 0x56, 0x4D, 0x53, 0x45}};
const GUID GUID_Joystick = {0x6B1E0A22, 0x4D8B, 0x4C51, {0x9A, 0x01, 0x4B, 0x49, 0x56, 0x4A, 0x4F, 0x59}};

// These carry no object list (count 0, null pointer); the record size in the fourth field, 256
// bytes for the keyboard, is the only one that varies.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIJOYSTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIJOYSTATE2), 0, nullptr};

namespace kiv::platform::dinput {
namespace {

bool ClassTakesJoysticks(DWORD devType) {
  return devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_GAMECTRL ||
         devType == DI8DEVTYPE_JOYSTICK || devType == DI8DEVTYPE_GAMEPAD;
}

class DirectInput8 final : public IDirectInput8A {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IDirectInput8A) {
      AddRef();
      *ppv = static_cast<IDirectInput8A*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateDevice(REFGUID guid, IDirectInputDevice8A** device, LPUNKNOWN outer) override {
    // Comes before the argument checks, so a fault leaves *device as the caller had it.
    if (auto hr = TakeFault("IDirectInput8A::CreateDevice")) return *hr;
    if (!device) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    // A device starts with a count of 1, and that reference passes to the caller, so no AddRef is
    // needed.
    Device* d = MakeDevice(guid);
    if (!d) return DIERR_DEVICENOTREG;
    *device = d;
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                      DWORD flags) override {
    if (auto hr = TakeFault("IDirectInput8A::EnumDevices")) return *hr;
    (void)flags;  // every device we list is attached
    if (!callback) return DIERR_INVALIDPARAM;
    if (!ClassTakesJoysticks(devType)) return DI_OK;
    for (const JoystickEntry& e : ListJoysticks()) {
      DIDEVICEINSTANCEA inst{};
      inst.dwSize = sizeof inst;
      inst.guidInstance = e.guidInstance;
      inst.guidProduct = e.guidProduct;
      inst.dwDevType = e.gameController ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
      // The zeroed record and the limit of MAX_PATH - 1 leave a longer name cut but terminated.
      std::strncpy(inst.tszInstanceName, e.name.c_str(), MAX_PATH - 1);
      std::strncpy(inst.tszProductName, e.name.c_str(), MAX_PATH - 1);
      // inst lives for one pass of the loop; a callback must copy what it wants to keep.
      if (callback(&inst, ref) == DIENUM_STOP) break;
    }
    return DI_OK;
  }

  HRESULT GetDeviceStatus(REFGUID guidInstance) override {
    if (guidInstance == GUID_SysKeyboard || guidInstance == GUID_SysMouse) return DI_OK;
    for (const JoystickEntry& e : ListJoysticks())
      if (e.guidInstance == guidInstance) return DI_OK;
    return DI_NOTATTACHED;
  }

 private:
  ~DirectInput8() override = default;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace
}  // namespace kiv::platform::dinput

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out,
                                  LPUNKNOWN outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (auto hr = kiv::platform::TakeFault("DirectInput8Create")) return *hr;
  // Only 0x0800 passes: 0x0700 counts as old and 0x0900 as beta.
  if (version < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
  if (outer) return DIERR_NOAGGREGATION;
  if (riid != IID_IDirectInput8A) return DIERR_NOINTERFACE;
  // Events from before the first device still count: the hub starts here,
  // and so does a journal named by the environment.
  kiv::platform::dinput::Hub::Get();
  kiv::platform::StartInputJournalFromEnvironment();
  // The result is ignored: when the start fails, creation still succeeds and ListJoysticks returns
  // an empty list.
  kiv::platform::dinput::EnsureJoysticks();
  *out = static_cast<IDirectInput8A*>(new kiv::platform::dinput::DirectInput8());
  return DI_OK;
}
