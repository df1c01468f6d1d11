/*
 * Draws text on a Direct3D device through a D3DX font made from a GDI font. The creating calls all
 * end in the InitAndCreate that takes an HFONT, which registers the object with its graphic
 * manager and makes the D3DX font. The drawing calls all end in the Draw with five arguments; the
 * shorter ones need SetDrawParam first and take the missing values from it. Copies share one font
 * by reference count, and Release gives up both the reference and the registration.
 */
#include <kiv/text/text.h>

#include <kiv/core/safe_format.h>

#include "graphic_manager_state.h"

#include <cstdarg>
#include <cstring>
#include <memory>

namespace {

constexpr int kFormatBuffer = 1024;
constexpr size_t kMaxFormatLength = kFormatBuffer - 1;
// Added to every draw: text may run past its rectangle, and '&' is shown as it is instead of
// underlining the next character.
constexpr DWORD kAlwaysFormat = DT_NOCLIP | DT_NOPREFIX;
constexpr int kDefaultHeight = 12;

const char kNotCreated[] =
    "CKivText::Draw()  InitAndCreate() または InitAndEzCreate() を実行してください。";
const char kNoDrawParam[] =
    "CKivText::Draw(),fDraw()  SetDrawParam()が設定されていないのに引数を省略しました。";

// The GDI font lives only until the D3DX font has read it, also when the
// creation throws.
struct GdiFontDeleter {
  void operator()(HFONT h) const { DeleteObject(h); }
};
using GdiFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiFontDeleter>;

// Measures the format string in bytes, not the text it expands to: 1023 bytes pass and 1024 are
// refused.
void CheckFormatLength(const char* format) {
  if (std::strlen(format) > kMaxFormatLength)
    RokThrow(0, "CKivText::FDraw()は %d バイトを越える文字列を扱うことは出来ません。",
             int(kMaxFormatLength));
}

// Formatting without arguments: "%%" gives '%', every other '%' stays as it
// is, so nothing is ever read for a conversion that had no argument.
void FormatWithoutArguments(const char* text, char (&out)[kFormatBuffer]) {
  // "100%%" gives "100%", "50%d" stays as it is, and "%%%" gives "%%". The limit on o leaves one
  // byte of the buffer for the terminator.
  size_t o = 0;
  for (const char* p = text; *p && o < kMaxFormatLength; ++p) {
    out[o++] = *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  out[kiv::core::Utf8SafeLength(out, o)] = '\0';
}

// The angle is passed as both escapement and orientation, so that each glyph turns together with
// the line it stands on.
HFONT MakeFont(int height, const char* faceName, LONG angleTenths, int weight, int italic,
               int underline, int strikeOut) {
  HFONT h = CreateFontA(height, 0, angleTenths, angleTenths, weight, DWORD(italic),
                        DWORD(underline), DWORD(strikeOut), DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, faceName);
  if (!h) RokThrow(0, "CKivText::InitAndCreate()  CreateFont()に失敗。");
  return h;
}

}  // namespace

CKivText::CKivText()
    : m_pGd(nullptr), m_pD3dDev(nullptr), m_pFont(nullptr), m_bCreated(0), m_bDrawParamSet(0),
      m_nX(0), m_nY(0), m_dwFormat(0), m_color(0), m_bRegistered(0) {
  // A default manager without a device (released, or not yet initialised)
  // has nothing to make the font on: the object stays uncreated, as with no
  // default manager at all.
  if (g_defaultGd && g_defaultGd->GetD3dDevice()) InitAndCreate(GetDefaultGd(), kDefaultHeight);
}

CKivText::CKivText(CKivGraphicManager* pGd)
    : m_pGd(nullptr), m_pD3dDev(nullptr), m_pFont(nullptr), m_bCreated(0), m_bDrawParamSet(0),
      m_nX(0), m_nY(0), m_dwFormat(0), m_color(0), m_bRegistered(0) {
  InitAndCreate(pGd, kDefaultHeight);
}

// The members are set to null and 0 first because the assignment starts with Release, which reads
// the font pointer and the registration flag.
CKivText::CKivText(const CKivText& other)
    : CRokReleaseBase(other),
      m_pGd(nullptr),
      m_pD3dDev(nullptr),
      m_pFont(nullptr),
      m_bCreated(0),
      m_bDrawParamSet(0),
      m_nX(0),
      m_nY(0),
      m_dwFormat(0),
      m_color(0),
      m_bRegistered(0) {
  *this = other;
}

CKivText& CKivText::operator=(const CKivText& other) {
  if (this == &other) return *this;
  Release();
  m_pGd = other.m_pGd;
  m_pD3dDev = other.m_pD3dDev;
  m_bCreated = other.m_bCreated;
  m_bDrawParamSet = other.m_bDrawParamSet;
  m_nX = other.m_nX;
  m_nY = other.m_nY;
  m_dwFormat = other.m_dwFormat;
  m_color = other.m_color;
  if (other.m_pFont) {
    m_pFont = other.m_pFont;
    // Each object holds its own reference, so releasing one copy leaves the font usable by the
    // others.
    m_pFont->AddRef();
    // Registered like its source, so that releasing the manager releases the
    // copy's reference too.
    if (other.m_bRegistered && g_nGraphicManagerCount > 0) {
      m_pGd->AddRefOfAutoRelease(this);
      m_bRegistered = 1;
    }
  }
  return *this;
}

CKivText::~CKivText() { Release(); }

void CKivText::InitAndCreate(CKivGraphicManager* pGd, HFONT hFont) {
  // The old font goes before the arguments are checked, so a refused call leaves the object
  // without a font. Draw tests m_pFont as well as m_bCreated for that reason.
  Release();
  if (!hFont) RokThrow(0, "CKivText::InitAndCreate()  hFontがNULLです。");
  if (!pGd) RokThrow(0, "CKivText::InitAndCreate()  pGdがNULLです。");
  m_pGd = pGd;
  m_pD3dDev = pGd->GetD3dDevice();
  // Uncreated until the font exists, so a failed re-creation never leaves the
  // object marked created without one.
  m_bCreated = 0;
  pGd->AddRefOfAutoRelease(this);
  m_bRegistered = 1;
  RokAssert(D3DXCreateFont(m_pD3dDev, hFont, &m_pFont), D3D_OK,
            "CKivText::InitAndCreate()  D3DXCreateFont()に失敗。");
  m_bCreated = 1;
}

void CKivText::InitAndCreate(CKivGraphicManager* pGd, int height) {
  Release();
  GdiFont font(MakeFont(height, "", 0, FW_DONTCARE, 0, 0, 0));
  InitAndCreate(pGd, font.get());
}

void CKivText::Create(CKivGraphicManager* pGd, int height, const char* faceName, int italic,
                      int bold, int underline, int strikeOut, float angle) {
  Release();
  // GDI counts angles in tenths of a degree; the rest is cut off, so 12.34 becomes 123.
  const LONG tenths = LONG(angle * 10.0f);
  GdiFont font(MakeFont(height, faceName, tenths, bold ? FW_BOLD : FW_DONTCARE, italic,
                        underline, strikeOut));
  InitAndCreate(pGd, font.get());
}

void CKivText::Create() { InitAndCreate(GetDefaultGd(), kDefaultHeight); }
void CKivText::Create(int height) { InitAndCreate(GetDefaultGd(), height); }
void CKivText::Create(HFONT hFont) { InitAndCreate(GetDefaultGd(), hFont); }

void CKivText::Create(int height, const char* faceName, int italic, int bold, int underline,
                      int strikeOut, float angle) {
  Create(GetDefaultGd(), height, faceName, italic, bold, underline, strikeOut, angle);
}

void CKivText::Draw(const char* text, int x, int y, DWORD color, DWORD format) {
  // After Release the object is still marked created but holds no font.
  if (m_bCreated == 0 || !m_pFont) RokThrow(0, kNotCreated);
  const int w = m_pGd->GetWidth(), h = m_pGd->GetHeight();
  // With DT_RIGHT x is the right edge of the text, otherwise its left edge: x = 300 gives a
  // rectangle from 0 to 300 in the first case and from 300 to the screen width in the second.
  RECT r = (format & DT_RIGHT) ? RECT{0, y, x, h} : RECT{x, y, w, h};
  m_pFont->DrawTextA(text, -1, &r, format | kAlwaysFormat, color);
}

void CKivText::CheckDrawParam() const {
  if (m_bDrawParamSet != 1) RokThrow(0, kNoDrawParam);
}

void CKivText::Draw(const char* text, int x, int y) {
  CheckDrawParam();
  Draw(text, x, y, m_color, m_dwFormat);
}

void CKivText::Draw(const char* text, DWORD color) {
  CheckDrawParam();
  Draw(text, m_nX, m_nY, color, m_dwFormat);
}

// Unlike the overloads that take a position or a colour, this one folds "%%" into "%": "100%%" is
// drawn as "100%" here but unchanged by them. It also has the length limit that they lack.
void CKivText::Draw(const char* text) {
  CheckDrawParam();
  CheckFormatLength(text);
  char buffer[kFormatBuffer];
  FormatWithoutArguments(text, buffer);
  Draw(buffer, m_nX, m_nY, m_color, m_dwFormat);
}

void CKivText::FDraw(const char* format, ...) {
  CheckDrawParam();
  CheckFormatLength(format);
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(buffer, kFormatBuffer, format, args);
  va_end(args);
  Draw(buffer, m_nX, m_nY, m_color, m_dwFormat);
}

void CKivText::SetDrawParam(int x, int y, DWORD color, DWORD format) {
  m_nX = x;
  m_nY = y;
  m_color = color;
  m_dwFormat = format;
  // Release does not clear this flag, so the parameters stay in force when the font is created
  // again.
  m_bDrawParamSet = 1;
}

void CKivText::Release() {
  // Once no graphic manager is left, m_pGd may point to one that is gone, so it is not called.
  // Clearing the flag and the font pointer makes a second Release do nothing.
  if (m_pGd && m_bRegistered && g_nGraphicManagerCount > 0) m_pGd->RmRefOfAutoRelease(this);
  m_bRegistered = 0;
  if (m_pFont) {
    m_pFont->Release();
    m_pFont = nullptr;
  }
}
