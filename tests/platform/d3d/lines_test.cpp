// Points and one-pixel lines: which pixels they cover, the end pixel, and the
// colour and texture they carry.
#include "d3d_fixture.h"
#include "raster_model.h"

#include <kiv/platform/d3d8caps.h>

#include <set>

using namespace d3dtest;

namespace {

using Pixels = std::set<std::pair<int, int>>;

class Lines : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Every primitive adds 1 to what it covers, so a pixel drawn twice shows.
    SetStage(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
             D3DTA_DIFFUSE);
    SetBlend(true, D3DBLEND_ONE, D3DBLEND_ONE);
  }

  // Draws and returns the pixels covered; fails on a pixel covered twice.
  Pixels Covered(D3DPRIMITIVETYPE type, const std::vector<Vtx>& v, UINT count) {
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitiveUP(type, count, v.data(), sizeof(Vtx)), D3D_OK);
    Pixels out;
    auto px = TargetPixels();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        uint32_t n = px[size_t(y) * 64 + x] & 0xFF;
        EXPECT_LE(n, 1u) << "pixel " << x << "," << y << " drawn twice";
        if (n) out.insert({x, y});
      }
    return out;
  }
};

Vtx P(float x, float y) { return V(x, y, 0xFF010101); }

TEST_F(Lines, ALineDrawsThePixelsItLeaves) {
  struct Case {
    const char* what;
    Vtx a, b;
    Pixels without, with;  // covered with LASTPIXEL off, and what it adds
  } cases[] = {
      {"horizontal", P(0, 2), P(5, 2), {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{5, 2}}},
      {"the other way", P(5, 2), P(0, 2), {{5, 2}, {4, 2}, {3, 2}, {2, 2}, {1, 2}}, {{0, 2}}},
      {"vertical", P(3, 0), P(3, 4), {{3, 0}, {3, 1}, {3, 2}, {3, 3}}, {{3, 4}}},
      {"diagonal", P(0, 0), P(4, 4), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{4, 4}}},
      {"shallow: the nearest row", P(0, 0), P(6, 2),
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}, {{6, 2}}},
      {"steep: the nearest column", P(1, 0), P(3, 6),
       {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 5}}, {{3, 6}}},
      {"ending before a pixel's middle", P(0, 1), P(3.3f, 1), {{0, 1}, {1, 1}, {2, 1}}, {{3, 1}}},
      {"ending past a pixel's middle", P(0, 1), P(3.7f, 1),
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{4, 1}}},
      {"starting past a pixel's middle", P(0.7f, 1), P(3, 1), {{1, 1}, {2, 1}}, {{3, 1}}},
      {"no length", P(2, 2), P(2, 2), {}, {{2, 2}}},
      {"reaching outside the target", P(60, 40), P(70, 40), {{60, 40}, {61, 40}, {62, 40}, {63, 40}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(dev->SetRenderState(D3DRS_LASTPIXEL, FALSE), D3D_OK);
    EXPECT_EQ(Covered(D3DPT_LINELIST, {c.a, c.b}, 1), c.without);
    ASSERT_EQ(dev->SetRenderState(D3DRS_LASTPIXEL, TRUE), D3D_OK);
    Pixels with = c.without;
    with.insert(c.with.begin(), c.with.end());
    EXPECT_EQ(Covered(D3DPT_LINELIST, {c.a, c.b}, 1), with);
  }
}

TEST_F(Lines, AStripWithoutLastPixelsDrawsEachCornerOnce) {
  ASSERT_EQ(dev->SetRenderState(D3DRS_LASTPIXEL, FALSE), D3D_OK);
  Pixels want;
  for (int i = 0; i < 4; ++i) want.insert({i, 0}), want.insert({4, i}), want.insert({4 - i, 4});
  EXPECT_EQ(Covered(D3DPT_LINESTRIP, {P(0, 0), P(4, 0), P(4, 4), P(0, 4)}, 3), want);
}

TEST_F(Lines, FillModesDrawATrianglesEdgesOrCorners) {
  ASSERT_EQ(dev->SetRenderState(D3DRS_LASTPIXEL, FALSE), D3D_OK);
  const Vtx a = P(4, 4), b = P(20, 4), c = P(4.5f, 19.5f);  // clockwise on the screen
  const Pixels edges = Covered(D3DPT_LINESTRIP, {a, b, c, a}, 3);
  const Pixels corners = Covered(D3DPT_POINTLIST, {a, b, c}, 3);
  ASSERT_FALSE(edges.empty());
  struct Case {
    DWORD fill, cull;
    const Pixels* want;  // null: nothing, the triangle is culled
  } cases[] = {{D3DFILL_WIREFRAME, D3DCULL_CCW, &edges},
               {D3DFILL_POINT, D3DCULL_NONE, &corners},
               {D3DFILL_WIREFRAME, D3DCULL_CW, nullptr},
               {D3DFILL_POINT, D3DCULL_CW, nullptr}};
  for (const Case& k : cases) {
    ASSERT_EQ(dev->SetRenderState(D3DRS_FILLMODE, k.fill), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, k.cull), D3D_OK);
    EXPECT_EQ(Covered(D3DPT_TRIANGLELIST, {a, b, c}, 1), k.want ? *k.want : Pixels{})
        << "fill " << k.fill << " cull " << k.cull;
  }
  // Solid again: the inside too.
  ASSERT_EQ(dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
  EXPECT_GT(Covered(D3DPT_TRIANGLELIST, {a, b, c}, 1).size(), 100u);
}

TEST_F(Lines, ColourAndTextureFollowTheLine) {
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_LASTPIXEL, FALSE), D3D_OK);
  // Colour: red rises from 0 to 255 over 15 steps, one per pixel.
  Draw(D3DPT_LINELIST, {V(0, 1, 0xFF000000), V(15, 1, 0xFFFF0000)}, 1);
  // Texture: u is at each pixel's texel centre, point sampled.
  std::vector<uint32_t> texels(8);
  for (size_t i = 0; i < 8; ++i) texels[i] = 0xFF000000u | uint32_t(0x102030 * (i + 1));
  IDirect3DTexture8* t = MakeTexture(8, 1, texels);
  SelectTexture();
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  Draw(D3DPT_LINELIST, {V(0, 3, 0xFFFFFFFF, 0.0625f), V(8, 3, 0xFFFFFFFF, 1.0625f)}, 1);
  auto px = TargetPixels();
  for (int x = 0; x < 15; ++x)
    EXPECT_EQ(Hex(px[64 + x]), Hex(0xFF000000u | Round255(255.0 * x / 15) << 16)) << x;
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Hex(px[3 * 64 + x]), Hex(texels[size_t(x)])) << x;
}

// The line caps claim blending and the alpha test: a line's pixels go
// through both as a triangle's do.
TEST_F(Lines, LinesBlendAndTakeTheAlphaTest) {
  ASSERT_TRUE(Caps().LineCaps & D3DLINECAPS_BLEND);
  ASSERT_TRUE(Caps().LineCaps & D3DLINECAPS_ALPHACMP);
  UseAlphaTarget(8, 2);
  const std::vector<uint32_t> background = {0x80FF8000, 0x00204060, 0xFF0000FF, 0x40C0C0C0,
                                            0xFF000000, 0x7F7F7F7F, 0xFFFFFFFF, 0xC0123456};
  struct Case {
    DWORD src, dest;
    uint32_t colour;
    bool alphaTest;  // GREATER than 0x80
  } cases[] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80336699, false},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF808080, false},
      {D3DBLEND_INVDESTALPHA, D3DBLEND_SRCCOLOR, 0x40FF7F01, false},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80336699, true},  // 0x80 is not above 0x80
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x81336699, true},
  };
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << c.src << "/" << c.dest << " colour " << Hex(c.colour)
                                    << (c.alphaTest ? " tested" : ""));
    PaintRow(background, 1);
    SetBlend(true, c.src, c.dest);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest), D3D_OK);
    Draw(D3DPT_LINELIST, {V(0, 1, c.colour), V(8, 1, c.colour)}, 1);
    auto px = TargetPixels();
    for (size_t x = 0; x < 8; ++x) {
      bool drawn = !c.alphaTest || (c.colour >> 24) > 0x80;
      uint32_t want = drawn ? BlendModel(c.src, c.dest, c.colour, background[x]) : background[x];
      EXPECT_EQ(Hex(px[8 + x]), Hex(want)) << x;
    }
  }
}

TEST_F(Lines, APointCoversThePixelItsSquareCovers) {
  // A one-pixel square about the point covers the centre c with
  // x - 0.5 <= c < x + 0.5: a point on a half covers the pixel left of and
  // above it.
  const std::vector<Vtx> points = {P(2, 3), P(2.4f, 7.6f), P(10.5f, 4.5f), P(-3, 2),
                                   P(63.4f, 47.4f), P(20.49f, 20.51f)};
  Pixels want = {{2, 3}, {2, 8}, {10, 4}, {63, 47}, {20, 21}};
  EXPECT_EQ(Covered(D3DPT_POINTLIST, points, UINT(points.size())), want);
}

}  // namespace
