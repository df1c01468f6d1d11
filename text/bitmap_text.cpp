/*
 * Draws text and numbers from one image cut into equal cells. Init loads the image and keeps a
 * layout string in which a character's place gives the place of its cell; FindCell turns one into
 * the other. The DrawEx2 that takes a string does the drawing, and the other overloads supply
 * defaults or turn a number into text first. Init has to come before any drawing.
 */
#include <kiv/text/bitmap_text.h>

#include <kiv/core/exception.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr D3DCOLOR kColorKey = 0xFFFF00FF;
// Room to spare: the longest int, -2147483648, takes 11 characters and a terminator.
constexpr int kNumberBuffer = 32;

struct Number {
  // The text lives inside the object, so a temporary Number(n).text stays valid until the call it
  // is passed to returns.
  explicit Number(int n) { std::snprintf(text, sizeof text, "%d", n); }
  char text[kNumberBuffer];
};

}  // namespace

CKivBitmapText::CKivBitmapText() : m_pGd(nullptr), m_nCharWidth(0), m_nCharHeight(0), m_bInit(0) {}

CKivBitmapText::~CKivBitmapText() = default;

void CKivBitmapText::Init(CKivGraphicManager* pGd, const char* imageFile, int charWidth,
                          int charHeight, const char* charLayout) {
  // A failed load of a second Init leaves no half-usable font behind.
  m_bInit = 0;
  m_pGd = pGd;
  m_image.Init(pGd);
  m_image.CreateTextureFromFileEx(imageFile, 0, 0, 0, kColorKey, D3DX_FILTER_NONE,
                                  D3DX_FILTER_NONE);
  // A null layout becomes an empty one: no character is found then, and drawing shows nothing.
  m_strCharLayout = charLayout ? charLayout : "";
  m_nCharWidth = charWidth;
  m_nCharHeight = charHeight;
  m_bInit = 1;
}

void CKivBitmapText::InitCheck() const {
  if (!m_bInit) RokThrow(0, "CKivBitmapText  Init()を一番最初に呼んでください。");
}

// With layout "ABC\nDEF" and cells of 16 by 16, 'E' is column 1 of row 1 and gives left 16, top
// 16, right 32, bottom 32. The first match wins if a character occurs twice, and cell is left
// unset when the result is false.
bool CKivBitmapText::FindCell(unsigned char ch, RECT& cell) const {
  int column = 0, row = 0;
  for (char c : m_strCharLayout) {
    if (c == '\n') {
      ++row;
      column = 0;
      continue;
    }
    if (static_cast<unsigned char>(c) == ch) {
      cell.left = column * m_nCharWidth;
      cell.top = row * m_nCharHeight;
      cell.right = cell.left + m_nCharWidth;
      cell.bottom = cell.top + m_nCharHeight;
      return true;
    }
    ++column;
  }
  return false;
}

void CKivBitmapText::DrawEx2(const char* str, int spacingX, int spacingY, float scaleX,
                             float scaleY, float rotationCenterX, float rotationCenterY,
                             float angle, float x, float y, DWORD color, DWORD /*reserved*/) {
  InitCheck();
  // A position, scale or angle that is not a number draws nothing. The pen
  // moves in whole pixels, kept in double so that no size overflows an int.
  for (float v : {x, y, scaleX, scaleY, rotationCenterX, rotationCenterY, angle})
    if (!std::isfinite(v)) return;
  const double x0 = std::trunc(double(x));
  double px = x0, py = std::trunc(double(y));
  // The spacing is added after scaling and the sum loses its fraction: width 16 at scale 1.3 with
  // spacing 1 is 21.8, so the pen moves 21.
  const double advX = std::trunc(double(float(m_nCharWidth) * scaleX + float(spacingX)));
  const double advY = std::trunc(double(float(m_nCharHeight) * scaleY + float(spacingY)));
  for (const char* p = str; *p; ++p) {
    if (*p == '\n') {
      py += advY;
      px = x0;
      continue;
    }
    RECT cell;
    if (std::isfinite(float(px)) && std::isfinite(float(py)) &&
        FindCell(static_cast<unsigned char>(*p), cell))
      m_image.Draw(float(px), float(py), &cell, color, scaleX, scaleY, rotationCenterX,
                   rotationCenterY, angle);
    // Moves on for characters without a cell too, so a space missing from the layout still leaves
    // a gap.
    px += advX;
  }
}

void CKivBitmapText::DrawEx(const char* str, float scaleX, float scaleY, float rotationCenterX,
                            float rotationCenterY, float angle, float x, float y, DWORD color,
                            DWORD reserved) {
  DrawEx2(str, 0, 0, scaleX, scaleY, rotationCenterX, rotationCenterY, angle, x, y, color,
          reserved);
}

void CKivBitmapText::Draw(const char* str, float x, float y, DWORD color) {
  InitCheck();
  DrawEx(str, 1, 1, 0, 0, 0, x, y, color, 1);
}

void CKivBitmapText::DrawEx2(int n, int spacingX, int spacingY, float scaleX, float scaleY,
                             float rotationCenterX, float rotationCenterY, float angle, float x,
                             float y, DWORD color, DWORD reserved) {
  DrawEx2(Number(n).text, spacingX, spacingY, scaleX, scaleY, rotationCenterX, rotationCenterY,
          angle, x, y, color, reserved);
}

void CKivBitmapText::DrawEx(int n, float scaleX, float scaleY, float rotationCenterX,
                            float rotationCenterY, float angle, float x, float y, DWORD color,
                            DWORD reserved) {
  DrawEx(Number(n).text, scaleX, scaleY, rotationCenterX, rotationCenterY, angle, x, y, color,
         reserved);
}

void CKivBitmapText::Draw(int n, float x, float y, DWORD color) {
  Draw(Number(n).text, x, y, color);
}
