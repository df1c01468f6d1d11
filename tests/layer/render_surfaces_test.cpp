// Named screen-sized surfaces: composed by pixels in order of addition with
// their enable flags, rectangles and colours; lent copies written back; every
// refusal with its code and message, and none of them changing the layers.
#include "layer_fixture.h"

#include <kiv/platform/automation/faults.h>

#include <cstdio>
#include <functional>
#include <string>

using gfxtest::Catch;
using gfxtest::kHeight;
using gfxtest::kWidth;
using kiv::automation::PresentedFrame;
using layertest::LayerTest;

namespace {

// Differs from the key colour and from the grey of the dummy picture, so a point showing either of
// those cannot pass for the cleared background.
constexpr DWORD kClear = 0xFF203040;
constexpr DWORD kKey = 0xFF102030;

const char kNotCreated[] =
    "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。";

// The prefix is that of CKivImageManager: a name that is not found is refused by the store beneath
// the layers, not by CKivLayers2 itself.
std::string Missing(const std::string& name) {
  return "CKivImageManager::Get()  \"" + name + "\"の名前のサーフェスは存在しません。";
}

std::string Taken(const std::string& name) {
  return "CKivImageManager::Add()  既に\"" + name + "\"の名前のサーフェスは存在します。";
}

// Builds the text Add raises when loading the dummy surface fails: the inner code as eight hex
// digits on a new line, then the inner message. E_OUTOFMEMORY gives "0x8007000e ", and a code of 0
// gives "0x00000000 ".
std::string Wrapped(const std::string& name, int code, const std::string& message) {
  char head[64];
  std::snprintf(head, sizeof head, "\r\n0x%08x ", unsigned(code));
  return "CKivLayers2::Add(\"" + name + "\")" + head + message;
}

// A picture of w x h, opaque grey: a layer that shows it was not cleared.
void WritePicture(const std::string& path, int w, int h) {
  PresentedFrame picture;
  picture.width = w;
  picture.height = h;
  picture.argb.assign(size_t(w) * size_t(h), 0xFF808080);
  // A failed ASSERT returns from this helper only; the calling test goes on with the failure
  // recorded.
  ASSERT_TRUE(kiv::automation::SavePng(picture, path)) << path;
}

// Distinct at every point of the screen.
DWORD Pattern(int x, int y) { return 0xFF000000u | DWORD(x) << 8 | DWORD(y); }

// The first point where `frame` differs from `want`, or "" when none does.
std::string Differs(const PresentedFrame& frame, const std::function<DWORD(int, int)>& want) {
  // Checked first so that At stays within the frame. It also catches the empty frame Composed
  // returns when nothing was presented.
  if (frame.width != kWidth || frame.height != kHeight) return "no frame of the screen's size";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (frame.At(x, y) != want(x, y)) {
        char at[96];
        std::snprintf(at, sizeof at, "(%d, %d) is %08x, not %08x", x, y, frame.At(x, y), want(x, y));
        return at;
      }
  // Callers compare the result with "", so a failing test prints the first wrong point and both
  // colours.
  return "";
}

// Left and top are inside, right and bottom are not: {0, 0, 60, 60} holds (59, 59) but not (60,
// 60).
bool Inside(int x, int y, RECT r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Gives the tests the store's manager to look at.
class SeenLayers : public CKivLayers2 {
 public:
  CKivGraphicManager* Manager() const { return m_pGd; }
};

// Gives each test a dummy picture of the screen's size, which Add needs to build a layer, and
// helpers that paint into layers and fetch the composed frame. The usual order is Init, Add, Fill,
// then Composed.
class SurfaceTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    // A fatal failure in the base set-up returns from that function only, so it has to be asked
    // for here before anything is built on it.
    if (HasFatalFailure()) return;
    m_dummy = (m_dir.path() / "screen.png").string();
    WritePicture(m_dummy, kWidth, kHeight);
  }

  // What OnDraw presented; it presents exactly once.
  PresentedFrame Composed(CKivLayers2& layers, DWORD clear = kClear) {
    uint64_t before = kiv::automation::PresentedFrameCount();
    layers.OnDraw(clear);
    // Guards against a stale frame: without a new presentation, LastPresentedFrame would hand back
    // the one before.
    EXPECT_EQ(kiv::automation::PresentedFrameCount(), before + 1);
    auto frame = kiv::automation::LastPresentedFrame();
    return frame ? *frame : PresentedFrame{};
  }

  // SetRender makes the layer the render target, so Paint writes into the layer and not onto the
  // screen. The layer stays the target until OnDraw or another SetRender.
  void Fill(CKivLayers2& layers, const char* name, RECT r, DWORD colour) {
    layers.SetRender(name);
    m_gd->Paint(&r, colour);
  }

  // Layers back, middle and front: three overlapping squares of red, green
  // and blue, each 60 wide, 20 apart.
  void ThreeLayers(CKivLayers2& layers) {
    layers.Init(m_gd, m_dummy.c_str(), kKey);
    const char* names[] = {"back", "middle", "front"};
    DWORD colours[] = {gfxtest::kRed, gfxtest::kGreen, gfxtest::kBlue};
    // The loop index is also the layer's place. For i = 1 the square is {20, 20, 80, 80}, so each
    // square overlaps the one before it and the order of composition can be seen.
    for (int i = 0; i < 3; ++i) {
      layers.Add(names[i]);
      Fill(layers, names[i], RECT{20 * i, 20 * i, 20 * i + 60, 20 * i + 60}, colours[i]);
    }
  }

  // What the three layers show, the middle one only when `middle`.
  static DWORD ThreeShown(int x, int y, bool middle) {
    // Asks from the front layer backwards and takes the first hit. (50, 50) lies in all three
    // squares and is blue; (30, 30) is green, or red when the middle layer is off.
    if (Inside(x, y, {40, 40, 100, 100})) return gfxtest::kBlue;
    if (middle && Inside(x, y, {20, 20, 80, 80})) return gfxtest::kGreen;
    if (Inside(x, y, {0, 0, 60, 60})) return gfxtest::kRed;
    return kClear;
  }

  kivtest::TempDir m_dir;
  std::string m_dummy;
};

}  // namespace

TEST_F(SurfaceTest, ANewLayerIsTheScreensSizeAndFullyTransparent) {
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("only");
  CKivImage* image = layers.Get("only");
  ASSERT_EQ(int(image->GetBmpWidth()), kWidth);
  ASSERT_EQ(int(image->GetBmpHeight()), kHeight);
  // The dummy picture is opaque grey, so finding the key's colour with alpha 0 at every point
  // proves that Add wiped the picture after loading it.
  std::vector<DWORD> pixels = gfxtest::ReadPixels(*image);
  EXPECT_EQ(gfxtest::CountPixels(pixels, kWidth, kKey & 0x00FFFFFF, 0, 0, kWidth, kHeight),
            kWidth * kHeight);
  EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "");
}

TEST_F(SurfaceTest, LayersAreComposedInOrderOfAdditionAndOnlyWhenEnabled) {
  CKivLayers2 layers;
  ThreeLayers(layers);
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return ThreeShown(x, y, true); }), "");
  layers.SetDisable(1);
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return ThreeShown(x, y, false); }), "");
  // Enabled again, the middle layer must come back between the other two and not on top, so
  // disabling has to keep its place.
  layers.SetEnable(1);
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return ThreeShown(x, y, true); }), "");
}

// Index and name must reach the same flag, which the mixed toggles show. Names are case-sensitive,
// and one that no layer has is ignored without an error, unlike an index out of range, which
// raises.
TEST_F(SurfaceTest, EnableCallsByIndexAndByName) {
  struct Case {
    const char* what;
    std::function<void(CKivLayers2&)> change;
    bool middleShown;
  } cases[] = {
      {"disable by index", [](CKivLayers2& l) { l.SetDisable(1); }, false},
      {"disable by name", [](CKivLayers2& l) { l.SetDisable("middle"); }, false},
      {"toggle by index", [](CKivLayers2& l) { l.ChangeEnable(1); }, false},
      {"toggle by name", [](CKivLayers2& l) { l.ChangeEnable("middle"); }, false},
      {"toggle twice by index", [](CKivLayers2& l) { l.ChangeEnable(1), l.ChangeEnable(1); }, true},
      {"toggle by name, then by index", [](CKivLayers2& l) { l.ChangeEnable("middle"), l.ChangeEnable(1); }, true},
      {"disable, enable by name", [](CKivLayers2& l) { l.SetDisable(1), l.SetEnable("middle"); }, true},
      {"enable an enabled one", [](CKivLayers2& l) { l.SetEnable(1); }, true},
      {"a name no layer has", [](CKivLayers2& l) { l.SetDisable("Middle"), l.ChangeEnable("x"); }, true},
  };
  for (const Case& c : cases) {
    // A new store for each case, so no flag carries over from the case before.
    CKivLayers2 layers;
    ThreeLayers(layers);
    c.change(layers);
    bool middle = c.middleShown;
    EXPECT_EQ(Differs(Composed(layers), [middle](int x, int y) { return ThreeShown(x, y, middle); }), "")
        << c.what;
  }
}

// A rectangle with an area picks a part and shows it where it already lies. One without width or
// height only gives a position: {40, 30, 40, 200} moves the whole layer, so its point (0, 0) shows
// at (40, 30) and what passes the screen's edge is cut off.
TEST_F(SurfaceTest, TheRectangleShowsAPartAtItsPlaceOrTheWholeLayerMoved) {
  struct Case {
    const char* what;
    // Optional, so that passing no rectangle and passing one of all zeros stay separate cases.
    std::optional<RECT> rect;  // none: a null rectangle
    RECT shown;                // where on the screen the layer shows
    int dx, dy;                // the layer's point (x - dx, y - dy) shows at (x, y)
  } cases[] = {
      {"a part", RECT{100, 50, 300, 150}, {100, 50, 300, 150}, 0, 0},
      {"null", std::nullopt, {0, 0, kWidth, kHeight}, 0, 0},
      {"all zero", RECT{0, 0, 0, 0}, {0, 0, kWidth, kHeight}, 0, 0},
      {"zero width", RECT{40, 30, 40, 200}, {40, 30, kWidth, kHeight}, 40, 30},
      {"zero height", RECT{10, 20, 200, 20}, {10, 20, kWidth, kHeight}, 10, 20},
  };
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("front");
  // The pattern goes into the lent copy; the first composition below writes it back into the
  // layer.
  CKivBitmapData* pixels = layers.GetRenderingSurface("front")->GetIternalBitmapData();
  // Pattern holds x above the low byte and y in it: (3, 4) becomes 0xFF000304. A shifted layer
  // therefore shows up as a wrong colour.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels->Set(x, y, Pattern(x, y));
  // The cases share one layer, so each call has to replace the rectangle set before it; the null
  // case follows a real part and must bring the whole layer back.
  for (const Case& c : cases) {
    RECT rect = c.rect.value_or(RECT{});
    layers.SetLayerOption("front", c.rect ? &rect : nullptr);
    EXPECT_EQ(Differs(Composed(layers),
                      [&c](int x, int y) {
                        return Inside(x, y, c.shown) ? Pattern(x - c.dx, y - c.dy) : kClear;
                      }),
              "")
        << c.what;
  }
}

TEST_F(SurfaceTest, TheColourTintsTheLayer) {
  // The square is white, so the tint itself is what should appear. The last row has alpha 0, which
  // makes the layer vanish and leaves the background.
  struct Case {
    const char* what;
    DWORD colour;
    DWORD shown;  // the white square as composed
  } cases[] = {
      {"white", 0xFFFFFFFF, 0xFFFFFFFF},
      {"green", 0xFF00FF00, 0xFF00FF00},
      {"red", 0xFFFF0000, 0xFFFF0000},
      {"clear", 0x00FFFFFF, kClear},
  };
  for (const Case& c : cases) {
    CKivLayers2 layers;
    layers.Init(m_gd, m_dummy.c_str(), kKey);
    layers.Add("tinted");
    Fill(layers, "tinted", {10, 10, 50, 50}, 0xFFFFFFFF);
    layers.SetLayerOption("tinted", c.colour);
    EXPECT_EQ(Differs(Composed(layers),
                      [&c](int x, int y) { return Inside(x, y, {10, 10, 50, 50}) ? c.shown : kClear; }),
              "")
        << c.what;
  }
  // Both at once: the square's right half, in green.
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("tinted");
  Fill(layers, "tinted", {10, 10, 50, 50}, 0xFFFFFFFF);
  RECT half{30, 0, 200, 100};
  layers.SetLayerOption("tinted", &half, 0xFF00FF00);
  // The rectangle starts at x = 30 and the square ends at x = 50, so what remains is {30, 10, 50,
  // 50}; the rest of the rectangle covers transparent pixels.
  EXPECT_EQ(Differs(Composed(layers),
                    [](int x, int y) { return Inside(x, y, {30, 10, 50, 50}) ? gfxtest::kGreen : kClear; }),
            "");
}

TEST_F(SurfaceTest, DrawingGoesIntoTheLayerAndOnDrawReturnsToTheScreen) {
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("a");
  // Covers the whole layer first, so that anything the clear missed would show up blue.
  Fill(layers, "a", {0, 0, kWidth, kHeight}, gfxtest::kBlue);
  // Cleared to transparency, and still the target.
  layers.SetRenderAndClear("a");
  // Painted without another SetRender, so it reaches the layer only if clearing left the target in
  // place.
  m_gd->Paint(5, 6, 25, 16, gfxtest::kRed);
  EXPECT_FALSE(RendersToBackBuffer());
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return Inside(x, y, {5, 6, 25, 16}) ? gfxtest::kRed : kClear; }),
            "");
  EXPECT_TRUE(RendersToBackBuffer());
  std::vector<DWORD> pixels = gfxtest::ReadPixels(*layers.Get("a"));
  // The red rectangle is 20 wide and 10 high, so 200 pixels differ from the cleared value and the
  // others must still hold it.
  EXPECT_EQ(gfxtest::CountPixels(pixels, kWidth, kKey & 0x00FFFFFF, 0, 0, kWidth, kHeight),
            kWidth * kHeight - 20 * 10);
}

TEST_F(SurfaceTest, NoLayersClearsThePresentedScreen) {
  SeenLayers layers;  // not even initialised: bound to the default manager
  for (DWORD clear : {kClear, 0xFFFFFFFFu, 0xFF000000u})
    EXPECT_EQ(Differs(Composed(layers, clear), [clear](int, int) { return clear; }), "") << std::hex << clear;
  // Init was never called, so the manager seen here must have been bound by OnDraw itself.
  EXPECT_EQ(layers.Manager(), GetDefaultGd());
}

// No layer is called "none", so these calls end in an error, which Catch takes up and the test
// ignores. What counts is that the manager is bound before the name is refused.
TEST_F(SurfaceTest, TheOperationsThatBindTheDefaultManager) {
  struct Case {
    const char* what;
    std::function<void(CKivLayers2&)> call;
  } cases[] = {
      {"SetLayerOption", [](CKivLayers2& l) { l.SetLayerOption("none", nullptr); }},
      {"SetLayerOption colour", [](CKivLayers2& l) { l.SetLayerOption("none", 0xFFFFFFFFu); }},
      {"GetRenderingSurface", [](CKivLayers2& l) { l.GetRenderingSurface("none"); }},
  };
  for (const Case& c : cases) {
    SeenLayers layers;
    Catch([&] { c.call(layers); });
    EXPECT_EQ(layers.Manager(), GetDefaultGd()) << c.what;
  }
}

// A loan is a copy of the layer in a single work image. Changes reach the layer when OnDraw runs
// or the next layer is lent, and then the whole copy replaces the layer's pixels.
TEST_F(SurfaceTest, ALentCopyIsWrittenBackBeforeTheNextCompositionOrLoan) {
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("a");
  layers.Add("b");
  Fill(layers, "a", {0, 0, 40, 40}, gfxtest::kRed);
  Fill(layers, "b", {100, 0, 140, 40}, gfxtest::kGreen);

  CKivImage* lent = layers.GetRenderingSurface("a");
  EXPECT_EQ(gfxtest::ReadPixels(*lent), gfxtest::ReadPixels(*layers.Get("a")));
  // Lies outside both squares, so the white point can have come only from the lent copy.
  lent->GetIternalBitmapData()->Set(60, 60, gfxtest::kWhite);
  auto shown = [](int x, int y) {
    if (x == 60 && y == 60) return gfxtest::kWhite;
    if (Inside(x, y, {0, 0, 40, 40})) return gfxtest::kRed;
    if (Inside(x, y, {100, 0, 140, 40})) return gfxtest::kGreen;
    return kClear;
  };
  EXPECT_EQ(Differs(Composed(layers), shown), "");

  // Lending b first writes a back; drawing into a lent layer is then lost.
  lent = layers.GetRenderingSurface("a");
  lent->GetIternalBitmapData()->Set(61, 60, gfxtest::kWhite);
  // Goes straight into the layer after the copy was taken, so the copy's older pixels overwrite it
  // on the way back.
  Fill(layers, "a", {200, 200, 210, 210}, gfxtest::kBlue);
  CKivImage* again = layers.GetRenderingSurface("b");
  // The same pointer is lent again, so one obtained earlier now shows the other layer's pixels.
  EXPECT_EQ(again, lent) << "one work image";
  EXPECT_EQ(gfxtest::ReadPixels(*again), gfxtest::ReadPixels(*layers.Get("b")));
  std::vector<DWORD> a = gfxtest::ReadPixels(*layers.Get("a"));
  // Pixels are stored row by row, so (61, 60) is at 60 * kWidth + 61.
  EXPECT_EQ(a[size_t(60) * kWidth + 61], gfxtest::kWhite);
  EXPECT_EQ(gfxtest::CountPixels(a, kWidth, gfxtest::kBlue, 0, 0, kWidth, kHeight), 0);
}

TEST_F(SurfaceTest, ACopyStillLockedIsWrittenBackOnceReleased) {
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("a");
  CKivBitmapData* pixels = layers.GetRenderingSurface("a")->GetIternalBitmapData();
  pixels->Lock(0);
  *pixels->GetPtr(3, 4, 0) = gfxtest::kRed;
  // The write-back is refused while the copy is locked. The loan has to stay pending after this
  // error, or the red point would be missing from the composition that follows Unlock.
  gfxtest::Raised locked = Catch([&] { layers.OnDraw(kClear); });
  EXPECT_EQ(locked.code, 0);
  EXPECT_NE(locked.message.find("ロックされています"), std::string::npos) << locked.message;
  pixels->Unlock();
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return x == 3 && y == 4 ? gfxtest::kRed : kClear; }), "");
}

// Refusals leave every layer as it was: its place, options and pixels.
TEST_F(SurfaceTest, RefusedCallsRaiseTheirMessageAndChangeNothing) {
  // One byte above the limit of 260 that the expected message states.
  std::string tooLong(261, 'd');
  struct Case {
    const char* what;
    std::function<void(CKivLayers2&)> call;
    std::string message;
  } cases[] = {
      {"option of no layer", [](CKivLayers2& l) { l.SetLayerOption("nope", nullptr); },
       "CKivLayers2::SetLayerOption()  レイヤー nope は存在しません。"},
      {"colour of no layer", [](CKivLayers2& l) { l.SetLayerOption("nope", 0xFF00FF00u); },
       "CKivLayers2::SetLayerOption()  レイヤー nope は存在しません。"},
      {"both of no layer",
       [](CKivLayers2& l) {
         RECT r{1, 2, 3, 4};
         l.SetLayerOption("nope", &r, 0xFF00FF00u);
       },
       "CKivLayers2::SetLayerOption()  レイヤー nope は存在しません。"},
      {"option of a name only enabled",
       [](CKivLayers2& l) {
         // Enabling an unknown name raises nothing, but it must not create a layer either: the
         // option call that follows still finds none.
         l.SetEnable("ghost");
         l.SetLayerOption("ghost", 0xFF00FF00u);
       },
       "CKivLayers2::SetLayerOption()  レイヤー ghost は存在しません。"},
      {"enable past the end", [](CKivLayers2& l) { l.SetEnable(2); },
       "CKivLayers2::SetEnable()  インデックス 2 のレイヤーは存在しません。"},
      {"disable below 0", [](CKivLayers2& l) { l.SetDisable(-1); },
       "CKivLayers2::SetDisable()  インデックス -1 のレイヤーは存在しません。"},
      {"toggle far past the end", [](CKivLayers2& l) { l.ChangeEnable(1 << 30); },
       "CKivLayers2::ChangeEnable()  インデックス 1073741824 のレイヤーは存在しません。"},
      {"render into no layer", [](CKivLayers2& l) { l.SetRender("nope"); }, Missing("nope")},
      {"clear no layer", [](CKivLayers2& l) { l.SetRenderAndClear("nope"); }, Missing("nope")},
      {"lend no layer", [](CKivLayers2& l) { l.GetRenderingSurface("nope"); }, Missing("nope")},
      {"add a taken name", [](CKivLayers2& l) { l.Add("a"); }, Taken("a")},
      {"register a taken name", [](CKivLayers2& l) { l.AddEntry("b"); }, Taken("b")},
      {"a dummy name too long",
       [&tooLong, this](CKivLayers2& l) { l.Init(m_gd, tooLong.c_str(), 0xFF000000u); },
       "CKivLayers2::Init()  ダミーサーフェスのファイル名が長すぎます（261 バイト、260 バイトまで）。"},
  };
  // Cuts the white square {0, 0, 50, 50} down to {0, 0, 30, 50}. A refused call that reset the
  // rectangle or the colour of "a" would change this picture.
  RECT part{0, 0, 30, 200};
  // a: its white square cut to its rectangle, in red; b: a blue square.
  auto shown = [](int x, int y) {
    if (Inside(x, y, {0, 0, 30, 50})) return gfxtest::kRed;
    if (Inside(x, y, {100, 100, 150, 150})) return gfxtest::kBlue;
    return kClear;
  };
  for (const Case& c : cases) {
    CKivLayers2 layers;
    layers.Init(m_gd, m_dummy.c_str(), kKey);
    layers.Add("a");
    layers.Add("b");
    Fill(layers, "a", {0, 0, 50, 50}, 0xFFFFFFFF);
    layers.SetLayerOption("a", &part, 0xFFFF0000);
    Fill(layers, "b", {100, 100, 150, 150}, gfxtest::kBlue);
    gfxtest::Raised r = Catch([&] { c.call(layers); });
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    // Run after each refusal, this also shows that a failed call does not stop the next
    // composition.
    EXPECT_EQ(Differs(Composed(layers), shown), "") << c.what;
    // The places are still 0 and 1, and the next layer takes 2.
    layers.Add("c");
    // If the refused call had used up a place, this layer would not be at 2. With 0 and 1 disabled
    // it must be the one thing left, and disabling 2 must then empty the screen.
    Fill(layers, "c", {200, 0, 210, 10}, gfxtest::kGreen);
    layers.SetDisable(0);
    layers.SetDisable(1);
    EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return Inside(x, y, {200, 0, 210, 10}) ? gfxtest::kGreen : kClear; }),
              "")
        << c.what;
    layers.SetDisable(2);
    EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "") << c.what;
  }
}

// Add registers the layer before its dummy surface has proved usable, so after an error the name
// exists and holds place 0. A picture of the wrong size even stays as its image; a failed load
// leaves the layer without a texture.
TEST_F(SurfaceTest, ADummySurfaceThatFailsLeavesTheLayerRegistered) {
  std::string small = (m_dir.path() / "small.png").string();
  // One row short of the screen, the smallest mismatch in height.
  WritePicture(small, kWidth, kHeight - 1);
  std::string absent = (m_dir.path() / "absent.png").string();
  // The load's own failure, as the image raises it.
  auto raw = [](const std::string& file) {
    // Loads through a plain image to get the code and message that Add should wrap, so the
    // expected text need not be written out here.
    CKivImage image;
    return Catch([&] { image.CreateTextureFromFileEx(file.c_str(), 0, 0, 1, kKey, D3DX_FILTER_NONE, D3DX_FILTER_NONE); });
  };
  gfxtest::Raised absentRaw = raw(absent);
  kiv::automation::SetFault("CreateTexture", E_OUTOFMEMORY, 1);
  gfxtest::Raised faultRaw = raw(m_dummy);
  // Makes sure both loads really failed; otherwise the wrapped texts below would be built from
  // empty results.
  ASSERT_NE(absentRaw.code, 0);
  ASSERT_EQ(faultRaw.code, E_OUTOFMEMORY);

  struct Case {
    const char* what;
    std::string file;
    bool fault;
    std::string message;
    bool created;  // the layer's image, though of the wrong size
  } cases[] = {
      {"another size", small, false,
       Wrapped("x", 0, "ダミーサーフェスは画面のサイズと一致していなければいけません。"), true},
      {"no such file", absent, false, Wrapped("x", absentRaw.code, absentRaw.message), false},
      {"no texture", m_dummy, true, Wrapped("x", faultRaw.code, faultRaw.message), false},
  };
  for (const Case& c : cases) {
    CKivLayers2 layers;
    layers.Init(m_gd, c.file.c_str(), kKey);
    // Set again right before Add, because the load that supplied the expected message has already
    // met the earlier one.
    if (c.fault) kiv::automation::SetFault("CreateTexture", E_OUTOFMEMORY, 1);
    gfxtest::Raised r = Catch([&] { layers.Add("x"); });
    // The outer error carries code 0; the code of the failed load is found only in the message
    // text.
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    ASSERT_TRUE(layers.IsExist("x")) << c.what;
    if (c.created) {
      EXPECT_EQ(layers.Get("x")->GetBmpHeight(), UINT(kHeight - 1)) << c.what;
    } else {
      // The layer is enabled but has no texture, so composing it raises the texture's own error
      // until it is disabled.
      gfxtest::Raised drawn = Catch([&] { layers.OnDraw(kClear); });
      EXPECT_EQ(drawn.message, kNotCreated) << c.what;
    }
    // Still at place 0 and enabled: left out, the screen is composed.
    layers.SetDisable(0);
    EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "") << c.what;
  }
}

TEST_F(SurfaceTest, TheDummyNameIsKeptUpToItsLimit) {
  // A name of exactly 260 bytes is taken whole: the load names all of it.
  std::string name = (m_dir.path() / "").string();
  // Pads the name with 'n' so that directory, padding and the 4 bytes of ".png" add up to 260. The
  // directory may take at most 256 bytes, because the subtraction is unsigned.
  name += std::string(260 - name.size() - 4, 'n') + ".png";
  ASSERT_EQ(name.size(), 260u);
  CKivLayers2 layers;
  layers.Init(m_gd, name.c_str(), kKey);
  // No such file exists, so the load fails, and its message shows whether the name arrived uncut.
  gfxtest::Raised r = Catch([&] { layers.Add("x"); });
  EXPECT_NE(r.message.find(name), std::string::npos) << r.message;
  // One more is refused and the name before stays in use.
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  Catch([&] { layers.Init(m_gd, (name + "x").c_str(), kKey); });
  layers.Add("y");
  // Had the refused Init replaced or cut the name, this layer could not have been loaded at the
  // screen's size.
  EXPECT_EQ(int(layers.Get("y")->GetBmpWidth()), kWidth);
}

TEST_F(SurfaceTest, OtherImagesOfTheStoreAreNotComposed) {
  std::string red = (m_dir.path() / "red.png").string();
  // The picture is opaque grey in spite of its name, so it would hide the background if it were
  // composed.
  WritePicture(red, kWidth, kHeight);
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.AddFile(red.c_str());
  layers.Add("a");
  Fill(layers, "a", {10, 10, 20, 20}, gfxtest::kBlue);
  ASSERT_TRUE(layers.IsExist(red.c_str()));
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return Inside(x, y, {10, 10, 20, 20}) ? gfxtest::kBlue : kClear; }),
            "");
  // "a" is the first layer; the picture has no place.
  layers.SetDisable(0);
  EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "");
  // The store holds two images but just one layer, so index 1 is already past the end.
  EXPECT_EQ(Catch([&] { layers.SetEnable(1); }).message,
            "CKivLayers2::SetEnable()  インデックス 1 のレイヤーは存在しません。");
}

TEST_F(SurfaceTest, DeleteAllForgetsTheLayersAndTheLoan) {
  std::string red = (m_dir.path() / "red.png").string();
  WritePicture(red, kWidth, kHeight);
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.AddFile(red.c_str());
  layers.Add("a");
  layers.Add("b");
  // Leaves a change pending in the lent copy. If DeleteAll kept the loan, the next OnDraw or loan
  // would try to write this red point back.
  layers.GetRenderingSurface("a")->GetIternalBitmapData()->Set(0, 0, gfxtest::kRed);
  layers.DeleteAll();
  EXPECT_FALSE(layers.IsExist("a"));
  EXPECT_FALSE(layers.IsExist(red.c_str()));
  EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "");
  // Places start again from 0; nothing lent is written into the new "a".
  layers.Add("b");
  // Added in the opposite order, so that "a" is now at place 1; disabling 1 further down hides it
  // and shows that the old places are gone.
  layers.Add("a");
  EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "");
  Fill(layers, "a", {0, 0, 5, 5}, gfxtest::kGreen);
  layers.SetDisable(1);
  EXPECT_EQ(Differs(Composed(layers), [](int, int) { return kClear; }), "");
  EXPECT_EQ(Catch([&] { layers.SetEnable(2); }).code, 0);
  // Release empties it too, and the work image is still there to lend.
  layers.Release();
  // Works without another Init, so Release keeps the manager, the dummy name and the key.
  layers.Add("c");
  EXPECT_EQ(gfxtest::ReadPixels(*layers.GetRenderingSurface("c")), gfxtest::ReadPixels(*layers.Get("c")));
}

TEST_F(SurfaceTest, ALayerDeletedThroughTheStoreComesBackAtItsPlace) {
  CKivLayers2 layers;
  layers.Init(m_gd, m_dummy.c_str(), kKey);
  layers.Add("a");
  layers.Add("b");
  layers.GetRenderingSurface("a")->GetIternalBitmapData()->Set(0, 0, gfxtest::kRed);
  // The qualified call goes to the base class, which drops the image while the layer list keeps
  // the name and its place.
  layers.CKivImageManager::Delete("a");
  // Its place is still composed: the store says the image is gone, and
  // nothing is written into it.
  EXPECT_EQ(Catch([&] { layers.OnDraw(kClear); }).message, Missing("a"));
  // The name is still in the layer list, so it takes its old place 0 again instead of going behind
  // "b".
  layers.Add("a");
  Fill(layers, "a", {0, 0, 5, 5}, gfxtest::kGreen);
  Fill(layers, "b", {0, 0, 3, 3}, gfxtest::kBlue);
  // "a" is below "b" again, and at place 0.
  EXPECT_EQ(Differs(Composed(layers),
                    [](int x, int y) {
                      // The blue square lies within the green one, so it can be seen only if "b"
                      // is composed after "a".
                      if (Inside(x, y, {0, 0, 3, 3})) return gfxtest::kBlue;
                      return Inside(x, y, {0, 0, 5, 5}) ? gfxtest::kGreen : kClear;
                    }),
            "");
  // With "b" hidden the whole green square must appear, including (0, 0), where the old loan held
  // red. Writing that copy into the new "a" would have wiped the green.
  layers.SetDisable(1);
  EXPECT_EQ(Differs(Composed(layers), [](int x, int y) { return Inside(x, y, {0, 0, 5, 5}) ? gfxtest::kGreen : kClear; }),
            "");
  EXPECT_EQ(Catch([&] { layers.SetEnable(2); }).code, 0);
}
