// The manual clock: while installed, timeGetTime reads it instead of the real
// clock, and Sleep on any thread advances it by the slept amount and returns
// at once, so that frame pacing can be tested to the millisecond.
#pragma once

#include <kiv/platform/windef.h>

namespace kiv::automation {

// Installs the manual clock at `startMs` (replacing one already installed).
void InstallManualClock(DWORD startMs = 0);
// Back to the real clock.
void UninstallManualClock();
bool IsManualClockInstalled();

void SetManualClock(DWORD ms);
// Moves the clock on by `ms` (wrapping at 2^32).
void AdvanceManualClock(DWORD ms);
DWORD GetManualClock();

// A reader spinning on the clock must see time pass, or a busy wait would
// never end: after `reads` reads of timeGetTime in a row with no set, advance
// or Sleep in between, the clock moves on by 1 ms. 0 turns this off; the
// default is 1000.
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
