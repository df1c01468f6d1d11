/*
 * Checks layer objects by drawing through them, then drawing straight through the image or text
 * they hold, and comparing the two captured frames pixel for pixel. Expected values sit in case
 * tables run by a loop, with SCOPED_TRACE naming the failing row. Lifetimes are followed with
 * images and texts that bump a caller's counter when deleted, which shows that Release, not the
 * destructor, gets rid of an owned object. Frame comparisons are often paired with a count of lit
 * pixels, because two blank frames would match as well.
 */
#include "layer_fixture.h"

#include <functional>
#include <memory>

using gfxtest::Catch;
using layertest::CountedImage;
using layertest::CountedText;
using layertest::LayerTest;
using layertest::Solid;

namespace {

const char kTextNotCreated[] =
    "CKivText::Draw()  InitAndCreate() または InitAndEzCreate() を実行してください。";
const char kNoImage[] = "CKivImageLayer::Draw()  m_pImageがNULL";

bool SameFrame(const kiv::automation::PresentedFrame& a, const kiv::automation::PresentedFrame& b) {
  return a.width == b.width && a.height == b.height && a.argb == b.argb;
}

// Counts pixels that have some colour. The mask drops alpha, so opaque black 0xFF000000 counts 0
// and 0xFF000001 counts 1.
int Lit(const kiv::automation::PresentedFrame& f) {
  int n = 0;
  for (uint32_t p : f.argb) n += (p & 0x00FFFFFF) != 0;
  return n;
}

}  // namespace

// The setters OR their flag in, and left and top are the value 0, so they cannot undo right or
// bottom. Centre, then SetOption(DT_WORDBREAK), then right goes 0x1, 0x10, 0x12, because SetOption
// overwrites what was there.
TEST(TextLayerOptions, AlignmentsAddTheirFlagAndClearNothing) {
  using Step = std::function<void(CKivTextLayer&)>;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    DWORD option;
  };
  Step left = [](CKivTextLayer& l) { l.SetLeft(); };
  Step top = [](CKivTextLayer& l) { l.SetTop(); };
  Step right = [](CKivTextLayer& l) { l.SetRight(); };
  Step centre = [](CKivTextLayer& l) { l.SetCenter(); };
  Step vcentre = [](CKivTextLayer& l) { l.SetVCenter(); };
  Step bottom = [](CKivTextLayer& l) { l.SetBottom(); };
  Step none = [](CKivTextLayer& l) { l.SetOption(0); };
  Step wordBreak = [](CKivTextLayer& l) { l.SetOption(DT_WORDBREAK); };
  const Case cases[] = {
      {"right then left stays right", {right, left}, DT_RIGHT},
      {"centre and vertical centre", {centre, vcentre}, 0x5},
      {"bottom then top stays bottom", {right, bottom, top}, DT_RIGHT | DT_BOTTOM},
      {"SetOption(0) back to left and top", {centre, bottom, none}, 0},
      {"SetOption replaces, the flags add to it", {centre, wordBreak, right}, DT_WORDBREAK | DT_RIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKivTextLayer layer;
    for (const Step& s : c.steps) s(layer);
    EXPECT_EQ(layer.GetOption(), c.option);
  }
}

// The negative rows tell cutting toward zero from rounding down: -0.5 must land on 0 and -3.7 on
// -3, where rounding down would give -1 and -4.
TEST_F(LayerTest, TextLayerDrawsAtThePositionCutTowardZeroWithItsOptions) {
  CKivText text(m_gd);
  struct Case {
    float x, y;
    int atX, atY;
    DWORD option;
  };
  const Case cases[] = {
      {10.9f, -0.5f, 10, 0, 0},
      {-3.7f, 20.2f, -3, 20, 0},
      {150.99f, 100.999f, 150, 100, DT_RIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    CKivTextLayer layer(&text, "Layer 42", false);
    layer.SetOption(c.option);
    // Scale, rotation and source rectangle play no part.
    RECT src{0, 0, 3, 3};
    layer.Draw(c.x, c.y, &src, 0xFFFFFFFF, 3, 2, 0, 1, 90);
    auto viaLayer = Shot();
    text.Draw("Layer 42", c.atX, c.atY, 0xFFFFFFFF, c.option);
    auto direct = Shot();
    // One pixel further right and down. It must differ from the layer's frame, which proves the
    // comparison would notice a position off by one; for 10.9 this is x = 11, the rounded place.
    text.Draw("Layer 42", c.atX + 1, c.atY + 1, 0xFFFFFFFF, c.option);
    auto rounded = Shot();
    EXPECT_GT(Lit(direct), 0);
    EXPECT_TRUE(SameFrame(viaLayer, direct));
    EXPECT_FALSE(SameFrame(viaLayer, rounded));
  }
}

TEST_F(LayerTest, ImageLayerTakesTheBitmapSizeOnceUntilInit) {
  CKivImage small, wide;
  Solid(small, 24, 10, gfxtest::kWhite);
  Solid(wide, 40, 7, gfxtest::kWhite);
  CKivImageLayer layer(&small);
  RECT r = layer.GetRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 24);
  EXPECT_EQ(r.bottom, 10);
  // The image changes size: the rectangle taken is kept...
  Solid(small, 50, 60, gfxtest::kWhite);
  // Still 24, although the bitmap is now 50 wide: a resized image does not reach a layer that has
  // already taken its size.
  EXPECT_EQ(layer.GetRect().right, 24);
  // ...until Init, with this or another image.
  layer.Init(&wide);
  r = layer.GetRect();
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 7);
  // Handing over the same image again is enough to measure it anew, so the bottom becomes 60
  // instead of the 10 taken at first.
  layer.Init(&small);
  EXPECT_EQ(layer.GetRect().bottom, 60);
}

TEST_F(LayerTest, ImageStandInsDrawTheirImageAsTheImageLayerAndReportNoRectangle) {
  CKivImage image;
  gfxtest::FillImage(image, 32, 32, [](int x, int y) { return gfxtest::Quadrant(x, y, 32, 32); });
  struct Case {
    const char* name;
    // Returns the base type, so the loop below reaches each kind of layer through the same virtual
    // calls.
    std::function<std::unique_ptr<CKivLayerBase4>()> make;
  };
  const Case cases[] = {
      {"bitmap text", [&] { return std::make_unique<CKivBitmapTextLayer>(&image); }},
      {"animation", [&] { return std::make_unique<CKivAnimationLayer>(&image); }},
      {"image", [&] { return std::make_unique<CKivImageLayer>(&image); }},
  };
  RECT src{4, 2, 28, 30};
  // The two reference frames cover both forms of the call: a source rectangle with tint, uneven
  // scale and rotation, then a null rectangle with neutral values.
  image.Draw(90.5f, 60, &src, 0xC0FF8040, 1.5f, 2, 0.25f, 0.75f, 30);
  auto direct = Shot();
  image.Draw(40, 30, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto whole = Shot();
  ASSERT_GT(Lit(direct), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = c.make();
    layer->Draw(90.5f, 60, &src, 0xC0FF8040, 1.5f, 2, 0.25f, 0.75f, 30);
    EXPECT_TRUE(SameFrame(Shot(), direct));
    layer->Draw(40, 30, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
    EXPECT_TRUE(SameFrame(Shot(), whole));
    // The image layer is left out because it does report a size, and its rectangle would not be
    // zero.
    if (std::string(c.name) != "image") {
      RECT r = layer->GetRect();
      // The OR of the four edges is 0 only when each of them is 0.
      EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
      layer->Release();  // nothing to release: the image still draws
      image.Draw();
      EXPECT_GT(Lit(Shot()), 0);
    }
  }
}

TEST_F(LayerTest, BaseLayerAnswersMessagesAndFramesAsDefaults) {
  // A null text is enough here, since nothing in this test draws.
  CKivTextLayer layer(nullptr, "x", false);
  CKivLayerBase4& base = layer;
  EXPECT_EQ(base.SendMessageA(0x10080, ""), 0);
  EXPECT_EQ(base.SendMessageA(7, "anything"), 0);
  EXPECT_EQ(base.DoFrame(), 1);
  RECT r = base.GetRect();
  EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
}

TEST_F(LayerTest, ReleaseOfANonOwningLayerLeavesTheImageAndTextUsable) {
  int imagesGone = 0, textsGone = 0;
  auto* image = new CountedImage(imagesGone);
  Solid(*image, 16, 16, gfxtest::kWhite);
  auto* text = new CountedText(textsGone);
  text->InitAndCreate(m_gd, 12);
  CKivImageLayer imageLayer(image);
  // Passing false must behave like leaving the argument out, as the layer above does: neither one
  // owns the image.
  CKivImageLayer imageLayer2(image, false);
  CKivTextLayer textLayer(text, "kept", false);
  imageLayer.Release();
  imageLayer2.Release();
  textLayer.Release();
  EXPECT_EQ(imagesGone + textsGone, 0);
  imageLayer.Draw(0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  textLayer.Draw(50, 50, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto f = Shot();
  EXPECT_EQ(gfxtest::CountColour(f, gfxtest::kWhite, 0, 0, 16, 16), 256);
  // The frame size cancels out, leaving 160 * 40 = 6400 minus the black pixels in the region from
  // (40, 40) to (200, 80). The result is above 0 as soon as one pixel there is not black.
  EXPECT_GT(f.width * f.height - gfxtest::CountColour(f, 0xFF000000, 40, 40, 200, 80) -
                (f.width * f.height - 160 * 40),
            0);  // some of the text's pixels are lit
  // The layers outlive these deletes and are destroyed at the end of the test still holding the
  // old pointers, so their destructors must not touch the objects.
  delete image;
  delete text;
  EXPECT_EQ(imagesGone + textsGone, 2);
}

TEST_F(LayerTest, OwningLayersDeleteTheirObjectOnceWhateverIsCopiedOrReleasedTwice) {
  // Each case makes owners of one image, releases them in an order and says
  // after which release the image must be gone.
  struct Case {
    const char* name;
    // Builds the owners from a raw image pointer; the order of the vector is the order in which
    // they are released.
    std::function<std::vector<std::unique_ptr<CKivImageLayer>>(CKivImage*)> owners;
    size_t goneAfter;  // releases (of owners in order, each twice) before it is deleted
  };
  using Owners = std::vector<std::unique_ptr<CKivImageLayer>>;
  const Case cases[] = {
      {"one owner",
       [](CKivImage* i) {
         Owners o;
         o.push_back(std::make_unique<CKivImageLayer>(i, true));
         return o;
       },
       1},
      {"an owner and its copy",
       [](CKivImage* i) {
         Owners o;
         o.push_back(std::make_unique<CKivImageLayer>(i, true));
         o.push_back(std::make_unique<CKivImageLayer>(*o[0]));
         return o;
       },
       2},
      {"an owner assigned to a layer of another image",
       [](CKivImage* i) {
         Owners o;
         o.push_back(std::make_unique<CKivImageLayer>(i, true));
         // Starts without an image, so the assignment that follows is what makes it an owner.
         o.push_back(std::make_unique<CKivImageLayer>());
         *o[1] = *o[0];
         return o;
       },
       2},
      {"two owners made separately",
       [](CKivImage* i) {
         Owners o;
         o.push_back(std::make_unique<CKivImageLayer>(i, true));
         // Neither layer knows of the other, yet the image must survive the first release, so
         // owners have to be counted per image and not per chain of copies.
         o.push_back(std::make_unique<CKivImageLayer>(i, true));
         return o;
       },
       2},
      {"an owner set up by Init",
       [](CKivImage* i) {
         Owners o;
         // The owning flag is given before there is an image, and must apply to the one Init
         // brings.
         o.push_back(std::make_unique<CKivImageLayer>(nullptr, true));
         o.back()->Init(i);
         return o;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int gone = 0;
    auto* image = new CountedImage(gone);
    Solid(*image, 8, 8, gfxtest::kWhite);
    Owners owners = c.owners(image);
    for (size_t i = 0; i < owners.size(); ++i) {
      // The others still draw it until the last has released it.
      for (size_t j = i; j < owners.size(); ++j)
        owners[j]->Draw(0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
      // The second call must not use up another owner's share. With an owner and its copy, that
      // would delete the image after owner 0, while owner 1 still has to draw it.
      owners[i]->Release();
      owners[i]->Release();
      // With goneAfter 2, owner 0 gives 1 >= 2, so 0 deletions are expected; owner 1 gives 2 >= 2,
      // so 1.
      EXPECT_EQ(gone, i + 1 >= c.goneAfter ? 1 : 0) << "after owner " << i;
      auto r = Catch([&] { owners[i]->Draw(0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
      EXPECT_EQ(r.message, kNoImage);
    }
    // Destroying layers that have already released must not delete the image a second time.
    owners.clear();
    EXPECT_EQ(gone, 1);
  }
}

TEST_F(LayerTest, DestroyingAnOwningLayerLeavesItsObjectToRelease) {
  int imagesGone = 0, textsGone = 0;
  auto* image = new CountedImage(imagesGone);
  Solid(*image, 8, 8, gfxtest::kWhite);
  auto* text = new CountedText(textsGone);
  {
    CKivImageLayer owner(image, true);
    CKivTextLayer textOwner(text, "t", true);
    CKivImageLayer copy(owner);
    // The copy gives up its share while the first owner still holds one, so nothing is deleted
    // here; the owner then goes out of scope without a Release.
    copy.Release();
  }
  EXPECT_EQ(imagesGone + textsGone, 0);
  // A later owner may still take and release them.
  CKivImageLayer(image, true).Release();
  CKivTextLayer(text, "t", true).Release();
  // One release was enough, so the owner destroyed above no longer counts: its destructor gave up
  // the share without deleting the image.
  EXPECT_EQ(imagesGone, 1);
  EXPECT_EQ(textsGone, 1);
}

TEST_F(LayerTest, TextLayerCopiesShareTheOwnedTextAndItsString) {
  int gone = 0;
  auto* text = new CountedText(gone);
  text->InitAndCreate(m_gd, 12);
  CKivTextLayer owner(text, "shared", true);
  // Set before the copy is made, so the copy must carry DT_RIGHT as well as the string.
  owner.SetRight();
  CKivTextLayer copy(owner);
  owner.Release();
  EXPECT_EQ(gone, 0);
  copy.Draw(100, 10, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto viaCopy = Shot();
  // The raw pointer is still good at this point because the copy has not released its share.
  text->Draw("shared", 100, 10, 0xFFFFFFFF, DT_RIGHT);
  EXPECT_TRUE(SameFrame(viaCopy, Shot()));
  copy.Release();
  EXPECT_EQ(gone, 1);
  auto r = Catch([&] { copy.Draw(0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
  EXPECT_EQ(r.message, "CKivTextLayer::Draw()  m_pTextがNULL");
}

TEST_F(LayerTest, TextLayerFromAStringDrawsInTheDefaultFont) {
  CKivTextLayer layer("from a string");
  layer.Draw(20, 30, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto viaLayer = Shot();
  // Never given a font or size, so it draws with the defaults the layer's own text is expected to
  // use.
  CKivText reference;
  reference.Draw("from a string", 20, 30, 0xFFFFFFFF, 0);
  auto direct = Shot();
  EXPECT_GT(Lit(direct), 0);
  EXPECT_TRUE(SameFrame(viaLayer, direct));
  layer.Release();  // its own text object goes (the leak check sees it otherwise)
}

// Derives from GfxTest directly and so skips the set-up of LayerTest, which the text layer in the
// test above relies on to draw.
class NoManagerTest : public gfxtest::GfxTest {};

TEST_F(NoManagerTest, TextLayerFromAStringCannotDraw) {
  CKivTextLayer layer("no manager yet");
  auto r = Catch([&] { layer.Draw(0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, kTextNotCreated);
  // The constructor made a text object even though drawing was refused, so it still has to be
  // released.
  layer.Release();
}
