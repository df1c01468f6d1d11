/*
 * Shares one DirectInput interface among input objects and runs a polled device on top of it. Init
 * creates and configures the device and allocates two state buffers; each UpdateStateBuf then
 * turns the last reading into the old one and fetches a new one, and GetStateChanged compares the
 * two. Init has to come before an update, or InitCheck raises.
 */
#include <kiv/input/direct_input.h>

#include <kiv/core/exception.h>
#include <kiv/frame/window.h>

#include <cstring>
#include <utility>

IDirectInput8A* CKivDirectInputBase::m_pDi = nullptr;
// Counts live objects, whether or not they called InitBase; the destructor that brings it to 0
// releases the shared interface.
int CKivDirectInputBase::m_nRef = 0;

CKivDirectInputBase::CKivDirectInputBase() { ++m_nRef; }

CKivDirectInputBase::~CKivDirectInputBase() {
  if (--m_nRef <= 0 && m_pDi) {
    m_pDi->Release();
    m_pDi = nullptr;
  }
}

void CKivDirectInputBase::InitBase() {
  if (m_pDi) return;
  HRESULT hr = DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&m_pDi), nullptr);
  RokAssert(hr, DI_OK, "CKivDirectInputBase::Init()  DirectInput8Create()に失敗");
}

// Ignores the count. Clearing the pointer keeps the last destructor from releasing the interface
// again and lets a later InitBase create a new one.
void CKivDirectInputBase::FinalRelease() {
  if (!m_pDi) return;
  m_pDi->Release();
  m_pDi = nullptr;
}

CKivDirectInputDeviceBase::CKivDirectInputDeviceBase()
    : m_pDevice(nullptr), m_pStateBuf(nullptr), m_pOldStateBuf(nullptr), m_nStateSize(0),
      m_hWnd(nullptr) {}

CKivDirectInputDeviceBase::~CKivDirectInputDeviceBase() {
  Release();
  delete[] m_pStateBuf;
  delete[] m_pOldStateBuf;
}

void CKivDirectInputDeviceBase::Init(const GUID& guid, const DIDATAFORMAT* format, int stateSize,
                                     HWND hWnd, DWORD coopFlags) {
  Release();
  InitBase();
  if (!hWnd) hWnd = GetDefaultHwnd();
  RokAssert(m_pDi->CreateDevice(guid, &m_pDevice, nullptr), DI_OK,
            "CKivDirectInputDeviceBase::Init  m_pDi->CreateDevice()に失敗");
  // Data format and cooperative level must be set before Acquire: DirectInput refuses to change
  // them on an acquired device.
  RokAssert(m_pDevice->SetDataFormat(format), DI_OK,
            "CKivDirectInputDeviceBase::Init  m_pDevice->SetDataFormat()に失敗");
  RokAssert(m_pDevice->SetCooperativeLevel(hWnd, coopFlags), DI_OK,
            "CKivDirectInputDeviceBase::Init  m_pDevice->SetCooperativeLevel()に失敗");
  delete[] m_pStateBuf;
  delete[] m_pOldStateBuf;
  m_pStateBuf = nullptr;
  m_pOldStateBuf = nullptr;
  m_nStateSize = 0;
  if (stateSize > 0) {
    m_pStateBuf = new unsigned char[stateSize]();
    m_pOldStateBuf = new unsigned char[stateSize]();
    m_nStateSize = stateSize;
  }
  // A window in the background cannot be acquired yet; the first update
  // tries again.
  Acquire();
  m_hWnd = hWnd;
}

void CKivDirectInputDeviceBase::Release() {
  if (!m_pDevice) return;
  Unacquire();
  m_pDevice->Release();
  m_pDevice = nullptr;
}

unsigned char* CKivDirectInputDeviceBase::UpdateStateBuf() {
  // Keeps the previous reading without copying it; the buffer that comes back holds an older one,
  // hence the clearing below.
  SwapStateBuf();
  InitCheck();
  if (!m_pStateBuf) return nullptr;
  std::memset(m_pStateBuf, 0, m_nStateSize);
  if (m_pDevice->GetDeviceState(m_nStateSize, m_pStateBuf) == DI_OK) return m_pStateBuf;
  Acquire();
  if (m_pDevice->GetDeviceState(m_nStateSize, m_pStateBuf) == DI_OK) return m_pStateBuf;
  // A failed read leaves everything released, so a byte that was 0x80 then shows a change of -128.
  std::memset(m_pStateBuf, 0, m_nStateSize);
  return nullptr;
}

void CKivDirectInputDeviceBase::SwapStateBuf() { std::swap(m_pStateBuf, m_pOldStateBuf); }

int CKivDirectInputDeviceBase::GetStateChanged(int index) {
  // Without buffers (stateSize 0) or with an index outside them nothing has changed.
  if (!m_pStateBuf || !m_pOldStateBuf || index < 0 || index >= m_nStateSize) return 0;
  return static_cast<int>(m_pStateBuf[index]) - static_cast<int>(m_pOldStateBuf[index]);
}

void CKivDirectInputDeviceBase::Acquire() {
  InitCheck();
  m_pDevice->Acquire();
}

void CKivDirectInputDeviceBase::Unacquire() {
  InitCheck();
  m_pDevice->Unacquire();
}

void CKivDirectInputDeviceBase::InitCheck() {
  if (!m_pDevice) RokThrow(20, "CKivDirectInputDeviceBase: Init()を呼び出してください。");
}
