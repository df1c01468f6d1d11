// The texture games draw: through the manager's sprite, with a source
// rectangle, a modulating colour, a scale, a rotation centre and an angle.
#pragma once

#include <kiv/image/texture.h>

#include <string>

class CKivImage : public CKivTexture {
 public:
  CKivImage();
  // Loads the file at its own size with opaque magenta as colour key.
  explicit CKivImage(const char* szFileName);
  ~CKivImage() override;
  CKivImage(const CKivImage& other) = default;
  CKivImage& operator=(const CKivImage& other) = default;

  void Create(const char* szFileName, int bRenderTarget, D3DCOLOR colorKey);
  void CreateFromFile(const char* szFileName, int bRenderTarget, D3DCOLOR colorKey);
  void Create(int bRenderTarget);
  void Create(int nWidth, int nHeight, int bRenderTarget);
  void Create(CKivGraphicManager* pGd, const char* szFileName, int bRenderTarget,
              D3DCOLOR colorKey);
  void CreateFromFile(CKivGraphicManager* pGd, const char* szFileName, int bRenderTarget,
                      D3DCOLOR colorKey);
  void Create(CKivGraphicManager* pGd, int bRenderTarget);
  void Create(CKivGraphicManager* pGd, int nWidth, int nHeight, int bRenderTarget);

  using CKivTexture::Draw;
  // Rotation centre in fractions of the source rectangle; angle in degrees,
  // counter-clockwise on the screen.
  void Draw(float x, float y, const RECT* pSrcRect, D3DCOLOR color, float fScaleX, float fScaleY,
            float fRotationCenterX, float fRotationCenterY, float fAngle);
  void Draw();
  // Into pDestImage; the screen is the render target again afterwards.
  void Draw(CKivImage* pDestImage, float x, float y, const RECT* pSrcRect, D3DCOLOR color,
            float fScaleX, float fScaleY, float fRotationCenterX, float fRotationCenterY,
            float fAngle);

  void EnableCenterDraw() { m_bCenterDraw = 1; }
  void DisableCenterDraw() { m_bCenterDraw = 0; }
  void SetName(const char* szName) { m_strName = szName ? szName : ""; }

  // The pixels of pRect (null: the whole surface) go to the same place of
  // pDest, or with their top-left corner at (x, y) when those are not both 0.
  void CopyRectToOther(CKivImage* pDest, RECT* pRect, int x, int y);
  void CopyRectToThis(CKivImage* pSrc, RECT* pRect, int x, int y);

 protected:
  std::string m_strName;
  int m_bCenterDraw;
};
