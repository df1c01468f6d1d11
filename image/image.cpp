/*
 * Creates, draws and copies images on top of CKivTexture. The Create overloads lead to the
 * texture's own creation, and those taking a manager call Init with it first. Drawing goes through
 * the manager's SpriteDraw, to the current target or to another image. The CopyRect methods bypass
 * the sprite path and move pixels between surfaces with D3DX.
 */
#include <kiv/image/image.h>

#include <kiv/graphics/graphic_manager.h>

#include <algorithm>
#include <cstring>

CKivImage::CKivImage() : m_bCenterDraw(0) {}

CKivImage::CKivImage(const char* szFileName) : m_bCenterDraw(0) {
  // Opaque magenta is the colour key, and no filter is applied.
  CreateTextureFromFileEx(szFileName, 0, 0, 0, 0xFFFF00FF, D3DX_FILTER_NONE, D3DX_FILTER_NONE);
}

CKivImage::~CKivImage() = default;

void CKivImage::Create(const char* szFileName, int bRenderTarget, D3DCOLOR colorKey) {
  CreateTextureFromFile(szFileName, bRenderTarget, colorKey);
}

void CKivImage::CreateFromFile(const char* szFileName, int bRenderTarget, D3DCOLOR colorKey) {
  CreateTextureFromFile(szFileName, bRenderTarget, colorKey);
}

void CKivImage::Create(int bRenderTarget) { CKivTexture::Create(0, 0, bRenderTarget); }

void CKivImage::Create(int nWidth, int nHeight, int bRenderTarget) {
  CKivTexture::Create(nWidth, nHeight, bRenderTarget);
}

void CKivImage::Create(CKivGraphicManager* pGd, const char* szFileName, int bRenderTarget,
                       D3DCOLOR colorKey) {
  Init(pGd);
  Create(szFileName, bRenderTarget, colorKey);
}

void CKivImage::CreateFromFile(CKivGraphicManager* pGd, const char* szFileName,
                               int bRenderTarget, D3DCOLOR colorKey) {
  Init(pGd);
  CreateFromFile(szFileName, bRenderTarget, colorKey);
}

void CKivImage::Create(CKivGraphicManager* pGd, int bRenderTarget) {
  Init(pGd);
  Create(bRenderTarget);
}

void CKivImage::Create(CKivGraphicManager* pGd, int nWidth, int nHeight, int bRenderTarget) {
  Init(pGd);
  Create(nWidth, nHeight, bRenderTarget);
}

void CKivImage::Draw(float x, float y, const RECT* pSrcRect, D3DCOLOR color, float fScaleX,
                     float fScaleY, float fRotationCenterX, float fRotationCenterY,
                     float fAngle) {
  CreateCheck();
  LockedCheck();
  // The shift uses the scaled size: an image of 100 by 40 at scale 2, drawn at (320, 240), starts
  // at (220, 200).
  if (m_bCenterDraw) {
    // The whole image's size, also for a piece of it: pieces of one sheet
    // then share one centre.
    x -= float(GetBmpWidth()) * fScaleX / 2;
    y -= float(GetBmpHeight()) * fScaleY / 2;
  }
  m_pGd->SpriteDraw(this, x, y, pSrcRect, color, fScaleX, fScaleY, fRotationCenterX,
                    fRotationCenterY, fAngle);
}

void CKivImage::Draw() { Draw(0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }

// The target has to be switched before the draw and back after it. Afterwards the back buffer is
// the target, whichever was set before the call.
void CKivImage::Draw(CKivImage* pDestImage, float x, float y, const RECT* pSrcRect,
                     D3DCOLOR color, float fScaleX, float fScaleY, float fRotationCenterX,
                     float fRotationCenterY, float fAngle) {
  pDestImage->SetRender();
  Draw(x, y, pSrcRect, color, fScaleX, fScaleY, fRotationCenterX, fRotationCenterY, fAngle);
  m_pGd->SetRenderBackBuffer();
}

void CKivImage::CopyRectToOther(CKivImage* pDest, RECT* pRect, int x, int y) {
  CreateCheck();
  LockedCheck();
  pDest->CreateCheck();
  // Here one rectangle serves both sides, so a piece keeps its place: {32, 0, 64, 32} lands at
  // {32, 0, 64, 32}. Null on both sides means the two whole surfaces.
  if (x == 0 && y == 0) {
    D3DXLoadSurfaceFromSurface(pDest->m_pSurface, nullptr, pRect, m_pSurface, nullptr, pRect,
                               D3DX_FILTER_POINT, 0);
    return;
  }
  // Placed at (x, y) at its own size, cut to what fits in the destination.
  D3DSURFACE_DESC src, dst;
  std::memset(&src, 0, sizeof src);
  std::memset(&dst, 0, sizeof dst);
  m_pSurface->GetDesc(&src);
  pDest->m_pSurface->GetDesc(&dst);
  // Without a rectangle the picture itself is placed, not the unused edge of
  // its power-of-two texture.
  UINT w = GetBmpWidth() ? std::min(src.Width, GetBmpWidth()) : src.Width;
  UINT h = GetBmpHeight() ? std::min(src.Height, GetBmpHeight()) : src.Height;
  RECT from = pRect ? *pRect : RECT{0, 0, LONG(w), LONG(h)};
  RECT to = {x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
  // What is cut from one rectangle is cut from the other, so both keep equal sizes and nothing is
  // scaled. A 64 wide source at x = -10 becomes from 10..64 and to 0..54; a destination 50 wide
  // then takes 4 more off the right, leaving 10..60 and 0..50.
  if (to.left < 0) from.left -= to.left, to.left = 0;
  if (to.top < 0) from.top -= to.top, to.top = 0;
  LONG overRight = std::max<LONG>(0, to.right - LONG(dst.Width));
  LONG overBottom = std::max<LONG>(0, to.bottom - LONG(dst.Height));
  to.right -= overRight, from.right -= overRight;
  to.bottom -= overBottom, from.bottom -= overBottom;
  // A piece wholly beyond the destination ends up empty or reversed, and there is nothing to copy.
  if (to.right <= to.left || to.bottom <= to.top) return;
  D3DXLoadSurfaceFromSurface(pDest->m_pSurface, nullptr, &to, m_pSurface, nullptr, &from,
                             D3DX_FILTER_POINT, 0);
}

// The same copy seen from the destination: pRect refers to pSrc, and x and y to this image.
void CKivImage::CopyRectToThis(CKivImage* pSrc, RECT* pRect, int x, int y) {
  pSrc->CopyRectToOther(this, pRect, x, y);
}
