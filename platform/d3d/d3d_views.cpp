// What the other platform families see of the device beyond its API.
#include "d3d_internal.h"

#include "d3d_device.h"

namespace kiv::platform::d3d {

namespace {
// A view reaches the pixels directly: draws recorded into or from the
// surface run first.
SurfaceView ViewOf(Surface* s, bool keepBounds = false) {
  s->FinishDraws();
  // Only GetSurfaceReadView asks to keep the bounds; the writable surface and texture views go
  // through Buffer().
  PixelBuffer b = keepBounds ? s->BufferKeepingBounds() : s->Buffer();
  SurfaceView v;
  v.pixels = b.pixels;
  v.width = b.width;
  v.height = b.height;
  v.pitch = b.pitch;
  v.format = s->Format();
  return v;
}
}  // namespace

bool GetSurfaceView(IDirect3DSurface8* surface, SurfaceView* view) {
  Surface* s = surface ? Surface::From(surface) : nullptr;
  // On failure the caller's view is left as it was.
  if (!s || !view) return false;
  *view = ViewOf(s);
  return true;
}

bool GetSurfaceReadView(IDirect3DSurface8* surface, SurfaceView* view) {
  Surface* s = surface ? Surface::From(surface) : nullptr;
  if (!s || !view) return false;
  // The lock covers making the view only; it is released on return, while the caller goes on using
  // the pixel pointer.
  std::lock_guard lock(s->Shared()->mutex);
  *view = ViewOf(s, true);
  return true;
}

bool SurfaceWritten(IDirect3DSurface8* surface, RECT* written) {
  Surface* s = surface ? Surface::From(surface) : nullptr;
  if (!s || !written) return false;
  std::lock_guard lock(s->Shared()->mutex);
  *written = s->Written();
  return true;
}

void SetSurfaceWritten(IDirect3DSurface8* surface, const RECT& written) {
  // A null surface is ignored without any report, since there is no result to carry one.
  if (Surface* s = surface ? Surface::From(surface) : nullptr) {
    std::lock_guard lock(s->Shared()->mutex);
    s->SetWritten(written);
  }
}

HRESULT FillSurface(IDirect3DSurface8* surface, const RECT& rect, uint32_t colour) {
  Surface* s = surface ? Surface::From(surface) : nullptr;
  if (!s) return D3DERR_INVALIDCALL;
  std::lock_guard lock(s->Shared()->mutex);
  // The rectangle is refused, not clipped: on a surface 640 wide, right = 640 passes and 641
  // fails, and an empty one (left == right) fails too. Testing Locked() under the mutex keeps the
  // test and the fill in one step.
  if (s->Locked() || rect.left < 0 || rect.top < 0 || rect.left >= rect.right ||
      rect.top >= rect.bottom || rect.right > LONG(s->Width()) || rect.bottom > LONG(s->Height()))
    return D3DERR_INVALIDCALL;
  s->Fill(rect, colour);
  return D3D_OK;
}

bool GetTextureView(IDirect3DTexture8* texture, UINT level, SurfaceView* view) {
  Texture* t = texture ? Texture::From(texture) : nullptr;
  // A null texture skips the level lookup, so both a missing texture and a null level end in false
  // below.
  Surface* s = t ? t->Level(level) : nullptr;
  if (!s || !view) return false;
  *view = ViewOf(s);
  return true;
}

IDirect3DSurface8* CurrentRenderTarget(IDirect3DDevice8* device) {
  Device* d = device ? Device::From(device) : nullptr;
  if (!d) return nullptr;
  std::lock_guard lock(d->Mutex());
  return d->RenderTarget();
}

void MarkModified(IDirect3DSurface8* surface) {
  if (Surface* s = surface ? Surface::From(surface) : nullptr) {
    std::lock_guard lock(s->Shared()->mutex);
    s->MarkModified();
  }
}

// The mutex is recursive, so a thread already holding it can still call CurrentRenderTarget, which
// locks it again.
std::recursive_mutex* DeviceMutex(IDirect3DDevice8* device) {
  Device* d = device ? Device::From(device) : nullptr;
  return d ? &d->Mutex() : nullptr;
}

}  // namespace kiv::platform::d3d
