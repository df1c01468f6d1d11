// The bitmap text: which cell each character is cut from, where the pen puts
// it, what reaches the sprite, and the refusals before Init.
#include "text_fixture.h"

#include <kiv/platform/automation.h>

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

using namespace texttest;
using gfxtest::Catch;

namespace {

constexpr int kCellW = 16, kCellH = 24;
// Row 0 holds the digits, row 1 letters and a minus; the second 'A' is
// never used, the first occurrence counts.
const char kLayout[] = "0123456789\nABCA-";
constexpr DWORD kMagenta = 0xFFFF00FF;
const char kInitMessage[] = "CKivBitmapText  Init()を一番最初に呼んでください。";

// Every cell a colour of its own; its last column is magenta, which the
// colour key makes transparent.
DWORD CellColour(int column, int row) {
  const int i = row * 10 + column;
  return 0xFF000000u | DWORD((i + 1) * 12) << 16 | 0x4000u | DWORD(250 - i * 9);
}

struct Sprite {
  RECT src;
  float x, y;
};

class BitmapTextTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    if (HasFatalFailure()) return;
    m_file = (m_dir.path() / "font.png").string();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 10 * kCellW, 2 * kCellH, 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(nullptr, s);
    for (int y = 0; y < s->h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
      for (int x = 0; x < s->w; ++x)
        row[x] = x % kCellW == kCellW - 1 ? kMagenta : CellColour(x / kCellW, y / kCellH);
    }
    ASSERT_EQ(0, IMG_SavePNG(s, m_file.c_str()));
    SDL_FreeSurface(s);
  }
  void TearDown() override {
    kiv::automation::EnableD3dTrace(false);
    TextTest::TearDown();
  }

  // The sprite draws that `draw` makes.
  std::vector<kiv::automation::D3dTraceEntry> Traced(const std::function<void()>& draw) {
    kiv::automation::ClearD3dTrace();
    kiv::automation::EnableD3dTrace(true);
    draw();
    kiv::automation::EnableD3dTrace(false);
    std::vector<kiv::automation::D3dTraceEntry> out;
    for (const auto& e : kiv::automation::D3dTrace())
      if (e.kind == kiv::automation::D3dTraceEntry::SpriteDraw) out.push_back(e);
    return out;
  }

  kivtest::TempDir m_dir;
  std::string m_file;
};

RECT Cell(int column, int row) {
  return RECT{column * kCellW, row * kCellH, (column + 1) * kCellW, (row + 1) * kCellH};
}

// Each character's cell, drawn at the pen, shows on the screen at its own
// size; the key colour stays transparent. A line break starts again at x.
TEST_F(BitmapTextTest, CharactersShowTheirCellsAtThePen) {
  CKivBitmapText text;
  text.Init(m_gd, m_file.c_str(), kCellW, kCellH, kLayout);
  text.Draw("A\nB9", 10, 20, 0xFFFFFFFF);
  const auto frame = Present();
  struct Expect {
    int x, y, column, row;
  } cells[] = {{10, 20, 0, 1}, {10, 44, 1, 1}, {26, 44, 9, 0}};
  for (const Expect& e : cells) {
    const DWORD colour = CellColour(e.column, e.row);
    EXPECT_EQ(gfxtest::CountColour(frame, colour, e.x, e.y, e.x + kCellW - 1, e.y + kCellH),
              (kCellW - 1) * kCellH)
        << e.x << "," << e.y;
    EXPECT_EQ(gfxtest::CountColour(frame, 0xFF000000, e.x + kCellW - 1, e.y, e.x + kCellW,
                                   e.y + kCellH),
              kCellH)
        << "key colour at " << e.x << "," << e.y;
  }
  // Nothing else was drawn.
  int lit = 0;
  for (uint32_t p : frame.argb) lit += (p & 0xFFFFFF) != 0;
  EXPECT_EQ(lit, 3 * (kCellW - 1) * kCellH);
}

// The pen: whole pixels from x and y, an advance of the cell size times the
// scale plus the spacing cut to whole pixels, a gap for a character the
// layout lacks, and every line starting again at the first x.
TEST_F(BitmapTextTest, PenAdvancesByScaledCellsAndSpacing) {
  CKivBitmapText text;
  text.Init(m_gd, m_file.c_str(), kCellW, kCellH, kLayout);
  struct Case {
    const char* str;
    int spacingX, spacingY;
    float scaleX, scaleY, x, y;
    std::vector<Sprite> want;
  } cases[] = {
      {"A\nA", 0, 0, 1, 1, 10, 20, {{Cell(0, 1), 10, 20}, {Cell(0, 1), 10, 44}}},
      {"B9", 0, 0, 1, 1, 0, 0, {{Cell(1, 1), 0, 0}, {Cell(9, 0), 16, 0}}},
      {"12", 3, 0, 2, 1, 0, 0, {{Cell(1, 0), 0, 0}, {Cell(2, 0), 35, 0}}},
      {" 1?2", 0, 0, 1, 1, 5, 5, {{Cell(1, 0), 21, 5}, {Cell(2, 0), 53, 5}}},
      {"1\n2", 0, 0, 1, 1, 10.9f, 5.7f, {{Cell(1, 0), 10, 5}, {Cell(2, 0), 10, 29}}},
      {"12\n3", -2, 4, 1.5f, 0.5f, 0, 0,
       {{Cell(1, 0), 0, 0}, {Cell(2, 0), 22, 0}, {Cell(3, 0), 0, 16}}},
      {"-\n\nC", 0, 0, 1, 1, -3.5f, 0, {{Cell(4, 1), -3, 0}, {Cell(2, 1), -3, 48}}},
  };
  for (const Case& c : cases) {
    const auto drawn = Traced([&] {
      text.DrawEx2(c.str, c.spacingX, c.spacingY, c.scaleX, c.scaleY, 0, 0, 0, c.x, c.y,
                   0xFFFFFFFF, 1);
    });
    ASSERT_EQ(drawn.size(), c.want.size()) << c.str;
    for (size_t i = 0; i < drawn.size(); ++i) {
      ASSERT_TRUE(drawn[i].srcRect && drawn[i].translation) << c.str;
      const RECT& r = *drawn[i].srcRect;
      const RECT& w = c.want[i].src;
      EXPECT_TRUE(r.left == w.left && r.top == w.top && r.right == w.right && r.bottom == w.bottom)
          << c.str << " #" << i << ": " << r.left << "," << r.top << "," << r.right << ","
          << r.bottom;
      EXPECT_EQ(drawn[i].translation->x, c.want[i].x) << c.str << " #" << i;
      EXPECT_EQ(drawn[i].translation->y, c.want[i].y) << c.str << " #" << i;
    }
  }
}

// Scale, rotation centre, angle and colour reach every cell's sprite as
// CKivImage::Draw passes them; the shorter forms are the core call with
// spacing 0, scale 1, no rotation.
TEST_F(BitmapTextTest, EveryFormPassesItsDrawingArgumentsToEachCell) {
  CKivBitmapText text;
  text.Init(m_gd, m_file.c_str(), kCellW, kCellH, kLayout);
  constexpr float kPi = 3.14159265f;
  struct Case {
    std::function<void()> draw;
    float scaleX, scaleY, centreX, centreY, angle;
    DWORD colour;
    float secondX;
  } cases[] = {
      {[&] { text.DrawEx("AB", 2, 0.5f, 0.5f, 0.25f, 90, 4, 8, 0x80FF0000, 1); }, 2, 0.5f, 0.5f,
       0.25f, 90, 0x80FF0000, 36},
      {[&] { text.DrawEx2("AB", 1, 0, 1, 1, 1, 1, -30, 4, 8, 0xFF00FF00, 1); }, 1, 1, 1, 1, -30,
       0xFF00FF00, 21},
      {[&] { text.Draw("AB", 4, 8, 0xFF0000FF); }, 1, 1, 0, 0, 0, 0xFF0000FF, 20},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const auto drawn = Traced(c.draw);
    ASSERT_EQ(drawn.size(), 2u) << k;
    for (size_t i = 0; i < 2; ++i) {
      const auto& e = drawn[i];
      ASSERT_TRUE(e.scaling && e.rotationCenter && e.translation) << k;
      EXPECT_FLOAT_EQ(e.scaling->x, c.scaleX) << k;
      EXPECT_FLOAT_EQ(e.scaling->y, c.scaleY) << k;
      EXPECT_FLOAT_EQ(e.rotationCenter->x, kCellW * c.centreX * c.scaleX) << k;
      EXPECT_FLOAT_EQ(e.rotationCenter->y, kCellH * c.centreY * c.scaleY) << k;
      EXPECT_NEAR(e.rotation, -c.angle * kPi / 180, 1e-5) << k;
      EXPECT_EQ(e.color, c.colour) << k;
      EXPECT_EQ(e.translation->y, 8) << k;
    }
    EXPECT_EQ(drawn[0].translation->x, 4) << k;
    EXPECT_EQ(drawn[1].translation->x, c.secondX) << k;
  }
}

// The int forms draw the number's decimal characters.
TEST_F(BitmapTextTest, NumbersDrawTheirDigits) {
  CKivBitmapText text;
  text.Init(m_gd, m_file.c_str(), kCellW, kCellH, kLayout);
  struct Case {
    std::function<void()> draw;
    std::vector<RECT> cells;
    float advance;
  } cases[] = {
      {[&] { text.Draw(-12, 0, 0, 0xFFFFFFFF); }, {Cell(4, 1), Cell(1, 0), Cell(2, 0)}, 16},
      {[&] { text.DrawEx(907, 2, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 1); },
       {Cell(9, 0), Cell(0, 0), Cell(7, 0)}, 32},
      {[&] { text.DrawEx2(0, 5, 0, 1, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 1); }, {Cell(0, 0)}, 21},
      {[&] { text.Draw(INT_MIN, 0, 0, 0xFFFFFFFF); },
       {Cell(4, 1), Cell(2, 0), Cell(1, 0), Cell(4, 0), Cell(7, 0), Cell(4, 0), Cell(8, 0),
        Cell(3, 0), Cell(6, 0), Cell(4, 0), Cell(8, 0)},
       16},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto drawn = Traced(cases[k].draw);
    ASSERT_EQ(drawn.size(), cases[k].cells.size()) << k;
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i].srcRect->left, cases[k].cells[i].left) << k << " #" << i;
      EXPECT_EQ(drawn[i].srcRect->top, cases[k].cells[i].top) << k << " #" << i;
      EXPECT_EQ(drawn[i].translation->x, cases[k].advance * float(i)) << k << " #" << i;
    }
  }
}

TEST_F(BitmapTextTest, DrawingBeforeInitIsRefused) {
  CKivBitmapText text;
  ExpectEachRaises({[&] { text.Draw("1", 0, 0, 0xFFFFFFFF); },
                    [&] { text.Draw(1, 0, 0, 0xFFFFFFFF); },
                    [&] { text.DrawEx("1", 1, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 1); },
                    [&] { text.DrawEx2(1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 1); }},
                   kInitMessage);
}

// A file that cannot be loaded raises from the image and leaves the object
// (also one that was initialised before) refusing to draw.
TEST_F(BitmapTextTest, FailedLoadLeavesTheObjectNotInitialised) {
  CKivBitmapText text;
  const std::string missing = (m_dir.path() / "none.png").string();
  EXPECT_TRUE(Catch([&] { text.Init(m_gd, missing.c_str(), kCellW, kCellH, kLayout); }).thrown);
  EXPECT_EQ(Catch([&] { text.Draw("1", 0, 0, 0xFFFFFFFF); }).message, kInitMessage);

  text.Init(m_gd, m_file.c_str(), kCellW, kCellH, kLayout);
  EXPECT_EQ(Traced([&] { text.Draw("1", 0, 0, 0xFFFFFFFF); }).size(), 1u);
  EXPECT_TRUE(Catch([&] { text.Init(m_gd, missing.c_str(), kCellW, kCellH, kLayout); }).thrown);
  EXPECT_EQ(Catch([&] { text.Draw("1", 0, 0, 0xFFFFFFFF); }).message, kInitMessage);
}

// A copy takes the image by the image's own copy, which starts without a
// texture: the copy refuses to draw with the texture's message, and neither
// it nor its end disturbs the original.
TEST_F(BitmapTextTest, CopyIsSafeAndLeavesTheOriginalDrawing) {
  CKivBitmapText text;
  text.Init(m_gd, m_file.c_str(), kCellW, kCellH, kLayout);
  {
    CKivBitmapText copy(text);
    const auto r = Catch([&] { copy.Draw("1", 0, 0, 0xFFFFFFFF); });
    EXPECT_NE(r.message.find("CKivTexture"), std::string::npos) << r.message;
    CKivBitmapText assigned;
    assigned = text;
    EXPECT_TRUE(Catch([&] { assigned.Draw("1", 0, 0, 0xFFFFFFFF); }).thrown);
  }
  const auto drawn = Traced([&] { text.Draw("12", 0, 0, 0xFFFFFFFF); });
  EXPECT_EQ(drawn.size(), 2u);
}

}  // namespace
