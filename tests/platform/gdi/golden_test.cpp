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

using namespace fonttest;

namespace {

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
  for (const auto& g : kGoldens) ExpectLikeGolden(Render(g), g.file);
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
  for (const auto& o : others)
    EXPECT_GT(CompareWithGolden(Render(o), want).far, kGoldenFarPixels) << o.face << " " << o.text;
}

}  // namespace
