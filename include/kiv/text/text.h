// Text in a GDI font, drawn through a D3DX font on a graphic manager's
// device. A text object can remember a position, a colour and DrawText flags
// so that the short drawing calls and the printf-style FDraw need only the
// string.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/platform/d3dx8core.h>
#include <kiv/core/exception.h>
#include <kiv/graphics/graphic_manager.h>

class CKivText : public CRokReleaseBase {
 public:
  // Created at once with height 12 when a default graphic manager exists.
  CKivText();
  explicit CKivText(CKivGraphicManager* pGd);
  // A copy holds a reference of its own to the shared font (and registers
  // itself with the manager, as its source did); each is released once.
  CKivText(const CKivText& other);
  CKivText& operator=(const CKivText& other);
  virtual ~CKivText();

  // Creation. Each first releases what an earlier creation left, so an object
  // may be created again (the game frame's one-off texts rely on it).
  void InitAndCreate(CKivGraphicManager* pGd, HFONT hFont);
  void InitAndCreate(CKivGraphicManager* pGd, int height);
  void InitAndEzCreate(CKivGraphicManager* pGd, int height) { InitAndCreate(pGd, height); }
  // angle in degrees; bold non-zero asks for FW_BOLD.
  void Create(CKivGraphicManager* pGd, int height, const char* faceName, int italic, int bold,
              int underline, int strikeOut, float angle);
  void Create();
  void Init() { Create(); }
  void Create(int height);
  void Init(int height) { Create(height); }
  void Setup(int height) { Create(height); }
  void Create(HFONT hFont);
  void Init(HFONT hFont) { Create(hFont); }
  void Setup(HFONT hFont) { Create(hFont); }
  void Create(int height, const char* faceName, int italic, int bold, int underline,
              int strikeOut, float angle);

  // x is the left edge of the text, or its right edge with DT_RIGHT; the
  // text is never clipped and '&' is drawn as it is.
  void Draw(const char* text, int x, int y, DWORD color, DWORD format);
  // These use what SetDrawParam stored.
  void Draw(const char* text, int x, int y);
  void Draw(const char* text, DWORD color);
  // "%%" draws one '%'; no other conversion takes an argument.
  void Draw(const char* text);
  // The formatted text is cut at 1023 bytes, never inside a character.
  void FDraw(const char* format, ...) KIV_PRINTF_LIKE(2, 3);
  void SetDrawParam(int x, int y, DWORD color, DWORD format);

  void Release() override;

 protected:
  CKivGraphicManager* m_pGd;
  IDirect3DDevice8* m_pD3dDev;
  ID3DXFont* m_pFont;
  int m_bCreated;
  int m_bDrawParamSet;
  int m_nX;
  int m_nY;
  DWORD m_dwFormat;
  DWORD m_color;

 private:
  void CheckDrawParam() const;
  // Whether this object is in m_pGd's automatic-release registry, so that a
  // manager gone since is never asked to forget it.
  int m_bRegistered;
};
