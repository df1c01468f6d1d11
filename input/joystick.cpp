/*
 * Enumerates the attached game controllers into a list of devices and reads a single one of them
 * through a separate reader. ExInit fills and configures the list, GetJoyDevice hands out a device
 * by index, and the reader polls it once Attach has stored it. The direction tests also need
 * SetJoyStickInfo, which gives the centre and the dead range. Nothing is cached between queries:
 * each button or axis call polls the device again.
 */
#include <kiv/input/joystick.h>

#include <kiv/core/exception.h>
#include <kiv/frame/window.h>

#include <cstdint>
#include <cstring>

namespace {

// Carries what the enumeration callback needs through its single pointer argument.
struct EnumContext {
  IDirectInput8A* di;
  std::vector<IDirectInputDevice8A*>* devices;
};

// Takes every controller whose device can be made, so that JOY0..JOY9 reach
// all of them.
BOOL CALLBACK TakeController(LPCDIDEVICEINSTANCEA inst, LPVOID ref) {
  auto* ctx = static_cast<EnumContext*>(ref);
  IDirectInputDevice8A* dev = nullptr;
  // A controller that cannot be opened is skipped and the enumeration goes on, so indices number
  // only the devices that were made, with no gaps and no null entries.
  if (FAILED(ctx->di->CreateDevice(inst->guidInstance, &dev, nullptr)) || !dev)
    return DIENUM_CONTINUE;
  ctx->devices->push_back(dev);
  return DIENUM_CONTINUE;
}

}  // namespace

CKivJoyManager::CKivJoyManager() = default;

CKivJoyManager::~CKivJoyManager() { Release(); }

void CKivJoyManager::ExInit(HWND hWnd, DWORD coopFlags) {
  // A filled list must be emptied with Release before another ExInit, even when the setup below
  // failed halfway. After an enumeration that found no controller the list is empty and ExInit may
  // simply be called again.
  if (!m_devices.empty())
    RokThrow(200, "CKivJoyManager::ExInit()  既にこのメソッドは実行されています。");
  m_devices.clear();
  InitBase();
  EnumContext ctx{m_pDi, &m_devices};
  RokAssert(m_pDi->EnumDevices(DI8DEVCLASS_GAMECTRL, TakeController, &ctx, DIEDFL_ATTACHEDONLY),
            DI_OK, "CKivJoyManager::ExInit()  EnumDevices()に失敗");
  for (size_t i = 0; i < m_devices.size(); ++i) {
    int n = static_cast<int>(i);
    RokAssert(m_devices[i]->SetDataFormat(&c_dfDIJoystick2), DI_OK,
              "CKivJoyManager::ExInit()  pDev[%d]->SetDataFormat()に失敗", n);
    RokAssert(m_devices[i]->SetCooperativeLevel(hWnd, coopFlags), DI_OK,
              "CKivJoyManager::ExInit()  pDev[%d]->SetCooperativeLevel()に失敗", n);
  }
}

void CKivJoyManager::ExInit(DWORD coopFlags) {
  if (!g_hWndDefault) RokThrow(0, "g_hWndDefault が NULL です。");
  ExInit(g_hWndDefault, coopFlags);
}

void CKivJoyManager::Release() {
  for (IDirectInputDevice8A* dev : m_devices) {
    if (!dev) continue;
    dev->Unacquire();
    dev->Release();
  }
  m_devices.clear();
}

int CKivJoyManager::GetJoyCount() { return static_cast<int>(m_devices.size()); }

// The manager keeps its reference and adds none for the caller, so the pointer must not be used
// after Release.
IDirectInputDevice8A* CKivJoyManager::GetJoyDevice(int index) {
  if (index < 0 || index >= GetJoyCount())
    RokThrow(0, "CKivJoyInput::IsPushBotton  ジョイデバイス番号 %d は存在しません。", index);
  return m_devices[index];
}

// ---------------------------------------------------------------- reader

CKivJoyInput::CKivJoyInput()
    : m_pDevice(nullptr), m_nCenterX(-1), m_nCenterY(-1), m_nRange(-1), m_bInfoSet(0) {}

CKivJoyInput::~CKivJoyInput() = default;

// Stores the bare pointer without adding a reference: the device has to outlive its use here.
void CKivJoyInput::Attach(IDirectInputDevice8A* pDevice) { m_pDevice = pDevice; }

void CKivJoyInput::SetJoyStickInfo(LONG centerX, LONG centerY, LONG range) {
  m_nCenterX = centerX;
  m_nCenterY = centerY;
  m_nRange = range;
  m_bInfoSet = 1;
}

namespace {
bool NeedsAcquire(HRESULT hr) { return hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST; }
}  // namespace

DIJOYSTATE2* CKivJoyInput::GetState(DIJOYSTATE2* pState) {
  CHKINIT();
  std::memset(pState, 0, sizeof *pState);
  HRESULT hr = m_pDevice->Poll();
  // ExInit leaves the devices unacquired, so the first poll normally ends up here. One Acquire and
  // one more poll are tried; if access is still refused, the caller gets null and a zeroed state.
  if (NeedsAcquire(hr)) {
    Acquire();
    if (NeedsAcquire(m_pDevice->Poll())) return nullptr;
  }
  hr = m_pDevice->GetDeviceState(sizeof *pState, pState);
  // The window can lose the foreground between the poll and the read; that
  // is a joystick that cannot be read, not an error.
  if (NeedsAcquire(hr)) {
    std::memset(pState, 0, sizeof *pState);
    return nullptr;
  }
  RokAssert(hr, DI_OK, "CKivJoyInput::GetState()  GetDeviceState()に失敗");
  return pState;
}

int CKivJoyInput::IsPushBotton(int button) {
  CHKINIT();
  // The bound is the size of rgbButtons in DIJOYSTATE2; a button outside it reads as not pressed,
  // as does a joystick that cannot be read.
  if (button < 0 || button >= 128) return 0;
  DIJOYSTATE2 s;
  if (!GetState(&s)) return 0;
  return s.rgbButtons[button] ? 1 : 0;
}

int CKivJoyInput::GetX(LONG* pX) {
  DIJOYSTATE2 s;
  if (!GetState(&s)) return 0;
  *pX = s.lX;
  return 1;
}

int CKivJoyInput::GetY(LONG* pY) {
  DIJOYSTATE2 s;
  if (!GetState(&s)) return 0;
  *pY = s.lY;
  return 1;
}

// Limits are worked out in 64 bits so that extreme centres cannot overflow.
int CKivJoyInput::IsLeft() {
  CHKINFOSET();
  LONG x = -1;
  // The comparison is strict: with centre 32767 and range 1000, x = 31767 is still neutral and
  // 31766 is left. When GetX fails, x is not looked at and the answer is 0.
  return GetX(&x) && int64_t{x} < int64_t{m_nCenterX} - m_nRange ? 1 : 0;
}

int CKivJoyInput::IsRight() {
  CHKINFOSET();
  LONG x = -1;
  return GetX(&x) && int64_t{x} > int64_t{m_nCenterX} + m_nRange ? 1 : 0;
}

int CKivJoyInput::IsUp() {
  CHKINFOSET();
  LONG y = -1;
  // Up is the smaller y, as DirectInput's y axis grows downwards.
  return GetY(&y) && int64_t{y} < int64_t{m_nCenterY} - m_nRange ? 1 : 0;
}

int CKivJoyInput::IsDown() {
  CHKINFOSET();
  LONG y = -1;
  return GetY(&y) && int64_t{y} > int64_t{m_nCenterY} + m_nRange ? 1 : 0;
}

void CKivJoyInput::CHKINIT() {
  if (!m_pDevice) RokThrow(2121, "CKivJoyInput::Attach()を実行してください。");
}

void CKivJoyInput::CHKINFOSET() {
  if (m_bInfoSet != 1) RokThrow(2121, "CKivJoyInput::SetJoyStickInfo()を実行してください。");
}

void CKivJoyInput::Acquire() { m_pDevice->Acquire(); }
