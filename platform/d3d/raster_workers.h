// Worker threads for the rasterizer: a device's list of recorded draws is
// split into bands of rows that the caller and the workers run at once, each
// band the draws of the list that reach its rows, in order. A draw writes only the rows it covers and
// computes every pixel from its own row and column, so the bands give exactly
// the pixels one thread gives.
#pragma once

#include <kiv/platform/d3d8.h>

#include <cstdint>
#include <functional>

namespace kiv::platform::d3d {

// Threads that draw, the caller included: KIV_RASTER_THREADS when set (1:
// no workers), else the processors this process may run on.
int RasterThreads();
// For tests and benchmarks: n threads from now on (0: back to the default).
void SetRasterThreads(int n);

// Threads that draw at most, and so bands of a list at most.
constexpr int kMaxThreads = 32;
constexpr int kMaxBands = kMaxThreads;

// Runs job(0) .. job(parts - 1) (parts at most kMaxBands) on the caller and
// parts - 1 workers, band i first on thread i, a band whose thread is late
// on the first one free, and returns when all are done.
void RunBands(int parts, const std::function<void(int)>& job);
// Wakes the workers a RunBands of `parts` bands soon to come will want, so
// that it does not wait for them to wake.
void PrepareBands(int parts);
// Lists of recorded draws split into bands so far, for the tests (which must
// see the split).
uint64_t BandedDraws();

// While several threads draw, a device records its draws and runs them when
// their pixels are wanted (a lock, a copy, a view, a present, a change of
// target). This runs them now, for benchmarks that must end a frame complete.
void FinishDeviceDraws(IDirect3DDevice8* device);

}  // namespace kiv::platform::d3d
