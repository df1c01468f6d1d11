// What the device does with the triangles it is given: the fill convention
// across shared edges, culling, flat and Gouraud shading, the library's blend
// states on a picture, and draws from vertex buffers.
#include "d3d_fixture.h"
#include "raster_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace d3dtest;

namespace {

class Geometry : public DeviceTest {
 protected:
  // Counts per pixel: every triangle adds 1 to the pixels it covers.
  void CountCoverage() {
    SetStage(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
             D3DTA_DIFFUSE);
    SetBlend(true, D3DBLEND_ONE, D3DBLEND_ONE);
    ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  }
};

TEST_F(Geometry, StripsAndFansSharingEdgesCoverEveryPixelOnce) {
  // The 64 x 48 target split at y = 24 (a row of pixel centres): above, four
  // strips over a grid whose inner points are moved off and onto pixel
  // centres; below, one fan from an inner point. Edges of every slope pass
  // through pixel centres, where only the fill convention decides.
  ASSERT_NO_FATAL_FAILURE(CountCoverage());
  const float xs[] = {-0.5f, 8, 16.25f, 24, 31.5f, 40, 47.75f, 56, 63.5f};
  const float ys[] = {-0.5f, 6, 12.5f, 18, 24};
  auto grid = [&](int j, int k) {
    float x = xs[k], y = ys[j];
    if (k > 0 && k < 8) x += float((j * 7 + k * 3) % 5 - 2) * 0.5f;
    if (j > 0 && j < 4) y += float((j * 3 + k * 5) % 5 - 2) * 0.25f;
    return V(x, y, 0xFF010101);
  };
  for (int j = 0; j < 4; ++j) {
    std::vector<Vtx> strip;
    for (int k = 0; k <= 8; ++k) strip.push_back(grid(j, k)), strip.push_back(grid(j + 1, k));
    Draw(D3DPT_TRIANGLESTRIP, strip);
  }
  std::vector<Vtx> fan = {V(31.3f, 36.2f, 0xFF010101)};
  for (int k = 0; k <= 8; ++k) fan.push_back(grid(4, k));
  for (auto [x, y] : {std::pair{63.5f, 30.0f}, {63.5f, 41.25f}, {63.5f, 47.5f}, {50.0f, 47.5f},
                      {31.5f, 47.5f}, {20.3f, 47.5f}, {-0.5f, 47.5f}, {-0.5f, 36.0f}})
    fan.push_back(V(x, y, 0xFF010101));
  fan.push_back(fan[1]);
  Draw(D3DPT_TRIANGLEFAN, fan);

  auto px = TargetPixels();
  int missed = 0, twice = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    uint32_t n = px[i] & 0xFF;
    missed += n == 0;
    twice += n > 1;
    EXPECT_EQ(Hex(px[i]), "FF010101") << "pixel " << i % 64 << "," << i / 64;
    if (HasFailure()) break;
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(twice, 0);
}

TEST_F(Geometry, TheFillConventionOnAPixelCentre) {
  // One pixel centre (10, 10) on an edge of each slope: the triangle on the
  // edge's left or top side draws it, the one on the right or bottom does not.
  ASSERT_NO_FATAL_FAILURE(CountCoverage());
  auto P = [](float x, float y) { return V(x, y, 0xFF010101); };
  struct Case {
    const char* edge;
    Vtx a, b, c;  // the edge is a-b
    bool drawn;
  } cases[] = {
      {"top", P(6, 10), P(14, 10), P(10, 14), true},
      {"bottom", P(6, 10), P(14, 10), P(10, 6), false},
      {"left", P(10, 6), P(10, 14), P(14, 10), true},
      {"right", P(10, 6), P(10, 14), P(6, 10), false},
      {"left, sloped", P(8, 6), P(12, 14), P(14, 6), true},
      {"right, sloped", P(8, 6), P(12, 14), P(4, 14), false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    Draw(D3DPT_TRIANGLELIST, {c.a, c.b, c.c});
    EXPECT_EQ(TargetPixels()[10 * 64 + 10] & 0xFF, c.drawn ? 1u : 0u) << c.edge;
  }
}

TEST_F(Geometry, CullModesDropOneWinding) {
  // On the screen (y down) top-left, top-right, bottom-right turns clockwise.
  struct Case {
    DWORD cull;
    bool clockwiseDrawn, counterDrawn;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, c.cull), D3D_OK);
    Draw(D3DPT_TRIANGLELIST, {V(0, 0, 0xFFFF0000), V(8, 0, 0xFFFF0000), V(8, 8, 0xFFFF0000),
                              V(20, 0, 0xFF00FF00), V(20, 8, 0xFF00FF00), V(28, 0, 0xFF00FF00)});
    auto px = TargetPixels();
    EXPECT_EQ(px[1 * 64 + 6] == 0xFFFF0000u, c.clockwiseDrawn) << "cull " << c.cull;
    EXPECT_EQ(px[1 * 64 + 22] == 0xFF00FF00u, c.counterDrawn) << "cull " << c.cull;
  }
}

TEST_F(Geometry, FlatShadingTakesEachTrianglesFirstVertex) {
  // A strip's triangle i starts at vertex i; a fan's at vertex i + 1.
  ASSERT_EQ(dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  const uint32_t c[] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000};
  Draw(D3DPT_TRIANGLESTRIP, {V(0, 0, c[0]), V(0, 10, c[1]), V(10, 0, c[2]), V(10, 10, c[3])});
  Draw(D3DPT_TRIANGLEFAN,
       {V(30, 20, c[0]), V(20, 10, c[1]), V(40, 10, c[2]), V(40, 30, c[3]), V(20, 30, c[4])});
  auto px = TargetPixels();
  auto at = [&](int x, int y) { return Hex(px[size_t(y) * 64 + x]); };
  EXPECT_EQ(at(2, 2), Hex(c[0]));   // strip triangle 0: vertices 0, 1, 2
  EXPECT_EQ(at(8, 8), Hex(c[1]));   // strip triangle 1: vertices 1, 3, 2
  EXPECT_EQ(at(30, 12), Hex(c[1])); // fan triangle 0: vertices 1, 2, 0
  EXPECT_EQ(at(38, 20), Hex(c[2]));
  EXPECT_EQ(at(30, 28), Hex(c[3]));
}

TEST_F(Geometry, GouraudColoursAcrossAStrip) {
  // Four corner colours over 32 x 16 pixels. The model interpolates at each
  // pixel centre in double; the device's planes are single precision, so a
  // channel may round the other way where the value is within a hair of a
  // half: one step of tolerance.
  UseAlphaTarget(32, 16);
  SetStage(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
           D3DTA_DIFFUSE);
  // Top left, top right, bottom left, bottom right: both triangles clockwise.
  const Vtx v[] = {V(-0.5f, -0.5f, 0xFFFF0000), V(31.5f, -0.5f, 0x400000FF),
                   V(-0.5f, 15.5f, 0x8000FF00), V(31.5f, 15.5f, 0x00FFFFFF)};
  Draw(D3DPT_TRIANGLESTRIP, {v[0], v[1], v[2], v[3]});
  auto px = TargetPixels();
  auto interpolate = [](const Vtx& a, const Vtx& b, const Vtx& c, double x, double y, int ch) {
    double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    double wb = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / det;
    double wc = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
    return (1 - wb - wc) * Ch(a.color, ch) + wb * Ch(b.color, ch) + wc * Ch(c.color, ch);
  };
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      // Below the diagonal from (-0.5, 15.5) to (31.5, -0.5) is the second triangle.
      bool second = (x + 0.5) / 32 + (y + 0.5) / 16 > 1;
      for (int ch = 0; ch < 4; ++ch) {
        double want = second ? interpolate(v[1], v[3], v[2], x, y, ch)
                             : interpolate(v[0], v[1], v[2], x, y, ch);
        int d = std::abs(int(Ch(px[size_t(y) * 32 + x], ch)) - int(Round255(want)));
        worst = std::max(worst, d);
      }
    }
  EXPECT_LE(worst, 1);
  ExpectGolden("strip_gradient.png", px, 32, 16);
}

TEST_F(Geometry, TheLibrarysBlendStatesOverAKnownBackground) {
  // A soft disc drawn as the library draws: colour texture x diffuse, alpha
  // blended by the current (diffuse) alpha, in its four alpha options over
  // four background bands; the second row is tinted and half transparent.
  std::vector<uint32_t> disc(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      double r = std::hypot(x - 7.5, y - 7.5);
      uint32_t a = Round255(255 * (7.5 - r) / 3);
      disc[size_t(y) * 16 + x] = a << 24 | uint32_t(x * 16) << 16 | 0xC000 | uint32_t(y * 16);
    }
  IDirect3DTexture8* t = MakeTexture(16, 16, disc);
  const uint32_t bands[] = {0xFF000000, 0xFFFFFFFF, 0xFF3060C0, 0xFF808080};
  for (int b = 0; b < 4; ++b) {
    D3DRECT r{0, 12 * b, 64, 12 * b + 12};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, bands[b], 1.0f, 0), D3D_OK);
  }
  auto background = TargetPixels();
  SetStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE,
           D3DTA_CURRENT);
  struct Mode {
    DWORD src, dest;
    bool alphaTest;
  } modes[] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false},  // translucent
               {D3DBLEND_ONE, D3DBLEND_ONE, false},               // additive
               {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, false},      // inverted colours
               {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true}};  // alpha test, reference 1
  const uint32_t tints[] = {0xFFFFFFFF, 0x80FF8040};
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, 1), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL), D3D_OK);
  for (int m = 0; m < 4; ++m)
    for (int row = 0; row < 2; ++row) {
      SetBlend(true, modes[m].src, modes[m].dest);
      ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, modes[m].alphaTest), D3D_OK);
      DrawTexture(t, 16, 16, 16 * m, 6 + 20 * row, tints[row], -0.75f);
    }
  auto f = PresentFrame();
  for (int m = 0; m < 4; ++m)
    for (int row = 0; row < 2; ++row)
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          int sx = 16 * m + x, sy = 6 + 20 * row + y;
          uint32_t tex = disc[size_t(y) * 16 + x], tint = tints[row], ch[4];
          for (int k = 0; k < 3; ++k) ch[k] = OpModel(D3DTOP_MODULATE, Ch(tex, k), Ch(tint, k), 0, 0, 0);
          ch[3] = OpModel(D3DTOP_BLENDCURRENTALPHA, tex >> 24, tint >> 24, tint >> 24, 0, 0);
          uint32_t src = Argb(ch), dst = background[size_t(sy) * 64 + sx];
          bool drawn = !modes[m].alphaTest || (src >> 24) >= 1;
          uint32_t want = drawn ? BlendModel(modes[m].src, modes[m].dest, src, dst) : dst;
          ASSERT_EQ(Hex(f.At(sx, sy)), Hex(want | 0xFF000000u)) << "mode " << m << " at " << sx
                                                                << "," << sy;
        }
  ExpectGolden("library_blends.png", f.argb, f.width, f.height);
}

TEST_F(Geometry, AQuarterTurnedQuadSamplesTheTurnedPicture) {
  // An 8 x 4 texture at -0.5, turned about its middle with the single-
  // precision sine and cosine a game uses: every pixel centre inside lands
  // on a texel centre, half a texel from any rounding question.
  std::vector<uint32_t> texels(32);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | uint32_t(i * 0x070503);
  IDirect3DTexture8* t = MakeTexture(8, 4, texels);
  SelectTexture();
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  const float cx = 20 + 3.5f, cy = 20 + 1.5f;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    SCOPED_TRACE(testing::Message() << 90 * quarter << " degrees");
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    float a = float(quarter) * 3.1415926f / 2, c = std::cos(a), s = std::sin(a);
    std::vector<Vtx> q = Quad(19.5f, 19.5f, 27.5f, 23.5f);
    for (Vtx& v : q) {
      float dx = v.x - cx, dy = v.y - cy;
      v.x = cx + dx * c - dy * s;
      v.y = cy + dx * s + dy * c;
    }
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, q);
    auto px = TargetPixels();
    int inside = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // Turn the pixel centre back by the exact angle to find its texel.
        double ea = quarter * M_PI / 2, ox = x - double(cx), oy = y - double(cy);
        double tx = ox * std::cos(ea) + oy * std::sin(ea) + 4, ty = -ox * std::sin(ea) + oy * std::cos(ea) + 2;
        bool in = tx >= 0 && tx < 8 && ty >= 0 && ty < 4;
        uint32_t want = in ? texels[size_t(std::floor(ty)) * 8 + size_t(std::floor(tx))] : 0xFF000000u;
        inside += in;
        ASSERT_EQ(Hex(px[size_t(y) * 64 + x]), Hex(want)) << x << "," << y;
      }
    EXPECT_EQ(inside, 32);
  }
}

TEST_F(Geometry, WildVerticesStayInsideTheViewport) {
  // Positions far outside, on the guard band, infinite or not numbers, and
  // texture coordinates of any size, in every primitive type and many
  // states: nothing is drawn outside the viewport (nor, under the
  // sanitizers, outside the target's memory), and nothing crashes.
  std::mt19937 rng(11);
  auto coord = [&]() -> float {
    switch (rng() % 8) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity() * (rng() % 2 ? 1 : -1);
      case 2: return float(int(rng() % 4000001) - 2000000) * 1.5f;  // past the guard band
      case 3: return float(int(rng() % 129) - 64);
      default: return float(rng() % 8000) / 100.0f - 8;
    }
  };
  std::vector<uint32_t> texels(16);
  for (auto& t : texels) t = rng();
  IDirect3DTexture8* t = MakeTexture(4, 4, texels);
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  D3DVIEWPORT8 vp{10, 6, 40, 30, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP,
                                    D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
  for (int round = 0; round < 300; ++round) {
    SetFilter(rng() % 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    SetAddress(DWORD(1 + rng() % 5), DWORD(1 + rng() % 5));
    SetBlend(rng() % 2 != 0, DWORD(1 + rng() % 13), DWORD(1 + rng() % 11));
    std::vector<Vtx> v(12);
    for (Vtx& x : v) x = V(coord(), coord(), 0xFF000000u | rng(), coord(), coord());
    D3DPRIMITIVETYPE type = types[rng() % 6];
    UINT count = type == D3DPT_POINTLIST ? 12 : type == D3DPT_LINELIST ? 6 : type == D3DPT_LINESTRIP ? 11
               : type == D3DPT_TRIANGLELIST ? 4 : 10;
    ASSERT_EQ(dev->DrawPrimitiveUP(type, count, v.data(), sizeof(Vtx)), D3D_OK);
  }
  auto px = TargetPixels();
  int inside = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool in = x >= 10 && x < 50 && y >= 6 && y < 36;
      uint32_t p = px[size_t(y) * 64 + x];
      if (!in) ASSERT_EQ(Hex(p), "FF000000") << "drawn outside the viewport at " << x << "," << y;
      inside += in && p != 0xFF000000u;
    }
  EXPECT_GT(inside, 100);  // the finite ones did draw
}

// ------------------------------------------------------------ vertex buffers

TEST_F(Geometry, VertexBufferDrawsMatchDrawsFromMemory) {
  const std::vector<Vtx> v = {V(2, 2, 0xFFFF0000), V(30, 4, 0xFF00FF00), V(6, 30, 0xFF0000FF),
                              V(34, 26, 0xFFFFFF00), V(12, 44, 0xFF00FFFF), V(50, 40, 0xFFFFFFFF)};
  ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  IDirect3DVertexBuffer8* vb = nullptr;
  const UINT start = 3;  // vertices before the ones drawn
  ASSERT_EQ(dev->CreateVertexBuffer(UINT(sizeof(Vtx) * (v.size() + start)), D3DUSAGE_WRITEONLY,
                                    kFvf, D3DPOOL_MANAGED, &vb),
            D3D_OK);
  owned.push_back(vb);
  BYTE* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p + start * sizeof(Vtx), v.data(), v.size() * sizeof(Vtx));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  struct Case {
    D3DPRIMITIVETYPE type;
    UINT count;
  } cases[] = {{D3DPT_TRIANGLELIST, 2}, {D3DPT_TRIANGLESTRIP, 4}, {D3DPT_TRIANGLEFAN, 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    Draw(c.type, v, c.count);
    auto fromMemory = TargetPixels();
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Vtx)), D3D_OK);  // the draw from memory took it
    ASSERT_EQ(dev->DrawPrimitive(c.type, start, c.count), D3D_OK);
    auto fromBuffer = TargetPixels();
    EXPECT_EQ(fromBuffer, fromMemory) << "primitive type " << c.type;
    EXPECT_NE(std::count(fromBuffer.begin(), fromBuffer.end(), 0xFF000000u),
              std::ptrdiff_t(fromBuffer.size()));
  }
}

TEST_F(Geometry, WrongDrawsAreRefused) {
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(Vtx) * 4, 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  owned.push_back(vb);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL);  // no stream yet
  ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Vtx)), D3D_OK);
  EXPECT_EQ(dev->SetStreamSource(1, vb, sizeof(Vtx)), D3DERR_INVALIDCALL);  // one stream
  struct Case {
    const char* what;
    D3DPRIMITIVETYPE type;
    UINT start, count;
  } cases[] = {{"past the end", D3DPT_TRIANGLEFAN, 1, 2},
               {"a list of more vertices", D3DPT_TRIANGLELIST, 0, 2},
               {"no primitives", D3DPT_TRIANGLEFAN, 0, 0},
               {"an unknown type", D3DPRIMITIVETYPE(9), 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(dev->DrawPrimitive(c.type, c.start, c.count), D3DERR_INVALIDCALL) << c.what;
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL) << "locked";
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Vtx) - 4), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL) << "short stride";
  auto q = Quad(0, 0, 4, 4);
  // A draw from memory leaves stream 0 empty.
  ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Vtx)), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(Vtx)), D3D_OK);
  IDirect3DVertexBuffer8* stream = vb;
  UINT streamStride = 1;
  ASSERT_EQ(dev->GetStreamSource(0, &stream, &streamStride), D3D_OK);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(streamStride, 0u);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL) << "no stream";
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, sizeof(Vtx)), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), 12), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetVertexShader(0x006 | D3DFVF_DIFFUSE), D3DERR_INVALIDCALL);  // blend weights
}

}  // namespace
