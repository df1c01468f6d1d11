// What other parts of the platform need of the software device beyond the
// public API: direct views of surface pixels, the current render target, the
// device's lock, and the modification mark that keeps derived data fresh.
#pragma once

#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/d3d8.h>

#include <cstdint>
#include <mutex>

namespace kiv::platform::d3d {

// A surface's pixels: always 32-bit ARGB words in memory, whatever format
// the surface reports (16- and 24-bit back buffers are kept at 32 bits).
struct SurfaceView {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // in pixels
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t* Row(int y) const { return pixels + ptrdiff_t(y) * pitch; }
};

// False when the surface is not one of this device's (or is null). Works for
// render targets and back buffers too, which LockRect refuses.
bool GetSurfaceView(IDirect3DSurface8* surface, SurfaceView* view);
// Level `level` of a texture.
bool GetTextureView(IDirect3DTexture8* texture, UINT level, SurfaceView* view);
// A view for reading, or for writing only where the caller then tells by
// SetSurfaceWritten (GetSurfaceView's views may write anywhere).
bool GetSurfaceReadView(IDirect3DSurface8* surface, SurfaceView* view);
// A rectangle outside which every pixel of the surface is zero (empty: all
// zero), in pixels of the rows' full pitch.
bool SurfaceWritten(IDirect3DSurface8* surface, RECT* written);
// The caller, writing through a read view, has left every pixel outside
// `written` zero.
void SetSurfaceWritten(IDirect3DSurface8* surface, const RECT& written);

// Fills `rect` (inside the surface) with `colour`; D3DERR_INVALIDCALL when
// the surface is not ours, is locked or the rectangle reaches outside it.
HRESULT FillSurface(IDirect3DSurface8* surface, const RECT& rect, uint32_t colour);

// The device's current render target, not counted (no AddRef); null when the
// device is not ours.
IDirect3DSurface8* CurrentRenderTarget(IDirect3DDevice8* device);

// Call after writing pixels through a view, so that what the device derives
// from a surface's contents (opacity of textures) is worked out again.
void MarkModified(IDirect3DSurface8* surface);

// The device's lock: hold it while writing through a view of its surfaces
// from another thread than the drawing one. Recursive.
std::recursive_mutex* DeviceMutex(IDirect3DDevice8* device);

// The device's call trace, for the entries of other families (the sprite's
// draws). Appending while the trace is off does nothing.
bool D3dTraceEnabled();
void AppendD3dTrace(kiv::automation::D3dTraceEntry entry);

// The pre-transformed vertex record the device draws and the sprite fills.
struct Vertex {  // the XYZRHW | DIFFUSE | TEX1 record
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(Vertex) == 28, "pre-transformed vertex record");

bool FormatHasAlpha(D3DFORMAT f);

// The sprite's way in: a quad drawn with the device's blend, filter and
// address states, its own stage combine (texture x colour for colour and
// alpha), no culling and the alpha test on (the game's function and
// reference once it set a function, else "alpha above 0"), leaving every
// recorded state alone.
HRESULT DrawSpriteQuad(IDirect3DDevice8* device, IDirect3DTexture8* texture, const Vertex quad[4]);

// Where a sprite's source pixels go on the screen:
// x' = x m00 + y m10 + tx, y' = x m01 + y m11 + ty.
struct SpriteAffine {
  float m00, m01, m10, m11, tx, ty;
};
// The sprite's draw in one call: the quad of `srcRect` of the texture's
// level 0 (null: all of it) through `m`, drawn as DrawSpriteQuad draws it.
// Refused for a texture not of this device; a rectangle with no width or
// height draws nothing.
HRESULT DrawSprite(IDirect3DDevice8* device, IDirect3DTexture8* texture, const RECT* srcRect,
                   const SpriteAffine& m, D3DCOLOR color);

}  // namespace kiv::platform::d3d
