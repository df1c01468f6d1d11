// Lines drawn again and again are blended from the coverage their font kept;
// what they look like must not change.
#include <gtest/gtest.h>

#include "canvas.h"

#include <algorithm>
#include <cstdlib>

using namespace fonttest;
using kiv::platform::gdi::CachedLineCount;
using kiv::platform::gdi::CachedLineHits;

namespace {

constexpr int kW = 300, kH = 90;

// The rectangle comes in by value, so whatever the call writes through its pointer stays in this
// copy and a case's rectangle can be used again. The -1 length means the text runs to its
// terminating zero.
int CachedDraw(kiv::platform::gdi::Font& f, Canvas& c, const char* text, RECT r, UINT format,
               uint32_t color, const RECT* clip = nullptr) {
  auto t = c.target();
  return kiv::platform::gdi::DrawTextCached(f, text, -1, &r, format, color, &t, clip);
}

// Largest difference of one colour channel between two canvases.
int MaxDifference(const Canvas& a, const Canvas& b) {
  int worst = 0;
  // Indexes b by a's length, so both canvases must have the same size. Each of the four bytes is
  // compared on its own, alpha included, and widened to int first so that a negative difference
  // does not wrap: 0xFF102030 against 0xFF0E2031 gives 2.
  for (size_t i = 0; i < a.px.size(); ++i)
    for (int s = 0; s < 32; s += 8)
      worst = std::max(worst, std::abs(int((a.px[i] >> s) & 0xFF) - int((b.px[i] >> s) & 0xFF)));
  return worst;
}

// One drawing to make both ways. The colour's top byte is its alpha, so 0x80FFC000 is about half
// opaque.
struct Case {
  const char* name;
  LOGFONTA lf;
  const char* text;
  RECT rect;
  UINT format;
  uint32_t color;
};

// Each row takes another way through layout or blending. The wrapped row's rectangle is 95 - 5 =
// 90 pixels wide; the clipped one is 40 by 9, too low for a font of height 14, so it cuts at the
// bottom too.
std::vector<Case> Cases() {
  return {
      {"latin", MakeLogFont(14, "Arial"), "Score 1230 (Ag)!", {10, 5, kW, kH}, 0, 0xFFFFFFFF},
      {"japanese", MakeLogFont(14, ""), "ウインドウは生存状態にありません。", {4, 30, kW, kH}, 0,
       0xFFFFFFFF},
      {"right", MakeLogFont(12, "MS Gothic"), "FPS : 60.0", {0, 10, 200, kH}, DT_RIGHT,
       0xFF20FF40},
      {"centre and bottom", MakeLogFont(14, "Arial"), "centred\r\ntwo lines", {20, 0, 280, 80},
       DT_CENTER | DT_BOTTOM, 0xFFFFFFFF},
      {"vcentre", MakeLogFont(14, "Arial"), "middle", {0, 0, kW, kH}, DT_VCENTER, 0xFFFFFFFF},
      {"wrapped", MakeLogFont(14, "MS Gothic"), "words that wrap at the edge of 90 pixels",
       {5, 5, 95, kH}, DT_WORDBREAK, 0xFFFFFFFF},
      {"prefix", MakeLogFont(14, "Arial"), "&File && &Edit", {5, 5, kW, kH}, 0, 0xFFFFFFFF},
      {"underline and strike", MakeLogFont(14, "Arial", 700, 0, 1, 1), "Bold Lines",
       {5, 5, kW, kH}, DT_NOPREFIX, 0xFFFFFFFF},
      {"translucent", MakeLogFont(14, "MS Gothic"), "半透明 half", {5, 5, kW, kH}, 0, 0x80FFC000},
      {"clipped by its rectangle", MakeLogFont(14, "Arial"), "cut at forty pixels",
       {5, 5, 45, 14}, 0, 0xFFFFFFFF},
      {"turned", MakeLogFont(14, "Arial", 0, 0, 1, 0, 300), "Turned 30", {40, 60, kW, kH},
       DT_NOCLIP, 0xFFFFFFFF},
  };
}

TEST(LineCache, CachedDrawsLookLikeDirectDraws) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto f = Acquire(c.lf);
    ASSERT_TRUE(f);
    // A background that is neither black nor grey lets a wrong blend show in each colour channel.
    Canvas direct(kW, kH, 0xFF102030);
    const int want = Draw(*f, direct, c.text, c.rect, c.format, c.color);
    // Two empty canvases would compare equal, so the direct drawing must have left something to
    // compare.
    ASSERT_GT(direct.CountInk(), 0);
    // First sight, kept on the second, blended from the kept line after.
    for (int round = 0; round < 4; ++round) {
      // A fresh canvas each round, since translucent text and soft edges would build up over the
      // round before.
      Canvas got(kW, kH, 0xFF102030);
      EXPECT_EQ(CachedDraw(*f, got, c.text, c.rect, c.format, c.color), want) << round;
      EXPECT_LE(MaxDifference(got, direct), 1) << round;
    }
  }
}

TEST(LineCache, LineIsKeptOnItsSecondDrawAndUsedAfter) {
  auto f = Acquire(MakeLogFont(14, "IPAGothic"));
  ASSERT_TRUE(f);
  const char* line = "Kept line 4711 保持される行";
  const RECT r{0, 0, kW, kH};
  // Fonts are shared by description, so this one may already hold lines; the checks below count
  // from here.
  const size_t lines = CachedLineCount(*f), hits = CachedLineHits(*f);
  Canvas c(kW, kH);
  CachedDraw(*f, c, line, r, 0, 0xFFFFFFFF);
  EXPECT_EQ(CachedLineCount(*f), lines);  // one sight keeps nothing
  // Taken after the first draw, which had to rasterize the glyphs; the eleven draws that follow
  // must add none.
  const size_t glyphs = kiv::platform::gdi::RasterizedGlyphCount(*f);
  CachedDraw(*f, c, line, r, 0, 0xFFFFFFFF);
  EXPECT_EQ(CachedLineCount(*f), lines + 1);
  for (int i = 0; i < 10; ++i) CachedDraw(*f, c, line, r, 0, 0xFFFFFFFF);
  // The second draw stores the line and is no hit itself, so only the ten after it count.
  EXPECT_EQ(CachedLineHits(*f), hits + 10);
  EXPECT_EQ(kiv::platform::gdi::RasterizedGlyphCount(*f), glyphs);
  // A text that changes every frame keeps nothing.
  for (int i = 0; i < 20; ++i) {
    // Twenty different texts, "frame 0" to "frame 19", each seen once and so never reaching the
    // second draw that keeps a line.
    const std::string counter = "frame " + std::to_string(i);
    CachedDraw(*f, c, counter.c_str(), r, 0, 0xFFFFFFFF);
  }
  EXPECT_EQ(CachedLineCount(*f), lines + 1);
}

// The kept line serves other positions, colours and clips; what changes the
// layout (width under DT_RIGHT, the flags) is a line of its own.
TEST(LineCache, KeptLineFollowsPositionColourAndLayoutInputs) {
  auto f = Acquire(MakeLogFont(14, "Arial"));
  ASSERT_TRUE(f);
  const char* line = "Moving text 99";
  struct Draw_ {
    RECT rect;
    UINT format;
    uint32_t color;
    RECT clip;
  } const draws[] = {
      {{0, 0, kW, kH}, 0, 0xFFFFFFFF, {0, 0, kW, kH}},
      {{37, 41, kW, kH}, 0, 0xFFFFFFFF, {0, 0, kW, kH}},
      {{37, 41, kW, kH}, 0, 0x8000FF00, {0, 0, kW, kH}},
      {{-20, 80, kW, kH}, DT_NOCLIP, 0xFFFFFFFF, {0, 0, kW, kH}},
      {{0, 10, 150, kH}, DT_RIGHT, 0xFFFFFFFF, {0, 0, kW, kH}},
      {{0, 10, 250, kH}, DT_RIGHT, 0xFFFFFFFF, {0, 0, kW, kH}},
      {{0, 10, kW, kH}, DT_CENTER, 0xFFFFFFFF, {0, 0, kW, kH}},
      {{10, 10, kW, kH}, 0, 0xFFFFFFFF, {30, 0, 60, kH}},
  };
  // By the third round each row has been drawn twice before, so its layout has had the second draw
  // it needs to be kept.
  for (int round = 0; round < 3; ++round) {
    for (const auto& d : draws) {
      Canvas direct(kW, kH), got(kW, kH);
      auto t = direct.target();
      // Each call gets its own copy, so a change made by the direct draw cannot move the cached
      // one.
      RECT r1 = d.rect, r2 = d.rect;
      kiv::platform::gdi::DrawTextUtf8(*f, line, -1, &r1, d.format, d.color, &t, &d.clip);
      auto g = got.target();
      kiv::platform::gdi::DrawTextCached(*f, line, -1, &r2, d.format, d.color, &g, &d.clip);
      // Stricter than the test above: here the two must match exactly.
      EXPECT_EQ(MaxDifference(got, direct), 0) << round << " at " << d.rect.left;
    }
  }
}

}  // namespace
