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
  std::atomic<int> done{0};
  static DWORD WINAPI Main(LPVOID self) {
    auto* f = static_cast<PacedFrame*>(self);
    f->SetFps(50);
    for (int i = 0; i < 40; ++i) {
      f->grp.Clear(0xFF000000);
      if (!f->DoFrameEnd()) break;
      f->ends.push_back(timeGetTime());
      ++f->done;
    }
    return 0;
  }
};

TEST(PacedFrame, FramesFollowTheClockTheDriverMoves) {
  ka::CaptureMessageBoxes(true);
  ka::ScopedManualClock clock(5000);
  std::atomic<bool> stop{false};
  std::atomic<DWORD> driverId{0};
  PacedFrame frame;
  int doneWhenHeld = -1, doneAfterHold = -1;
  std::thread driver([&] {
    driverId = GetCurrentThreadId();
    ka::SetManualClockDriver(driverId);
    while (!stop) {
      if (doneWhenHeld < 0 && frame.done.load() >= 20) {
        // The driver holds the clock: the frame must stand still meanwhile.
        doneWhenHeld = frame.done.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        doneAfterHold = frame.done.load();
      }
      ka::AdvanceManualClock(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  while (!driverId) std::this_thread::yield();
  ASSERT_EQ(frame.StartWindow(96, 64, PacedFrame::Main, "paced", 0), 0);
  stop = true;
  driver.join();
  ka::SetManualClockDriver(0);
  if (IsWindow(g_hWndDefault)) DestroyWindow(g_hWndDefault);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }

  // At most the frame under way when the clock was held ended during the hold.
  EXPECT_GE(doneWhenHeld, 20);
  EXPECT_LE(doneAfterHold - doneWhenHeld, 1);
  ASSERT_EQ(frame.ends.size(), 40u);
  // 50 frames a second: about 20 ms of the clock from frame to frame (more
  // when a loaded machine keeps the frame's work from keeping up with the
  // driver); no frame shorter than the clock allows.
  const double mean = double(frame.ends.back() - frame.ends[5]) / double(frame.ends.size() - 6);
  EXPECT_GE(mean, 19.5);
  EXPECT_LE(mean, 30.0);
  for (size_t i = 6; i < frame.ends.size(); ++i)
    EXPECT_GE(frame.ends[i] - frame.ends[i - 1], 18u) << "frame " << i;
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

}  // namespace
