#include <kiv/frame.h>
#include <kiv/platform/automation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <vector>

using kiv::automation::AdvanceManualClock;
using kiv::automation::ScopedManualClock;

namespace {

struct FpsProbe : CRokFPS {
  DWORD Fps() const { return m_dwFps; }
};

// Frame lengths of `frames` empty frames, measured on the manual clock.
std::vector<DWORD> PacedLengths(CRokFPS& fps, int frames, DWORD work = 0) {
  std::vector<DWORD> lengths;
  for (int i = 0; i < frames; ++i) {
    DWORD start = timeGetTime();
    AdvanceManualClock(work);
    fps.Sleep();
    lengths.push_back(timeGetTime() - start);
  }
  return lengths;
}

}  // namespace

TEST(KivTimer, PauseHoldsTheCountAcrossTime) {
  ScopedManualClock clock(1000);
  CKivTimer t;
  EXPECT_EQ(t.GetPauseStatus(), 1);
  EXPECT_EQ(t.Get(), 0u);
  t.Start();
  AdvanceManualClock(300);
  t.Pause(1);
  // The 5000 ms pass while the timer is paused and must not count: 300 before the pause and 25
  // after it give 325.
  AdvanceManualClock(5000);
  EXPECT_EQ(t.Get(), 300u);
  t.Pause(0);
  EXPECT_EQ(t.GetPauseStatus(), 0);
  AdvanceManualClock(25);
  EXPECT_EQ(t.Get(), 325u);
  t.Pause();  // toggles to paused
  AdvanceManualClock(40);
  EXPECT_EQ(t.Get(), 325u);
  t.Pause(7);  // any value but 1 resumes
  AdvanceManualClock(5);
  EXPECT_EQ(t.Get(), 330u);
  EXPECT_EQ(t.GetTime(), 1000u + 300 + 5000 + 25 + 40 + 5);
}

TEST(KivTimer, UnpauseOrStart) {
  // A paused timer keeps its count, so 200 + 10 gives 210 with the 900 ms of pause left out, while
  // a running one drops its 500 and starts over.
  struct Case {
    const char* name;
    void (*prepare)(CKivTimer&);
    DWORD expectAfter10;
  };
  const Case cases[] = {
      {"new timer starts from 0", [](CKivTimer&) {}, 10},
      {"running timer restarts",
       [](CKivTimer& t) {
         t.Start();
         AdvanceManualClock(500);
       },
       10},
      {"paused timer resumes",
       [](CKivTimer& t) {
         t.Start();
         AdvanceManualClock(200);
         t.Pause(1);
         AdvanceManualClock(900);
       },
       210},
  };
  for (const Case& c : cases) {
    ScopedManualClock clock(50);
    CKivTimer t;
    c.prepare(t);
    t.UnpauseOrStart();
    EXPECT_EQ(t.GetPauseStatus(), 0) << c.name;
    AdvanceManualClock(10);
    EXPECT_EQ(t.Get(), c.expectAfter10) << c.name;
  }
}

TEST(KivTimer, ResetAndStopHoldZero) {
  ScopedManualClock clock(0);
  for (void (CKivTimer::*stop)() : {&CKivTimer::Reset, &CKivTimer::Stop}) {
    CKivTimer t;
    t.Start();
    AdvanceManualClock(70);
    (t.*stop)();
    AdvanceManualClock(70);
    EXPECT_EQ(t.Get(), 0u);
    EXPECT_EQ(t.GetPauseStatus(), 1);
  }
}

TEST(KivTimer, CountsAcrossTheClockWrap) {
  // The clock starts 0x100 ms before its 32-bit wrap, so 0x200 ms later it reads 0x100, yet the
  // unsigned difference is still 0x200.
  ScopedManualClock clock(0xFFFFFF00u);
  CKivTimer t;
  t.Start();
  AdvanceManualClock(0x200);
  EXPECT_EQ(timeGetTime(), 0x100u);
  EXPECT_EQ(t.Get(), 0x200u);
}

TEST(IntervalTimer, CallWindowCompletesOnTheEleventhUpdate) {
  struct Case {
    DWORD stepMs;
    float aveAfter11;  // 0: the window did not complete
  };
  // Mode 1 also asks for at least as many milliseconds as calls.
  const Case cases[] = {{1, 1.0f}, {3, 3.0f}, {0, 0.0f}};
  // Ten calls do not close the window, the eleventh does. With a step of 0 the calls are reached
  // but no time has passed, so the average stays 0.
  for (const Case& c : cases) {
    ScopedManualClock clock(0);
    CRokIntervalTimer it;
    it.Setup(1, 10);
    for (int i = 0; i < 10; ++i) {
      AdvanceManualClock(c.stepMs);
      it.Update();
    }
    EXPECT_EQ(it.GetAveTime(), 0.0f) << c.stepMs;
    AdvanceManualClock(c.stepMs);
    it.Update();
    EXPECT_EQ(it.GetAveTime(), c.aveAfter11) << c.stepMs;
  }
}

TEST(IntervalTimer, TimeWindowAveragesOverASecond) {
  ScopedManualClock clock(0);
  CRokIntervalTimer it;  // constructed with a one-second window
  // 39 updates of 25 ms make 975 ms, short of the second; the fortieth reaches 1000 and yields
  // 1000 / 40 = 25.
  for (int i = 0; i < 39; ++i) {
    AdvanceManualClock(25);
    it.Update();
  }
  EXPECT_EQ(it.GetAveTime(), 0.0f);
  AdvanceManualClock(25);
  it.Update();
  EXPECT_EQ(it.GetAveTime(), 25.0f);
  AdvanceManualClock(7);
  EXPECT_EQ(it.Get(), 7u);
}

TEST(FPS, FrameLengthsCarryTheFraction) {
  struct Case {
    DWORD fps;
    std::vector<DWORD> lengths;
  };
  // The first Sleep returns at once, hence the leading 0. After it the frame ends are a running
  // sum cut to whole milliseconds: at 100 frames a second the step is 10 ms less 1/256, so sums of
  // about 9.996, 19.992 and 29.988 end frames at 9, 19 and 29, which gives lengths 9, 10, 10.
  const Case cases[] = {
      {60, {0, 16, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17}},
      {30, {0, 33, 33, 33, 34, 33, 33, 34, 33, 33, 34}},
      {100, {0, 9, 10, 10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    ScopedManualClock clock(123456);
    CRokFPS fps;
    fps.SetFPS(c.fps);
    EXPECT_EQ(PacedLengths(fps, static_cast<int>(c.lengths.size())), c.lengths) << c.fps;
  }
}

TEST(FPS, SixtyFramesPerSecondAverageOverManyFrames) {
  ScopedManualClock clock(0);
  CRokFPS fps;
  PacedLengths(fps, 1);
  DWORD start = timeGetTime();
  PacedLengths(fps, 3000);
  // 1000/60 ms less 1/256 ms per frame.
  double ave = (timeGetTime() - start) / 3000.0;
  EXPECT_NEAR(ave, 1000.0 / 60 - 1.0 / 256, 0.01);
}

TEST(FPS, LateFrameDoesNotWaitAndIsNotMadeUp) {
  ScopedManualClock clock(0);
  CRokFPS fps;
  PacedLengths(fps, 4);
  EXPECT_NEAR(fps.GetFps(), 1000.0f / 16, 0.01f);  // the fourth frame lasted 16
  DWORD before = timeGetTime();
  // The 40 ms exceed the frame's share of about 16.7, so Sleep must not wait. The next frame still
  // gets its full length, not one shortened by the 23 ms lost.
  AdvanceManualClock(40);
  fps.Sleep();
  EXPECT_EQ(timeGetTime() - before, 40u);  // no wait
  EXPECT_EQ(fps.GetFps(), 25.0f);
  std::vector<DWORD> next = PacedLengths(fps, 1);
  EXPECT_TRUE(next[0] == 16 || next[0] == 17) << next[0];
}

TEST(FPS, SetFpsZeroMeansSixtyAndTakesEffectAfterTheNextSleep) {
  ScopedManualClock clock(0);
  FpsProbe fps;
  EXPECT_EQ(fps.Fps(), 60u);
  fps.SetFPS(100);
  fps.SetFPS(0);
  EXPECT_EQ(fps.Fps(), 60u);
  fps.SetFPS(100);
  std::vector<DWORD> lengths = PacedLengths(fps, 3);
  EXPECT_EQ(lengths, (std::vector<DWORD>{0, 9, 10}));
  fps.SetFPS(20);
  lengths = PacedLengths(fps, 3);
  // The frame under way keeps its length; the one after it has the new rate.
  EXPECT_EQ(lengths[0], 10u);
  EXPECT_EQ(lengths[1], 50u);
}

TEST(FPS, AverageRateOnlyAfterTheFirstSecond) {
  ScopedManualClock clock(0);
  CRokFPS fps;
  EXPECT_EQ(fps.GetAveFps(), 0.0f);
  EXPECT_EQ(fps.GetFps(), 0.0f);
  // Paces frames until a one-second window completes; the average must stay 0
  // until then and afterwards be the rate over exactly that window's frames.
  auto window = [&fps](bool expectZeroBefore) {
    DWORD total = 0;
    int frames = 0;
    while (total < 1000) {
      if (expectZeroBefore) EXPECT_EQ(fps.GetAveFps(), 0.0f) << frames;
      total += PacedLengths(fps, 1)[0];
      ++frames;
    }
    return 1000.0f / (static_cast<float>(total) / static_cast<float>(frames));
  };
  // The first window holds the first frame's zero length too, so its rate
  // lies above the target: 62 frames in 1016 ms.
  float first = window(true);
  EXPECT_FLOAT_EQ(fps.GetAveFps(), first);
  EXPECT_FLOAT_EQ(first, 1000.0f / (1016.0f / 62.0f));
  float second = window(false);
  EXPECT_FLOAT_EQ(fps.GetAveFps(), second);
  EXPECT_NEAR(second, 60.0f, 0.5f);
}

TEST(FPS, RealClockKeepsSixtyFramesPerSecond) {
  ASSERT_FALSE(kiv::automation::IsManualClockInstalled());
  // Two seconds on the real clock; a machine busy with other work can hold
  // this thread off long enough to spoil one of them, so it gets three tries.
  // A pacer with a wrong period misses the bound on every one.
  std::vector<double> periods;
  for (int attempt = 0; attempt < 3; ++attempt) {
    CRokFPS fps;
    fps.Sleep();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; ++i) fps.Sleep();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    periods.push_back(ms / 120);
    if (std::abs(periods.back() - 1000.0 / 60) <= 1000.0 / 60 * 0.02) break;
  }
  EXPECT_NEAR(periods.back(), 1000.0 / 60, 1000.0 / 60 * 0.02)
      << "mean periods of the tries: " << ::testing::PrintToString(periods);
}
