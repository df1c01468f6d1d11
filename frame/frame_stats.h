// Frame-pacing statistics of one run of a game's main method: how long the
// frames really took, how many were late, and what each cost the processor.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kiv::frame {

struct FrameStatsSummary {
  size_t frames = 0;
  double medianMs = 0;
  double p95Ms = 0;
  double p99Ms = 0;
  // Frames longer than the late limit.
  size_t missed = 0;
  double lateLimitMs = 0;
  double cpuMsPerFrame = 0;
};

// Median of the sorted sample (mean of the middle two for an even count);
// percentiles by nearest rank. Empty samples give zeros.
FrameStatsSummary Summarize(std::vector<double> frameMs, double targetFps, double cpuMs);

// A frame is late when it took more than a quarter of a period longer than
// the target; shorter slips are within the pacer's millisecond steps.
double LateLimitMs(double targetFps);

// "frame stats: N frames, median ... ms, p95 ... ms, p99 ... ms, missed M
// (over L ms), CPU C ms per frame"
std::string FormatSummary(const FrameStatsSummary& s);

// True when KIV_FRAMESTATS is set to 1.
bool FrameStatsRequested();

class FrameStats {
 public:
  // From the call of the main method.
  void Start();
  bool Running() const { return m_running; }
  // At the end of every presented frame.
  void FrameEnded();
  // 0 means 60, as for the pacer.
  void SetTargetFps(int fps) { m_targetFps = fps > 0 ? fps : 60; }
  // Stops measuring and sums up.
  FrameStatsSummary Finish();

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point m_last{};
  std::clock_t m_cpuStart = 0;
  int m_targetFps = 60;
  bool m_running = false;
  // Single precision (far finer than the clock's steps) keeps a long run's
  // samples small: 4 bytes a frame, 14 KB a minute at 60 frames a second.
  std::vector<float> m_frameMs;
};

}  // namespace kiv::frame
