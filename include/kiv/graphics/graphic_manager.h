// The graphic manager: the Direct3D object, the device on the game's window
// and the one sprite every image is drawn through, plus the objects it
// releases automatically when it is released itself.
#pragma once

#include <kiv/platform/d3d8.h>
#include <kiv/platform/d3dx8core.h>

#include <cstdint>
#include <map>

class CKivTexture;

// Device flags: one is tried per CreateDevice; a mode is a mask of them.
#define D3D_DEVICE_FLG_TLHAL 0x00000001u
#define D3D_DEVICE_FLG_HAL 0x00000002u
#define D3D_DEVICE_FLG_MIXED 0x00000004u
#define D3D_DEVICE_FLG_REF 0x00000008u
#define D3D_DEVICE_MODE_DEFAULT 0x00000003u
// Given to Init: pick REF when there is no HAL, else the default mode.
#define D3D_DEVICE_MODE_AUTO 0xFFFFFFFFu

// Alpha options of SetAlphaMode.
#define KIV_ALPHA_OPT_NONE 0u
#define KIV_ALPHA_OPT_TRANSLUCENT 1u
#define KIV_ALPHA_OPT_ADD 2u
#define KIV_ALPHA_OPT_INVSRC 3u
#define KIV_ALPHA_OPT_INVSRC2 4u
#define KIV_ALPHA_OPT_ALPHATEST 9u

// Base of the objects a manager releases when it is released. A registered
// object must unregister itself (RmRefOfAutoRelease) in its Release.
class CRokReleaseBase {
 public:
  CRokReleaseBase() {}
  CRokReleaseBase(const CRokReleaseBase&) {}
  CRokReleaseBase& operator=(const CRokReleaseBase&) { return *this; }
  virtual void Release() = 0;

 protected:
  ~CRokReleaseBase() = default;
};

class CKivGraphicManager {
 public:
  CKivGraphicManager();
  virtual ~CKivGraphicManager();
  // It owns its interfaces: a copy would release them twice.
  CKivGraphicManager(const CKivGraphicManager&) = delete;
  CKivGraphicManager& operator=(const CKivGraphicManager&) = delete;

  void Init(HWND hWnd, int nDispX, int nDispY, int bFullscreen, D3DFORMAT format,
            DWORD dwD3dDeviceMode, UINT nAdapter);
  void InitEx(D3DPRESENT_PARAMETERS* pPresent, DWORD dwD3dDeviceMode, D3DFORMAT format,
              int nAdapter, HWND hWnd);
  void InitSprite();
  void Release();

  void Clear(D3DCOLOR color);
  void Paint(RECT* pRect, D3DCOLOR color);
  void Paint(int left, int top, int right, int bottom, D3DCOLOR color);

  void SetAlphaMode(DWORD dwAlphaOption);
  DWORD GetAlphaMode() { return m_dwAlphaMode; }

  void UpdateScreen();
  void SpriteBegin();
  void SpriteEnd();
  void SpriteDraw(CKivTexture* pTexture, float x, float y, const RECT* pSrcRect, D3DCOLOR color,
                  float fScaleX, float fScaleY, float fRotationCenterX, float fRotationCenterY,
                  float fAngle);
  void EnableSupportSprite() { m_bSpriteSupport = 1; }
  void DisableSupportSprite() { m_bSpriteSupport = 0; }

  // A counted reference: the caller releases it.
  IDirect3DSurface8* GetBackBuffer();
  void SetRenderBackBuffer();

  void AddRefOfAutoRelease(CRokReleaseBase* p);
  void RmRefOfAutoRelease(CRokReleaseBase* p);

  IDirect3DDevice8* GetD3dDevPtr() { return m_pD3dDev; }
  IDirect3DDevice8* GetD3dDevice() { return m_pD3dDev; }
  int GetDispX() { return m_nDispX; }
  int GetWidth() { return m_nDispX; }
  int GetDispY() { return m_nDispY; }
  int GetHeight() { return m_nDispY; }
  D3DFORMAT GetFormat() { return m_format; }
  DWORD GetD3dDeviceFlg() { return m_dwD3dDeviceFlg; }
  // Back buffer 0 as InitEx read it.
  const D3DSURFACE_DESC& GetBackBufferDesc() const { return m_backBufferDesc; }

 protected:
  void Direct3DCreate();
  int D3dCreateDevice(DWORD dwD3dDeviceFlg, D3DPRESENT_PARAMETERS* pPresent, int nAdapter,
                      HWND hWnd);
  void IsValidDisplayMode(int, int, D3DFORMAT, int) {}

  IDirect3D8* m_pD3d;
  IDirect3DDevice8* m_pD3dDev;
  int m_nDispX;
  int m_nDispY;
  D3DFORMAT m_format;
  DWORD m_dwD3dDeviceFlg;
  DWORD m_dwAlphaMode;
  DWORD m_dwAvailableTextureMemory;
  // Keyed by the whole address, so that the order is that of the addresses
  // on 64-bit builds too.
  std::map<uintptr_t, CRokReleaseBase*> m_autoReleaseMap;
  ID3DXSprite* m_pSprite;
  int m_bSpriteSupport;
  D3DSURFACE_DESC m_backBufferDesc;
};

// The process's default manager; raises when there is none, or more than one
// was live when the last Init ran.
CKivGraphicManager* GetDefaultGd();
