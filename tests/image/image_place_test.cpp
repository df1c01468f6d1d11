// An image whose size is not a power of two, placed whole into another: only
// the picture arrives, not the unused edge of its texture.
#include "gfx_fixture.h"

using gfxtest::DeviceTest;
using gfxtest::ReadPixels;

TEST_F(DeviceTest, PlacedWholeImageCopiesThePictureNotItsTexturesEdge) {
  auto source = [](int x, int y) { return 0xFF000000u | DWORD(x * 20) << 16 | DWORD(y * 20) << 8; };
  constexpr DWORD kFill = 0xFF0000FF;
  CKivImage picture, dest;
  gfxtest::FillImage(picture, 12, 10, source);  // in a 16 x 16 texture
  gfxtest::FillImage(dest, 32, 32, [](int, int) { return kFill; });
  picture.CopyRectToOther(&dest, nullptr, 4, 4);
  std::vector<DWORD> px = ReadPixels(dest);
  auto at = [&](int x, int y) { return px[size_t(y) * 32 + size_t(x)]; };
  EXPECT_EQ(at(4, 4), source(0, 0));
  EXPECT_EQ(at(15, 13), source(11, 9));
  EXPECT_EQ(at(16, 4), kFill) << "right of the picture";
  EXPECT_EQ(at(4, 14), kFill) << "below the picture";
  EXPECT_EQ(at(19, 19), kFill);
}
