/*
 * Turns the lengths of a run's frames into a one-line report. Start clears the samples and sets
 * the wall-clock and processor-time marks, each FrameEnded stores the time since the last mark and
 * moves it on, and Finish passes the samples to Summarize. Start has to come first, because the
 * later calls measure from its marks.
 */
#include "frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kiv::frame {

namespace {

// The sample must be sorted and not empty, as the index would wrap below zero for size 0. With 10
// samples and 95 percent, ceil(9.5) gives rank 10, the last element.
double NearestRank(const std::vector<double>& sorted, double percent) {
  size_t rank = static_cast<size_t>(std::ceil(percent / 100.0 * double(sorted.size())));
  if (rank < 1) rank = 1;
  return sorted[std::min(rank, sorted.size()) - 1];
}

}  // namespace

double LateLimitMs(double targetFps) {
  if (targetFps <= 0) targetFps = 60;
  // At 60 frames a second this is 1.25 * 16.67, about 20.83 ms.
  return 1.25 * 1000.0 / targetFps;
}

FrameStatsSummary Summarize(std::vector<double> frameMs, double targetFps, double cpuMs) {
  FrameStatsSummary s;
  s.frames = frameMs.size();
  s.lateLimitMs = LateLimitMs(targetFps);
  // Leaves before the median's indexing and the division by n; only the limit is filled in.
  if (frameMs.empty()) return s;
  std::sort(frameMs.begin(), frameMs.end());
  size_t n = frameMs.size();
  s.medianMs = (n % 2) ? frameMs[n / 2] : (frameMs[n / 2 - 1] + frameMs[n / 2]) / 2.0;
  s.p95Ms = NearestRank(frameMs, 95);
  s.p99Ms = NearestRank(frameMs, 99);
  s.missed = size_t(std::count_if(frameMs.begin(), frameMs.end(),
                                  [&](double ms) { return ms > s.lateLimitMs; }));
  s.cpuMsPerFrame = cpuMs / double(n);
  return s;
}

std::string FormatSummary(const FrameStatsSummary& s) {
  char line[256];
  std::snprintf(line, sizeof line,
                "frame stats: %zu frames, median %.2f ms, p95 %.2f ms, p99 %.2f ms, "
                "missed %zu (over %.2f ms), CPU %.3f ms per frame",
                s.frames, s.medianMs, s.p95Ms, s.p99Ms, s.missed, s.lateLimitMs,
                s.cpuMsPerFrame);
  return line;
}

bool FrameStatsRequested() {
  const char* value = std::getenv("KIV_FRAMESTATS");
  return value && std::strcmp(value, "1") == 0;
}

void FrameStats::Start() {
  m_running = true;
  m_frameMs.clear();
  m_last = Clock::now();
  m_cpuStart = std::clock();
}

void FrameStats::FrameEnded() {
  Clock::time_point now = Clock::now();
  m_frameMs.push_back(float(std::chrono::duration<double, std::milli>(now - m_last).count()));
  m_last = now;
}

FrameStatsSummary FrameStats::Finish() {
  m_running = false;
  double cpuMs = 1000.0 * double(std::clock() - m_cpuStart) / double(CLOCKS_PER_SEC);
  return Summarize(std::vector<double>(m_frameMs.begin(), m_frameMs.end()), m_targetFps, cpuMs);
}

}  // namespace kiv::frame
