// Reading and writing the 32-bit pixels of a surface by locking it. While the
// surface is locked its texture refuses to draw.
#pragma once

#include <kiv/graphics/graphic_manager.h>
#include <kiv/platform/d3d8.h>

class CKivTexture;

class CKivBitmapData : public CRokReleaseBase {
 public:
  CKivBitmapData();
  CKivBitmapData(CKivTexture* pTexture, const RECT* pRect);
  // pRect is kept, not copied: it must outlive the accessor.
  CKivBitmapData(IDirect3DSurface8* pSurface, int nWidth, int nHeight, const RECT* pRect);
  virtual ~CKivBitmapData();

  void Init(CKivTexture* pTexture, const RECT* pRect);
  void Init(IDirect3DSurface8* pSurface, int nWidth, int nHeight, const RECT* pRect);

  // A nested lock does nothing, whatever its flags.
  void Lock(DWORD dwFlags);
  void Unlock();
  void Release() override;

  // These lock and leave the surface locked; null outside the area.
  DWORD* GetLine(int y, DWORD dwFlags);
  DWORD* GetHorizontalLine(int y, DWORD dwFlags);
  DWORD* GetPtr(int x, int y, DWORD dwFlags);

  int GetWidth() { return m_nWidth; }
  int GetHeight() { return m_nHeight; }

  // Each of these locks for itself and unlocks at its end, also when the
  // surface was locked before.
  DWORD Get(int x, int y);
  DWORD GetNE(int x, int y, int* pbSuccess);
  void Set(int x, int y, DWORD color);
  void Fill(DWORD color);
  void Fill(DWORD color, RECT rect);

 protected:
  void _Init(CKivTexture* pTexture, IDirect3DSurface8* pSurface, int nWidth, int nHeight,
             const RECT* pRect);
  void InitChk();
  void SetupLockedRect(D3DLOCKED_RECT locked);
  void SetTextureLock(int bLocked);

  IDirect3DSurface8* m_pSurface;
  const RECT* m_pRect;
  CKivTexture* m_pTexture;
  int m_bLocked;
  int m_nWidth;
  int m_nHeight;
  void* m_pBits;
  int m_nPitch;
};

// An accessor made directly on a surface.
class CKivLockedRectIterator : public CKivBitmapData {
 public:
  CKivLockedRectIterator(IDirect3DSurface8* pSurface, int nWidth, int nHeight, const RECT* pRect);
  ~CKivLockedRectIterator() override;
};

// Holds an accessor locked for the life of a scope.
class CKivBitmapDataLocker {
 public:
  CKivBitmapDataLocker(CKivBitmapData& data, DWORD dwFlags);
  virtual ~CKivBitmapDataLocker() noexcept(false);
  CKivBitmapDataLocker(const CKivBitmapDataLocker&) = delete;
  CKivBitmapDataLocker& operator=(const CKivBitmapDataLocker&) = delete;

 private:
  CKivBitmapData* m_pData;
};
