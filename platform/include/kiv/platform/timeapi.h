// Windows-shaped platform API: the multimedia timer and Sleep. Millisecond
// counts are 32-bit and wrap around after 2^32 ms (about 49.7 days).
#pragma once

#include <kiv/platform/windef.h>

typedef UINT MMRESULT;

#define TIMERR_BASE 96
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO (TIMERR_BASE + 1)
#define TIMERR_STRUCT (TIMERR_BASE + 33)

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// Milliseconds on a monotonic clock (or the manual clock when one is
// installed), modulo 2^32.
DWORD timeGetTime();
// Periods from 1 ms up are accepted; 0 gives TIMERR_NOCANDO. The clock here
// always has 1 ms resolution, so the request changes nothing else.
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);
// Blocks the calling thread for about `dwMilliseconds` ms; 0 gives up the
// rest of the time slice.
void Sleep(DWORD dwMilliseconds);
