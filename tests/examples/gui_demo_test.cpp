// The picture board run headless as a user would run it on a server: it plays
// a scripted drag, leaves screenshots and exits 0; and a run recorded with
// KIV_RECORD replays (KIV_REPLAY) to the very same frames.
#include "demo_run.h"
#include "kiv_test.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kivtest::Screenshot;

#ifdef KIV_GUI_DEMO_EXE
kivtest::CommandResult RunBoard(const fs::path& cwd, const std::string& env, const std::string& args) {
  return kivtest::RunHeadless(KIV_GUI_DEMO_EXE, cwd, env, args);
}
#endif

TEST(GuiDemo, PlaysAScriptedDragHeadlessAndLeavesScreenshots) {
#ifndef KIV_GUI_DEMO_EXE
  GTEST_SKIP() << "the GUI demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  kivtest::TempDir tmp;
  fs::path shots = tmp.path() / "shots";
  kivtest::CommandResult run =
      RunBoard(tmp.path(), "", "--frames 150 --every 30 --out '" + shots.string() + "'");
  ASSERT_EQ(0, run.exitCode) << run.out;
  // The script drags the orange card from (100,140) to (300,300) and the
  // violet one from (470,150) to (120,330): each moves by exactly the
  // cursor's way; the teal card is left alone.
  int colour = 0, x0, y0, x1, y1, x2, y2;
  const char* line = std::strstr(run.out.c_str(), "kiv-gui-demo: 150 frames");
  ASSERT_NE(nullptr, line) << run.out;
  ASSERT_EQ(7, std::sscanf(line, "kiv-gui-demo: 150 frames, board 0x%X, card 0 at %d,%d, card 1 at %d,%d, card 2 at %d,%d",
                           reinterpret_cast<unsigned*>(&colour), &x0, &y0, &x1, &y1, &x2, &y2))
      << line;
  EXPECT_EQ(80 + 200, x0);
  EXPECT_EQ(120 + 160, y0);
  EXPECT_EQ(260, x1);
  EXPECT_EQ(120, y1);
  EXPECT_EQ(440 - 350, x2);
  EXPECT_EQ(120 + 180, y2);

  std::vector<fs::path> files = kivtest::Screenshots(shots);
  ASSERT_EQ(5u, files.size()) << "frames 30, 60, 90, 120 and the last";
  std::optional<Screenshot> before = kivtest::LoadScreenshot(shots / "frame_000030.png");
  std::optional<Screenshot> last = kivtest::LoadScreenshot(shots / "last.png");
  ASSERT_TRUE(before && last) << IMG_GetError();
  EXPECT_EQ(640, last->width);
  EXPECT_EQ(480, last->height);
  // The board's colour where no card lies; the button's two clicks changed it.
  uint32_t board = last->At(600, 20);
  EXPECT_EQ(uint32_t(colour), board);
  EXPECT_NE(before->At(600, 20), board);
  // The orange card's inside (off its light band) where it was dragged, the
  // board where it started, and its clear corner showing the board.
  EXPECT_EQ(0xFFF08020u, last->At(x0 + 40, y0 + 16));
  EXPECT_EQ(board, last->At(80 + 40, 120 + 16));
  EXPECT_EQ(board, last->At(x0 + 1, y0 + 1));
  EXPECT_EQ(0xFF9050E0u, last->At(x2 + 40, y2 + 16));
  EXPECT_EQ(0xFF20B0A0u, last->At(x1 + 40, y1 + 16));
#endif
}

TEST(GuiDemo, RecordedRunReplaysToTheSameFrames) {
#ifndef KIV_GUI_DEMO_EXE
  GTEST_SKIP() << "the GUI demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  kivtest::TempDir tmp;
  fs::path journal = tmp.path() / "board.journal";
  fs::path recorded = tmp.path() / "recorded", replayed = tmp.path() / "replayed";
  kivtest::CommandResult rec =
      RunBoard(tmp.path(), "KIV_RECORD='" + journal.string() + "' KIV_CAPTURE_DIR='" + recorded.string() + "'",
               "--frames 100");
  ASSERT_EQ(0, rec.exitCode) << rec.out;
  // The replay plays no script of its own: only the journal moves the cards.
  kivtest::CommandResult rep =
      RunBoard(tmp.path(), "KIV_REPLAY='" + journal.string() + "' KIV_CAPTURE_DIR='" + replayed.string() + "'",
               "--still --frames 100");
  ASSERT_EQ(0, rep.exitCode) << rep.out;
  std::vector<fs::path> a = kivtest::Screenshots(recorded), b = kivtest::Screenshots(replayed);
  ASSERT_GE(a.size(), 90u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].filename(), b[i].filename());
    EXPECT_EQ(kivtest::ReadFile(a[i]), kivtest::ReadFile(b[i])) << a[i].filename();
  }
  // The frames did change over the run: the drag is in them.
  EXPECT_NE(kivtest::ReadFile(a.front()), kivtest::ReadFile(a.back()));
  // Without the journal the same still run leaves the cards where they were.
  fs::path still = tmp.path() / "still";
  ASSERT_EQ(0, RunBoard(tmp.path(), "KIV_CAPTURE_DIR='" + still.string() + "'", "--still --frames 100").exitCode);
  std::vector<fs::path> c = kivtest::Screenshots(still);
  ASSERT_EQ(a.size(), c.size());
  EXPECT_NE(kivtest::ReadFile(a.back()), kivtest::ReadFile(c.back()));
#endif
}

}  // namespace
