// The D3DX font: GDI fonts from the font engine, drawn straight into the
// device's current render target under the device's lock.
#include <kiv/platform/d3dx8core.h>

#include "d3d_internal.h"
#include "faults_internal.h"
#include "font_engine.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

namespace d3d = kiv::platform::d3d;

// Binds a shared engine font to a device in a reference-counted COM object. The create functions
// copy the caller's LOGFONTA, acquire the font and hand back an object holding one reference.
// DrawTextA then either only measures, or locks the device, finds the current target's pixels and
// draws into them within the viewport rectangle. The device reference taken at construction is
// held until destruction, so m_device stays valid throughout.
class D3dxFont final : public ID3DXFont {
 public:
  D3dxFont(IDirect3DDevice8* device, const LOGFONTA& lf, std::shared_ptr<kiv::platform::gdi::Font> font)
      : m_device(device), m_lf(lf), m_font(std::move(font)) {
    m_device->AddRef();
  }

  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because m_refs no longer exists after the delete.
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
  }
  HRESULT GetLogFont(LOGFONTA* pLogFont) override {
    if (!pLogFont) return D3DERR_INVALIDCALL;
    *pLogFont = m_lf;
    return D3D_OK;
  }
  // Text goes straight to the render target, so there is no batch to open.
  HRESULT Begin() override { return D3D_OK; }
  HRESULT End() override { return D3D_OK; }
  // Glyphs live in system memory: nothing is lost with the device.
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

  INT DrawTextA(LPCSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) override;

 private:
  // Private, so outside code must end the object through Release.
  ~D3dxFont() override { m_device->Release(); }

  std::atomic<ULONG> m_refs{1};
  IDirect3DDevice8* m_device;
  LOGFONTA m_lf;
  std::shared_ptr<kiv::platform::gdi::Font> m_font;
};

INT D3dxFont::DrawTextA(LPCSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) {
  if (!pString || !pRect || Count == 0) return 0;
  // Measuring returns before the device is touched, so it needs neither lock nor target.
  if (Format & DT_CALCRECT)
    return kiv::platform::gdi::DrawTextUtf8(*m_font, pString, Count, pRect, Format, Color, nullptr);

  // Declared outside the if so that the lock lasts through the target lookup, the drawing and
  // MarkModified.
  std::unique_lock<std::recursive_mutex> lock;
  if (std::recursive_mutex* m = d3d::DeviceMutex(m_device)) lock = std::unique_lock(*m);
  IDirect3DSurface8* target = d3d::CurrentRenderTarget(m_device);
  d3d::SurfaceView view;
  if (!target || !d3d::GetSurfaceView(target, &view)) {
    // Nowhere to draw: the height is still what the caller lays out by.
    return kiv::platform::gdi::DrawTextCached(*m_font, pString, Count, pRect, Format, Color, nullptr);
  }
  const kiv::platform::gdi::PixelTarget pixels{view.pixels, view.width, view.height, view.pitch * 4};
  // The whole surface serves when GetViewport fails; otherwise X 100 and Width 200 give a right
  // edge of 300.
  RECT viewport{0, 0, view.width, view.height};
  D3DVIEWPORT8 vp;
  if (m_device->GetViewport(&vp) == D3D_OK)
    viewport = RECT{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
  const int height =
      kiv::platform::gdi::DrawTextCached(*m_font, pString, Count, pRect, Format, Color, &pixels, &viewport);
  d3d::MarkModified(target);
  return height;
}

}  // namespace

HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* pDevice, const LOGFONTA* pLogFont,
                               ID3DXFont** ppFont) {
  // Cleared before the checks, so every failure below leaves the caller a null pointer.
  if (ppFont) *ppFont = nullptr;
  if (!pDevice || !pLogFont || !ppFont) return D3DERR_INVALIDCALL;
  if (auto fault = kiv::platform::TakeFault("D3DXCreateFont")) return *fault;
  LOGFONTA lf = *pLogFont;
  // Forces a terminator: a name filling the whole array loses its last character.
  lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  auto font = kiv::platform::gdi::AcquireFont(lf);
  if (!font) return E_FAIL;
  *ppFont = new D3dxFont(pDevice, lf, std::move(font));
  return D3D_OK;
}

HRESULT D3DXCreateFont(IDirect3DDevice8* pDevice, HFONT hFont, ID3DXFont** ppFont) {
  if (ppFont) *ppFont = nullptr;
  LOGFONTA lf;
  // A different byte count means lf was not fully filled, so it must not be used.
  if (!hFont || GetObjectA(hFont, int(sizeof lf), &lf) != int(sizeof lf))
    return D3DERR_INVALIDCALL;
  return D3DXCreateFontIndirect(pDevice, &lf, ppFont);
}
