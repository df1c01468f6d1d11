// Processor time per paced frame at 60 frames per second on the real clock.
// One iteration is one frame with no work in it, so what is measured is the
// pacer's own cost, its busy wait included. Peers in the same run: a pacer
// that spins for the whole frame (the cost of not sleeping at all) and one
// that only sleeps to the deadline (the least a pacer can cost).
#include <kiv/frame/timer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::microseconds(1000000 / 60);
constexpr int kFrames = 600;

double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// What a pacer is judged by: processor time per frame, the mean period and
// how far the 99th percentile of periods strays from the ideal.
void PeriodCounters(benchmark::State& state, std::vector<double>& periods, double cpuMs) {
  if (periods.empty()) return;
  double sum = 0;
  for (double p : periods) sum += p;
  double mean = sum / double(periods.size());
  const double ideal = 1000.0 / 60.0;
  std::vector<double> off;
  for (double p : periods) off.push_back(std::fabs(p - ideal));
  state.counters["cpu_ms_per_frame"] = cpuMs / double(periods.size());
  state.counters["mean_period_ms"] = mean;
  state.counters["mean_off_pct"] = 100.0 * std::fabs(mean - ideal) / ideal;
  auto p99 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
  };
  // Whole-millisecond frames stray by 1/3 or 2/3 ms by design; the tail of
  // the periods themselves tells late frames.
  state.counters["p99_period_ms"] = p99(periods);
  state.counters["p99_off_ms"] = p99(off);
  state.counters["max_period_ms"] = *std::max_element(periods.begin(), periods.end());
}

void FramePacer(benchmark::State& state) {
  CRokFPS fps;
  fps.SetFPS(60);
  fps.Sleep();  // the first frame sets the length of the rest
  std::vector<double> periods;
  auto last = Clock::now();
  double cpu = ThreadCpuMs();
  for (auto _ : state) {
    fps.Sleep();
    auto now = Clock::now();
    periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  PeriodCounters(state, periods, ThreadCpuMs() - cpu);
  state.counters["fps"] = fps.GetAveFps();
}

void SpinningPeer(benchmark::State& state) {
  auto deadline = Clock::now();
  std::vector<double> periods;
  auto last = Clock::now();
  double cpu = ThreadCpuMs();
  for (auto _ : state) {
    deadline += kPeriod;
    while (Clock::now() < deadline) {
    }
    auto now = Clock::now();
    periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  PeriodCounters(state, periods, ThreadCpuMs() - cpu);
}

void SleepingPeer(benchmark::State& state) {
  auto deadline = Clock::now();
  std::vector<double> periods;
  auto last = Clock::now();
  double cpu = ThreadCpuMs();
  for (auto _ : state) {
    deadline += kPeriod;
    std::this_thread::sleep_until(deadline);
    auto now = Clock::now();
    periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  PeriodCounters(state, periods, ThreadCpuMs() - cpu);
}

}  // namespace

BENCHMARK(FramePacer)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(SpinningPeer)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(SleepingPeer)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
