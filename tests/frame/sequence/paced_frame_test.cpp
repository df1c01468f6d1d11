// A running game frame paced by the manual clock: a driver thread of the
// test moves the clock, the frame's main-method thread waits on it, and the
// frames follow the clock at the asked rate.
#include <kiv/frame/game_frame.h>

#include <kiv/platform/automation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

namespace ka = kiv::automation;

class PacedFrame : public CKivEzGameFrame {
 public:
  std::vector<DWORD> ends;  // the clock at each frame's end
  static DWORD WINAPI Main(LPVOID self) {
    auto* f = static_cast<PacedFrame*>(self);
    f->SetFps(50);
    for (int i = 0; i < 40; ++i) {
      f->grp.Clear(0xFF000000);
      if (!f->DoFrameEnd()) break;
      f->ends.push_back(timeGetTime());
    }
    return 0;
  }
};

TEST(PacedFrame, FramesFollowTheClockTheDriverMoves) {
  ka::CaptureMessageBoxes(true);
  ka::ScopedManualClock clock(5000);
  std::atomic<bool> stop{false};
  std::atomic<DWORD> driverId{0};
  std::thread driver([&] {
    driverId = GetCurrentThreadId();
    ka::SetManualClockDriver(driverId);
    while (!stop) {
      ka::AdvanceManualClock(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  while (!driverId) std::this_thread::yield();
  PacedFrame frame;
  ASSERT_EQ(frame.StartWindow(96, 64, PacedFrame::Main, "paced", 0), 0);
  stop = true;
  driver.join();
  ka::SetManualClockDriver(0);
  if (IsWindow(g_hWndDefault)) DestroyWindow(g_hWndDefault);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }

  ASSERT_EQ(frame.ends.size(), 40u);
  // 50 frames a second: 20 ms of the clock from frame to frame, on average
  // over the run; no frame shorter than the clock allows.
  const double mean = double(frame.ends.back() - frame.ends[5]) / double(frame.ends.size() - 6);
  EXPECT_NEAR(mean, 20.0, 1.0);
  for (size_t i = 6; i < frame.ends.size(); ++i)
    EXPECT_GE(frame.ends[i] - frame.ends[i - 1], 18u) << "frame " << i;
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

}  // namespace
