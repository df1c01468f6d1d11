/*
 * Fades, animates and places images, with CKivImage::Draw() doing the drawing. The fader turns a
 * frame count into an alpha: Setup() comes first, FadeIn() and FadeOut() mark points on that
 * count, and each DoDraw() both draws and advances it. The animator cuts a sheet from the
 * process's cacher into equal cells and steps through them. Fader and animator only borrow their
 * images, which must outlive their use.
 */
#include <kiv/image/image_fader.h>

#include <kiv/core/exception.h>

#include "process_cacher.h"

#include <cstdint>

namespace {

// An all-zero rectangle stands for the whole image; callers then pass a null rectangle.
bool IsEmpty(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

int ClampAlpha(int64_t alpha) { return alpha < 0 ? 0 : alpha > 255 ? 255 : int(alpha); }

}  // namespace

// A count of -1 is idle: DoDraw() draws nothing until FadeIn() sets it to 0. m_nFadeOutStart is -1
// while no fade-out runs.
CKivImageFader::CKivImageFader()
    : m_nSpeed(0),
      m_nX(0),
      m_nY(0),
      m_color(0),
      m_rect{0, 0, 0, 0},
      m_nCounter(-1),
      m_nFadeOutStart(-1),
      m_pImage(nullptr) {}

CKivImageFader::~CKivImageFader() = default;

// A null pRect leaves the rectangle of an earlier Setup() in force, and the count is not touched.
void CKivImageFader::Setup(CKivImage* pImage, int nSpeed, int x, int y, const RECT* pRect,
                           D3DCOLOR color) {
  m_pImage = pImage;
  m_nSpeed = nSpeed;
  m_nX = x;
  m_nY = y;
  if (pRect) m_rect = *pRect;
  m_color = color;
}

void CKivImageFader::FadeIn() { m_nCounter = 0; }

// While idle the count is -1, so this stores -1 and no fade-out begins.
void CKivImageFader::FadeOut() { m_nFadeOutStart = m_nCounter; }

void CKivImageFader::InitCheck() {
  if (!m_pImage) RokThrow(0, "CKivImageFader::Setup()が呼ばれていません。");
}

void CKivImageFader::DoDraw() {
  InitCheck();
  int alpha;
  if (m_nFadeOutStart >= 0) {
    int64_t d = int64_t(m_nCounter) - m_nFadeOutStart;
    // At speed 16 the frames give 256 (limited to 255), 240, 224 and so on; d = 16 gives 0 and d =
    // 17 gives -16, which ends the fade. The test on d ends it even at speed 0.
    int64_t a = 256 - d * m_nSpeed;
    if (d > 255 || a < 0) {
      alpha = 0;
      // This last frame is still drawn, at alpha 0; the increment at the end then turns -2 into
      // the idle -1.
      m_nCounter = -2;
      m_nFadeOutStart = -1;
    } else {
      alpha = ClampAlpha(a);
    }
  } else if (m_nCounter < 0) {
    return;
  } else {
    // Products in 64 bits and alpha kept within a byte, whatever the speed.
    alpha = m_nCounter > 255 ? ClampAlpha(int64_t(255) * m_nSpeed)
                             : ClampAlpha(int64_t(m_nCounter) * m_nSpeed);
  }
  D3DCOLOR color = (D3DCOLOR(alpha) << 24) | (m_color & 0x00FFFFFFu);
  m_pImage->Draw(float(m_nX), float(m_nY), IsEmpty(m_rect) ? nullptr : &m_rect, color, 1, 1,
                 0.5f, 0.5f, 0);
  // Once shown at full strength the count no longer shows, and it must not
  // run past the int's range in a game left running.
  if (m_nFadeOutStart >= 0 || m_nCounter < 256) ++m_nCounter;
}

CKivImageAnimator::CKivImageAnimator()
    : m_pImage(nullptr),
      m_nCellWidth(0),
      m_nCellHeight(0),
      m_nCounter(0),
      m_bAutoCountUp(1),
      m_nCols(0),
      m_nRows(0),
      m_nFrames(0) {}

CKivImageAnimator::~CKivImageAnimator() = default;

void CKivImageAnimator::Load(const char* szFileName, int nCellWidth, int nCellHeight, DWORD) {
  m_nCellWidth = nCellWidth;
  m_nCellHeight = nCellHeight;
  // Reset before anything can raise, so a failed load leaves the animator empty instead of
  // pointing at the previous sheet.
  m_pImage = nullptr;
  m_nCounter = m_nCols = m_nRows = m_nFrames = 0;
  g_imageCacher.Cache(szFileName);
  CKivImage* image = g_imageCacher.Get(szFileName);
  // A sheet whose load failed earlier stays cached without a texture: say so
  // now rather than at the first draw.
  image->GetDirect3dTexturePtr();
  const int w = int(image->GetBmpWidth()), h = int(image->GetBmpHeight());
  // A cell that does not fit would leave no frame to count over.
  if (nCellWidth <= 0 || nCellHeight <= 0 || nCellWidth > w || nCellHeight > h)
    RokThrow(0, "CKivImageAnimator::Load()  セルの大きさ %d x %d が画像 \"%s\" (%d x %d) に合いません。",
             nCellWidth, nCellHeight, szFileName ? szFileName : "", w, h);
  m_pImage = image;
  m_nCounter = 0;
  // Leftover pixels at the right and bottom belong to no cell: 100 x 64 with 32 x 32 cells gives 3
  // columns, 2 rows and 6 frames.
  m_nCols = w / nCellWidth;
  m_nRows = h / nCellHeight;
  m_nFrames = m_nCols * m_nRows;
}

// Counts only after drawing, so frame 0 is the first one seen.
void CKivImageAnimator::Draw(float x, float y, D3DCOLOR color, float fScaleX, float fScaleY,
                             float fRotationCenterX, float fRotationCenterY, float fAngle) {
  DrawEx(m_nCounter, x, y, color, fScaleX, fScaleY, fRotationCenterX, fRotationCenterY, fAngle);
  if (m_bAutoCountUp) CountUp();
}

void CKivImageAnimator::DrawEx(int nFrame, float x, float y, D3DCOLOR color, float fScaleX,
                               float fScaleY, float fRotationCenterX, float fRotationCenterY,
                               float fAngle) {
  if (!m_pImage || m_nCols <= 0) {
    // Not loaded: raises as drawing an image that was never created does.
    CKivImage none;
    none.Draw(x, y, nullptr, color, fScaleX, fScaleY, fRotationCenterX, fRotationCenterY, fAngle);
    return;
  }
  // Cells run left to right, then down: with 3 columns, frame 4 is column 1, row 1, or (32, 32) to
  // (64, 64) for 32 x 32 cells.
  const int column = nFrame % m_nCols, row = nFrame / m_nCols;
  RECT rect;
  rect.left = column * m_nCellWidth;
  rect.top = row * m_nCellHeight;
  rect.right = rect.left + m_nCellWidth;
  rect.bottom = rect.top + m_nCellHeight;
  m_pImage->Draw(x, y, &rect, color, fScaleX, fScaleY, fRotationCenterX, fRotationCenterY, fAngle);
}

void CKivImageAnimator::CountUp() {
  if (m_nFrames <= 0) return;  // nothing loaded to count over
  m_nCounter = int((int64_t(m_nCounter) + 1) % m_nFrames);
}

CKivSprite::CKivSprite()
    : m_nReserved(1),
      m_rect{0, 0, 0, 0},
      m_color(0xFFFFFFFF),
      m_fX(0),
      m_fY(0),
      m_fScaleX(1),
      m_fScaleY(1),
      m_fRotationCenterX(0.5f),
      m_fRotationCenterY(0.5f),
      m_fAngle(0) {}

CKivSprite::~CKivSprite() = default;

void CKivSprite::Draw() {
  CKivImage::Draw(m_fX, m_fY, IsEmpty(m_rect) ? nullptr : &m_rect, m_color, m_fScaleX, m_fScaleY,
                  m_fRotationCenterX, m_fRotationCenterY, m_fAngle);
}
