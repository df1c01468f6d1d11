/*
 * Reads the whole keyboard into a table of key states and answers queries from it, by DirectInput
 * scan code or by ASCII character. UpdateStateBuf takes a new snapshot and, in the derived class,
 * first saves the previous one, so that the GetOn functions can report keys that have just gone
 * down. The character functions also need the table that CKivKeyboardInput::Init builds.
 */
#include <kiv/input/keyboard.h>

#include <kiv/core/exception.h>
#include <kiv/frame/window.h>

#include <cstring>

namespace {
// Non-exclusive access while the window is in the foreground.
constexpr DWORD kDefaultCoop = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
}  // namespace

CKivKeyboardInputBase::CKivKeyboardInputBase() : m_pDevice(nullptr) {
  std::memset(m_keyState, 0, sizeof m_keyState);
}

CKivKeyboardInputBase::~CKivKeyboardInputBase() { Release(); }

void CKivKeyboardInputBase::Init(HWND hWnd, DWORD coopFlags) {
  Release();
  InitBase();
  if (!hWnd) hWnd = GetDefaultHwnd();
  RokAssert(m_pDi->CreateDevice(GUID_SysKeyboard, &m_pDevice, nullptr), DI_OK,
            "CKivKeyboardInputBase::Init  m_pDi->CreateDevice()に失敗");
  RokAssert(m_pDevice->SetDataFormat(&c_dfDIKeyboard), DI_OK,
            "CKivKeyboardInputBase::Init  m_pDevice->SetDataFormat()に失敗");
  RokAssert(m_pDevice->SetCooperativeLevel(hWnd, coopFlags), DI_OK,
            "CKivKeyboardInputBase::Init  m_pDevice->SetCooperativeLevel()に失敗");
  Acquire();
}

void CKivKeyboardInputBase::Release() {
  // Returning early also keeps Unacquire from creating a device through InitCheck.
  if (!m_pDevice) return;
  Unacquire();
  m_pDevice->Release();
  m_pDevice = nullptr;
}

void CKivKeyboardInputBase::UpdateStateBuf() {
  InitCheck();
  std::memset(m_keyState, 0, sizeof m_keyState);
  if (m_pDevice->GetDeviceState(sizeof m_keyState, m_keyState) == DI_OK) return;
  Acquire();
  if (m_pDevice->GetDeviceState(sizeof m_keyState, m_keyState) == DI_OK) return;
  // If the read still fails after reacquiring, all keys count as up. A key held throughout is
  // therefore reported as newly pressed once reading works again.
  std::memset(m_keyState, 0, sizeof m_keyState);
}

int CKivKeyboardInputBase::IsPressKey(unsigned char dik) { return (m_keyState[dik] & 0x80) ? 1 : 0; }

void CKivKeyboardInputBase::InitCheck() {
  // Creates the device on first use instead of raising. The qualified call runs the base Init
  // alone, so the character table is not built on this path. Init's own Acquire comes back here
  // with the device already set, so it does not recurse.
  if (!m_pDevice) CKivKeyboardInputBase::Init(nullptr, kDefaultCoop);
}

void CKivKeyboardInputBase::Acquire() {
  InitCheck();
  m_pDevice->Acquire();
}

void CKivKeyboardInputBase::Unacquire() {
  InitCheck();
  m_pDevice->Unacquire();
}

// ---------------------------------------------------------------- with characters

CKivKeyboardInput::CKivKeyboardInput() {
  std::memset(m_oldKeyState, 0, sizeof m_oldKeyState);
  std::memset(m_charToDik, 0, sizeof m_charToDik);
}

CKivKeyboardInput::~CKivKeyboardInput() = default;

void CKivKeyboardInput::Init(HWND hWnd, DWORD coopFlags) {
  CKivKeyboardInputBase::Init(hWnd, coopFlags);
  GenRtAry();
}

void CKivKeyboardInput::GenRtAry() {
  std::memset(m_charToDik, 0, sizeof m_charToDik);
  m_charToDik[8] = DIK_BACK;
  m_charToDik[9] = DIK_TAB;
  m_charToDik[10] = DIK_RETURN;
  m_charToDik[27] = DIK_ESCAPE;
  m_charToDik[' '] = DIK_SPACE;
  m_charToDik[','] = DIK_COMMA;
  m_charToDik['-'] = DIK_MINUS;
  m_charToDik['.'] = DIK_PERIOD;
  m_charToDik['/'] = DIK_SLASH;
  m_charToDik['0'] = DIK_0;
  // The scan codes of 1 to 9 are consecutive, so '3' gives DIK_1 + 2 = DIK_3. DIK_0 comes after
  // DIK_9, which is why '0' is set apart.
  for (int c = '1'; c <= '9'; ++c) m_charToDik[c] = DIK_1 + (c - '1');
  // Letter scan codes follow the rows of the keyboard, not the alphabet, so they need a table.
  // Only capitals are entered; 'a' maps to 0.
  static const unsigned char letters[26] = {
      DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I, DIK_J, DIK_K, DIK_L, DIK_M,
      DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R, DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z};
  for (int i = 0; i < 26; ++i) m_charToDik['A' + i] = letters[i];
  m_charToDik[127] = DIK_DELETE;
}

void CKivKeyboardInput::UpdateStateBuf() {
  // Must precede the read, which overwrites m_keyState. A second update while a key stays down
  // copies 0x80 into the old state, and GetOnDikey no longer reports that key.
  std::memcpy(m_oldKeyState, m_keyState, sizeof m_keyState);
  CKivKeyboardInputBase::UpdateStateBuf();
}

unsigned char CKivKeyboardInput::GetDik(char c) {
  int code = static_cast<unsigned char>(c);
  return code < 128 ? static_cast<unsigned char>(m_charToDik[code] & 0xFF) : 0;
}

int CKivKeyboardInput::GetOnDikey(unsigned char dik) {
  // Scan code 0 yields 0 in either case, so GetOnKey returns 0 for characters without a key.
  return IsPressKey(dik) && !(m_oldKeyState[dik] & 0x80) ? dik : 0;
}

int CKivKeyboardInput::GetOnDikey() {
  for (int code = 0; code < 256; ++code)
    if (GetOnDikey(static_cast<unsigned char>(code))) return code;
  return 0;
}

int CKivKeyboardInput::GetOnKey(char c) { return GetOnDikey(GetDik(c)) ? c : 0; }

int CKivKeyboardInput::GetOnKey() {
  // With several new keys the lowest character code wins: space (32) comes before 'A' (65).
  for (int code = 0; code < 128; ++code)
    if (m_charToDik[code] && GetOnKey(static_cast<char>(code))) return code;
  return 0;
}

int CKivKeyboardInput::GetPressDikeyList(std::vector<unsigned char>& out) {
  out.clear();
  // Takes a new snapshot itself, so presses that the GetOn functions should see must be queried
  // before this call.
  UpdateStateBuf();
  for (int code = 0; code < 256; ++code)
    if (IsPressKey(static_cast<unsigned char>(code))) out.push_back(static_cast<unsigned char>(code));
  return static_cast<int>(out.size());
}

int CKivKeyboardInput::GetPressKeyList(std::vector<char>& out) {
  out.clear();
  UpdateStateBuf();
  for (int code = 0; code < 128; ++code)
    if (m_charToDik[code] && IsPressKey(GetDik(static_cast<char>(code))))
      out.push_back(static_cast<char>(code));
  return static_cast<int>(out.size());
}

char CKivKeyboardInput::GetPressKey() {
  std::vector<char> list;
  GetPressKeyList(list);
  // The list is in ascending order, so this is the lowest code held down; -1 cast to char means
  // none.
  return list.empty() ? static_cast<char>(-1) : list.front();
}
