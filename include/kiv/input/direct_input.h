// The DirectInput object shared by every input class, and the device base
// with its current and previous state buffers.
#pragma once

#include <kiv/platform/dinput.h>
#include <kiv/platform/windows.h>

// Owns the process's one DirectInput object: made on first need, released
// when the last input object is destroyed.
class CKivDirectInputBase {
 public:
  CKivDirectInputBase();
  virtual ~CKivDirectInputBase();
  // Input objects own devices; a copy would release them twice.
  CKivDirectInputBase(const CKivDirectInputBase&) = delete;
  CKivDirectInputBase& operator=(const CKivDirectInputBase&) = delete;

  // Releases the DirectInput object now, whoever still uses it; the next
  // InitBase makes a new one.
  static void FinalRelease();

 protected:
  static void InitBase();

  static IDirectInput8A* m_pDi;
  static int m_nRef;
};

// One device with two state buffers: each update swaps them and reads the
// device into the current one, so the caller can compare with the update
// before.
class CKivDirectInputDeviceBase : public CKivDirectInputBase {
 public:
  CKivDirectInputDeviceBase();
  ~CKivDirectInputDeviceBase() override;

  // A second Init gives the first device and buffers back first.
  void Init(const GUID& guid, const DIDATAFORMAT* format, int stateSize, HWND hWnd,
            DWORD coopFlags);
  void Release();
  // The current buffer, or nullptr when the device could not be read (the
  // buffer is then all zero).
  unsigned char* UpdateStateBuf();
  unsigned char* GetStateBuf() { return m_pStateBuf; }
  unsigned char* GetOldStateBuf() { return m_pOldStateBuf; }

 protected:
  void SwapStateBuf();
  // Current byte minus previous byte, as unsigned bytes: -255..255.
  int GetStateChanged(int index);
  void Acquire();
  void Unacquire();
  virtual void InitCheck();

  IDirectInputDevice8A* m_pDevice;
  unsigned char* m_pStateBuf;
  unsigned char* m_pOldStateBuf;
  int m_nStateSize;
  HWND m_hWnd;
};
