// The input a game normally uses: keyboard, joysticks and mouse, asked
// directly or by name (KBD-SPACE, KB_A, JOY0-LEFT, JOY0-BTN3), also as events
// that are on only at the moment the input comes on.
#pragma once

#include <kiv/core/exception.h>
#include <kiv/input/joystick.h>
#include <kiv/input/keyboard.h>
#include <kiv/input/mouse.h>

#include <map>
#include <string>
#include <vector>

class CKivInput : public CKivExceptionThrowerBase, public CKivKeyboardInput {
 public:
  CKivInput();
  ~CKivInput() override;

  void Init(HWND hWnd, DWORD coopFlags);
  void UpdateBuffer();
  void Update() { UpdateBuffer(); }
  int IsOn(const char* szInputName);
  int GetIsOnEvent(const char* szInputName);
  void SetOnEvent(const char* szInputName, int value);
  void ResetOnEvent(const char* szInputName) { SetOnEvent(szInputName, 0); }
  int GetJoyCount();
  CKivJoyInput& GetJoyRef(int joyNo);
  void SetJoyStickInfo(int joyNo, LONG centerX, LONG centerY, LONG range);

 protected:
  void CHKJOYNO(int joyNo);
  int IsOnKbd(const char* keyName);
  int IsOnJoy(CKivJoyInput* pJoy, const char* joyName);

  CKivJoyManager m_joyMgr;
  std::vector<CKivJoyInput> m_joys;
  int m_bInitialized;
  std::map<std::string, int> m_onEvents;

 public:
  // Games and the GUI screen read the mouse here directly.
  CKivMouseInput m_mouse;
};

// Base-10 conversion as strtol does it; 1 when the whole string was used.
int ec_atoi(const char* str, int* pValue);
