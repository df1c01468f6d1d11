// An ordered list of layers, each entry with the position, scale, rotation,
// colour, source rectangle and visibility it is drawn with. Drawn front to
// back (the last entry on top); hit-tested back to front, so the entry drawn
// on top wins.
#pragma once

#include <kiv/layer/layer_objects.h>
#include <kiv/platform/windows.h>

#include <list>
#include <memory>

class CKivGraphicManager;

namespace kiv::layer {

// What the entries of one layer, in every list, know of it: the layer is
// released (and destroyed when asked) when its last entry is deleted, and an
// entry whose layer the game destroyed itself is passed over.
struct LayerLink {
  CKivLayerBase4* layer = nullptr;  // null once the layer is destroyed
  int entries = 0;
  bool destroyWhenUnused = false;  // an entry registered for deletion was deleted
};

}  // namespace kiv::layer

class CKivLayers4 {
 public:
  struct LAYERINFO {
    int bShow;
    RECT rect;
    DWORD color;
    float x;
    float y;
    float fScaleX;
    float fScaleY;
    float fRotationCenterX;
    float fRotationCenterY;
    float fAngle;
    CKivLayerBase4* pLayer;
    bool bAutoDelete;
    DWORD dwUserParam;
    // The layer's record shared by all its entries (see LayerLink).
    std::shared_ptr<kiv::layer::LayerLink> link;
  };
  using iterator = std::list<LAYERINFO>::iterator;

  CKivLayers4() : m_pGd(nullptr) {}
  // The copy's entries refer to the same layers; each layer is released once,
  // when the last entry of it in either list is deleted.
  CKivLayers4(const CKivLayers4& other);
  CKivLayers4& operator=(const CKivLayers4& other);
  // Drops the entries: no layer is released or destroyed, unless a Delete
  // asked for it and waited for these entries.
  virtual ~CKivLayers4();

  void Init(CKivGraphicManager* pGd) { m_pGd = pGd; }

  // Before `where` (end() appends).
  iterator Regist(CKivLayerBase4* pLayer, iterator where, bool bAutoDelete = false, float x = 0,
                  float y = 0, int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                  float scaleY = 1, float angle = 0);
  // At the front.
  iterator push_front(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                      int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                      float scaleY = 1, float angle = 0);
  iterator PushFront(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                     int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                     float scaleY = 1, float angle = 0);
  iterator RegistBegin(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                       int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                       float scaleY = 1, float angle = 0);
  // At the end.
  iterator PushBack(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                    int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                    float scaleY = 1, float angle = 0);
  // Before the last entry, which stays last (at the end of an empty list).
  iterator push_back(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                     int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                     float scaleY = 1, float angle = 0);
  iterator RegistLast(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                      int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                      float scaleY = 1, float angle = 0);
  iterator RegistTail(CKivLayerBase4* pLayer, bool bAutoDelete = false, float x = 0, float y = 0,
                      int bShow = 1, unsigned long color = 0xFFFFFFFF, float scaleX = 1,
                      float scaleY = 1, float angle = 0);

  iterator begin() { return m_layers.begin(); }
  iterator GetItBegin() { return m_layers.begin(); }
  iterator end() { return m_layers.end(); }
  iterator GetItEnd() { return m_layers.end(); }
  // The last entry, or end() when there is none.
  iterator tail() { return m_layers.empty() ? m_layers.end() : std::prev(m_layers.end()); }
  iterator GetItTail() { return tail(); }

  void SetParam(iterator it, float x, float y, int bShow, unsigned long color, float scaleX,
                float scaleY, float angle);
  void Move(iterator it, float dx, float dy) { it->x += dx, it->y += dy; }
  void SetPos(iterator it, float x, float y) { it->x = x, it->y = y; }
  void SetColor(iterator it, unsigned long color) { it->color = DWORD(color); }
  void SetScale(iterator it, float sx, float sy) { it->fScaleX = sx, it->fScaleY = sy; }
  void SetScale(iterator it, float s) { SetScale(it, s, s); }
  void SetAngle(iterator it, float angle) { it->fAngle = angle; }
  void SetRect(iterator it, RECT rect) { it->rect = rect; }
  void SetRotationCenter(iterator it, float cx, float cy) {
    it->fRotationCenterX = cx, it->fRotationCenterY = cy;
  }
  void SetCenter(iterator it, float cx, float cy) { SetRotationCenter(it, cx, cy); }
  void SetUserParam(iterator it, unsigned long value) { it->dwUserParam = DWORD(value); }
  unsigned long GetUserParam(iterator it) { return it->dwUserParam; }
  void Show(iterator it) { it->bShow = 1; }
  void Hide(iterator it) { it->bShow = 0; }
  CKivLayerBase4* Get(iterator it) { return it->pLayer; }

  // Releases the layer and, for an entry registered for deletion, destroys
  // it. While the layer has entries elsewhere (here or in another list) both
  // wait for the last of them.
  void Delete(iterator it);
  void Remove(iterator it) { Delete(it); }
  void Clear();
  void DeleteAll() { Clear(); }
  void RemoveAll() { Clear(); }
  void Release() { Clear(); }

  void DrawAll();
  void Rendering() { DrawAll(); }
  void AllDraw() { DrawAll(); }
  void Draw() { DrawAll(); }

  // By the layers' rectangles, both edges inclusive.
  iterator HitTest(int px, int py);
  iterator HitTest2(int px, int py) { return HitTest(px, py); }
  // By the pixels each shown layer draws alone: hit where blue is not 0.
  iterator HitTest3(int px, int py);

 protected:
  CKivGraphicManager* m_pGd;
  std::list<LAYERINFO> m_layers;

 private:
  // The layer of an entry that can be drawn now, or null.
  static CKivLayerBase4* Live(const LAYERINFO& info);
  static void DrawEntry(LAYERINFO& info);
  void DropAll();
};

// One 32-bit value per point of a screen.
class CKivLayers4HitTest {
 public:
  // Sized by the default manager when none is given (no map without one).
  explicit CKivLayers4HitTest(CKivGraphicManager* pGd = DefaultManager());
  // A copy has a map of its own with the same values.
  CKivLayers4HitTest(const CKivLayers4HitTest& other);
  CKivLayers4HitTest& operator=(const CKivLayers4HitTest& other);
  virtual ~CKivLayers4HitTest();

  // A new map for pGd's screen, every value 0; the old one is freed.
  void Init(CKivGraphicManager* pGd);
  void Release();
  // Points outside the map are ignored by Set and read as 0 by Get.
  void Set(int x, int y, unsigned long value);
  unsigned long Get(int x, int y);

 protected:
  CKivGraphicManager* m_pGd;
  DWORD* m_pMap;

 private:
  static CKivGraphicManager* DefaultManager();
  void Allocate(int width, int height);
  int m_nWidth;
  int m_nHeight;
};
