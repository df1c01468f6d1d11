// Millisecond timers on the multimedia timer: a stopwatch, an averaging
// interval timer and the frame pacer.
#pragma once

#include <kiv/platform/windows.h>

// A stopwatch that can be started, paused, resumed and reset. Holds the 1 ms
// timer resolution for its whole life.
class CKivTimer {
 public:
  CKivTimer();
  CKivTimer(const CKivTimer& other);
  CKivTimer& operator=(const CKivTimer& other);
  virtual ~CKivTimer();

  void Reset();
  void Stop();
  void Start(DWORD dwUnused = 0);
  DWORD Get();
  // 1 holds the count; any other value resumes from the held count.
  void Pause(int bPause);
  void Pause();
  void UnpauseOrStart(DWORD dwArg = 0);
  int GetPauseStatus();
  DWORD GetTime();

 protected:
  DWORD m_dwStart;
  DWORD m_dwPausedElapsed;
  int m_nPauseStatus;
};

// Time between successive Update calls, averaged over a window of calls
// (mode 1) or of milliseconds (any other mode).
class CRokIntervalTimer {
 public:
  CRokIntervalTimer();
  virtual ~CRokIntervalTimer();

  void Setup(int nMode, int nInterval);
  void Update();
  DWORD Get();
  float GetAveTime();

 protected:
  CKivTimer m_timer;
  int m_nMode;
  int m_nInterval;
  int m_nCount;
  int m_nTotal;
  float m_fAveTime;
  int m_bSetup;
};

// Paces a frame loop: Sleep waits out the rest of the frame, carrying the
// fraction of a millisecond from frame to frame in 16.16 fixed point.
class CRokFPS {
 public:
  CRokFPS();
  virtual ~CRokFPS();

  void SetFPS(DWORD dwFps);
  void Sleep();
  float GetFps();
  float GetAveFps();

 protected:
  CRokIntervalTimer m_intervalTimer;
  DWORD m_dwFrameTime;
  DWORD m_dwFps;
  float m_fFps;
};
