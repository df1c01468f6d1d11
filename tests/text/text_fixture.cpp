/*
 * Supports text tests with font inspection, exception checks and screen pictures. SetUp and Shot
 * both leave a black screen, so each picture holds only what was drawn since the last one.
 */
#include "text_fixture.h"

#include <cstring>

namespace texttest {

const char kNotCreated[] =
    "CKivText::Draw()  InitAndCreate() または InitAndEzCreate() を実行してください。";
const char kNoDrawParam[] =
    "CKivText::Draw(),fDraw()  SetDrawParam()が設定されていないのに引数を省略しました。";
const char kTooLong[] = "CKivText::FDraw()は 1023 バイトを越える文字列を扱うことは出来ません。";

LOGFONTA PeekText::logFont() const {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof lf);
  EXPECT_NE(nullptr, m_pFont);
  if (m_pFont) EXPECT_EQ(D3D_OK, m_pFont->GetLogFont(&lf));
  return lf;
}

RECT PeekText::Measure(const char* text) const {
  // DT_CALCRECT draws nothing and shrinks this roomy rectangle to the text's size.
  RECT r{0, 0, 10000, 10000};
  EXPECT_NE(nullptr, m_pFont);
  if (m_pFont) m_pFont->DrawTextA(text, -1, &r, DT_CALCRECT | DT_NOPREFIX, 0xFFFFFFFF);
  return r;
}

void ExpectEachRaises(const std::vector<std::function<void()>>& calls, const std::string& message) {
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto r = gfxtest::Catch(calls[i]);
    EXPECT_EQ(r.code, 0) << "call " << i;
    EXPECT_EQ(r.message, message) << "call " << i;
  }
}

ULONG Refs(IUnknown* p) {
  // Release returns the remaining count, so the pair reports it unchanged.
  p->AddRef();
  return p->Release();
}

void TextTest::SetUp() {
  DeviceTest::SetUp();
  // A fatal assertion only leaves the base SetUp, so m_gd may still be null here.
  if (HasFatalFailure()) return;
  m_gd->Clear(0xFF000000);
}

Canvas TextTest::Shot() {
  const auto frame = Present();
  Canvas c(frame.width, frame.height, 0xFF000000);
  // Both sizes bound the copy; alpha is forced opaque, so 0x00123456 becomes 0xFF123456.
  for (size_t i = 0; i < c.px.size() && i < frame.argb.size(); ++i)
    c.px[i] = frame.argb[i] | 0xFF000000;
  m_gd->Clear(0xFF000000);
  return c;
}

}  // namespace texttest
