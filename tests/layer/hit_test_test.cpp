/*
 * Tests how a layer list answers which entry lies at a point, and the map that keeps one value per
 * screen point. HitTest and HitTest2 are checked against tables of rectangle edges, while HitTest3
 * is compared with the pixels the layers really leave on the screen. HitTest3 draws to find its
 * answer, so several tests also check that the device renders to the back buffer afterwards, even
 * after a raise. The map tests go through setting, reading, copying and releasing, with and
 * without a graphic manager.
 */
#include "layer_fixture.h"

#include <functional>
#include <memory>

using gfxtest::Catch;
using layertest::Journal;
using layertest::JournalLayer;
using layertest::LayerTest;
using layertest::Solid;

namespace {

// A hit test's answer as the index of the entry hit, -1 for end().
int Index(CKivLayers4& list, CKivLayers4::iterator it) {
  // std::distance would give the list's size for end(), which reads like an index; -1 cannot be
  // mistaken for an entry.
  if (it == list.end()) return -1;
  return int(std::distance(list.begin(), it));
}

}  // namespace

TEST_F(LayerTest, RectangleHitTestsTruncateThePositionAndIncludeBothEdges) {
  CKivImage image;
  Solid(image, 32, 32, gfxtest::kWhite);
  CKivImageLayer layer(&image);
  CKivTextLayer text(nullptr, "", false);  // no rectangle: only its point
  struct Case {
    const char* name;
    CKivLayerBase4* layer;
    float x, y;
    int px, py;
    bool hit;
  };
  // The edges are cut to whole numbers after the size is added, and both belong to the rectangle.
  // At x 10.7 the 32 wide image covers 10 to 42, since 42.7 is cut to 42, so 33 columns are hit.
  // At -5.7 the left edge becomes -5, not -6, and the right one 26 from 26.3.
  const Case cases[] = {
      {"bottom-right corner", &layer, 10.7f, 20.2f, 42, 52, true},
      {"right of it", &layer, 10.7f, 20.2f, 43, 30, false},
      {"below it", &layer, 10.7f, 20.2f, 30, 53, false},
      {"top-left corner", &layer, 10.7f, 20.2f, 10, 20, true},
      {"left of it", &layer, 10.7f, 20.2f, 9, 30, false},
      {"above it", &layer, 10.7f, 20.2f, 30, 19, false},
      {"right edge from 10.7 + 32 cut, not rounded", &layer, 10.7f, 20.2f, 42, 20, true},
      {"negative: left edge cut toward zero", &layer, -5.7f, -3.2f, -5, -3, true},
      {"negative: one left of it", &layer, -5.7f, -3.2f, -6, 0, false},
      {"negative: one above it", &layer, -5.7f, -3.2f, 0, -4, false},
      {"negative: bottom-right corner", &layer, -5.7f, -3.2f, 26, 28, true},
      {"negative: right of it", &layer, -5.7f, -3.2f, 27, 28, false},
      {"negative: below it", &layer, -5.7f, -3.2f, 26, 29, false},
      {"no rectangle: its point", &text, 10.7f, 20.2f, 10, 20, true},
      {"no rectangle: next to its point", &text, 10.7f, 20.2f, 11, 20, false},
      {"no rectangle: below its point", &text, 10.7f, 20.2f, 10, 21, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool transformed : {false, true}) {
      SCOPED_TRACE(transformed ? "scaled, turned and cut" : "plain");
      CKivLayers4 list;
      auto it = list.PushBack(c.layer, false, c.x, c.y);
      // Scale, angle, centre and source rectangle play no part.
      if (transformed) {
        list.SetScale(it, 3, 0.25f);
        list.SetAngle(it, 45);
        list.SetCenter(it, 0, 0);
        list.SetRect(it, RECT{0, 0, 4, 4});
      }
      EXPECT_EQ(Index(list, list.HitTest(c.px, c.py)), c.hit ? 0 : -1);
      EXPECT_EQ(Index(list, list.HitTest2(c.px, c.py)), c.hit ? 0 : -1);
    }
  }
}

TEST_F(LayerTest, HitTestsFindTheShownEntryDrawnOnTop) {
  CKivImage image;
  Solid(image, 40, 40, gfxtest::kWhite);
  // The squares cover 40 pixels from 0, 20 and 30, so (25, 25) lies in a and b, (5, 5) in a alone
  // and (65, 65) in c alone.
  CKivImageLayer a(&image), b(&image), c(&image);
  CKivLayers4 list;
  list.PushBack(&a, false, 0, 0);
  auto ib = list.PushBack(&b, false, 20, 20);
  auto ic = list.PushBack(&c, false, 30, 30, 2);  // not shown: not hit
  using Test = std::function<CKivLayers4::iterator(int, int)>;
  const std::pair<const char*, Test> tests[] = {
      {"HitTest", [&](int x, int y) { return list.HitTest(x, y); }},
      {"HitTest2", [&](int x, int y) { return list.HitTest2(x, y); }},
      {"HitTest3", [&](int x, int y) { return list.HitTest3(x, y); }},
  };
  // All three tests share one list, so each pass has to put back what it changed: b shown, c
  // hidden.
  for (const auto& [name, test] : tests) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Index(list, test(25, 25)), 1);   // a and b overlap: b, later, wins
    EXPECT_EQ(Index(list, test(5, 5)), 0);
    EXPECT_EQ(Index(list, test(65, 65)), -1);  // only c, hidden
    list.Hide(ib);
    EXPECT_EQ(Index(list, test(25, 25)), 0);
    list.Show(ic);
    EXPECT_EQ(Index(list, test(65, 65)), 2);
    list.Show(ib);
    // Hides c again with -1 where it began with 2, so the later passes cover a second value that
    // is not 1.
    list.SetParam(ic, 30, 30, -1, 0xFFFFFFFF, 1, 1, 0);
  }
  EXPECT_TRUE(RendersToBackBuffer());
}

TEST_F(LayerTest, PixelHitTestFallsThroughWhereTheLayerDrawsNoBlue) {
  struct Case {
    const char* name;
    DWORD colour;  // of the top layer's right half; its left half is transparent
    bool hit;
  };
  // The answer hangs on the lowest byte of the drawn pixel: 0xFF000001 leaves blue 1 and hits,
  // while 0xFFFFFF00 is bright but leaves blue 0, so the layer below is hit instead.
  const Case cases[] = {
      {"white", 0xFFFFFFFF, true},
      {"blue", 0xFF0000FF, true},
      {"the least blue", 0xFF000001, true},
      {"pure red", 0xFFFF0000, false},
      {"yellow", 0xFFFFFF00, false},
  };
  CKivImage below;
  Solid(below, 64, 64, 0xFF0000FF);
  CKivImageLayer lowLayer(&below);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKivImage top;
    DWORD colour = c.colour;
    // The transparent half still holds full blue in its colour bits. Blending with alpha 0 removes
    // it, so a hit there would mean the texture had been read instead of the drawn result.
    gfxtest::FillImage(top, 32, 32, [colour](int x, int) { return x < 16 ? 0x00FFFFFFu : colour; });
    CKivImageLayer topLayer(&top);
    CKivLayers4 list;
    list.PushBack(&lowLayer, false, 10, 10);
    list.PushBack(&topLayer, false, 20, 20);
    // The top layer starts at x 20, so 25 falls in its transparent columns 20 to 35 and 45 in the
    // coloured ones 36 to 51. The lower layer spans 10 to 73 and lies under both points.
    EXPECT_EQ(Index(list, list.HitTest3(25, 25)), 0) << "transparent half";
    EXPECT_EQ(Index(list, list.HitTest3(45, 25)), c.hit ? 1 : 0);
    EXPECT_EQ(Index(list, list.HitTest3(100, 100)), -1);
    EXPECT_EQ(Index(list, list.HitTest(25, 25)), 1) << "the rectangle covers it";
    EXPECT_TRUE(RendersToBackBuffer());
  }
}

TEST_F(LayerTest, PixelHitTestFollowsTheLayerTurnedAndScaled) {
  CKivImage bar;
  Solid(bar, 64, 8, gfxtest::kWhite);
  CKivImageLayer layer(&bar);
  struct Case {
    const char* name;
    float sx, sy, angle;
  };
  const Case cases[] = {
      {"turned a quarter", 1, 1, 90},
      {"turned 30 degrees", 1, 1, 30},
      {"scaled 2 x 3", 2, 3, 0},
      {"scaled and turned", 1.5f, 2, -45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKivLayers4 list;
    list.Init(m_gd);
    list.PushBack(&layer, false, 120, 100, 1, 0xFFFFFFFF, c.sx, c.sy, c.angle);
    list.DrawAll();
    auto frame = Shot();
    // Every point of a grid over the screen is hit exactly where the layer
    // drew, also outside its unturned, unscaled rectangle.
    int hits = 0, outside = 0;
    for (int y = 2; y < frame.height; y += 7)
      for (int x = 3; x < frame.width; x += 7) {
        bool drawn = (frame.At(x, y) & 0xFF) != 0;
        bool hit = list.HitTest3(x, y) != list.end();
        ASSERT_EQ(hit, drawn) << x << ", " << y;
        hits += hit;
        // The plain rectangle runs from 120 to 120 + 64 = 184 and from 100 to 108. A hit beyond it
        // can come only from the turning or scaling.
        outside += hit && !(x >= 120 && x <= 184 && y >= 100 && y <= 108);
      }
    // Without these two checks the comparison would also pass if the bar were never drawn and
    // never hit.
    EXPECT_GT(hits, 5);
    EXPECT_GT(outside, 0);
  }
}

TEST_F(LayerTest, PixelHitTestOutsideTheScreenRaisesWithTheScreenAsTargetAgain) {
  CKivImage image;
  Solid(image, 32, 32, gfxtest::kWhite);
  CKivImageLayer layer(&image);
  CKivLayers4 list;
  // Nothing shown: nothing is read, nothing raises.
  auto hidden = list.PushBack(&layer, false, 0, 0, 0);
  EXPECT_TRUE(list.HitTest3(-1, -1) == list.end());
  list.Show(hidden);
  struct Case {
    int x, y;
  };
  for (Case c : {Case{-1, 5}, Case{5, -1}, Case{gfxtest::kWidth, 5}, Case{5, gfxtest::kHeight}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    auto r = Catch([&] { list.HitTest3(c.x, c.y); });
    EXPECT_EQ(r.code, 0x12800003);
    EXPECT_EQ(r.message, "CKivInternalBitmapData::Get(" + std::to_string(c.x) + "," +
                             std::to_string(c.y) + ") は失敗しました。");
    EXPECT_TRUE(RendersToBackBuffer());
  }
  // What is drawn next reaches the screen.
  image.Draw(100, 100, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  // The 32 x 32 image at 100 fills 100 to 131 both ways, so all 1024 pixels must be white. A
  // render target left switched would leave them black.
  EXPECT_EQ(gfxtest::CountColour(Shot(), gfxtest::kWhite, 100, 100, 132, 132), 32 * 32);
}

TEST_F(LayerTest, PixelHitTestPassesOnWhatALayerRaisesWithTheScreenAsTargetAgain) {
  CKivImage uncreated;
  CKivImageLayer layer(&uncreated);
  CKivLayers4 list;
  list.PushBack(&layer);
  auto r = Catch([&] { list.HitTest3(5, 5); });
  EXPECT_EQ(r.message,
            "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。");
  EXPECT_TRUE(RendersToBackBuffer());
}

TEST_F(LayerTest, PixelHitTestRaisesWhenTheBackBufferCannotBeHad) {
  CKivImage image;
  Solid(image, 32, 32, gfxtest::kWhite);
  CKivImageLayer layer(&image);
  CKivLayers4 list;
  list.PushBack(&layer);
  // The fault meets the hit test's own request for the back buffer. It is cleared before the last
  // check, which shows that a failed call leaves the list usable.
  kiv::automation::SetFault("GetBackBuffer", D3DERR_INVALIDCALL, 1);
  auto r = Catch([&] { list.HitTest3(5, 5); });
  EXPECT_EQ(r.message, "CKivGraphicManager::GetBackBuffer()  GetBackBuffer()に失敗");
  kiv::automation::ClearFaults();
  EXPECT_EQ(Index(list, list.HitTest3(5, 5)), 0);
}

TEST_F(LayerTest, PixelHitTestIsTracedUnderItsName) {
  gfxtest::LogCapture log;
  CKivImage image;
  Solid(image, 8, 8, gfxtest::kWhite);
  CKivImageLayer layer(&image);
  CKivLayers4 list;
  list.PushBack(&layer);
  // The point is off the screen, so the call raises; Catch keeps that from ending the test, and
  // the name must still appear in the log.
  Catch([&] { list.HitTest3(-1, 0); });
  bool traced = false;
  for (const std::string& e : log.Entries()) traced |= e.find("CKivLayers4::HitTest3") != std::string::npos;
  EXPECT_TRUE(traced);
}

// ---------------------------------------------------------------- point map

class PeekMap : public CKivLayers4HitTest {
 public:
  using CKivLayers4HitTest::CKivLayers4HitTest;
  CKivGraphicManager* gd() const { return m_pGd; }
  bool hasMap() const { return m_pMap != nullptr; }
};

TEST_F(LayerTest, PointMapKeepsOneValuePerScreenPointAndIgnoresPointsOutside) {
  PeekMap map;  // sized by the default manager
  EXPECT_EQ(map.gd(), m_gd);
  const int w = gfxtest::kWidth, h = gfxtest::kHeight;
  struct Point {
    int x, y;
  };
  const Point corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 3}};
  for (const Point& p : corners) EXPECT_EQ(map.Get(p.x, p.y), 0u) << "starts at 0";
  DWORD v = 0x11110000;
  for (const Point& p : corners) map.Set(p.x, p.y, v + DWORD(p.x * 1000 + p.y));
  // Outside: ignored, and must not land on a point inside.
  const Point outside[] = {{-1, 0}, {w, 0}, {0, -1}, {0, h}, {w, h - 1}, {-1, 1}, {w * h, 0}};
  for (const Point& p : outside) map.Set(p.x, p.y, 0xBAD);
  for (const Point& p : corners) EXPECT_EQ(map.Get(p.x, p.y), v + DWORD(p.x * 1000 + p.y));
  for (const Point& p : outside) EXPECT_EQ(map.Get(p.x, p.y), 0u);
  // These neighbours were never written. A map stored by rows without a range check would put (w,
  // 0) on (0, 1), and one stored by columns would put (0, h) on (1, 0).
  EXPECT_EQ(map.Get(1, 0), 0u);
  EXPECT_EQ(map.Get(0, 1), 0u);
  EXPECT_EQ(map.Get(w - 1, 1), 0u);
  map.Release();
  EXPECT_FALSE(map.hasMap());
  map.Release();  // twice is fine
  map.Set(0, 0, 5);
  EXPECT_EQ(map.Get(0, 0), 0u);
  map.Init(m_gd);
  EXPECT_EQ(map.Get(0, 0), 0u);
  map.Set(w - 1, h - 1, 9);
  EXPECT_EQ(map.Get(w - 1, h - 1), 9u);
}

TEST_F(LayerTest, CopiesOfAPointMapHaveMapsOfTheirOwn) {
  CKivLayers4HitTest map(m_gd);
  map.Set(3, 4, 34);
  CKivLayers4HitTest copy(map);
  copy.Set(3, 4, 99);
  EXPECT_EQ(map.Get(3, 4), 34u);
  EXPECT_EQ(copy.Get(3, 4), 99u);
  CKivLayers4HitTest assigned(m_gd);
  assigned.Set(1, 1, 11);
  // Assignment replaces the whole map: the 34 at (3, 4) arrives and the 11 at (1, 1) is gone.
  assigned = map;
  EXPECT_EQ(assigned.Get(3, 4), 34u);
  EXPECT_EQ(assigned.Get(1, 1), 0u);
  // A map freed before it is copied from would lose its values here.
  assigned = assigned;
  EXPECT_EQ(assigned.Get(3, 4), 34u);
  map.Release();
  EXPECT_EQ(copy.Get(3, 4), 99u);
  CKivLayers4HitTest copyOfReleased(map);
  EXPECT_EQ(copyOfReleased.Get(3, 4), 0u);
}

class NoManagerMapTest : public gfxtest::GfxTest {};

TEST_F(NoManagerMapTest, APointMapWithoutAManagerHoldsNothing) {
  // No manager exists under this fixture, so the default constructor finds none and leaves the map
  // empty instead of raising.
  PeekMap map;
  EXPECT_EQ(map.gd(), nullptr);
  EXPECT_FALSE(map.hasMap());
  map.Set(0, 0, 1);
  EXPECT_EQ(map.Get(0, 0), 0u);
}
