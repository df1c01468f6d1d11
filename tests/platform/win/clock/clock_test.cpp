#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

using namespace kiv::automation;

namespace {
double ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

TEST(RealClock, AdvancesWithSleep) {
  ASSERT_FALSE(IsManualClockInstalled());
  DWORD before = timeGetTime();
  auto start = std::chrono::steady_clock::now();
  Sleep(30);
  DWORD passed = timeGetTime() - before;
  EXPECT_GE(ElapsedMs(start), 29.0);
  EXPECT_GE(passed, 29u);
  EXPECT_LT(passed, 5000u);  // sanity only
}

// A busy wait on the clock sees every millisecond in turn and ends on the tick
// it waits for, without holding the processor for the whole wait.
TEST(RealClock, BusyWaitSeesEveryTickAndMostlySleeps) {
  ASSERT_FALSE(IsManualClockInstalled());
  std::clock_t cpuStart = std::clock();
  DWORD first = timeGetTime();
  DWORD last = first;
  std::vector<DWORD> steps;
  auto start = std::chrono::steady_clock::now();
  while (last - first < 40) {
    DWORD now = timeGetTime();
    if (now != last) steps.push_back(now - last);
    last = now;
  }
  double wallMs = ElapsedMs(start);
  double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  EXPECT_GE(wallMs, 39.0);
  // A late wake-up on a busy machine may skip a tick now and then, never run
  // backwards or stall.
  size_t skipped = 0;
  for (DWORD s : steps) {
    EXPECT_GE(s, 1u);
    EXPECT_LT(s, 1000u);
    if (s > 1) ++skipped;
  }
  EXPECT_LE(skipped, steps.size() / 4);
  // Spinning for the whole wait would cost as much processor time as wall
  // time; generous, for loaded machines and sanitizer builds.
  EXPECT_LT(cpuMs, wallMs * 0.5) << "cpu " << cpuMs << " ms over " << wallMs << " ms";
}

TEST(RealClock, TimerPeriods) {
  struct Case {
    UINT period;
    MMRESULT result;
  };
  const Case cases[] = {{1, TIMERR_NOERROR}, {10, TIMERR_NOERROR}, {0, TIMERR_NOCANDO}};
  for (const Case& c : cases) {
    EXPECT_EQ(timeBeginPeriod(c.period), c.result) << c.period;
    EXPECT_EQ(timeEndPeriod(c.period), c.result) << c.period;
  }
}

TEST(ManualClock, SetAdvanceAndUninstall) {
  InstallManualClock(1000);
  EXPECT_TRUE(IsManualClockInstalled());
  EXPECT_EQ(timeGetTime(), 1000u);
  AdvanceManualClock(234);
  EXPECT_EQ(timeGetTime(), 1234u);
  SetManualClock(77);
  EXPECT_EQ(timeGetTime(), 77u);
  EXPECT_EQ(GetManualClock(), 77u);
  UninstallManualClock();
  EXPECT_FALSE(IsManualClockInstalled());
  // The real clock is back: a real sleep takes real time and the manual value stays.
  auto start = std::chrono::steady_clock::now();
  Sleep(15);
  EXPECT_GE(ElapsedMs(start), 14.0);
  EXPECT_EQ(GetManualClock(), 77u);
}

TEST(ManualClock, SleepAdvancesItAndReturnsAtOnce) {
  ScopedManualClock clock(500);
  auto start = std::chrono::steady_clock::now();
  Sleep(60000);
  EXPECT_EQ(timeGetTime(), 60500u);
  Sleep(0);
  EXPECT_EQ(timeGetTime(), 60500u);
  EXPECT_LT(ElapsedMs(start), 5000.0);  // sanity only: a minute did not pass
}

TEST(ManualClock, SleepOnOtherThreadsAdvancesIt) {
  ScopedManualClock clock(0);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) Sleep(250);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(timeGetTime(), 4u * 100u * 250u);
  EXPECT_LT(ElapsedMs(start), 5000.0);
}

TEST(ManualClock, WrapsAt32Bits) {
  struct Case {
    DWORD start;
    DWORD step;
    DWORD after;
  };
  const Case cases[] = {{0xFFFFFFFFu, 1, 0}, {0xFFFFFFF0u, 0x20, 0x10}, {0xFFFFFC18u, 2000, 1000}};
  for (const Case& c : cases) {
    ScopedManualClock clock(c.start);
    AdvanceManualClock(c.step);
    EXPECT_EQ(timeGetTime(), c.after);
    SetManualClock(c.start);
    Sleep(c.step);
    EXPECT_EQ(timeGetTime(), c.after);
    // Differences stay right across the wrap.
    EXPECT_EQ(timeGetTime() - c.start, c.step);
  }
}

TEST(ManualClock, SpinningReaderSeesTimePass) {
  ScopedManualClock clock(10);
  SetManualClockSpinReads(5);
  std::vector<DWORD> reads;
  for (int i = 0; i < 11; ++i) reads.push_back(timeGetTime());
  EXPECT_EQ(reads, (std::vector<DWORD>{10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 12}));
  AdvanceManualClock(0);  // any change restarts the count
  for (int i = 0; i < 4; ++i) EXPECT_EQ(timeGetTime(), 12u);
  SetManualClockSpinReads(0);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(timeGetTime(), 12u);
  SetManualClockSpinReads(1000);
}
