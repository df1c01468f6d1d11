// A Direct3D texture with its level-0 surface: created empty (as a render
// target or as a managed texture filled by locking) or loaded from a file
// with a colour key. Remembers the image's own size, which may be smaller
// than the allocated texture.
#pragma once

#include <kiv/graphics/vertex.h>
#include <kiv/platform/d3d8.h>
#include <kiv/platform/d3dx8tex.h>

class CKivGraphicManager;
class CKivBitmapData;

class CKivTexture {
 public:
  CKivTexture();
  virtual ~CKivTexture();
  // A copy starts without a texture of its own: sharing the interfaces
  // would release them twice.
  CKivTexture(const CKivTexture& other);
  CKivTexture& operator=(const CKivTexture& other);

  void Init(CKivGraphicManager* pGd);
  void Release();

  void CreateTextureFromFileEx(const char* szFileName, int nWidth, int nHeight, int bRenderTarget,
                               D3DCOLOR colorKey, DWORD dwFilter, DWORD dwMipFilter);
  void CreateTextureFromFile(const char* szFileName, int bRenderTarget, D3DCOLOR colorKey);
  // A size below 1 takes the screen's.
  void Create(int nWidth, int nHeight, int bRenderTarget);

  void Draw(float x, float y, D3DCOLOR color);
  void Draw(KIV_SQUARE_VERTEXS* pVertexs, int bVertexRevise);
  // A fan of nPrimitiveCount triangles; bVertexRevise moves the caller's
  // vertices by (-0.75, -0.75) first.
  void Draw(ROK_VERTEX* pVertices, UINT nPrimitiveCount, int bVertexRevise);
  void DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT nPrimitiveCount, const void* pVertexData,
                       UINT nStride);
  void TextureDraw(float x, float y, RECT* pSrcRect, float fScaleX, float fScaleY,
                   float fRotationCenterX, float fRotationCenterY, float fAngle,
                   VERTEX_COLORS* pColors, DWORD dwAlphaOption);
  void TextureDraw(float x, float y, RECT* pSrcRect, float fScaleX, float fScaleY,
                   D3DCOLOR color, DWORD dwAlphaOption);
  void GetBmpVertexs(KIV_SQUARE_VERTEXS* pVertexs);

  // Drawing goes into this texture until another target is set.
  void SetRender();
  void Clear(D3DCOLOR color);
  // The colour key with alpha 0.
  void Clear();
  void Paint(RECT* pRect, D3DCOLOR color);
  void Clear__(D3DCOLOR color);

  void Lock() { m_bLocked = 1; }
  void Unlock() { m_bLocked = 0; }

  IDirect3DTexture8* GetDirect3dTexturePtr();
  IDirect3DSurface8* GetSurfacePtr();
  UINT GetBmpWidth() { return m_imgInfo.Width; }
  UINT GetBmpHeight() { return m_imgInfo.Height; }
  // Pixel access over the whole image, made on first use and owned here.
  CKivBitmapData* GetIternalBitmapData();

 protected:
  friend class CKivBitmapData;  // keeps m_bLocked in step with its lock
  friend class CKivGraphicManager;

  void InitCheck();
  void CreateCheck();
  void LockedCheck();
  void GenerateEqVertexColors(VERTEX_COLORS* pColors, D3DCOLOR color);

  CKivGraphicManager* m_pGd;
  IDirect3DDevice8* m_pD3dDev;
  IDirect3DTexture8* m_pTexture;
  IDirect3DSurface8* m_pSurface;
  D3DXIMAGE_INFO m_imgInfo;
  D3DCOLOR m_colorKey;
  int m_bRenderTarget;
  int m_bLocked;
  CKivBitmapData* m_pInternalBitmapData;

 private:
  void _GetSurface();
  void AllocatedSize(float* pWidth, float* pHeight);
};
