// The D3DX sprite through the software device: where its pixels land for a
// source rectangle, scaling, rotation centre, rotation and translation, the
// colour it modulates with, and the device states it leaves behind.
#include "d3d_fixture.h"

#include <kiv/platform/d3dx8.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

using namespace d3dtest;

namespace {

constexpr uint32_t kBackground = 0xFF204060;

// A texel colour that differs from its neighbours in every channel, with
// alpha varying too (used by the modulation and blend cases).
uint32_t Texel(int x, int y) {
  return uint32_t(0x40 + 0x10 * ((x + y) & 7)) << 24 | uint32_t(0x10 + 0x1C * (x & 7)) << 16 |
         uint32_t(0x10 + 0x1C * (y & 7)) << 8 | uint32_t(0x20 + 0x30 * ((x ^ y) & 3));
}

std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = Texel(x, y);
  return p;
}

uint32_t Mul(uint32_t a, uint32_t b) { return (a * b * 2 + 255) / 510; }  // a b / 255, rounded

uint32_t Modulate(uint32_t texel, uint32_t colour) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= Mul(texel >> s & 0xFF, colour >> s & 0xFF) << s;
  return out;
}

// One sprite draw as the game describes it.
struct Placement {
  std::optional<RECT> src;
  float sx = 1, sy = 1;  // scaling
  float cx = 0, cy = 0;  // rotation centre, scaled pixels from the corner
  float angle = 0;       // radians, clockwise on screen
  float tx = 0, ty = 0;  // the corner's screen position
};

// Where the centre of screen pixel (x, y) falls in the source rectangle, in
// its pixels: the draw undone step by step (translation, turn about the
// centre, scaling). Pixel (x, y) covers [x, x + 1) x [y, y + 1).
void SourcePoint(const Placement& p, int x, int y, double* lx, double* ly) {
  double px = x + 0.5 - p.tx - p.cx, py = y + 0.5 - p.ty - p.cy;
  double c = std::cos(double(p.angle)), s = std::sin(double(p.angle));
  double ux = px * c + py * s + p.cx, uy = -px * s + py * c + p.cy;
  *lx = ux / p.sx;
  *ly = uy / p.sy;
}

bool NearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-3; }

class SpriteTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
  }
  void TearDown() override {
    if (sprite) EXPECT_EQ(sprite->Release(), 0u);
    DeviceTest::TearDown();
  }

  HRESULT DrawSprite(IDirect3DTexture8* t, const Placement& p, D3DCOLOR colour = 0xFFFFFFFF) {
    D3DXVECTOR2 scaling(p.sx, p.sy), centre(p.cx, p.cy), translation(p.tx, p.ty);
    return sprite->Draw(t, p.src ? &*p.src : nullptr, &scaling, &centre, p.angle, &translation,
                        colour);
  }

  // Compares the target with the placement drawn by point sampling, colour
  // modulated, blending off. Pixels whose centre falls within 1/1000 of a
  // texel edge are left out (either side is right there, by rounding); the
  // count of those compared is returned.
  int ExpectPicture(const Placement& p, int tw, int th, D3DCOLOR colour) {
    int w, h;
    auto got = TargetPixels(&w, &h);
    RECT r = p.src ? *p.src : RECT{0, 0, tw, th};
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    int compared = 0, wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double lx, ly;
        SourcePoint(p, x, y, &lx, &ly);
        if (NearInteger(lx) || NearInteger(ly)) continue;
        bool in = lx > 0 && ly > 0 && lx < rw && ly < rh;
        uint32_t want = in ? Modulate(Texel(r.left + int(lx), r.top + int(ly)), colour) : kBackground;
        uint32_t have = got[size_t(y) * w + x];
        compared += in;
        if ((want & 0xFFFFFF) != (have & 0xFFFFFF) && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": want " << Hex(want) << ", drawn "
                        << Hex(have);
      }
    EXPECT_EQ(wrong, 0);
    return compared;
  }

  ID3DXSprite* sprite = nullptr;
};

TEST_F(SpriteTest, DrawPlacesTheSourceAsDescribed) {
  struct Case {
    const char* name;
    Placement p;
    D3DCOLOR colour;
    DWORD filter;
    int covered;  // pixels of the target the sprite covers; -1: only a bound
  };
  const float quarter = 1.5707963f;
  const Case cases[] = {
      {"whole texture 1:1 at an integer corner", {std::nullopt, 1, 1, 0, 0, 0, 5, 7}, 0xFFFFFFFF,
       D3DTEXF_POINT, 64},
      {"1:1 with bilinear sampling is still exact", {std::nullopt, 1, 1, 0, 0, 0, 5, 7},
       0xFFFFFFFF, D3DTEXF_LINEAR, 64},
      {"source rectangle", {RECT{2, 1, 7, 4}, 1, 1, 0, 0, 0, 30, 20}, 0xFFFFFFFF, D3DTEXF_POINT,
       15},
      {"scaled about the corner", {RECT{2, 1, 7, 4}, 3, 2, 0, 0, 0, 10, 10}, 0xFFFFFFFF,
       D3DTEXF_POINT, 90},
      {"quarter turn about the middle", {std::nullopt, 1, 1, 4, 4, quarter, 20, 10}, 0xFFFFFFFF,
       D3DTEXF_POINT, 64},
      {"quarter turn, bilinear", {std::nullopt, 1, 1, 4, 4, quarter, 20, 10}, 0xFFFFFFFF,
       D3DTEXF_LINEAR, 64},
      {"half turn of a scaled piece about its corner", {RECT{0, 0, 4, 3}, 2, 2, 0, 0, 2 * quarter,
       40, 30}, 0xFFFFFFFF, D3DTEXF_POINT, 48},
      {"quarter turn back about a scaled centre", {RECT{1, 1, 7, 5}, 2, 1, 6, 2, -quarter, 30, 8},
       0xFFFFFFFF, D3DTEXF_POINT, 48},
      {"colour and alpha modulated", {std::nullopt, 1, 1, 0, 0, 0, 3, 3}, 0xA0FF8040,
       D3DTEXF_POINT, 64},
      {"turned 30 degrees, scaled 1.5, between pixels",
       {std::nullopt, 1.5f, 1.5f, 6, 6, 0.5235988f, 20.25f, 9.75f}, 0xFFFFFFFF, D3DTEXF_POINT,
       -1},
  };
  IDirect3DTexture8* tex = MakeTexture(8, 8, Pattern(8, 8));
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MAGFILTER, c.filter), D3D_OK);
    ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MINFILTER, c.filter), D3D_OK);
    ASSERT_EQ(DrawSprite(tex, c.p, c.colour), D3D_OK);
    int compared = ExpectPicture(c.p, 8, 8, c.colour);
    if (c.covered >= 0)
      EXPECT_EQ(compared, c.covered);
    else  // 8 x 8 scaled 1.5 covers 144 pixels; few centres sit on a texel edge
      EXPECT_GT(compared, 120);
  }
}

TEST_F(SpriteTest, NullArgumentsMeanTheWholeTextureUnscaledAtTheOrigin) {
  IDirect3DTexture8* tex = MakeTexture(8, 8, Pattern(8, 8));
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  // A centre without a rotation changes nothing.
  D3DXVECTOR2 centre(3, 3);
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, &centre, 0.0f, nullptr, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(ExpectPicture(Placement{}, 8, 8, 0xFFFFFFFF), 64);
}

TEST_F(SpriteTest, TransformDrawsTheSameAsTheEquivalentDraw) {
  IDirect3DTexture8* tex = MakeTexture(8, 8, Pattern(8, 8));
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  // A quarter turn (x, y) -> (-y, x) moved by (30, 12), as a row-vector matrix.
  D3DXMATRIX m{};
  m(0, 1) = 1;
  m(1, 0) = -1;
  m(2, 2) = m(3, 3) = 1;
  m(3, 0) = 30;
  m(3, 1) = 12;
  ASSERT_EQ(sprite->DrawTransform(tex, nullptr, &m, 0xFFFFFFFF), D3D_OK);
  Placement p;
  p.angle = 1.5707963f;
  p.tx = 30;
  p.ty = 12;
  EXPECT_EQ(ExpectPicture(p, 8, 8, 0xFFFFFFFF), 64);
  EXPECT_EQ(sprite->DrawTransform(tex, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
}

// The sprite draws what the same quad drawn by the game would draw: the
// device's blend, alpha-test, filter and address states apply; the stage
// combine (texture times the sprite colour) is the sprite's, and so is the
// alpha test that keeps clear texels out (no texel here is clear).
TEST_F(SpriteTest, TheGamesBlendAndAlphaTestStatesApply) {
  struct StateSet {
    const char* name;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    int changed;  // pixels that differ from the background afterwards
  };
  const StateSet sets[] = {
      {"translucent", {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                       {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}, 64},
      {"additive", {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
                    {D3DRS_DESTBLEND, D3DBLEND_ONE}}, 64},
      {"inverse colour", {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_INVSRCCOLOR},
                          {D3DRS_DESTBLEND, D3DBLEND_ZERO}}, 64},
      // Texel alpha 0xB0 (on the diagonal x + y = 7) times 0xC0 is the only
      // one to reach 0x80.
      {"alpha test", {{D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, TRUE},
                      {D3DRS_ALPHAREF, 0x80}, {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL}}, 8},
  };
  IDirect3DTexture8* tex = MakeTexture(8, 8, Pattern(8, 8));
  const D3DCOLOR colour = 0xC0FFA060;
  // The game's own quad at the same place, combining as the sprite does.
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  for (auto [op, arg1, arg2] : {std::tuple{D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2},
                                std::tuple{D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2}}) {
    ASSERT_EQ(dev->SetTextureStageState(0, op, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(dev->SetTextureStageState(0, arg1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(dev->SetTextureStageState(0, arg2, D3DTA_DIFFUSE), D3D_OK);
  }
  for (const StateSet& s : sets) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE), D3D_OK);
    for (auto [state, value] : s.states) ASSERT_EQ(dev->SetRenderState(state, value), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    ASSERT_EQ(sprite->Begin(), D3D_OK);
    D3DXVECTOR2 at(10, 10);
    ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0.0f, &at, colour), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    auto bySprite = TargetPixels();
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, Quad(9.5f, 9.5f, 17.5f, 17.5f, colour));
    auto byQuad = TargetPixels();
    EXPECT_EQ(bySprite, byQuad);
    EXPECT_EQ(std::count_if(bySprite.begin(), bySprite.end(),
                            [](uint32_t px) { return (px ^ kBackground) & 0xFFFFFF; }),
              s.changed);
  }
}

// Begin and End bracket a batch and put nothing out of place: every state
// the game set before is the same during the batch and after it, and a draw
// outside any batch leaves them as well. What the game sets inside a batch
// applies to the sprite's next draw.
TEST_F(SpriteTest, BeginAndEndLeaveTheDeviceStatesAsTheGameSetThem) {
  IDirect3DTexture8* tex = MakeTexture(8, 8, Pattern(8, 8));
  IDirect3DTexture8* gameTex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
  const std::pair<D3DRENDERSTATETYPE, DWORD> render[] = {
      {D3DRS_ALPHABLENDENABLE, TRUE},   {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ONE},  {D3DRS_ALPHATESTENABLE, TRUE},
      {D3DRS_ALPHAREF, 7},              {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
      {D3DRS_CULLMODE, D3DCULL_CW},     {D3DRS_SHADEMODE, D3DSHADE_FLAT},
      {D3DRS_TEXTUREFACTOR, 0x12345678}};
  const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stage[] = {
      {D3DTSS_COLOROP, D3DTOP_SELECTARG2},   {D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {D3DTSS_COLORARG2, D3DTA_CURRENT},     {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
      {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},     {D3DTSS_ALPHAARG2, D3DTA_TEXTURE},
      {D3DTSS_MAGFILTER, D3DTEXF_LINEAR},    {D3DTSS_MINFILTER, D3DTEXF_LINEAR},
      {D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},  {D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR}};
  for (auto [s, v] : render) ASSERT_EQ(dev->SetRenderState(s, v), D3D_OK);
  for (auto [s, v] : stage) ASSERT_EQ(dev->SetTextureStageState(0, s, v), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, gameTex), D3D_OK);
  auto expectUnchanged = [&](const char* when) {
    SCOPED_TRACE(when);
    for (auto [s, v] : render) {
      DWORD got = 0;
      ASSERT_EQ(dev->GetRenderState(s, &got), D3D_OK);
      EXPECT_EQ(got, v) << "render state " << s;
    }
    for (auto [s, v] : stage) {
      DWORD got = 0;
      ASSERT_EQ(dev->GetTextureStageState(0, s, &got), D3D_OK);
      EXPECT_EQ(got, v) << "stage state " << s;
    }
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture8*>(gameTex));
    if (bound) bound->Release();
    DWORD shader = 0;
    ASSERT_EQ(dev->GetVertexShader(&shader), D3D_OK);
    EXPECT_EQ(shader, kFvf);
  };
  kiv::automation::EnableD3dTrace(true);
  kiv::automation::ClearD3dTrace();
  D3DXVECTOR2 at(4, 4);
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF), D3D_OK);
  expectUnchanged("inside the batch");
  ASSERT_EQ(sprite->End(), D3D_OK);
  expectUnchanged("after End");
  ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF), D3D_OK);
  expectUnchanged("after a draw outside a batch");
  auto trace = kiv::automation::D3dTrace();
  kiv::automation::EnableD3dTrace(false);
  // The trace holds the two draws and nothing the sprite set on the device.
  ASSERT_EQ(trace.size(), 2u);
  for (const auto& e : trace) {
    EXPECT_EQ(e.kind, kiv::automation::D3dTraceEntry::SpriteDraw) << e.text;
    EXPECT_EQ(e.texture, tex);
  }

  // Inside a batch the game's changes reach the next draw: opaque first,
  // then additive over it.
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
  const uint32_t grey = 0xFF303030;
  IDirect3DTexture8* flat = MakeTexture(4, 4, std::vector<uint32_t>(16, grey));
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  ASSERT_EQ(sprite->Draw(flat, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(sprite->Draw(flat, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  EXPECT_EQ(TargetPixels()[size_t(5) * 64 + 5] & 0xFFFFFF, 0x606060u);
}

// Like D3DX's sprite, ours draws nothing where the texel ends up fully
// transparent, under every blend the game sets: the library's inverse-colour
// option would otherwise paint black over the clear parts of a sprite, and
// additive blending would add the colour clear texels still carry. Its alpha
// test is the game's once the game has set an alpha function.
TEST_F(SpriteTest, FullyTransparentTexelsAreNeverDrawn) {
  // Clear with colour, half, opaque, clear black; then a texel the sprite
  // colour's alpha makes clear.
  IDirect3DTexture8* tex =
      MakeTexture(4, 1, {0x00FF8040u, 0x80FF8040u, 0xFFFF8040u, 0x00000000u});
  struct Case {
    const char* name;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    D3DCOLOR colour;
    bool drawn[4];  // which of the four texels change the target
  } cases[] = {
      {"no blending", {{D3DRS_ALPHABLENDENABLE, FALSE}}, 0xFFFFFFFF, {false, true, true, false}},
      {"translucent", {{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}},
       0xFFFFFFFF, {false, true, true, false}},
      {"additive", {{D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}, 0xFFFFFFFF,
       {false, true, true, false}},
      {"inverse colour", {{D3DRS_SRCBLEND, D3DBLEND_INVSRCCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}},
       0xFFFFFFFF, {false, true, true, false}},
      {"colour alpha 0 clears them all", {{D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}},
       0x00FFFFFF, {false, false, false, false}},
      {"the alpha-test option (reference 1, not enabled)",
       {{D3DRS_ALPHAREF, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL}}, 0xFFFFFFFF,
       {false, true, true, false}},
      {"the game's own reference", {{D3DRS_ALPHAREF, 0x90}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}},
       0xFFFFFFFF, {false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, 0), D3D_OK);
    for (auto [state, value] : c.states) ASSERT_EQ(dev->SetRenderState(state, value), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    D3DXVECTOR2 at(10, 10);
    ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0.0f, &at, c.colour), D3D_OK);
    auto px = TargetPixels();
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ((px[size_t(10) * 64 + 10 + i] ^ kBackground) & 0xFFFFFF ? true : false, c.drawn[i])
          << "texel " << i << ": " << Hex(px[size_t(10) * 64 + 10 + i]);
  }
}

TEST_F(SpriteTest, BatchesDoNotNestAndEndNeedsBegin) {
  EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  EXPECT_EQ(sprite->Begin(), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite->End(), D3D_OK);
  EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite->Begin(), D3D_OK);  // a new batch after the first
  EXPECT_EQ(sprite->End(), D3D_OK);
}

TEST_F(SpriteTest, WrongDrawsAreRefusedAndDrawNothing) {
  IDirect3DTexture8* tex = MakeTexture(8, 8, Pattern(8, 8));
  D3DXVECTOR2 at(4, 4);
  EXPECT_EQ(sprite->Draw(nullptr, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF),
            D3DERR_INVALIDCALL);
  // Outside a scene the device draws nothing, and says so.
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // An empty source rectangle is no picture at all.
  RECT empty{3, 3, 3, 6};
  EXPECT_EQ(sprite->Draw(tex, &empty, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF), D3D_OK);
  // A texture of another device is not this sprite's to draw.
  HWND other = TestWindow(32, 32);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 32;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = other;
  pp.Windowed = TRUE;
  IDirect3DDevice8* second = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &second),
            D3D_OK);
  IDirect3DTexture8* foreign = nullptr;
  ASSERT_EQ(second->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &foreign), D3D_OK);
  EXPECT_EQ(sprite->Draw(foreign, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF),
            D3DERR_INVALIDCALL);
  foreign->Release();
  EXPECT_EQ(second->Release(), 0u);
  for (uint32_t px : TargetPixels()) ASSERT_EQ(px & 0xFFFFFF, kBackground & 0xFFFFFF);
}

TEST_F(SpriteTest, SpriteHoldsItsDeviceUntilReleased) {
  IDirect3DDevice8* got = nullptr;
  ASSERT_EQ(sprite->GetDevice(&got), D3D_OK);
  EXPECT_EQ(got, dev);
  got->Release();
  EXPECT_EQ(sprite->GetDevice(nullptr), D3DERR_INVALIDCALL);
  // The device lives on while a sprite holds it, and goes with the sprite.
  ID3DXSprite* second = nullptr;
  ASSERT_EQ(D3DXCreateSprite(dev, &second), D3D_OK);
  dev->AddRef();
  EXPECT_EQ(dev->Release(), 3u);  // the fixture, and the two sprites
  EXPECT_EQ(second->Release(), 0u);
  dev->AddRef();
  EXPECT_EQ(dev->Release(), 2u);
  EXPECT_EQ(D3DXCreateSprite(nullptr, &second), D3DERR_INVALIDCALL);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(D3DXCreateSprite(dev, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
