// A GUI window on a real X server: a drag made with xdotool moves a
// draggable image control by the same distance the pointer went, and the
// pointer going on after the release leaves it there. Without a reachable
// display, or without xdotool, the test skips.
#include <kiv/gui.h>
#include <kiv/platform/automation.h>

#include "kiv_test.h"
#include "sdl_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool Shell(const std::string& command, std::string* out = nullptr) {
  kivtest::CommandResult r = kivtest::RunCommand(command + " 2>/dev/null");
  if (out) *out = r.out;
  return r.exitCode == 0;
}

std::string WhyNot() {
  if (kiv::platform::IsHeadless()) return "no X display (DISPLAY unset or KIV_HEADLESS=1)";
  if (!Shell("command -v xdotool")) return "xdotool is not installed";
  if (!Shell("xdotool getmouselocation")) return "xdotool cannot reach the X display";
  return "";
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One draggable control; a thread of the test moves the real pointer while
// the loop runs, and the loop ends once that thread is done.
class X11Board : public CKivguiWindow {
 public:
  std::string title = "kiv gui x11 " + std::to_string(getpid());
  std::string file;
  CKivZelImage card;
  std::thread driver;
  std::atomic<bool> done{false};
  // Set by the driver just before the release: the loop notes the rectangle.
  std::atomic<bool> aboutToRelease{false};
  std::string failure;
  RECT atRelease{};

  void OnWindowSetting(zel::WindowSetting* s) override {
    s->m_strTitle = title;
    s->m_nWidth = 320;
    s->m_nHeight = 240;
  }
  void OnInit() override {
    card.Load(file.c_str());
    RegistControl(&card);
    card.SetRect(RECT{60, 60, 100, 100});
    card.SetDragEnable(1);
    driver = std::thread([this] { Drive(); });
  }
  bool OnFrameMouse(zel::CControlBase* under, int x, int y, int dx, int dy) override {
    if (done) SetBreak();
    if (aboutToRelease) atRelease = *card.GetRect();
    return CKivguiWindow::OnFrameMouse(under, x, y, dx, dy);
  }

 private:
  void Drive() {
    std::string xid;
    for (int i = 0; i < 100 && !Shell("xdotool search --name '^" + title + "$'", &xid); ++i) Pause(50);
    xid = xid.substr(0, xid.find('\n'));
    if (xid.empty()) {
      failure = "the window never appeared on the server";
    } else {
      // Each step is given a few frames to be seen before the next.
      const std::string at = "xdotool mousemove --sync --window " + xid + " ";
      bool ok = Shell(at + "70 70") && (Pause(150), Shell("xdotool mousedown 1")) &&
                (Pause(150), Shell(at + "100 85")) && (Pause(100), Shell(at + "130 100")) &&
                (Pause(150), true);
      aboutToRelease = true;
      Pause(100);
      aboutToRelease = false;
      ok = ok && Shell("xdotool mouseup 1") && (Pause(150), Shell(at + "200 200")) &&
           (Pause(150), true);
      if (!ok) failure = "xdotool failed";
    }
    done = true;
  }
};

TEST(GuiX11, RealDragMovesTheControlByThePointersWay) {
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  kivtest::TempDir dir;
  X11Board board;
  board.file = (dir.path() / "card.png").string();
  kiv::automation::PresentedFrame pixels;
  pixels.width = pixels.height = 40;
  pixels.argb.assign(40 * 40, 0xFF3080F0);
  ASSERT_TRUE(kiv::automation::SavePng(pixels, board.file));
  board.Start();
  if (board.driver.joinable()) board.driver.join();
  ASSERT_EQ("", board.failure);
  // Pressed at (70,70), held while the pointer went to (130,100).
  EXPECT_EQ(60 + 60, board.atRelease.left);
  EXPECT_EQ(60 + 30, board.atRelease.top);
  RECT end = *board.card.GetRect();
  EXPECT_EQ(board.atRelease.left, end.left);
  EXPECT_EQ(board.atRelease.top, end.top);
  EXPECT_EQ(40, end.right - end.left);
  EXPECT_EQ(40, end.bottom - end.top);
}

}  // namespace
