#include <gtest/gtest.h>

#include "canvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <string>

using namespace fonttest;
using kiv::platform::gdi::GetMetrics;

namespace {

const char* const kJapanese = "ウインドウは生存状態にありません。";
constexpr int kW = 320, kH = 120;

std::shared_ptr<kiv::platform::gdi::Font> Gothic(int height, int weight = 0, int italic = 0, int ul = 0,
                                       int strike = 0, int esc = 0,
                                       int quality = ANTIALIASED_QUALITY) {
  auto f = Acquire(MakeLogFont(height, "MS Gothic", weight, italic, ul, strike, esc, quality));
  EXPECT_TRUE(f);
  return f;
}

TEST(FontHeight, PositiveHeightIsTheCellNegativeIsTheEm) {
  for (int h : {12, 14, 20, 33}) {
    for (const char* face : {"", "Arial", "Times New Roman", "MS Mincho"}) {
      auto f = Acquire(MakeLogFont(h, face));
      ASSERT_TRUE(f);
      const auto m = GetMetrics(*f);
      EXPECT_EQ(m.height, h) << face;
      EXPECT_EQ(m.ascent + m.descent, h) << face;
      EXPECT_LT(m.emPixels, h + 0.01) << face;
      // One line measures one cell, two lines two, whatever the break.
      EXPECT_EQ(Measure(*f, "Ag").bottom, h) << face;
      EXPECT_EQ(Measure(*f, "A\ng").bottom, 2 * h) << face;
      EXPECT_EQ(Measure(*f, "A\r\ng").bottom, 2 * h) << face;
      EXPECT_EQ(Measure(*f, "A\r\ng\nx").bottom, 3 * h) << face;
      EXPECT_EQ(Measure(*f, "A\r\ng", DT_SINGLELINE).bottom, h) << face;
    }
    auto em = Acquire(MakeLogFont(-h, "Arial"));
    const auto m = GetMetrics(*em);
    EXPECT_DOUBLE_EQ(m.emPixels, h);
    EXPECT_GT(m.height, h);  // the cell holds ascenders and descenders beyond the em
  }
}

TEST(FontHeight, GlyphInkStaysInsideTheCell) {
  for (int h : {12, 14}) {
    auto f = Gothic(h);
    Canvas c(200, 3 * h);
    Draw(*f, c, "Hgjy|漢字", RECT{0, h, 200, 2 * h}, DT_NOCLIP);
    const Box ink = c.Ink();
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.top, h);
    EXPECT_LE(ink.bottom, 2 * h);
  }
}

// Text placed by the rectangle and the alignment flags.
TEST(Alignment, HorizontalAndVerticalFlagsPlaceTheText) {
  auto f = Gothic(14);
  const int textW = Measure(*f, "Score 100").right;
  ASSERT_GT(textW, 30);
  struct Case {
    UINT format;
    RECT rect;
    int left, right;  // where the text's advance box must lie
    int top, bottom;  // where the cell must lie
  } const cases[] = {
      {DT_LEFT, {100, 10, kW, kH}, 100, 100 + textW, 10, 24},
      {DT_RIGHT, {0, 10, 100, kH}, 100 - textW, 100, 10, 24},
      {DT_CENTER, {100, 10, kW, kH}, 100 + (kW - 100 - textW) / 2,
       100 + (kW - 100 - textW) / 2 + textW, 10, 24},
      {DT_VCENTER, {100, 10, kW, kH}, 100, 100 + textW, 10 + (kH - 10 - 14) / 2,
       10 + (kH - 10 - 14) / 2 + 14},
      {DT_BOTTOM, {100, 10, kW, kH}, 100, 100 + textW, kH - 14, kH},
      {DT_BOTTOM | DT_RIGHT, {0, 10, 100, 50}, 100 - textW, 100, 36, 50},
  };
  for (const auto& c : cases) {
    Canvas cv(kW, kH);
    Draw(*f, cv, "Score 100", c.rect, c.format);
    const Box ink = cv.Ink();
    ASSERT_FALSE(ink.empty()) << c.format;
    // Ink lies within the advance box, touching it within a pixel or two
    // (side bearings).
    EXPECT_GE(ink.left, c.left) << c.format;
    EXPECT_LE(ink.left, c.left + 2) << c.format;
    EXPECT_LE(ink.right, c.right) << c.format;
    EXPECT_GE(ink.right, c.right - 3) << c.format;
    EXPECT_GE(ink.top, c.top) << c.format;
    EXPECT_LE(ink.bottom, c.bottom) << c.format;
    EXPECT_GE(ink.bottom, c.bottom - 5) << c.format;
  }
}

TEST(Alignment, ResultIsTheHeightOrTheOffsetToTheTextBottom) {
  auto f = Gothic(14);
  Canvas cv(kW, kH);
  struct Case {
    const char* text;
    UINT format;
    int result;
  } const cases[] = {
      {"one", 0, 14},
      {"one\ntwo", 0, 28},
      {"one", DT_VCENTER, (kH - 10 - 14) / 2 + 14},
      {"one", DT_BOTTOM, kH - 10},
      {"", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Draw(*f, cv, c.text, RECT{0, 10, kW, kH}, c.format), c.result) << c.text;
}

TEST(Alignment, CalcRectGrowsTheRectangleAndDrawsNothing) {
  auto f = Gothic(14);
  Canvas cv(kW, kH);
  RECT r{5, 7, 5, 7};
  auto t = cv.target();
  const int h = kiv::platform::gdi::DrawTextUtf8(*f, "abc\nlonger line", -1, &r, DT_CALCRECT, 0xFFFFFFFF, &t);
  EXPECT_EQ(h, 28);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.bottom, 7 + 28);
  EXPECT_EQ(r.right - r.left, Measure(*f, "longer line").right);
  EXPECT_EQ(cv.CountInk(), 0);
}

TEST(Japanese, LineDrawsRealGlyphsNotMissingBoxes) {
  auto f = Gothic(14);
  // What a character no face has looks like: the missing-glyph shape.
  Canvas missing(40, 20);
  Draw(*f, missing, "\xF4\x8F\xBF\xBD", RECT{0, 0, 40, 20}, 0);  // U+10FFFD
  std::set<std::vector<uint32_t>> seen;
  const std::string line = kJapanese;
  for (size_t i = 0; i < line.size(); i += 3) {
    const std::string ch = line.substr(i, 3);
    Canvas one(40, 20);
    Draw(*f, one, ch.c_str(), RECT{0, 0, 40, 20}, 0);
    EXPECT_GT(one.CountInk(), 4) << ch;
    EXPECT_NE(one.px, missing.px) << ch;
    seen.insert(one.px);
  }
  // ウ occurs twice; every other character has a shape of its own.
  EXPECT_EQ(seen.size(), line.size() / 3 - 1);

  Canvas cv(kW, 40);
  Draw(*f, cv, kJapanese, RECT{10, 10, kW, 40}, 0);
  const Box ink = cv.Ink();
  const int advance = Measure(*f, kJapanese).right;
  const int em = int(std::lround(GetMetrics(*f).emPixels));
  EXPECT_EQ(advance, 17 * em);  // seventeen full-width characters, one em each
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.left, 13);
  EXPECT_LE(ink.right, 10 + advance);
  EXPECT_GT(ink.right, 10 + advance - em);  // 。 sits in the left of its cell
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.bottom, 24);
}

TEST(Japanese, LatinFaceTakesJapaneseFromAFallback) {
  auto f = Acquire(MakeLogFont(14, "Arial"));
  ASSERT_EQ(GetMetrics(*f).family, "DejaVu Sans");
  Canvas cv(kW, 30);
  Draw(*f, cv, "生存", RECT{0, 0, kW, 30}, 0);
  EXPECT_GT(cv.CountInk(), 30);
  const double em = GetMetrics(*f).emPixels;
  EXPECT_NEAR(Measure(*f, "生存").right, 2 * em, 2.0);
}

TEST(Clipping, RectangleClipsUnlessNoClip) {
  auto f = Gothic(14);
  const RECT r{20, 20, 60, 30};  // narrower and lower than the text
  Canvas clipped(kW, kH), free(kW, kH);
  Draw(*f, clipped, "Clipping text", r, 0);
  Draw(*f, free, "Clipping text", r, DT_NOCLIP);
  const Box a = clipped.Ink(), b = free.Ink();
  ASSERT_FALSE(a.empty());
  EXPECT_GE(a.left, 20);
  EXPECT_LE(a.right, 60);
  EXPECT_LE(a.bottom, 30);
  EXPECT_GT(b.right, 60);
  EXPECT_GT(b.bottom, 30);
}

// Rectangles as far out as the type goes (a game's "no limit") place the text
// as their edges and centres say, on both drawing paths.
TEST(Clipping, ExtremeRectanglesPlaceTheTextByTheirEdges) {
  auto f = Gothic(14);
  const int w = Measure(*f, "Edge").right;
  struct Case {
    RECT rect;
    UINT format;
    Box within;  // where the ink must be, touching `touch` of its sides
    bool touchLeft, touchTop;
  } cases[] = {
      {{INT_MIN, 0, INT_MAX, 40}, DT_CENTER, {0, 0, w / 2 + 2, 14}, true, false},
      {{0, INT_MIN, 200, INT_MAX}, DT_VCENTER | DT_SINGLELINE, {0, 0, w + 1, 8}, false, true},
      {{-5, 3, INT_MAX, INT_MAX}, DT_WORDBREAK, {0, 3, w, 17}, true, false},
      {{INT_MIN, 10, 100, 40}, DT_RIGHT, {100 - w, 10, 100, 24}, false, false},
      {{0, INT_MIN, 200, 30}, DT_BOTTOM, {0, 16, w + 1, 30}, false, false},
  };
  for (const Case& c : cases) {
    for (bool cached : {false, true, true, true}) {
      Canvas cv(kW, kH);
      RECT r = c.rect;
      auto t = cv.target();
      if (cached)
        kiv::platform::gdi::DrawTextCached(*f, "Edge", -1, &r, c.format, 0xFFFFFFFF, &t);
      else
        kiv::platform::gdi::DrawTextUtf8(*f, "Edge", -1, &r, c.format, 0xFFFFFFFF, &t);
      const Box ink = cv.Ink();
      ASSERT_FALSE(ink.empty()) << c.format;
      EXPECT_GE(ink.left, c.within.left) << c.format;
      EXPECT_LE(ink.right, c.within.right) << c.format;
      EXPECT_GE(ink.top, c.within.top) << c.format;
      EXPECT_LE(ink.bottom, c.within.bottom) << c.format;
      if (c.touchLeft) EXPECT_EQ(ink.left, 0) << c.format;
      if (c.touchTop) EXPECT_EQ(ink.top, 0) << c.format;
    }
  }
}

// A line longer than any target (here 100000 letters of 500 pixels) still ends at
// the right edge with DT_RIGHT, as a short line of the same letters does:
// the layout stops growing where no target could show it instead of
// overflowing (which the sanitizer run reports even where wrapped sums
// happen to cancel out).
TEST(Clipping, OverlongLineStillEndsAtTheRightEdge) {
  auto f = Acquire(MakeLogFont(-1000, "MS Gothic"));
  ASSERT_TRUE(f);
  const int baseline = 90;
  const RECT r{0, baseline - GetMetrics(*f).ascent, 190, 100};
  Canvas shortLine(200, 100), longLine(200, 100);
  Draw(*f, shortLine, "WWW", r, DT_RIGHT | DT_NOCLIP);
  ASSERT_GT(shortLine.CountInk(), 100);
  Draw(*f, longLine, std::string(100000, 'W').c_str(), r, DT_RIGHT | DT_NOCLIP);
  EXPECT_EQ(longLine.px, shortLine.px);
}

TEST(Clipping, TextOffTheTargetIsCutAtItsEdges) {
  auto f = Gothic(14);
  // The target is the middle of a larger canvas; nothing around it may change.
  const RECT rects[] = {{-30, -5, 400, 400}, {300, 110, 900, 900}, {-5000, -5000, 0, 0},
                        {5000, 5000, 6000, 6000}, {-7, -3, 30, 30}};
  int drawn = 0;
  for (const RECT& r : rects) {
    Canvas big(3 * kW, 3 * kH, 0xFF000000);
    kiv::platform::gdi::PixelTarget t{&big.px[size_t(kH) * size_t(3 * kW) + kW], kW, kH, 3 * kW * 4};
    for (UINT fmt : {UINT(DT_NOCLIP), UINT(DT_RIGHT | DT_BOTTOM), UINT(DT_CENTER | DT_VCENTER)}) {
      RECT rr = r;
      kiv::platform::gdi::DrawTextUtf8(*f, "Edge 端 text", -1, &rr, fmt, 0xFFFFFFFF, &t);
    }
    const Box ink = big.Ink();
    if (!ink.empty()) {
      ++drawn;
      EXPECT_GE(ink.left, kW);
      EXPECT_LE(ink.right, 2 * kW);
      EXPECT_GE(ink.top, kH);
      EXPECT_LE(ink.bottom, 2 * kH);
    }
  }
  EXPECT_EQ(drawn, 3);  // the two rectangles far outside draw nothing
}

TEST(Prefix, AmpersandUnderlinesTheNextCharacterUnlessNoPrefix) {
  auto f = Gothic(14);
  struct Case {
    const char* a;
    const char* b;
    UINT format;
    bool sameWidth;
  } const cases[] = {
      {"&&", "&", 0, true},
      {"a&&b", "a&b", 0, true},
      {"&File", "File", 0, true},
      {"&&", "&&", DT_NOPREFIX, true},
      {"&&", "&", DT_NOPREFIX, false},
      {"&File", "File", DT_NOPREFIX, false},
  };
  // b is measured as it stands, to compare with what a draws.
  for (const auto& c : cases)
    EXPECT_EQ(Measure(*f, c.a, c.format).right == Measure(*f, c.b, DT_NOPREFIX).right,
              c.sameWidth)
        << c.a << " / " << c.b;
  EXPECT_EQ(Measure(*f, "ab&").right, Measure(*f, "ab").right);  // a last '&' shows nothing

  Canvas plain(kW, 30), marked(kW, 30);
  Draw(*f, plain, "File", RECT{0, 0, kW, 30}, 0);
  Draw(*f, marked, "&File", RECT{0, 0, kW, 30}, 0);
  const Box p = plain.Ink(), m = marked.Ink();
  EXPECT_GT(m.bottom, p.bottom);  // the underline below the baseline
  const int fw = Measure(*f, "F").right;
  // Only F is underlined: the row of the underline has ink just under F.
  const Box bar = marked.InkIn(Box{0, p.bottom, kW, m.bottom});
  EXPECT_LE(bar.right, fw + 1);
  EXPECT_GE(bar.width(), fw - 2);
}

TEST(Tabs, ExpandTabsStopsEveryEightAverageCharacters) {
  auto f = Gothic(14);
  const int avg = GetMetrics(*f).avgCharWidth;
  ASSERT_GT(avg, 0);
  const int b = Measure(*f, "b").right;
  EXPECT_EQ(Measure(*f, "a\tb", DT_EXPANDTABS).right, 8 * avg + b);
  EXPECT_EQ(Measure(*f, "\t\tb", DT_EXPANDTABS).right, 16 * avg + b);
  EXPECT_EQ(Measure(*f, "a\tb").right, Measure(*f, "ab").right);
}

TEST(WordBreak, LinesBreakAtSpacesAndBetweenJapaneseCharacters) {
  auto f = Gothic(14);
  const int two = Measure(*f, "alpha beta").right;
  RECT r = Measure(*f, "alpha beta gamma", DT_WORDBREAK, two + 2);
  EXPECT_EQ(r.bottom, 28);
  EXPECT_EQ(r.right, two);
  // A word longer than the rectangle keeps its line.
  r = Measure(*f, "extraordinarily", DT_WORDBREAK, 20);
  EXPECT_EQ(r.bottom, 14);
  // Japanese breaks between characters: 17 of one em each in 100 px.
  const int em = int(std::lround(GetMetrics(*f).emPixels));
  const int perLine = 100 / em;
  r = Measure(*f, kJapanese, DT_WORDBREAK, 100);
  EXPECT_EQ(r.bottom, (17 + perLine - 1) / perLine * 14);
  EXPECT_EQ(r.right, perLine * em);
  // Without DT_WORDBREAK, or with DT_SINGLELINE, one line.
  EXPECT_EQ(Measure(*f, kJapanese, 0, 100).bottom, 14);
  EXPECT_EQ(Measure(*f, kJapanese, DT_WORDBREAK | DT_SINGLELINE, 100).bottom, 14);
}

TEST(ByteCount, CountLimitsTheTextAndNeverReadsPastIt) {
  auto f = Gothic(14);
  RECT r{0, 0, 1000, 100};
  kiv::platform::gdi::DrawTextUtf8(*f, "abcdef", 3, &r, DT_CALCRECT, 0, nullptr);
  EXPECT_EQ(r.right, Measure(*f, "abc").right);
  // A count that ends inside a character draws the replacement, not bytes
  // beyond the count.
  const char buf[4] = {'a', '\xE7', '\x94', '\x9F'};  // "a" and three bytes of 生, no terminator
  r = RECT{0, 0, 1000, 100};
  kiv::platform::gdi::DrawTextUtf8(*f, buf, 4, &r, DT_CALCRECT, 0, nullptr);
  EXPECT_EQ(r.right, Measure(*f, "a生").right);
  r = RECT{0, 0, 1000, 100};
  kiv::platform::gdi::DrawTextUtf8(*f, buf, 3, &r, DT_CALCRECT, 0, nullptr);
  EXPECT_EQ(r.right, Measure(*f, "a\xEF\xBF\xBD").right);
}

TEST(Colour, AlphaOfTheColourIsRespected) {
  auto f = Gothic(14, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY);
  struct Case {
    uint32_t color;
    uint32_t under;
    uint32_t expect;  // where the glyph is fully covered
  } const cases[] = {
      {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
      {0x80FFFFFF, 0xFF000000, 0xFF808080},
      {0x80FF0000, 0xFF0000FF, 0xFF80007F},
      {0x00FFFFFF, 0xFF102030, 0xFF102030},
      {0xFF00FF00, 0x00000000, 0xFF00FF00},
      {0x8000FF00, 0x00000000, 0x80008000},
  };
  for (const auto& c : cases) {
    Canvas cv(60, 20, c.under);
    Draw(*f, cv, "I", RECT{0, 0, 60, 20}, 0, c.color);
    std::set<uint32_t> values(cv.px.begin(), cv.px.end());
    values.erase(c.under);
    if (c.expect == c.under) {
      EXPECT_TRUE(values.empty());
    } else {
      ASSERT_EQ(values.size(), 1u) << std::hex << c.color;
      EXPECT_EQ(*values.begin(), c.expect) << std::hex << c.color;
    }
  }
}

TEST(Quality, AntialiasedHasGreyLevelsNonAntialiasedHasNone) {
  struct Case {
    int quality;
    bool grey;
  } const cases[] = {{ANTIALIASED_QUALITY, true},
                     {DEFAULT_QUALITY, true},
                     {CLEARTYPE_QUALITY, true},
                     {NONANTIALIASED_QUALITY, false}};
  for (const auto& c : cases) {
    auto f = Gothic(14, 0, 0, 0, 0, 0, c.quality);
    Canvas cv(kW, 30);
    Draw(*f, cv, "Round shapes 丸い", RECT{0, 0, kW, 30}, 0);
    int grey = 0;
    for (uint32_t p : cv.px) grey += (p & 0xFF) != 0 && (p & 0xFF) != 0xFF;
    EXPECT_EQ(grey > 0, c.grey) << c.quality;
    EXPECT_GT(cv.CountInk(), 50) << c.quality;
  }
}

TEST(Style, BoldItalicUnderlineStrikeOutChangeTheInk) {
  auto regular = Gothic(20);
  Canvas base(kW, 40);
  Draw(*regular, base, "Ill", RECT{10, 5, kW, 40}, 0);
  const Box r = base.Ink();
  const int inkR = base.CountInk();

  Canvas bold(kW, 40);
  Draw(*Gothic(20, FW_BOLD), bold, "Ill", RECT{10, 5, kW, 40}, 0);
  EXPECT_GT(bold.CountInk(), inkR * 5 / 4);

  // Slanted: the top of the 'I' moves right of its foot.
  Canvas italic(kW, 40);
  Draw(*Gothic(20, 0, 1), italic, "I", RECT{10, 5, kW, 40}, 0);
  Canvas upright(kW, 40);
  Draw(*regular, upright, "I", RECT{10, 5, kW, 40}, 0);
  const Box it = italic.Ink(), up = upright.Ink();
  const Box itTop = italic.InkIn(Box{0, it.top, kW, it.top + 2});
  const Box itFoot = italic.InkIn(Box{0, it.bottom - 2, kW, it.bottom});
  EXPECT_GT(itTop.left, itFoot.left + 1);
  EXPECT_GT(it.width(), up.width());

  Canvas ul(kW, 40);
  Draw(*Gothic(20, 0, 0, 1), ul, "Ill", RECT{10, 5, kW, 40}, 0);
  const Box u = ul.Ink();
  EXPECT_GT(u.bottom, r.bottom);
  EXPECT_LE(u.bottom, 25);
  const Box underlineRow = ul.InkIn(Box{0, u.bottom - 1, kW, u.bottom});
  EXPECT_GE(underlineRow.width(), Measure(*regular, "Ill").right - 1);

  // Strike-out: a bar across the middle, between the letters too.
  Canvas st(kW, 40);
  Draw(*Gothic(20, 0, 0, 0, 1), st, "I I", RECT{10, 5, kW, 40}, 0);
  Canvas gap(kW, 40);
  Draw(*regular, gap, "I I", RECT{10, 5, kW, 40}, 0);
  EXPECT_EQ(gap.InkIn(Box{up.right + 1, 0, up.right + 3, 40}).empty(), true);
  const Box bar = st.InkIn(Box{up.right + 1, 0, up.right + 3, 40});
  ASSERT_FALSE(bar.empty());
  EXPECT_GT(bar.top, r.top + 3);
  EXPECT_LT(bar.bottom, r.bottom - 3);
}

TEST(Escapement, TenthsOfADegreeTurnTheBaseline) {
  struct Case {
    int escapement;
    bool tall;     // ink taller than wide
    bool upwards;  // the text runs up the screen from its start
  } const cases[] = {{0, false, false}, {900, true, true}, {2700, true, false}, {1800, false, false}};
  for (const auto& c : cases) {
    auto f = Gothic(14, 0, 0, 0, 0, c.escapement);
    Canvas cv(300, 300);
    Draw(*f, cv, "ABCDEFGH", RECT{150, 150, 300, 300}, DT_NOCLIP);
    const Box ink = cv.Ink();
    ASSERT_FALSE(ink.empty()) << c.escapement;
    EXPECT_EQ(ink.height() > ink.width(), c.tall) << c.escapement;
    if (c.tall) EXPECT_EQ(ink.bottom <= 151, c.upwards) << c.escapement;
    if (c.escapement == 1800) EXPECT_LE(ink.right, 151);
  }
}

TEST(GlyphCache, ALineDrawnEveryFrameIsRasterizedOnce) {
  auto f = Acquire(MakeLogFont(14, "IPAGothic", 0, 0, 0, 0, 0, DEFAULT_QUALITY));
  const size_t before = kiv::platform::gdi::RasterizedGlyphCount(*f);
  Canvas cv(kW, 30);
  const char* line = "Frame 0123 フレーム毎に描く";
  Draw(*f, cv, line, RECT{0, 0, kW, 30}, 0);
  const size_t after = kiv::platform::gdi::RasterizedGlyphCount(*f);
  EXPECT_GT(after, before);
  const auto first = cv.px;
  for (int i = 0; i < 50; ++i) {
    Canvas again(kW, 30);
    Draw(*f, again, line, RECT{0, 0, kW, 30}, 0);
    ASSERT_EQ(again.px, first);
  }
  EXPECT_EQ(kiv::platform::gdi::RasterizedGlyphCount(*f), after);
  // The same description later gets the same font, glyphs and all.
  auto same = Acquire(MakeLogFont(14, "IPAGothic", 0, 0, 0, 0, 0, DEFAULT_QUALITY));
  EXPECT_EQ(same.get(), f.get());
  auto other = Acquire(MakeLogFont(15, "IPAGothic", 0, 0, 0, 0, 0, DEFAULT_QUALITY));
  EXPECT_NE(other.get(), f.get());
}

}  // namespace
