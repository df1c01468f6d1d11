// The fast span fills against the reference fill: seeded random states,
// textures and triangles, drawn both ways over the same random background at
// every instruction-set level, compared pixel for pixel. Each case also
// checks that the fast path it is about was the one taken.
#include "platform/d3d/raster.h"
#include "platform/d3d/raster_fast.h"
#include "platform/d3d/raster_fast_choice.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace kiv::platform::d3d;
using Kind = fast::Kind;
using Rng = std::mt19937;

constexpr int kW = 70, kH = 45;  // odd sizes: spans end off the vector width

int Int(Rng& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
float Real(Rng& r, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(r); }
uint32_t Word(Rng& r) { return uint32_t(r()); }
template <class T>
T Pick(Rng& r, std::initializer_list<T> xs) {
  return xs.begin()[Int(r, 0, int(xs.size()) - 1)];
}

struct Scene {
  RasterState state;
  std::vector<uint32_t> texels;
  TextureImage texture;
  bool textured = true;
  bool targetAlpha = true;
  std::vector<Vertex> tris;  // three per triangle
  std::vector<Vertex> quads;  // the quads among them, four corners each in order
};

// Texels with every kind of alpha: transparent, opaque and in between. The
// transparent ones are sometimes all black, as the texture then says (the
// additive fills rely on it), and otherwise of any colour.
void MakeTexture(Rng& r, Scene& sc, int w, int h, bool opaque) {
  const bool clearIsBlack = Int(r, 0, 1) == 0;
  sc.texels.resize(size_t(w) * size_t(h));
  for (auto& t : sc.texels) {
    uint32_t a = opaque ? 255u : Pick<uint32_t>(r, {0u, 255u, uint32_t(Int(r, 1, 254))});
    t = (a == 0 && clearIsBlack) ? 0u : (Word(r) & 0x00FFFFFFu) | (a << 24);
  }
  sc.texture = {sc.texels.data(), w, h, w, opaque, clearIsBlack || opaque};
}

// Any test, or often the sprite's own "alpha above 0" in one of its forms.
void RandomAlphaTest(Rng& r, RasterState& st) {
  st.alphaTest = Int(r, 0, 2) == 0;
  st.alphaRef = uint32_t(Int(r, 0, 255));
  st.alphaFunc = DWORD(Int(r, D3DCMP_NEVER, D3DCMP_ALWAYS));
  if (Int(r, 0, 1) == 0) {
    const std::pair<DWORD, uint32_t> above[] = {
        {D3DCMP_GREATER, 0}, {D3DCMP_GREATEREQUAL, 1}, {D3DCMP_NOTEQUAL, 0}, {D3DCMP_GREATER, 0x100}};
    std::tie(st.alphaFunc, st.alphaRef) = above[Int(r, 0, 3)];  // 0x100: only its low byte counts
  }
}

void RandomBlend(Rng& r, RasterState& st) {
  switch (Int(r, 0, 4)) {
    case 0: st.blend = false; break;
    case 1: st.blend = true, st.srcBlend = D3DBLEND_SRCALPHA, st.destBlend = D3DBLEND_INVSRCALPHA; break;
    case 2: st.blend = true, st.srcBlend = D3DBLEND_ONE, st.destBlend = D3DBLEND_ONE; break;
    case 3: st.blend = true, st.srcBlend = D3DBLEND_SRCALPHA, st.destBlend = D3DBLEND_ONE; break;
    default: st.blend = true, st.srcBlend = D3DBLEND_BOTHSRCALPHA; break;
  }
}

// Stage 0 as the sprite and the library's alpha options set it.
void RandomModulateStage(Rng& r, StageState& s) {
  s.colorOp = Pick<DWORD>(r, {D3DTOP_MODULATE, D3DTOP_SELECTARG1});
  s.colorArg1 = D3DTA_TEXTURE;
  s.colorArg2 = Pick<DWORD>(r, {D3DTA_DIFFUSE, D3DTA_CURRENT});
  s.alphaOp = Pick<DWORD>(r, {D3DTOP_MODULATE, D3DTOP_SELECTARG1});
  s.alphaArg1 = D3DTA_TEXTURE;
  s.alphaArg2 = D3DTA_DIFFUSE;
}

uint32_t RandomColor(Rng& r) {
  return Pick<uint32_t>(r, {0xFFFFFFFFu, Word(r), Word(r) | 0xFF000000u});
}

// A quad (two triangles) given by its four corners and texture coordinates.
void AddQuad(Scene& sc, const float x[4], const float y[4], const float u[4], const float v[4],
             const uint32_t c[4]) {
  Vertex q[4];
  for (int i = 0; i < 4; ++i) q[i] = {x[i], y[i], 0.5f, 1.0f, c[i], u[i], v[i]};
  for (int i : {0, 1, 2, 0, 2, 3}) sc.tris.push_back(q[i]);
  sc.quads.insert(sc.quads.end(), q, q + 4);
}

// An axis-aligned texture quad: 1:1 most of the time, sometimes scaled, with
// the -0.5 offset that maps texels to pixels or a random fraction.
void AddAxisQuad(Rng& r, Scene& sc, uint32_t color) {
  const int tw = sc.texture.width, th = sc.texture.height;
  float sx = Pick<float>(r, {1.0f, 1.0f, 2.0f, 0.75f}), sy = Pick<float>(r, {1.0f, 1.0f, 1.5f});
  float x0 = float(Int(r, -10, kW - 5)) - Pick<float>(r, {0.5f, 0.5f, Real(r, 0.0f, 1.0f)});
  float y0 = float(Int(r, -10, kH - 5)) - 0.5f;
  float x1 = x0 + float(tw) * sx, y1 = y0 + float(th) * sy;
  float x[4] = {x0, x1, x1, x0}, y[4] = {y0, y0, y1, y1};
  float u0 = Pick<float>(r, {0.0f, 0.0f, -1.0f}), u1 = u0 + 1.0f;
  // Rows sometimes start above the texture or run past its bottom, so that
  // both address modes meet rows outside it.
  float v0 = Pick<float>(r, {0.0f, 0.0f, -0.5f, 0.5f}), v1 = v0 + 1.0f;
  float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
  uint32_t c[4] = {color, color, color, color};
  AddQuad(sc, x, y, u, v, c);
}

// A quad turned by a random angle about a random point, texture coordinates
// sometimes beyond 0..1 so that wrapping and clamping are exercised.
void AddTurnedQuad(Rng& r, Scene& sc, uint32_t color) {
  float cx = Real(r, -5.0f, kW + 5.0f), cy = Real(r, -5.0f, kH + 5.0f);
  float hw = Real(r, 3.0f, 30.0f), hh = Real(r, 3.0f, 25.0f), a = Real(r, -3.2f, 3.2f);
  float ca = std::cos(a), sa = std::sin(a);
  const float lx[4] = {-hw, hw, hw, -hw}, ly[4] = {-hh, -hh, hh, hh};
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = cx + lx[i] * ca - ly[i] * sa;
    y[i] = cy + lx[i] * sa + ly[i] * ca;
  }
  float span = Pick<float>(r, {1.0f, 1.0f, 2.5f});
  float u0 = Real(r, -1.0f, 1.0f), v0 = Real(r, -1.0f, 1.0f);
  float u[4] = {u0, u0 + span, u0 + span, u0}, v[4] = {v0, v0, v0 + span, v0 + span};
  uint32_t c[4] = {color, color, color, color};
  AddQuad(sc, x, y, u, v, c);
}

void AddRandomTriangle(Rng& r, Scene& sc, bool shaded) {
  uint32_t flat = RandomColor(r);
  for (int i = 0; i < 3; ++i) {
    sc.tris.push_back({Real(r, -15.0f, kW + 15.0f), Real(r, -15.0f, kH + 15.0f), 0.5f, 1.0f,
                       shaded ? Word(r) : flat, Real(r, -2.0f, 2.0f), Real(r, -2.0f, 2.0f)});
  }
}

void Common(Rng& r, Scene& sc) {
  RandomBlend(r, sc.state);
  RandomAlphaTest(r, sc.state);
  sc.state.cullMode = D3DCULL_NONE;
  sc.targetAlpha = Int(r, 0, 3) != 0;
}

void TexturedCommon(Rng& r, Scene& sc, bool anySize) {
  Common(r, sc);
  int w = anySize ? Int(r, 1, 40) : Pick<int>(r, {8, 16, 32});
  int h = anySize ? Int(r, 1, 40) : Pick<int>(r, {8, 16, 32});
  MakeTexture(r, sc, w, h, Int(r, 0, 4) == 0);
  RandomModulateStage(r, sc.state.stage);
}

struct Case {
  const char* name;
  Kind kind;
  std::function<void(Rng&, Scene&)> make;
};

const Case kCases[] = {
    {"flat colour, untextured", Kind::Solid,
     [](Rng& r, Scene& sc) {
       Common(r, sc);
       sc.textured = false;
       sc.state.stage.colorOp = Pick<DWORD>(r, {D3DTOP_SELECTARG1, D3DTOP_MODULATE});
       sc.state.stage.colorArg1 = D3DTA_DIFFUSE;
       for (int i = 0; i < 6; ++i) AddRandomTriangle(r, sc, false);
     }},
    {"vertex colours, untextured", Kind::Shaded,
     [](Rng& r, Scene& sc) {
       Common(r, sc);
       sc.textured = false;
       StageState& s = sc.state.stage;
       s.colorOp = Pick<DWORD>(r, {D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_DISABLE});
       s.colorArg1 = Pick<DWORD>(r, {D3DTA_DIFFUSE, D3DTA_TEXTURE});
       s.colorArg2 = D3DTA_DIFFUSE;
       s.alphaOp = Pick<DWORD>(r, {D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE});
       s.alphaArg1 = Pick<DWORD>(r, {D3DTA_DIFFUSE, D3DTA_TEXTURE});
       s.alphaArg2 = D3DTA_DIFFUSE;
       if (s.colorOp == D3DTOP_SELECTARG1 && s.colorArg1 == D3DTA_TEXTURE &&
           s.alphaArg1 == D3DTA_TEXTURE)
         s.alphaArg1 = D3DTA_DIFFUSE;  // keep some colour in it
       for (int i = 0; i < 4; ++i) {
         float x0 = Real(r, -10, kW), y0 = Real(r, -10, kH), w = Real(r, 2, 40), h = Real(r, 2, 30);
         float x[4] = {x0, x0 + w, x0 + w, x0}, y[4] = {y0, y0, y0 + h, y0 + h}, z[4] = {};
         uint32_t c[4] = {Word(r), Word(r), Word(r), Word(r)};
         AddQuad(sc, x, y, z, z, c);
       }
       for (int i = 0; i < 3; ++i) AddRandomTriangle(r, sc, true);
     }},
    {"axis-aligned sprite, point sampling", Kind::PointAxis,
     [](Rng& r, Scene& sc) {
       TexturedCommon(r, sc, false);
       sc.state.stage.addressU = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       sc.state.stage.addressV = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       for (int i = 0; i < 5; ++i) AddAxisQuad(r, sc, RandomColor(r));
     }},
    {"turned and scaled, point sampling", Kind::PointAffine,
     [](Rng& r, Scene& sc) {
       TexturedCommon(r, sc, false);
       sc.state.stage.addressU = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       sc.state.stage.addressV = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       for (int i = 0; i < 4; ++i) AddTurnedQuad(r, sc, RandomColor(r));
       AddRandomTriangle(r, sc, false);
     }},
    {"turned and scaled, bilinear", Kind::Bilinear,
     [](Rng& r, Scene& sc) {
       TexturedCommon(r, sc, false);
       sc.state.stage.magFilter = sc.state.stage.minFilter = D3DTEXF_LINEAR;
       sc.state.stage.addressU = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       sc.state.stage.addressV = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       for (int i = 0; i < 4; ++i) AddTurnedQuad(r, sc, RandomColor(r));
       AddAxisQuad(r, sc, RandomColor(r));
     }},
    // Additive sprites under "alpha above 0" on a texture whose clear texels
    // are black: a colour alpha below full still makes faint texels clear,
    // and those the test turns away must add nothing.
    {"additive, faint texels made clear by the colour", Kind::PointAxis,
     [](Rng& r, Scene& sc) {
       TexturedCommon(r, sc, false);
       for (auto& t : sc.texels) {
         const uint32_t a = Pick<uint32_t>(r, {0u, uint32_t(Int(r, 1, 3)), uint32_t(Int(r, 1, 254))});
         t = a == 0 ? 0u : (Word(r) & 0x00FFFFFFu) | (a << 24);
       }
       sc.texture.opaque = false;
       sc.texture.clearIsBlack = true;
       sc.state.blend = true, sc.state.srcBlend = D3DBLEND_ONE, sc.state.destBlend = D3DBLEND_ONE;
       sc.state.alphaTest = true, sc.state.alphaFunc = D3DCMP_GREATER, sc.state.alphaRef = 0;
       sc.state.stage.alphaOp = D3DTOP_MODULATE;
       sc.state.stage.addressU = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       sc.state.stage.addressV = Pick<DWORD>(r, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP});
       for (int i = 0; i < 5; ++i)
         AddAxisQuad(r, sc, (Word(r) & 0x00FFFFFFu) | uint32_t(Int(r, 1, 254)) << 24);
     }},
    // Sprites added times their own alpha under "alpha above 0", on either
    // target: clear texels of any colour, faint ones (whose product with
    // their alpha rounds to 0) and full ones, white or times a colour.
    {"additive by the source alpha, clear texels of any colour", Kind::PointAxis,
     [](Rng& r, Scene& sc) {
       TexturedCommon(r, sc, false);
       for (auto& t : sc.texels) {
         const uint32_t a = Pick<uint32_t>(r, {0u, uint32_t(Int(r, 1, 15)), uint32_t(Int(r, 1, 255)), 255u});
         t = (Word(r) & 0x00FFFFFFu) | (a << 24);
       }
       sc.texture.opaque = false;
       sc.texture.clearIsBlack = false;
       sc.state.blend = true, sc.state.srcBlend = D3DBLEND_SRCALPHA, sc.state.destBlend = D3DBLEND_ONE;
       sc.state.alphaTest = Int(r, 0, 2) != 0;
       sc.state.alphaFunc = D3DCMP_GREATER, sc.state.alphaRef = 0;
       sc.state.stage.alphaOp = D3DTOP_MODULATE;
       for (int i = 0; i < 5; ++i) AddAxisQuad(r, sc, RandomColor(r));
     }},
    {"any size, any address mode", Kind::Sampled,
     [](Rng& r, Scene& sc) {
       TexturedCommon(r, sc, true);
       StageState& s = sc.state.stage;
       s.magFilter = s.minFilter = Pick<DWORD>(r, {D3DTEXF_POINT, D3DTEXF_LINEAR});
       s.addressU = Pick<DWORD>(r, {D3DTADDRESS_MIRROR, D3DTADDRESS_MIRRORONCE, D3DTADDRESS_WRAP});
       s.addressV = Pick<DWORD>(r, {D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP});
       for (int i = 0; i < 3; ++i) AddTurnedQuad(r, sc, RandomColor(r));
     }},
};

std::string Hex(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

void Draw(const Scene& sc, std::vector<uint32_t>& pixels, FillPath path) {
  PixelBuffer target{pixels.data(), kW, kH, kW, sc.targetAlpha};
  RasterState st = sc.state;
  st.texture = sc.textured ? &sc.texture : nullptr;
  ClipRect clip{0, 0, kW, kH};
  for (size_t i = 0; i + 2 < sc.tris.size(); i += 3)
    DrawTriangle(target, clip, st, sc.tris[i], sc.tris[i + 1], sc.tris[i + 2], path);
}

class FastSpan : public ::testing::TestWithParam<int> {};

TEST_P(FastSpan, GivesTheReferencePixels) {
  const Case& c = kCases[GetParam()];
  const int best = [] {
    SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
    return SimdLevel();
  }();
  for (int level = 0; level <= best; ++level) {
    SetSimdLevel(level);
    ASSERT_EQ(SimdLevel(), level);
    fast::ResetChosenCounts();
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      Rng r(seed * 7919u + uint32_t(GetParam()));
      Scene sc;
      c.make(r, sc);
      std::vector<uint32_t> want(size_t(kW) * kH), got;
      for (auto& p : want) p = Word(r);
      got = want;
      Draw(sc, want, FillPath::Reference);
      Draw(sc, got, FillPath::Auto);
      for (int i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(Hex(got[size_t(i)]), Hex(want[size_t(i)]))
            << c.name << ", level " << level << ", seed " << seed << ", pixel (" << i % kW << ", "
            << i / kW << ")";
      }
    }
    EXPECT_GT(fast::ChosenCount(c.kind), 20u) << c.name << ": the fast path was not taken";
  }
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastSpan, ::testing::Range(0, int(std::size(kCases))),
                         [](const auto& info) {
                           std::string n = kCases[info.param].name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// A quad drawn as the device draws a fan of two, (1, 2, 0) and (2, 3, 0):
// through the quad fill where it applies, else as triangles.
void DrawFans(const Scene& sc, const std::vector<Vertex>& quads, std::vector<uint32_t>& pixels,
              FillPath path, const ClipRect& clip) {
  PixelBuffer target{pixels.data(), kW, kH, kW, sc.targetAlpha};
  RasterState st = sc.state;
  st.texture = sc.textured ? &sc.texture : nullptr;
  for (size_t i = 0; i + 3 < quads.size(); i += 4) {
    const Vertex* q = &quads[i];
    if (path == FillPath::Auto && fast::DrawFanQuad(target, clip, st, q)) continue;
    DrawTriangle(target, clip, st, q[1], q[2], q[0], path);
    DrawTriangle(target, clip, st, q[2], q[3], q[0], path);
  }
}

// The quad fills give the two triangles' reference pixels, whichever corner
// the fan starts from, either winding, under every cull mode, clipped to the
// target or to a rectangle inside it.
TEST(FastQuad, GivesTheTwoTrianglesPixels) {
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  const int best = SimdLevel();
  uint64_t taken = 0, quads = 0;
  for (int level = 0; level <= best; ++level) {
    SetSimdLevel(level);
    for (const Case& c : kCases) {
      fast::ResetChosenCounts();
      for (uint32_t seed = 1; seed <= 40; ++seed) {
        Rng r(seed * 104729u + uint32_t(c.kind));
        Scene sc;
        c.make(r, sc);
        sc.state.cullMode = Pick<DWORD>(r, {D3DCULL_NONE, D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW});
        // A rectangle with its edges anywhere or on pixel centres, where the
        // fill convention decides.
        const bool centres = Int(r, 0, 1) == 0;
        auto coord = [&](int lo, int hi) { return centres ? float(Int(r, lo, hi)) : Real(r, lo, hi); };
        float x0 = coord(-10, kW), y0 = coord(-10, kH), w = coord(1, 40), h = coord(1, 30);
        float x[4] = {x0, x0 + w, x0 + w, x0}, y[4] = {y0, y0, y0 + h, y0 + h};
        float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        uint32_t col = RandomColor(r), cs[4] = {col, col, col, col};
        AddQuad(sc, x, y, u, v, cs);
        // A parallelogram (a diamond when the shear is the height) with every
        // corner on a pixel centre, the diagonal's ends included.
        float sx = float(Int(r, -8, 8)), sy = float(Int(r, -8, 8));
        float px[4] = {x0, x0 + w, x0 + w + sx, x0 + sx}, py[4] = {y0, y0 + sy, y0 + sy + h, y0 + h};
        AddQuad(sc, px, py, u, v, cs);
        std::vector<Vertex> fans;
        for (size_t i = 0; i + 3 < sc.quads.size(); i += 4) {
          const int start = Int(r, 0, 3), step = Pick<int>(r, {1, 3});
          for (int k = 0; k < 4; ++k) fans.push_back(sc.quads[i + size_t((start + step * k) % 4)]);
        }
        ClipRect clip{0, 0, kW, kH};
        if (Int(r, 0, 2) == 0) {
          clip.left = Int(r, 0, kW / 2), clip.right = Int(r, clip.left + 1, kW);
          clip.top = Int(r, 0, kH / 2), clip.bottom = Int(r, clip.top + 1, kH);
        }
        std::vector<uint32_t> want(size_t(kW) * kH), got;
        for (auto& p : want) p = Word(r);
        got = want;
        DrawFans(sc, fans, want, FillPath::Reference, clip);
        DrawFans(sc, fans, got, FillPath::Auto, clip);
        quads += fans.size() / 4;
        for (int i = 0; i < kW * kH; ++i)
          ASSERT_EQ(Hex(got[size_t(i)]), Hex(want[size_t(i)]))
              << c.name << ", level " << level << ", seed " << seed << ", pixel (" << i % kW
              << ", " << i / kW << ")";
      }
      taken += fast::ChosenCount(Kind::Quad);
    }
  }
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  // Turned and Gouraud quads are not for it; the axis-aligned ones mostly are.
  EXPECT_GT(taken, quads / 5) << "the quad fill was hardly taken";
}

// Quads of a texture's own size with their edges on pixel centres put the
// texels' edges there too; where the texture's width is not a power of two
// the texel index rounds either way at those centres, so that one texel can
// show twice and its neighbour not at all. The fills must follow the
// triangles there, and still take the usual sprites.
TEST(FastQuad, FollowsTheTrianglesWhereTexelEdgesFallOnPixelCentres) {
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  const int best = SimdLevel();
  for (int level = 0; level <= best; ++level) {
    SetSimdLevel(level);
    for (int tw : {3, 5, 7, 13, 30, 8, 32}) {
      std::vector<uint32_t> texels(size_t(tw) * 2);
      for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | uint32_t(i * 0x010305u);
      Scene sc;
      sc.texture = {texels.data(), tw, 2, tw, true, true};
      sc.state.cullMode = D3DCULL_NONE;
      sc.state.stage.colorOp = sc.state.stage.alphaOp = D3DTOP_SELECTARG1;
      sc.state.stage.addressU = sc.state.stage.addressV = D3DTADDRESS_CLAMP;
      fast::ResetChosenCounts();
      for (int x0 = 0; x0 + tw < kW; ++x0) {
        const float l = float(x0), r = float(x0 + tw), t = float(x0 % 7), b = t + 2.0f;
        const float x[4] = {l, r, r, l}, y[4] = {t, t, b, b};
        const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        const uint32_t c[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        AddQuad(sc, x, y, u, v, c);
      }
      std::vector<uint32_t> want(size_t(kW) * kH, 0xFF102030u), got = want;
      DrawFans(sc, sc.quads, want, FillPath::Reference, ClipRect{0, 0, kW, kH});
      DrawFans(sc, sc.quads, got, FillPath::Auto, ClipRect{0, 0, kW, kH});
      for (int i = 0; i < kW * kH; ++i)
        ASSERT_EQ(Hex(got[size_t(i)]), Hex(want[size_t(i)]))
            << "width " << tw << ", level " << level << ", pixel (" << i % kW << ", " << i / kW << ")";
      if (tw == 8 || tw == 32)
        EXPECT_EQ(fast::ChosenCount(Kind::Quad), sc.quads.size() / 4) << "width " << tw;
    }
  }
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
}

// Which fill takes which quad; what a fill takes it draws as the triangles
// would, what it refuses it leaves untouched.
TEST(FastQuad, TakesRectanglesAndConvexQuadsWithSharedPlanes) {
  RasterState st;
  st.cullMode = D3DCULL_NONE;
  auto corner = [](float x, float y, float u = 0, float v = 0, uint32_t c = 0xFF80C0FF) {
    return Vertex{x, y, 0, 1, c, u, v};
  };
  struct Quad {
    const char* name;
    Vertex q[4];
    bool axis, fan;
  } cases[] = {
      {"rectangle", {corner(1, 1), corner(6, 1), corner(6, 5), corner(1, 5)}, true, true},
      {"sheared", {corner(0, 0), corner(3, 0), corner(4, 3), corner(1, 3)}, false, true},
      {"diamond", {corner(4, 0), corner(8, 4), corner(4, 8), corner(0, 4)}, false, true},
      {"trapezoid, square texture",
       {corner(1, 1, 0, 0), corner(5, 1, 1, 0), corner(7, 6, 1, 1), corner(0, 6, 0, 1)}, false,
       false},
      {"corners crossed", {corner(0, 0), corner(3, 3), corner(3, 0), corner(0, 3)}, false, false},
      {"three in a line", {corner(0, 0), corner(2, 0), corner(4, 0), corner(2, 3)}, false, false},
      {"no area", {corner(0, 0), corner(3, 0), corner(3, 0), corner(0, 0)}, false, false},
      {"colours differ", {corner(0, 0), corner(3, 0), corner(3, 3, 0, 0, 0xFF00FF00), corner(0, 3)},
       false, false},
      {"not a number", {corner(0, 0), corner(NAN, 0), corner(3, 3), corner(0, 3)}, false, false},
  };
  for (const Quad& c : cases) {
    std::vector<uint32_t> px(64, 0xFF000000u), want = px;
    PixelBuffer target{px.data(), 8, 8, 8, true}, reference{want.data(), 8, 8, 8, true};
    const ClipRect clip{0, 0, 8, 8};
    EXPECT_EQ(fast::DrawAxisQuad(target, clip, st, c.q), c.axis) << c.name;
    for (uint32_t p : px) ASSERT_EQ(p, c.axis ? p : 0xFF000000u) << c.name;
    EXPECT_EQ(fast::DrawFanQuad(target, clip, st, c.q), c.fan) << c.name;
    if (c.fan) {
      DrawTriangle(reference, clip, st, c.q[1], c.q[2], c.q[0], FillPath::Reference);
      DrawTriangle(reference, clip, st, c.q[2], c.q[3], c.q[0], FillPath::Reference);
    }
    EXPECT_EQ(px, want) << c.name;
  }
}

// Sprites of one size, state, colour and texture come in runs, and the
// quad fill takes what a run shares from its first quad: a quad of the same
// size and texture coordinates right after one of a run must still be drawn
// by its own state, texture, colour and target.
TEST(FastQuad, AQuadAfterARunIsDrawnByItsOwnState) {
  std::vector<uint32_t> small(16 * 16), large(32 * 32);
  Rng r(7);
  for (auto* t : {&small, &large})
    for (uint32_t& p : *t) p = (Word(r) & 0x00FFFFFFu) | (Pick<uint32_t>(r, {0u, 1u, 100u, 200u, 255u}) << 24);
  TextureImage smallImage{small.data(), 16, 16, 16, false, false};
  TextureImage largeImage{large.data(), 32, 32, 32, false, false};
  RasterState base;
  base.blend = true;
  base.srcBlend = base.destBlend = D3DBLEND_ONE;
  base.cullMode = D3DCULL_NONE;
  base.alphaTest = true;
  base.alphaFunc = D3DCMP_GREATER;
  base.stage.colorArg2 = base.stage.alphaArg2 = D3DTA_DIFFUSE;
  base.stage.alphaOp = D3DTOP_MODULATE;
  base.stage.minFilter = D3DTEXF_LINEAR;
  // What the quads look like besides the state.
  struct Look {
    uint32_t colour = 0xFFFFFFFFu, lastCorner = 0xFFFFFFFFu;  // of corners 0 to 2, and of 3
    float u1 = 1.0f;
    bool targetAlpha = true;
  };
  struct Change {
    const char* name;
    float u1;  // the run's right texture coordinate
    std::function<void(RasterState&, TextureImage&, Look&)> apply;
  } changes[] = {
      {"blend", 1, [](RasterState& st, TextureImage&, Look&) {
         st.srcBlend = D3DBLEND_SRCALPHA, st.destBlend = D3DBLEND_INVSRCALPHA;
       }},
      {"colour", 1, [](RasterState&, TextureImage&, Look& l) { l.colour = l.lastCorner = 0x80FF4020u; }},
      {"alpha reference", 1, [](RasterState& st, TextureImage&, Look&) { st.alphaRef = 150; }},
      // Texels twice the size of pixels: the filter shows.
      {"magnification filter", 0.5f, [](RasterState& st, TextureImage&, Look&) {
         st.stage.magFilter = D3DTEXF_LINEAR;
       }},
      {"cull", 1, [](RasterState& st, TextureImage&, Look&) { st.cullMode = D3DCULL_CW; }},
      {"texture coordinates", 1, [](RasterState&, TextureImage&, Look& l) { l.u1 = 0.75f; }},
      // The same image record, now of another texture: a larger one is minified.
      {"image in the same record", 1, [&](RasterState&, TextureImage& t, Look&) { t = largeImage; }},
      {"target without alpha", 1, [](RasterState&, TextureImage&, Look& l) { l.targetAlpha = false; }},
      // Not of one colour: drawn as the two triangles.
      {"one corner's colour", 1, [](RasterState&, TextureImage&, Look& l) { l.lastCorner = 0xFF20C040u; }},
  };
  for (const Change& ch : changes) {
    std::vector<uint32_t> got(size_t(kW) * kH), want;
    for (uint32_t& p : got) p = Word(r);
    want = got;
    TextureImage image = smallImage;
    RasterState st = base;
    st.texture = &image;
    Look look;
    look.u1 = ch.u1;
    auto quad = [&](float x, float y, Vertex* q) {
      const float xs[4] = {x, x + 16, x + 16, x}, ys[4] = {y, y, y + 16, y + 16};
      const float us[4] = {0, look.u1, look.u1, 0}, vs[4] = {0, 0, 1, 1};
      for (int i = 0; i < 4; ++i)
        q[i] = Vertex{xs[i] - 0.5f, ys[i] - 0.5f, 0, 1, i < 3 ? look.colour : look.lastCorner, us[i], vs[i]};
    };
    auto draw = [&](float x, float y) {
      Vertex q[4];
      quad(x, y, q);
      PixelBuffer fastTarget{got.data(), kW, kH, kW, look.targetAlpha},
          refTarget{want.data(), kW, kH, kW, look.targetAlpha};
      const ClipRect clip{0, 0, kW, kH};
      const bool taken = fast::DrawFanQuad(fastTarget, clip, st, q);
      for (int t = 0; t < 2; ++t) {
        const Vertex &a = q[1 + t], &b = q[2 + t], &c = q[0];
        if (!taken) DrawTriangle(fastTarget, clip, st, a, b, c, FillPath::Auto);
        DrawTriangle(refTarget, clip, st, a, b, c, FillPath::Reference);
      }
      return taken;
    };
    // Two quads make the run, two more of it cross the target's edges; the
    // last, changed, overlaps the first two.
    EXPECT_TRUE(draw(2, 3)) << ch.name;
    EXPECT_TRUE(draw(12, 9)) << ch.name;
    EXPECT_TRUE(draw(-5, -4)) << ch.name;
    EXPECT_TRUE(draw(kW - 9, kH - 7)) << ch.name;
    ch.apply(st, image, look);
    draw(7, 6);
    int i = 0;
    while (i < kW * kH && got[size_t(i)] == want[size_t(i)]) ++i;
    if (i < kW * kH)
      ADD_FAILURE() << ch.name << ": pixel (" << i % kW << ", " << i / kW << ") is " << Hex(got[size_t(i)])
                    << ", the triangles give " << Hex(want[size_t(i)]);
  }
}

// States the fast fills do not cover still draw, through the reference.
TEST(FastSpanChoice, LeavesOtherBlendsToTheReference) {
  std::vector<uint32_t> tex(16, 0x80FF8040u);
  TextureImage img{tex.data(), 4, 4, 4, false};
  RasterState st;
  st.texture = &img;
  st.blend = true;
  st.srcBlend = D3DBLEND_INVSRCCOLOR;
  st.destBlend = D3DBLEND_ZERO;
  fast::ResetChosenCounts();
  std::vector<uint32_t> px(16, 0xFF000000u);
  PixelBuffer target{px.data(), 4, 4, 4, true};
  Vertex a{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0}, b{3.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
      cc{3.5f, 3.5f, 0, 1, 0xFFFFFFFF, 1, 1};
  DrawTriangle(target, {0, 0, 4, 4}, st, a, b, cc);
  for (int k = 0; k < int(Kind::Count); ++k) EXPECT_EQ(fast::ChosenCount(Kind(k)), 0u);
  // Each channel s * (255 - s) / 255 of the texel 80 FF 80 40.
  EXPECT_EQ(Hex(px[3]), Hex(0x40004030u));
}

}  // namespace

// The vector blends round every channel as the reference does, for every
// byte pair of a colour product and every texel, target and alpha of a
// translucent blend (one channel of each pixel carries the case, the others
// vary with it).
TEST(BlendKernels, RoundEveryCaseAsTheReference) {
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  const int best = SimdLevel();
  const fast::Kernels* levels[] = {&fast::kSse2, &fast::kSsse3, &fast::kAvx2};
  for (int level = 1; level <= best; ++level) {
    const fast::Kernels& k = *levels[level - 1];
    std::vector<uint32_t> in(256), out(256);
    for (uint32_t m = 0; m < 256; ++m) {
      for (uint32_t t = 0; t < 256; ++t) in[t] = t * 0x01010101u;
      k.modulate(out.data(), in.data(), 256, m * 0x01010101u);
      for (uint32_t t = 0; t < 256; ++t)
        if (out[t] != ((t * m + 127) / 255) * 0x01010101u)
          FAIL() << "level " << level << ", " << t << " x " << m << " gave " << Hex(out[t]);
    }
    std::vector<uint32_t> src(256), dst(256);
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t s = 0; s < 256; ++s) {
        for (uint32_t d = 0; d < 256; ++d) {
          src[d] = a << 24 | s << 16 | (255 - s) << 8 | d;
          dst[d] = d << 24 | d << 16 | s << 8 | (255 - d);
        }
        k.blend[int(fast::Blend::Translucent)].plain(dst.data(), src.data(), 256, 0);
        for (uint32_t d = 0; d < 256; ++d) {
          auto mix = [a](uint32_t x, uint32_t y) { return (x * a + y * (255 - a) + 127) / 255; };
          const uint32_t want = mix(a, d) << 24 | mix(s, d) << 16 | mix(255 - s, s) << 8 | mix(d, 255 - d);
          if (dst[d] != want)
            FAIL() << "level " << level << ", s " << s << " d " << d << " a " << a << ": "
                   << Hex(dst[d]) << " for " << Hex(want);
        }
      }
  }
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
}

// The rows kernels give what the colour's product and the plain kernels
// give row by row, for every texel value of every channel against every
// colour value, on targets with and without alpha, clear pixels kept apart
// or not (rows of an odd length, for the last pixels, and of the usual
// sprite widths).
TEST(BlendKernels, RowsGiveTheProductThenTheBlend) {
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  const int best = SimdLevel();
  const fast::Kernels* levels[] = {&fast::kScalar, &fast::kSse2, &fast::kSsse3, &fast::kAvx2};
  Rng r(91);
  for (int kRow : {259, 16, 32, 64})
  for (int level = 0; level <= best; ++level) {
    const int kRows = 512 / kRow + 1;  // every texel value in each channel
    std::vector<uint32_t> src(size_t(kRow) * kRows), target(src.size()), want, got, buf(kRow);
    for (size_t i = 0; i < src.size(); ++i) {
      const uint32_t t = uint32_t(i) & 255;
      src[i] = t << 24 | ((t * 7) & 255) << 16 | (255 - t) << 8 | ((t * 13 + 5) & 255);
      if (i % 5 == 0) src[i] &= 0x00FFFFFFu;  // clear texels of any colour
    }
    for (int b = 0; b < fast::kBlends; ++b) {
      const fast::BlendRowsFn rows = levels[level]->blend[b].rows;
      if (!rows) continue;
      for (uint32_t m0 = 0; m0 < 256; ++m0) {
        const uint32_t m = m0 == 255 ? 0xFFFFFFFFu : m0 << 24 | (m0 ^ 0x5A) << 16 | (255 - m0) << 8 | m0;
        for (uint32_t alphaOr : {0u, 0xFF000000u})
          for (bool keepClear : {false, true}) {
            for (auto& p : target) p = Word(r);
            want = got = target;
            for (int y = 0; y < kRows; ++y) {
              fast::ModulateC(buf.data(), &src[size_t(y) * kRow], kRow, m);
              const fast::BlendKernels& one = fast::kScalar.blend[b];  // the plain kernels
              (keepClear ? one.keepClear : one.plain)(&want[size_t(y) * kRow], buf.data(), kRow, alphaOr);
            }
            rows(got.data(), kRow, fast::SourceRows{nullptr, src.data(), kRow}, kRow, kRows, m,
                 alphaOr, keepClear);
            for (size_t i = 0; i < got.size(); ++i)
              if (got[i] != want[i])
                FAIL() << "level " << level << ", mode " << b << ", colour " << Hex(m) << ", alpha or "
                       << Hex(alphaOr) << (keepClear ? ", keep clear" : "") << ", pixel " << i << ": "
                       << Hex(got[i]) << " for " << Hex(want[i]);
          }
      }
    }
  }
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
}

// What the blend modes' table says their sources do to a target, which the
// keep-clear rule and the opaque copies rest on, holds for the kernels of
// every level: clear sources leave a target with alpha as the table says,
// an opaque source replaces it where the table says so, and the keep-clear
// kernels never touch a pixel under a clear source.
TEST(BlendModes, KernelsDoWhatTheTableSays) {
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  const int best = SimdLevel();
  const fast::Kernels* levels[] = {&fast::kScalar, &fast::kSse2, &fast::kSsse3, &fast::kAvx2};
  Rng r(77);
  constexpr int n = 37;  // an odd count: the vector kernels' last pixels too
  for (int level = 0; level <= best; ++level) {
    for (int b = 0; b < fast::kBlends; ++b) {
      const fast::BlendMode& mode = fast::kBlendModes[b];
      const fast::BlendKernels& kb = levels[level]->blend[b];
      const std::string what = "level " + std::to_string(level) + ", mode " + std::to_string(b);
      std::vector<uint32_t> target(n), coloured(n), black(n, 0u), opaque(n);
      for (int i = 0; i < n; ++i) {
        target[size_t(i)] = Word(r);
        coloured[size_t(i)] = Word(r) & 0x00FFFFFFu;
        opaque[size_t(i)] = Word(r) | 0xFF000000u;
      }
      auto plain = [&](const std::vector<uint32_t>& src) {
        std::vector<uint32_t> dst = target;
        kb.plain(dst.data(), src.data(), n, 0);
        return dst;
      };
      using fast::ClearEffect;
      EXPECT_EQ(plain(black) == target, mode.clear != ClearEffect::Overwrites) << what;
      EXPECT_EQ(plain(coloured) == target, mode.clear == ClearEffect::Nothing) << what;
      if (mode.opaqueReplaces) EXPECT_EQ(plain(opaque), opaque) << what;
      for (uint32_t alphaOr : {0u, 0xFF000000u}) {
        std::vector<uint32_t> dst = target;
        kb.keepClear(dst.data(), coloured.data(), n, alphaOr);
        EXPECT_EQ(dst, target) << what << ", keep-clear, alpha or " << Hex(alphaOr);
      }
    }
  }
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
}

// KIV_SIMD holds the fills to a level the processor has; anything else
// leaves the best one.
TEST(SimdFromEnvironment, ChoosesTheLevelAskedWhenThereIsOne) {
  SetSimdLevel(kiv::platform::d3d::kTopSimdLevel);
  const int best = SimdLevel();
  struct Case {
    const char* value;  // null: unset
    int level;          // -1: the best
  };
  const Case cases[] = {{nullptr, -1}, {"scalar", 0}, {"sse2", 1},  {"ssse3", 2}, {"avx2", 3},
                        {"AVX2", -1},  {"", -1},      {"neon", -1}, {"sse4", -1}};
  const char* before = std::getenv("KIV_SIMD");
  const std::string saved = before ? before : "";
  for (const Case& c : cases) {
    if (c.value)
      setenv("KIV_SIMD", c.value, 1);
    else
      unsetenv("KIV_SIMD");
    const int want = c.level < 0 || c.level > best ? best : c.level;
    EXPECT_EQ(fast::SimdLevelFromEnvironment(), want) << (c.value ? c.value : "(unset)");
  }
  if (before)
    setenv("KIV_SIMD", saved.c_str(), 1);
  else
    unsetenv("KIV_SIMD");
}
