// D3DX image files and surface copies: textures loaded from files with a
// colour key, image information, and filtered copies between surfaces.
#pragma once

#include <kiv/platform/d3d8.h>
#include <kiv/platform/d3dx8core.h>

#ifndef KIV_PALETTEENTRY_DEFINED
#define KIV_PALETTEENTRY_DEFINED
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
typedef PALETTEENTRY* LPPALETTEENTRY;
#endif

enum D3DXIMAGE_FILEFORMAT : uint32_t {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,  // also PBM and PGM
  D3DXIFF_DIB = 6,
  D3DXIFF_GIF = 7,  // ours: read here as well
  D3DXIFF_FORCE_DWORD = 0x7fffffff
};

// What a file holds: its own size and pixel format, not the texture's.
struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};
static_assert(sizeof(D3DXIMAGE_INFO) == 28, "seven 32-bit fields");

// Reads the header only: no pixels are decoded.
HRESULT D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);

// Width or Height 0 or D3DX_DEFAULT: the file's size. The texture itself may
// be larger (powers of two); the picture then fills its top-left corner and
// the rest is transparent black. Other sizes stretch the picture with Filter.
// Pixels equal to ColorKey (all 32 bits, ARGB) become transparent black;
// 0 keys nothing. Results: D3DERR_NOTAVAILABLE (file missing or unreadable),
// D3DXERR_INVALIDDATA (not an image, or damaged), D3DERR_INVALIDCALL (bad
// arguments, or larger than the device's largest texture),
// D3DERR_OUTOFVIDEOMEMORY (the picture passes the memory bound, or the device
// has no room), E_OUTOFMEMORY.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, UINT Width,
                                     UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                     D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                     D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture8** ppTexture);

// The file's size, a full mip chain, a managed texture, box filtering, no key.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile,
                                   IDirect3DTexture8** ppTexture);

// Copies pSrcRect of the source onto pDestRect of the destination (null: the
// whole surface), stretched with Filter when the sizes differ. Render targets
// and back buffers work on either side. Source pixels equal to ColorKey
// become transparent black first (0: none). Palettes are not used: every
// surface here holds 32-bit pixels.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* pDestSurface,
                                   const PALETTEENTRY* pDestPalette, const RECT* pDestRect,
                                   IDirect3DSurface8* pSrcSurface,
                                   const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect,
                                   DWORD Filter, D3DCOLOR ColorKey);

// Copies pSrcRect of 32-bit pixels in memory (D3DFMT_A8R8G8B8 or
// D3DFMT_X8R8G8B8, rows SrcPitch bytes apart) onto pDestRect of the
// destination (null: the whole surface), stretched with Filter when the sizes
// differ; ColorKey as for surfaces. One source pixel spread with
// D3DX_FILTER_POINT fills the rectangle with it.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface8* pDestSurface,
                                  const PALETTEENTRY* pDestPalette, const RECT* pDestRect,
                                  LPCVOID pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch,
                                  const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect,
                                  DWORD Filter, D3DCOLOR ColorKey);

#define D3DXGetImageInfoFromFile D3DXGetImageInfoFromFileA
#define D3DXCreateTextureFromFileEx D3DXCreateTextureFromFileExA
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileA
