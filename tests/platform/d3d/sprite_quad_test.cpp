// The sprite's quad as the device draws it, and the setup's snapping it
// shares with every triangle.
#include "d3d_fixture.h"

#include "platform/d3d/d3d_objects.h"

#include <cmath>
#include <random>

using namespace d3dtest;

namespace {

using SpriteQuad = DeviceTest;

TEST_F(SpriteQuad, FullyTransparentTexelsAreNotDrawn) {
  // Texels of alpha 0, 1, 128 and 255 under the library's alpha options:
  // what ends up fully transparent leaves the target as it was, so that the
  // inverse-colour and additive options do not paint the quad's square.
  const std::vector<uint32_t> texels = {0x00FFFFFF, 0x01FFFFFF, 0x80FFFFFF, 0xFF123456};
  IDirect3DTexture8* t = MakeTexture(4, 1, texels);
  const uint32_t background = 0xFF406080;
  struct Case {
    const char* what;
    DWORD src, dest, func, ref;  // func 0: left as the device starts (ALWAYS)
    bool drawn[4];
  } cases[] = {
      {"inverse colour", D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, 0, 0, {false, true, true, true}},
      {"additive", D3DBLEND_ONE, D3DBLEND_ONE, 0, 0, {false, true, true, true}},
      {"the game's test", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DCMP_GREATEREQUAL, 128,
       {false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetBlend(true, c.src, c.dest);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAFUNC, c.func ? c.func : D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, c.ref), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
    kiv::platform::d3d::Vertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                             {3.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                             {3.5f, 0.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                             {-0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
    ASSERT_EQ(kiv::platform::d3d::DrawSpriteQuad(dev, t, q), D3D_OK);
    auto px = TargetPixels();
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(px[size_t(x)] != background, c.drawn[x]) << "texel " << Hex(texels[size_t(x)]);
    // What the game set reads back unchanged.
    DWORD v = 1;
    ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHATESTENABLE, &v), D3D_OK);
    EXPECT_EQ(v, DWORD(FALSE));
  }
}

TEST_F(SpriteQuad, AdditiveClearTexelsStayUndrawnAfterTheTextureChanges) {
  // Clear texels that are black add nothing whichever way they are drawn; a
  // clear texel written with a colour later must still not be added, also
  // onto a target with alpha, where the device may take the plain blend.
  UseAlphaTarget(8, 2);
  IDirect3DTexture8* t = MakeTexture(2, 1, {0x00000000, 0xFF102030});
  SetBlend(true, D3DBLEND_ONE, D3DBLEND_ONE);
  const uint32_t background = 0x80406080;
  const kiv::platform::d3d::Vertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                 {1.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                 {1.5f, 0.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                                 {-0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
  for (uint32_t clearTexel : {0x00000000u, 0x00FFFFFFu, 0x00000000u}) {
    SCOPED_TRACE(Hex(clearTexel));
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = clearTexel;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
    ASSERT_EQ(kiv::platform::d3d::DrawSpriteQuad(dev, t, q), D3D_OK);
    auto px = TargetPixels();
    EXPECT_EQ(Hex(px[0]), Hex(background));
    EXPECT_EQ(Hex(px[1]), Hex(0xFF5080B0));
  }
}

TEST(Snapping, RoundsToTheNearestSubpixelHalvesAwayFromZero) {
  struct Case {
    float f;
    int64_t want;
  } cases[] = {{0.5f / 256, 1},  {-0.5f / 256, -1}, {1.5f / 256, 2},   {-1.5f / 256, -2},
               {0.49f / 256, 0}, {-0.75f, -192},     {2097152.0f, 2097152LL * 256},
               {1e9f, 2097152LL * 256},              {-1e9f, -2097152LL * 256}};
  for (const Case& c : cases) {
    int64_t got = 0;
    ASSERT_TRUE(kiv::platform::d3d::SnapSubpixel(c.f, &got));
    EXPECT_EQ(got, c.want) << c.f;
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> any(-3000.0f, 3000.0f);
  for (int i = 0; i < 100000; ++i) {
    float f = any(rng);
    int64_t got = 0;
    ASSERT_TRUE(kiv::platform::d3d::SnapSubpixel(f, &got));
    ASSERT_EQ(got, std::llround(double(f) * 256)) << f;
  }
  int64_t unused;
  EXPECT_FALSE(kiv::platform::d3d::SnapSubpixel(std::nanf(""), &unused));
  EXPECT_FALSE(kiv::platform::d3d::SnapSubpixel(INFINITY, &unused));
}

}  // namespace
