// D3DX core: vectors, the sprite and texture creation.
#pragma once

#include <kiv/platform/d3d8.h>
#include <kiv/platform/wingdi_font.h>

#define D3DX_DEFAULT ((UINT)-1)

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (8 << 16)

struct D3DXVECTOR2 {
  FLOAT x;
  FLOAT y;
  D3DXVECTOR2() = default;
  D3DXVECTOR2(FLOAT fx, FLOAT fy) : x(fx), y(fy) {}
};

struct D3DXMATRIX : D3DMATRIX {
  D3DXMATRIX() = default;
  FLOAT& operator()(UINT row, UINT col) { return m[row][col]; }
  FLOAT operator()(UINT row, UINT col) const { return m[row][col]; }
};

// Draws textured quads through the device. Begin and End bracket a batch;
// Draw outside a batch works too. No state the game can read back is
// changed, so there is nothing for End to restore, and what the game sets
// inside a batch applies to the next Draw. For its draws only, the sprite
// uses stage 0 to modulate texture colour and alpha with the sprite colour
// (COLOROP and ALPHAOP MODULATE, arguments TEXTURE and DIFFUSE), no culling,
// the pre-transformed vertex format, and an alpha test: a texel that ends up
// fully transparent is never drawn (the test is the game's ALPHAFUNC and
// ALPHAREF once the game has set a function, else "above 0"). Blend states,
// texture filter and address modes are the device's current ones, so the
// alpha options a game sets apply to sprites as well.
struct ID3DXSprite : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice8** ppDevice) = 0;
  virtual HRESULT Begin() = 0;
  // Scaling about the source's top-left corner, rotation in radians (positive
  // turns clockwise on screen) about pRotationCenter given in scaled pixels
  // from that corner, then translation to the screen position of the corner.
  virtual HRESULT Draw(IDirect3DTexture8* pSrcTexture, const RECT* pSrcRect,
                       const D3DXVECTOR2* pScaling, const D3DXVECTOR2* pRotationCenter,
                       FLOAT Rotation, const D3DXVECTOR2* pTranslation, D3DCOLOR Color) = 0;
  // The source rectangle's corners (0, 0) ... (w, h) mapped by the row-vector
  // matrix: screen = (x, y, 0, 1) * M.
  virtual HRESULT DrawTransform(IDirect3DTexture8* pSrcTexture, const RECT* pSrcRect,
                                const D3DXMATRIX* pTransform, D3DCOLOR Color) = 0;
  virtual HRESULT End() = 0;
};
typedef ID3DXSprite* LPD3DXSPRITE;

HRESULT D3DXCreateSprite(IDirect3DDevice8* pDevice, ID3DXSprite** ppSprite);

// Rounds a request to what the device can make: sizes up to powers of two
// (D3DX_DEFAULT or 0: 256), levels to the full chain when 0 or D3DX_DEFAULT,
// formats to A8R8G8B8 or X8R8G8B8. Any pointer may be null.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                     UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat,
                                     D3DPOOL Pool);

HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels,
                          DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture);

// Text in a GDI font drawn onto the device's current render target, clipped
// to its viewport. DrawTextA takes UTF-8 text (Count -1: up to the
// terminator, else a byte count), a layout rectangle and the DT_ flags of
// wingdi_font.h, blends with the colour's alpha, and returns the height of
// the text drawn (with DT_CALCRECT it only measures, into pRect). Glyphs and
// recently drawn lines are cached by the font, so a line drawn every frame
// is rasterized once. Begin and End may bracket a batch; neither is needed.
struct ID3DXFont : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice8** ppDevice) = 0;
  virtual HRESULT GetLogFont(LOGFONTA* pLogFont) = 0;
  virtual HRESULT Begin() = 0;
  virtual INT DrawTextA(LPCSTR pString, INT Count, LPRECT pRect, DWORD Format,
                        D3DCOLOR Color) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};
typedef ID3DXFont* LPD3DXFONT;

// The font reads the GDI font's description, so hFont may be deleted as soon
// as the call returns. D3DERR_INVALIDCALL for a null device, handle or out
// pointer; E_FAIL when no installed face can serve the description.
HRESULT D3DXCreateFont(IDirect3DDevice8* pDevice, HFONT hFont, ID3DXFont** ppFont);
HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* pDevice, const LOGFONTA* pLogFont,
                               ID3DXFont** ppFont);
