// The D3DX font on a real device: it is made from a GDI font's description,
// draws what the font engine draws into the device's current render target
// (within its viewport), returns DrawText's height, measures with
// DT_CALCRECT, and blends by the colour's alpha.
#include <gtest/gtest.h>

#include <kiv/platform/automation.h>
#include <kiv/platform/d3dx8core.h>

#include "canvas.h"
#include "d3d_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace fonttest;

namespace {

constexpr int kW = 200, kH = 90;

class D3dxFontTest : public d3dtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    d3dtest::DeviceOptions o;
    o.width = kW;
    o.height = kH;
    MakeDevice(o);
    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0));
  }
  void TearDown() override {
    if (m_font) EXPECT_EQ(m_font->Release(), 0u);
    DeviceTest::TearDown();
  }
  ID3DXFont* Make(const LOGFONTA& lf) {
    if (m_font) m_font->Release();
    m_font = nullptr;
    EXPECT_EQ(D3D_OK, D3DXCreateFontIndirect(dev, &lf, &m_font));
    return m_font;
  }
  // The render target as a canvas (fill black), cleared black afterwards.
  Canvas Target() {
    int w = 0, h = 0;
    const auto px = TargetPixels(&w, &h);
    Canvas c(w, h, 0xFF000000);
    for (size_t i = 0; i < px.size(); ++i) c.px[i] = px[i] | 0xFF000000;
    EXPECT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0));
    return c;
  }

  ID3DXFont* m_font = nullptr;
};

TEST_F(D3dxFontTest, CreationReadsTheGdiFontAndRefusesBadArguments) {
  HFONT h = CreateFontA(-18, 0, 300, 300, FW_BOLD, 1, 0, 1, DEFAULT_CHARSET, 0, 0,
                        ANTIALIASED_QUALITY, 0, "Arial");
  ASSERT_NE(nullptr, h);
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateFont(dev, h, &font));
  ASSERT_TRUE(DeleteObject(h));
  LOGFONTA lf;
  ASSERT_EQ(D3D_OK, font->GetLogFont(&lf));
  EXPECT_EQ(lf.lfHeight, -18);
  EXPECT_EQ(lf.lfEscapement, 300);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfStrikeOut, 1);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  IDirect3DDevice8* owner = nullptr;
  ASSERT_EQ(D3D_OK, font->GetDevice(&owner));
  EXPECT_EQ(owner, dev);
  owner->Release();
  EXPECT_EQ(font->Release(), 0u);

  // The deleted handle, a null handle, device or result pointer.
  ID3DXFont* none = reinterpret_cast<ID3DXFont*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFont(dev, h, &none));
  EXPECT_EQ(nullptr, none);
  none = reinterpret_cast<ID3DXFont*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFont(dev, nullptr, &none));
  EXPECT_EQ(nullptr, none);
  const LOGFONTA plain = MakeLogFont(14);
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFontIndirect(nullptr, &plain, &none));
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFontIndirect(dev, &plain, nullptr));
  kiv::automation::SetFault("D3DXCreateFont", E_OUTOFMEMORY, 1);
  none = reinterpret_cast<ID3DXFont*>(1);
  EXPECT_EQ(E_OUTOFMEMORY, D3DXCreateFontIndirect(dev, &plain, &none));
  EXPECT_EQ(nullptr, none);
}

// Whatever the flags, the device path draws the engine's pixels and returns
// its result; drawing the same line again (kept as coverage) changes nothing.
TEST_F(D3dxFontTest, DrawsWhatTheEngineDrawsForEveryFormat) {
  ID3DXFont* font = Make(MakeLogFont(14, "MS Gothic"));
  auto engine = Acquire(MakeLogFont(14, "MS Gothic"));
  struct Case {
    const char* text;
    RECT rect;
    DWORD format;
    D3DCOLOR colour;
  } cases[] = {
      {"Score 100", {10, 5, kW, kH}, DT_LEFT, 0xFFFFFFFF},
      {"Score 100", {10, 5, 150, kH}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0xFF00FF00},
      {"Score 100", {0, 5, 120, 60}, DT_RIGHT | DT_BOTTOM, 0xFFFFFFFF},
      {"two\r\nlines\nthree", {4, 4, kW, kH}, DT_LEFT, 0xFFFFFFFF},
      {"wrap these words 生存状態", {4, 4, 80, kH}, DT_WORDBREAK, 0xFF80FF80},
      {"a\tb\tc", {4, 4, kW, kH}, DT_EXPANDTABS, 0xFFFFFFFF},
      {"&File && more", {4, 4, kW, kH}, DT_LEFT, 0xFFFFFFFF},
      {"&File && more", {4, 4, kW, kH}, DT_NOPREFIX, 0xFFFFFFFF},
      {"clipped at the rectangle", {4, 4, 60, 12}, DT_LEFT, 0xFFFFFFFF},
      {"not clipped at the rectangle", {4, 4, 60, 12}, DT_NOCLIP, 0xFFFFFFFF},
      {"ウインドウ", {-20, -6, kW, kH}, DT_NOCLIP, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    Canvas want(kW, kH);
    RECT wr = c.rect;
    const int wantResult = fonttest::Draw(*engine, want, c.text, wr, c.format, c.colour);
    ASSERT_GT(want.CountInk(), 0) << c.text;
    for (int pass = 0; pass < 3; ++pass) {
      RECT r = c.rect;
      EXPECT_EQ(font->DrawTextA(c.text, -1, &r, c.format, c.colour), wantResult) << c.text;
      const Canvas got = Target();
      EXPECT_EQ(got.px, want.px) << c.text << " format " << c.format << " pass " << pass;
    }
  }
}

// The result is the height of the text, or with DT_VCENTER and DT_BOTTOM the
// offset from the rectangle's top to the text's bottom; DT_CALCRECT measures
// into the rectangle and draws nothing; a count limits the bytes.
TEST_F(D3dxFontTest, ResultsAndMeasuring) {
  ID3DXFont* font = Make(MakeLogFont(14));
  struct Case {
    const char* text;
    int count;
    RECT rect;
    DWORD format;
    int result;
  } cases[] = {
      {"one line", -1, {0, 10, kW, kH}, 0, 14},
      {"two\nlines", -1, {0, 10, kW, kH}, 0, 28},
      {"two\nlines", 3, {0, 10, kW, kH}, 0, 14},
      {"one line", -1, {0, 10, kW, 60}, DT_BOTTOM | DT_SINGLELINE, 50},
      {"one line", -1, {0, 10, kW, 60}, DT_VCENTER | DT_SINGLELINE, 10 + (50 - 14) / 2 - 10 + 14},
      {"", -1, {0, 10, kW, kH}, 0, 0},
      {"no bytes", 0, {0, 10, kW, kH}, 0, 0},
  };
  for (const Case& c : cases) {
    RECT r = c.rect;
    EXPECT_EQ(font->DrawTextA(c.text, c.count, &r, c.format, 0xFFFFFFFF), c.result)
        << c.text << " " << c.count;
    EXPECT_EQ(Target().CountInk() > 0, c.result > 0) << c.text << " " << c.count;
  }
  EXPECT_EQ(font->DrawTextA(nullptr, -1, nullptr, 0, 0xFFFFFFFF), 0);

  RECT r{7, 9, 8, 10};
  EXPECT_EQ(font->DrawTextA("wider\nline two", -1, &r, DT_CALCRECT, 0xFFFFFFFF), 28);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.top, 9);
  EXPECT_EQ(r.bottom, 9 + 28);
  auto engine = Acquire(MakeLogFont(14));
  EXPECT_EQ(r.right - r.left, Measure(*engine, "wider\nline two").right);
  EXPECT_EQ(Target().CountInk(), 0);
}

// The colour's alpha blends the text over what is there: a fully covered
// pixel becomes colour * alpha + destination * (1 - alpha).
TEST_F(D3dxFontTest, AlphaBlendsOverTheTarget) {
  ID3DXFont* font = Make(MakeLogFont(40, "Arial"));
  constexpr D3DCOLOR kGround = 0xFF2040C0;
  struct Case {
    D3DCOLOR colour;
  } cases[] = {{0xFFFFFFFF}, {0x80FFFFFF}, {0x40FF8000}, {0x00FFFFFF}};
  auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
  for (const Case& c : cases) {
    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGround, 1.0f, 0));
    RECT r{10, 10, kW, kH};
    font->DrawTextA("HIL", -1, &r, 0, c.colour);
    const Canvas got = Target();
    const int a = channel(c.colour, 24);
    // The pixel farthest from the ground in green is a fully covered one.
    uint32_t far = kGround;
    for (uint32_t p : got.px)
      if (std::abs(channel(p, 8) - channel(kGround, 8)) > std::abs(channel(far, 8) - channel(kGround, 8)))
        far = p;
    for (int shift : {16, 8, 0}) {
      const int want = (channel(c.colour, shift) * a + channel(kGround, shift) * (255 - a)) / 255;
      EXPECT_NEAR(channel(far, shift), want, 2) << std::hex << c.colour << " shift " << shift;
    }
  }
}

// Text goes where the device draws: into the current render target, and
// only inside the viewport.
TEST_F(D3dxFontTest, DrawsIntoTheCurrentTargetWithinTheViewport) {
  ID3DXFont* font = Make(MakeLogFont(20));
  D3DVIEWPORT8 vp{100, 0, 100, kH, 0, 1};
  ASSERT_EQ(D3D_OK, dev->SetViewport(&vp));
  RECT r{60, 10, kW, kH};
  font->DrawTextA("Score 12345", -1, &r, 0, 0xFFFFFFFF);
  const Canvas cut = Target();
  ASSERT_GT(cut.CountInk(), 0);
  EXPECT_GE(cut.Ink().left, 100);
  EXPECT_TRUE(cut.InkIn(Box{0, 0, 100, kH}).empty());

  // On a transparent target the ink is opaque where fully covered, and
  // takes the target's alpha over as any blend over it would.
  UseAlphaTarget(64, 32);
  ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0));
  RECT t{2, 0, 64, 32};
  ID3DXFont* big = nullptr;
  const LOGFONTA lf = MakeLogFont(30, "Arial");
  ASSERT_EQ(D3D_OK, D3DXCreateFontIndirect(dev, &lf, &big));
  big->DrawTextA("HI", -1, &t, 0, 0xFFFFFFFF);
  big->Release();
  int w = 0, h = 0;
  const auto px = TargetPixels(&w, &h);
  ASSERT_EQ(w, 64);
  uint32_t strongest = 0;
  for (uint32_t p : px) {
    strongest = std::max(strongest, p);
    EXPECT_EQ(p >> 24, p & 0xFF) << std::hex << p;  // white ink: alpha goes with coverage
  }
  EXPECT_EQ(strongest, 0xFFFFFFFFu);
  EXPECT_EQ(px[size_t(h - 1) * size_t(w) + size_t(w - 1)], 0u);
}

// The font holds the device while it lives, and lets it go when released.
TEST_F(D3dxFontTest, FontHoldsItsDevice) {
  dev->AddRef();
  const ULONG before = dev->Release();
  ID3DXFont* font = Make(MakeLogFont(12));
  dev->AddRef();
  EXPECT_EQ(dev->Release(), before + 1);
  font->AddRef();
  EXPECT_EQ(font->Release(), 1u);
  EXPECT_EQ(font->Release(), 0u);
  m_font = nullptr;
  dev->AddRef();
  EXPECT_EQ(dev->Release(), before);
}

}  // namespace
