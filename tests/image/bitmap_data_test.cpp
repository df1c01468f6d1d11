#include "gfx_fixture.h"

using gfxtest::Catch;
using gfxtest::CountPixels;
using gfxtest::DeviceTest;
using gfxtest::ReadPixels;

namespace {

// Compared as a whole with the message of the exception, so the \r\n pairs and the two leading
// spaces count.
const std::string kLocked =
    "CKivTexture ロックされています。ロックを開放してください。\r\n\r\n考えられる可能性 :\r\n"
    "  CKivInternalBitmapData::Release() の呼び出し漏れ。";
const std::string kRenderTarget =
    "レンダリングターゲットな CKivImage の BitmapData は取得・変更出来ません。"
    "他の CKivImage へのコピーを行ってから取得・変更してください。";

// Encodes the position in the colour, so a read from the wrong pixel shows up: alpha is x + 1, the
// second lowest byte y, the lowest x. Pattern(2, 3) is 0x03000302. Positions stay distinct while x
// is below 255 and y below 256.
DWORD Pattern(int x, int y) { return 0x01000000u * DWORD(x + 1) | DWORD(y) << 8 | DWORD(x); }

// True when the texture draws, i.e. its surface is not held locked.
bool Draws(CKivImage& image) {
  // Only RokCommonException counts as a refusal to draw; an exception of another type passes
  // through and fails the test.
  try {
    image.Draw(0, 0, 0xFFFFFFFF);
    return true;
  } catch (const RokCommonException&) {
    return false;
  }
}

// The whole allocated level-0 surface, also beyond the image's size.
std::vector<DWORD> Allocated(CKivImage& image, int* pWidth) {
  D3DSURFACE_DESC desc{};
  image.GetSurfacePtr()->GetDesc(&desc);
  *pWidth = int(desc.Width);
  // Sized from the surface description instead of the image, so rows and columns past the image's
  // edge count as in range.
  CKivLockedRectIterator all(image.GetSurfacePtr(), int(desc.Width), int(desc.Height), nullptr);
  std::vector<DWORD> out;
  for (int y = 0; y < int(desc.Height); ++y) {
    const DWORD* line = all.GetLine(y, D3DLOCK_READONLY);
    // Copied while the lock is held, since the row pointer is only good until the unlock.
    out.insert(out.end(), line, line + desc.Width);
  }
  all.Unlock();
  return out;
}

}  // namespace

TEST_F(DeviceTest, PixelsRoundTripExactly) {
  CKivImage image;
  gfxtest::FillImage(image, 12, 7, Pattern);
  CKivBitmapData* data = image.GetIternalBitmapData();
  EXPECT_EQ(data->GetWidth(), 12);
  EXPECT_EQ(data->GetHeight(), 7);
  EXPECT_EQ(data->Get(0, 0), Pattern(0, 0));
  EXPECT_EQ(data->Get(11, 6), Pattern(11, 6));
  for (DWORD value : {0x00000000u, 0x00FFFFFFu, 0x80402010u, 0xFFFFFFFFu, 0x7F00FF01u}) {
    data->Set(5, 3, value);
    EXPECT_EQ(data->Get(5, 3), value);
    int ok = -1;
    EXPECT_EQ(data->GetNE(5, 3, &ok), value);
    EXPECT_EQ(ok, 1);
  }
  // The left and upper neighbours must keep their pattern after the writes to (5, 3).
  EXPECT_EQ(data->Get(4, 3), Pattern(4, 3));
  EXPECT_EQ(data->Get(5, 2), Pattern(5, 2));
  EXPECT_TRUE(Draws(image));
}

TEST_F(DeviceTest, PositionsOutsideTheImage) {
  CKivImage image;
  gfxtest::FillImage(image, 10, 6, Pattern);  // allocated 16 x 8
  CKivBitmapData* data = image.GetIternalBitmapData();
  int allocatedWidth = 0;
  const auto before = Allocated(image, &allocatedWidth);
  // (10, 0), (0, 6) and (12, 2) lie inside the 16 x 8 allocation but outside the 10 x 6 image, so
  // the check must use the image's size.
  const int points[][2] = {{-1, 0}, {10, 0}, {0, 6}, {0, -1}, {12, 2}, {-3, -3}};
  for (const auto& p : points) {
    SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1]);
    auto r = Catch([&] { data->Get(p[0], p[1]); });
    EXPECT_EQ(r.code, 0x12800003);
    EXPECT_EQ(r.message, "CKivInternalBitmapData::Get(" + std::to_string(p[0]) + "," +
                             std::to_string(p[1]) + ") は失敗しました。");
    EXPECT_TRUE(Draws(image));

    // Starts at neither 0 nor 1, so the 0 expected below must have been written by GetNE.
    int ok = 7;
    EXPECT_EQ(data->GetNE(p[0], p[1], &ok), 0u);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(Draws(image));

    data->Set(p[0], p[1], 0xFFABCDEF);
    EXPECT_TRUE(Draws(image));
    EXPECT_EQ(data->GetPtr(p[0], p[1], 0), nullptr);
    // Lets the next point start unlocked, whether or not the refused GetPtr took the lock.
    data->Unlock();
  }
  // Nothing was written, not even in the texture's unused columns.
  EXPECT_EQ(Allocated(image, &allocatedWidth), before);
}

TEST_F(DeviceTest, FillClipsToTheImage) {
  struct Case {
    RECT rect;
    int filled;
    RECT where;  // where the filled pixels are
  };
  // Covers overhang, rectangles wholly outside, zero width and swapped edges. {3, 2, 100, 100} is
  // cut to {3, 2, 16, 16}, which leaves 13 * 14 = 182 pixels.
  const Case cases[] = {
      {{-5, -5, 10, 10}, 100, {0, 0, 10, 10}},
      {{16, 0, 20, 4}, 0, {}},
      {{4, 4, 4, 8}, 0, {}},
      {{0, 16, 4, 20}, 0, {}},
      {{3, 2, 100, 100}, 13 * 14, {3, 2, 16, 16}},
      {{2, 8, 6, 4}, 0, {}},
      {{0, 0, 16, 16}, 256, {0, 0, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.left << ", " << c.rect.top << ", " << c.rect.right
                                      << ", " << c.rect.bottom);
    CKivImage image;
    image.Create(16, 16, 0);
    image.GetIternalBitmapData()->Fill(0xFF00FF00, c.rect);
    EXPECT_TRUE(Draws(image));
    auto pixels = ReadPixels(image);
    // The count over the whole image and the count within the expected area must agree, which
    // rules out filled pixels elsewhere.
    EXPECT_EQ(CountPixels(pixels, 16, 0xFF00FF00, 0, 0, 16, 16), c.filled);
    EXPECT_EQ(CountPixels(pixels, 16, 0xFF00FF00, c.where.left, c.where.top, c.where.right,
                          c.where.bottom),
              c.filled);
  }
}

// Lines short and long, in colours whose four bytes differ and in ones whose
// bytes are all alike: exactly the rectangle takes the colour.
TEST_F(DeviceTest, FillWritesExactlyTheRectangleInAnyColour) {
  const DWORD background = 0xFF0A0B0C;
  for (DWORD colour : {DWORD(0xFF123456), DWORD(0), DWORD(0xFFFFFFFF), DWORD(0x01020304)})
    for (LONG width : {1, 15, 16, 17, 33, 64, 97}) {
      SCOPED_TRACE(::testing::Message() << std::hex << colour << std::dec << ", " << width << " wide");
      CKivImage image;
      image.Create(100, 3, 0);
      CKivBitmapData* data = image.GetIternalBitmapData();
      data->Fill(background);
      // Row 0, two columns on the left and at least one on the right stay background; the widest
      // case ends at column 99 of 100.
      data->Fill(colour, RECT{2, 1, 2 + width, 3});
      auto pixels = ReadPixels(image);
      EXPECT_EQ(CountPixels(pixels, 100, colour, 2, 1, 2 + width, 3), 2 * width);
      EXPECT_EQ(CountPixels(pixels, 100, colour, 0, 0, 100, 3), 2 * width);
      // Catches neighbours changed to some third value: at width 33, 66 pixels take the colour and
      // 234 must still be background.
      EXPECT_EQ(CountPixels(pixels, 100, background, 0, 0, 100, 3), 300 - 2 * width);
    }
}

TEST_F(DeviceTest, FillOfTheWholeImageStopsAtItsSize) {
  CKivImage image;
  image.Create(10, 6, 0);  // allocated 16 x 8
  image.GetIternalBitmapData()->Fill(0xFF123456);
  int w = 0;
  auto all = Allocated(image, &w);
  // Counts over all 16 x 8 allocated pixels; more than 10 * 6 = 60 would mean the fill ran into
  // the margin.
  EXPECT_EQ(CountPixels(all, w, 0xFF123456, 0, 0, w, 8), 60);
  EXPECT_EQ(CountPixels(all, w, 0xFF123456, 0, 0, 10, 6), 60);
}

TEST_F(DeviceTest, LockIsHeldUntilUnlockAndOwnOperationsUnlockAtTheirEnd) {
  CKivImage image;
  gfxtest::FillImage(image, 8, 8, Pattern);
  CKivBitmapData* data = image.GetIternalBitmapData();

  DWORD* line = data->GetLine(3, 0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line[2], Pattern(2, 3));
  EXPECT_EQ(Catch([&] { image.Draw(); }).message, kLocked);
  // A row out of range gives null but does not end the lock taken by the earlier GetLine.
  EXPECT_EQ(data->GetLine(8, 0), nullptr);
  EXPECT_EQ(data->GetHorizontalLine(-1, 0), nullptr);
  EXPECT_EQ(data->GetHorizontalLine(7, 0), data->GetLine(7, 0));
  EXPECT_FALSE(Draws(image));
  data->Unlock();
  EXPECT_TRUE(Draws(image));

  // Not counted: Set after Lock leaves the surface unlocked; GetPtr locks again.
  data->Lock(0);
  data->Set(1, 1, 0xFF000001);
  EXPECT_TRUE(Draws(image));
  DWORD* p = data->GetPtr(1, 1, D3DLOCK_READONLY);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0xFF000001u);
  EXPECT_FALSE(Draws(image));
  // A nested lock does nothing, whatever its flags.
  data->Lock(D3DLOCK_READONLY);
  // The same address as before shows the surface was not locked afresh.
  EXPECT_EQ(data->GetPtr(1, 1, 0), p);
  data->Release();
  EXPECT_TRUE(Draws(image));

  {
    CKivBitmapDataLocker locker(*data, 0);
    EXPECT_FALSE(Draws(image));
  }
  EXPECT_TRUE(Draws(image));
  // Each Fill, Get and GetNE ends unlocked too.
  for (auto op : std::vector<std::function<void()>>{
           [&] { data->Fill(0xFF000002); }, [&] { data->Get(0, 0); },
           [&] { int ok; data->GetNE(0, 0, &ok); }}) {
    // Locked beforehand, so each operation has to end a lock it did not take itself.
    data->Lock(0);
    op();
    EXPECT_TRUE(Draws(image));
  }
}

TEST_F(DeviceTest, RenderTargetSurfacesAreRefused) {
  CKivImage image;
  image.Create(16, 16, 1);
  // Building the accessor on a render target succeeds; the refusal comes with each operation, and
  // GetNE raises too instead of reporting through its flag.
  CKivBitmapData data(&image, nullptr);
  int ok = 0;
  for (auto op : std::vector<std::function<void()>>{
           [&] { data.Lock(0); }, [&] { data.Get(0, 0); }, [&] { data.GetNE(0, 0, &ok); },
           [&] { data.Set(0, 0, 1); }, [&] { data.Fill(1); }, [&] { data.GetLine(0, 0); }}) {
    auto r = Catch(op);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, kRenderTarget);
    EXPECT_TRUE(Draws(image));
  }
  // A file loaded with a flag other than 1 is a render target filled by locking.
  CKivImage loaded;
  loaded.Create(gfxtest::DataFile("bar100x40.png").c_str(), 2, 0xFFFF00FF);
  EXPECT_EQ(Catch([&] { loaded.Clear(0); }).message, kRenderTarget);
}

TEST_F(DeviceTest, AccessorOnASurfaceRectangle) {
  CKivImage image;
  gfxtest::FillImage(image, 16, 16, Pattern);
  const RECT piece = {4, 2, 8, 6};
  {
    // Coordinates count from the piece's corner: (0, 0) is image pixel (4, 2), and (3, 3) is (7,
    // 5).
    CKivLockedRectIterator it(image.GetSurfacePtr(), 4, 4, &piece);
    EXPECT_EQ(it.Get(0, 0), Pattern(4, 2));
    EXPECT_EQ(it.Get(3, 3), Pattern(7, 5));
    it.Set(1, 0, 0xFFFEFDFC);
    // Image pixel (8, 2) exists, but x = 4 is past the accessor's width of 4.
    EXPECT_EQ(Catch([&] { it.Get(4, 0); }).code, 0x12800003);
    // Not the texture's own accessor: the texture keeps drawing while it holds the lock.
    it.Lock(0);
    EXPECT_TRUE(Draws(image));
  }
  // The destructor unlocked it.
  EXPECT_EQ(image.GetIternalBitmapData()->Get(5, 2), 0xFFFEFDFCu);
}

TEST_F(DeviceTest, FailedLockRaisesWithItsResultAndLeavesTheTextureUsable) {
  CKivImage image;
  gfxtest::FillImage(image, 8, 8, Pattern);
  // Set after the image is filled, so that the fault meets the Get below; it is used up there, and
  // the later Get succeeds.
  kiv::automation::SetFault("LockRect", D3DERR_INVALIDCALL, 1);
  auto r = Catch([&] { image.GetIternalBitmapData()->Get(1, 1); });
  EXPECT_EQ(r.code, D3DERR_INVALIDCALL);
  EXPECT_EQ(r.message, "CKivBitmapData::CKivBitmapData()  pSurface->LockRect()に失敗");
  EXPECT_TRUE(Draws(image));
  EXPECT_EQ(image.GetIternalBitmapData()->Get(1, 1), Pattern(1, 1));
}

TEST_F(DeviceTest, AccessorOfATextureNeverCreated) {
  CKivImage image;
  // Here the constructor itself raises, unlike for a render target, where the first operation
  // does.
  auto r = Catch([&] { CKivBitmapData data(&image, nullptr); });
  EXPECT_EQ(r.message,
            "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。");
  EXPECT_EQ(Catch([&] { image.GetIternalBitmapData(); }).message, r.message);
}

// A fill through an accessor on a part of a surface lands in that part,
// clipped to the accessor's area, whether the accessor was locked before or
// not; a lock that fails fails the fill with its own message, writing nothing.
TEST_F(DeviceTest, FillThroughAnAccessorOnASurfaceRectangle) {
  const RECT piece = {4, 2, 8, 6};
  struct Case {
    RECT fill;
    RECT where;  // in the accessor's area
  } cases[] = {
      {{-1, -1, 2, 2}, {0, 0, 2, 2}},
      {{1, 1, 10, 10}, {1, 1, 4, 4}},
      {{0, 0, 4, 4}, {0, 0, 4, 4}},
      {{3, 0, 2, 4}, {}},
  };
  for (bool lockedBefore : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.fill.left << ", " << c.fill.top << ", " << c.fill.right << ", "
                                        << c.fill.bottom << (lockedBefore ? ", locked before" : ""));
      CKivImage image;
      gfxtest::FillImage(image, 16, 16, Pattern);
      {
        CKivLockedRectIterator it(image.GetSurfacePtr(), 4, 4, &piece);
        if (lockedBefore) it.Lock(0);
        it.Fill(0xFF00FF00, c.fill);
      }
      CKivBitmapData* data = image.GetIternalBitmapData();
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          int ax = x - piece.left, ay = y - piece.top;
          bool filled = ax >= c.where.left && ax < c.where.right && ay >= c.where.top && ay < c.where.bottom;
          ASSERT_EQ(data->Get(x, y), filled ? 0xFF00FF00u : Pattern(x, y)) << x << "," << y;
        }
    }
  CKivImage image;
  gfxtest::FillImage(image, 8, 8, Pattern);
  kiv::automation::SetFault("LockRect", D3DERR_INVALIDCALL, 1);
  auto r = Catch([&] { image.GetIternalBitmapData()->Fill(0); });
  EXPECT_EQ(r.code, D3DERR_INVALIDCALL);
  EXPECT_EQ(r.message, "CKivBitmapData::CKivBitmapData()  pSurface->LockRect()に失敗");
  EXPECT_TRUE(Draws(image));
  EXPECT_EQ(image.GetIternalBitmapData()->Get(7, 7), Pattern(7, 7));
}

// Images made one after the other on the memory of images gone (as the pixel
// hit test makes them): each starts all transparent black, its unused
// columns too, and a clear to zero after drawing leaves nothing behind.
TEST_F(DeviceTest, NewImagesOnTheMemoryOfImagesGoneStartBlack) {
  for (int round = 0; round < 3; ++round) {
    {
      CKivImage used;
      gfxtest::FillImage(used, 200, 100, [](int x, int y) { return DWORD(0xFF000000u | DWORD(x * 131 + y)); });
    }
    CKivImage image;
    image.Create(200, 100, 0);
    int w = 0;
    auto all = Allocated(image, &w);
    ASSERT_EQ(CountPixels(all, w, 0, 0, 0, w, int(all.size()) / w), int(all.size())) << "round " << round;
    image.GetIternalBitmapData()->Fill(0xFF123456, RECT{10, 10, 50, 30});
    image.Clear(0);
    all = Allocated(image, &w);
    ASSERT_EQ(CountPixels(all, w, 0, 0, 0, w, int(all.size()) / w), int(all.size())) << "round " << round;
  }
}
