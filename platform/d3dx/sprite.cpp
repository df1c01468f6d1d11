// The D3DX sprite: textured quads drawn through the device at once, so that
// blend and alpha-test states the game changes between two draws apply to
// the next one. Begin and End only bracket a batch: the sprite's own stage
// combine (texture times the sprite colour) and its alpha test (no fully
// transparent texel is drawn) are applied inside each draw by the device and
// no recorded state is changed, so there is nothing to put back at End.
#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/d3dx8core.h>

#include "d3d_internal.h"
#include "faults_internal.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

namespace d3d = kiv::platform::d3d;
using kiv::automation::D3dTraceEntry;

using Affine = d3d::SpriteAffine;

// Implements the reference-counted sprite as a thin layer over the device's sprite drawing. Draw
// builds an affine transform from scale, rotation and translation, DrawTransform takes one out of
// a matrix, and both pass it through DrawQuad straight to the device. Each draw is first recorded
// when tracing is on, then gives way to an injected fault if one is due. The batch flag only makes
// Begin and End alternate; the draws do not consult it.
class Sprite final : public ID3DXSprite {
 public:
  explicit Sprite(IDirect3DDevice8* device) : m_device(device) { m_device->AddRef(); }

  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because the members are gone once the object deletes itself.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    // The caller receives its own reference and must release it.
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
  }

  HRESULT Begin() override {
    if (m_inBatch) return D3DERR_INVALIDCALL;
    m_inBatch = true;
    return D3D_OK;
  }
  HRESULT End() override {
    if (!m_inBatch) return D3DERR_INVALIDCALL;
    m_inBatch = false;
    return D3D_OK;
  }

  HRESULT Draw(IDirect3DTexture8* texture, const RECT* srcRect, const D3DXVECTOR2* scaling,
               const D3DXVECTOR2* center, FLOAT rotation, const D3DXVECTOR2* translation,
               D3DCOLOR color) override {
    if (kiv::platform::d3d::D3dTraceEnabled())
      Trace(D3dTraceEntry::SpriteDraw, texture, srcRect, scaling, center, rotation, translation, color);
    // Taken after the trace, so a draw that is made to fail still appears there. DrawTransform
    // uses the same fault name.
    if (auto fault = kiv::platform::TakeFault("Sprite:Draw")) return *fault;
    // Scale about the source's top-left corner, turn about the centre (in
    // scaled pixels), then move: positive angles turn clockwise on screen.
    const float sx = scaling ? scaling->x : 1.0f, sy = scaling ? scaling->y : 1.0f;
    // The centre is in scaled pixels: for a 32-pixel square drawn at scale 2, the middle is (32,
    // 32), not (16, 16).
    const float cx = center ? center->x : 0.0f, cy = center ? center->y : 0.0f;
    const float px = translation ? translation->x : 0.0f, py = translation ? translation->y : 0.0f;
    Affine m;
    // Without a turn the centre terms cancel, so the centre is left out and no rounding from sine
    // or cosine enters the position.
    if (rotation == 0.0f) {
      m = {sx, 0.0f, 0.0f, sy, px, py};
    } else {
      const float c = std::cos(rotation), s = std::sin(rotation);
      // The last two terms keep the centre fixed while turning. With scale 1, a quarter turn (c =
      // 0, s = 1), centre (16, 16) and translation (100, 50) they give (132, 50); the point (16,
      // 16) then lands on (116, 66), which is centre plus translation.
      m = {sx * c, sx * s, -sy * s, sy * c, cx - cx * c + cy * s + px, cy - cx * s - cy * c + py};
    }
    return DrawQuad(texture, srcRect, m, color);
  }

  HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* srcRect,
                        const D3DXMATRIX* transform, D3DCOLOR color) override {
    if (kiv::platform::d3d::D3dTraceEnabled())
      Trace(D3dTraceEntry::SpriteDrawTransform, texture, srcRect, nullptr, nullptr, 0.0f, nullptr, color);
    if (auto fault = kiv::platform::TakeFault("Sprite:Draw")) return *fault;
    if (!transform) return D3DERR_INVALIDCALL;
    const D3DXMATRIX& t = *transform;
    // Row vectors are used, so the translation sits in the fourth row; the z and w parts of the
    // matrix are ignored.
    Affine m{t(0, 0), t(0, 1), t(1, 0), t(1, 1), t(3, 0), t(3, 1)};
    return DrawQuad(texture, srcRect, m, color);
  }

 private:
  ~Sprite() override { m_device->Release(); }

  HRESULT DrawQuad(IDirect3DTexture8* texture, const RECT* srcRect, const Affine& m, D3DCOLOR color) {
    return d3d::DrawSprite(m_device, texture, srcRect, m, color);
  }

  void Trace(D3dTraceEntry::Kind kind, IDirect3DTexture8* texture, const RECT* srcRect,
             const D3DXVECTOR2* scaling, const D3DXVECTOR2* center, float rotation,
             const D3DXVECTOR2* translation, D3DCOLOR color) {
    // Null arguments leave the entry's initial values in place; only the text tells them apart, as
    // "null".
    D3dTraceEntry e{};
    e.kind = kind;
    e.texture = texture;
    if (srcRect) e.srcRect = *srcRect;
    if (scaling) e.scaling = *scaling;
    if (center) e.rotationCenter = *center;
    e.rotation = rotation;
    if (translation) e.translation = *translation;
    e.color = color;
    char text[256];
    auto vec = [](const D3DXVECTOR2* v, char* out, size_t n) {
      if (v) std::snprintf(out, n, "(%g, %g)", double(v->x), double(v->y));
      else std::snprintf(out, n, "null");
    };
    char rect[64], sc[48], ce[48], tr[48];
    if (srcRect)
      std::snprintf(rect, sizeof rect, "(%d, %d, %d, %d)", int(srcRect->left), int(srcRect->top),
                    int(srcRect->right), int(srcRect->bottom));
    else
      std::snprintf(rect, sizeof rect, "null");
    vec(scaling, sc, sizeof sc);
    vec(center, ce, sizeof ce);
    vec(translation, tr, sizeof tr);
    if (kind == D3dTraceEntry::SpriteDraw)
      std::snprintf(text, sizeof text, "Sprite::Draw(%p, %s, %s, %s, %.8g, %s, %08X)",
                    static_cast<void*>(texture), rect, sc, ce, double(rotation), tr, unsigned(color));
    else
      std::snprintf(text, sizeof text, "Sprite::DrawTransform(%p, %s, %08X)",
                    static_cast<void*>(texture), rect, unsigned(color));
    e.text = text;
    // The entry is moved away here, so its text must be set before.
    kiv::platform::d3d::AppendD3dTrace(std::move(e));
  }

  IDirect3DDevice8* m_device;
  // Starts at one: that reference belongs to whoever called D3DXCreateSprite.
  std::atomic<ULONG> m_refs{1};
  bool m_inBatch = false;
};

}  // namespace

HRESULT D3DXCreateSprite(IDirect3DDevice8* pDevice, ID3DXSprite** ppSprite) {
  if (!ppSprite) return D3DERR_INVALIDCALL;
  *ppSprite = nullptr;
  // The output is already null here, so an injected failure leaves no stale pointer with the
  // caller.
  if (auto fault = kiv::platform::TakeFault("D3DXCreateSprite")) return *fault;
  if (!pDevice) return D3DERR_INVALIDCALL;
  // An allocation failure becomes a result code, and *ppSprite stays null because the assignment
  // never happens.
  try {
    *ppSprite = new Sprite(pDevice);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}
