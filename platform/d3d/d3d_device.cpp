// The device object: life cycle, resource creation, render targets and the
// recorded render and stage states.
#include "d3d_device.h"

#include "faults_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kiv::platform::d3d {
namespace {

// Clearing the lowest set bit leaves zero only when there was just one: 64 & 63 is 0, but 96 & 95
// is 64. Zero has to be ruled out by itself, since it would pass the bit test.
bool IsPow2(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

// Counts the mip levels down to 1x1 by halving each side, rounding down and stopping at 1. For 4x2
// the steps are 4x2, 2x1, 1x1, so the result is 3. CreateTexture takes this as the most levels a
// size can have.
UINT FullChain(UINT w, UINT h) {
  UINT n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    ++n;
  }
  return n;
}

// Adds up the first `levels` mip levels at four bytes a pixel, halving the sides exactly as
// FullChain does. A 4x2 texture with three levels takes 32 + 8 + 4 = 44 bytes. The result holds
// only for the 32-bit formats that CreateTexture lets through.
uint64_t ChainBytes(UINT w, UINT h, UINT levels) {
  uint64_t bytes = 0;
  for (UINT i = 0; i < levels; ++i) {
    bytes += uint64_t(w) * h * 4;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return bytes;
}

constexpr UINT kMaxTextureSize = 4096;
// The limit for each side of render targets and image surfaces. A surface at the limit both ways
// takes 16384 * 16384 * 4 bytes, which is 1 GiB.
constexpr UINT kMaxSurfaceSize = 16384;

bool RenderTargetFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

}  // namespace

// Formats into a fixed buffer, so a message longer than 511 characters is cut off there. The
// prefix, text and newline then go out in one fprintf call.
void Say(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "kiv d3d: %s\n", line);
}

// Walks the fields in the fixed order an FVF vertex stores them, with l.size as the running
// offset: each field that is present records the offset and then adds its own size. XYZRHW with
// diffuse and one texture coordinate set gives diffuse at 16, texcoords at 20 and a size of 28.
// *out is written only on success.
bool LayoutOf(DWORD fvf, VertexLayout* out) {
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position != D3DFVF_XYZRHW && position != D3DFVF_XYZ) return false;
  // Any bit outside this list is refused, including the high bits that give a coordinate set
  // another size than two floats. The eight bytes per set added below depend on that.
  if (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
              D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK))
    return false;
  VertexLayout l;
  l.transformed = position == D3DFVF_XYZRHW;
  if (l.transformed && (fvf & D3DFVF_NORMAL)) return false;  // nothing to light
  l.size = l.transformed ? 16 : 12;
  // Normal and point size have no offset in VertexLayout, but their bytes must still be counted or
  // every later field would be read from the wrong place.
  if (fvf & D3DFVF_NORMAL) l.size += 12;
  if (fvf & D3DFVF_PSIZE) l.size += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = int(l.size);
    l.size += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = int(l.size);
    l.size += 4;
  }
  l.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and can say up to 15, while Direct3D 8 defines at most eight
  // coordinate sets.
  if (l.texCount > 8) return false;
  if (l.texCount) l.texcoords = int(l.size);
  l.size += 8 * l.texCount;
  *out = l;
  return true;
}

// The back buffers come first because they are what can fail: a throw here means the destructor
// never runs, so the reference on m_d3d and the object count are taken only afterwards.
// ResetViewport reads the render target's size and so also needs the buffers to exist.
Device::Device(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
               const D3DPRESENT_PARAMETERS& params, HWND presentWindow)
    : m_shared(std::make_shared<DeviceShared>()), m_d3d(d3d), m_adapter(adapter), m_type(type),
      m_focus(focus), m_behavior(behavior), m_params(params), m_presentWindow(presentWindow) {
  m_shared->device = this;
  if (!MakeBackBuffers(params)) throw std::bad_alloc();
  m_d3d->AddRef();
  ResetStates();
  ResetViewport();
  NoteObject(1);
}

// Recorded draws are finished while their surfaces and bindings still exist. Clearing the shared
// device pointer under the mutex tells anything that still shares m_shared that the device is
// gone.
Device::~Device() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->FinishDraws();
    m_shared->device = nullptr;
  }
  // Must run before ReleaseBackBuffers, as it reads m_backBuffers[0] and makes it the render
  // target again. That buffer then has two holds, one as the target and one from the chain, and
  // the next two lines give up one each.
  ReleaseBindings();
  m_renderTarget->Unhold();
  ReleaseBackBuffers();
  if (!m_params.Windowed) LeaveFullScreen(m_focus);
  m_d3d->Release();
  NoteObject(-1);
}

Device* Device::From(IDirect3DDevice8* d) { return OursAs<Device>(d); }

HRESULT Device::QueryInterface(REFIID, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG Device::AddRef() { return ++m_refs; }
// The new count is kept in a local because m_refs no longer exists once the object has deleted
// itself.
ULONG Device::Release() {
  ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

// Used by the constructor and by Reset. The setters are bypassed, so nothing is traced or logged
// as unhandled while the defaults go in.
void Device::ResetStates() {
  for (D3DMATRIX& m : m_transforms) {
    m = D3DMATRIX{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  }
  // The bulk writes below count as one change, which is enough to make a sprite state resolved
  // earlier out of date.
  ++m_stateChanges;
  // Every state not named below defaults to zero, which for switches such as alpha blending and
  // alpha test means off.
  m_rs.fill(0);
  // Depth testing starts off because the device has no depth buffer: SetRenderTarget refuses one.
  m_rs[D3DRS_ZENABLE] = D3DZB_FALSE;
  m_rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  m_rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  m_rs[D3DRS_ZWRITEENABLE] = TRUE;
  m_rs[D3DRS_LASTPIXEL] = TRUE;
  m_rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  m_rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  m_rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  m_rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  m_rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  m_rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  m_rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  m_rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  m_rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  m_rs[D3DRS_CLIPPING] = TRUE;
  m_rs[D3DRS_LIGHTING] = TRUE;
  m_rs[D3DRS_COLORVERTEX] = TRUE;
  m_rs[D3DRS_DIFFUSEMATERIALSOURCE] = 1;   // the vertex's diffuse colour
  m_rs[D3DRS_SPECULARMATERIALSOURCE] = 2;  // its specular colour
  m_rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  m_rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  m_rs[D3DRS_COLORWRITEENABLE] = 0xF;
  m_rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  for (int s = 0; s < kStageCount; ++s) {
    auto& t = m_tss[s];
    t.fill(0);
    // Only stage 0 starts enabled, so by default a draw is the texture's colour times the current
    // colour, with the texture's alpha. A disabled colour operation ends the chain at stage 1.
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = DWORD(s);
    t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
}

// Covers the whole of the current render target with the full depth range, so it must be called
// after m_renderTarget has changed, not before.
void Device::ResetViewport() {
  m_viewport = D3DVIEWPORT8{0, 0, m_renderTarget->Width(), m_renderTarget->Height(), 0.0f, 1.0f};
}

// Logs each key once in the life of the device, since ResetStates leaves m_said alone. The callers
// keep their keys apart within its 1024 bits: render states use 0 to 255, stage states start at
// 0x100 and textures on later stages at 0x200. A new kind of key needs a range of its own.
void Device::NoteUnhandled(const char* what, DWORD key) {
  size_t bit = size_t(key) % m_said.size();
  if (m_said.test(bit)) return;
  m_said.set(bit);
  Say("%s %u is recorded but does not change what this device draws", what, unsigned(key & 0xFFFF));
}

// ------------------------------------------------------------ information
UINT Device::GetAvailableTextureMem() {
  std::lock_guard lock(m_shared->mutex);
  // Compares before subtracting, because an unsigned difference would wrap to a huge amount if
  // more were used than the budget allows. The next line caps the answer at what a UINT can hold.
  uint64_t left = m_shared->budget > m_shared->used ? m_shared->budget - m_shared->used : 0;
  return UINT(std::min<uint64_t>(left, 0xFFFFFFFFu));
}

HRESULT Device::GetDirect3D(IDirect3D8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  m_d3d->AddRef();
  *out = m_d3d;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  FillCaps(m_type, m_adapter, caps);
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
  if (!mode) return D3DERR_INVALIDCALL;
  // In a window the mode is the desktop's; in full screen it is the one the device was created or
  // last reset with.
  if (m_params.Windowed) {
    *mode = DesktopMode();
  } else {
    *mode = D3DDISPLAYMODE{m_params.BackBufferWidth, m_params.BackBufferHeight,
                           m_params.FullScreen_RefreshRateInHz, m_params.BackBufferFormat};
  }
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = D3DDEVICE_CREATION_PARAMETERS{m_adapter, m_type, m_focus, m_behavior};
  return D3D_OK;
}

// Builds the whole new chain before touching the old one, so running out of memory leaves the
// current back buffers and target as they were. Sizes and format are used as given; Reset passes
// the parameters that CheckPresentation has filled in.
bool Device::MakeBackBuffers(const D3DPRESENT_PARAMETERS& p) {
  bool lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  std::vector<Surface*> chain;
  try {
    // A requested count of 0 still makes one buffer, so m_backBuffers[0] exists whenever this
    // succeeds.
    for (UINT i = 0; i < std::max(1u, p.BackBufferCount); ++i)
      chain.push_back(new Surface(m_shared, p.BackBufferWidth, p.BackBufferHeight,
                                  p.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                  nullptr, lockable, true));
  } catch (const std::bad_alloc&) {
    for (Surface* s : chain) s->Unhold();
    return false;
  }
  // The target is still null when the constructor calls this. On a Reset it is the old back buffer
  // 0, whose extra hold has to go before the chain lets go of its own.
  if (m_renderTarget) m_renderTarget->Unhold();
  ReleaseBackBuffers();
  m_backBuffers = std::move(chain);
  m_renderTarget = m_backBuffers[0];
  // The render target has its own hold on top of the chain's, so SetRenderTarget can treat a back
  // buffer like any other surface.
  m_renderTarget->Hold();
  return true;
}

void Device::ReleaseBackBuffers() {
  for (Surface* s : m_backBuffers) s->Unhold();
  m_backBuffers.clear();
}

HRESULT Device::TestCooperativeLevel() {
  std::lock_guard lock(m_shared->mutex);
  // A lost device answers that it is ready to be reset, which sends the usual lost-device loop on
  // to call Reset again.
  return m_lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// A software device loses nothing to other programs; Reset changes the
// presentation (size, format, window or full screen) and, as on any device,
// puts every state back to its default. The caller's parameters are read,
// not written.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  // Works on copies: `asked` is what CheckPresentation may adjust, and `p` receives the settings
  // to use. Neither m_params nor the back buffers change until all the checks have passed.
  D3DPRESENT_PARAMETERS asked = *params, p;
  HWND window;
  if (HRESULT hr = CheckPresentation(&asked, m_focus, &p, &window); FAILED(hr)) {
    params->BackBufferCount = asked.BackBufferCount;  // the count that could be made
    return hr;
  }
  m_shared->FinishDraws();
  // Comes before the count below, because a binding can keep a default-pool resource alive after
  // the application has released it. The bindings stay cleared even when the Reset is then
  // refused.
  ReleaseBindings();
  // The application must have let go of the default pool and of the back
  // buffers; until it has and a Reset succeeds, the device stays lost, as a
  // game's lost-device code expects.
  bool backBuffersHeld = false;
  for (Surface* s : m_backBuffers) backBuffersHeld |= s->References() != 0;
  // The back buffers are themselves in the default pool, so a count equal to their number means
  // nothing else is left there. With two back buffers and one forgotten render target the count is
  // 3 and the Reset is refused.
  if (m_shared->defaultResources.load() != int(m_backBuffers.size()) || backBuffersHeld) {
    m_lost = true;
    return D3DERR_DEVICELOST;
  }
  if (!MakeBackBuffers(p)) return E_OUTOFMEMORY;
  m_lost = false;
  // Read before m_params is overwritten, since leaving full screen is only needed when the old
  // presentation was in it.
  bool wasFullScreen = !m_params.Windowed;
  m_params = p;
  m_presentWindow = window;
  m_inScene = false;
  m_fvf = 0;
  // States and viewport are reset after MakeBackBuffers, so that the viewport takes the size of
  // the new target.
  ResetStates();
  ResetViewport();
  if (!p.Windowed)
    MakeFullScreen(m_focus, p.BackBufferWidth, p.BackBufferHeight);
  else if (wasFullScreen)
    LeaveFullScreen(m_focus);
  return D3D_OK;
}

// Leaves back buffer 0 as the target, so the chain must not be empty. The viewport is not touched;
// Reset sets it again afterwards.
void Device::ReleaseBindings() {
  for (auto*& t : m_textures)
    if (t) t->Unhold(), t = nullptr;
  if (m_stream) m_stream->Unhold(), m_stream = nullptr;
  m_streamStride = 0;
  if (m_renderTarget != m_backBuffers[0]) {
    m_renderTarget->Unhold();
    m_renderTarget = m_backBuffers[0];
    m_renderTarget->Hold();
  }
}

HRESULT Device::GetRasterStatus(D3DRASTER_STATUS* status) {
  if (!status) return D3DERR_INVALIDCALL;
  return D3DERR_INVALIDCALL;  // no scan-line reading: Caps has no D3DCAPS_READ_SCANLINE
}

// --------------------------------------------------------------- resources
HRESULT Device::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // When TakeFault has a result for this call's name, it is returned in place of doing the work.
  // *out is already null by then, so the caller sees the same outcome as for any other failure.
  if (auto hr = kiv::platform::TakeFault("CreateTexture")) return *hr;
  if (w == 0 || h == 0 || w > kMaxTextureSize || h > kMaxTextureSize) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // The caps' POW2 binds what the device samples from its own pools; a
  // texture in system memory or scratch is only copied from.
  bool sampled = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
  if (sampled && (!IsPow2(w) || !IsPow2(h))) return D3DERR_INVALIDCALL;
  if (!FormatIs32Bit(format)) return D3DERR_INVALIDCALL;
  if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  UINT chain = FullChain(w, h);
  // Zero levels asks for the full chain. An explicit count may be shorter but not longer: a 4x2
  // texture takes 1 to 3.
  if (levels == 0) levels = chain;
  if (levels > chain) return D3DERR_INVALIDCALL;
  uint64_t bytes = ChainBytes(w, h, levels);
  bool counted = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
  // The lock covers both the budget check and the charge below, so two threads cannot each pass
  // the check and together exceed the budget.
  std::lock_guard lock(m_shared->mutex);
  if (counted && m_shared->used + bytes > m_shared->budget) return D3DERR_OUTOFVIDEOMEMORY;
  Texture* t;
  try {
    // The texture is told how many bytes were charged for it, 0 for pools outside the budget. The
    // charge is made only after construction, so a failed allocation has nothing to undo.
    t = new Texture(m_shared, w, h, levels, usage, format, pool, counted ? bytes : 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (counted) m_shared->used += bytes;
  *out = t;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (auto hr = kiv::platform::TakeFault("CreateVertexBuffer")) return *hr;
  // The length limit is 2^28 bytes, or 256 MiB.
  if (length == 0 || length > (1u << 28) || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // An fvf of 0 means a buffer without a declared format, which has no minimum length. With XYZRHW
  // and diffuse a vertex takes 20 bytes, so a length of 16 is refused.
  if (fvf != 0) {
    VertexLayout l;
    // An FVF buffer must hold a vertex; other position types are stored for
    // copying even though this device cannot draw them.
    if (LayoutOf(fvf, &l) && length < l.size) return D3DERR_INVALIDCALL;
  }
  try {
    *out = new VertexBuffer(m_shared, length, usage, fvf, pool);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                   BOOL lockable, IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (w == 0 || h == 0 || w > kMaxSurfaceSize || h > kMaxSurfaceSize) return D3DERR_INVALIDCALL;
  // The target must be one of the two 32-bit colour formats and without multisampling.
  if (!RenderTargetFormat(format) || ms != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  try {
    *out = new Surface(m_shared, w, h, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr,
                       lockable != FALSE);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (w == 0 || h == 0 || w > kMaxSurfaceSize || h > kMaxSurfaceSize) return D3DERR_INVALIDCALL;
  if (!FormatIs32Bit(format)) return D3DERR_INVALIDCALL;
  try {
    *out = new Surface(m_shared, w, h, format, 0, D3DPOOL_SYSTEMMEM, nullptr, true);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

// Copies raw pixels without stretching, clipping or converting, which is why both formats must
// match and a rectangle that reaches outside either surface is refused.
HRESULT Device::CopyRects(IDirect3DSurface8* srcI, const RECT* srcRects, UINT cRects,
                          IDirect3DSurface8* dstI, const POINT* dstPoints) {
  Surface* src = Surface::From(srcI);
  Surface* dst = Surface::From(dstI);
  if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
  if (src->Shared() != m_shared.get() || dst->Shared() != m_shared.get()) return D3DERR_INVALIDCALL;
  if (src->Format() != dst->Format() || src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  // Draws still recorded for either surface must land first: the source would otherwise be copied
  // without them, and on the destination they would paint over the copy.
  if (src->Deferred() || dst->Deferred()) m_shared->FinishDraws();
  RECT whole{0, 0, LONG(src->Width()), LONG(src->Height())};
  // Without rectangles the whole source is copied once and cRects is ignored.
  UINT n = srcRects ? cRects : 1;
  PixelBuffer s = src->Buffer(), d = dst->Buffer();
  for (UINT i = 0; i < n; ++i) {
    RECT r = srcRects ? srcRects[i] : whole;
    // Without destination points each rectangle lands at the position it has in the source. A
    // rectangle from (10,10) to (30,20) sent to point (50,0) is 20 by 10 and needs a destination
    // at least 70 wide and 10 high.
    POINT p = dstPoints ? dstPoints[i] : POINT{r.left, r.top};
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > s.width || r.bottom > s.height ||
        p.x < 0 || p.y < 0 || p.x + w > d.width || p.y + h > d.height)
      return D3DERR_INVALIDCALL;
    // Goes row by row because the two pitches may differ. Pitch is counted in pixels here, like
    // the x offset added to it; only the length passed to memmove is in bytes.
    for (LONG y = 0; y < h; ++y)
      std::memmove(d.pixels + ptrdiff_t(p.y + y) * d.pitch + p.x,
                   s.pixels + ptrdiff_t(r.top + y) * s.pitch + r.left, size_t(w) * 4);
  }
  dst->MarkModified();
  return D3D_OK;
}

// ---------------------------------------------------------- render target
HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (auto hr = kiv::platform::TakeFault("GetBackBuffer")) return *hr;
  if (type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;  // no stereo
  std::lock_guard lock(m_shared->mutex);
  if (index >= m_backBuffers.size()) return D3DERR_INVALIDCALL;
  // This reference belongs to the application, and Reset is refused until it has been released.
  m_backBuffers[index]->AddRef();
  *out = m_backBuffers[index];
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* rtI, IDirect3DSurface8* zs) {
  if (auto hr = kiv::platform::TakeFault("SetRenderTarget")) return *hr;
  if (zs) return D3DERR_INVALIDCALL;  // the device has no depth buffers
  std::lock_guard lock(m_shared->mutex);
  // Returns before ResetViewport, so a null target keeps the viewport as well.
  if (!rtI) return D3D_OK;  // keeps the current target, as a depth-only change would
  Surface* rt = Surface::From(rtI);
  if (!rt || rt->Shared() != m_shared.get() || !rt->IsRenderTarget()) return D3DERR_INVALIDCALL;
  // One target's draws are recorded at a time.
  if (rt != m_renderTarget) m_shared->FinishDraws();
  // Holds the new target before letting go of the old one; when both are the same surface, the
  // other order could drop its last hold.
  rt->Hold();
  m_renderTarget->Unhold();
  m_renderTarget = rt;
  // Happens even when the same target is set again, so a viewport must be set after the target it
  // is meant for.
  ResetViewport();
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  m_renderTarget->AddRef();
  *out = m_renderTarget;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  return D3DERR_NOTFOUND;
}

// Scenes do not nest: a second BeginScene fails until EndScene, and EndScene fails without an open
// scene. Reset also closes the scene.
HRESULT Device::BeginScene() {
  if (auto hr = kiv::platform::TakeFault("BeginScene")) return *hr;
  std::lock_guard lock(m_shared->mutex);
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  std::lock_guard lock(m_shared->mutex);
  if (!m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = false;
  return D3D_OK;
}

// ------------------------------------------------------------------ states
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // Maps the three supported matrices to their slots in m_transforms: view 0, projection 1, world
  // 2. GetTransform repeats this mapping and the two must agree. Other kinds, such as texture
  // matrices, are refused.
  int i = state == D3DTS_VIEW ? 0 : state == D3DTS_PROJECTION ? 1 : state == D3DTS_WORLD ? 2 : -1;
  if (i < 0) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  m_transforms[size_t(i)] = *m;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  int i = state == D3DTS_VIEW ? 0 : state == D3DTS_PROJECTION ? 1 : state == D3DTS_WORLD ? 2 : -1;
  if (i < 0) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *m = m_transforms[size_t(i)];
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  // Added in 64 bits so that the sum cannot wrap: X of 0xFFFFFFFF with a width of 2 would come out
  // as 1 in 32 bits and pass the check.
  uint64_t right = uint64_t(vp->X) + vp->Width, bottom = uint64_t(vp->Y) + vp->Height;
  if (vp->Width == 0 || vp->Height == 0 || right > m_renderTarget->Width() ||
      bottom > m_renderTarget->Height())
    return D3DERR_INVALIDCALL;
  m_viewport = *vp;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *vp = m_viewport;
  return D3D_OK;
}

// Any value is stored and can be read back through GetRenderState. The switch only decides whether
// the state is reported as having no effect, so a state that drawing starts to use should be added
// to it.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state == 0 || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  m_rs[state] = value;
  // Without this count a sprite could be drawn with a state resolved before the change.
  ++m_stateChanges;
  TraceState(false, 0, state, value);
  switch (state) {
    case D3DRS_SHADEMODE: case D3DRS_ALPHATESTENABLE: case D3DRS_SRCBLEND: case D3DRS_DESTBLEND:
    case D3DRS_CULLMODE: case D3DRS_ALPHAREF: case D3DRS_ALPHAFUNC: case D3DRS_ALPHABLENDENABLE:
    case D3DRS_TEXTUREFACTOR: case D3DRS_COLORWRITEENABLE: case D3DRS_BLENDOP:
    case D3DRS_LASTPIXEL:
      break;
    // What untransformed vertices are lit and clipped by.
    case D3DRS_LIGHTING: case D3DRS_CLIPPING: case D3DRS_COLORVERTEX: case D3DRS_AMBIENT:
    case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE: case D3DRS_EMISSIVEMATERIALSOURCE:
      break;
    // States that change nothing for undepthed, undithered targets.
    case D3DRS_ZENABLE: case D3DRS_ZWRITEENABLE: case D3DRS_DITHERENABLE:
      break;
    case D3DRS_FILLMODE:
      break;
    default:
      NoteUnhandled("render state", state);
      break;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state == 0 || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *value = m_rs[state];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** out) {
  if (!out || stage >= kStageCount) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *out = m_textures[stage];
  // The application gets a counted reference of its own, separate from the binding's hold.
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* tex) {
  if (auto hr = kiv::platform::TakeFault("SetTexture")) return *hr;
  if (stage >= kStageCount) return D3DERR_INVALIDCALL;
  Texture* t = tex ? Texture::From(tex) : nullptr;
  // Refuses a texture that is not one of this implementation's or that belongs to another device.
  // GetTexture and the draws can then rely on m_textures holding only this device's textures.
  if (tex && (!t || t->Shared() != m_shared.get())) return D3DERR_INVALIDCALL;
  if (t && t->Pool() == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;  // never sampled
  std::lock_guard lock(m_shared->mutex);
  // The binding holds the texture without showing in its count.
  if (t) t->Hold();
  // The old texture is let go only after the new one is held, so setting the texture that is
  // already bound cannot destroy it.
  if (m_textures[stage]) m_textures[stage]->Unhold();
  m_textures[stage] = t;
  TraceTexture(stage, tex);
  if (stage > 0 && tex) NoteUnhandled("texture on stage", 0x200 + stage);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kStageCount || type == 0 || type >= kStageStateCount)
    return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *value = m_tss[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStageCount || type == 0 || type >= kStageStateCount) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  m_tss[stage][type] = value;
  ++m_stateChanges;
  TraceState(true, stage, type, value);
  // Decides only whether a message is due; the value is recorded either way. The states listed
  // below count as used on stage 0 alone.
  bool used = false;
  switch (type) {
    case D3DTSS_COLOROP: case D3DTSS_COLORARG1: case D3DTSS_COLORARG2: case D3DTSS_ALPHAOP:
    case D3DTSS_ALPHAARG1: case D3DTSS_ALPHAARG2: case D3DTSS_ADDRESSU: case D3DTSS_ADDRESSV:
    case D3DTSS_BORDERCOLOR: case D3DTSS_MAGFILTER: case D3DTSS_MINFILTER:
    case D3DTSS_TEXCOORDINDEX:
      used = stage == 0;
      break;
    default:
      break;
  }
  // Later stages stay disabled in what is drawn; saying so once is enough.
  if (stage > 0 && (type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP) && value == D3DTOP_DISABLE)
    used = true;
  // All stages after the first share one key for each type, so type 13 is 269 on stage 0 and 301
  // on any later stage. Each combination is reported once.
  if (!used) NoteUnhandled("texture stage state", 0x100 + type + 32 * (stage > 0));
  return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (!passes) return D3DERR_INVALIDCALL;
  *passes = 1;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
  if (auto hr = kiv::platform::TakeFault("SetVertexShader")) return *hr;
  VertexLayout l;
  // The handle is taken as an FVF code, and one that LayoutOf cannot lay out is refused here.
  // CreateVertexBuffer is more lenient and still stores such vertices.
  if (!LayoutOf(handle, &l)) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  m_fvf = handle;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *handle = m_fvf;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT n, IDirect3DVertexBuffer8* vbI, UINT stride) {
  if (n != 0) return D3DERR_INVALIDCALL;  // one stream: Caps.MaxStreams is 1
  VertexBuffer* vb = vbI ? VertexBuffer::From(vbI) : nullptr;
  if (vbI && (!vb || vb->Shared() != m_shared.get())) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  // The same order as in SetTexture: hold the new buffer first, so that setting the current one
  // again keeps it alive.
  if (vb) vb->Hold();
  if (m_stream) m_stream->Unhold();
  m_stream = vb;
  // Letting go of the buffer keeps the stride it was read with.
  if (vb) m_streamStride = stride;
  return D3D_OK;
}

// With no buffer bound this still succeeds, giving null and the last stride. A buffer that is
// returned carries a reference the caller must release.
HRESULT Device::GetStreamSource(UINT n, IDirect3DVertexBuffer8** out, UINT* stride) {
  if (n != 0 || !out || !stride) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  *out = m_stream;
  if (m_stream) m_stream->AddRef();
  *stride = m_streamStride;
  return D3D_OK;
}

}  // namespace kiv::platform::d3d
