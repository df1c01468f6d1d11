#include <kiv/image/bitmap_data.h>

#include <kiv/core/exception.h>
#include <kiv/image/texture.h>
#include <kiv/platform/d3dx8.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {
constexpr const char* kLockFailed = "CKivBitmapData::CKivBitmapData()  pSurface->LockRect()に失敗";
}  // namespace

CKivBitmapData::CKivBitmapData()
    : m_pSurface(nullptr),
      m_pRect(nullptr),
      m_pTexture(nullptr),
      m_bLocked(0),
      m_nWidth(-1),
      m_nHeight(-1),
      m_pBits(nullptr),
      m_nPitch(-1) {}

CKivBitmapData::CKivBitmapData(CKivTexture* pTexture, const RECT* pRect) : CKivBitmapData() {
  Init(pTexture, pRect);
}

CKivBitmapData::CKivBitmapData(IDirect3DSurface8* pSurface, int nWidth, int nHeight,
                               const RECT* pRect)
    : CKivBitmapData() {
  Init(pSurface, nWidth, nHeight, pRect);
}

CKivBitmapData::~CKivBitmapData() {
  // No raising from a destructor: a failed unlock here is left unreported.
  if (m_pSurface && m_bLocked) {
    m_pSurface->UnlockRect();
    SetTextureLock(0);
    m_bLocked = 0;
  }
}

// The texture is checked before its surface and size are read from it.
void CKivBitmapData::Init(CKivTexture* pTexture, const RECT* pRect) {
  pTexture->CreateCheck();
  _Init(pTexture, pTexture->m_pSurface, int(pTexture->GetBmpWidth()),
        int(pTexture->GetBmpHeight()), pRect);
}

void CKivBitmapData::Init(IDirect3DSurface8* pSurface, int nWidth, int nHeight,
                          const RECT* pRect) {
  _Init(nullptr, pSurface, nWidth, nHeight, pRect);
}

// The rectangle is kept as a pointer and read only in Lock, so the caller's RECT must live at
// least until then. Null stands for the whole surface.
void CKivBitmapData::_Init(CKivTexture* pTexture, IDirect3DSurface8* pSurface, int nWidth,
                           int nHeight, const RECT* pRect) {
  m_pTexture = pTexture;
  m_pSurface = pSurface;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_pRect = pRect;
  m_bLocked = 0;
  m_pBits = nullptr;
}

void CKivBitmapData::InitChk() {
  if (!m_pSurface)
    RokThrow(0,
             "CKivBitmapData: 引数なしコンストラクタ呼び出しの場合は Init() "
             "メソッドを呼んでください。");
}

void CKivBitmapData::SetupLockedRect(D3DLOCKED_RECT locked) {
  m_nPitch = locked.Pitch;
  m_pBits = locked.pBits;
}

// Data made from a bare surface has no texture to keep informed.
void CKivBitmapData::SetTextureLock(int bLocked) {
  if (m_pTexture) m_pTexture->m_bLocked = bLocked;
}

void CKivBitmapData::Lock(DWORD dwFlags) {
  InitChk();
  if (m_bLocked) return;
  D3DSURFACE_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  m_pSurface->GetDesc(&desc);
  if (desc.Usage & D3DUSAGE_RENDERTARGET)
    RokThrow(0,
             "レンダリングターゲットな CKivImage の BitmapData は取得・変更出来ません。"
             "他の CKivImage へのコピーを行ってから取得・変更してください。");
  D3DLOCKED_RECT locked;
  std::memset(&locked, 0, sizeof locked);
  RokAssert(m_pSurface->LockRect(&locked, m_pRect, dwFlags), 0, kLockFailed);
  SetTextureLock(1);
  SetupLockedRect(locked);
  m_bLocked = 1;
}

// Pointers obtained from GetLine or GetPtr are no longer valid after this. Without a lock it does
// nothing, so calling it twice is allowed.
void CKivBitmapData::Unlock() {
  InitChk();
  if (!m_bLocked) return;
  RokAssert(m_pSurface->UnlockRect(), 0,
            "CKivBitmapData::CKivBitmapData()  pSurface->UnlockRect()に失敗");
  SetTextureLock(0);
  m_bLocked = 0;
  m_pBits = nullptr;
}

void CKivBitmapData::Release() { Unlock(); }

// Locks before it tests y, so the surface stays locked even when null is returned, and the caller
// still has to unlock.
DWORD* CKivBitmapData::GetLine(int y, DWORD dwFlags) {
  Lock(dwFlags);
  if (y < 0 || y >= m_nHeight) return nullptr;
  return reinterpret_cast<DWORD*>(static_cast<BYTE*>(m_pBits) + ptrdiff_t(y) * m_nPitch);
}

DWORD* CKivBitmapData::GetHorizontalLine(int y, DWORD dwFlags) { return GetLine(y, dwFlags); }

DWORD* CKivBitmapData::GetPtr(int x, int y, DWORD dwFlags) {
  Lock(dwFlags);
  if (x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight) return nullptr;
  // The pitch counts bytes and may exceed the width times 4, so the line is found in bytes and x
  // is added in pixels. With a pitch of 512, the point (5, 3) lies at byte 3 * 512 + 5 * 4 = 1556.
  return reinterpret_cast<DWORD*>(static_cast<BYTE*>(m_pBits) + ptrdiff_t(y) * m_nPitch) + x;
}

// A point outside raises an error, and the locker unlocks on the way out. The pixel is copied into
// the result before the unlock.
DWORD CKivBitmapData::Get(int x, int y) {
  InitChk();
  CKivBitmapDataLocker locker(*this, D3DLOCK_READONLY);
  DWORD* p = GetPtr(x, y, 0);
  if (!p) RokThrow(0x12800003, "CKivInternalBitmapData::Get(%d,%d) は失敗しました。", x, y);
  return *p;
}

// Reports a point outside through pbSuccess instead of raising. The flag is needed because the 0
// returned then can also be a real pixel.
DWORD CKivBitmapData::GetNE(int x, int y, int* pbSuccess) {
  InitChk();
  Lock(D3DLOCK_READONLY);
  DWORD* p = GetPtr(x, y, 0);
  DWORD value = p ? *p : 0;
  Unlock();
  *pbSuccess = p ? 1 : 0;
  return value;
}

// A point outside the bitmap is ignored without an error.
void CKivBitmapData::Set(int x, int y, DWORD color) {
  InitChk();
  CKivBitmapDataLocker locker(*this, 0);
  if (DWORD* p = GetPtr(x, y, 0)) *p = color;
}

namespace {
// One line of n pixels in one colour, at the speed of a block fill: by bytes
// when the colour's four bytes are one (black, white, clear), else by copies
// of the line's own start, doubling.
void FillLine(DWORD* line, LONG n, DWORD color) {
  if (n <= 0) return;
  if ((color & 0xFF) * 0x01010101u == color) {
    std::memset(line, int(color & 0xFF), size_t(n) * sizeof(DWORD));
    return;
  }
  LONG done = std::min<LONG>(n, 16);
  for (LONG x = 0; x < done; ++x) line[x] = color;
  while (done < n) {
    LONG k = std::min(done, n - done);
    std::memcpy(line + done, line, size_t(k) * sizeof(DWORD));
    done += k;
  }
}

// The part of `rect` inside a width x height area; false when none is (also
// for a rectangle upside down, whose lines are none).
bool ClipToArea(RECT& rect, LONG width, LONG height) {
  if (rect.left >= width || rect.top >= height) return false;
  if (rect.left < 0) rect.left = 0;
  if (rect.top < 0) rect.top = 0;
  if (rect.right > width) rect.right = width;
  if (rect.bottom > height) rect.bottom = height;
  return rect.right > rect.left && rect.bottom > rect.top;
}

// Fills `rect` (clipped to the area) by one operation of the device, with
// the failures of a lock of the surface: the device then keeps knowing where
// the surface is untouched, so that a new image's clear to black costs no
// pass over its memory. False, with nothing done, where only a lock of the
// caller's would tell what to do (a render target, a surface that is not a
// lockable 32-bit one, a rectangle outside the area).
bool FillByDevice(IDirect3DSurface8* surface, const RECT* origin, LONG width, LONG height,
                  DWORD color, RECT rect) {
  D3DSURFACE_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  if (FAILED(surface->GetDesc(&desc)) || (desc.Usage & D3DUSAGE_RENDERTARGET) ||
      desc.Pool == D3DPOOL_DEFAULT ||
      (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
    return false;
  if (!ClipToArea(rect, width, height)) return false;
  if (origin) {
    rect.left += origin->left, rect.right += origin->left;
    rect.top += origin->top, rect.bottom += origin->top;
  }
  const RECT one{0, 0, 1, 1};
  RokAssert(D3DXLoadSurfaceFromMemory(surface, nullptr, &rect, &color, D3DFMT_A8R8G8B8, 4, nullptr,
                                      &one, D3DX_FILTER_POINT, 0),
            0, kLockFailed);
  return true;
}
}  // namespace

void CKivBitmapData::Fill(DWORD color) { Fill(color, RECT{0, 0, m_nWidth, m_nHeight}); }

void CKivBitmapData::Fill(DWORD color, RECT rect) {
  InitChk();
  // Within a lock the caller holds, the pixels are written through it.
  if (!m_bLocked && FillByDevice(m_pSurface, m_pRect, m_nWidth, m_nHeight, color, rect)) return;
  CKivBitmapDataLocker locker(*this, 0);
  if (!ClipToArea(rect, m_nWidth, m_nHeight)) return;
  for (LONG y = rect.top; y < rect.bottom; ++y) FillLine(GetLine(y, 0) + rect.left, rect.right - rect.left, color);
}

CKivLockedRectIterator::CKivLockedRectIterator(IDirect3DSurface8* pSurface, int nWidth,
                                               int nHeight, const RECT* pRect) {
  Init(pSurface, nWidth, nHeight, pRect);
}

CKivLockedRectIterator::~CKivLockedRectIterator() = default;

// The unlock at the end of the scope also ends a lock that was held before it, since locks are not
// counted.
CKivBitmapDataLocker::CKivBitmapDataLocker(CKivBitmapData& data, DWORD dwFlags) : m_pData(&data) {
  data.Lock(dwFlags);
}

// Destructors are noexcept by default, and an error raised by Unlock would then end the process;
// noexcept(false) lets it reach the caller.
CKivBitmapDataLocker::~CKivBitmapDataLocker() noexcept(false) {
  // While an exception is leaving, a second one would end the process.
  if (std::uncaught_exceptions() > 0) {
    try {
      m_pData->Unlock();
    } catch (...) {
    }
    return;
  }
  m_pData->Unlock();
}
