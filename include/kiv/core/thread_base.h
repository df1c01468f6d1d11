// A class whose virtual ThreadFunc runs on a thread of its own.
#pragma once

#include <kiv/platform/windows.h>

class CRokThreadBase {
 protected:
  // The body of the thread; its result is the thread's exit code (1 for true).
  virtual bool ThreadFunc() = 0;

 public:
  CRokThreadBase();
  // The thread's handle is the object's own: a copy starts without one.
  CRokThreadBase(const CRokThreadBase& other);
  CRokThreadBase& operator=(const CRokThreadBase& other);
  virtual ~CRokThreadBase();

  // 1 when a thread running ThreadFunc was started; 0 while the previous
  // one still runs or when none could be made.
  int Execute();
  // Waits up to `milliseconds` for the thread to end; 1 when it has ended
  // (or none was started), 0 when it still runs.
  int Wait(DWORD milliseconds = INFINITE);

 protected:
  HANDLE m_hThread;
  DWORD m_dwThreadId;
  DWORD m_dwState;

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
};
