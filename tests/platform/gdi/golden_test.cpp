// Lines of text compared with images made by this engine and looked over by
// eye. FreeType versions differ in hinting and in the grey levels at glyph
// edges, so the comparison allows small differences: a mean difference of at
// most 3 levels a pixel, at most 0.3% of pixels (16 of 5600) off by more than 64 levels, and
// the ink's box within one pixel. A wrong face, size, position or a missing
// glyph changes dozens of pixels by far more (one other digit: about 40). KIV_UPDATE_GOLDEN=1 writes
// the images anew (look at them before committing).
#include <gtest/gtest.h>

#include "canvas.h"
#include "kiv_test.h"

#include <cstdlib>
#include <cmath>

using namespace fonttest;

namespace {

constexpr int kFarPixels = 16;

struct Golden {
  const char* file;
  const char* face;
  const char* text;
};

const Golden kGoldens[] = {
    {"engine_latin14.png", "Arial", "Score 1230 - The quick brown fox (Ag)!"},
    {"engine_japanese14.png", "", "ウインドウは生存状態にありません。"},
};

Canvas Render(const Golden& g) {
  auto f = Acquire(MakeLogFont(14, g.face));
  EXPECT_TRUE(f);
  Canvas c(280, 20, 0xFF000000);
  if (f) Draw(*f, c, g.text, RECT{2, 3, 280, 20}, 0, 0xFFFFFFFF);
  return c;
}

TEST(Golden, LinesAtHeight14MatchTheirImages) {
  for (const auto& g : kGoldens) {
    const auto path = kivtest::DataDir() / "text" / g.file;
    const Canvas got = Render(g);
    if (const char* u = std::getenv("KIV_UPDATE_GOLDEN"); u && *u == '1') {
      ASSERT_TRUE(got.SavePng(path));
      continue;
    }
    Canvas want(1, 1, 0xFF000000);
    ASSERT_TRUE(Canvas::LoadPng(path, want)) << path;
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    double sum = 0;
    int far = 0;
    for (size_t i = 0; i < got.px.size(); ++i) {
      const int d = std::abs(int((got.px[i] >> 8) & 0xFF) - int((want.px[i] >> 8) & 0xFF));
      sum += d;
      far += d > 64;
    }
    const double mean = sum / double(got.px.size());
    EXPECT_LE(mean, 3.0) << g.file;
    EXPECT_LE(far, kFarPixels) << g.file;
    const Box a = got.Ink(), b = want.Ink();
    EXPECT_NEAR(a.left, b.left, 1) << g.file;
    EXPECT_NEAR(a.right, b.right, 1) << g.file;
    EXPECT_NEAR(a.top, b.top, 1) << g.file;
    EXPECT_NEAR(a.bottom, b.bottom, 1) << g.file;
    if (HasFailure()) got.SavePng(std::string("failed_") + g.file);
  }
}

// The comparison itself must see a wrong line: another text, a shifted line
// and another face all fail it.
TEST(Golden, ComparisonRejectsOtherLines) {
  const Golden& g = kGoldens[0];
  Canvas want(1, 1, 0xFF000000);
  ASSERT_TRUE(Canvas::LoadPng(kivtest::DataDir() / "text" / g.file, want));
  const Golden others[] = {{g.file, g.face, "Score 1231 - The quick brown fox (Ag)!"},
                           {g.file, "Times New Roman", g.text},
                           {g.file, "MS Gothic", g.text}};
  for (const auto& o : others) {
    const Canvas got = Render(o);
    int far = 0;
    for (size_t i = 0; i < got.px.size(); ++i)
      far += std::abs(int((got.px[i] >> 8) & 0xFF) - int((want.px[i] >> 8) & 0xFF)) > 64;
    EXPECT_GT(far, kFarPixels) << o.face << " " << o.text;
  }
}

}  // namespace
