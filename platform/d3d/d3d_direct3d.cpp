// The Direct3D object: one adapter served by the software rasterizer, its
// modes and capabilities, and device creation.
#include "d3d_device.h"

#include <kiv/platform/automation/d3d.h>

#include "faults_internal.h"
#include "sdl_platform.h"

#include <cstdio>
#include <cstring>

namespace kiv::platform::d3d {
namespace {

// Any depth not listed, 32 included, gives X8R8G8B8. The depth is asked for again on each call, so
// the mode list and the windowed checks follow it. A depth of 8 gives R3G3B2, which
// BackBufferFormatOk refuses, so no windowed device can be made at that depth.
D3DFORMAT DesktopFormat() {
  switch (kiv::automation::DesktopBitDepth()) {
    case 16: return D3DFMT_R5G6B5;
    case 15: return D3DFMT_X1R5G5B5;
    case 24: return D3DFMT_R8G8B8;
    case 8: return D3DFMT_R3G3B2;
    default: return D3DFMT_X8R8G8B8;
  }
}

bool BackBufferFormatOk(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_X8R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_R8G8B8:
      return true;
    default:
      return false;
  }
}

struct ModeSize {
  UINT w, h;
};
// A mode's index here is the number an application passes to EnumAdapterModes; the count and the
// range check both take their size from this array.
constexpr ModeSize kModes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                               {1920, 1080}};

// Starts with one reference, owned by whoever called Direct3DCreate8, and deletes itself when the
// last is released. NoteObject gets +1 and -1 in the constructor and destructor, so the two must
// stay paired.
class Direct3D final : public IDirect3D8 {
 public:
  Direct3D() { NoteObject(1); }
  ~Direct3D() override { NoteObject(-1); }

  // Every interface is refused, and the result is cleared first so the caller never keeps a stale
  // pointer.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because m_refs is gone after the delete. The atomic decrement
    // lets just one thread see zero.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* id) override {
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    // Fields not set below, such as the vendor and device numbers, read as zero.
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->Driver, sizeof id->Driver, "kivsoft");
    std::snprintf(id->Description, sizeof id->Description, "kivlib software rasterizer");
    id->DriverVersion.HighPart = 0x00010000;  // 1.0
    id->DriverVersion.LowPart = 0x00000001;   // build 1
    id->Revision = 1;
    return D3D_OK;
  }

  UINT GetAdapterModeCount(UINT adapter) override {
    return adapter == 0 ? UINT(std::size(kModes)) : 0;
  }

  // Sizes come from the table, the format from the desktop: at a depth of 16, mode 3 is 1280x720
  // at 60 Hz in R5G6B5.
  HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override {
    if (adapter != 0 || mode >= std::size(kModes) || !out) return D3DERR_INVALIDCALL;
    *out = D3DDISPLAYMODE{kModes[mode].w, kModes[mode].h, 60, DesktopFormat()};
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    // The fault is asked for before the arguments are checked, so an injected result wins even
    // over an invalid call.
    if (auto hr = kiv::platform::TakeFault("GetAdapterDisplayMode")) return *hr;
    if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
    *out = DesktopMode();
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                          BOOL windowed) override {
    if (adapter != 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
      return D3DERR_INVALIDCALL;
    if (display != D3DFMT_X8R8G8B8 && display != D3DFMT_R5G6B5 && display != D3DFMT_X1R5G5B5 &&
        display != D3DFMT_R8G8B8)
      return D3DERR_NOTAVAILABLE;
    if (!BackBufferFormatOk(back)) return D3DERR_NOTAVAILABLE;
    // A windowed device shares the desktop's format, so a display format that passed the list
    // above still fails if the desktop is in another.
    if (windowed && display != DesktopFormat()) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                            D3DRESOURCETYPE rtype, D3DFORMAT format) override {
    if (adapter != 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
      return D3DERR_INVALIDCALL;
    // Tested ahead of the resource type, so a depth-stencil request is refused whatever the
    // resource or format, in line with CheckDepthStencilMatch and CheckPresentation.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_NOTAVAILABLE;
    if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
    return FormatIs32Bit(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                     D3DMULTISAMPLE_TYPE ms) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return ms == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                 D3DFORMAT) override {
    return adapter != 0 ? D3DERR_INVALIDCALL : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override {
    // HAL and REF have fault names of their own, so one can be made to fail while the other still
    // answers. Other types are an invalid call.
    if (type == D3DDEVTYPE_HAL) {
      if (auto hr = kiv::platform::TakeFault("GetDeviceCaps:HAL")) return *hr;
    } else if (type == D3DDEVTYPE_REF) {
      if (auto hr = kiv::platform::TakeFault("GetDeviceCaps:REF")) return *hr;
    } else {
      return D3DERR_INVALIDCALL;
    }
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    FillCaps(type, adapter, caps);
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    // Only the address matters: it gives adapter 0 a handle that is not null and stays the same
    // for the life of the process.
    static int primary;
    return adapter == 0 ? &primary : nullptr;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** out) override;

 private:
  std::atomic<ULONG> m_refs{1};
};

// Tries the most specific name first: HAL with behavior 0x40 asks for "CreateDevice:HAL:00000040",
// then for "CreateDevice:HAL". If the first one answers, the second is not asked for. Types other
// than HAL and REF have no fault and go on to CreateDevice's own check.
std::optional<HRESULT> CreateDeviceFault(D3DDEVTYPE type, DWORD behavior) {
  const char* name = type == D3DDEVTYPE_HAL ? "HAL" : type == D3DDEVTYPE_REF ? "REF" : nullptr;
  if (!name) return std::nullopt;
  char exact[64];
  std::snprintf(exact, sizeof exact, "CreateDevice:%s:%08X", name, unsigned(behavior));
  if (auto hr = kiv::platform::TakeFault(exact)) return hr;
  std::snprintf(exact, sizeof exact, "CreateDevice:%s", name);
  return kiv::platform::TakeFault(exact);
}

// Writes *w and *h only on success; the caller leaves them uninitialized and must not read them
// after false. A handle with no SDL window, or a window with an empty side, is a failure.
bool WindowClientSize(HWND hwnd, UINT* w, UINT* h) {
  SDL_Window* sdl = kiv::platform::SdlWindowFromHwnd(hwnd);
  if (!sdl) return false;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(sdl, &cw, &ch);
  if (cw <= 0 || ch <= 0) return false;
  *w = UINT(cw);
  *h = UINT(ch);
  return true;
}

}  // namespace

// The window's own thread makes the switch, as SDL wants; the device may be
// made on another.
void MakeFullScreen(HWND hwnd, UINT w, UINT h) {
  // A failed switch is only logged. Nothing is returned, so CreateDevice still succeeds.
  if (!kiv::platform::SetWindowFullScreen(hwnd, true, int(w), int(h)))
    Say("the window could not be made full screen: %s", SDL_GetError());
}

void LeaveFullScreen(HWND hwnd) { kiv::platform::SetWindowFullScreen(hwnd, false, 0, 0); }

// Validates a copy of the request and fills in its defaults, so *out and *outWindow are written
// only on success. The caller's struct changes on one path alone, the refused back buffer count.
HRESULT CheckPresentation(D3DPRESENT_PARAMETERS* in, HWND focus, D3DPRESENT_PARAMETERS* out,
                          HWND* outWindow) {
  D3DPRESENT_PARAMETERS p = *in;
  HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus;
  if (!window) return D3DERR_INVALIDCALL;
  // Full screen needs the focus window even when hDeviceWindow is given, since CreateDevice
  // switches the focus window.
  if (!p.Windowed && !focus) return D3DERR_INVALIDCALL;
  // A range test that relies on the swap effects being consecutive from DISCARD to COPY_VSYNC; a
  // zeroed struct fails it, as DISCARD is 1.
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
    return D3DERR_INVALIDCALL;
  // A copy presents one buffer; the chain is at most three long. Refused
  // counts come back as the count that can be made.
  const bool copies = p.SwapEffect == D3DSWAPEFFECT_COPY || p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
  const UINT most = copies ? 1 : kMaxBackBuffers;
  // Asking for 2 buffers with D3DSWAPEFFECT_COPY fails and leaves 1 in the caller's struct, so a
  // retry with that struct passes this test.
  if (p.BackBufferCount > most) {
    in->BackBufferCount = most;
    return D3DERR_INVALIDCALL;
  }
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  if (p.EnableAutoDepthStencil) {
    Say("depth buffers are not available on this device");
    return D3DERR_NOTAVAILABLE;
  }
  if (p.Flags & ~DWORD(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) return D3DERR_INVALIDCALL;
  DWORD interval = p.FullScreen_PresentationInterval;
  if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_IMMEDIATE)
    return D3DERR_INVALIDCALL;
  D3DFORMAT desktop = DesktopFormat();
  if (p.Windowed) {
    // Only a windowed request may leave the format open. Full screen must name one, because
    // D3DFMT_UNKNOWN fails BackBufferFormatOk.
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = desktop;
    if (p.BackBufferFormat != desktop || !BackBufferFormatOk(desktop)) return D3DERR_INVALIDCALL;
    if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    // Each zero side is filled on its own: a request of 0x300 on an 800x600 window becomes
    // 800x300.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      UINT cw, ch;
      if (!WindowClientSize(window, &cw, &ch)) return D3DERR_INVALIDCALL;
      if (p.BackBufferWidth == 0) p.BackBufferWidth = cw;
      if (p.BackBufferHeight == 0) p.BackBufferHeight = ch;
    }
  } else {
    // The alpha format passes BackBufferFormatOk, so full screen has to exclude it by name.
    if (!BackBufferFormatOk(p.BackBufferFormat) || p.BackBufferFormat == D3DFMT_A8R8G8B8)
      return D3DERR_INVALIDCALL;
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
  }
  // Comes after the defaults, so it also bounds sizes taken from the window; 16384 itself is
  // allowed.
  if (p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
  *out = p;
  *outWindow = window;
  return D3D_OK;
}

namespace {

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** out) {
  // Has to come first, as the next line writes through the pointer.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;  // also when an injected fault answers
  if (auto hr = CreateDeviceFault(type, behavior)) return *hr;
  if (adapter != 0 || !params) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return D3DERR_NOTAVAILABLE;
  // Keeps just the three vertex processing bits, so the comparison below demands exactly one: none
  // set, or software and hardware together, equals none of the three values.
  DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // A pure device needs D3DDEVCAPS_PUREDEVICE, which the caps do not claim:
  // every state of this device reads back.
  if (behavior & D3DCREATE_PUREDEVICE) return D3DERR_INVALIDCALL;

  D3DPRESENT_PARAMETERS p;
  HWND window;
  // p and window hold nothing usable until this succeeds. On failure params may come back with a
  // lower BackBufferCount.
  if (HRESULT hr = CheckPresentation(params, focus, &p, &window); FAILED(hr)) return hr;

  Device* d;
  try {
    // The device gets the completed parameters, not the caller's. Running out of memory becomes a
    // result code here instead of an exception leaving the COM call.
    d = new Device(this, adapter, type, focus, behavior, p, window);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  {
    // The budget belongs to state shared with the surfaces, so it is set under the device's mutex.
    // It is reached through the render target, which the constructor must therefore have bound.
    // The lock ends with this block, before the full screen switch, which runs on the window's
    // thread and could otherwise wait on one that wants this mutex.
    std::lock_guard lock(d->Mutex());
    d->RenderTarget()->Shared()->budget = VideoMemoryBudget();
  }
  // Done once nothing can fail any more, so a refused call leaves the window as it was. The caller
  // then gets the completed parameters back, with real sizes, format and buffer count.
  if (!p.Windowed) MakeFullScreen(focus, p.BackBufferWidth, p.BackBufferHeight);
  *params = p;
  *out = d;
  return D3D_OK;
}

}  // namespace

D3DDISPLAYMODE DesktopMode() {
  // The answer when SDL has no video or reports no usable mode. SDL supplies only size and rate;
  // the format still comes from DesktopFormat.
  D3DDISPLAYMODE m{1024, 768, 60, DesktopFormat()};
  if (kiv::platform::EnsureSdlVideo()) {
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
      m.Width = UINT(dm.w);
      m.Height = UINT(dm.h);
      // SDL gives 0 for an unknown rate, in which case the 60 above stays.
      if (dm.refresh_rate > 0) m.RefreshRate = UINT(dm.refresh_rate);
    }
  }
  return m;
}

void FillCaps(D3DDEVTYPE type, UINT adapter, D3DCAPS8* c) {
  // Whatever is not set below reads as unsupported. Applications choose their paths by these
  // values, so a bit added here needs the device to do the work, and the checks in CreateDevice
  // and CheckPresentation to agree.
  std::memset(c, 0, sizeof *c);
  c->DeviceType = type;
  c->AdapterOrdinal = adapter;
  c->Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES;
  c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
               D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
               D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
               D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  // Untransformed vertices go through the three matrices and are clipped;
  // there are no lights, no blend matrices and no user clip planes, so
  // lighting gives the emissive and ambient terms only.
  c->MaxActiveLights = 0;
  c->MaxVertexBlendMatrices = 0;
  c->MaxUserClipPlanes = 0;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                         D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
  // Blend factor n is bit n - 1: ZERO is 1 and BOTHINVSRCALPHA is 13, hence 13 bits. The
  // destination mask below stops at factor 11.
  c->SrcBlendCaps = 0x1FFF;  // ZERO through BOTHINVSRCALPHA
  // The "both" modes set the destination factor from the source one, so
  // they are no destination factors of their own.
  c->DestBlendCaps = 0x07FF;
  c->AlphaCmpCaps = 0xFF;                       // NEVER through ALWAYS
  c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  c->TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                         D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                          D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                          D3DPTADDRESSCAPS_MIRRORONCE;
  c->MaxTextureWidth = c->MaxTextureHeight = 4096;
  // In texels (the repeat scales with the texture's size): coordinates keep
  // 8 bits below the texel up to 2^16 texels from the origin.
  c->MaxTextureRepeat = 65536;
  // The extreme shape the size limit allows, 4096 by 1, so the ratio never refuses a texture that
  // the size limit accepts.
  c->MaxTextureAspectRatio = 4096;
  c->MaxAnisotropy = 1;
  // Plus and minus 2^21 pixels.
  c->GuardBandLeft = c->GuardBandTop = -2097152.0f;
  c->GuardBandRight = c->GuardBandBottom = 2097152.0f;
  // The low bits of this field count the texture coordinate sets a vertex may use: one, matching
  // the single texture below.
  c->FVFCaps = 1;
  c->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                     D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                     D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                     D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH |
                     D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                     D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
                     D3DTEXOPCAPS_BLENDCURRENTALPHA;
  c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
  c->MaxPointSize = 1.0f;  // points are one pixel: no point size
  // Only one stage is claimed, although the device has room to record states for kStageCount of
  // them.
  c->MaxTextureBlendStages = 1;
  c->MaxSimultaneousTextures = 1;
  c->MaxPrimitiveCount = 0xFFFFF;
  c->MaxVertexIndex = 0xFFFFF;
  c->MaxStreams = 1;
  c->MaxStreamStride = 0xFFFF;
}

}  // namespace kiv::platform::d3d

IDirect3D8* Direct3DCreate8(UINT version) {
  // Tests whether a fault is present, not its code: this function has no result code, so any fault
  // becomes null.
  if (kiv::platform::TakeFault("Direct3DCreate8")) return nullptr;
  if (version != D3D_SDK_VERSION) return nullptr;
  // The new object already counts one reference, which the caller must release.
  return new kiv::platform::d3d::Direct3D();
}
