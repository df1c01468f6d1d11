/*
 * Tests of sprite drawing at two levels: the arguments that reach the device's sprite call, read
 * from the trace, and the pixels that come out, read from the presented frame. The argument test
 * clears and enables the trace around one draw per case; the picture tests clear the screen, draw,
 * then call Present and probe the frame. The last tests cover drawing without a texture and a
 * sprite call that is made to fail.
 */
#include "gfx_fixture.h"

#include <cmath>

using gfxtest::Catch;
using gfxtest::DeviceTest;
using gfxtest::kBlue;
using gfxtest::kGreen;
using gfxtest::kRed;
using gfxtest::kWhite;

namespace {

// Reads the trace as it stands, without clearing it or switching it on. The caller has to clear
// and enable it before drawing, or draws of an earlier case are counted too.
std::vector<kiv::automation::D3dTraceEntry> SpriteDraws() {
  std::vector<kiv::automation::D3dTraceEntry> out;
  for (const auto& e : kiv::automation::D3dTrace())
    if (e.kind == kiv::automation::D3dTraceEntry::SpriteDraw) out.push_back(e);
  return out;
}

struct Probe {
  int x, y;
  DWORD colour;  // compared without alpha
};

// No probe of a drawn pixel expects this grey, so any pixel that differs from it can be counted as
// drawn.
constexpr DWORD kBackground = 0xFF303030;

}  // namespace

// Centre and translation are in screen pixels, after scaling. A 32 x 16 piece at scale 2 with
// centre 0.5 turns about (32 * 2 * 0.5, 16 * 2 * 0.5) = (32, 16). The angle goes in as degrees and
// arrives as radians with its sign reversed: 90 becomes -1.5707963.
TEST_F(DeviceTest, SpriteDrawArguments) {
  CKivImage sheet, bar;
  gfxtest::FillImage(sheet, 64, 32, [](int x, int y) { return gfxtest::Quadrant(x, y, 64, 32); });
  bar.Create(m_gd, gfxtest::DataFile("bar100x40.png").c_str(), 0, 0xFFFF00FF);
  struct Case {
    const char* name;
    CKivImage* image;
    bool centre;
    float x, y;
    std::optional<RECT> rect;
    float scale, cx, cy, angle;
    RECT expectRect;
    D3DXVECTOR2 expectCentre, expectTranslation;
    float expectRotation;
  };
  // Centre drawing subtracts half of the scaled image: for 100 x 40 at scale 2, (320 - 100, 240 -
  // 40) = (220, 200). With a 10 x 10 piece at scale 1 the shift is still that of the whole image,
  // (320 - 50, 240 - 20) = (270, 220), while the rotation centre follows the piece, (5, 5).
  const Case cases[] = {
      {"piece, scale 2, 90 degrees", &sheet, false, 5, 6, RECT{0, 0, 32, 16}, 2, 0.5f, 0.5f, 90,
       {0, 0, 32, 16}, {32, 16}, {5, 6}, -1.5707963f},
      {"whole image by default", &sheet, false, 7, 8, std::nullopt, 1, 0.5f, 0.5f, 0,
       {0, 0, 64, 32}, {32, 16}, {7, 8}, 0},
      {"corner as centre, -45 degrees", &sheet, false, 0, 0, RECT{8, 4, 24, 20}, 1, 0, 0, -45,
       {8, 4, 24, 20}, {0, 0}, {0, 0}, 0.78539815f},
      {"centred, scale 2", &bar, true, 320, 240, std::nullopt, 2, 0.5f, 0.5f, 0,
       {0, 0, 100, 40}, {100, 40}, {220, 200}, 0},
      {"centred piece shifts by the whole image", &bar, true, 320, 240, RECT{0, 0, 10, 10}, 1,
       0.5f, 0.5f, 0, {0, 0, 10, 10}, {5, 5}, {270, 220}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Centre drawing is a state of the image, and `bar` serves two cases, so each case sets it
    // from scratch.
    c.image->DisableCenterDraw();
    if (c.centre) c.image->EnableCenterDraw();
    kiv::automation::ClearD3dTrace();
    kiv::automation::EnableD3dTrace(true);
    c.image->Draw(c.x, c.y, c.rect ? &*c.rect : nullptr, 0xC0FFEE00, c.scale, c.scale, c.cx, c.cy,
                  c.angle);
    kiv::automation::EnableD3dTrace(false);
    auto draws = SpriteDraws();
    // Fatal, because draws[0] is read next.
    ASSERT_EQ(draws.size(), 1u);
    const auto& d = draws[0];
    EXPECT_EQ(d.texture, c.image->GetDirect3dTexturePtr());
    // Also fatal: these four are dereferenced below and would be empty if the draw had passed no
    // such argument.
    ASSERT_TRUE(d.srcRect && d.scaling && d.rotationCenter && d.translation);
    EXPECT_EQ(d.srcRect->left, c.expectRect.left);
    EXPECT_EQ(d.srcRect->top, c.expectRect.top);
    EXPECT_EQ(d.srcRect->right, c.expectRect.right);
    EXPECT_EQ(d.srcRect->bottom, c.expectRect.bottom);
    EXPECT_FLOAT_EQ(d.scaling->x, c.scale);
    EXPECT_FLOAT_EQ(d.scaling->y, c.scale);
    EXPECT_FLOAT_EQ(d.rotationCenter->x, c.expectCentre.x);
    EXPECT_FLOAT_EQ(d.rotationCenter->y, c.expectCentre.y);
    EXPECT_FLOAT_EQ(d.translation->x, c.expectTranslation.x);
    EXPECT_FLOAT_EQ(d.translation->y, c.expectTranslation.y);
    EXPECT_NEAR(d.rotation, c.expectRotation, 1e-6);
    EXPECT_EQ(d.color, 0xC0FFEE00u);
  }
}

// The probes sit on both sides of each edge. At (10, 10) a 32 x 32 image covers pixels 10 to 41
// and its quadrants meet between 25 and 26; centred at (100, 100) it starts at 100 - 16 = 84 and
// ends at 115.
TEST_F(DeviceTest, SpritePictures) {
  CKivImage image;
  gfxtest::FillImage(image, 32, 32, [](int x, int y) { return gfxtest::Quadrant(x, y, 32, 32); });
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<Probe> probes;
    int drawnPixels;  // pixels that differ from the background, -1: not counted
  };
  // Turned cases are not counted, and their probes keep away from the edges. About its corner at
  // 45 degrees the image reaches 32 * 1.414 = 45 pixels to the right, so (290, 100) is inside and
  // (298, 100) outside.
  const Case cases[] = {
      {"natural size", [&] { image.Draw(10, 10, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); },
       {{10, 10, kRed}, {25, 25, kRed}, {26, 10, kGreen}, {10, 26, kBlue}, {41, 41, kWhite},
        {9, 10, kBackground}, {42, 41, kBackground}, {41, 42, kBackground}},
       32 * 32},
      {"whole image at the origin", [&] { image.Draw(); },
       {{0, 0, kRed}, {31, 31, kWhite}, {32, 0, kBackground}},
       32 * 32},
      {"centred",
       [&] {
         image.EnableCenterDraw();
         image.Draw(100, 100, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
         // The image is shared by the cases, so the flag must not stay on for those that follow.
         image.DisableCenterDraw();
       },
       {{84, 84, kRed}, {115, 115, kWhite}, {83, 84, kBackground}, {116, 115, kBackground}},
       32 * 32},
      {"scaled by 2 and by 1/2",
       [&] {
         // Covers 10 to 73 each way, with the quadrants meeting between 41 and 42.
         image.Draw(10, 10, nullptr, 0xFFFFFFFF, 2, 2, 0.5f, 0.5f, 0);
         // Only the width is halved: 16 columns from 200 to 215, 32 rows from 10 to 41. The two
         // pictures do not overlap, so their areas add up.
         image.Draw(200, 10, nullptr, 0xFFFFFFFF, 0.5f, 1, 0.5f, 0.5f, 0);
       },
       {{10, 10, kRed}, {41, 41, kRed}, {42, 42, kWhite}, {73, 73, kWhite}, {74, 73, kBackground},
        {200, 10, kRed}, {215, 41, kWhite}, {216, 41, kBackground}},
       64 * 64 + 16 * 32},
      {"turned by 90 degrees about its middle",
       [&] { image.Draw(150, 20, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 90); },
       // Counter-clockwise: the top-right quadrant comes to the top-left.
       {{158, 28, kGreen}, {174, 28, kWhite}, {158, 44, kRed}, {174, 44, kBlue},
        {148, 36, kBackground}, {184, 36, kBackground}, {166, 18, kBackground}},
       -1},
      {"turned by 45 degrees about its corner",
       [&] { image.Draw(250, 100, nullptr, 0xFFFFFFFF, 1, 1, 0, 0, 45); },
       {{255, 100, kRed}, {272, 80, kGreen}, {272, 120, kBlue}, {290, 100, kWhite},
        {250, 90, kBackground}, {250, 110, kBackground}, {298, 100, kBackground}},
       -1},
      {"tinted",
       [&] { image.Draw(10, 10, nullptr, 0xFFFF8000, 1, 1, 0.5f, 0.5f, 0); },
       {{12, 12, 0xFF0000}, {28, 12, 0x008000}, {12, 28, 0x000000}, {28, 28, 0xFF8000}},
       32 * 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gd->Clear(kBackground);
    c.draw();
    auto frame = Present();
    for (const Probe& p : c.probes) {
      DWORD got = frame.At(p.x, p.y) & 0xFFFFFF;
      DWORD want = p.colour & 0xFFFFFF;
      // Tinting multiplies by 128/255: one step either way is the device's rounding.
      bool near = std::abs(int(got >> 8 & 255) - int(want >> 8 & 255)) <= 1 &&
                  (got & 0xFF00FF) == (want & 0xFF00FF);
      EXPECT_TRUE(near) << "at (" << p.x << ", " << p.y << "): " << std::hex << got << " for "
                        << want;
    }
    if (c.drawnPixels >= 0) {
      // Counts what is no longer background over the whole screen, which also finds stray pixels
      // that no probe looks at.
      int drawn = gfxtest::kWidth * gfxtest::kHeight -
                  gfxtest::CountColour(frame, kBackground, 0, 0, gfxtest::kWidth, gfxtest::kHeight);
      EXPECT_EQ(drawn, c.drawnPixels);
    }
  }
}

// White at alpha 0x80 over black gives 255 * 128 / 255 = 128. The image covers 4 to 11, so (12,
// 12) is the first pixel past its corner and stays black.
TEST_F(DeviceTest, HalfTransparentOverTheBackground) {
  CKivImage image;
  gfxtest::FillImage(image, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  m_gd->Clear(0xFF000000);
  image.Draw(4, 4, nullptr, 0x80FFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto frame = Present();
  for (int c : {int(frame.At(4, 4) >> 16 & 255), int(frame.At(11, 11) & 255)})
    EXPECT_NEAR(c, 128, 1);
  EXPECT_EQ(frame.At(12, 12) & 0xFFFFFF, 0u);
}

// Turning, uneven scaling, transparency, tint and centring in one frame, compared with a stored
// picture.
TEST_F(DeviceTest, ScenePicture) {
  CKivImage image, bar;
  gfxtest::FillImage(image, 32, 32, [](int x, int y) { return gfxtest::Quadrant(x, y, 32, 32); });
  bar.Create(gfxtest::DataFile("bar100x40.png").c_str(), 0, 0xFFFF00FF);
  m_gd->Clear(kBackground);
  bar.Draw();
  image.Draw(120, 10, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 90);
  image.Draw(200, 40, nullptr, 0xFFFFFFFF, 1.5f, 1, 0, 0, 30);
  image.Draw(20, 120, nullptr, 0x80FFFFFF, 2, 2, 0.5f, 0.5f, 0);
  // Set after the other draws, so that only the last one is centred on its position.
  image.EnableCenterDraw();
  image.Draw(240, 180, nullptr, 0xFF80FF80, 1, 1, 0.5f, 0.5f, -20);
  gfxtest::ExpectGolden(Present(), "sprite_scene.png");
}

TEST_F(DeviceTest, DrawingRaisesForAnImageNeverCreated) {
  CKivImage image;
  auto r = Catch([&] { image.Draw(); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message,
            "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。");
  // The device's own entry point has to refuse the image with the same message as the image's
  // method.
  r = Catch([&] { m_gd->SpriteDraw(&image, 0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
  EXPECT_EQ(r.message,
            "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。");
}

TEST_F(DeviceTest, FailedSpriteDrawRaisesWithItsResult) {
  CKivImage image;
  gfxtest::FillImage(image, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  kiv::automation::SetFault("Sprite:Draw", D3DERR_INVALIDCALL, 1);
  auto r = Catch([&] { image.Draw(); });
  EXPECT_EQ(r.code, D3DERR_INVALIDCALL);
  EXPECT_EQ(r.message, "CKivImage::Draw()  m_pSprite->Draw()に失敗");
  // An exception here would fail the test.
  image.Draw();  // the fault was for one call
}
