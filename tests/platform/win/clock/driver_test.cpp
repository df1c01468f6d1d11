// The manual clock with a driving thread named: only that thread's Sleep (and
// its spinning reads) move the clock; every other thread's Sleep waits for the
// driver, so a thread that paces itself by Sleep is paced by the test.
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kiv::automation;

namespace {

// Waits (in real time, briefly) for `done` to become true.
bool Within(const std::atomic<bool>& done, int ms) {
  for (int i = 0; i < ms && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done.load();
}

TEST(ManualClockDriver, OtherThreadsSleepUntilTheDriverHasMovedTheClockOn) {
  ScopedManualClock clock(1000);
  SetManualClockDriver(GetCurrentThreadId());
  EXPECT_EQ(GetManualClockDriver(), GetCurrentThreadId());
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(50);
    woke = true;
  });
  // The sleeper's Sleep neither moves the clock nor returns by itself.
  EXPECT_FALSE(Within(woke, 100));
  EXPECT_EQ(GetManualClock(), 1000u);
  Sleep(30);  // the driver's Sleep moves it and returns at once
  EXPECT_EQ(timeGetTime(), 1030u);
  EXPECT_FALSE(Within(woke, 50));
  AdvanceManualClock(20);  // 50 ms after the sleeper began
  EXPECT_TRUE(Within(woke, 5000));
  sleeper.join();
  EXPECT_EQ(GetManualClock(), 1050u);
}

TEST(ManualClockDriver, SpinningReadsMoveTheClockOnlyOnTheDriver) {
  ScopedManualClock clock(10);
  SetManualClockSpinReads(5);
  SetManualClockDriver(GetCurrentThreadId());
  std::thread reader([] {
    for (int i = 0; i < 50; ++i) timeGetTime();
  });
  reader.join();
  EXPECT_EQ(GetManualClock(), 10u);
  for (int i = 0; i < 5; ++i) timeGetTime();
  EXPECT_EQ(GetManualClock(), 11u);
  SetManualClockSpinReads(1000);
}

TEST(ManualClockDriver, APacedLoopOnAnotherThreadFollowsTheDriver) {
  ScopedManualClock clock(0);
  SetManualClockDriver(GetCurrentThreadId());
  // A loop pacing itself at 10 ms a step, as a frame does.
  std::atomic<int> steps{0};
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      DWORD start = timeGetTime();
      Sleep(10);
      if (timeGetTime() - start < 10) ADD_FAILURE() << "woke before its time";
      ++steps;
    }
  });
  for (int ms = 0; ms < 100; ++ms) {
    AdvanceManualClock(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // At most one step per 10 ms of the clock; the loop kept up with most.
  const int after = steps.load();
  EXPECT_LE(after, 10);
  EXPECT_GE(after, 5);
  // With the driver idle, the loop stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(steps.load(), after);
  stop = true;
  AdvanceManualClock(10);
  loop.join();
}

TEST(ManualClockDriver, UninstallAndNoDriverLetSleepersGo) {
  {
    InstallManualClock(0);
    SetManualClockDriver(GetCurrentThreadId());
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
      Sleep(100000);
      woke = true;
    });
    EXPECT_FALSE(Within(woke, 50));
    UninstallManualClock();  // the clock is gone: waiting on it would never end
    EXPECT_TRUE(Within(woke, 5000));
    sleeper.join();
    EXPECT_EQ(GetManualClockDriver(), 0u);
  }
  {
    ScopedManualClock clock(0);
    SetManualClockDriver(GetCurrentThreadId());
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
      Sleep(40);
      woke = true;
    });
    EXPECT_FALSE(Within(woke, 50));
    SetManualClockDriver(0);  // any thread moves it again: the sleeper moves it itself
    EXPECT_TRUE(Within(woke, 5000));
    sleeper.join();
    EXPECT_EQ(GetManualClock(), 40u);
  }
}

}  // namespace
