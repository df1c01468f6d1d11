// Texture requests rounded to what the device can make, and empty textures.
#include <kiv/platform/d3dx8core.h>

#include "d3d_internal.h"

#include <algorithm>

namespace {

bool IsDefault(UINT v) { return v == 0 || v == D3DX_DEFAULT; }

UINT NextPowerOfTwo(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

UINT FullChain(UINT w, UINT h) {
  UINT levels = 1;
  for (UINT m = std::max(w, h); m > 1; m >>= 1) ++levels;
  return levels;
}

// Every texture here holds 32-bit pixels: formats with alpha become
// A8R8G8B8, the others X8R8G8B8; no format given means alpha.
D3DFORMAT RoundFormat(D3DFORMAT f) {
  if (f == D3DFMT_UNKNOWN || uint32_t(f) == D3DX_DEFAULT) return D3DFMT_A8R8G8B8;
  return kiv::platform::d3d::FormatHasAlpha(f) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

}  // namespace

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                     UINT* pNumMipLevels, DWORD /*Usage*/, D3DFORMAT* pFormat,
                                     D3DPOOL /*Pool*/) {
  if (!pDevice) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps{};
  HRESULT hr = pDevice->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  const UINT maxW = caps.MaxTextureWidth ? caps.MaxTextureWidth : 4096;
  const UINT maxH = caps.MaxTextureHeight ? caps.MaxTextureHeight : 4096;
  UINT w = pWidth && !IsDefault(*pWidth) ? *pWidth : 256;
  UINT h = pHeight && !IsDefault(*pHeight) ? *pHeight : 256;
  if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
    w = NextPowerOfTwo(w);
    h = NextPowerOfTwo(h);
  }
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
  w = std::min(w, maxW);
  h = std::min(h, maxH);
  if (pWidth) *pWidth = w;
  if (pHeight) *pHeight = h;
  if (pNumMipLevels) {
    UINT chain = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) ? FullChain(w, h) : 1;
    *pNumMipLevels = IsDefault(*pNumMipLevels) ? chain : std::min(*pNumMipLevels, chain);
  }
  if (pFormat) *pFormat = RoundFormat(*pFormat);
  return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels,
                          DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture) {
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  if (!pDevice) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps{};
  HRESULT hr = pDevice->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  // A size the device cannot hold is refused rather than quietly cut down:
  // the caller would go on drawing with coordinates for the size it asked.
  if ((!IsDefault(Width) && Width > caps.MaxTextureWidth) ||
      (!IsDefault(Height) && Height > caps.MaxTextureHeight))
    return D3DERR_INVALIDCALL;
  UINT w = Width, h = Height, levels = MipLevels;
  D3DFORMAT format = Format;
  hr = D3DXCheckTextureRequirements(pDevice, &w, &h, &levels, Usage, &format, Pool);
  if (FAILED(hr)) return hr;
  return pDevice->CreateTexture(w, h, levels, Usage, format, Pool, ppTexture);
}
