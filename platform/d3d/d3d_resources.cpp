// Surfaces, textures and vertex buffers in system memory. A texture's level
// surfaces share the texture's reference count, as the platform's do.
#include "d3d_objects.h"

#include "faults_internal.h"

#include <algorithm>
#include <cstring>

namespace kiv::platform::d3d {
namespace {
// Keeps the pixels and vertices of the software device's resources in system memory and manages
// their lifetimes. A standalone surface, a texture or a vertex buffer carries a ResourceRefs; its
// Release works out what has to go and FinishRelease then deletes the object and drops the device
// reference, in that order. Surfaces put off two kinds of work: zeroing fresh memory, done by
// Pixels() on first access, and recorded draws, which must run before the pixels are read, locked,
// filled, swapped or given up. The written and garbage rectangles tell which memory may be
// non-zero, and a generation number tells when a texture's opacity must be worked out again. All
// resources of a device share one DeviceShared, which outlives the device.
std::atomic<int> g_live{0};

// As the format lays pixels out (what GetDesc tells), not as they are kept.
UINT BytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return 2;
    case D3DFMT_R3G3B2: return 1;
    default: return 4;
  }
}

// Right and bottom are exclusive: on a 64x64 surface {0,0,64,64} passes, while {10,10,10,20} is
// empty and fails, as does an inverted rectangle.
bool RectInside(const RECT& r, UINT w, UINT h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= LONG(w) && r.bottom <= LONG(h);
}

HRESULT DeviceOf(DeviceShared* shared, IDirect3DDevice8** out);
}  // namespace

int LiveObjects() { return g_live.load(); }
// A texture counts as one object however many levels it has, since surfaces with a container do
// not report themselves.
void NoteObject(int delta) { g_live += delta; }

ULONG ResourceRefs::AddRef(DeviceShared* shared) {
  ULONG n = ++m_external;
  // The incremented value itself decides, so of several threads calling at once just one sees the
  // count leave 0. This happens to a back buffer, which starts at 0, or to a bound texture the
  // application had let go of.
  if (n == 1 && shared->device) shared->device->AddRef();
  return n;
}

ULONG ResourceRefs::Release(DeviceShared* shared, bool* dead, IDirect3DDevice8** device) {
  // Take a bound texture with one application reference: n becomes 0 but the internal count is 1,
  // so it is not dead and a later Unhold deletes it. Its device reference is given up now all the
  // same, since that goes with the application's count.
  ULONG n = --m_external;
  *dead = n == 0 && m_internal.load() == 0;
  *device = n == 0 ? shared->device : nullptr;
  return n;
}

namespace {
// The application's first reference to a resource it creates is one on the
// device too.
void HoldDevice(DeviceShared* shared) {
  // The external count starts at 1 in the constructor, so ResourceRefs::AddRef never sees that
  // step from 0 and the device reference has to be taken here.
  if (shared->device) shared->device->AddRef();
}

// Ends a Release: the object goes first (it may be one the device holds no
// more), then the device reference it had, which may take the device along.
template <class T>
ULONG FinishRelease(T* object, ULONG n, bool dead, IDirect3DDevice8* device) {
  // From here on `object` may be gone; n and device were taken beforehand, so nothing below reads
  // it.
  if (dead) delete object;
  if (device) device->Release();
  return n;
}
}  // namespace

// The formats whose layout matches the 32-bit pixels kept in memory, hence the ones LockRect
// agrees to hand out.
bool FormatIs32Bit(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }
// Decides whether Surface::Image has to scan the pixels: a format answered with false here is
// taken as opaque without reading any.
bool FormatHasAlpha(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8:
    case D3DFMT_A8R3G3B2: case D3DFMT_A2B10G10R10: case D3DFMT_A8P8: case D3DFMT_A8L8:
    case D3DFMT_A4L4: case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      return true;
    default:
      return false;
  }
}

// ------------------------------------------------------------------ Surface
Surface::Surface(std::shared_ptr<DeviceShared> shared, UINT width, UINT height, D3DFORMAT format,
                 DWORD usage, D3DPOOL pool, Texture* container, bool lockable, bool held)
    : m_shared(std::move(shared)), m_width(width), m_height(height),
      m_pitch(int((width + 7) & ~7u)), m_format(format), m_usage(usage), m_pool(pool),
      m_container(container), m_lockable(lockable), m_hasAlpha(FormatHasAlpha(format)),
      m_refs(held ? 0 : 1) {
  TakePixels();  // zeroed when first reached
  // A level leaves the object count, the default pool count and the device reference to its
  // texture, which takes each of them once for the whole chain.
  if (m_container) return;
  NoteObject(1);
  if (m_pool == D3DPOOL_DEFAULT) ++m_shared->defaultResources;
  // A held surface starts with an application count of 0 and one internal hold. It takes no device
  // reference, or the device and its own back buffer would keep each other alive.
  if (held)
    m_refs.Hold();
  else
    HoldDevice(m_shared.get());
}

Surface::~Surface() {
  FinishDraws();  // recorded draws may still read or write these pixels
  GivePixelsBack();
  // Mirrors the constructor, except for the device reference: that one is dropped by FinishRelease
  // after the object is gone.
  if (m_container) return;
  NoteObject(-1);
  if (m_pool == D3DPOOL_DEFAULT) --m_shared->defaultResources;
}

namespace {
// What the spares may hold: enough for the screen-sized images made and
// dropped one after the other (with their mip chains), little beside.
constexpr size_t kMaxSpares = 32;
// 24 MiB, for example eight 1024x768 images of 3 MiB each.
constexpr size_t kMaxSpareBytes = size_t(24) << 20;

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

void Surface::TakePixels() {
  // The pitch is the width rounded up to a multiple of 8 pixels (100 gives 104), so the count
  // includes the padding at the end of each row.
  size_t count = size_t(m_pitch) * m_height;
  m_garbage = WholeRect();
  {
    std::lock_guard lock(m_shared->mutex);
    auto& spares = m_shared->spares;
    // Newest first, while GivePixelsBack evicts from the front, the oldest.
    for (size_t i = spares.size(); i-- > 0;) {
      // Pitch and height must match exactly, because the spare's written rectangle is in rows of
      // that pitch. The widths may differ: 97 and 104 both have a pitch of 104.
      if (spares[i].pitch != m_pitch || spares[i].height != m_height) continue;
      m_pixels = std::move(spares[i].pixels);
      m_garbage = spares[i].written;
      m_shared->spareBytes -= count * 4;
      spares.erase(spares.begin() + ptrdiff_t(i));
      break;
    }
  }
  // The array is left uninitialised on purpose; m_garbage still covers all of it, so Pixels()
  // zeroes it on first access.
  if (!m_pixels) m_pixels.reset(new uint32_t[count]);
  // A spare that was never written is zero throughout, so no zeroing is owed and m_written is
  // valid at once.
  if (Empty(m_garbage)) m_zeroPending = false, m_written = RECT{};
}

void Surface::GivePixelsBack() {
  if (!m_pixels) return;
  size_t count = size_t(m_pitch) * m_height;
  // Big enough that an allocation costs more than a search of the spares.
  if (count < 16384) return;
  std::lock_guard lock(m_shared->mutex);
  auto& spares = m_shared->spares;
  // Drops the oldest spares until both the number and the bytes leave room for this one.
  while (!spares.empty() &&
         (spares.size() >= kMaxSpares || m_shared->spareBytes + count * 4 > kMaxSpareBytes)) {
    m_shared->spareBytes -= size_t(spares.front().pitch) * spares.front().height * 4;
    spares.erase(spares.begin());
  }
  if (count * 4 > kMaxSpareBytes) return;
  // While the zeroing is owed m_garbage tells what may be non-zero; after it m_written does.
  // Passing on the wrong one would let stale pixels show up in the next surface.
  spares.push_back({std::move(m_pixels), m_pitch, m_height, m_zeroPending ? m_garbage : m_written});
  m_shared->spareBytes += count * 4;
}

// Works on m_pixels directly: Pixels() calls this to settle the zeroing owed and would recurse.
void Surface::ZeroRect(const RECT& r) {
  if (Empty(r)) return;
  // Full rows, padding included, lie back to back, so one memset covers them all.
  if (r.left == 0 && r.right == m_pitch) {
    std::memset(m_pixels.get() + ptrdiff_t(r.top) * m_pitch, 0,
                size_t(r.bottom - r.top) * size_t(m_pitch) * 4);
    return;
  }
  for (LONG y = r.top; y < r.bottom; ++y)
    std::memset(m_pixels.get() + ptrdiff_t(y) * m_pitch + r.left, 0, size_t(r.right - r.left) * 4);
}

void Surface::Widen(const RECT& r) {
  // Must come before m_written is touched: settling the zeroing owed resets m_written to empty,
  // which would lose the rectangle added here.
  Pixels();
  RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, m_pitch),
         std::min<LONG>(r.bottom, LONG(m_height))};
  if (Empty(c)) return;
  if (Empty(m_written)) {
    m_written = c;
    return;
  }
  // The bounding box of both: {0,0,10,10} and {20,20,30,30} give {0,0,30,30}. Taking in pixels
  // that are zero is harmless, since the promise is about those outside.
  m_written = RECT{std::min(m_written.left, c.left), std::min(m_written.top, c.top),
                   std::max(m_written.right, c.right), std::max(m_written.bottom, c.bottom)};
}

// Replaces the bounds instead of widening them: starting from empty, AddWritten leaves just `r`,
// clipped to the surface's memory.
void Surface::SetWritten(const RECT& r) {
  Pixels();
  m_written = RECT{};
  AddWritten(r);
}

void Surface::Fill(const RECT& r, uint32_t colour) {
  if (Empty(r)) return;
  FinishDraws();  // recorded draws may still read or write these pixels
  const bool whole = r.left <= 0 && r.top <= 0 && r.right >= LONG(m_width) && r.bottom >= LONG(m_height);
  if (colour == 0) {
    if (m_zeroPending) return;  // every pixel is zero already
    // Only the overlap with m_written can hold non-zero pixels. With {0,0,100,50} written,
    // clearing 640x480 zeroes 100x50 pixels and leaves the bounds empty; a clear that covers them
    // partly leaves them as they are.
    const RECT stale{std::max(r.left, m_written.left), std::max(r.top, m_written.top),
                     std::min(r.right, m_written.right), std::min(r.bottom, m_written.bottom)};
    ZeroRect(stale);
    if (r.left <= m_written.left && r.top <= m_written.top && r.right >= m_written.right &&
        r.bottom >= m_written.bottom)
      m_written = RECT{};
  } else {
    // Memory about to be written whole is not zeroed first.
    if (whole && m_zeroPending) WillOverwrite();
    uint32_t* p = Pixels();
    for (LONG y = r.top; y < r.bottom; ++y)
      std::fill_n(p + ptrdiff_t(y) * m_pitch + r.left, size_t(r.right - r.left), colour);
    AddWritten(r);
  }
  MarkModified();
}

Surface* Surface::From(IDirect3DSurface8* s) { return OursAs<Surface>(s); }

HRESULT Surface::QueryInterface(REFIID, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG Surface::AddRef() {
  if (m_container) return m_container->AddRef();
  return m_refs.AddRef(m_shared.get());
}

ULONG Surface::Release() {
  // A level's count is the texture's, so releasing the last reference through a level can delete
  // the texture and, with it, this surface.
  if (m_container) return m_container->Release();
  bool dead;
  IDirect3DDevice8* device;
  ULONG n = m_refs.Release(m_shared.get(), &dead, &device);
  return FinishRelease(this, n, dead, device);
}

ULONG Surface::References() const {
  return m_container ? m_container->References() : m_refs.External();
}

void Surface::Hold() {
  if (m_container)
    m_container->Hold();
  else
    m_refs.Hold();
}

// The surface, or the texture it belongs to, may be deleted here; the caller must not use it
// afterwards unless it has another reference.
void Surface::Unhold() {
  if (m_container)
    m_container->Unhold();
  else if (m_refs.Unhold())
    delete this;
}

// The objects keep their identity and counts, and just the memory changes hands. The flag and both
// rectangles describe that memory, so they must travel with it, and the sizes must be equal
// because the pitch stays behind.
void Surface::SwapContents(Surface& other) {
  FinishDraws();
  other.FinishDraws();
  std::swap(m_pixels, other.m_pixels);
  std::swap(m_zeroPending, other.m_zeroPending);
  std::swap(m_garbage, other.m_garbage);
  std::swap(m_written, other.m_written);
  // Each surface's cached opacity belongs to the pixels it had before, so both must be marked.
  MarkModified();
  other.MarkModified();
}

HRESULT Surface::GetDevice(IDirect3DDevice8** ppDevice) { return DeviceOf(m_shared.get(), ppDevice); }

HRESULT Surface::GetContainer(REFIID, void** ppContainer) {
  if (!ppContainer) return D3DERR_INVALIDCALL;
  if (m_container) {
    // The caller receives a reference to release, on the texture here or on the device for a
    // surface that stands alone.
    m_container->AddRef();
    *ppContainer = static_cast<IDirect3DTexture8*>(m_container);
    return D3D_OK;
  }
  return DeviceOf(m_shared.get(), reinterpret_cast<IDirect3DDevice8**>(ppContainer));
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = m_format;
  d->Type = D3DRTYPE_SURFACE;
  d->Usage = m_usage;
  d->Pool = m_pool;
  // The size by the format, without padding: a 100x50 R5G6B5 surface tells 10,000 bytes while 104
  // * 50 * 4 = 20,800 are kept.
  d->Size = m_width * m_height * BytesPerPixel(m_format);
  d->MultiSampleType = D3DMULTISAMPLE_NONE;
  d->Width = m_width;
  d->Height = m_height;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  // A refused lock leaves no pointer behind that could be written through.
  if (out) out->pBits = nullptr, out->Pitch = 0;
  if (auto hr = kiv::platform::TakeFault("LockRect")) return *hr;
  std::lock_guard lock(m_shared->mutex);
  // One lock at a time: a second is refused until UnlockRect, whatever its rectangle.
  if (!out || !m_lockable || m_locked) return D3DERR_INVALIDCALL;
  // A 16- or 24-bit back buffer keeps 32-bit pixels: a lock would hand out
  // memory of another layout than its format tells.
  if (!FormatIs32Bit(m_format)) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, LONG(m_width), LONG(m_height)};
  if (!RectInside(r, m_width, m_height)) return D3DERR_INVALIDCALL;
  // The recorded draws must land before the pointer goes out, or they would later write over what
  // the caller puts there, or read it.
  if (Deferred()) m_shared->FinishDraws();
  // In bytes, while m_pitch counts pixels: a width of 100 gives 104 * 4 = 416.
  out->Pitch = m_pitch * 4;
  out->pBits = Pixels() + ptrdiff_t(r.top) * m_pitch + r.left;
  m_locked = true;
  m_lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
  // Writes through the pointer may reach anywhere in the rectangle (and, by
  // the pitch, beyond it on the last row's right only for a caller at fault).
  if (!m_lockedReadOnly) AddWritten(r);
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  std::lock_guard lock(m_shared->mutex);
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  // What is derived from the contents (a texture's opacity) is worked out
  // again only after a lock that could write.
  if (!m_lockedReadOnly) MarkModified();
  return D3D_OK;
}

TextureImage Surface::Image() {
  // Drawn from while draws into it wait: they come first.
  if (m_shared->deferred.target == this && Deferred()) m_shared->FinishDraws();
  // m_generation starts at 1 and m_opacityGeneration at 0, so the first call computes the flags;
  // later ones reuse them until MarkModified.
  if (m_opacityGeneration != m_generation) {
    // Row by row, each row whole (so that the loop has no exit and
    // vectorises), until both answers are known.
    bool opaque = true, clearIsBlack = true;
    if (m_hasAlpha) {
      for (UINT y = 0; y < m_height && (opaque || clearIsBlack); ++y) {
        const uint32_t* row = Pixels() + size_t(y) * m_pitch;
        uint32_t all = 0xFFFFFFFFu, colouredClear = 0;
        for (UINT x = 0; x < m_width; ++x) {
          // The AND keeps a top byte of 0xFF only if every pixel of the row has full alpha. A
          // value below 0x01000000 has alpha 0, so 0x00FF0000 counts as coloured clear and
          // 0x00000000 does not.
          all &= row[x];
          colouredClear |= (row[x] < 0x01000000u) & (row[x] != 0);
        }
        opaque = opaque && (all >> 24) == 0xFF;
        clearIsBlack = clearIsBlack && !colouredClear;
      }
    }
    m_opaque = opaque;
    m_clearIsBlack = clearIsBlack;
    m_opacityGeneration = m_generation;
  }
  TextureImage t;
  t.pixels = Pixels();
  t.width = int(m_width);
  t.height = int(m_height);
  t.pitch = m_pitch;
  t.opaque = m_opaque;
  t.clearIsBlack = m_clearIsBlack;
  return t;
}

// ------------------------------------------------------------------ Texture
Texture::Texture(std::shared_ptr<DeviceShared> shared, UINT width, UINT height, UINT levels,
                 DWORD usage, D3DFORMAT format, D3DPOOL pool, uint64_t bytes)
    : m_shared(std::move(shared)), m_pool(pool), m_bytes(bytes), m_default(pool == D3DPOOL_DEFAULT) {
  // Render targets can't be locked, and textures of the default pool only when they are dynamic.
  // The levels all get the same answer.
  bool lockable = !(usage & D3DUSAGE_RENDERTARGET) &&
                  (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC));
  for (UINT i = 0; i < levels; ++i) {
    m_levels.push_back(std::make_unique<Surface>(m_shared, width, height, format, usage, pool,
                                                 this, lockable));
    // Each side halves but stops at 1: 8x2 goes on as 4x1, 2x1, 1x1.
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
  NoteObject(1);
  if (m_default) ++m_shared->defaultResources;
  HoldDevice(m_shared.get());
}

Texture::~Texture() {
  {
    std::lock_guard lock(m_shared->mutex);
    // Gives back the figure passed to the constructor, which stores it without adding it to
    // `used`. The levels are destroyed after this body and hand their pixels to the spares through
    // their own pointer to the shared state.
    m_shared->used -= m_bytes;
  }
  NoteObject(-1);
  if (m_default) --m_shared->defaultResources;
}

HRESULT Texture::QueryInterface(REFIID, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG Texture::AddRef() { return m_refs.AddRef(m_shared.get()); }
ULONG Texture::Release() {
  bool dead;
  IDirect3DDevice8* device;
  ULONG n = m_refs.Release(m_shared.get(), &dead, &device);
  return FinishRelease(this, n, dead, device);
}
HRESULT Texture::GetDevice(IDirect3DDevice8** ppDevice) { return DeviceOf(m_shared.get(), ppDevice); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* d) {
  Surface* s = Level(level);
  if (!s || !d) return D3DERR_INVALIDCALL;
  return s->GetDesc(d);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** out) {
  Surface* s = Level(level);
  if (!s || !out) return D3DERR_INVALIDCALL;
  // The level has no count of its own, so the reference that goes with the returned surface is one
  // on the texture; releasing the surface gives it back.
  AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  Surface* s = Level(level);
  if (!s) return D3DERR_INVALIDCALL;
  return s->LockRect(out, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  Surface* s = Level(level);
  if (!s) return D3DERR_INVALIDCALL;
  return s->UnlockRect();
}

// ------------------------------------------------------------- VertexBuffer
VertexBuffer::VertexBuffer(std::shared_ptr<DeviceShared> shared, UINT length, DWORD usage,
                           DWORD fvf, D3DPOOL pool)
    : m_shared(std::move(shared)), m_data(length), m_usage(usage), m_fvf(fvf), m_pool(pool) {
  NoteObject(1);
  HoldDevice(m_shared.get());
}
VertexBuffer::~VertexBuffer() { NoteObject(-1); }
VertexBuffer* VertexBuffer::From(IDirect3DVertexBuffer8* vb) { return OursAs<VertexBuffer>(vb); }

HRESULT VertexBuffer::QueryInterface(REFIID, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG VertexBuffer::AddRef() { return m_refs.AddRef(m_shared.get()); }
ULONG VertexBuffer::Release() {
  bool dead;
  IDirect3DDevice8* device;
  ULONG n = m_refs.Release(m_shared.get(), &dead, &device);
  return FinishRelease(this, n, dead, device);
}
HRESULT VertexBuffer::GetDevice(IDirect3DDevice8** ppDevice) { return DeviceOf(m_shared.get(), ppDevice); }

HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** out, DWORD) {
  if (auto hr = kiv::platform::TakeFault("VertexBuffer:Lock")) return *hr;
  std::lock_guard lock(m_shared->mutex);
  if (!out) return D3DERR_INVALIDCALL;
  // A size of 0 means up to the end: in a buffer of 100 bytes an offset of 40 gives 60. An offset
  // of 120 gives 0 here and is refused by the next check.
  if (size == 0) size = UINT(m_data.size()) - std::min<UINT>(offset, UINT(m_data.size()));
  // Added in 64 bits, since an offset near the 32-bit limit plus a size could wrap to a small sum
  // and pass.
  if (uint64_t(offset) + size > m_data.size()) return D3DERR_INVALIDCALL;
  *out = m_data.data() + offset;
  // Unlike a surface's, these locks nest, and Locked() holds until each has had its Unlock.
  ++m_lockCount;
  return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
  std::lock_guard lock(m_shared->mutex);
  if (m_lockCount == 0) return D3DERR_INVALIDCALL;
  --m_lockCount;
  return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = D3DFMT_VERTEXDATA;
  d->Type = D3DRTYPE_VERTEXBUFFER;
  d->Usage = m_usage;
  d->Pool = m_pool;
  d->Size = UINT(m_data.size());
  d->FVF = m_fvf;
  return D3D_OK;
}

namespace {
// Reads the pointer and takes the caller's reference under one lock. Once the device is gone its
// resources live on, and the call fails.
HRESULT DeviceOf(DeviceShared* shared, IDirect3DDevice8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  std::lock_guard lock(shared->mutex);
  if (!shared->device) return D3DERR_INVALIDCALL;
  IDirect3DDevice8* d = shared->device;
  d->AddRef();
  *out = d;
  return D3D_OK;
}
}  // namespace

}  // namespace kiv::platform::d3d
