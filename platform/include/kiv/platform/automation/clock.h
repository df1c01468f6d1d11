// The manual clock: while installed, timeGetTime reads it instead of the real
// clock, and Sleep advances it by the slept amount and returns at once, so
// that frame pacing can be tested to the millisecond. By default Sleep on any
// thread advances it; once a test names a driving thread, only that thread
// moves it, and every other thread's Sleep waits until the clock has moved
// on by the slept amount, so that a running frame is paced by the test.
#pragma once

#include <kiv/platform/windef.h>

namespace kiv::automation {

// Installs the manual clock at `startMs` (replacing one already installed),
// with no driving thread named.
void InstallManualClock(DWORD startMs = 0);
// Back to the real clock.
void UninstallManualClock();
bool IsManualClockInstalled();

void SetManualClock(DWORD ms);
// Moves the clock on by `ms` (wrapping at 2^32).
void AdvanceManualClock(DWORD ms);
DWORD GetManualClock();

// Names the thread (as GetCurrentThreadId gives it) whose Sleep and spinning
// reads move the clock; Set, Advance and Install move it from any thread.
// 0 lets every thread's Sleep move it again. Uninstalling forgets the driver
// and lets every waiting Sleep return.
void SetManualClockDriver(DWORD threadId);
DWORD GetManualClockDriver();

// A reader spinning on the clock must see time pass, or a busy wait would
// never end: after `reads` reads of timeGetTime in a row with no set, advance
// or Sleep in between, the clock moves on by 1 ms (only for reads on the
// driving thread, when one is named). 0 turns this off; the default is 1000.
void SetManualClockSpinReads(int reads);

// Installs the manual clock for the life of the object.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(DWORD startMs = 0) { InstallManualClock(startMs); }
  ~ScopedManualClock() { UninstallManualClock(); }
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;
};

}  // namespace kiv::automation
