// The sprite's quad as the device draws it, and the setup's snapping it
// shares with every triangle.
#include "d3d_fixture.h"

#include "platform/d3d/d3d_objects.h"
#include "d3d_internal.h"

#include <algorithm>
#include <array>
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

TEST_F(SpriteQuad, EveryStateChangeBetweenTwoDrawsAppliesToTheNext) {
  // The sprite's state is kept from one draw to the next while nothing is
  // set: each step sets one state, and the draw after it must show it.
  IDirect3DTexture8* t = MakeTexture(2, 1, {0xFF808080, 0x40808080});
  const uint32_t background = 0xFF404040;
  const kiv::platform::d3d::Vertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                           {1.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                           {1.5f, 0.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                                           {-0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
  // The same with u from 0.5 to 1.5: the right pixel reads past the edge.
  const kiv::platform::d3d::Vertex shifted[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0.5f, 0},
                                                 {1.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1.5f, 0},
                                                 {1.5f, 0.5f, 0, 1, 0xFFFFFFFF, 1.5f, 1},
                                                 {-0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0.5f, 1}};
  struct Step {
    const char* what;
    bool stage;  // a texture stage state, else a render state
    DWORD state, value;
    bool shift;                // drawn with `shifted`
    uint32_t left, right;      // the two pixels after the draw
  } steps[] = {
      {"blend on, one and zero", false, D3DRS_ALPHABLENDENABLE, TRUE, false, 0xFF808080, 0xFF808080},
      {"additive", false, D3DRS_DESTBLEND, D3DBLEND_ONE, false, 0xFFC0C0C0, 0xFFC0C0C0},
      {"by source alpha", false, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, false, 0xFFC0C0C0, 0xFF606060},
      {"no destination", false, D3DRS_DESTBLEND, D3DBLEND_ZERO, false, 0xFF808080, 0xFF202020},
      {"blend off", false, D3DRS_ALPHABLENDENABLE, FALSE, false, 0xFF808080, 0xFF808080},
      {"the game's alpha test", false, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL, false, 0xFF808080, 0xFF808080},
      {"its reference", false, D3DRS_ALPHAREF, 0x80, false, 0xFF808080, background},
      {"nothing written", false, D3DRS_COLORWRITEENABLE, 0, false, background, background},
      {"red only", false, D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED, false, 0xFF804040, background},
      {"all again", false, D3DRS_COLORWRITEENABLE, 0xF, false, 0xFF808080, background},
      {"clamped", true, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP, true, background, background},
      {"wrapped", true, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP, true, background, 0xFF808080},
      {"the test off", false, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, true, 0xFF808080, 0xFF808080},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.stage)
      ASSERT_EQ(dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(s.state), s.value), D3D_OK);
    else
      ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(s.state), s.value), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
    ASSERT_EQ(kiv::platform::d3d::DrawSpriteQuad(dev, t, s.shift ? shifted : q), D3D_OK);
    auto px = TargetPixels();
    EXPECT_EQ(Hex(px[0]), Hex(s.left));
    EXPECT_EQ(Hex(px[1]), Hex(s.right));
  }
}

// The rectangle a target is known to be written in (zero outside it).
RECT TargetWritten(IDirect3DDevice8* dev) {
  IDirect3DSurface8* target = nullptr;
  RECT r{};
  EXPECT_EQ(dev->GetRenderTarget(&target), D3D_OK);
  EXPECT_TRUE(kiv::platform::d3d::SurfaceWritten(target, &r));
  target->Release();
  return r;
}

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

TEST_F(SpriteQuad, WrittenBoundsOfAQuadAreThoseOfItsTwoTriangles) {
  // A sprite's quad takes its bounds its own way; what it marks written must
  // be what the same corners drawn as a list of two triangles mark, corners
  // in and out of the target, on pixel edges and off them, far out, and not
  // finite. (A target with alpha: a clear to zero there leaves it unwritten.)
  UseAlphaTarget(64, 64);
  IDirect3DTexture8* t = MakeTexture(1, 1, {0xFF808080});
  const float inf = INFINITY, nan = NAN, big = 4194304.0f;
  struct Corners {
    const char* what;
    float x[4], y[4];
  } cases[] = {
      {"inside, off the pixel edges", {3.5f, 9.25f, 9.25f, 3.5f}, {2.75f, 2.75f, 8.5f, 8.5f}},
      {"on pixel edges", {4, 12, 12, 4}, {5, 5, 20, 20}},
      {"signed zero", {-0.0f, 2, 2, -0.0f}, {-0.0f, -0.0f, 3, 3}},
      {"past the top left", {-7.5f, 3.2f, 3.2f, -7.5f}, {-9.9f, -9.9f, 2.1f, 2.1f}},
      {"past the bottom right", {60.2f, 70, 70, 60.2f}, {45.6f, 45.6f, 52, 52}},
      {"wholly outside", {80, 90, 90, 80}, {-30, -30, -20, -20}},
      {"turned", {20, 31.3f, 25.1f, 13.8f}, {10, 16.2f, 27.5f, 21.3f}},
      {"just inside the integer range", {big - 1, big - 0.5f, big - 0.5f, big - 1}, {1, 1, 2, 2}},
      {"at the integer range", {-big, 3, 3, -big}, {big, big, -big, -big}},
      {"far out", {-1e9f, 1e9f, 1e9f, -1e9f}, {-3e30f, -3e30f, 5.5f, 5.5f}},
      {"far out across", {-3e9f, 3e9f, 3e9f, -3e9f}, {4, 4, 9.5f, 9.5f}},
      {"far out past the integers", {1e12f, 2e12f, 2e12f, 1e12f}, {-2e12f, -2e12f, -1e12f, -1e12f}},
      {"an infinite corner", {2, inf, 9, 2}, {2, 2, 9, 9}},
      {"a corner not a number first", {nan, 9, 9, 2}, {2, 2, 9, 9}},
      {"a corner not a number later", {2, 9, 9, 2}, {2, 2, nan, 9}},
  };
  for (const Corners& c : cases) {
    SCOPED_TRACE(c.what);
    kiv::platform::d3d::Vertex q[4];
    std::vector<Vtx> list;
    for (int i = 0; i < 4; ++i) q[i] = {c.x[i], c.y[i], 0, 1, 0xFFFFFFFF, 0, 0};
    for (int i : {0, 1, 2, 0, 2, 3}) list.push_back(V(c.x[i], c.y[i]));
    // A clear to zero leaves nothing written; then the one draw.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(kiv::platform::d3d::DrawSpriteQuad(dev, t, q), D3D_OK);
    const RECT quad = TargetWritten(dev);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Draw(D3DPT_TRIANGLELIST, list);
    const RECT triangles = TargetWritten(dev);
    EXPECT_EQ(Text(quad), Text(triangles));
  }
}

TEST_F(SpriteQuad, DrawsInsideTheWrittenRectangleLeaveItAndOthersWidenIt) {
  // Each draw after the first marks the union of what was written and its
  // own bounds (taken from the draw alone): a draw inside changes nothing.
  UseAlphaTarget(64, 64);
  IDirect3DTexture8* t = MakeTexture(1, 1, {0xFF808080});
  auto quad = [](float l, float top, float r, float b) {
    return std::array<kiv::platform::d3d::Vertex, 4>{{{l, top, 0, 1, 0xFFFFFFFF, 0, 0},
                                                      {r, top, 0, 1, 0xFFFFFFFF, 1, 0},
                                                      {r, b, 0, 1, 0xFFFFFFFF, 1, 1},
                                                      {l, b, 0, 1, 0xFFFFFFFF, 0, 1}}};
  };
  auto alone = [&](const std::array<kiv::platform::d3d::Vertex, 4>& q) {
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(kiv::platform::d3d::DrawSpriteQuad(dev, t, q.data()), D3D_OK);
    return TargetWritten(dev);
  };
  const std::array<kiv::platform::d3d::Vertex, 4> draws[] = {
      quad(10.5f, 10.5f, 30.5f, 25.5f),  // the first
      quad(12, 12, 20, 20),              // inside
      quad(8.5f, 11, 28, 24),            // out on the left only
      quad(10, 4.5f, 12, 30),            // out above and below
      quad(10, 10, 31, 26),              // inside what is written by now
      quad(50, 40, 70, 60),              // past the bottom right, clipped
  };
  std::vector<RECT> own;
  for (const auto& q : draws) own.push_back(alone(q));
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  RECT expected{};
  for (size_t i = 0; i < std::size(draws); ++i) {
    SCOPED_TRACE(i);
    const RECT& o = own[i];
    expected = i == 0 ? o
                      : RECT{std::min(expected.left, o.left), std::min(expected.top, o.top),
                             std::max(expected.right, o.right), std::max(expected.bottom, o.bottom)};
    ASSERT_EQ(kiv::platform::d3d::DrawSpriteQuad(dev, t, draws[i].data()), D3D_OK);
    EXPECT_EQ(Text(TargetWritten(dev)), Text(expected));
  }
  // The second is inside the first (so that it tests what it says).
  EXPECT_TRUE(own[1].left >= own[0].left && own[1].top >= own[0].top && own[1].right <= own[0].right &&
              own[1].bottom <= own[0].bottom);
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
