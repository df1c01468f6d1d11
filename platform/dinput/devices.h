// The device objects behind IDirectInputDevice8A: keyboard, mouse, joystick.
#pragma once

#include "dinput_internal.h"

#include <atomic>

namespace kiv::platform::dinput {

enum class DeviceKind { Keyboard, Mouse, Joystick };

class Device : public IDirectInputDevice8A {
 public:
  explicit Device(DeviceKind kind) : m_kind(kind) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  HRESULT GetCapabilities(LPDIDEVCAPS caps) override;
  HRESULT GetProperty(DIPROPID prop, LPDIPROPHEADER header) override;
  HRESULT SetProperty(DIPROPID prop, LPCDIPROPHEADER header) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD size, LPVOID data) override;
  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override;
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override;
  HRESULT Poll() override;

 protected:
  ~Device() override = default;
  // Whether the format's record suits this kind of device.
  virtual bool FormatFits(DWORD size) const = 0;
  // Fills a zeroed record of m_formatSize bytes from the current state.
  virtual void ReadState(void* data) = 0;
  virtual void OnAcquired() {}
  // False when the hardware behind the device is gone.
  virtual bool Attached() { return true; }
  virtual bool Reattach() { return Attached(); }
  virtual void Describe(DIDEVICEINSTANCEA* info) = 0;
  virtual void Count(DIDEVCAPS* caps) = 0;
  // Per-object properties; default: none supported.
  virtual HRESULT GetRange(DWORD, DIPROPRANGE*) { return DIERR_UNSUPPORTED; }
  virtual HRESULT SetRange(DWORD, const DIPROPRANGE*) { return DIERR_UNSUPPORTED; }

  // Checks the foreground rule and the hardware; DI_OK when a read may go on.
  HRESULT CheckReadable();

  DeviceKind m_kind;
  DWORD m_formatSize = 0;
  bool m_coopSet = false;
  DWORD m_coop = 0;
  HWND m_hwnd = nullptr;
  bool m_acquired = false;
  uint64_t m_lossesAtAcquire = 0;

 private:
  std::atomic<ULONG> m_refs{1};
};

// Makes the device for a GUID, or null when no such device exists.
Device* MakeDevice(REFGUID guid);

}  // namespace kiv::platform::dinput
