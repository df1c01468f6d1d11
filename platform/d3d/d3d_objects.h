// The software device's objects: surfaces, textures, vertex buffers, the
// device and the Direct3D object.
#pragma once

#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/d3dx8core.h>

#include "raster.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace kiv::platform::d3d {

// p as one of our objects of class T, or null when it is not one. The
// classes are final, so one comparison of the dynamic type tells (cheaper
// than a cast that searches the class tree, and taken on every draw).
template <class T, class I>
T* OursAs(I* p) {
  return p && typeid(*p) == typeid(T) ? static_cast<T*>(p) : nullptr;
}

class Device;
class Texture;

class Surface;

// A draw or fill recorded while several threads draw, run later band by band
// with the rest of its list (see DeviceShared::FinishDraws). Kept small: the
// caller writes a record a draw and the workers read it, so every byte of it
// crosses between processors; the state is kept once for the draws that
// share it.
struct DeferredDraw {
  enum Kind : uint8_t { kPrimitives, kFill } kind = kPrimitives;
  bool lastPixel = true;
  uint8_t type = D3DPT_TRIANGLELIST;  // a D3DPRIMITIVETYPE
  uint8_t fill = D3DFILL_SOLID;       // a D3DFILLMODE
  UINT count = 0;
  uint32_t first = 0;   // its vertices, in DeferredDraws::vertices
  uint32_t state = 0;   // its state, in DeferredDraws::states
  uint32_t colour = 0;  // of a fill
  ClipRect clip{};      // a fill's rectangle
  RECT bounds{};        // where it may write, within `clip`
};

// The state of one or more recorded draws, with the texture they read.
struct DeferredState {
  RasterState state;
  TextureImage image;
  bool textured = false;  // `state.texture` is to point to `image`
};

// The rows a recorded draw may write, [top, bottom), side by side for all
// draws of a list: what a band's thread goes through to find its draws.
struct DeferredRows {
  int top, bottom;
};

// The draws recorded into one target and not yet run. Every surface that
// they read or write carries `epoch` until they have run.
struct DeferredDraws {
  Surface* target = nullptr;
  PixelBuffer buffer;
  std::vector<DeferredDraw> draws;
  std::vector<DeferredRows> rows;  // one a draw
  std::vector<DeferredState> states;
  std::vector<Vertex> vertices;
  uint64_t epoch = 1;
  int64_t work = 0;       // what they cost one thread, roughly, in nanoseconds
  int64_t prepareAt = 0;  // the work at which to wake the workers again
  std::vector<int64_t> rowWork;  // scratch for the split into bands
  std::vector<int> edges;
};

// What outlives the device for its resources: the lock and the memory budget.
struct DeviceShared {
  // Runs the recorded draws (under `mutex`); the pixels are then complete.
  void FinishDraws();
  DeferredDraws deferred;  // under `mutex`

  std::recursive_mutex mutex;
  uint64_t budget = 0;
  uint64_t used = 0;
  IDirect3DDevice8* device = nullptr;  // null once the device is gone
  // Textures and surfaces of the default pool alive, the back buffers among
  // them: Reset wants none but the back buffers.
  std::atomic<int> defaultResources{0};
  // Pixel memory of surfaces gone, kept for new surfaces of the same size:
  // no allocation (nor the page faults of fresh memory), and only the part
  // that was written needs zeroing again. Under `mutex`.
  struct SparePixels {
    std::unique_ptr<uint32_t[]> pixels;
    int pitch = 0;
    UINT height = 0;
    RECT written{};  // zero outside it, in the rows of that pitch
  };
  std::vector<SparePixels> spares;
  size_t spareBytes = 0;
};

// Objects alive, for the tests' reference-count checks.
int LiveObjects();
void NoteObject(int delta);

// A resource's two counts, as COM objects of the platform keep them: the
// application's (what AddRef and Release answer) and the device's own for
// its bindings (a bound texture, stream or target), which never shows. While
// the application holds a resource, the resource holds its device.
class ResourceRefs {
 public:
  explicit ResourceRefs(ULONG external) : m_external(external) {}
  ULONG External() const { return m_external.load(); }
  // The application's count after an AddRef; the device gains a reference
  // when the count leaves 0.
  ULONG AddRef(DeviceShared* shared);
  // The application's count after a Release. When it reaches 0, *device is
  // the device to release once the caller is done with the object (null
  // otherwise), and *dead tells whether nothing holds the object any more.
  ULONG Release(DeviceShared* shared, bool* dead, IDirect3DDevice8** device);
  void Hold() { ++m_internal; }
  // True when this was the last hold of any kind.
  bool Unhold() { return --m_internal == 0 && m_external.load() == 0; }

 private:
  std::atomic<ULONG> m_external;
  std::atomic<ULONG> m_internal{0};
};

bool FormatIs32Bit(D3DFORMAT f);

class Surface final : public IDirect3DSurface8 {
 public:
  // `held` makes a surface the device holds and the application does not
  // (yet): a back buffer.
  Surface(std::shared_ptr<DeviceShared> shared, UINT width, UINT height, D3DFORMAT format,
          DWORD usage, D3DPOOL pool, Texture* container, bool lockable, bool held = false);
  ~Surface() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT FreePrivateData(REFGUID) override { return E_NOTIMPL; }
  HRESULT GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;

  // The pixels for a caller that may write any of them.
  PixelBuffer Buffer() {
    uint32_t* p = Pixels();
    m_written = WholeRect();
    return {p, int(m_width), int(m_height), m_pitch, m_hasAlpha};
  }
  // The pixels for a caller that reads them, or that writes only where it
  // tells by AddWritten or SetWritten.
  PixelBuffer BufferKeepingBounds() { return {Pixels(), int(m_width), int(m_height), m_pitch, m_hasAlpha}; }
  // Every pixel outside Written() is zero (in memory: reached or not).
  RECT Written() const { return m_zeroPending ? RECT{} : m_written; }
  void AddWritten(const RECT& r) {
    // Inside what is written already (the case of nearly every draw after a
    // clear): nothing changes.
    if (!m_zeroPending && r.left >= m_written.left && r.top >= m_written.top && r.right <= m_written.right &&
        r.bottom <= m_written.bottom)
      return;
    Widen(r);
  }
  // The caller has made every pixel outside `r` zero.
  void SetWritten(const RECT& r);
  // Every pixel of `r` (inside the surface) becomes `colour`. A fill with
  // zero writes only where the pixels may not be zero yet, so a new or
  // cleared surface stays untouched.
  void Fill(const RECT& r, uint32_t colour);
  TextureImage Image();  // with its opacity flags worked out for the current contents
  // Recorded draws read or write this surface (under the device's lock).
  void NoteDeferred() { m_deferEpoch = m_shared->deferred.epoch; }
  bool Deferred() const {
    return m_deferEpoch == m_shared->deferred.epoch && !m_shared->deferred.draws.empty();
  }
  // Runs the recorded draws when they read or write this surface: for every
  // access to its pixels but a draw's.
  void FinishDraws() {
    std::lock_guard lock(m_shared->mutex);
    if (Deferred()) m_shared->FinishDraws();
  }
  void MarkModified() { ++m_generation; }
  // Every pixel is still the zero owed since creation.
  bool ZeroPending() const { return m_zeroPending; }
  // The caller is about to write every pixel: the zeroing owed is skipped
  // (kept when the rows have padding, which nobody writes).
  void WillOverwrite() {
    if (m_pitch == int(m_width)) m_zeroPending = false, m_written = WholeRect();
  }
  bool IsRenderTarget() const { return (m_usage & D3DUSAGE_RENDERTARGET) != 0; }
  ULONG References() const;  // the application's
  // The device's own hold (its back buffers and current target); for a
  // texture level, on the texture.
  void Hold();
  void Unhold();
  // Exchanges the pixels of two surfaces of one size: a flip of the chain.
  void SwapContents(Surface& other);
  bool Locked() const { return m_locked; }
  D3DFORMAT Format() const { return m_format; }
  UINT Width() const { return m_width; }
  UINT Height() const { return m_height; }
  Texture* Container() const { return m_container; }
  DeviceShared* Shared() const { return m_shared.get(); }
  static Surface* From(IDirect3DSurface8* s);  // null when not ours

 private:
  std::shared_ptr<DeviceShared> m_shared;
  UINT m_width, m_height;
  int m_pitch;
  D3DFORMAT m_format;
  DWORD m_usage;
  D3DPOOL m_pool;
  Texture* m_container;
  bool m_lockable;
  bool m_hasAlpha;
  bool m_locked = false;
  bool m_lockedReadOnly = false;
  ResourceRefs m_refs;
  // Zeroed when first reached: the levels of a mip chain that nothing reads
  // or draws into then cost no writes. Memory taken over from a surface gone
  // is zeroed only where that one wrote.
  uint32_t* Pixels() {
    if (m_zeroPending) {
      ZeroRect(m_garbage);
      m_zeroPending = false;
      m_written = RECT{};
    }
    return m_pixels.get();
  }
  RECT WholeRect() const { return RECT{0, 0, LONG(m_pitch), LONG(m_height)}; }
  void TakePixels();
  void Widen(const RECT& r);  // AddWritten for a rectangle reaching outside m_written
  void GivePixelsBack();
  void ZeroRect(const RECT& r);
  std::unique_ptr<uint32_t[]> m_pixels;
  bool m_zeroPending = true;
  RECT m_garbage{};  // while the zeroing is owed: the memory not yet zero
  RECT m_written{};  // once reached: no pixel outside it is non-zero
  uint64_t m_generation = 1;
  uint64_t m_opacityGeneration = 0;
  uint64_t m_deferEpoch = 0;
  bool m_opaque = false;
  bool m_clearIsBlack = false;
};

class Texture final : public IDirect3DTexture8 {
 public:
  Texture(std::shared_ptr<DeviceShared> shared, UINT width, UINT height, UINT levels, DWORD usage,
          D3DFORMAT format, D3DPOOL pool, uint64_t bytes);
  ~Texture() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT FreePrivateData(REFGUID) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD p) override { DWORD o = m_priority; m_priority = p; return o; }
  DWORD GetPriority() override { return m_priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD lod) override { DWORD o = m_lod; m_lod = lod; return o; }
  DWORD GetLOD() override { return m_lod; }
  DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

  Surface* Level(UINT i) { return i < m_levels.size() ? m_levels[i].get() : nullptr; }
  DeviceShared* Shared() const { return m_shared.get(); }
  D3DPOOL Pool() const { return m_pool; }
  ULONG References() const { return m_refs.External(); }
  void Hold() { m_refs.Hold(); }
  void Unhold() {
    if (m_refs.Unhold()) delete this;
  }
  static Texture* From(IDirect3DBaseTexture8* t) { return OursAs<Texture>(t); }

 private:
  std::shared_ptr<DeviceShared> m_shared;
  std::vector<std::unique_ptr<Surface>> m_levels;
  ResourceRefs m_refs{1};
  D3DPOOL m_pool;
  uint64_t m_bytes;
  bool m_default;
  DWORD m_priority = 0, m_lod = 0;
};

class VertexBuffer final : public IDirect3DVertexBuffer8 {
 public:
  VertexBuffer(std::shared_ptr<DeviceShared> shared, UINT length, DWORD usage, DWORD fvf,
               D3DPOOL pool);
  ~VertexBuffer() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT FreePrivateData(REFGUID) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD p) override { DWORD o = m_priority; m_priority = p; return o; }
  DWORD GetPriority() override { return m_priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

  const BYTE* Data() const { return m_data.data(); }
  UINT Length() const { return UINT(m_data.size()); }
  bool Locked() const { return m_lockCount > 0; }
  DeviceShared* Shared() const { return m_shared.get(); }
  ULONG References() const { return m_refs.External(); }
  void Hold() { m_refs.Hold(); }
  void Unhold() {
    if (m_refs.Unhold()) delete this;
  }
  static VertexBuffer* From(IDirect3DVertexBuffer8* vb);

 private:
  std::shared_ptr<DeviceShared> m_shared;
  std::vector<BYTE> m_data;
  DWORD m_usage, m_fvf;
  D3DPOOL m_pool;
  ResourceRefs m_refs{1};
  int m_lockCount = 0;
  DWORD m_priority = 0;
};

// The Direct3D object's description of the device, shared by HAL and REF.
void FillCaps(D3DDEVTYPE type, UINT adapter, D3DCAPS8* caps);
// The desktop's mode as the adapter reports it.
D3DDISPLAYMODE DesktopMode();
// Video memory a new device starts with (automation can change it).
uint64_t VideoMemoryBudget();

// A full-screen device shows its back buffer in a full-screen window of the
// back buffer's size; the window goes back to a window when the device goes.
void MakeFullScreen(HWND hwnd, UINT w, UINT h);
void LeaveFullScreen(HWND hwnd);
constexpr UINT kMaxBackBuffers = 3;
// Checks presentation parameters for a device on `focus` and fills in what
// they leave to the device (sizes from the window, the format, one back
// buffer). `window` is where frames are presented. More back buffers than
// can be made are refused with the count that can be in `in`.
HRESULT CheckPresentation(D3DPRESENT_PARAMETERS* in, HWND focus, D3DPRESENT_PARAMETERS* out,
                          HWND* window);

// Recording for the automation trace.
void TraceState(bool stage, DWORD stageIndex, DWORD state, DWORD value);
void TraceTexture(DWORD stage, IDirect3DBaseTexture8* texture);
// A draw of `count` primitives from the `bytes` at `data`, vertices `stride`
// bytes apart.
void TraceDraw(const char* call, D3DPRIMITIVETYPE type, UINT count, const BYTE* data,
               size_t bytes, UINT stride);
// Records a presented frame (width x height, rows packed): numbers it, queues
// its capture and keeps it as the last one, shared with the window.
void NotePresentedFrame(std::shared_ptr<const std::vector<uint32_t>> argb, int width, int height);

// Pictures handed out as shared pixels; the storage of one let go of by every
// holder comes back for the next.
class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  std::shared_ptr<std::vector<uint32_t>> Take(size_t pixels);

 private:
  std::mutex m_mutex;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> m_free;
};

}  // namespace kiv::platform::d3d
