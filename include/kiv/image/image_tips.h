// A sprite sheet: one image holding many small pictures ("tips"), each known
// by a name and a rectangle, both read from a description file in the INI
// layout:
//   [FILE]
//   IMAGE_FILE=chars.png      the sheet, as given or beside the description
//   COLOR_KEY=FFFF00FF        hexadecimal ARGB; FF00FF when absent
//   [RECT_TABLE]
//   hero=0,0,32,48            left,top,right,bottom in the sheet's pixels
#pragma once

#include <kiv/image/image.h>

#include <map>
#include <string>

class CKivImageTips {
 public:
  CKivImageTips();
  virtual ~CKivImageTips();
  // It owns a texture, which a copy could not share.
  CKivImageTips(const CKivImageTips&) = delete;
  CKivImageTips& operator=(const CKivImageTips&) = delete;

  // The description is looked for in the executable's folder unless its name
  // is absolute. Damaged descriptions raise (codes 0 and 2, see the .cpp).
  void Load(const char* szIniFile);
  // The tip at (x, y), scaled about its top-left corner, multiplied by color.
  void Draw(const char* szTipName, float x, float y, float fScaleX, float fScaleY,
            D3DCOLOR color);
  int GetTipWidth(const char* szTipName);
  int GetTipHeight(const char* szTipName);

 protected:
  CKivImage m_image;
  // Found by the caller's text itself, without a string made for each lookup.
  std::map<std::string, RECT, std::less<>> m_rects;
};
