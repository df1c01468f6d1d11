// D3DX file loading and surface copies over the software device.
#include <kiv/platform/d3dx8tex.h>

#include "d3d_internal.h"
#include "faults_internal.h"
#include "platform/d3dx/image_decode.h"
#include "platform/d3dx/image_scale.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

static_assert(kiv::platform::d3dx::kResultInvalidData == D3DXERR_INVALIDDATA);
static_assert(kiv::platform::d3dx::kResultNotAvailable == D3DERR_NOTAVAILABLE);
static_assert(kiv::platform::d3dx::kResultInvalidCall == D3DERR_INVALIDCALL);
static_assert(kiv::platform::d3dx::kResultOutOfVideoMemory == D3DERR_OUTOFVIDEOMEMORY);

namespace {

using namespace kiv::platform::d3dx;
namespace d3d = kiv::platform::d3d;

// Holds the device's lock, when it has one, while pixels are written.
class DeviceLock {
 public:
  explicit DeviceLock(IDirect3DDevice8* device) : m_mutex(device ? d3d::DeviceMutex(device) : nullptr) {
    if (m_mutex) m_mutex->lock();
  }
  ~DeviceLock() {
    if (m_mutex) m_mutex->unlock();
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  std::recursive_mutex* m_mutex;
};

IDirect3DDevice8* DeviceOf(IDirect3DSurface8* surface) {
  IDirect3DDevice8* device = nullptr;
  if (FAILED(surface->GetDevice(&device)) || !device) return nullptr;
  device->Release();  // the surface keeps it alive
  return device;
}

bool IsDefault(UINT v) { return v == 0 || v == D3DX_DEFAULT; }

DecodeLimits LimitsOf(IDirect3DDevice8* device) {
  DecodeLimits limits;
  D3DCAPS8 caps{};
  if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
    if (caps.MaxTextureWidth) limits.maxWidth = caps.MaxTextureWidth;
    if (caps.MaxTextureHeight) limits.maxHeight = caps.MaxTextureHeight;
  }
  return limits;
}

D3DXIMAGE_INFO InfoOf(const ImageHeader& h) {
  D3DXIMAGE_INFO info{};
  info.Width = h.width;
  info.Height = h.height;
  info.Depth = h.depth;
  info.MipLevels = h.mipLevels;
  info.Format = D3DFORMAT(uint32_t(h.format));
  info.ResourceType = D3DRTYPE_TEXTURE;
  info.ImageFileFormat = D3DXIMAGE_FILEFORMAT(uint32_t(h.fileFormat));
  return info;
}

bool HasAlpha(PixelFormat f) {
  switch (f) {
    case PixelFormat::A8R8G8B8:
    case PixelFormat::A1R5G5B5:
    case PixelFormat::A4R4G4B4:
    case PixelFormat::A8L8:
    case PixelFormat::A8:
    case PixelFormat::A8R3G3B2:
    case PixelFormat::A4L4:
    case PixelFormat::Dxt1:  // one colour of a block may be transparent
    case PixelFormat::P8:  // palettes may carry transparency
    case PixelFormat::Dxt2:
    case PixelFormat::Dxt3:
    case PixelFormat::Dxt4:
    case PixelFormat::Dxt5: return true;
    default: return false;
  }
}

// Writes `fill(view)` into one level: by LockRect where the texture allows
// it, else (render targets) through the device's view of the level.
template <class Fill>
HRESULT WriteLevel(IDirect3DTexture8* texture, UINT level, Fill fill) {
  D3DSURFACE_DESC desc{};
  HRESULT hr = texture->GetLevelDesc(level, &desc);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(texture->LockRect(level, &locked, nullptr, 0))) {
    fill(PixelView{static_cast<uint8_t*>(locked.pBits), int(desc.Width), int(desc.Height), locked.Pitch});
    return texture->UnlockRect(level);
  }
  d3d::SurfaceView view;
  if (!d3d::GetTextureView(texture, level, &view)) return D3DERR_INVALIDCALL;
  fill(PixelView{reinterpret_cast<uint8_t*>(view.pixels), view.width, view.height, view.pitch * 4});
  IDirect3DSurface8* surface = nullptr;
  if (SUCCEEDED(texture->GetSurfaceLevel(level, &surface)) && surface) {
    d3d::MarkModified(surface);
    surface->Release();
  }
  return S_OK;
}

// Picture at the top-left, stretched to w x h; the rest transparent black.
void PlacePicture(const DecodedImage& img, UINT w, UINT h, ScaleFilter filter, const PixelView& dst) {
  for (int y = 0; y < dst.height; ++y) std::memset(dst.Line(y), 0, size_t(dst.width) * 4);
  ConstPixelView src{reinterpret_cast<const uint8_t*>(img.pixels.data()), int(img.header.width),
                     int(img.header.height), int(img.header.width) * 4};
  PixelView target = dst;
  target.width = std::min<int>(dst.width, int(w));
  target.height = std::min<int>(dst.height, int(h));
  StretchPixels(src, target, filter);
}

// Levels from `first` on, each filtered from the one above (`top` being
// level first - 1).
HRESULT FillMipChain(IDirect3DTexture8* texture, const std::vector<uint32_t>& top, int topW, int topH,
                     ScaleFilter filter, UINT first = 1) {
  std::vector<uint32_t> above = top;
  int aw = topW, ah = topH;
  for (UINT level = first; level < texture->GetLevelCount(); ++level) {
    std::vector<uint32_t> next;
    int nw = 0, nh = 0;
    HRESULT hr = WriteLevel(texture, level, [&](const PixelView& v) {
      StretchPixels(ConstPixelView{reinterpret_cast<const uint8_t*>(above.data()), aw, ah, aw * 4}, v,
                    filter);
      nw = v.width;
      nh = v.height;
      next.resize(size_t(nw) * size_t(nh));
      for (int y = 0; y < nh; ++y) std::memcpy(&next[size_t(y) * size_t(nw)], v.Line(y), size_t(nw) * 4);
    });
    if (FAILED(hr)) return hr;
    above.swap(next);
    aw = nw;
    ah = nh;
  }
  return S_OK;
}

HRESULT CreateFromFile(IDirect3DDevice8* device, LPCSTR file, UINT width, UINT height, UINT levels,
                       DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                       D3DCOLOR key, D3DXIMAGE_INFO* info, IDirect3DTexture8** out) {
  DecodedImage img;
  const DecodeLimits limits = LimitsOf(device);
  HRESULT hr = LoadImageFile(file, limits, img);
  if (FAILED(hr)) return hr;
  ApplyColorKey(img.pixels, key);
  for (auto& level : img.mips) ApplyColorKey(level, key);

  UINT w = IsDefault(width) ? img.header.width : width;
  UINT h = IsDefault(height) ? img.header.height : height;
  // A size asked beyond the device is refused rather than quietly cut down
  // (the picture would lose its right or bottom part).
  if (w > limits.maxWidth || h > limits.maxHeight) return D3DERR_INVALIDCALL;
  UINT tw = w, th = h, tl = levels;
  D3DFORMAT tf = format;
  if (tf == D3DFMT_UNKNOWN || uint32_t(tf) == D3DX_DEFAULT)
    tf = HasAlpha(img.header.format) || key != 0 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  if (FAILED(hr = D3DXCheckTextureRequirements(device, &tw, &th, &tl, usage, &tf, pool))) return hr;

  IDirect3DTexture8* texture = nullptr;
  if (FAILED(hr = device->CreateTexture(tw, th, tl, usage, tf, pool, &texture))) return hr;
  if (!texture) return E_FAIL;

  std::vector<uint32_t> level0;
  int w0 = 0, h0 = 0;
  {
    DeviceLock lock(device);
    hr = WriteLevel(texture, 0, [&](const PixelView& v) {
      PlacePicture(img, w, h, ScaleFilterFromFlags(filter), v);
      if (texture->GetLevelCount() > 1) {
        w0 = v.width;
        h0 = v.height;
        level0.resize(size_t(w0) * size_t(h0));
        for (int y = 0; y < h0; ++y) std::memcpy(&level0[size_t(y) * size_t(w0)], v.Line(y), size_t(w0) * 4);
      }
    });
    // A file's own smaller levels are taken as they are where the texture
    // has the file's size; the levels it lacks are filtered as usual.
    UINT first = 1;
    if (SUCCEEDED(hr) && texture->GetLevelCount() > 1 && !img.mips.empty() && UINT(w0) == w &&
        UINT(h0) == h && w == img.header.width && h == img.header.height) {
      UINT lw = w, lh = h;
      for (; first < texture->GetLevelCount() && first <= img.mips.size() && SUCCEEDED(hr); ++first) {
        lw = std::max(1u, lw / 2);
        lh = std::max(1u, lh / 2);
        const std::vector<uint32_t>& file = img.mips[first - 1];
        hr = WriteLevel(texture, first, [&](const PixelView& v) {
          for (int y = 0; y < v.height; ++y)
            std::memcpy(v.Line(y), &file[size_t(y) * lw], size_t(v.width) * 4);
        });
      }
      if (SUCCEEDED(hr)) {
        level0 = img.mips[first - 2];
        w0 = int(lw);
        h0 = int(lh);
      }
    }
    if (SUCCEEDED(hr) && first < texture->GetLevelCount()) {
      ScaleFilter mip = ScaleFilterFromFlags(mipFilter);
      hr = FillMipChain(texture, level0, w0, h0, mip == ScaleFilter::None ? ScaleFilter::Point : mip,
                        first);
    }
  }
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  if (info) *info = InfoOf(img.header);
  *out = texture;
  return S_OK;
}

bool ValidRect(const RECT& r, const d3d::SurfaceView& v) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= v.width &&
         r.bottom <= v.height;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return r.left < r.right && r.top < r.bottom ? r : RECT{};
}

bool Covers(const RECT& outer, const RECT& inner) {
  return inner.right <= inner.left || inner.bottom <= inner.top ||
         (outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
          outer.bottom >= inner.bottom);
}

// Zeroes the pixels of [p, p + n) that are not zero: mostly a read, where
// what is there is zero already.
void ZeroWhereSet(uint32_t* p, LONG n) {
  static const uint32_t kZeros[1024] = {};
  while (n > 0) {
    size_t k = size_t(std::min<LONG>(n, 1024));
    if (std::memcmp(p, kZeros, k * 4) != 0) std::memset(p, 0, k * 4);
    p += k;
    n -= LONG(k);
  }
}

// The same-size copy of sr to dr between two surfaces. The source is zero
// outside its written part and the destination outside its own: only the
// source's written part is copied, and the rest of the rectangle is zeroed
// only where the destination may not be zero yet.
void CopyKnowingZeros(const d3d::SurfaceView& src, const RECT& sr, IDirect3DSurface8* srcSurface,
                      const d3d::SurfaceView& dst, const RECT& dr, IDirect3DSurface8* dstSurface) {
  RECT srcWritten{}, dstWritten{};
  d3d::SurfaceWritten(srcSurface, &srcWritten);
  d3d::SurfaceWritten(dstSurface, &dstWritten);
  const RECT from = Intersect(sr, srcWritten);
  const LONG dx = dr.left - sr.left, dy = dr.top - sr.top;
  const RECT to = from.right > from.left ? RECT{from.left + dx, from.top + dy, from.right + dx, from.bottom + dy}
                                         : RECT{};
  const RECT stale = Intersect(dr, dstWritten);  // may hold what is not zero
  for (LONG y = dr.top; y < dr.bottom; ++y) {
    uint32_t* row = dst.Row(int(y));
    LONG cl = 0, cr = 0;  // the columns copied into this row
    if (y >= to.top && y < to.bottom) {
      cl = to.left, cr = to.right;
      std::memcpy(row + cl, src.Row(int(y - dy)) + from.left, size_t(cr - cl) * 4);
    }
    if (y < stale.top || y >= stale.bottom) continue;
    if (cr <= cl) {
      ZeroWhereSet(row + stale.left, stale.right - stale.left);
      continue;
    }
    if (stale.left < cl) ZeroWhereSet(row + stale.left, std::min(cl, stale.right) - stale.left);
    if (stale.right > cr) ZeroWhereSet(row + std::max(cr, stale.left), stale.right - std::max(cr, stale.left));
  }
  // Outside the rectangle the destination is as it was.
  if (Covers(dr, dstWritten)) {
    d3d::SetSurfaceWritten(dstSurface, to);
  } else if (to.right > to.left) {
    RECT both{std::min(dstWritten.left, to.left), std::min(dstWritten.top, to.top),
              std::max(dstWritten.right, to.right), std::max(dstWritten.bottom, to.bottom)};
    d3d::SetSurfaceWritten(dstSurface, both);
  }
}

// Keys `pixels` (sw x sh, packed) and stretches them onto `dr` of the
// destination.
HRESULT PlaceOnto(IDirect3DSurface8* dstSurface, const RECT& dr, std::vector<uint32_t>& pixels, int sw,
                  int sh, DWORD filter, D3DCOLOR key) {
  d3d::SurfaceView dst;
  if (!d3d::GetSurfaceView(dstSurface, &dst)) return D3DERR_INVALIDCALL;
  ApplyColorKey(pixels, key);
  PixelView target{reinterpret_cast<uint8_t*>(dst.Row(dr.top) + dr.left), dr.right - dr.left,
                   dr.bottom - dr.top, dst.pitch * 4};
  StretchPixels(ConstPixelView{reinterpret_cast<const uint8_t*>(pixels.data()), sw, sh, sw * 4}, target,
                ScaleFilterFromFlags(filter));
  d3d::MarkModified(dstSurface);
  return S_OK;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcFile || !pSrcInfo) return D3DERR_INVALIDCALL;
  try {
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadFileBytes(pSrcFile, DecodeLimits{}.maxBytes, bytes);
    if (FAILED(hr)) return hr;
    ImageHeader header;
    if (FAILED(hr = ProbeImage(bytes, header))) return hr;
    *pSrcInfo = InfoOf(header);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, UINT Width,
                                     UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                     D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                     D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* /*pPalette: no palettized textures here*/,
                                     IDirect3DTexture8** ppTexture) {
  if (kiv::platform::d3d::D3dTraceEnabled()) {
    kiv::automation::D3dTraceEntry e{};
    e.kind = kiv::automation::D3dTraceEntry::FileLoad;
    e.file = pSrcFile ? pSrcFile : "";
    e.text = "D3DXCreateTextureFromFileExA(\"" + e.file + "\")";
    kiv::platform::d3d::AppendD3dTrace(std::move(e));
  }
  if (auto fault = kiv::platform::TakeFault("D3DXCreateTextureFromFileExA")) return *fault;
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  if (!pDevice || !pSrcFile) return D3DERR_INVALIDCALL;
  try {
    return CreateFromFile(pDevice, pSrcFile, Width, Height, MipLevels, Usage, Format, Pool, Filter,
                          MipFilter, ColorKey, pSrcInfo, ppTexture);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile,
                                   IDirect3DTexture8** ppTexture) {
  return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                      nullptr, nullptr, ppTexture);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*,
                                   const RECT* pDestRect, IDirect3DSurface8* pSrcSurface,
                                   const PALETTEENTRY*, const RECT* pSrcRect, DWORD Filter,
                                   D3DCOLOR ColorKey) {
  if (!pDestSurface || !pSrcSurface) return D3DERR_INVALIDCALL;
  d3d::SurfaceView src, dst;
  // Read views: the destination's written part is told after the copy.
  if (!d3d::GetSurfaceReadView(pSrcSurface, &src) || !d3d::GetSurfaceReadView(pDestSurface, &dst))
    return D3DERR_INVALIDCALL;
  RECT sr = pSrcRect ? *pSrcRect : RECT{0, 0, src.width, src.height};
  RECT dr = pDestRect ? *pDestRect : RECT{0, 0, dst.width, dst.height};
  if (!ValidRect(sr, src) || !ValidRect(dr, dst)) return D3DERR_INVALIDCALL;
  try {
    DeviceLock srcLock(DeviceOf(pSrcSurface));
    DeviceLock dstLock(DeviceOf(pDestSurface));
    int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // A copy at the same size without a key, between two surfaces, is row for
    // row what the general path below makes, without its copy in between.
    if (ColorKey == 0 && pSrcSurface != pDestSurface && sw == dr.right - dr.left &&
        sh == dr.bottom - dr.top) {
      CopyKnowingZeros(src, sr, pSrcSurface, dst, dr, pDestSurface);
      d3d::MarkModified(pDestSurface);
      return S_OK;
    }
    // The source rectangle is copied out first: it may overlap the
    // destination, and the key must apply before filtering.
    std::vector<uint32_t> pixels(size_t(sw) * size_t(sh));
    for (int y = 0; y < sh; ++y)
      std::memcpy(&pixels[size_t(y) * size_t(sw)], src.Row(sr.top + y) + sr.left, size_t(sw) * 4);
    return PlaceOnto(pDestSurface, dr, pixels, sw, sh, Filter, ColorKey);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*,
                                  const RECT* pDestRect, LPCVOID pSrcMemory, D3DFORMAT SrcFormat,
                                  UINT SrcPitch, const PALETTEENTRY*, const RECT* pSrcRect,
                                  DWORD Filter, D3DCOLOR ColorKey) {
  if (!pDestSurface || !pSrcMemory || !pSrcRect) return D3DERR_INVALIDCALL;
  if (SrcFormat != D3DFMT_A8R8G8B8 && SrcFormat != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  // The destination is written through its lock, which a fault refuses.
  if (auto fault = kiv::platform::TakeFault("LockRect")) return *fault;
  D3DSURFACE_DESC desc{};
  if (FAILED(pDestSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  const RECT sr = *pSrcRect;
  const RECT dr = pDestRect ? *pDestRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
  if (sr.left < 0 || sr.top < 0 || sr.right <= sr.left || sr.bottom <= sr.top ||
      (sr.bottom - sr.top > 1 && SrcPitch < UINT(sr.right) * 4) || dr.left < 0 || dr.top < 0 ||
      dr.right <= dr.left || dr.bottom <= dr.top || dr.right > LONG(desc.Width) ||
      dr.bottom > LONG(desc.Height))
    return D3DERR_INVALIDCALL;
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  try {
    std::vector<uint32_t> pixels(size_t(sw) * size_t(sh));
    const auto* base = static_cast<const uint8_t*>(pSrcMemory);
    for (int y = 0; y < sh; ++y)
      std::memcpy(&pixels[size_t(y) * size_t(sw)], base + size_t(sr.top + y) * SrcPitch + size_t(sr.left) * 4,
                  size_t(sw) * 4);
    if (SrcFormat == D3DFMT_X8R8G8B8)
      for (uint32_t& p : pixels) p |= 0xFF000000u;
    DeviceLock lock(DeviceOf(pDestSurface));
    // One pixel spread by point sampling is a fill: the device keeps what
    // it knows of where the surface is still zero.
    bool one = dr.right - dr.left == 1 && dr.bottom - dr.top == 1;
    if (sw == 1 && sh == 1 && (one || ScaleFilterFromFlags(Filter) == ScaleFilter::Point)) {
      ApplyColorKey(pixels, ColorKey);
      return d3d::FillSurface(pDestSurface, dr, pixels[0]);
    }
    return PlaceOnto(pDestSurface, dr, pixels, sw, sh, Filter, ColorKey);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
