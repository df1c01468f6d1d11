// Untransformed vertices: the three matrices and the viewport put them where
// their pre-transformed twins (worked out here from the definitions) draw,
// clipping keeps what lies inside the view volume, and lighting without
// lights gives the emissive and ambient terms.
#include "d3d_fixture.h"
#include "raster_model.h"

#include <kiv/platform/d3d8caps.h>

#include <array>
#include <cmath>

using namespace d3dtest;

namespace {

struct XyzVtx {  // XYZ | DIFFUSE | TEX1
  float x, y, z;
  uint32_t color;
  float u, v;
};
constexpr DWORD kXyzFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DMATRIX Matrix(std::array<float, 16> m) {
  D3DMATRIX r;
  for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = m[size_t(i)];
  return r;
}
D3DMATRIX Identity() { return Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

class Transform : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  }
  void SetMatrices(const D3DMATRIX& world, const D3DMATRIX& view, const D3DMATRIX& proj) {
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    world_ = world, view_ = view, proj_ = proj;
  }
  // The model: v * world * view * projection, divided by w, mapped to the
  // 64 x 48 viewport with y downwards.
  Vtx Twin(const XyzVtx& v) const {
    double p[4] = {v.x, v.y, v.z, 1};
    for (const D3DMATRIX* m : {&world_, &view_, &proj_}) {
      double q[4] = {};
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) q[j] += p[k] * m->m[k][j];
      std::copy(q, q + 4, p);
    }
    return Vtx{float((1 + p[0] / p[3]) * 32), float((1 - p[1] / p[3]) * 24), float(p[2] / p[3]),
               float(1 / p[3]), v.color, v.u, v.v};
  }
  void DrawXyz(D3DPRIMITIVETYPE type, const std::vector<XyzVtx>& v, UINT count) {
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(type, count, v.data(), sizeof(XyzVtx)), D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kFvf), D3D_OK);
  }
  std::vector<uint32_t> Cleared() {
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    return TargetPixels();
  }

  D3DMATRIX world_ = Identity(), view_ = Identity(), proj_ = Identity();
};

TEST_F(Transform, MatricesStartAsTheIdentityAndResetPutsThemBack) {
  D3DMATRIX m;
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
    ASSERT_EQ(dev->GetTransform(t, &m), D3D_OK);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i / 4][i % 4], i % 5 == 0 ? 1.0f : 0.0f) << t;
  }
  // Reset puts them back, as every other state.
  SetMatrices(Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}), Identity(), Identity());
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64, pp.BackBufferHeight = 48, pp.BackBufferFormat = mode.Format;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.Windowed = TRUE, pp.hDeviceWindow = TestWindow(64, 48);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i / 4][i % 4], i % 5 == 0 ? 1.0f : 0.0f) << "after Reset";
  D3DCAPS8 c = Caps();
  EXPECT_TRUE(c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(c.MaxActiveLights, 0u);
  EXPECT_EQ(c.MaxVertexBlendMatrices, 0u);
  struct Format {
    DWORD fvf;
    bool taken;
  } formats[] = {
      {D3DFVF_XYZ, true},
      {kXyzFvf, true},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, true},
      {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE, true},
      {D3DFVF_XYZRHW | D3DFVF_NORMAL, false},  // nothing lights a transformed vertex
      {0x006 /* XYZB1: blend weights */, false},
  };
  for (const Format& f : formats)
    EXPECT_EQ(dev->SetVertexShader(f.fvf), f.taken ? D3D_OK : D3DERR_INVALIDCALL) << Hex(f.fvf);
}

TEST_F(Transform, TransformedDrawsMatchTheirPretransformedTwins) {
  // World: scale by 2, move by (1, -1); view: 2 ahead; projection: an
  // eighth across, perspective (w is the distance), z from 0.5.
  SetMatrices(Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, -1, 0, 1}),
              Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}),
              Matrix({0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1, 1, 0, 0, -0.5f, 0}));
  std::vector<uint32_t> texels;
  for (uint32_t i = 0; i < 16; ++i) texels.push_back(0xFF000000u | ((i + 1) * 0x0F1F2F));
  IDirect3DTexture8* t = MakeTexture(4, 4, texels);
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  const std::vector<XyzVtx> strip = {{-6, 5, 0, 0xFFFF0000, 0, 0},   {3, 6, 0, 0xFF00FF00, 1, 0},
                                     {-5, -3, 0, 0xFF0000FF, 0, 1},  {4.5f, -4, 0.5f, 0x80FFFFFF, 1, 1},
                                     {7, 2, 1, 0xFF808080, 2, 0.5f}};
  struct Case {
    D3DPRIMITIVETYPE type;
    UINT count;
  } cases[] = {{D3DPT_TRIANGLESTRIP, 3}, {D3DPT_TRIANGLEFAN, 3}, {D3DPT_TRIANGLELIST, 1},
               {D3DPT_LINESTRIP, 4}, {D3DPT_POINTLIST, 5}};
  for (DWORD shade : {D3DSHADE_GOURAUD, D3DSHADE_FLAT}) {
    ASSERT_EQ(dev->SetRenderState(D3DRS_SHADEMODE, shade), D3D_OK);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " shade " << shade);
      Cleared();
      DrawXyz(c.type, strip, c.count);
      auto got = TargetPixels();
      std::vector<Vtx> twin;
      for (const XyzVtx& v : strip) twin.push_back(Twin(v));
      Cleared();
      Draw(c.type, twin, c.count);
      auto want = TargetPixels();
      int drawn = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(Hex(got[i]), Hex(want[i])) << "pixel " << i % 64 << "," << i / 64;
        drawn += want[i] != 0xFF000000u;
      }
      EXPECT_GT(drawn, c.type == D3DPT_POINTLIST ? 3 : 10);
    }
  }
}

TEST_F(Transform, ClippingKeepsWhatLiesInsideTheViewVolume) {
  // No matrices: clip space is the vertices' own space, w = 1.
  SetMatrices(Identity(), Identity(), Identity());
  const uint32_t white = 0xFFFFFFFF;
  // A quad whose left half lies before the near plane (z < 0) and whose top
  // reaches past the top of the volume (y > 1): what is drawn is the twin
  // of the part inside, x from 0 and y up to 1.
  const std::vector<XyzVtx> quad = {{-0.5f, 1.5f, -1, white, 0, 0},
                                    {0.5f, 1.5f, 1, white, 0, 0},
                                    {0.5f, -0.5f, 1, white, 0, 0},
                                    {-0.5f, -0.5f, -1, white, 0, 0}};
  auto region = [&](float x0, float y0, float x1, float y1, float z = 0.5f) {  // clip-space corners
    return std::vector<XyzVtx>{{x0, y1, z, white, 0, 0}, {x1, y1, z, white, 0, 0},
                               {x1, y0, z, white, 0, 0}, {x0, y0, z, white, 0, 0}};
  };
  struct Case {
    const char* what;
    std::vector<XyzVtx> shape;
    D3DPRIMITIVETYPE type;
    UINT count;
    std::vector<XyzVtx> inside;  // drawn in its place (a fan of two), or nothing
  } cases[] = {
      {"a quad across the near and top planes", quad, D3DPT_TRIANGLEFAN, 2, region(0, -0.5f, 0.5f, 1)},
      {"a quad past the far plane", region(-0.5f, -0.5f, 0.5f, 0.5f, 1.5f), D3DPT_TRIANGLEFAN, 2, {}},
      {"a quad before the near plane", {{-0.5f, 0.5f, -0.1f, white, 0, 0}, {0.5f, 0.5f, -0.1f, white, 0, 0},
                                        {0.5f, -0.5f, -0.1f, white, 0, 0}, {-0.5f, -0.5f, -0.1f, white, 0, 0}},
       D3DPT_TRIANGLEFAN, 2, {}},
      {"a quad to the right of the volume", region(1.25f, -0.5f, 2, 0.5f), D3DPT_TRIANGLEFAN, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cleared();
    DrawXyz(c.type, c.shape, c.count);
    auto got = TargetPixels();
    Cleared();
    if (!c.inside.empty()) {
      std::vector<Vtx> twin;
      for (const XyzVtx& v : c.inside) twin.push_back(Twin(v));
      Draw(D3DPT_TRIANGLEFAN, twin, 2);
    }
    auto want = TargetPixels();
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(Hex(got[i]), Hex(want[i])) << "pixel " << i % 64 << "," << i / 64;
  }
  // Under perspective, a triangle behind the eye (w < 0) draws nothing; one
  // reaching behind it is cut where w is small, not turned inside out.
  SetMatrices(Identity(), Identity(), Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -0.1f, 0}));
  Cleared();
  DrawXyz(D3DPT_TRIANGLELIST, {{-1, -1, -2, white, 0, 0}, {1, -1, -2, white, 0, 0}, {0, 1, -3, white, 0, 0}}, 1);
  for (uint32_t p : TargetPixels()) ASSERT_EQ(p, 0xFF000000u);
  Cleared();
  // A line from in front of the eye to behind it: only the near part, which
  // stays on the right half (x > 0 and w > 0 all along it); the part behind
  // would land on the left.
  DrawXyz(D3DPT_LINELIST, {{0.2f, 0, 1, white, 0, 0}, {0.6f, 0.3f, -1, white, 0, 0}}, 1);
  auto px = TargetPixels();
  int drawn = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (px[size_t(y) * 64 + size_t(x)] != 0xFF000000u) {
        ++drawn;
        EXPECT_GE(x, 32) << x << "," << y;
      }
  EXPECT_GT(drawn, 0);
}

// Lighting without lights: emissive plus ambient light times the ambient
// colour, alpha from the diffuse colour, each from the vertex or from the
// material (zero) as the material-source states say.
TEST_F(Transform, LightingWithoutLightsGivesEmissiveAndAmbientTerms) {
  SetMatrices(Identity(), Identity(), Identity());
  UseAlphaTarget(8, 8);
  constexpr DWORD kMaterial = 0, kColor1 = 1, kColor2 = 2;
  const uint32_t diffuse = 0xC0804020, specular = 0x40102040, ambientLight = 0xFF80C0FF;
  auto times = [&](uint32_t light, uint32_t colour) {
    uint32_t ch[4];
    for (int k = 0; k < 3; ++k) ch[k] = Round255(Ch(light, k) * double(Ch(colour, k)) / 255);
    ch[3] = 0;
    return Argb(ch);
  };
  auto plus = [](uint32_t a, uint32_t b) {
    uint32_t ch[4];
    for (int k = 0; k < 4; ++k) ch[k] = std::min(255u, Ch(a, k) + Ch(b, k));
    return Argb(ch);
  };
  struct Case {
    const char* what;
    bool lighting, colorVertex, withDiffuse;
    DWORD diffuseFrom, ambientFrom, emissiveFrom;
    uint32_t want;
  } cases[] = {
      {"unlit: the vertex colour", false, true, true, kColor1, kMaterial, kMaterial, diffuse},
      {"unlit without a colour: white", false, true, false, kColor1, kMaterial, kMaterial, 0xFFFFFFFF},
      {"the defaults: black with the diffuse alpha", true, true, true, kColor1, kMaterial, kMaterial,
       diffuse & 0xFF000000},
      {"ambient from the vertex", true, true, true, kColor1, kColor1, kMaterial,
       (diffuse & 0xFF000000) | times(ambientLight, diffuse)},
      {"emissive from the vertex", true, true, true, kColor1, kMaterial, kColor1, diffuse},
      {"emissive from the specular colour, ambient from the diffuse", true, true, true, kColor1, kColor1,
       kColor2, plus(times(ambientLight, diffuse), specular & 0xFFFFFF) | (diffuse & 0xFF000000)},
      {"diffuse alpha from the specular colour", true, true, true, kColor2, kMaterial, kMaterial,
       specular & 0xFF000000},
      {"vertex colours not used", true, false, true, kColor1, kColor1, kColor1, 0},
      {"a source the vertex lacks: the material", true, true, false, kColor1, kColor1, kColor1, 0},
  };
  ASSERT_EQ(dev->SetRenderState(D3DRS_AMBIENT, ambientLight), D3D_OK);
  SetStage(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
           D3DTA_CURRENT);
  struct Lit {  // XYZ | DIFFUSE | SPECULAR
    float x, y, z;
    uint32_t diffuse, specular;
  };
  struct Plain {  // XYZ | SPECULAR
    float x, y, z;
    uint32_t specular;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, c.lighting), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseFrom), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambientFrom), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, c.emissiveFrom), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678, 1.0f, 0), D3D_OK);
    if (c.withDiffuse) {
      const Lit quad[4] = {{-1, 1, 0.5f, diffuse, specular}, {1, 1, 0.5f, diffuse, specular},
                           {1, -1, 0.5f, diffuse, specular}, {-1, -1, 0.5f, diffuse, specular}};
      ASSERT_EQ(dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR), D3D_OK);
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Lit)), D3D_OK);
    } else {
      const Plain quad[4] = {{-1, 1, 0.5f, specular}, {1, 1, 0.5f, specular}, {1, -1, 0.5f, specular},
                             {-1, -1, 0.5f, specular}};
      ASSERT_EQ(dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_SPECULAR), D3D_OK);
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Plain)), D3D_OK);
    }
    for (uint32_t p : TargetPixels()) ASSERT_EQ(Hex(p), Hex(c.want));
  }
}

}  // namespace
