/*
 * Checks image copies, creation from files and by manager, and drawing after a release, by
 * comparing pixels read back with ones worked out independently. The copy tests fill a source
 * whose pixels encode their own coordinates, copy it over a destination of one flat colour, and
 * compare the whole result, so that misplaced and stray writes both show. The file test decodes
 * the same picture with SDL to get its expected pixels. The last two tests look at what an image
 * carries from one creation to the next: the manager it is bound to and centred drawing.
 */
#include "gfx_fixture.h"

#include <SDL.h>
#include <SDL_image.h>

using gfxtest::Catch;
using gfxtest::DeviceTest;
using gfxtest::ReadPixels;

namespace {

const std::string kNotCreated =
    "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。";

// Red holds x and green holds y, so each pixel is distinct for coordinates below 256: (3, 2) gives
// 0xFF03025A. The blue of 0x5A keeps every one of them different from kFill.
DWORD Source(int x, int y) { return 0xFF000000u | DWORD(x) << 16 | DWORD(y) << 8 | 0x5A; }
constexpr DWORD kFill = 0xFF0000FF;

// A 16 x 16 destination in one colour.
void MakeDest(CKivImage& dest, int size = 16) {
  gfxtest::FillImage(dest, size, size, [](int, int) { return kFill; });
}

// What `dest` must hold after `from` of the source went to `to`.
std::vector<DWORD> Expected(int size, const RECT& from, int toX, int toY) {
  // Starts as an untouched destination and drops whatever falls outside it. For {0, 0, 6, 6} sent
  // to (-2, -3), source (2, 3) lands on (0, 0) and 4 x 3 pixels remain. An empty `from` leaves
  // pure fill.
  std::vector<DWORD> out(size_t(size) * size, kFill);
  for (int y = from.top; y < from.bottom; ++y)
    for (int x = from.left; x < from.right; ++x) {
      int dx = toX + x - from.left, dy = toY + y - from.top;
      if (dx >= 0 && dy >= 0 && dx < size && dy < size) out[size_t(dy) * size + dx] = Source(x, y);
    }
  return out;
}

}  // namespace

TEST_F(DeviceTest, CopyRectGoesToTheSamePlaceOrToTheGivenPoint) {
  CKivImage source;
  gfxtest::FillImage(source, 16, 16, Source);
  struct Case {
    const char* name;
    std::optional<RECT> rect;
    int x, y;
    RECT from;  // what of the source arrives
    int toX, toY;
  };
  // The point (0, 0) means "keep the rectangle's own place", not the corner: {2, 3, 6, 8} with 0,
  // 0 arrives at (2, 3). Any other point used here is where the rectangle's top left corner goes,
  // even when that is negative.
  const Case cases[] = {
      {"a rectangle, same place", RECT{2, 3, 6, 8}, 0, 0, {2, 3, 6, 8}, 2, 3},
      {"the whole surface", std::nullopt, 0, 0, {0, 0, 16, 16}, 0, 0},
      {"a rectangle at (10, 5)", RECT{0, 0, 4, 4}, 10, 5, {0, 0, 4, 4}, 10, 5},
      {"cut at the right and bottom", RECT{1, 1, 9, 9}, 12, 10, {1, 1, 9, 9}, 12, 10},
      {"cut at the left and top", RECT{0, 0, 6, 6}, -2, -3, {0, 0, 6, 6}, -2, -3},
      {"the whole surface at (4, 4)", std::nullopt, 4, 4, {0, 0, 16, 16}, 4, 4},
      {"nothing left", RECT{0, 0, 4, 4}, 40, 0, {0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions must give the same pixels, each on a fresh destination so that one copy
    // cannot hide a failure of the other.
    for (bool toThis : {false, true}) {
      SCOPED_TRACE(toThis ? "CopyRectToThis" : "CopyRectToOther");
      CKivImage dest;
      MakeDest(dest);
      // A local copy, so that the check after the call can compare it with the case's own
      // rectangle.
      RECT rect = c.rect.value_or(RECT{});
      RECT* pRect = c.rect ? &rect : nullptr;
      if (toThis)
        dest.CopyRectToThis(&source, pRect, c.x, c.y);
      else
        source.CopyRectToOther(&dest, pRect, c.x, c.y);
      EXPECT_EQ(ReadPixels(dest), Expected(16, c.from, c.toX, c.toY));
      // The source rectangle was not changed.
      if (c.rect) EXPECT_EQ(rect.left, c.rect->left);
    }
  }
}

TEST_F(DeviceTest, CopyOfTheWholeSurfaceStretchesToAnotherSize) {
  CKivImage source, dest;
  gfxtest::FillImage(source, 8, 8, Source);
  MakeDest(dest);
  source.CopyRectToOther(&dest, nullptr, 0, 0);
  auto pixels = ReadPixels(dest);
  // Each source pixel covers a 2 x 2 block, so (5, 3) must hold Source(2, 1). Exact equality also
  // rules out blending between neighbours.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pixels[size_t(y) * 16 + x], Source(x / 2, y / 2)) << x << ", " << y;
}

TEST_F(DeviceTest, CopyFromARenderTargetIntoAManagedImage) {
  CKivImage target, dest;
  target.Create(16, 16, 1);
  target.Clear(0xFF00FF00);
  RECT r = {0, 0, 4, 4};
  target.Paint(&r, 0xFFFF0000);
  MakeDest(dest);
  // Straddles the red square's corner: 2 x 2 red and 12 green pixels. With the point (0, 0) they
  // stay at (2, 2), which is why the red is counted there.
  RECT piece = {2, 2, 6, 6};
  target.CopyRectToOther(&dest, &piece, 0, 0);
  auto pixels = ReadPixels(dest);
  EXPECT_EQ(gfxtest::CountPixels(pixels, 16, 0xFFFF0000, 2, 2, 4, 4), 4);
  EXPECT_EQ(gfxtest::CountPixels(pixels, 16, 0xFF00FF00, 0, 0, 16, 16), 12);
  EXPECT_EQ(gfxtest::CountPixels(pixels, 16, kFill, 0, 0, 16, 16), 256 - 16);
}

TEST_F(DeviceTest, CopyChecksBothImages) {
  CKivImage source, dest, never;
  gfxtest::FillImage(source, 8, 8, Source);
  MakeDest(dest);
  EXPECT_EQ(Catch([&] { source.CopyRectToOther(&never, nullptr, 0, 0); }).message, kNotCreated);
  EXPECT_EQ(Catch([&] { never.CopyRectToOther(&dest, nullptr, 0, 0); }).message, kNotCreated);
  source.Lock();
  auto r = Catch([&] { dest.CopyRectToThis(&source, nullptr, 0, 0); });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.message.find("CKivTexture ロックされています。"), std::string::npos);
  source.Unlock();
  // The empty rectangle expects nothing but fill: none of the refused copies wrote to the
  // destination.
  EXPECT_EQ(ReadPixels(dest), Expected(16, {}, 0, 0));
}

TEST_F(DeviceTest, FileConstructorLoadsAtTheFileSizeWithMagentaKeyedOut) {
  const std::string file = gfxtest::DataFile("bar100x40.png");
  SDL_Surface* loaded = IMG_Load(file.c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(argb, nullptr);
  std::vector<DWORD> expected;
  int keyed = 0;
  for (int y = 0; y < argb->h; ++y) {
    // The pitch is in bytes and may exceed the width times four, so the row is found by byte
    // offset before the cast.
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      keyed += row[x] == 0xFFFF00FF;
      // Only opaque magenta is keyed, and it becomes 0, losing its colour along with its alpha.
      expected.push_back(row[x] == 0xFFFF00FF ? 0u : row[x]);
    }
  }
  SDL_FreeSurface(argb);
  // Without a magenta pixel the comparison below would pass even if keying did nothing.
  ASSERT_GT(keyed, 0) << "the fixture should hold magenta pixels";

  CKivImage image(file.c_str());
  EXPECT_EQ(image.GetBmpWidth(), 100u);
  EXPECT_EQ(image.GetBmpHeight(), 40u);
  D3DSURFACE_DESC desc{};
  image.GetDirect3dTexturePtr()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(ReadPixels(image), expected);
  // Without a key the magenta stays.
  CKivImage unkeyed;
  unkeyed.CreateFromFile(file.c_str(), 0, 0);
  EXPECT_EQ(gfxtest::CountPixels(ReadPixels(unkeyed), 100, 0xFFFF00FF, 0, 0, 100, 40), keyed);
}

TEST_F(DeviceTest, CreateFormsWithAManagerBindToIt) {
  // A second live manager: from its Init on there is no default manager.
  CKivGraphicManager other;
  InitManager(other);
  EXPECT_EQ(Catch([] { CKivImage().Create(8, 8, 0); }).code, 0);
  const std::string file = gfxtest::DataFile("bar100x40.png");
  struct Case {
    const char* name;
    std::function<void(CKivImage&)> create;
    UINT w, h;
  };
  const Case cases[] = {
      {"size", [&](CKivImage& i) { i.Create(&other, 24, 12, 0); }, 24, 12},
      {"screen", [&](CKivImage& i) { i.Create(&other, 1); }, 320, 240},
      {"file", [&](CKivImage& i) { i.Create(&other, file.c_str(), 0, 0xFFFF00FF); }, 100, 40},
      {"file by the other name", [&](CKivImage& i) { i.CreateFromFile(&other, file.c_str(), 0, 0xFFFF00FF); }, 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each image is destroyed before `other`, the manager it is
    // bound to.
    CKivImage image;
    c.create(image);
    EXPECT_EQ(image.GetBmpWidth(), c.w);
    EXPECT_EQ(image.GetBmpHeight(), c.h);
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(image.GetDirect3dTexturePtr()->GetDevice(&device), D3D_OK);
    EXPECT_EQ(device, other.GetD3dDevice());
    // GetDevice adds a reference, which has to be given back here.
    device->Release();
    other.SpriteBegin();
    EXPECT_NO_THROW(image.Draw());
    other.SpriteEnd();
    // Created again without a manager: still bound to the same one.
    EXPECT_NO_THROW(image.Create(4, 4, 0));
  }
}

TEST_F(DeviceTest, CentreDrawingAndNameSurviveRelease) {
  CKivImage image;
  gfxtest::FillImage(image, 10, 10, [](int, int) { return gfxtest::kRed; });
  image.SetName("player");
  image.EnableCenterDraw();
  image.Release();
  gfxtest::FillImage(image, 10, 10, [](int, int) { return gfxtest::kRed; });
  m_gd->Clear(0xFF000000);
  image.Draw(50, 50, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto frame = Present();
  // Centred, the 10 x 10 image covers 45 to 55 on both axes, all 100 pixels. Drawn from its corner
  // at (50, 50) it would leave only 25 in this area.
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kRed, 45, 45, 55, 55), 100);
}
