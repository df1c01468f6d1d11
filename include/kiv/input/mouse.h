// The mouse: movement counts, eight buttons and their transitions, and the
// cursor in the window's client coordinates.
#pragma once

#include <kiv/input/direct_input.h>

class CKivMouseInputBase : public CKivDirectInputDeviceBase {
 public:
  void Init(HWND hWnd, DWORD coopFlags);
  DIMOUSESTATE2* UpdateStateBuf();
  DIMOUSESTATE2* GetStateBuf();

 protected:
  // Used before Init, the mouse sets itself up on the default window.
  void InitCheck() override;
};

// Before the first Init or update every query answers no movement and no
// button down.
class CKivMouseInput : public CKivMouseInputBase {
 public:
  static constexpr int RGB_BUTTON_OFFSET = 12;

  LONG GetXMoveCount();
  LONG GetYMoveCount();
  LONG GetZMoveCount();
  LONG GetWheelMoveCount() { return GetZMoveCount(); }

  int IsPressButton(int index);
  int IsPressLeftButton() { return IsPressButton(0); }
  int IsPressRightButton() { return IsPressButton(1); }
  int IsPressCenterButton() { return IsPressButton(2); }
  int IsOnDownButton(int index);
  int IsOnDownLeftButton() { return IsOnDownButton(0); }
  int IsOnDownRightButton() { return IsOnDownButton(1); }
  int IsOnDownCenterButton() { return IsOnDownButton(2); }
  int IsOnUpButton(int index);
  int IsOnUpLeftButton() { return IsOnUpButton(0); }
  int IsOnUpRightButton() { return IsOnUpButton(1); }
  int IsOnUpCenterButton() { return IsOnUpButton(2); }

  POINT GetCursorPos();
  LONG GetCursorPosX() { return GetCursorPos().x; }
  LONG GetCursorPosY() { return GetCursorPos().y; }
};
