// The demo's stars and title as its headless screenshots show them: the
// score's star drawn from the sheet by name, and the title fading in, held,
// fading out and gone.
#include "demo_run.h"
#include "kiv_test.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Pixels of a screenshot's rectangle of a warm hue, as the sheet's stars and
// the title are (the sky and its far stars are blue or grey), with at least
// minRed of red, and the brightest red seen among them.
struct Warm {
  int pixels = 0;
  int maxRed = 0;
};

Warm CountWarm(const fs::path& png, int x0, int y0, int x1, int y1, int minRed) {
  Warm w;
  SDL_Surface* loaded = IMG_Load(png.c_str());
  EXPECT_NE(loaded, nullptr) << png << ": " << IMG_GetError();
  if (!loaded) return w;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  for (int y = y0; y < y1 && y < s->h; ++y)
    for (int x = x0; x < x1 && x < s->w; ++x) {
      uint32_t c = static_cast<const uint32_t*>(s->pixels)[size_t(y) * size_t(s->pitch / 4) + size_t(x)];
      int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (r >= minRed && r >= b + 20 && g > 30) {
        ++w.pixels;
        if (r > w.maxRed) w.maxRed = r;
      }
    }
  SDL_FreeSurface(s);
  return w;
}

// Star pixels of the two ends of the twinkle: deep yellow (its quiet cells)
// and pale cream (its bright ones), outside the bands of the texts and of the
// title.
struct Twinkle {
  int yellow = 0, pale = 0;
};

Twinkle CountTwinkle(const fs::path& png) {
  Twinkle t;
  SDL_Surface* loaded = IMG_Load(png.c_str());
  EXPECT_NE(loaded, nullptr) << png << ": " << IMG_GetError();
  if (!loaded) return t;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  for (int y = 36; y < 430 && y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      if (y >= 145 && y < 190 && x >= 170 && x < 470) continue;
      uint32_t c = static_cast<const uint32_t*>(s->pixels)[size_t(y) * size_t(s->pitch / 4) + size_t(x)];
      int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (r > 230 && g > 150 && b < 110) ++t.yellow;
      if (r > 240 && g > 225 && b > 170 && b < r - 20) ++t.pale;
    }
  SDL_FreeSurface(s);
  return t;
}

fs::path Shot(const fs::path& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", frame);
  return dir / name;
}

}  // namespace

TEST(DemoSheet, ScreenshotsShowTheSheetsStarAndTheTitleFading) {
#ifndef KIV_DEMO_EXE
  GTEST_SKIP() << "the demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  kivtest::TempDir tmp;
  fs::path shots = tmp.path() / "shots";
  kivtest::CommandResult run = kivtest::RunHeadless(
      KIV_DEMO_EXE, tmp.path(), "", "--frames 250 --every 10 --fps 200 --out '" + shots.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;

  // The score's star, a cell of the sheet, stands left of the score in
  // every frame.
  for (int frame : {10, 120, 250}) {
    Warm icon = CountWarm(Shot(shots, frame), 510, 4, 540, 34, 150);
    EXPECT_GT(icon.pixels, 40) << "frame " << frame;
  }
  // The title (288 x 34 at the screen's middle, 150 down) fades in over the
  // first 43 frames, is held, fades out from frame 120 and is gone by 163;
  // the falling stars may pass through its band, so only its rows of glyphs
  // are counted and the fade is told by the brightest red.
  const int x0 = 176, x1 = 464, y0 = 153, y1 = 181;
  Warm early = CountWarm(Shot(shots, 20), x0, y0, x1, y1, 40);
  Warm held = CountWarm(Shot(shots, 60), x0, y0, x1, y1, 40);
  Warm fading = CountWarm(Shot(shots, 150), x0, y0, x1, y1, 40);
  Warm gone = CountWarm(Shot(shots, 200), x0, y0, x1, y1, 40);
  EXPECT_GT(held.pixels, 2000) << "the whole title is shown";
  EXPECT_GT(early.pixels, 1000) << "fading in";
  EXPECT_LT(early.maxRed, held.maxRed - 60) << "fading in";
  EXPECT_GT(fading.pixels, 1000) << "fading out";
  EXPECT_LT(fading.maxRed, held.maxRed - 60) << "fading out";
  EXPECT_LT(gone.pixels, 200) << "faded out (a star may be passing)";

  // The falling stars twinkle over the sheet's cells, each at its own point
  // of the cycle: most frames show stars at both ends of it.
  int both = 0, frames = 0;
  for (int frame = 30; frame <= 250; frame += 10, ++frames) {
    Twinkle t = CountTwinkle(Shot(shots, frame));
    both += t.yellow > 15 && t.pale > 15;
  }
  EXPECT_GT(both, frames / 2) << both << " of " << frames << " frames";
#endif
}
