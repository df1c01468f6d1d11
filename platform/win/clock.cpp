#include <kiv/platform/automation/clock.h>
#include <kiv/platform/timeapi.h>

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr int kDefaultSpinReads = 1000;

struct ManualClock {
  std::mutex mutex;
  std::atomic<bool> installed{false};
  DWORD now = 0;
  int spinReads = kDefaultSpinReads;
  int unchangedReads = 0;
};

ManualClock& Manual() {
  static ManualClock clock;
  return clock;
}

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A thread that reads the same millisecond this many times in a row is
// waiting for the next one: a busy wait on the clock.
constexpr int kSpinReadsBeforeSleep = 64;
// How long before the next millisecond the waiting thread wakes, to spin the
// rest: more than a wake-up's usual lateness with a 1-microsecond slack.
constexpr uint64_t kWakeEarlyNs = 40000;

struct SpinWatch {
  uint64_t lastMs = ~uint64_t(0);
  int sameReads = 0;
  bool fineSlack = false;
};
thread_local SpinWatch t_spin;

// The busy wait of a game loop costs a whole processor for the rest of the
// millisecond. Windows' own clock ticks once a millisecond, so nothing can be
// seen before the next tick anyway: a reader that keeps seeing the same value
// sleeps until just before the tick and spins only the last few microseconds.
DWORD RealNow() {
  uint64_t ns = MonotonicNs();
  uint64_t ms = ns / 1000000u;
  SpinWatch& w = t_spin;
  if (ms != w.lastMs) {
    w.lastMs = ms;
    w.sameReads = 0;
  } else if (++w.sameReads >= kSpinReadsBeforeSleep) {
    uint64_t tick = (ms + 1) * 1000000u;
    if (tick - ns > kWakeEarlyNs) {
      if (!w.fineSlack) {
        // Linux lets a sleeper be woken up to 50 microseconds late by default.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        w.fineSlack = true;
      }
      uint64_t wake = tick - kWakeEarlyNs;
      timespec at{static_cast<time_t>(wake / 1000000000u), static_cast<long>(wake % 1000000000u)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      ns = MonotonicNs();
      ms = ns / 1000000u;
      if (ms != w.lastMs) {
        w.lastMs = ms;
        w.sameReads = 0;
      }
    }
  }
  return static_cast<DWORD>(ms);
}

// Returns true when the manual clock took the sleep.
bool ManualSleep(DWORD ms) {
  ManualClock& m = Manual();
  if (!m.installed.load(std::memory_order_acquire)) return false;
  {
    std::lock_guard lock(m.mutex);
    if (!m.installed.load(std::memory_order_relaxed)) return false;
    m.now += ms;
    m.unchangedReads = 0;
  }
  std::this_thread::yield();
  return true;
}

}  // namespace

DWORD timeGetTime() {
  ManualClock& m = Manual();
  if (m.installed.load(std::memory_order_acquire)) {
    std::lock_guard lock(m.mutex);
    if (m.installed.load(std::memory_order_relaxed)) {
      DWORD value = m.now;
      if (m.spinReads > 0 && ++m.unchangedReads >= m.spinReads) {
        m.now += 1;
        m.unchangedReads = 0;
      }
      return value;
    }
  }
  return RealNow();
}

MMRESULT timeBeginPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

void Sleep(DWORD dwMilliseconds) {
  if (ManualSleep(dwMilliseconds)) return;
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

namespace kiv::automation {

void InstallManualClock(DWORD startMs) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.now = startMs;
  m.unchangedReads = 0;
  m.installed.store(true, std::memory_order_release);
}

void UninstallManualClock() {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.installed.store(false, std::memory_order_release);
}

bool IsManualClockInstalled() { return Manual().installed.load(std::memory_order_acquire); }

void SetManualClock(DWORD ms) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.now = ms;
  m.unchangedReads = 0;
}

void AdvanceManualClock(DWORD ms) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.now += ms;
  m.unchangedReads = 0;
}

DWORD GetManualClock() {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  return m.now;
}

void SetManualClockSpinReads(int reads) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.spinReads = reads < 0 ? 0 : reads;
  m.unchangedReads = 0;
}

}  // namespace kiv::automation
