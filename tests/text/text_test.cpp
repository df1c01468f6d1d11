// The font text object on a real manager and device: where the text lands,
// in which colour and height, how it is created, re-created, copied and
// released, and what its drawing calls make of the stored parameters and of
// formats.
#include "text_fixture.h"

#include <kiv/platform/automation.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

using namespace texttest;
using gfxtest::Catch;

namespace {

const char kLatin[] = "Score 1234";
const char kJapanese[] = "ウインドウは生存状態にありません。";
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kGreen = 0xFF00FF00;

Box Shifted(const Box& b, int dx, int dy) {
  return Box{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
}

void ExpectSameBox(const Box& got, const Box& want, const std::string& what) {
  EXPECT_EQ(got.left, want.left) << what;
  EXPECT_EQ(got.top, want.top) << what;
  EXPECT_EQ(got.right, want.right) << what;
  EXPECT_EQ(got.bottom, want.bottom) << what;
}

// x is the left edge with no flags and the right edge with DT_RIGHT;
// DT_CENTER centres between x and the screen's right edge, DT_VCENTER and
// DT_BOTTOM place the line between y and the screen's bottom. Each case must
// move the very ink of the plain case to where its cell belongs.
TEST_F(TextTest, FlagsPlaceTheTextAgainstXAndTheScreenEdges) {
  PeekText t(m_gd);
  const RECT size = t.Measure(kLatin);
  const int w = size.right, h = size.bottom;
  ASSERT_GT(w, 30);
  ASSERT_EQ(h, 12);
  constexpr int x = 100, y = 60;

  t.Draw(kLatin, x, y, kWhite, 0);
  const Box base = Shot().Ink();
  ASSERT_FALSE(base.empty());
  // The ink of the plain case sits in its cell, close to its left and right.
  EXPECT_GE(base.left, x);
  EXPECT_LE(base.left, x + 2);
  EXPECT_LE(base.right, x + w);
  EXPECT_GE(base.right, x + w - 2);
  EXPECT_GE(base.top, y);
  EXPECT_LE(base.bottom, y + h);

  struct Case {
    DWORD format;
    int cellLeft, cellTop;
  } cases[] = {
      {DT_RIGHT, x - w, y},
      {DT_CENTER, x + (kW - x - w) / 2, y},
      {DT_VCENTER, x, y + (kH - y - h) / 2},
      {DT_BOTTOM, x, kH - h},
      {DT_RIGHT | DT_BOTTOM, x - w, kH - h},
      {DT_CENTER | DT_VCENTER | DT_SINGLELINE, x + (kW - x - w) / 2, y + (kH - y - h) / 2},
  };
  for (const Case& c : cases) {
    t.Draw(kLatin, x, y, kWhite, c.format);
    ExpectSameBox(Shot().Ink(), Shifted(base, c.cellLeft - x, c.cellTop - y),
                  "format " + std::to_string(c.format));
  }
}

// The text is never clipped to its rectangle: with DT_RIGHT it is laid out
// in 0..x, and x beyond the screen still draws the part on the screen.
TEST_F(TextTest, TextIsNotClippedToItsRectangle) {
  PeekText t(m_gd);
  const int w = t.Measure(kLatin).right;
  t.Draw(kLatin, 10, 100, kWhite, DT_RIGHT);
  const Box ink = Shot().Ink();
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(ink.left, 0);  // starts at 10 - w < 0 and is cut by the screen only
  EXPECT_LE(ink.right, 10);
  EXPECT_GT(w, 10);
}

// Every pixel is the colour scaled by coverage and alpha; the stems of large
// letters are fully covered and show the colour itself at its alpha.
TEST_F(TextTest, InkIsTheAskedColourAndAlpha) {
  PeekText t;
  t.InitAndCreate(m_gd, 40);
  const DWORD colours[] = {kWhite, kGreen, 0xFFFF8040, 0x80FFFFFF, 0x40FF8040};
  for (DWORD colour : colours) {
    t.Draw("HIlL", 20, 20, colour, 0);
    const Canvas c = Shot();
    const int a = int(colour >> 24);
    auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    auto full = [&](int shift) { return channel(colour, shift) * a / 255; };
    uint32_t strongest = 0xFF000000;
    int offHue = 0;
    for (uint32_t p : c.px) {
      // Each channel is the colour's own at its alpha, all scaled alike by
      // the coverage.
      const double cover = channel(p, 8) / double(full(8));
      for (int shift : {16, 0}) offHue += std::abs(channel(p, shift) - cover * full(shift)) > 2;
      if (channel(p, 8) > channel(strongest, 8)) strongest = p;
    }
    EXPECT_EQ(offHue, 0) << std::hex << colour;
    // A fully covered pixel shows the colour at its alpha over black.
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(channel(strongest, shift), full(shift), 1) << std::hex << colour;
  }
}

// Line after line is one cell further down, so the distance between two
// lines of the same characters is the cell height the font was asked for.
// Re-creating an object made at height 12 is the game frame's way.
TEST_F(TextTest, HeightGivesCellsOfThatHeight) {
  PeekText t;  // created at once on the default manager, height 12
  ASSERT_EQ(t.created(), 1);
  EXPECT_EQ(t.logFont().lfHeight, 12);
  for (int h : {12, 14, 20, 32}) {
    t.InitAndCreate(m_gd, h);
    EXPECT_EQ(t.logFont().lfHeight, h);
    t.Draw("Ag\nAg", 10, 10, kWhite, 0);
    const Canvas c = Shot();
    const Box first = c.InkIn(Box{0, 10, kW, 10 + h});
    const Box second = c.InkIn(Box{0, 10 + h, kW, 10 + 2 * h});
    ASSERT_FALSE(first.empty()) << h;
    EXPECT_GT(first.height(), h / 2) << h;
    ExpectSameBox(second, Shifted(first, 0, h), "height " + std::to_string(h));
    EXPECT_TRUE(c.InkIn(Box{0, 10 + 2 * h, kW, kH}).empty()) << h;
  }
}

// The pictures of the font engine's golden lines, drawn through the text
// object on the device, look like those lines (same tolerance).
TEST_F(TextTest, GoldenLinesLookTheSameThroughTheDevice) {
  struct Line {
    const char* file;
    const char* face;
    const char* text;
  } lines[] = {
      {"engine_latin14.png", "Arial", "Score 1230 - The quick brown fox (Ag)!"},
      {"engine_japanese14.png", "", kJapanese},
  };
  for (const Line& l : lines) {
    PeekText t(m_gd);
    t.Create(m_gd, 14, l.face, 0, 0, 0, 0, 0);
    t.Draw(l.text, 2, 3, kWhite, 0);
    const Canvas screen = Shot();
    Canvas line(280, 20, 0xFF000000);
    for (int y = 0; y < line.height; ++y)
      for (int x = 0; x < line.width; ++x) line.px[size_t(y * line.width + x)] = screen.at(x, y);
    fonttest::ExpectLikeGolden(line, l.file);
  }
}

// Seventeen full-width characters at height 14 in their box (one em each,
// within the 14-pixel cell), every one drawn as a glyph of its own and not as
// the missing-glyph shape.
TEST_F(TextTest, JapaneseLineDrawsGlyphsInItsBox) {
  PeekText t;
  t.InitAndCreate(m_gd, 14);
  ASSERT_EQ(t.Measure(kJapanese).bottom, 14);
  const int em = t.Measure("生").right;
  ASSERT_GE(em, 11);
  t.Draw(kJapanese, 10, 50, kWhite, 0);
  const Canvas c = Shot();
  const Box ink = c.Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 10 + 17 * em);
  EXPECT_GT(ink.right, 10 + 16 * em);
  // The tallest kanji's anti-aliased top edge may shade the row above the
  // cell faintly (態 at this height: 8 of 255 levels).
  EXPECT_GE(ink.top, 50 - 1);
  EXPECT_LE(ink.bottom, 50 + 14);

  t.Draw("\xF4\x8F\xBF\xBD", 10, 50, kWhite, 0);  // U+10FFFD: no face has it
  const Canvas missing = Shot();
  const Box cell{10, 50, 10 + em, 50 + 14};
  for (int i = 0; i < 17; ++i) {
    const Box one = Shifted(cell, i * em, 0);
    int ink = 0, same = 0;
    for (int y = one.top; y < one.bottom; ++y)
      for (int x = one.left; x < one.right; ++x) {
        ink += (c.at(x, y) & 0xFF00) != 0;
        same += c.at(x, y) == missing.at(x - i * em, y);
      }
    EXPECT_GT(ink, 4) << "character " << i;
    EXPECT_LT(same, one.width() * one.height()) << "character " << i;
  }
}

// Calls before SetDrawParam that leave out what it stores are refused, also
// on a created object.
TEST_F(TextTest, ShortCallsNeedTheStoredParameters) {
  PeekText t(m_gd);
  ExpectEachRaises({[&] { t.Draw("a", 1, 2); }, [&] { t.Draw("a", DWORD(kWhite)); },
                    [&] { t.Draw("a"); }, [&] { t.FDraw("%d", 1); }},
                   kNoDrawParam);
  EXPECT_TRUE(Shot().Ink().empty());
}

// Each short call draws exactly what the full call draws with the stored
// values put in for what it leaves out.
TEST_F(TextTest, ShortCallsUseTheStoredParameters) {
  PeekText t(m_gd);
  constexpr DWORD kYellow = 0xFFFFFF00;
  t.SetDrawParam(100, 60, kGreen, DT_CENTER);
  struct Case {
    std::function<void()> shortCall;
    std::function<void()> fullCall;
  } cases[] = {
      {[&] { t.Draw(kLatin); }, [&] { t.Draw(kLatin, 100, 60, kGreen, DT_CENTER); }},
      {[&] { t.Draw(kLatin, 30, 150); }, [&] { t.Draw(kLatin, 30, 150, kGreen, DT_CENTER); }},
      {[&] { t.Draw(kLatin, kYellow); }, [&] { t.Draw(kLatin, 100, 60, kYellow, DT_CENTER); }},
      {[&] { t.FDraw("Score %d", 1234); }, [&] { t.Draw(kLatin, 100, 60, kGreen, DT_CENTER); }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].shortCall();
    const Canvas got = Shot();
    cases[i].fullCall();
    const Canvas want = Shot();
    EXPECT_FALSE(want.Ink().empty()) << i;
    EXPECT_EQ(got.px, want.px) << "case " << i;
  }
}

// Draw(text) formats without arguments: "%%" draws one '%', and a conversion
// that would take an argument draws as it is written, reading nothing.
TEST_F(TextTest, PercentSignsOfDrawAndFDraw) {
  PeekText t(m_gd);
  t.SetDrawParam(20, 40, kWhite, 0);
  struct Case {
    std::function<void()> call;
    const char* drawn;
  } cases[] = {
      {[&] { t.Draw("100%%"); }, "100%"},
      {[&] { t.Draw("50%% off %"); }, "50% off %"},
      {[&] { t.Draw("%s%d%n%x %08.3f"); }, "%s%d%n%x %08.3f"},
      {[&] { t.FDraw("%d%%", 100); }, "100%"},
  };
  for (const Case& c : cases) {
    c.call();
    const Canvas got = Shot();
    t.Draw(c.drawn, 20, 40, kWhite, 0);
    const Canvas want = Shot();
    EXPECT_EQ(got.px, want.px) << c.drawn;
  }
}

// A format of 1023 bytes is accepted, one of 1024 refused with the bound in
// the message; that holds for Draw(text) too.
TEST_F(TextTest, FormatsLongerThan1023BytesAreRefused) {
  PeekText t(m_gd);
  t.SetDrawParam(kW - 10, 40, kWhite, DT_RIGHT);
  const std::string ok = std::string(1022, ' ') + "A";
  t.FDraw(ok.c_str());
  t.Draw(ok.c_str());
  EXPECT_FALSE(Shot().Ink().empty());
  const std::string tooLong = ok + "B";
  ExpectEachRaises({[&] { t.FDraw(tooLong.c_str()); }, [&] { t.Draw(tooLong.c_str()); }},
                   kTooLong);
  EXPECT_TRUE(Shot().Ink().empty());
}

// The formatted text is cut at 1023 bytes and never inside a character: a
// three-byte character that ends at byte 1023 is drawn, one that would end at
// byte 1024 is left out whole (no replacement shape for its first two bytes).
// DT_RIGHT puts the end of the text on the screen.
TEST_F(TextTest, FormattedTextIsCutAt1023BytesOnACharacterBoundary) {
  PeekText t(m_gd);
  t.SetDrawParam(kW - 10, 40, kWhite, DT_RIGHT);
  for (int spaces : {1020, 1021, 1100}) {
    const std::string pad(size_t(spaces), ' ');
    t.FDraw("%s%s", pad.c_str(), "ア");
    const Box ink = Shot().Ink();
    if (spaces + 3 <= 1023) {
      ASSERT_FALSE(ink.empty()) << spaces;
      EXPECT_LE(ink.right, kW - 10);
    } else {
      EXPECT_TRUE(ink.empty()) << spaces;
    }
  }
}

TEST_F(TextTest, CreateTurnsItsArgumentsIntoTheFontDescription) {
  struct Case {
    float angle;
    int bold, italic, underline, strikeOut;
    const char* face;
    LONG tenths, weight;
  } cases[] = {
      {45.0f, 0, 0, 0, 0, "Arial", 450, FW_DONTCARE},
      {-0.05f, 1, 0, 0, 0, "", 0, FW_BOLD},
      {-90.0f, 5, 1, 0, 1, "MS Gothic", -900, FW_BOLD},
      {12.34f, 0, 1, 1, 0, "ＭＳ ゴシック", 123, FW_DONTCARE},
  };
  for (const Case& c : cases) {
    PeekText t(m_gd);
    t.Create(m_gd, 16, c.face, c.italic, c.bold, c.underline, c.strikeOut, c.angle);
    const LOGFONTA lf = t.logFont();
    EXPECT_EQ(lf.lfHeight, 16) << c.angle;
    EXPECT_EQ(lf.lfEscapement, c.tenths) << c.angle;
    EXPECT_EQ(lf.lfOrientation, c.tenths) << c.angle;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.angle;
    EXPECT_EQ(lf.lfItalic, c.italic) << c.angle;
    EXPECT_EQ(lf.lfUnderline, c.underline) << c.angle;
    EXPECT_EQ(lf.lfStrikeOut, c.strikeOut) << c.angle;
    EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY) << c.angle;
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET) << c.angle;
    EXPECT_STREQ(lf.lfFaceName, c.face);
  }
}

// The angle turns the baseline about the text's corner, counter-clockwise:
// at 90 degrees the line runs up from y, its cell to the right of x; at -90
// down from y, its cell to the left of x.
TEST_F(TextTest, AngleTurnsTheLineAboutItsCorner) {
  PeekText t(m_gd);
  const int w = t.Measure(kLatin).right;
  t.Draw(kLatin, 150, 20, kWhite, 0);
  const Box flat = Shot().Ink();
  struct Case {
    float angle;
    Box within;
  } cases[] = {
      {90, {150, 200 - w - 1, 150 + 12 + 1, 200 + 1}},
      {-90, {150 - 12 - 1, 20 - 1, 150 + 1, 20 + w + 1}},
  };
  for (const Case& c : cases) {
    t.Create(m_gd, 12, "", 0, 0, 0, 0, c.angle);
    t.Draw(kLatin, 150, c.angle > 0 ? 200 : 20, kWhite, 0);
    const Box ink = Shot().Ink();
    ASSERT_FALSE(ink.empty()) << c.angle;
    EXPECT_GE(ink.left, c.within.left) << c.angle;
    EXPECT_LE(ink.right, c.within.right) << c.angle;
    EXPECT_GE(ink.top, c.within.top) << c.angle;
    EXPECT_LE(ink.bottom, c.within.bottom) << c.angle;
    // The whole line, turned, as long as unturned. Turned glyphs are not
    // grid-fitted: their soft edges may reach one more pixel on either side.
    EXPECT_NEAR(ink.height(), flat.width(), 1) << c.angle;
    EXPECT_NEAR(ink.width(), flat.height(), 2) << c.angle;
  }
}

// The caller's GDI font is only read: it may be deleted at once.
TEST_F(TextTest, CallersFontMayBeDeletedAfterCreation) {
  HFONT h = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                        ANTIALIASED_QUALITY, 0, "Arial");
  ASSERT_NE(nullptr, h);
  PeekText t;
  t.InitAndCreate(m_gd, h);
  ASSERT_TRUE(DeleteObject(h));
  EXPECT_EQ(t.logFont().lfWeight, FW_BOLD);
  t.Draw(kLatin, 10, 10, kWhite, 0);
  EXPECT_FALSE(Shot().Ink().empty());
}

TEST_F(TextTest, CreationFailuresRaiseAndLeaveTheObjectUncreated) {
  struct Case {
    const char* fault;
    HRESULT result;
    std::function<void(PeekText&)> create;
    int code;
    const char* message;
  } cases[] = {
      {"D3DXCreateFont", E_OUTOFMEMORY, [&](PeekText& t) { t.InitAndCreate(m_gd, 14); },
       int(E_OUTOFMEMORY), "CKivText::InitAndCreate()  D3DXCreateFont()に失敗。"},
      {"CreateFontA", 0, [&](PeekText& t) { t.Create(m_gd, 14, "Arial", 0, 1, 0, 0, 0); }, 0,
       "CKivText::InitAndCreate()  CreateFont()に失敗。"},
      {nullptr, 0, [&](PeekText& t) { t.InitAndCreate(m_gd, HFONT(nullptr)); }, 0,
       "CKivText::InitAndCreate()  hFontがNULLです。"},
  };
  for (const Case& c : cases) {
    PeekText t(m_gd);
    ID3DXFont* old = t.font();
    old->AddRef();
    if (c.fault) kiv::automation::SetFault(c.fault, c.result, 1);
    const auto r = Catch([&] { c.create(t); });
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_EQ(r.message, c.message);
    // The earlier font was given up before the attempt.
    EXPECT_EQ(old->Release(), 0u) << c.message;
    EXPECT_EQ(nullptr, t.font());
    EXPECT_EQ(Catch([&] { t.Draw(kLatin, 0, 0, kWhite, 0); }).message, kNotCreated);
    // And the object can be created again.
    t.InitAndCreate(m_gd, 14);
    t.Draw(kLatin, 0, 0, kWhite, 0);
    EXPECT_FALSE(Shot().Ink().empty()) << c.message;
  }
}

// After Release the object still says it was created, but it holds no font:
// drawing raises the creation message. A second Release does nothing.
TEST_F(TextTest, DrawingAfterReleaseRaisesTheCreationMessage) {
  PeekText t(m_gd);
  ID3DXFont* font = t.font();
  font->AddRef();
  t.Release();
  EXPECT_EQ(Refs(font), 1u);
  t.Release();
  EXPECT_EQ(font->Release(), 0u);
  EXPECT_EQ(t.created(), 1);
  t.SetDrawParam(0, 0, kWhite, 0);
  ExpectEachRaises({[&] { t.Draw(kLatin, 0, 0, kWhite, 0); }, [&] { t.Draw(kLatin); },
                    [&] { t.FDraw("%s", kLatin); }},
                   kNotCreated);
  EXPECT_TRUE(Shot().Ink().empty());
}

// A copy holds a reference of its own to the shared font: the font lives
// until the last holder lets it go, and every reference is released once,
// by the holder or by the manager's automatic release.
TEST_F(TextTest, CopiesShareTheFontWithAReferenceEach) {
  auto* original = new PeekText(m_gd);
  ID3DXFont* font = original->font();
  font->AddRef();  // the test's own, to watch the count
  EXPECT_EQ(Refs(font), 2u);
  auto* copy = new PeekText(*original);
  EXPECT_EQ(copy->font(), font);
  EXPECT_EQ(Refs(font), 3u);
  PeekText assigned(m_gd);
  ID3DXFont* ownFont = assigned.font();
  ownFont->AddRef();
  assigned = *copy;
  EXPECT_EQ(ownFont->Release(), 0u);  // its own font was given up
  EXPECT_EQ(Refs(font), 4u);

  delete original;
  EXPECT_EQ(Refs(font), 3u);
  copy->Draw(kLatin, 10, 10, kWhite, 0);
  EXPECT_FALSE(Shot().Ink().empty());

  // The manager releases the copies that are still alive, once each.
  m_gd->Release();
  EXPECT_EQ(Refs(font), 1u);
  EXPECT_EQ(Catch([&] { copy->Draw(kLatin, 10, 10, kWhite, 0); }).message, kNotCreated);
  delete copy;
  EXPECT_EQ(font->Release(), 0u);
}

// Text and sprites are painted in the order they are drawn: text over the
// sprite drawn before it, under the one drawn after.
TEST_F(TextTest, TextKeepsItsPlaceBetweenSprites) {
  CKivImage red;
  gfxtest::FillImage(red, 40, 30, [](int, int) { return gfxtest::kRed; });
  PeekText t;
  t.InitAndCreate(m_gd, 24);
  red.Draw(10, 10, nullptr, 0xFFFFFFFF, 1, 1, 0, 0, 0);
  t.Draw("HHHHHHHHHH", 10, 12, kWhite, 0);
  red.Draw(40, 10, nullptr, 0xFFFFFFFF, 1, 1, 0, 0, 0);
  const Canvas c = Shot();
  int white = 0, red40 = 0;
  for (int y = 10; y < 40; ++y) {
    for (int x = 10; x < 40; ++x) white += (c.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
    for (int x = 40; x < 80; ++x) red40 += (c.at(x, y) & 0xFFFFFF) == 0xFF0000;
  }
  EXPECT_GT(white, 20);
  EXPECT_EQ(red40, 40 * 30);
  EXPECT_FALSE(c.InkIn(Box{80, 10, kW, 40}).empty());  // the text goes on past the sprite
}

using TextWithoutManager = gfxtest::GfxTest;

// Made before any manager exists, the object is uncreated; so is its
// drawing, also with the stored parameters in place.
TEST_F(TextWithoutManager, DefaultObjectIsUncreatedUntilCreated) {
  PeekText t;
  EXPECT_EQ(t.created(), 0);
  EXPECT_EQ(nullptr, t.font());
  EXPECT_EQ(Catch([&] { t.Draw(kLatin, 0, 0, kWhite, 0); }).message, kNotCreated);
  t.SetDrawParam(0, 0, kWhite, 0);
  EXPECT_EQ(Catch([&] { t.FDraw("%d", 5); }).message, kNotCreated);
  // The forms without a manager need a default one.
  EXPECT_TRUE(Catch([&] { t.Create(14); }).thrown);

  CKivGraphicManager gd;
  InitManager(gd);
  t.Create(14);
  EXPECT_EQ(t.created(), 1);
  EXPECT_EQ(t.logFont().lfHeight, 14);
  gd.Release();
  EXPECT_EQ(nullptr, t.font());
}

}  // namespace
