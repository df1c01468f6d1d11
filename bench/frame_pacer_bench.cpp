// Processor time per paced frame at 60 frames per second on the real clock.
// One iteration is one frame with no work in it, so what is measured is the
// pacer's own cost, its busy wait included. Peers in the same run: a pacer
// that spins for the whole frame (the cost of not sleeping at all) and one
// that only sleeps to the deadline (the least a pacer can cost).
#include <kiv/frame/timer.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::microseconds(1000000 / 60);
constexpr int kFrames = 180;

void FramePacer(benchmark::State& state) {
  CRokFPS fps;
  fps.SetFPS(60);
  fps.Sleep();  // the first frame sets the length of the rest
  for (auto _ : state) fps.Sleep();
  state.counters["fps"] = fps.GetAveFps();
}

void SpinningPeer(benchmark::State& state) {
  auto deadline = Clock::now();
  for (auto _ : state) {
    deadline += kPeriod;
    while (Clock::now() < deadline) {
    }
  }
}

void SleepingPeer(benchmark::State& state) {
  auto deadline = Clock::now();
  for (auto _ : state) {
    deadline += kPeriod;
    std::this_thread::sleep_until(deadline);
  }
}

}  // namespace

BENCHMARK(FramePacer)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(SpinningPeer)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(SleepingPeer)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
