/*
 * Keeps ordered lists of layers that are drawn front to back of the list, so later entries cover
 * earlier ones and hit tests search from the end. A layer may stand in several entries and lists;
 * they share one LayerLink, which counts those entries and loses its layer pointer when the layer
 * is destroyed. Delete and DropAll use that count to decide when a layer may be released.
 * CKivLayers4HitTest is separate: a grid of values, one per pixel of the graphic manager's area.
 */
#include <kiv/layer/layer_list.h>

#include <kiv/core/exception.h>
#include <kiv/core/stack_trace.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/image/bitmap_data.h>
#include <kiv/image/image.h>

#include <cstdint>
#include <cstring>

#include "graphic_manager_state.h"

namespace {

using kiv::layer::LayerLink;

constexpr int kDrawnMessage = 0x10080;

// The fill of uninitialised heap memory in a debugging heap, as a pointer of
// either width.
bool IsUninitialised(const CKivLayerBase4* p) {
  // On a 32-bit build both constants narrow to the same value; on a 64-bit build they are two
  // distinct patterns.
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v == uintptr_t(0xCDCDCDCDu) || v == uintptr_t(UINT64_C(0xCDCDCDCDCDCDCDCD));
}

bool IsZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

// ---------------------------------------------------------------- set-up

CKivLayers4::CKivLayers4(const CKivLayers4& other) : m_pGd(other.m_pGd), m_layers(other.m_layers) {
  for (LAYERINFO& info : m_layers)
    if (info.link) ++info.link->entries;
}

CKivLayers4& CKivLayers4::operator=(const CKivLayers4& other) {
  if (this == &other) return *this;
  // With a layer held once by each list, the count goes from 2 to 3 here and back to 2 in DropAll,
  // so it never reaches 0.
  CKivLayers4 copy(other);  // counted before ours are dropped: a shared layer stays alive
  DropAll();
  m_pGd = copy.m_pGd;
  // The copy takes over our emptied list, so its destructor has nothing to drop.
  m_layers.swap(copy.m_layers);
  return *this;
}

CKivLayers4::~CKivLayers4() { DropAll(); }

// Gives up the entries without the Release that Delete performs: a layer survives losing its last
// entry here unless an earlier Delete marked it destroyWhenUnused.
void CKivLayers4::DropAll() {
  while (!m_layers.empty()) {
    // Holds the link beyond pop_front, since the entry's own reference goes with it.
    std::shared_ptr<LayerLink> link = m_layers.front().link;
    m_layers.pop_front();
    // The decrement comes first so that it happens for every linked entry, whatever the later
    // conditions say.
    if (!link || --link->entries > 0 || !link->layer || !link->destroyWhenUnused) continue;
    // A Delete asked for this layer's end and waited for these entries.
    CKivLayerBase4* layer = link->layer;
    layer->Release();
    delete layer;
  }
}

// ---------------------------------------------------------------- registration

CKivLayers4::iterator CKivLayers4::Regist(CKivLayerBase4* pLayer, iterator where,
                                          bool bAutoDelete, float x, float y, int bShow,
                                          unsigned long color, float scaleX, float scaleY,
                                          float angle) {
  LAYERINFO info{};
  info.pLayer = pLayer;
  info.bAutoDelete = bAutoDelete;
  // A null or fill-pattern pointer is stored but not dereferenced, so such an entry has no link
  // and Live returns null for it.
  if (pLayer && !IsUninitialised(pLayer)) {
    // The first registration creates the link; later ones, from whichever list, join it and raise
    // the same count.
    if (!pLayer->m_link) {
      pLayer->m_link = std::make_shared<LayerLink>();
      pLayer->m_link->layer = pLayer;
    }
    info.link = pLayer->m_link;
    ++info.link->entries;
  }
  // Inserts before where: begin() puts the layer beneath all others, end() on top of them.
  iterator it = m_layers.insert(where, std::move(info));
  SetParam(it, x, y, bShow, color, scaleX, scaleY, angle);
  return it;
}

CKivLayers4::iterator CKivLayers4::push_front(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                              float y, int bShow, unsigned long color,
                                              float scaleX, float scaleY, float angle) {
  return Regist(pLayer, begin(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

CKivLayers4::iterator CKivLayers4::PushFront(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                             float y, int bShow, unsigned long color,
                                             float scaleX, float scaleY, float angle) {
  return Regist(pLayer, begin(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

CKivLayers4::iterator CKivLayers4::RegistBegin(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                               float y, int bShow, unsigned long color,
                                               float scaleX, float scaleY, float angle) {
  return Regist(pLayer, begin(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

CKivLayers4::iterator CKivLayers4::PushBack(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                            float y, int bShow, unsigned long color,
                                            float scaleX, float scaleY, float angle) {
  return Regist(pLayer, end(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

CKivLayers4::iterator CKivLayers4::push_back(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                             float y, int bShow, unsigned long color,
                                             float scaleX, float scaleY, float angle) {
  // The position comes from tail(), as in RegistLast and RegistTail, whereas PushBack passes
  // end(); in each case the entry goes in before that iterator.
  return Regist(pLayer, tail(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

CKivLayers4::iterator CKivLayers4::RegistLast(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                              float y, int bShow, unsigned long color,
                                              float scaleX, float scaleY, float angle) {
  return Regist(pLayer, tail(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

CKivLayers4::iterator CKivLayers4::RegistTail(CKivLayerBase4* pLayer, bool bAutoDelete, float x,
                                              float y, int bShow, unsigned long color,
                                              float scaleX, float scaleY, float angle) {
  return Regist(pLayer, tail(), bAutoDelete, x, y, bShow, color, scaleX, scaleY, angle);
}

void CKivLayers4::SetParam(iterator it, float x, float y, int bShow, unsigned long color,
                           float scaleX, float scaleY, float angle) {
  it->x = x;
  it->y = y;
  it->bShow = bShow;
  it->color = DWORD(color);
  it->fScaleX = scaleX;
  it->fScaleY = scaleY;
  it->fAngle = angle;
  // Each call resets the rotation centre but leaves the entry's rect alone.
  it->fRotationCenterX = 0.5f;
  it->fRotationCenterY = 0.5f;
}

// ---------------------------------------------------------------- removal

void CKivLayers4::Delete(iterator it) {
  // Copied out before erase invalidates the iterator. The local reference also keeps the link
  // alive while the layer's destructor clears its layer field.
  std::shared_ptr<LayerLink> link = it->link;
  bool autoDelete = it->bAutoDelete;
  m_layers.erase(it);
  // Nothing to release: no layer, or one the game destroyed itself.
  if (!link || !link->layer) return;
  if (autoDelete) link->destroyWhenUnused = true;
  if (--link->entries > 0) return;
  CKivLayerBase4* layer = link->layer;
  layer->Release();
  if (link->destroyWhenUnused) delete layer;
}

// Goes through Delete, so unlike DropAll it releases layers that lose their last entry.
void CKivLayers4::Clear() {
  while (!m_layers.empty()) Delete(m_layers.begin());
}

// ---------------------------------------------------------------- drawing

CKivLayerBase4* CKivLayers4::Live(const LAYERINFO& info) {
  // Ask the link rather than pLayer, which keeps its old address after the layer has been
  // destroyed.
  return info.link ? info.link->layer : nullptr;
}

// The caller must have checked Live first, as the result is dereferenced here. An all-zero rect is
// passed on as null.
void CKivLayers4::DrawEntry(LAYERINFO& info) {
  Live(info)->Draw(info.x, info.y, IsZero(info.rect) ? nullptr : &info.rect, info.color,
                   info.fScaleX, info.fScaleY, info.fRotationCenterX, info.fRotationCenterY,
                   info.fAngle);
}

void CKivLayers4::DrawAll() {
  if (!m_pGd) m_pGd = GetDefaultGd();
  for (LAYERINFO& info : m_layers) {
    // Checked before visibility, so a hidden entry with such a pointer throws as well.
    if (IsUninitialised(info.pLayer)) RokThrow(999, "pLayer is 0xcdcdcdcd.");
    if (info.bShow != 1) continue;
    CKivLayerBase4* layer = Live(info);
    if (!layer) continue;
    DrawEntry(info);
    // Tells the layer that its Draw has returned; the default handler in CKivClassMsg ignores the
    // message.
    layer->SendMessageA(kDrawnMessage, "");
  }
}

// ---------------------------------------------------------------- hit tests

CKivLayers4::iterator CKivLayers4::HitTest(int px, int py) {
  // Walks from the last drawn entry down, so the topmost match wins.
  for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
    if (it->bShow != 1) continue;
    CKivLayerBase4* layer = Live(*it);
    if (!layer) continue;
    // Uses the layer's own rectangle moved by the entry's position; the entry's rect, scale and
    // angle play no part.
    RECT r = layer->GetRect();
    int left = int(float(r.left) + it->x), right = int(float(r.right) + it->x);
    int top = int(float(r.top) + it->y), bottom = int(float(r.bottom) + it->y);
    // Both edges count: a rectangle from 0 to 100 at x = 10 accepts px from 10 to 110. A reverse
    // iterator's base() lies one element further on, hence the prev.
    if (left <= px && px <= right && top <= py && py <= bottom) return std::prev(it.base());
  }
  return m_layers.end();
}

// Tests what a layer really paints, not its rectangle: each visible entry is drawn alone into an
// image and one pixel is read back. Two images are created per entry tried, so it costs far more
// than HitTest.
CKivLayers4::iterator CKivLayers4::HitTest3(int px, int py) {
  CRokStackTraceScope trace("CKivLayers4::HitTest3");
  if (!m_pGd) m_pGd = GetDefaultGd();
  for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
    if (it->bShow != 1 || !Live(*it)) continue;
    CKivImage target, readable;
    target.Create(m_pGd, 0, 0, 1);
    readable.Create(m_pGd, 0, 0, 0);
    target.SetRender();
    try {
      DrawEntry(*it);
    } catch (...) {
      // The game goes on drawing to the screen, not into a destroyed image.
      m_pGd->SetRenderBackBuffer();
      throw;
    }
    // Drawing returns to the back buffer before the copy, so the target is no longer being
    // rendered to when it is read.
    m_pGd->SetRenderBackBuffer();
    readable.CopyRectToThis(&target, nullptr, 0, 0);
    DWORD pixel = readable.GetIternalBitmapData()->Get(px, py);
    if ((pixel & 0xFFu) != 0) return std::prev(it.base());
  }
  m_pGd->SetRenderBackBuffer();
  return m_layers.end();
}

// ---------------------------------------------------------------- point map

CKivGraphicManager* CKivLayers4HitTest::DefaultManager() { return g_defaultGd; }

CKivLayers4HitTest::CKivLayers4HitTest(CKivGraphicManager* pGd)
    : m_pGd(nullptr), m_pMap(nullptr), m_nWidth(0), m_nHeight(0) {
  Init(pGd);
}

CKivLayers4HitTest::CKivLayers4HitTest(const CKivLayers4HitTest& other)
    : m_pGd(other.m_pGd), m_pMap(nullptr), m_nWidth(0), m_nHeight(0) {
  if (!other.m_pMap) return;
  // Also sets the width and height that the size of the copy below is computed from.
  Allocate(other.m_nWidth, other.m_nHeight);
  std::memcpy(m_pMap, other.m_pMap, sizeof(DWORD) * size_t(m_nWidth) * size_t(m_nHeight));
}

CKivLayers4HitTest& CKivLayers4HitTest::operator=(const CKivLayers4HitTest& other) {
  if (this == &other) return *this;
  // The copy is made before anything changes, so a failed allocation leaves this object as it was;
  // the old map is freed with copy.
  CKivLayers4HitTest copy(other);
  std::swap(m_pGd, copy.m_pGd);
  std::swap(m_pMap, copy.m_pMap);
  std::swap(m_nWidth, copy.m_nWidth);
  std::swap(m_nHeight, copy.m_nHeight);
  return *this;
}

CKivLayers4HitTest::~CKivLayers4HitTest() { Release(); }

void CKivLayers4HitTest::Init(CKivGraphicManager* pGd) {
  Release();
  m_pGd = pGd;
  // The size is taken once, at this moment; call Init again to follow a later change.
  if (pGd) Allocate(pGd->GetWidth(), pGd->GetHeight());
}

// Overwrites m_pMap without freeing it, so the map must already be released. The cells start at 0.
void CKivLayers4HitTest::Allocate(int width, int height) {
  if (width <= 0 || height <= 0) return;
  m_pMap = new DWORD[size_t(width) * size_t(height)]();
  m_nWidth = width;
  m_nHeight = height;
}

void CKivLayers4HitTest::Release() {
  delete[] m_pMap;
  m_pMap = nullptr;
  m_nWidth = m_nHeight = 0;
}

void CKivLayers4HitTest::Set(int x, int y, unsigned long value) {
  if (!m_pMap || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
  // Rows follow one another: with a width of 640, the point (3, 2) is cell 2 * 640 + 3 = 1283.
  m_pMap[size_t(y) * size_t(m_nWidth) + size_t(x)] = DWORD(value);
}

unsigned long CKivLayers4HitTest::Get(int x, int y) {
  // Outside the map the answer is 0, the same as for a cell that was never set.
  if (!m_pMap || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  return m_pMap[size_t(y) * size_t(m_nWidth) + size_t(x)];
}
