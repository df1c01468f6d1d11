/*
 * Owns the Direct3D 8 object, its device and a D3DX sprite, and uses them to clear, blend, draw
 * sprites and show frames. Init drops whatever was held, reads the capabilities and display mode,
 * lets InitEx create the device and open a scene, then makes the sprite. From then on a scene
 * stays open between calls: UpdateScreen ends it only to present and begins the next. Other
 * objects can register to be released before the device goes. Two globals count the managers and
 * name the one used when a caller gives none.
 */
#include <kiv/graphics/graphic_manager.h>

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/core/stack_trace.h>
#include <kiv/image/texture.h>

#include "caps_dumper.h"
#include "graphic_manager_state.h"

#include <cinttypes>
#include <cstring>

int g_nGraphicManagerCount = 0;
// Not an owning pointer. Init sets it and the destructor clears it; Release alone leaves it
// pointing at a manager that has no device.
CKivGraphicManager* g_defaultGd = nullptr;

namespace {

// Vertices arrive in screen coordinates (XYZRHW), so Direct3D skips transform and lighting. Each
// carries one diffuse colour and one pair of texture coordinates.
constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kMultithreaded = D3DCREATE_MULTITHREADED;
// Exactly this value of pi: the angles the games tuned were turned with it.
constexpr float kPi = 3.1415926f;

// Nulling the pointer keeps a second CKivGraphicManager::Release, from another Init or the
// destructor, from releasing the same object again.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

// Null means there is no text for the format, and Init then prints its number.
const char* DisplayFormatText(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8: return "dispMode.Format = D3DFMT_X8R8G8B8(32bit)";
    case D3DFMT_R8G8B8: return "dispMode.Format = D3DFMT_R8G8B8(24bit)";
    case D3DFMT_R5G6B5: return "dispMode.Format = D3DFMT_R5G6B5(16bit)";
    case D3DFMT_R3G3B2: return "dispMode.Format = D3DFMT_R3G3B2(256)";
    default: return nullptr;
  }
}

void SetTranslucentStage(IDirect3DDevice8* dev) {
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, 16);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
}

// The destination factor comes before the source factor. Both are DWORD, so the compiler does not
// notice swapped arguments.
void SetBlend(IDirect3DDevice8* dev, DWORD destBlend, DWORD srcBlend) {
  dev->SetRenderState(D3DRS_DESTBLEND, destBlend);
  dev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
}

}  // namespace

CKivGraphicManager::CKivGraphicManager()
    : m_pD3d(nullptr),
      m_pD3dDev(nullptr),
      m_nDispX(0),
      m_nDispY(0),
      m_format(D3DFMT_UNKNOWN),
      m_dwD3dDeviceFlg(0),
      m_dwAlphaMode(1),
      m_dwAvailableTextureMemory(0),
      m_pSprite(nullptr),
      m_bSpriteSupport(1) {
  CRokStackTraceScope trace("CKivGraphicManager::CKivGraphicManager");
  std::memset(&m_backBufferDesc, 0, sizeof m_backBufferDesc);
  ++g_nGraphicManagerCount;
  g_debugLog.Print("CKivGraphicManager のインスタンスが生成されました。");
}

// Release runs while this manager is still counted and may still be the default, so a registered
// object can look it up during its own Release. No other manager is promoted here; a new default
// is set only by an Init that finds a count of 1.
CKivGraphicManager::~CKivGraphicManager() {
  CRokStackTraceScope trace("CKivGraphicManager::~CKivGraphicManager");
  g_debugLog.Print("+ CKivGraphicManager::デストラクタ");
  Release();
  g_debugLog.Print("- CKivGraphicManager::デストラクタ");
  --g_nGraphicManagerCount;
  if (g_defaultGd == this) g_defaultGd = nullptr;
}

// Release comes first so that a repeated Init does not overwrite a live device. If a later step
// throws, the old device is therefore already gone.
void CKivGraphicManager::Init(HWND hWnd, int nDispX, int nDispY, int bFullscreen,
                              D3DFORMAT format, DWORD dwD3dDeviceMode, UINT nAdapter) {
  CRokStackTraceScope trace("CKivGraphicManager::Init");
  g_debugLog.Print("+ CKivGraphicManager::Init()");
  Release();
  Direct3DCreate();

  D3DCAPS8 caps;
  std::memset(&caps, 0, sizeof caps);
  g_debugLog.Print("HALデバイスの取得...");
  if (m_pD3d->GetDeviceCaps(nAdapter, D3DDEVTYPE_HAL, &caps) != D3D_OK) {
    g_debugLog.Print("HALデバイス情報の取得に失敗。REFでリトライ");
    RokAssert(m_pD3d->GetDeviceCaps(nAdapter, D3DDEVTYPE_REF, &caps), 0,
              "CKivGraphicManager::Init()  HAL/REFデバイス情報の取得に失敗。");
    g_debugLog.Print("REFデバイスの取得に成功");
    // Only AUTO is turned into REF. A mode the caller chose is still tried as given, even though
    // the HAL query failed.
    if (dwD3dDeviceMode == D3D_DEVICE_MODE_AUTO) {
      g_debugLog.Print("dwD3dDeviceModeをD3D_DEVICE_FLG_REFに設定します");
      dwD3dDeviceMode = D3D_DEVICE_FLG_REF;
    }
  } else {
    g_debugLog.Print("HALデバイスの取得に成功");
  }

  CKivD3dCapsDumper().DumpCapsAll(m_pD3d, &caps);

  if (dwD3dDeviceMode == D3D_DEVICE_MODE_AUTO) {
    dwD3dDeviceMode = D3D_DEVICE_MODE_DEFAULT;
    g_debugLog.Print("dwD3dDeviceModeをD3D_DEVICE_MODE_DEFAULTに設定します");
  }

  D3DDISPLAYMODE dispMode;
  std::memset(&dispMode, 0, sizeof dispMode);
  RokAssert(m_pD3d->GetAdapterDisplayMode(nAdapter, &dispMode), 0,
            "CKivGraphicManager::Init()  ディスプレイモードの取得に失敗。");
  if (const char* text = DisplayFormatText(dispMode.Format))
    g_debugLog.Print("%s", text);
  else
    g_debugLog.Print("dispMode.Format = Unknown(%u)", unsigned(dispMode.Format));
  if (dispMode.Format == D3DFMT_R3G3B2) RokThrow(0, "画面の色を16bit以上にしてください。");

  D3DPRESENT_PARAMETERS present;
  std::memset(&present, 0, sizeof present);
  present.BackBufferWidth = UINT(nDispX);
  present.BackBufferHeight = UINT(nDispY);
  // The back buffer takes the display's current format. The format argument does not reach the
  // device; InitEx just stores it in m_format.
  present.BackBufferFormat = dispMode.Format;
  present.BackBufferCount = 1;
  present.MultiSampleType = D3DMULTISAMPLE_NONE;
  present.SwapEffect = D3DSWAPEFFECT_DISCARD;
  present.hDeviceWindow = hWnd;
  // Only the exact value 1 asks for full screen; any other value, such as 2 or -1, gives a window.
  present.Windowed = bFullscreen == 1 ? FALSE : TRUE;
  InitEx(&present, dwD3dDeviceMode, format, int(nAdapter), nullptr);

  // If A is initialised alone, it becomes the default. Constructing B changes nothing, but B's
  // Init sees a count of 2 and clears the default, so GetDefaultGd throws until some manager runs
  // Init as the only one alive.
  g_defaultGd = g_nGraphicManagerCount == 1 ? this : nullptr;
  InitSprite();
  g_debugLog.Print("- CKivGraphicManager::Init()");
}

// Creates the device from finished present parameters and puts it into its starting state. It
// needs m_pD3d to exist and no device to be held, because D3dCreateDevice overwrites m_pD3dDev;
// Init sees to both. Init also adds the sprite and the default manager, which this method does not
// touch.
void CKivGraphicManager::InitEx(D3DPRESENT_PARAMETERS* pPresent, DWORD dwD3dDeviceMode,
                                D3DFORMAT format, int nAdapter, HWND hWnd) {
  CRokStackTraceScope trace("CKivGraphicManager::InitEx");
  g_debugLog.Print("+ CKivGraphicManager::InitEx()");
  m_nDispX = int(pPresent->BackBufferWidth);
  m_nDispY = int(pPresent->BackBufferHeight);
  m_format = format;
  if (!hWnd) hWnd = pPresent->hDeviceWindow;

  if (dwD3dDeviceMode == D3D_DEVICE_FLG_REF) {
    g_debugLog.Print("dwD3dDeviceModeはD3D_DEVICE_FLG_REFです。");
    if (D3dCreateDevice(D3D_DEVICE_FLG_REF, pPresent, nAdapter, hWnd) != 1)
      RokThrow(0, "Direct3Dデバイスの生成に失敗しました。\r\ndwD3dDeviceMode=0x%08X",
               unsigned(dwD3dDeviceMode));
    m_dwD3dDeviceFlg = D3D_DEVICE_FLG_REF;
  } else {
    DWORD remaining = dwD3dDeviceMode;
    bool created = false;
    // Tries the set bits from lowest to highest and keeps the first device that can be made: 0x6
    // tries 0x2, then 0x4. Clearing each failed bit ends the loop when none is left, and bit
    // becomes 0 once the top bit is shifted out. A mode of 0 makes no attempt and ends in the
    // error below. A bit unknown to D3dCreateDevice throws there, so the higher bits are not
    // tried.
    for (DWORD bit = 1; remaining != 0 && bit != 0; bit <<= 1) {
      if (!(remaining & bit)) continue;
      if (D3dCreateDevice(bit, pPresent, nAdapter, hWnd) == 1) {
        m_dwD3dDeviceFlg = bit;
        created = true;
        break;
      }
      remaining &= ~bit;
    }
    if (!created)
      RokThrow(0, "Direct3Dデバイスの生成に失敗しました。\r\ndwD3dDeviceMode=0x%08X",
               unsigned(dwD3dDeviceMode));
  }

  m_dwAvailableTextureMemory = m_pD3dDev->GetAvailableTextureMem();
  g_debugLog.Print("AvailableTextureMemory = %u KB", unsigned(m_dwAvailableTextureMemory >> 10));
  RokAssert(m_pD3dDev->SetVertexShader(kVertexFormat), 0,
            "CKivGraphicManager::Init()  SetVertexShader()に失敗");
  IDirect3DSurface8* backBuffer = GetBackBuffer();
  HRESULT hr = backBuffer->GetDesc(&m_backBufferDesc);
  // Released before hr is checked, so a failed GetDesc does not leave a reference to the back
  // buffer behind.
  backBuffer->Release();
  RokAssert(hr, 0, "CKivGraphicManager::Init()  GetBackBuffer()->GetDesc()に失敗");
  SetAlphaMode(KIV_ALPHA_OPT_TRANSLUCENT);
  // Opens the scene that UpdateScreen or Release later ends; drawing between frames relies on it.
  RokAssert(m_pD3dDev->BeginScene(), 0, "CKivGraphicManager::Init()  シーンの開始に失敗。");
  Clear(0xFF000000);
  g_debugLog.Print("- CKivGraphicManager::InitEx()");
}

// An existing sprite is kept, so repeated calls are harmless. The sprite belongs to the current
// device, which is why Release drops the two together.
void CKivGraphicManager::InitSprite() {
  if (!m_pD3dDev) RokThrow(0, "CKivGraphicManager::InitSprite()  m_pD3dDevがNULL");
  if (m_pSprite) return;
  RokAssert(D3DXCreateSprite(m_pD3dDev, &m_pSprite), 0,
            "CKivGraphicManager::Init()  D3DXCreateSprite()に失敗");
}

void CKivGraphicManager::Direct3DCreate() {
  CRokStackTraceScope trace("CKivGraphicManager::Direct3DCreate");
  if (m_pD3d) return;
  m_pD3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!m_pD3d)
    RokThrow2(0, 0x12100007, "CKivGraphicManager::Direct3DCreate()  Direct3DCreate8()に失敗。");
}

// Makes one attempt for one flag. A refused device returns 0 so that InitEx can go on to the next
// flag, while an unknown flag throws. m_pD3dDev changes only when the result is 1.
int CKivGraphicManager::D3dCreateDevice(DWORD dwD3dDeviceFlg, D3DPRESENT_PARAMETERS* pPresent,
                                        int nAdapter, HWND hWnd) {
  CRokStackTraceScope trace("CKivGraphicManager::D3dCreateDevice");
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
  DWORD behaviour = 0;
  switch (dwD3dDeviceFlg) {
    case D3D_DEVICE_FLG_TLHAL:
      behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING | kMultithreaded;
      g_debugLog.Print("CKivGraphicManager::D3dCreateDevice()  T&L HALにて試行します。");
      break;
    case D3D_DEVICE_FLG_HAL:
      behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | kMultithreaded;
      g_debugLog.Print("CKivGraphicManager::D3dCreateDevice()  HALにて試行します。");
      break;
    case D3D_DEVICE_FLG_MIXED:
      behaviour = D3DCREATE_MIXED_VERTEXPROCESSING | kMultithreaded;
      g_debugLog.Print(
          "CKivGraphicManager::D3dCreateDevice()  ソフト＆ハードの混合にて試行します。");
      break;
    case D3D_DEVICE_FLG_REF:
      type = D3DDEVTYPE_REF;
      behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | kMultithreaded;
      g_debugLog.Print("CKivGraphicManager::D3dCreateDevice()  REFにて試行します。");
      break;
    default:
      RokThrow(0,
               "CKivGraphicManager::D3dCreateDevice() 不明なデバイスフラグです。"
               "(dwD3dDeviceFlg=0x%08X)",
               unsigned(dwD3dDeviceFlg));
  }
  IDirect3DDevice8* device = nullptr;
  if (m_pD3d->CreateDevice(UINT(nAdapter), type, hWnd, behaviour, pPresent, &device) < 0) {
    g_debugLog.Print("CKivGraphicManager::D3dCreateDevice()  失敗。");
    return 0;
  }
  m_pD3dDev = device;
  g_debugLog.Print("CKivGraphicManager::D3dCreateDevice()  成功。");
  return 1;
}

// Lets go of things in order of dependence: the open scene, registered objects, sprite, device,
// then the Direct3D object. Null members are skipped, so it can also run on a manager that was
// never initialised.
void CKivGraphicManager::Release() {
  CRokStackTraceScope trace("CKivGraphicManager::Release");
  g_debugLog.Print("+ CKivGraphicManager::Release()");
  if (m_pD3dDev) m_pD3dDev->EndScene();
  g_debugLog.Print("自動開放処理を開始します。（リファレンス数：%d）",
                   int(m_autoReleaseMap.size()));
  // The first entry is looked up anew on each turn, and its key copied, because an object's
  // Release may call RmRefOfAutoRelease and make a kept iterator invalid.
  while (!m_autoReleaseMap.empty()) {
    auto first = m_autoReleaseMap.begin();
    uintptr_t key = first->first;
    first->second->Release();
    // An object that forgot to unregister is dropped here, so that the loop
    // ends and it is not released a second time.
    auto again = m_autoReleaseMap.find(key);
    if (again != m_autoReleaseMap.end()) m_autoReleaseMap.erase(again);
  }
  g_debugLog.Print("自動開放処理を完了しました。");
  ReleaseAndClear(m_pSprite);
  ReleaseAndClear(m_pD3dDev);
  ReleaseAndClear(m_pD3d);
  g_debugLog.Print("- CKivGraphicManager::Release()");
}

void CKivGraphicManager::Clear(D3DCOLOR color) {
  CRokStackTraceScope trace("CKivGraphicManager::Clear");
  Paint(nullptr, color);
}

// Fills colour only: D3DCLEAR_TARGET leaves depth and stencil alone, so 1.0f and 0 have no effect.
// A null rectangle, as Clear passes, covers the whole viewport.
void CKivGraphicManager::Paint(RECT* pRect, D3DCOLOR color) {
  CRokStackTraceScope trace("CKivGraphicManager::Paint");
  if (!m_pD3dDev) RokThrow(0, "CKivGraphicManager::Paint()  m_pD3dDevがNULL");
  if (pRect)
    m_pD3dDev->Clear(1, pRect, D3DCLEAR_TARGET, color, 1.0f, 0);
  else
    m_pD3dDev->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
}

void CKivGraphicManager::Paint(int left, int top, int right, int bottom, D3DCOLOR color) {
  RECT rect = {left, top, right, bottom};
  Paint(&rect, color);
}

// The state stays on the device for later drawing until it is changed again. The mode is recorded
// after the switch, so an unknown option leaves m_dwAlphaMode as it was.
void CKivGraphicManager::SetAlphaMode(DWORD dwAlphaOption) {
  if (!m_pD3dDev) RokThrow(0, "CKivGraphicManager::SetAlphaMode()  m_pD3dDevがNULL");
  IDirect3DDevice8* dev = m_pD3dDev;
  switch (dwAlphaOption) {
    case KIV_ALPHA_OPT_NONE:
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
      break;
    case KIV_ALPHA_OPT_TRANSLUCENT:
      SetTranslucentStage(dev);
      // The result is source * a + target * (1 - a). A source of 200 over a target of 100 with a =
      // 0.25 gives 50 + 75 = 125.
      SetBlend(dev, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA);
      break;
    case KIV_ALPHA_OPT_ADD:
      SetTranslucentStage(dev);
      SetBlend(dev, D3DBLEND_ONE, D3DBLEND_ONE);
      break;
    case KIV_ALPHA_OPT_INVSRC:
    case KIV_ALPHA_OPT_INVSRC2:
      SetTranslucentStage(dev);
      SetBlend(dev, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR);
      break;
    case KIV_ALPHA_OPT_ALPHATEST:
      dev->SetRenderState(D3DRS_ALPHAREF, 1);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      break;
    default:
      RokThrow(0, "CKivGraphicManager::SetAlphaMode()  アルファオプション %u は不明なオプションです。",
               unsigned(dwAlphaOption));
  }
  m_dwAlphaMode = dwAlphaOption;
}

// The scene has to end before Present, and a new one begins at once so that callers can go on
// drawing. Init chooses D3DSWAPEFFECT_DISCARD, which leaves the back buffer's content undefined
// after Present, so each frame must be painted in full.
void CKivGraphicManager::UpdateScreen() {
  if (!m_pD3dDev) RokThrow(0, "CKivGraphicManager::UpdateScreen()  m_pD3dDevがNULL");
  m_pD3dDev->EndScene();
  m_pD3dDev->Present(nullptr, nullptr, nullptr, nullptr);
  RokAssert(m_pD3dDev->BeginScene(), 0, "CKivGraphicManager::BeginScene()  シーンの開始に失敗。");
}

void CKivGraphicManager::SpriteBegin() {
  if (m_pSprite) m_pSprite->Begin();
}

void CKivGraphicManager::SpriteEnd() {
  if (m_pSprite) m_pSprite->End();
}

// Needs a sprite, and throws without one, whereas SpriteBegin and SpriteEnd then do nothing.
void CKivGraphicManager::SpriteDraw(CKivTexture* pTexture, float x, float y,
                                    const RECT* pSrcRect, D3DCOLOR color, float fScaleX,
                                    float fScaleY, float fRotationCenterX,
                                    float fRotationCenterY, float fAngle) {
  if (!m_pSprite)
    RokThrow(99,
             "CKivGraphicManage::SpriteDraw()  "
             "スプライトが無効になっているか、スプライトの初期化に失敗しました。");
  pTexture->CreateCheck();
  if (!pTexture->m_pTexture)
    RokThrow(99,
             "CKivGraphicManage::SpriteDraw()  IDirect3DTexture8 がNULLです。"
             "テクスチャが初期化されていない可能性があります。");
  RECT whole = {0, 0, LONG(pTexture->GetBmpWidth()), LONG(pTexture->GetBmpHeight())};
  const RECT& src = pSrcRect ? *pSrcRect : whole;
  D3DXVECTOR2 scaling(fScaleX, fScaleY);
  D3DXVECTOR2 translation(x, y);
  // The rotation centre is given as fractions of the source rectangle and turned into pixels after
  // scaling: a 64 x 32 source at scale 2 with 0.5 and 0.5 gives (64, 32).
  D3DXVECTOR2 centre(float(src.right - src.left) * fRotationCenterX * fScaleX,
                     float(src.bottom - src.top) * fRotationCenterY * fScaleY);
  // Degrees become radians with the sign reversed: 90 gives about -1.5708.
  float rotation = -fAngle * kPi / 180.0f;
  pTexture->CreateCheck();
  RokAssert(m_pSprite->Draw(pTexture->m_pTexture, &src, &scaling, &centre, rotation,
                            &translation, color),
            0, "CKivImage::Draw()  m_pSprite->Draw()に失敗");
}

// The returned surface carries a reference that the caller must release, as InitEx and
// SetRenderBackBuffer do.
IDirect3DSurface8* CKivGraphicManager::GetBackBuffer() {
  // Reached by drawing into an image after the manager was released.
  if (!m_pD3dDev) RokThrow(0, "CKivGraphicManager::GetBackBuffer()  m_pD3dDevがNULL");
  IDirect3DSurface8* surface = nullptr;
  RokAssert(m_pD3dDev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface), 0,
            "CKivGraphicManager::GetBackBuffer()  GetBackBuffer()に失敗");
  return surface;
}

void CKivGraphicManager::SetRenderBackBuffer() {
  IDirect3DSurface8* surface = GetBackBuffer();
  // The null second argument leaves drawing without a depth buffer. The device keeps its own
  // reference to the target, so ours can be released straight after.
  m_pD3dDev->SetRenderTarget(surface, nullptr);
  surface->Release();
}

// Objects are keyed by address, and registering one twice throws. An object must be unregistered
// before it is destroyed, or Release would call through a dangling pointer.
void CKivGraphicManager::AddRefOfAutoRelease(CRokReleaseBase* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (m_autoReleaseMap.count(key))
    RokThrow(0, "既にリファレンス 0x%08" PRIxPTR " は存在します。", key);
  m_autoReleaseMap.emplace(key, p);
}

// Removing an object that is not registered does nothing, so it may be called again after the
// entry has gone.
void CKivGraphicManager::RmRefOfAutoRelease(CRokReleaseBase* p) {
  m_autoReleaseMap.erase(reinterpret_cast<uintptr_t>(p));
}

// Throws instead of returning null, so callers such as CKivDrawLine::InitCheck use the result
// without testing it.
CKivGraphicManager* GetDefaultGd() {
  CRokStackTraceScope trace("CKivGraphicManager::GetDefaultGd");
  if (!g_defaultGd)
    RokThrow2(0, 0x12100006,
              "CKivGraphicManager のインスタンスが存在しないか複数存在するため省略する事は出来ません。");
  return g_defaultGd;
}
