// Bitmap text given positions, scales or angles that are not numbers (NaN,
// infinities) draws nothing; positions and scales far beyond the screen draw
// no cell at a position that is not a number either.
#include "text_fixture.h"
#include "kiv_test.h"

#include <kiv/platform/automation.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <limits>
#include <string>

using namespace texttest;

namespace {

constexpr int kCell = 8;

class BitmapTextNumbersTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    if (HasFatalFailure()) return;
    m_file = (m_dir.path() / "sheet.png").string();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2 * kCell, kCell, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(nullptr, s);
    SDL_FillRect(s, nullptr, 0xFFFFFFFF);
    ASSERT_EQ(0, IMG_SavePNG(s, m_file.c_str()));
    SDL_FreeSurface(s);
    m_text.Init(m_gd, m_file.c_str(), kCell, kCell, "AB");
  }
  void TearDown() override {
    kiv::automation::EnableD3dTrace(false);
    TextTest::TearDown();
  }
  // The sprite draws of one call, with their positions.
  std::vector<kiv::automation::D3dTraceEntry> Drawn(float scaleX, float scaleY, float cx, float cy,
                                                    float angle, float x, float y) {
    kiv::automation::ClearD3dTrace();
    kiv::automation::EnableD3dTrace(true);
    m_text.DrawEx2("AB\nA", 1, 1, scaleX, scaleY, cx, cy, angle, x, y, 0xFFFFFFFF, 1);
    kiv::automation::EnableD3dTrace(false);
    std::vector<kiv::automation::D3dTraceEntry> out;
    for (const auto& e : kiv::automation::D3dTrace())
      if (e.kind == kiv::automation::D3dTraceEntry::SpriteDraw) out.push_back(e);
    return out;
  }

  kivtest::TempDir m_dir;
  std::string m_file;
  CKivBitmapText m_text;
};

TEST_F(BitmapTextNumbersTest, NonFiniteArgumentsDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float scaleX, scaleY, cx, cy, angle, x, y;
  } cases[] = {
      {"x NaN", 1, 1, 0, 0, 0, nan, 5},
      {"y NaN", 1, 1, 0, 0, 0, 5, nan},
      {"x infinite", 1, 1, 0, 0, 0, inf, 5},
      {"y minus infinity", 1, 1, 0, 0, 0, 5, -inf},
      {"scale x NaN", nan, 1, 0, 0, 0, 5, 5},
      {"scale y infinite", 1, inf, 0, 0, 0, 5, 5},
      {"centre NaN", 1, 1, nan, 0, 0, 5, 5},
      {"angle NaN", 1, 1, 0, 0, nan, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Drawn(c.scaleX, c.scaleY, c.cx, c.cy, c.angle, c.x, c.y).empty());
  }
  // The same call with sound numbers draws all three cells.
  EXPECT_EQ(Drawn(1, 1, 0, 0, 0, 5, 5).size(), 3u);
}

TEST_F(BitmapTextNumbersTest, HugeFiniteArgumentsNeverPlaceACellAtANonNumber) {
  struct Case {
    const char* what;
    float scaleX, scaleY, x, y;
    size_t cells;
  } cases[] = {
      {"far right", 1, 1, 3e38f, 0, 3},
      {"far up", 1, 1, 0, -3e38f, 3},
      {"beyond int", 1, 1, 3e9f, -3e9f, 3},
      // An advance of 1e38 puts the second cell of a line past the float
      // range: only the first cell of each line is drawn.
      {"huge scale", 1e38f, 1e38f, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto drawn = Drawn(c.scaleX, c.scaleY, 0, 0, 0, c.x, c.y);
    EXPECT_EQ(drawn.size(), c.cells);
    for (const auto& e : drawn) {
      ASSERT_TRUE(e.translation);
      EXPECT_TRUE(std::isfinite(e.translation->x) && std::isfinite(e.translation->y));
    }
  }
}

}  // namespace
