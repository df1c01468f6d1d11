/*
 * Runs an object's ThreadFunc on a Win32 thread. Execute stores the handle, Wait asks it whether
 * the thread has ended, and the handle stays open until a later Execute or the destructor closes
 * it.
 */
#include <kiv/core/thread_base.h>

#include <kiv/core/debug_log.h>

CRokThreadBase::CRokThreadBase() : m_hThread(nullptr), m_dwThreadId(0), m_dwState(0) {}

// A copy starts without a thread, so no two objects close the same handle.
CRokThreadBase::CRokThreadBase(const CRokThreadBase&)
    : m_hThread(nullptr), m_dwThreadId(0), m_dwState(0) {}

CRokThreadBase& CRokThreadBase::operator=(const CRokThreadBase&) { return *this; }

CRokThreadBase::~CRokThreadBase() {
  if (m_hThread) CloseHandle(m_hThread);
}

int CRokThreadBase::Execute() {
  if (m_hThread) {
    // The zero timeout only polls: while the earlier thread runs, Execute returns 0 and starts
    // nothing.
    if (WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT) return 0;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
    m_dwState = 0;
  }
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
  if (!h) return 0;
  m_hThread = h;
  m_dwThreadId = id;
  m_dwState = 0;
  return 1;
}

int CRokThreadBase::Wait(DWORD milliseconds) {
  if (!m_hThread) return 1;
  return WaitForSingleObject(m_hThread, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

DWORD WINAPI CRokThreadBase::ThreadProc(LPVOID self) {
  // An exception that leaves the thread's body would end the whole process:
  // it ends this thread alone, and the log says so.
  try {
    return static_cast<CRokThreadBase*>(self)->ThreadFunc() ? 1 : 0;
  } catch (...) {
    g_debugLog.Print("CRokThreadBase: the thread ended by an exception it did not catch.");
    return 0;
  }
}
