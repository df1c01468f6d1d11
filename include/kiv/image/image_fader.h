// Images drawn over several frames, one call a frame: a fade in and out, a
// cell animation over a sheet, and a sprite that carries its own drawing
// parameters.
#pragma once

#include <kiv/image/image.h>

// Draws one image with an alpha that rises by the speed each frame after
// FadeIn and falls after FadeOut; idle (nothing drawn) until the first FadeIn
// and again after a fade-out has ended.
class CKivImageFader {
 public:
  CKivImageFader();
  virtual ~CKivImageFader();

  // pRect null keeps the rectangle set before (all zero: the whole image);
  // color's alpha is replaced by the fade's. The fade state is kept.
  void Setup(CKivImage* pImage, int nSpeed, int x, int y, const RECT* pRect, D3DCOLOR color);
  void FadeIn();
  void FadeOut();
  void DoDraw();

 protected:
  void InitCheck();

  int m_nSpeed;
  int m_nX;
  int m_nY;
  D3DCOLOR m_color;
  RECT m_rect;
  int m_nCounter;       // frames drawn since the fade began; -1 idle
  int m_nFadeOutStart;  // m_nCounter when FadeOut was called; -1 not fading out
  CKivImage* m_pImage;  // not owned
};

// One image as a sheet of equal cells, numbered row by row from the top-left;
// Draw shows the current cell and moves on to the next, wrapping to 0.
class CKivImageAnimator {
 public:
  CKivImageAnimator();
  virtual ~CKivImageAnimator();

  // The sheet comes from the process's cacher: each file is loaded once. The
  // cells must fit: 0 < cell size <= image size (else the load raises).
  // The last argument has no effect.
  void Load(const char* szFileName, int nCellWidth, int nCellHeight, DWORD);
  void Draw(float x, float y, D3DCOLOR color, float fScaleX, float fScaleY,
            float fRotationCenterX, float fRotationCenterY, float fAngle);
  void DrawEx(int nFrame, float x, float y, D3DCOLOR color, float fScaleX, float fScaleY,
              float fRotationCenterX, float fRotationCenterY, float fAngle);
  void CountUp();
  void SetCounter(int n) { m_nCounter = n; }
  void EnableAutoCountUp() { m_bAutoCountUp = 1; }
  void DisableAutoCountUp() { m_bAutoCountUp = 0; }

 protected:
  CKivImage* m_pImage;  // held by the cacher
  int m_nCellWidth;
  int m_nCellHeight;
  int m_nCounter;
  int m_bAutoCountUp;
  int m_nCols;
  int m_nRows;
  int m_nFrames;
};

// An image that draws itself with the parameters the game sets in it.
class CKivSprite : public CKivImage {
 public:
  CKivSprite();
  ~CKivSprite() override;

  using CKivImage::Draw;
  // m_rect all zero draws the whole image.
  void Draw();

 protected:
  int m_nReserved;  // 1 after construction; read by nothing

 public:
  RECT m_rect;
  D3DCOLOR m_color;
  float m_fX, m_fY;
  float m_fScaleX, m_fScaleY;
  float m_fRotationCenterX, m_fRotationCenterY;
  float m_fAngle;  // degrees, counter-clockwise
};
