/*
 * Sets up a DirectInput mouse and answers questions about its motion, its eight buttons and the
 * cursor. UpdateStateBuf refreshes the buffer through the device base class, while the motion
 * queries and IsPressButton read that buffer without polling the device. The cursor position
 * bypasses the buffer and comes from Windows.
 */
#include <kiv/input/mouse.h>

#include <kiv/core/exception.h>

#include <cstring>

void CKivMouseInputBase::Init(HWND hWnd, DWORD coopFlags) {
  CKivDirectInputDeviceBase::Init(GUID_SysMouse, &c_dfDIMouse2, sizeof(DIMOUSESTATE2), hWnd,
                                  coopFlags);
}

DIMOUSESTATE2* CKivMouseInputBase::UpdateStateBuf() {
  return reinterpret_cast<DIMOUSESTATE2*>(CKivDirectInputDeviceBase::UpdateStateBuf());
}

DIMOUSESTATE2* CKivMouseInputBase::GetStateBuf() {
  return reinterpret_cast<DIMOUSESTATE2*>(m_pStateBuf);
}

void CKivMouseInputBase::InitCheck() {
  if (!m_pDevice) Init(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
}

namespace {
// rgbButtons in DIMOUSESTATE2 has eight entries, so 7 is the last index that may be read.
bool ValidButton(int index) { return index >= 0 && index < 8; }
}  // namespace

LONG CKivMouseInput::GetXMoveCount() { return GetStateBuf() ? GetStateBuf()->lX : 0; }
LONG CKivMouseInput::GetYMoveCount() { return GetStateBuf() ? GetStateBuf()->lY : 0; }
LONG CKivMouseInput::GetZMoveCount() { return GetStateBuf() ? GetStateBuf()->lZ : 0; }

int CKivMouseInput::IsPressButton(int index) {
  if (!ValidButton(index))
    RokThrow(0x15400050,
             "CKivMouseInput::IsPressButton() 指定可能なボタンインデックスは0から7の範囲です。");
  DIMOUSESTATE2* s = GetStateBuf();
  return s && s->rgbButtons[index] ? 1 : 0;
}

int CKivMouseInput::IsOnDownButton(int index) {
  if (!ValidButton(index))
    RokThrow(0x15400051,
             "CKivMouseInput::IsOnDownButton() 指定可能なボタンインデックスは0から7の範囲です。");
  // A positive change means the button went down; IsOnUpButton looks for a negative one.
  return GetStateChanged(RGB_BUTTON_OFFSET + index) > 0 ? 1 : 0;
}

int CKivMouseInput::IsOnUpButton(int index) {
  if (!ValidButton(index))
    RokThrow(0x15400052,
             "CKivMouseInput::IsOnUpButton() 指定可能なボタンインデックスは0から7の範囲です。");
  return GetStateChanged(RGB_BUTTON_OFFSET + index) < 0 ? 1 : 0;
}

POINT CKivMouseInput::GetCursorPos() {
  POINT pt = {0, 0};
  if (::GetCursorPos(&pt) != TRUE) RokThrow(0, "GetCursorPos() に失敗");
  // The result is relative to the client area's top-left corner, so it can be negative. Without a
  // window there is nothing to convert against, and the call throws.
  if (!m_hWnd || ::ScreenToClient(m_hWnd, &pt) != TRUE) RokThrow(0, "ScreenToClient() に失敗");
  return pt;
}
