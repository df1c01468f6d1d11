/*
 * Checks how CKivLayer3 keeps images by depth and draws them, seen from two sides: the trace of
 * Direct3D sprite draws and the frames presented. A test registers images, draws through
 * SpriteDraws or DrawnBy, then compares the draws, the pixels or the error that Catch hands back.
 * The trace is one shared log which SpriteDraws empties and switches around its callable, so calls
 * to it must not be nested. The layers refer to images they do not own.
 */
#include "layer_fixture.h"

#include <functional>

using gfxtest::Catch;
using layertest::CountedImage;
using layertest::LayerTest;
using layertest::Solid;
using kiv::automation::D3dTraceEntry;

namespace {

// The sprite draws `f` made, in order.
std::vector<D3dTraceEntry> SpriteDraws(const std::function<void()>& f) {
  // Emptied first, so draws traced earlier in the test are not counted as made by `f`. An
  // exception must not leave `f`, or the lines that stop and empty the trace would be skipped;
  // tests that expect an error put their Catch inside it.
  kiv::automation::ClearD3dTrace();
  kiv::automation::EnableD3dTrace(true);
  f();
  kiv::automation::EnableD3dTrace(false);
  std::vector<D3dTraceEntry> out;
  // Entries are copied into `out`, so the result stays valid once the trace is cleared.
  for (auto& e : kiv::automation::D3dTrace())
    if (e.kind == D3dTraceEntry::SpriteDraw) out.push_back(e);
  kiv::automation::ClearD3dTrace();
  return out;
}

// Two sprite draws with the same texture and arguments.
void ExpectSameDraw(const D3dTraceEntry& a, const D3dTraceEntry& b) {
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.texture, b.texture);
}

class DepthTest : public LayerTest {
 protected:
  // What DrawAll presented.
  kiv::automation::PresentedFrame DrawnBy(CKivLayer3& layers) {
    // The count has to rise by exactly one, otherwise the last presented frame might not be the
    // one this DrawAll made.
    uint64_t before = kiv::automation::PresentedFrameCount();
    layers.DrawAll();
    EXPECT_EQ(kiv::automation::PresentedFrameCount(), before + 1);
    auto frame = kiv::automation::LastPresentedFrame();
    // Wipes the target to opaque black once the frame is fetched, so a second DrawnBy in the same
    // test does not start on the pixels of the first.
    m_gd->Clear(0xFF000000);
    return frame ? *frame : kiv::automation::PresentedFrame{};
  }
};

}  // namespace

TEST_F(DepthTest, DrawsFromTheLargestDepthToTheSmallestAndPresents) {
  CKivImage red, green, blue;
  Solid(red, 40, 40, gfxtest::kRed);
  Solid(green, 40, 40, gfxtest::kGreen);
  Solid(blue, 40, 40, gfxtest::kBlue);
  CKivLayer3 layers;
  layers.Init(m_gd);
  // Registered out of order; each overlaps the next by half.
  layers.Regist(&green, 0, 20, 20);
  // Depths may be negative: -3 comes after 0 and is drawn last, on top.
  layers.Regist(&blue, -3, 40, 40);
  layers.Regist(&red, 5, 0, 0);
  auto draws = SpriteDraws([&] { DrawnBy(layers); });
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].texture, red.GetDirect3dTexturePtr());
  EXPECT_EQ(draws[1].texture, green.GetDirect3dTexturePtr());
  EXPECT_EQ(draws[2].texture, blue.GetDirect3dTexturePtr());
  auto frame = DrawnBy(layers);
  // Red covers 0 to 40 both ways and green starts at 20,20, so green hides 20 * 20 of red's 1600
  // pixels and leaves 1200. Blue starts at 40,40 and touches no red. In the opposite drawing order
  // red would keep all 1600.
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kRed, 0, 0, 60, 60), 40 * 40 - 20 * 20);
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kGreen, 0, 0, 80, 80), 40 * 40 - 20 * 20);  // under blue in one corner
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kBlue, 40, 40, 80, 80), 40 * 40);
}

// Init is not called here, so the layers have to find the fixture's graphic manager by themselves.
// Each of the four drawing methods presents once, hence the rise of 4.
TEST_F(DepthTest, DrawingNoEntriesStillPresentsAndBindsTheDefaultManager) {
  CKivLayer3 layers;
  uint64_t before = kiv::automation::PresentedFrameCount();
  layers.DrawAll();
  layers.Rendering();
  layers.AllDraw();
  layers.Draw();
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), before + 4);
}

// Built on GfxTest instead of LayerTest, so there is no graphic manager for the layers to fall
// back on.
class DepthNoManagerTest : public gfxtest::GfxTest {};

TEST_F(DepthNoManagerTest, DrawingWithoutAnyManagerRaises) {
  CKivLayer3 layers;
  auto r = Catch([&] { layers.DrawAll(); });
  // The message covers both ways the default can fail: no manager exists, or more than one does.
  EXPECT_EQ(r.message,
            "CKivGraphicManager のインスタンスが存在しないか複数存在するため省略する事は出来ません。");
}

// The image itself is the reference. Each case changes one entry through the layers, then draws
// the image directly with the values expected afterwards; both must give the same traced draw.
// Move is relative, so y goes from 20 to 17.5, while SetPos replaces the position.
TEST_F(DepthTest, EntriesDrawWithTheirFieldsAsTheImageDrawsWithTheSame) {
  CKivImage image;
  Solid(image, 16, 16, gfxtest::kWhite);
  using Change = std::function<void(CKivLayer3&)>;
  struct Case {
    const char* name;
    Change change;
    float x, y;
    RECT rect;  // all zero: none
    DWORD colour;
    float sx, sy, cx, cy, angle;
  };
  const Case cases[] = {
      {"as registered", [](CKivLayer3&) {}, 10, 20, {}, 0x80FFFFFF, 2, 3, 0.5f, 0.5f, 30},
      {"Move", [](CKivLayer3& l) { l.Move(1, 5, -2.5f); }, 15, 17.5f, {}, 0x80FFFFFF, 2, 3, 0.5f, 0.5f, 30},
      {"SetPos", [](CKivLayer3& l) { l.SetPos(1, 7, 8); }, 7, 8, {}, 0x80FFFFFF, 2, 3, 0.5f, 0.5f, 30},
      {"SetColor", [](CKivLayer3& l) { l.SetColor(1, 0xFF00FF00); }, 10, 20, {}, 0xFF00FF00, 2, 3, 0.5f, 0.5f, 30},
      {"SetScale", [](CKivLayer3& l) { l.SetScale(1, 0.5f, 4); }, 10, 20, {}, 0x80FFFFFF, 0.5f, 4, 0.5f, 0.5f, 30},
      {"SetScale of one", [](CKivLayer3& l) { l.SetScale(1, 1.5f); }, 10, 20, {}, 0x80FFFFFF, 1.5f, 1.5f, 0.5f, 0.5f, 30},
      {"SetAngle", [](CKivLayer3& l) { l.SetAngle(1, -60); }, 10, 20, {}, 0x80FFFFFF, 2, 3, 0.5f, 0.5f, -60},
      {"SetRect", [](CKivLayer3& l) { l.SetRect(1, RECT{2, 2, 10, 12}); }, 10, 20, {2, 2, 10, 12}, 0x80FFFFFF, 2, 3, 0.5f, 0.5f, 30},
      {"SetRotationCenter", [](CKivLayer3& l) { l.SetRotationCenter(1, 0, 1); }, 10, 20, {}, 0x80FFFFFF, 2, 3, 0, 1, 30},
      {"SetCenter", [](CKivLayer3& l) { l.SetCenter(1, 0.25f, 0); }, 10, 20, {}, 0x80FFFFFF, 2, 3, 0.25f, 0, 30},
      {"SetParam puts the centre back and keeps the rectangle",
       [](CKivLayer3& l) {
         // Rectangle and centre are both moved off their defaults first, so the case can tell
         // which of them SetParam resets: the centre returns to 0.5, 0.5 and the rectangle stays.
         l.SetRect(1, RECT{2, 2, 10, 12});
         l.SetRotationCenter(1, 0, 0);
         l.SetParam(1, 3, 4, 1, 0xFFFFFFFF, 1, 1, 0);
       },
       3, 4, {2, 2, 10, 12}, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKivLayer3 layers;
    layers.Init(m_gd);
    // Every case starts from this entry: depth 1, position 10,20, shown, half-transparent white,
    // scale 2 by 3, angle 30. No centre is passed, which gives 0.5, 0.5.
    layers.Regist(&image, 1, 10, 20, 1, 0x80FFFFFF, 2, 3, 30);
    c.change(layers);
    auto viaLayers = SpriteDraws([&] { layers.DrawAll(); });
    // An all-zero rectangle in the table stands for a null pointer, that is, the whole image.
    bool noRect = c.rect.left == 0 && c.rect.top == 0 && c.rect.right == 0 && c.rect.bottom == 0;
    auto direct = SpriteDraws([&] {
      image.Draw(c.x, c.y, noRect ? nullptr : &c.rect, c.colour, c.sx, c.sy, c.cx, c.cy, c.angle);
    });
    ASSERT_EQ(viaLayers.size(), 1u);
    ASSERT_EQ(direct.size(), 1u);
    ExpectSameDraw(viaLayers[0], direct[0]);
    EXPECT_EQ(layers.Get(1), &image);
  }
}

TEST_F(DepthTest, OnlyEntriesShownWithExactlyOneAreDrawn) {
  CKivImage image;
  Solid(image, 8, 8, gfxtest::kWhite);
  // 2 and -1 are non-zero yet count as hidden, so the flag is compared with 1 and not tested for
  // truth. Show must make the entry visible whatever value it was registered with.
  for (int bShow : {1, 0, 2, -1}) {
    SCOPED_TRACE(bShow);
    CKivLayer3 layers;
    layers.Regist(&image, 0, 0, 0, bShow);
    EXPECT_EQ(SpriteDraws([&] { layers.DrawAll(); }).size(), bShow == 1 ? 1u : 0u);
    layers.Hide(0);
    EXPECT_EQ(SpriteDraws([&] { layers.DrawAll(); }).size(), 0u);
    layers.Show(0);
    EXPECT_EQ(SpriteDraws([&] { layers.DrawAll(); }).size(), 1u);
  }
}

TEST_F(DepthTest, ATakenDepthRaisesAndKeepsItsEntry) {
  CKivImage first, second;
  Solid(first, 8, 8, gfxtest::kWhite);
  Solid(second, 8, 8, gfxtest::kRed);
  CKivLayer3 layers;
  layers.Regist(&first, 4, 10, 10);
  // The second image has another colour and place, so a replaced or added entry would show up as
  // red pixels.
  auto r = Catch([&] { layers.Regist(&second, 4, 50, 50); });
  EXPECT_EQ(r.code, 66126);
  EXPECT_EQ(r.message, "CKivLayer3::Regist() depth=4 は既にあります。");
  EXPECT_EQ(layers.Get(4), &first);
  auto frame = DrawnBy(layers);
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kWhite, 10, 10, 18, 18), 64);
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kRed, 0, 0, 320, 240), 0);
}

TEST_F(DepthTest, EveryChangeAtAnEmptyDepthRaisesAndChangesNothing) {
  CKivImage image;
  Solid(image, 8, 8, gfxtest::kWhite);
  CKivLayer3 layers;
  layers.Regist(&image, 3, 10, 10);
  using Change = std::function<void(CKivLayer3&, int)>;
  const std::pair<const char*, Change> changes[] = {
      {"SetParam", [](CKivLayer3& l, int d) { l.SetParam(d, 1, 1, 1, 0, 1, 1, 0); }},
      {"Move", [](CKivLayer3& l, int d) { l.Move(d, 1, 1); }},
      {"SetPos", [](CKivLayer3& l, int d) { l.SetPos(d, 1, 1); }},
      {"SetColor", [](CKivLayer3& l, int d) { l.SetColor(d, 0); }},
      {"SetScale", [](CKivLayer3& l, int d) { l.SetScale(d, 2, 2); }},
      {"SetScale of one", [](CKivLayer3& l, int d) { l.SetScale(d, 2); }},
      {"SetAngle", [](CKivLayer3& l, int d) { l.SetAngle(d, 9); }},
      {"SetRect", [](CKivLayer3& l, int d) { l.SetRect(d, RECT{0, 0, 1, 1}); }},
      {"SetRotationCenter", [](CKivLayer3& l, int d) { l.SetRotationCenter(d, 0, 0); }},
      {"SetCenter", [](CKivLayer3& l, int d) { l.SetCenter(d, 0, 0); }},
      {"Show", [](CKivLayer3& l, int d) { l.Show(d); }},
      {"Hide", [](CKivLayer3& l, int d) { l.Hide(d); }},
  };
  auto before = SpriteDraws([&] { layers.DrawAll(); });
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // One depth on each side of the only entry, at 3: a lookup that settled for the nearest depth
    // would not raise.
    for (int depth : {7, -2}) {
      auto r = Catch([&] { change(layers, depth); });
      EXPECT_EQ(r.code, 222);
      EXPECT_EQ(r.message, "CKivLayer3 : depth=" + std::to_string(depth) + " は見つかりません。");
    }
  }
  // Get answers null at an empty depth where the changing methods raise. It also shows that the
  // failed calls created no entry there.
  EXPECT_EQ(layers.Get(7), nullptr);
  auto after = SpriteDraws([&] { layers.DrawAll(); });
  ASSERT_EQ(after.size(), 1u);
  ExpectSameDraw(after[0], before[0]);
}

TEST_F(DepthTest, OneImageAtSeveralDepthsIsDrawnOncePerShownEntry) {
  CKivImage image;
  Solid(image, 10, 10, gfxtest::kWhite);
  CKivLayer3 layers;
  layers.Regist(&image, 2, 0, 0);
  layers.Regist(&image, 1, 20, 0);
  // The last argument hides this entry, so only two squares of 10 * 10 are drawn, 200 pixels. Find
  // still counts it and answers 0.
  layers.Regist(&image, 0, 40, 0, 0);
  auto frame = DrawnBy(layers);
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kWhite, 0, 0, 320, 240), 200);
  EXPECT_EQ(layers.Find(&image), 0);  // its smallest depth
  CKivImage other;
  // Find also gives 0 for an image it does not hold, so -5 against 9 is the firmer proof that the
  // smallest depth wins. The image needs no texture to be registered or found.
  layers.Regist(&other, -5);
  layers.Regist(&other, 9);
  EXPECT_EQ(layers.Find(&other), -5);
  CKivImage absent;
  EXPECT_EQ(layers.Find(&absent), 0);
}

TEST_F(DepthTest, FindGivesTheDepthAnImageWasRegisteredAt) {
  CKivImage a, b;
  CKivLayer3 layers;
  layers.Regist(&a, 12);
  layers.Regist(&b, 4);
  layers.Regist(&a, 30);
  EXPECT_EQ(layers.Find(&a), 12);
  EXPECT_EQ(layers.Find(&b), 4);
  // A copy refers to the same images at the same depths.
  CKivLayer3 copy(layers);
  EXPECT_EQ(copy.Find(&a), 12);
  EXPECT_EQ(copy.Get(4), &b);
  // Clearing the original must not empty the copy, which keeps its own set of entries.
  layers.Clear();
  EXPECT_EQ(layers.Find(&a), 0);
  EXPECT_EQ(layers.Get(12), nullptr);
  EXPECT_EQ(copy.Get(12), &a);
}

TEST_F(DepthTest, ClearLeavesEveryImageAliveAndTheDepthsFree) {
  // Goes up by one for each CountedImage destroyed.
  int gone = 0;
  {
    CountedImage a(gone), b(gone);
    Solid(a, 8, 8, gfxtest::kWhite);
    Solid(b, 8, 8, gfxtest::kWhite);
    {
      CKivLayer3 layers;
      layers.Regist(&a, 1);
      layers.Regist(&b, 2);
      layers.Clear();
      EXPECT_EQ(gone, 0);
      EXPECT_EQ(SpriteDraws([&] { layers.DrawAll(); }).size(), 0u);
      layers.Regist(&b, 1);  // free again
      EXPECT_EQ(layers.Get(1), &b);
    }
    EXPECT_EQ(gone, 0);  // nor does destroying the layers
    // Drawing shows that the image is still usable after its layers are gone, which the count
    // alone would not.
    a.Draw();
    EXPECT_EQ(gfxtest::CountColour(Shot(), gfxtest::kWhite, 0, 0, 8, 8), 64);
  }
  EXPECT_EQ(gone, 2);
}

TEST_F(DepthTest, WhatAnImageRaisesPassesThroughAndNothingIsPresented) {
  CKivImage good, uncreated;
  Solid(good, 8, 8, gfxtest::kWhite);
  CKivLayer3 layers;
  // Drawn in the order 9, 5, 1: the image without a texture raises in the middle, so depth 1 is
  // never reached and the present at the end does not happen.
  layers.Regist(&good, 9);
  layers.Regist(&uncreated, 5);
  layers.Regist(&good, 1);
  uint64_t before = kiv::automation::PresentedFrameCount();
  std::vector<D3dTraceEntry> draws;
  draws = SpriteDraws([&] {
    auto r = Catch([&] { layers.DrawAll(); });
    EXPECT_EQ(r.message,
              "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。");
  });
  EXPECT_EQ(draws.size(), 1u);  // depth 9 only
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), before);
}
