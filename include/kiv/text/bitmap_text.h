// Text drawn with a bitmap font: one image holds the glyphs in a grid of equal
// cells, and a layout string says which character sits in which cell. Every
// character is a sprite of its own, cut from that image; characters are
// single bytes.
#pragma once

#include <kiv/image/image.h>
#include <kiv/platform/windows.h>

#include <string>

class CKivGraphicManager;

class CKivBitmapText {
 public:
  CKivBitmapText();
  virtual ~CKivBitmapText();

  // The layout lists the image's characters row by row, left to right, a
  // '\n' ending each row; the first occurrence of a character counts. Opaque
  // magenta in the image is transparent.
  void Init(CKivGraphicManager* pGd, const char* imageFile, int charWidth, int charHeight,
            const char* charLayout);

  // The pen starts at (x, y) cut to whole pixels and advances by the cell
  // size times the scale plus the spacing, cut to whole pixels; '\n' starts a
  // new line, a character missing from the layout leaves a gap. Scale,
  // rotation centre and angle apply to each cell as CKivImage::Draw applies
  // them. `reserved` is not used.
  void DrawEx2(const char* str, int spacingX, int spacingY, float scaleX, float scaleY,
               float rotationCenterX, float rotationCenterY, float angle, float x, float y,
               DWORD color, DWORD reserved);
  void DrawEx(const char* str, float scaleX, float scaleY, float rotationCenterX,
              float rotationCenterY, float angle, float x, float y, DWORD color, DWORD reserved);
  void Draw(const char* str, float x, float y, DWORD color);

  // The number in decimal, drawn as the string forms draw it.
  void DrawEx2(int n, int spacingX, int spacingY, float scaleX, float scaleY,
               float rotationCenterX, float rotationCenterY, float angle, float x, float y,
               DWORD color, DWORD reserved);
  void DrawEx(int n, float scaleX, float scaleY, float rotationCenterX, float rotationCenterY,
              float angle, float x, float y, DWORD color, DWORD reserved);
  void Draw(int n, float x, float y, DWORD color);

 protected:
  CKivGraphicManager* m_pGd;
  CKivImage m_image;
  std::string m_strCharLayout;
  int m_nCharWidth;
  int m_nCharHeight;
  int m_bInit;

 private:
  void InitCheck() const;
  // The cell of `ch` in the image; false when the layout has no such character.
  bool FindCell(unsigned char ch, RECT& cell) const;
};
