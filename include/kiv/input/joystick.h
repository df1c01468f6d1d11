// Game controllers: the manager that finds and owns their devices, and the
// reader of one of them. Every reader query polls the device afresh.
#pragma once

#include <kiv/input/direct_input.h>

#include <vector>

class CKivJoyManager : public CKivDirectInputBase {
 public:
  CKivJoyManager();
  ~CKivJoyManager() override;

  // Takes every attached game controller, in enumeration order.
  void ExInit(HWND hWnd, DWORD coopFlags);
  void ExInit(DWORD coopFlags);
  void Release();
  int GetJoyCount();
  IDirectInputDevice8A* GetJoyDevice(int index);

 protected:
  std::vector<IDirectInputDevice8A*> m_devices;
};

// Reads a device the manager owns; copies read the same device.
class CKivJoyInput {
 public:
  CKivJoyInput();
  virtual ~CKivJoyInput();

  void Attach(IDirectInputDevice8A* pDevice);
  void SetJoyStickInfo(LONG centerX, LONG centerY, LONG range);
  DIJOYSTATE2* GetState(DIJOYSTATE2* pState);
  // Buttons outside 0..127 are never down.
  int IsPushBotton(int button);
  int GetX(LONG* pX);
  int GetY(LONG* pY);
  int IsLeft();
  int IsRight();
  int IsUp();
  int IsDown();

 protected:
  void CHKINIT();
  void CHKINFOSET();
  void Acquire();

  IDirectInputDevice8A* m_pDevice;
  LONG m_nCenterX;
  LONG m_nCenterY;
  LONG m_nRange;
  int m_bInfoSet;
};
