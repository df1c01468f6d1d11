/*
 * Measures time in milliseconds and holds a loop to a target frame rate. CKivTimer is a stopwatch
 * that can be paused, CRokIntervalTimer uses one to average the time between its updates, and
 * CRokFPS waits on such an interval timer. One Sleep call per frame waits out the rest of the
 * frame, restarts the interval and plans the length of the next frame.
 */
#include <kiv/frame/timer.h>

#include <cstdint>

// ---------------------------------------------------------------- CKivTimer

CKivTimer::CKivTimer() : m_dwStart(0), m_dwPausedElapsed(0), m_nPauseStatus(1) {
  timeBeginPeriod(1);
  Reset();
}

// A copy ends the 1 ms resolution when destroyed, so it asks for it too.
CKivTimer::CKivTimer(const CKivTimer& other)
    : m_dwStart(other.m_dwStart),
      m_dwPausedElapsed(other.m_dwPausedElapsed),
      m_nPauseStatus(other.m_nPauseStatus) {
  timeBeginPeriod(1);
}

CKivTimer& CKivTimer::operator=(const CKivTimer& other) = default;

CKivTimer::~CKivTimer() { timeEndPeriod(1); }

void CKivTimer::Reset() {
  m_dwPausedElapsed = 0;
  m_nPauseStatus = 1;
}

void CKivTimer::Stop() { Reset(); }

void CKivTimer::Start(DWORD /*dwUnused*/) {
  m_dwStart = timeGetTime();
  m_nPauseStatus = 0;
}

DWORD CKivTimer::Get() {
  if (m_nPauseStatus == 1) return m_dwPausedElapsed;
  return timeGetTime() - m_dwStart;  // modulo 2^32 across the clock's wrap
}

void CKivTimer::Pause(int bPause) {
  if (bPause == 1) {
    // Pausing twice changes nothing, since Get then returns the value already held.
    m_dwPausedElapsed = Get();
    m_nPauseStatus = 1;
  } else {
    // Moves the start back by the time already counted: paused at 300 and resumed at clock 5000,
    // the start is 4700 and Get goes on from 300.
    m_dwStart = timeGetTime() - m_dwPausedElapsed;
    m_nPauseStatus = 0;
  }
}

void CKivTimer::Pause() { Pause(m_nPauseStatus == 1 ? 0 : 1); }

void CKivTimer::UnpauseOrStart(DWORD dwArg) {
  // A paused timer goes on from its held time, which is 0 after Reset; a running one starts again
  // from 0.
  if (m_nPauseStatus == 1)
    Pause();
  else
    Start(dwArg);
}

int CKivTimer::GetPauseStatus() { return m_nPauseStatus; }

DWORD CKivTimer::GetTime() { return timeGetTime(); }

// -------------------------------------------------------- CRokIntervalTimer

CRokIntervalTimer::CRokIntervalTimer()
    : m_nMode(0), m_nInterval(0), m_nCount(0), m_nTotal(0), m_fAveTime(0), m_bSetup(0) {
  Setup(0, 1000);
  m_bSetup = 0;  // only a call of the owner's marks the timer as set up
}

CRokIntervalTimer::~CRokIntervalTimer() = default;

void CRokIntervalTimer::Setup(int nMode, int nInterval) {
  m_nCount = 0;
  m_nTotal = 0;
  m_fAveTime = 0;
  m_nMode = nMode;
  m_nInterval = nInterval;
  m_bSetup = 1;
  m_timer.Start(0);
}

void CRokIntervalTimer::Update() {
  m_nTotal += static_cast<int>(m_timer.Get());
  m_nCount += 1;
  // Mode 1 also needs more than m_nInterval updates; otherwise the total alone decides. With
  // interval 1000 and updates 16 ms apart, the 63rd reaches 1008 and the average becomes 16.
  bool complete = (m_nMode == 1) ? (m_nCount > m_nInterval) : (m_nTotal >= m_nInterval);
  if (complete && m_nTotal >= m_nInterval) {
    m_fAveTime = static_cast<float>(m_nTotal) / static_cast<float>(m_nCount);
    m_nTotal = 0;
    m_nCount = 0;
  }
  m_timer.Start(0);
}

DWORD CRokIntervalTimer::Get() { return m_timer.Get(); }

float CRokIntervalTimer::GetAveTime() { return m_fAveTime; }

// ------------------------------------------------------------------ CRokFPS

CRokFPS::CRokFPS() : m_dwFrameTime(0), m_dwFps(60), m_fFps(0) {}

CRokFPS::~CRokFPS() = default;

void CRokFPS::SetFPS(DWORD dwFps) { m_dwFps = dwFps ? dwFps : 60; }

void CRokFPS::Sleep() {
  DWORD a = m_intervalTimer.Get();
  // The frame time is fixed point: whole milliseconds in the upper 16 bits, the fraction in the
  // lower 16.
  DWORD hi = m_dwFrameTime >> 16;
  int32_t d = static_cast<int32_t>(hi - a);
  // Sleep all but the last millisecond; the busy wait ends the frame on time.
  if (d > 0) ::Sleep(static_cast<DWORD>(d - 1));
  while (m_intervalTimer.Get() < hi) {
  }
  m_intervalTimer.Update();

  DWORD measured = (d < 0) ? a : hi;
  // The first frame has no length yet: its rate is not measured.
  m_fFps = measured ? 1000.0f / static_cast<float>(measured) : 0.0f;

  // Carries the fraction over, so whole-millisecond waits average out near the target. At 60
  // frames a second the waits after the first frame begin 16, 17, 16.
  double next = static_cast<double>(m_dwFrameTime) +
                (1000.0 / static_cast<double>(m_dwFps) - static_cast<double>(hi)) * 65536.0 -
                256.0;
  m_dwFrameTime = static_cast<DWORD>(static_cast<int64_t>(next));
}

float CRokFPS::GetFps() { return m_fFps; }

float CRokFPS::GetAveFps() {
  float ave = m_intervalTimer.GetAveTime();
  // Covers the time before the first average, when the division would be by zero; averages under 1
  // ms also give 0.
  if (static_cast<int>(ave) == 0) return 0.0f;
  return 1000.0f / ave;
}
