#include <kiv/platform/automation/clock.h>
#include <kiv/platform/timeapi.h>

#include <sys/prctl.h>
#include <time.h>

#include <kiv/platform/winbase.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kDefaultSpinReads = 1000;

struct ManualClock {
  std::mutex mutex;
  std::condition_variable moved;  // the clock moved, or was uninstalled or given a driver
  std::atomic<bool> installed{false};
  DWORD now = 0;
  int spinReads = kDefaultSpinReads;
  int unchangedReads = 0;
  // The only thread whose Sleep and spinning reads move the clock; 0: any.
  DWORD driver = 0;
};

bool Drives(const ManualClock& m) { return m.driver == 0 || m.driver == GetCurrentThreadId(); }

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

// Returns true when the manual clock took the sleep: the driving thread moves
// the clock on and returns at once; any other thread waits until the driver
// has moved it on by the slept amount, or the clock is uninstalled (a thread
// named driver while it waits moves the clock on itself).
bool ManualSleep(DWORD ms) {
  ManualClock& m = Manual();
  if (!m.installed.load(std::memory_order_acquire)) return false;
  {
    std::unique_lock lock(m.mutex);
    if (!m.installed.load(std::memory_order_relaxed)) return false;
    if (!Drives(m) && ms == INFINITE) return false;  // nothing to wait for: sleep for real
    const DWORD start = m.now;
    for (;;) {
      const DWORD passed = m.now - start;
      if (passed >= ms) break;
      if (Drives(m)) {  // the driver (or, with none named, any thread) moves it on
        m.now += ms - passed;
        m.unchangedReads = 0;
        m.moved.notify_all();
        break;
      }
      m.moved.wait(lock);
      if (!m.installed.load(std::memory_order_relaxed)) break;
    }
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
      if (m.spinReads > 0 && Drives(m) && ++m.unchangedReads >= m.spinReads) {
        m.now += 1;
        m.unchangedReads = 0;
        m.moved.notify_all();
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
  m.driver = 0;
  m.installed.store(true, std::memory_order_release);
  m.moved.notify_all();
}

void UninstallManualClock() {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.installed.store(false, std::memory_order_release);
  m.driver = 0;
  m.moved.notify_all();
}

void SetManualClockDriver(DWORD threadId) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.driver = threadId;
  m.unchangedReads = 0;
  m.moved.notify_all();
}

DWORD GetManualClockDriver() {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  return m.driver;
}

bool IsManualClockInstalled() { return Manual().installed.load(std::memory_order_acquire); }

void SetManualClock(DWORD ms) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.now = ms;
  m.unchangedReads = 0;
  m.moved.notify_all();
}

void AdvanceManualClock(DWORD ms) {
  ManualClock& m = Manual();
  std::lock_guard lock(m.mutex);
  m.now += ms;
  m.unchangedReads = 0;
  m.moved.notify_all();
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
