// The fader's alpha frame by frame, the animator's cell frame by frame and
// the sprite drawn with its own parameters.
#include "sheet_fixture.h"

#include <kiv/image/image_fader.h>

using gfxtest::Catch;
using sheettest::Hex;

namespace {

constexpr DWORD kSentinel = 0x5A123456;

class FaderTest : public sheettest::TargetTest {
 protected:
  // One DoDraw into the target with blending off, so that the target keeps
  // the drawn colour, alpha included: what (0, 0) holds afterwards and
  // whether a sprite draw was made.
  struct Frame {
    bool drawn;
    DWORD pixel;
    DWORD traced;  // the colour of the traced draw
  };
  Frame DrawFrame(CKivImageFader& fader) {
    Frame f{false, 0, 0};
    std::vector<kiv::automation::D3dTraceEntry> draws;
    std::vector<DWORD> px = Draw([&] { draws = sheettest::SpriteDraws([&] { fader.DoDraw(); }); },
                                 kSentinel, KIV_ALPHA_OPT_NONE);
    f.drawn = !draws.empty();
    EXPECT_LE(draws.size(), 1u);
    if (f.drawn) f.traced = draws[0].color;
    f.pixel = At(px, 2, 2);
    return f;
  }
  void SetUp() override {
    sheettest::TargetTest::SetUp();
    if (HasFatalFailure()) return;
    gfxtest::FillImage(m_white, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  }
  void TearDown() override {
    m_white.Release();
    sheettest::TargetTest::TearDown();
  }
  CKivImage m_white;
};

// What (2, 2) of the target holds after a frame drawn with `alpha` over
// the sentinel: the colour with that alpha; nothing at all for alpha 0, which
// the sprite's alpha test leaves out.
DWORD Shown(int alpha, DWORD rgb = 0xFFFFFF) {
  return alpha == 0 ? kSentinel : DWORD(alpha) << 24 | rgb;
}

}  // namespace

// Runs `n` frames and checks each one's alpha, in the traced draw and on the
// target. An alpha below 0 means no draw at all.
#define EXPECT_FRAMES(fader, alphas, rgb)                                             \
  do {                                                                                \
    int frame_ = 0;                                                                   \
    for (int alpha_ : alphas) {                                                       \
      Frame f_ = DrawFrame(fader);                                                    \
      EXPECT_EQ(f_.drawn, alpha_ >= 0) << "frame " << frame_;                         \
      if (alpha_ >= 0) {                                                              \
        EXPECT_EQ(Hex(f_.traced), Hex(DWORD(alpha_) << 24 | (rgb))) << "frame " << frame_; \
        EXPECT_EQ(Hex(f_.pixel), Hex(Shown(alpha_, rgb))) << "frame " << frame_;      \
      } else {                                                                        \
        EXPECT_EQ(Hex(f_.pixel), Hex(kSentinel)) << "frame " << frame_;               \
      }                                                                               \
      ++frame_;                                                                       \
    }                                                                                 \
  } while (0)

namespace {
std::vector<int> Repeat(int value, int n) { return std::vector<int>(size_t(n), value); }
std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<int> Steps(int from, int step, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(from + i * step);
  return out;
}
}  // namespace

TEST_F(FaderTest, FadesInAndOutByItsSpeedAFrameAtATime) {
  CKivImageFader fader;
  fader.Setup(&m_white, 16, 0, 0, nullptr, 0x00FFFFFF);
  fader.FadeIn();
  // 0, 16, ..., 240, then 255 for as long as it is drawn.
  EXPECT_FRAMES(fader, Then(Steps(0, 16, 16), Repeat(255, 4)), 0xFFFFFF);
  fader.FadeOut();  // at counter 20
  // 255, 240, ..., 16, 0, and a second 0 that ends the fade-out.
  EXPECT_FRAMES(fader, Then(Then({255}, Steps(240, -16, 15)), {0, 0}), 0xFFFFFF);
  EXPECT_FRAMES(fader, Repeat(-1, 3), 0xFFFFFF);
  // Faded out, it fades in again from 0.
  fader.FadeIn();
  EXPECT_FRAMES(fader, Steps(0, 16, 3), 0xFFFFFF);
}

TEST_F(FaderTest, SpeedZeroStaysClearAndFadesOutAfter256Frames) {
  CKivImageFader fader;
  fader.Setup(&m_white, 0, 0, 0, nullptr, 0x00FFFFFF);
  fader.FadeIn();
  EXPECT_FRAMES(fader, Repeat(0, 300), 0xFFFFFF);
  fader.FadeOut();
  EXPECT_FRAMES(fader, Then(Then(Repeat(255, 256), {0}), {-1}), 0xFFFFFF);
}

TEST_F(FaderTest, FadeInDuringAFadeOutRestartsTheCountButTheFadeOutGoesOn) {
  CKivImageFader fader;
  fader.Setup(&m_white, 16, 0, 0, nullptr, 0x00FFFFFF);
  fader.FadeIn();
  EXPECT_FRAMES(fader, Then(Steps(0, 16, 16), Repeat(255, 4)), 0xFFFFFF);
  fader.FadeOut();  // from counter 20
  EXPECT_FRAMES(fader, (std::vector<int>{255, 240, 224}), 0xFFFFFF);
  fader.FadeIn();  // counter 0: 20 frames before the fade-out's start again
  EXPECT_FRAMES(fader, Then(Then(Repeat(255, 21), Steps(240, -16, 15)), {0, 0, -1}), 0xFFFFFF);
}

TEST_F(FaderTest, IdleUntilFadeInAndRaisesBeforeSetup) {
  CKivImageFader fader;
  auto r = Catch([&] { fader.DoDraw(); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, "CKivImageFader::Setup()が呼ばれていません。");
  fader.FadeOut();  // while idle: nothing to fade out
  fader.Setup(&m_white, 16, 0, 0, nullptr, 0x00FFFFFF);
  EXPECT_FRAMES(fader, Repeat(-1, 3), 0xFFFFFF);
  fader.FadeIn();
  EXPECT_FRAMES(fader, (std::vector<int>{0, 16}), 0xFFFFFF);
}

// Speeds a game should not give still draw a well-formed colour: the alpha
// stays within its byte however large or negative the product.
TEST_F(FaderTest, AlphaStaysWithinItsByteForAnySpeed) {
  struct Case {
    int speed;
    std::vector<int> in, out;
  } cases[] = {
      {0x7FFFFFFF, {0, 255, 255, 255}, {255, 0, -1}},
      {-16, {0, 0, 0}, Then(Repeat(255, 256), {0, -1})},
      {300, {0, 255, 255}, {255, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    CKivImageFader fader;
    fader.Setup(&m_white, c.speed, 0, 0, nullptr, 0x00FFFFFF);
    fader.FadeIn();
    EXPECT_FRAMES(fader, c.in, 0xFFFFFF);
    fader.FadeOut();
    EXPECT_FRAMES(fader, c.out, 0xFFFFFF);
  }
}

TEST_F(FaderTest, DrawsTheRectangleAtItsPlaceTintedByItsColour) {
  CKivImage picture;
  auto shade = [](int x, int y) { return 0xFF000000u | DWORD(100 + x * 10 + y) << 16 | DWORD(x * 30) << 8 | DWORD(y * 30); };
  gfxtest::FillImage(picture, 8, 8, shade);
  CKivImageFader fader;
  RECT piece = {2, 1, 6, 4};
  // Red of the tint kept, green and blue taken away, alpha from the fade.
  fader.Setup(&picture, 128, 10, 20, &piece, 0x00FF0000);
  fader.FadeIn();
  fader.DoDraw();  // alpha 0
  std::vector<DWORD> px = Draw([&] { fader.DoDraw(); }, kSentinel, KIV_ALPHA_OPT_NONE);
  int drawn = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool inside = x >= 10 && x < 14 && y >= 20 && y < 23;
      DWORD want = inside ? 0x80000000u | (shade(x - 10 + 2, y - 20 + 1) & 0x00FF0000u) : kSentinel;
      drawn += inside;
      if (At(px, x, y) != want) ADD_FAILURE() << x << ", " << y << ": " << Hex(At(px, x, y));
    }
  EXPECT_EQ(drawn, 12);

  // A null rectangle keeps the one set before; all zero is the whole image.
  fader.Setup(&picture, 128, 0, 0, nullptr, 0x00FFFFFF);
  auto draws = sheettest::SpriteDraws([&] { fader.DoDraw(); });
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].srcRect.has_value());
  EXPECT_EQ(draws[0].srcRect->left, 2);
  EXPECT_EQ(draws[0].srcRect->bottom, 4);
  EXPECT_EQ(draws[0].color, 0xFFFFFFFFu) << "Setup kept the fade where it was";
  RECT whole = {0, 0, 0, 0};
  fader.Setup(&picture, 128, 0, 0, &whole, 0x00FFFFFF);
  draws = sheettest::SpriteDraws([&] { fader.DoDraw(); });
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].srcRect.has_value());
  EXPECT_EQ(draws[0].srcRect->left, 0);
  EXPECT_EQ(draws[0].srcRect->top, 0);
  EXPECT_EQ(draws[0].srcRect->right, 8);
  EXPECT_EQ(draws[0].srcRect->bottom, 8);
}

namespace {

// A 128 x 64 sheet of 32 x 32 cells, each in a colour of its own.
DWORD CellColour(int cell) { return 0xFF000000u | DWORD(cell * 30 + 10) << 16 | DWORD(200 - cell * 20) << 8 | 0x40; }
DWORD SheetPixel(int x, int y) { return CellColour(y / 32 * 4 + x / 32); }

class AnimatorTest : public sheettest::TargetTest {
 protected:
  void SetUp() override {
    sheettest::TargetTest::SetUp();
    if (HasFatalFailure()) return;
    m_sheet = (m_dir.path() / "cells.png").string();
    sheettest::WritePng(m_sheet, 128, 64, SheetPixel);
  }
  // The cell the next Draw shows, told by its colour on the target.
  int DrawnCell(const std::function<void()>& draw) {
    std::vector<DWORD> px = Draw(draw);
    DWORD c = At(px, 5, 5);
    for (int cell = 0; cell < 8; ++cell)
      if (c == CellColour(cell)) {
        EXPECT_EQ(At(px, 31, 31), c) << "the whole cell, not a piece of two";
        EXPECT_NE(At(px, 32, 5), c) << "one cell only";
        return cell;
      }
    return -1;
  }
  std::string m_sheet;
};

}  // namespace

TEST_F(AnimatorTest, DrawShowsEachCellInTurnAndWraps) {
  CKivImageAnimator animator;
  animator.Load(m_sheet.c_str(), 32, 32, 0);
  std::vector<int> shown;
  std::vector<RECT> rects;
  for (int i = 0; i < 9; ++i) {
    shown.push_back(DrawnCell([&] {
      auto draws = sheettest::SpriteDraws([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
      if (draws.size() == 1 && draws[0].srcRect) rects.push_back(*draws[0].srcRect);
    }));
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  ASSERT_EQ(rects.size(), 9u);
  EXPECT_EQ(rects[5].left, 32);
  EXPECT_EQ(rects[5].top, 32);
  EXPECT_EQ(rects[5].right, 64);
  EXPECT_EQ(rects[5].bottom, 64);

  // A cell by number leaves the count alone; a fixed counter shows one cell.
  EXPECT_EQ(DrawnCell([&] { animator.DrawEx(6, 0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 6);
  EXPECT_EQ(DrawnCell([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 1);
  animator.DisableAutoCountUp();
  animator.SetCounter(3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(DrawnCell([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 3);
  animator.CountUp();
  EXPECT_EQ(DrawnCell([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 4);
  animator.EnableAutoCountUp();
  animator.SetCounter(7);
  EXPECT_EQ(DrawnCell([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 7);
  EXPECT_EQ(DrawnCell([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 0);
  // A new Load starts at cell 0 again.
  animator.SetCounter(5);
  animator.Load(m_sheet.c_str(), 32, 32, 0);
  EXPECT_EQ(DrawnCell([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }), 0);
}

TEST_F(AnimatorTest, CellsThatDoNotDivideTheSheetLeaveItsEdgeOut) {
  // 128 / 48 = 2 columns, 64 / 32 = 2 rows: four frames, then cell 0 again.
  CKivImageAnimator animator;
  animator.Load(m_sheet.c_str(), 48, 32, 0);
  std::vector<LONG> lefts, tops;
  for (int i = 0; i < 5; ++i) {
    auto draws = sheettest::SpriteDraws([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
    ASSERT_EQ(draws.size(), 1u);
    lefts.push_back(draws[0].srcRect->left);
    tops.push_back(draws[0].srcRect->top);
  }
  EXPECT_EQ(lefts, (std::vector<LONG>{0, 48, 0, 48, 0}));
  EXPECT_EQ(tops, (std::vector<LONG>{0, 0, 32, 32, 0}));
}

TEST_F(AnimatorTest, LoadsThatCannotAnimateRaise) {
  struct Case {
    int w, h;
  } cases[] = {{0, 32}, {32, 0}, {-32, 32}, {129, 32}, {32, 65}};
  for (const Case& c : cases) {
    CKivImageAnimator animator;
    auto r = Catch([&] { animator.Load(m_sheet.c_str(), c.w, c.h, 0); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, "CKivImageAnimator::Load()  セルの大きさ " + std::to_string(c.w) + " x " +
                             std::to_string(c.h) + " が画像 \"" + m_sheet + "\" (128 x 64) に合いません。");
    // Left unloaded: drawing raises as an image that was never made.
    auto d = Catch([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
    EXPECT_NE(d.message.find("未作成"), std::string::npos) << d.message;
    animator.CountUp();  // nothing to count over, and no fault
  }

  // Never loaded.
  CKivImageAnimator never;
  auto r = Catch([&] { never.DrawEx(2, 0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
  EXPECT_NE(r.message.find("未作成"), std::string::npos) << r.message;

  // A sheet that is not there raises the load's error once, and the cached
  // failure says so on the next Load.
  std::string gone = (m_dir.path() / "gone.png").string();
  CKivImageAnimator animator;
  r = Catch([&] { animator.Load(gone.c_str(), 32, 32, 0); });
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.message.find(gone), std::string::npos) << r.message;
  auto loads = sheettest::FileLoads([&] {
    auto again = Catch([&] { animator.Load(gone.c_str(), 32, 32, 0); });
    EXPECT_NE(again.message.find("未作成"), std::string::npos) << again.message;
  });
  EXPECT_TRUE(loads.empty());
}

namespace {

class SpriteTest : public sheettest::TargetTest {
 protected:
  void SetUp() override {
    sheettest::TargetTest::SetUp();
    if (HasFatalFailure()) return;
    m_file = (m_dir.path() / "sprite.png").string();
    sheettest::WritePng(m_file, 24, 16, [](int x, int y) {
      if (x == 3 && y == 3) return 0xFFFF00FFu;  // keyed out
      return 0xFF000000u | DWORD(x * 10) << 16 | DWORD(y * 15) << 8 | DWORD(255 - x * 10);
    });
  }
  std::string m_file;
};

}  // namespace

TEST_F(SpriteTest, DrawsWithItsOwnParametersAsTheImageDoesWithTheSame) {
  struct Case {
    const char* what;
    RECT rect;
    DWORD color;
    float x, y, sx, sy, cx, cy, angle;
  } cases[] = {
      {"as constructed", {0, 0, 0, 0}, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f, 0.5f, 0},
      {"moved", {0, 0, 0, 0}, 0xFFFFFFFF, 30, 20, 1, 1, 0.5f, 0.5f, 0},
      {"a piece", {0, 0, 16, 16}, 0xFFFFFFFF, 4, 4, 1, 1, 0.5f, 0.5f, 0},
      {"tinted, translucent", {2, 2, 20, 14}, 0x80FF8040, 10, 10, 1, 1, 0.5f, 0.5f, 0},
      {"scaled", {0, 0, 0, 0}, 0xFFFFFFFF, 8, 6, 2, 3, 0.5f, 0.5f, 0},
      {"turned about its middle", {0, 0, 0, 0}, 0xFFFFFFFF, 40, 20, 1, 1, 0.5f, 0.5f, 90},
      {"turned about its corner", {4, 0, 20, 16}, 0xFFFFFFFF, 40, 20, 1.5f, 1, 0, 0, 30},
      {"turned about a point off the middle", {0, 0, 0, 0}, 0xFFFFFFFF, 40, 24, 1, 1, 0.25f, 1, -60},
  };
  CKivImage image;
  image.Create(m_file.c_str(), 0, 0xFFFF00FF);
  CKivSprite sprite;
  sprite.Create(m_file.c_str(), 0, 0xFFFF00FF);
  std::vector<DWORD> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sprite.m_rect = c.rect;
    sprite.m_color = c.color;
    sprite.m_fX = c.x;
    sprite.m_fY = c.y;
    sprite.m_fScaleX = c.sx;
    sprite.m_fScaleY = c.sy;
    sprite.m_fRotationCenterX = c.cx;
    sprite.m_fRotationCenterY = c.cy;
    sprite.m_fAngle = c.angle;
    bool whole = c.rect.left == 0 && c.rect.top == 0 && c.rect.right == 0 && c.rect.bottom == 0;
    std::vector<DWORD> bySprite = Draw([&] { sprite.Draw(); });
    std::vector<DWORD> byImage = Draw([&] {
      image.Draw(c.x, c.y, whole ? nullptr : &c.rect, c.color, c.sx, c.sy, c.cx, c.cy, c.angle);
    });
    EXPECT_EQ(bySprite, byImage);
    int changed = 0;
    for (DWORD p : bySprite) changed += p != 0xFF102030;
    EXPECT_GT(changed, 100) << "something was drawn";
    if (first.empty()) first = bySprite;
    else EXPECT_NE(bySprite, first) << "the parameters made a difference";
  }
}

TEST_F(SpriteTest, ConstructedParametersAndTheWholeImageRule) {
  CKivSprite sprite;
  EXPECT_NE(Catch([&] { sprite.Draw(); }).message.find("未作成"), std::string::npos);
  sprite.Create(m_file.c_str(), 0, 0xFFFF00FF);
  auto draws = sheettest::SpriteDraws([&] { sprite.Draw(); });
  ASSERT_EQ(draws.size(), 1u);
  const auto& d = draws[0];
  ASSERT_TRUE(d.srcRect.has_value());
  EXPECT_EQ(d.srcRect->right, 24) << "all zero: the whole image";
  EXPECT_EQ(d.srcRect->bottom, 16) << "all zero: the whole image";
  EXPECT_EQ(d.color, 0xFFFFFFFFu);
  ASSERT_TRUE(d.scaling && d.rotationCenter && d.translation);
  EXPECT_EQ(d.scaling->x, 1.0f);
  EXPECT_EQ(d.scaling->y, 1.0f);
  EXPECT_EQ(d.rotationCenter->x, 12.0f);  // the middle of 24 x 16
  EXPECT_EQ(d.rotationCenter->y, 8.0f);
  EXPECT_EQ(d.translation->x, 0.0f);
  EXPECT_EQ(d.translation->y, 0.0f);
  EXPECT_EQ(d.rotation, 0.0f);
  // One side set is enough for the rectangle to be used.
  sprite.m_rect = {0, 0, 0, 5};
  draws = sheettest::SpriteDraws([&] { sprite.Draw(); });
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].srcRect.has_value());
  EXPECT_EQ(draws[0].srcRect->bottom, 5);
  // The image's own forms stay at hand.
  draws = sheettest::SpriteDraws([&] { sprite.Draw(3, 4, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].translation->x, 3.0f);
}
