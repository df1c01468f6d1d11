// The keyboard, read as 256 bytes (one per DIK code), and the keyboard that
// also knows the previous state and which character each key stands for.
#pragma once

#include <kiv/input/direct_input.h>

#include <cstdint>
#include <vector>

class CKivKeyboardInputBase : public CKivDirectInputBase {
 public:
  CKivKeyboardInputBase();
  ~CKivKeyboardInputBase() override;

  // A second Init gives the first device back first.
  void Init(HWND hWnd, DWORD coopFlags);
  void Release();
  void UpdateStateBuf();
  int IsPressKey(unsigned char dik);
  int IsPressDikey(unsigned char dik) { return IsPressKey(dik); }

 protected:
  void InitCheck();
  void Acquire();
  void Unacquire();

  IDirectInputDevice8A* m_pDevice;
  unsigned char m_keyState[256];
};

class CKivKeyboardInput : public CKivKeyboardInputBase {
 public:
  CKivKeyboardInput();
  ~CKivKeyboardInput() override;

  void Init(HWND hWnd, DWORD coopFlags);
  void UpdateStateBuf();
  void Update() { UpdateStateBuf(); }
  // Character codes outside 0..127 have no key.
  unsigned char GetDik(char c);
  int GetOnDikey(unsigned char dik);
  int GetOnDikey();
  int GetOnKey(char c);
  int GetOnKey();
  int GetPressDikeyList(std::vector<unsigned char>& out);
  int GetPressKeyList(std::vector<char>& out);
  char GetPressKey();

 protected:
  unsigned char m_oldKeyState[256];
  uint32_t m_charToDik[128];

 private:
  void GenRtAry();
};
