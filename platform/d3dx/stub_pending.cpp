// D3DX entry points answer "not implemented" until the sprite and texture creation land.
#include <kiv/platform/d3dx8.h>

HRESULT D3DXCreateSprite(IDirect3DDevice8*, ID3DXSprite**) { return E_NOTIMPL; }
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8*, UINT*, UINT*, UINT*, DWORD, D3DFORMAT*,
                                     D3DPOOL) {
  return E_NOTIMPL;
}
HRESULT D3DXCreateTexture(IDirect3DDevice8*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                          IDirect3DTexture8**) {
  return E_NOTIMPL;
}
