/*
 * Wraps a Direct3D 8 texture and its level 0 surface: loads or creates it, draws it as a quad of
 * two triangles, and paints into it. Drawing and painting first pass CreateCheck(), which also
 * fetches the current device, and LockedCheck(). The picture's size in m_imgInfo can be smaller
 * than the allocated texture, so texture coordinates are scaled by the ratio of the two. Painting
 * goes through the device for render targets and through CKivBitmapData for other textures.
 */
#include <kiv/image/texture.h>

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/image/bitmap_data.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.1415926f;  // the value the sprite's angles use too
// Pixels added to the x and y of vertices before they are drawn.
constexpr float kRevise = -0.75f;

struct LoadFailure {
  HRESULT result;
  int libCode;
  const char* format;
};

const LoadFailure kLoadFailures[] = {
    {E_OUTOFMEMORY, 0x201, "%s の読み込みに失敗。VRAMまたはメモリが不足しています。"},
    {D3DERR_OUTOFVIDEOMEMORY, 0x202, "%s の読み込みに失敗。VRAMが不足しています。"},
    {D3DERR_NOTAVAILABLE, 0x202, "%s の読み込みに失敗。(DxErr=D3DERR_NOTAVAILABLE)"},
    {D3DERR_INVALIDCALL, 0x202, "%s の読み込みに失敗。(DxErr=D3DERR_INVALIDCALL)"},
    {D3DXERR_INVALIDDATA, 0x202, "%s の読み込みに失敗。(DxErr=D3DXERR_INVALIDDATA)"},
};

[[noreturn]] void RaiseLoadFailure(HRESULT hr, const char* szFileName) {
  const char* name = szFileName ? szFileName : "";
  // A result that is not in the table falls through to the general code 0x203.
  for (const LoadFailure& f : kLoadFailures)
    if (f.result == hr) RokThrow2(hr, f.libCode, f.format, name);
  RokThrow2(hr, 0x203, "CKivImage::CreateFromFile()  D3DXCreateTextureFromFileEx(%s)に失敗", name);
}

// Turns a point about (cx, cy) by `radians`, counter-clockwise on a screen
// whose y axis points down.
void Turn(ROK_VERTEX& v, float cx, float cy, float c, float s) {
  // Both distances are taken before v changes, since y needs the old x. At 90 degrees (c = 0, s =
  // 1) a point 10 to the right of the centre moves to 10 above it.
  float dx = v.x - cx, dy = v.y - cy;
  v.x = cx + dx * c + dy * s;
  v.y = cy - dx * s + dy * c;
}

}  // namespace

CKivTexture::CKivTexture()
    : m_pGd(nullptr),
      m_pD3dDev(nullptr),
      m_pTexture(nullptr),
      m_pSurface(nullptr),
      m_colorKey(0xFFFF00FF),
      m_bRenderTarget(0),
      m_bLocked(0),
      m_pInternalBitmapData(nullptr) {
  std::memset(&m_imgInfo, 0, sizeof m_imgInfo);
}

CKivTexture::~CKivTexture() { Release(); }

// Copies the settings and the picture's size but not the texture: the copy has none until it is
// created or loaded, and CreateCheck() raises before then. Copying the pointers without adding
// references would release them twice.
CKivTexture::CKivTexture(const CKivTexture& other)
    : m_pGd(other.m_pGd),
      m_pD3dDev(other.m_pD3dDev),
      m_pTexture(nullptr),
      m_pSurface(nullptr),
      m_imgInfo(other.m_imgInfo),
      m_colorKey(other.m_colorKey),
      m_bRenderTarget(other.m_bRenderTarget),
      m_bLocked(0),
      m_pInternalBitmapData(nullptr) {}

CKivTexture& CKivTexture::operator=(const CKivTexture& other) {
  // Without this, Release() below would destroy the texture of an object assigned to itself.
  if (this == &other) return *this;
  Release();
  m_pGd = other.m_pGd;
  m_pD3dDev = other.m_pD3dDev;
  m_imgInfo = other.m_imgInfo;
  m_colorKey = other.m_colorKey;
  m_bRenderTarget = other.m_bRenderTarget;
  m_bLocked = 0;
  return *this;
}

void CKivTexture::Init(CKivGraphicManager* pGd) {
  m_pGd = pGd;
  m_pD3dDev = pGd ? pGd->GetD3dDevice() : nullptr;
}

// Can be called repeatedly, since each pointer is nulled. The bitmap data was built on this
// object, so it goes before the texture. The graphic manager, device and m_imgInfo stay.
void CKivTexture::Release() {
  delete m_pInternalBitmapData;
  m_pInternalBitmapData = nullptr;
  if (m_pTexture) {
    m_pTexture->Release();
    m_pTexture = nullptr;
  }
  if (m_pSurface) {
    m_pSurface->Release();
    m_pSurface = nullptr;
  }
}

void CKivTexture::InitCheck() {
  if (!m_pGd) m_pGd = GetDefaultGd();
  // The manager's device of now: it may have been initialised again since.
  m_pD3dDev = m_pGd->GetD3dDevice();
}

void CKivTexture::CreateCheck() {
  InitCheck();
  if (!m_pTexture)
    RokThrow(0,
             "CKivTexture 未作成であるにも関わらず操作を行おうとしました。"
             "Create()系メソッドを呼んでください。");
}

void CKivTexture::LockedCheck() {
  if (m_bLocked == 1)
    RokThrow(0,
             "CKivTexture ロックされています。ロックを開放してください。\r\n\r\n"
             "考えられる可能性 :\r\n  CKivInternalBitmapData::Release() の呼び出し漏れ。");
}

void CKivTexture::GenerateEqVertexColors(VERTEX_COLORS* pColors, D3DCOLOR color) {
  pColors->leftTop = pColors->leftBottom = pColors->rightTop = pColors->rightBottom = color;
}

// GetSurfaceLevel() adds a reference, which Release() gives back. m_pSurface must be null here, or
// the earlier reference would be lost.
void CKivTexture::_GetSurface() {
  RokAssert(m_pTexture->GetSurfaceLevel(0, &m_pSurface), 0,
            "CKivTexture::GetSurface()  GetSurfaceLevel()に失敗");
}

void CKivTexture::CreateTextureFromFileEx(const char* szFileName, int nWidth, int nHeight,
                                          int bRenderTarget, D3DCOLOR colorKey, DWORD dwFilter,
                                          DWORD dwMipFilter) {
  InitCheck();
  // The old texture goes first, so a failed load leaves the object without one.
  Release();
  m_colorKey = colorKey;
  m_bRenderTarget = bRenderTarget;
  DWORD usage = bRenderTarget ? D3DUSAGE_RENDERTARGET : 0;
  // Direct3D allows render targets only in the default pool; managed textures are restored by the
  // runtime after a device reset.
  D3DPOOL pool = bRenderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  IDirect3DTexture8* texture = nullptr;
  // Size 0 takes the file's own. m_imgInfo receives the picture's size, not that of the allocated
  // texture.
  HRESULT hr = D3DXCreateTextureFromFileExA(m_pD3dDev, szFileName, UINT(nWidth), UINT(nHeight),
                                            D3DX_DEFAULT, usage, m_pGd->GetFormat(), pool,
                                            dwFilter, dwMipFilter, colorKey, &m_imgInfo, nullptr,
                                            &texture);
  if (hr != D3D_OK) {
    if (texture) texture->Release();
    RaiseLoadFailure(hr, szFileName);
  }
  m_pTexture = texture;
  _GetSurface();
}

void CKivTexture::CreateTextureFromFile(const char* szFileName, int bRenderTarget,
                                        D3DCOLOR colorKey) {
  CreateTextureFromFileEx(szFileName, 0, 0, bRenderTarget, colorKey, D3DX_FILTER_NONE,
                          D3DX_FILTER_NONE);
}

void CKivTexture::Create(int nWidth, int nHeight, int bRenderTarget) {
  g_debugLog.Print("+ CKivTexture::Create()");
  InitCheck();
  Release();
  if (nWidth < 1) nWidth = m_pGd->GetDispX();
  if (nHeight < 1) nHeight = m_pGd->GetDispY();
  // The size asked for; D3DX may allocate a larger texture, which AllocatedSize() reports.
  m_imgInfo.Width = UINT(nWidth);
  m_imgInfo.Height = UINT(nHeight);
  if (bRenderTarget == 1)
    RokAssert(D3DXCreateTexture(m_pD3dDev, UINT(nWidth), UINT(nHeight), D3DX_DEFAULT,
                                D3DUSAGE_RENDERTARGET, m_pGd->GetFormat(), D3DPOOL_DEFAULT,
                                &m_pTexture),
              0, "CKivTexture::Create()  D3DXCreateTexture(VRAM)に失敗");
  else
    RokAssert(D3DXCreateTexture(m_pD3dDev, UINT(nWidth), UINT(nHeight), D3DX_DEFAULT, 0,
                                m_pGd->GetFormat(), D3DPOOL_MANAGED, &m_pTexture),
              0, "CKivTexture::Create()  D3DXCreateTexture(SYSMEM)に失敗");
  // Clear(0) reaches Paint(), which picks its path by this flag and, for a render target, needs
  // m_pSurface: both must be set before it.
  m_bRenderTarget = bRenderTarget;
  _GetSurface();
  Clear(0);
  g_debugLog.Print("- CKivTexture::Create()");
}

// Reads the real size of level 0. It does not check for a texture, so callers run CreateCheck()
// first.
void CKivTexture::AllocatedSize(float* pWidth, float* pHeight) {
  D3DSURFACE_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  m_pTexture->GetLevelDesc(0, &desc);
  *pWidth = float(desc.Width);
  *pHeight = float(desc.Height);
}

void CKivTexture::GetBmpVertexs(KIV_SQUARE_VERTEXS* pVertexs) {
  CreateCheck();
  float tw, th;
  AllocatedSize(&tw, &th);
  float w = float(m_imgInfo.Width), h = float(m_imgInfo.Height);
  // A 100 x 60 picture in a 128 x 64 texture ends at u = 0.78125 and v = 0.9375.
  float umax = w / tw, vmax = h / th;
  ROK_VERTEX* v = pVertexs->v;
  // Corners run clockwise from the top left, so that a triangle fan covers the quad.
  KivVertexGen(&v[0], 0, 0, 0, 0, 0xFFFFFFFF, 0, 1);
  KivVertexGen(&v[1], w, 0, umax, 0, 0xFFFFFFFF, 0, 1);
  KivVertexGen(&v[2], w, h, umax, vmax, 0xFFFFFFFF, 0, 1);
  KivVertexGen(&v[3], 0, h, 0, vmax, 0xFFFFFFFF, 0, 1);
}

void CKivTexture::Draw(float x, float y, D3DCOLOR color) {
  KIV_SQUARE_VERTEXS square;
  GetBmpVertexs(&square);
  KivMoveVertexs(square.v, x, y, 4);
  for (ROK_VERTEX& v : square.v) v.color = color;
  Draw(&square, 1);
}

void CKivTexture::Draw(KIV_SQUARE_VERTEXS* pVertexs, int bVertexRevise) {
  Draw(pVertexs->v, 2, bVertexRevise);
}

void CKivTexture::Draw(ROK_VERTEX* pVertices, UINT nPrimitiveCount, int bVertexRevise) {
  CreateCheck();
  LockedCheck();
  // Moves the caller's own vertices, so an array drawn twice with this flag shifts twice. A fan of
  // n triangles has n + 2 vertices: 4 for the 2 of a quad.
  if (bVertexRevise) KivMoveVertexs(pVertices, kRevise, kRevise, int(nPrimitiveCount + 2));
  RokAssert(m_pD3dDev->SetTexture(0, m_pTexture), 0,
            "CKivImage::TextureDrawPrimitive()  SetTexture()に失敗");
  DrawPrimitiveUP(D3DPT_TRIANGLEFAN, nPrimitiveCount, pVertices, sizeof(ROK_VERTEX));
}

// Sets no texture itself, so it draws with the one already on the device.
void CKivTexture::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT nPrimitiveCount,
                                  const void* pVertexData, UINT nStride) {
  CreateCheck();
  LockedCheck();
  RokAssert(m_pD3dDev->DrawPrimitiveUP(type, nPrimitiveCount, pVertexData, nStride), 0,
            "CKivImage::TextureDrawPrimitive()  DrawPrimitiveUP()に失敗");
}

void CKivTexture::TextureDraw(float x, float y, RECT* pSrcRect, float fScaleX, float fScaleY,
                              float fRotationCenterX, float fRotationCenterY, float fAngle,
                              VERTEX_COLORS* pColors, DWORD dwAlphaOption) {
  CreateCheck();
  LockedCheck();
  float w = float(m_imgInfo.Width), h = float(m_imgInfo.Height);
  float tw, th;
  AllocatedSize(&tw, &th);
  float umax = w / tw, vmax = h / th;
  float uL = 0, uR = umax, vT = 0, vB = vmax;
  if (pSrcRect) {
    // w and h must still be the picture's size here; they become the rectangle's below. A left of
    // 50 in a picture 100 wide, held in 128, gives 0.5 * 0.78125 = 0.390625, which is 50 / 128.
    uL = float(pSrcRect->left) / w * umax;
    uR = float(pSrcRect->right) / w * umax;
    vT = float(pSrcRect->top) / h * vmax;
    vB = float(pSrcRect->bottom) / h * vmax;
    w = float(pSrcRect->right - pSrcRect->left);
    h = float(pSrcRect->bottom - pSrcRect->top);
  }
  float left = x + kRevise, top = y + kRevise;
  float right = left + w * fScaleX, bottom = top + h * fScaleY;
  KIV_SQUARE_VERTEXS q;
  KivVertexGen(&q.v[0], left, top, uL, vT, pColors->leftTop, 0, 1);
  KivVertexGen(&q.v[1], right, top, uR, vT, pColors->rightTop, 0, 1);
  KivVertexGen(&q.v[2], right, bottom, uR, vB, pColors->rightBottom, 0, 1);
  KivVertexGen(&q.v[3], left, bottom, uL, vB, pColors->leftBottom, 0, 1);
  if (fAngle != 0) {
    // The centre is a fraction of the scaled quad, 0.5 being its middle, and is measured from the
    // shifted corner so that it moves with the quad.
    float cx = left + w * fScaleX * fRotationCenterX;
    float cy = top + h * fScaleY * fRotationCenterY;
    float radians = fAngle * kPi / 180.0f;
    float c = std::cos(radians), s = std::sin(radians);
    for (ROK_VERTEX& v : q.v) Turn(v, cx, cy, c, s);
  }
  m_pGd->SetAlphaMode(dwAlphaOption);
  Draw(q.v, 2, 1);
}

void CKivTexture::TextureDraw(float x, float y, RECT* pSrcRect, float fScaleX, float fScaleY,
                              D3DCOLOR color, DWORD dwAlphaOption) {
  VERTEX_COLORS colors;
  GenerateEqVertexColors(&colors, color);
  TextureDraw(x, y, pSrcRect, fScaleX, fScaleY, 0.5f, 0.5f, 0, &colors, dwAlphaOption);
}

// Leaves this texture as the target, with no depth buffer; restoring the earlier target is up to
// the caller, as Paint() does.
void CKivTexture::SetRender() {
  CreateCheck();
  LockedCheck();
  RokAssert(m_pD3dDev->SetRenderTarget(m_pSurface, nullptr), 0,
            "CKivTexture::SetRender()  SetRenderTarget()に失敗");
}

void CKivTexture::Clear(D3DCOLOR color) { Paint(nullptr, color); }

// Fills with the colour key at alpha 0: 0xFFFF00FF becomes 0x00FF00FF.
void CKivTexture::Clear() { Clear(m_colorKey & 0x00FFFFFF); }

void CKivTexture::Paint(RECT* pRect, D3DCOLOR color) {
  CreateCheck();
  LockedCheck();
  if (m_bRenderTarget == 1) {
    IDirect3DSurface8* old = nullptr;
    m_pD3dDev->GetRenderTarget(&old);
    SetRender();
    m_pGd->Paint(pRect, color);
    HRESULT hr = m_pD3dDev->SetRenderTarget(old, nullptr);
    // GetRenderTarget() added a reference. It is given back before the result is checked, since
    // RokAssert() can raise.
    if (old) old->Release();
    RokAssert(hr, 0, "CKivTexture::Clear()  レンダーを戻すのに失敗");
    return;
  }
  CKivBitmapData* data = GetIternalBitmapData();
  if (pRect)
    data->Fill(color, *pRect);
  else
    data->Fill(color);
}

void CKivTexture::Clear__(D3DCOLOR color) {
  if (m_bRenderTarget == 1) {
    Paint(nullptr, color);
    return;
  }
  CreateCheck();
  LockedCheck();
  GetIternalBitmapData()->Fill(color);
}

// Adds no reference: the pointer is good only until this object releases or replaces its texture.
IDirect3DTexture8* CKivTexture::GetDirect3dTexturePtr() {
  CreateCheck();
  return m_pTexture;
}

IDirect3DSurface8* CKivTexture::GetSurfacePtr() {
  CreateCheck();
  return m_pSurface;
}

// Made at first use, then kept until Release() deletes it.
CKivBitmapData* CKivTexture::GetIternalBitmapData() {
  if (!m_pInternalBitmapData) m_pInternalBitmapData = new CKivBitmapData(this, nullptr);
  return m_pInternalBitmapData;
}
