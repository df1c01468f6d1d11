// The demo game run headless as a user would run it on a server: it plays
// itself, leaves screenshots in the folder it names, and exits 0.
#include "demo_run.h"
#include "kiv_test.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kivtest::Screenshot;

// Mean x of the ship's red wing pixels in the band the ship flies in; none
// when no such pixel is there.
std::optional<double> ShipX(const Screenshot& p) {
  double sum = 0;
  int n = 0;
  for (int y = 380; y < 432 && y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint32_t c = p.At(x, y);
      int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (r > 170 && g < 90 && b < 100) {
        sum += x;
        ++n;
      }
    }
  if (n < 20) return std::nullopt;
  return sum / n;
}

size_t DistinctColours(const Screenshot& p) {
  std::set<uint32_t> colours(p.argb.begin(), p.argb.end());
  return colours.size();
}


// By the keys and by a joystick: the autopilot steers through the same event
// paths a player's keys and joystick take.
TEST(Demo, PlaysItselfHeadlessAndLeavesScreenshots) {
#ifndef KIV_DEMO_EXE
  GTEST_SKIP() << "the demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {{"keys", ""}, {"joystick", " --joystick"}};
  for (const Case& c : cases) {
    kivtest::TempDir tmp;
    fs::path shots = tmp.path() / "shots";
    kivtest::CommandResult run =
        kivtest::RunHeadless(KIV_DEMO_EXE, tmp.path(), "",
                             "--frames 300 --every 75" + std::string(c.args) + " --out '" + shots.string() + "'");
    ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.out;
    EXPECT_NE(run.out.find("kiv-demo: 300 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kiv-demo: screenshots in " + shots.string()), std::string::npos) << run.out;

    std::vector<fs::path> files = kivtest::Screenshots(shots);
    ASSERT_GE(files.size(), 4u) << c.name << ": every 75th of 300 frames and the last";

    std::vector<double> shipXs;
    for (const fs::path& file : files) {
      std::optional<Screenshot> p = kivtest::LoadScreenshot(file);
      ASSERT_TRUE(p.has_value()) << file << ": " << IMG_GetError();
      EXPECT_EQ(p->width, 640);
      EXPECT_EQ(p->height, 480);
      EXPECT_GT(DistinctColours(*p), 200u) << file << " looks blank";
      std::optional<double> x = ShipX(*p);
      EXPECT_TRUE(x.has_value()) << file << ": no ship in its band";
      if (x) shipXs.push_back(*x);
    }
    ASSERT_GE(shipXs.size(), 2u) << c.name;
    auto [lo, hi] = std::minmax_element(shipXs.begin(), shipXs.end());
    EXPECT_GT(*hi - *lo, 20.0) << c.name << ": the scripted input moved the ship across the screen";
  }
#endif
}

// Scripted clicks go through the injected mouse to the cursor the game reads,
// and the pixel hit test of the stars' own list decides: a click on a star
// catches it, one on the empty sky catches nothing.
TEST(Demo, ClickOnAStarCatchesItAndOnTheSkyDoesNot) {
#ifndef KIV_DEMO_EXE
  GTEST_SKIP() << "the demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  struct Case {
    const char* name;
    const char* args;
    int clicks;
    int caught;
  } cases[] = {
      {"a star", " --click-star 50", 1, 1},
      {"the sky", " --click-sky 50", 1, 0},
      {"stars and sky in turn",
       " --click-star 40 --click-sky 60 --click-star 80 --click-sky 100 --click-star 120", 5, 3},
  };
  for (const Case& c : cases) {
    kivtest::TempDir tmp;
    kivtest::CommandResult run = kivtest::RunHeadless(
        KIV_DEMO_EXE, tmp.path(), "", "--frames 140 --every 1000 --fps 200" + std::string(c.args) + " --out shots");
    ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.out;
    int clicks = 0;
    for (size_t at = run.out.find("kiv-demo: click at"); at != std::string::npos;
         at = run.out.find("kiv-demo: click at", at + 1))
      ++clicks;
    EXPECT_EQ(clicks, c.clicks) << c.name << ": every scripted click found its point\n" << run.out;
    size_t summary = run.out.find("kiv-demo: 140 frames, score ");
    ASSERT_NE(summary, std::string::npos) << c.name << "\n" << run.out;
    int score = -1, caught = -1;
    ASSERT_EQ(std::sscanf(run.out.c_str() + summary, "kiv-demo: 140 frames, score %d (%d by clicks)",
                          &score, &caught),
              2)
        << run.out;
    EXPECT_EQ(caught, c.caught) << c.name << "\n" << run.out;
    EXPECT_GE(score, caught) << c.name << ": a star caught by a click counts in the score";
  }
#endif
}

// Without its pictures the demo cannot set up: the box says which file, and
// the run fails instead of leaving no screenshots behind an exit code of 0.
TEST(Demo, MissingPicturesFailTheRun) {
#ifndef KIV_DEMO_EXE
  GTEST_SKIP() << "the demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  kivtest::TempDir tmp;
  fs::create_directories(tmp.path() / "no-assets");
  kivtest::CommandResult run =
      kivtest::RunHeadless(KIV_DEMO_EXE, tmp.path(), "KIV_DEMO_ASSETS='" + (tmp.path() / "no-assets").string() + "'",
                           "--frames 20 --out shots");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("no-assets/sky.png"), std::string::npos) << "the box names the file:\n" << run.out;
  EXPECT_NE(run.out.find("kiv-demo: the game ended after 0 of 20 frames"), std::string::npos)
      << run.out;
#endif
}

}  // namespace
