// Images kept by depth number, each with the parameters it is drawn with.
// Drawn from the largest depth to the smallest (a smaller depth lies on top),
// after which the frame is presented.
#pragma once

#include <kiv/platform/windows.h>

#include <map>

class CKivGraphicManager;
class CKivImage;

class CKivLayer3 {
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
    CKivImage* pImage;
  };

  CKivLayer3() : m_pGd(nullptr) {}
  virtual ~CKivLayer3() = default;

  void Init(CKivGraphicManager* pGd) { m_pGd = pGd; }

  // Raises when the depth is taken.
  void Regist(CKivImage* pImage, int depth, float x = 0, float y = 0, int bShow = 1,
              unsigned long color = 0xFFFFFFFF, float scaleX = 1, float scaleY = 1,
              float angle = 0);
  // These raise when the depth has no entry, which is then left unchanged.
  void SetParam(int depth, float x, float y, int bShow, unsigned long color, float scaleX,
                float scaleY, float angle);
  void Move(int depth, float dx, float dy);
  void SetPos(int depth, float x, float y);
  void SetColor(int depth, unsigned long color);
  void SetScale(int depth, float sx, float sy);
  void SetScale(int depth, float s) { SetScale(depth, s, s); }
  void SetAngle(int depth, float angle);
  void SetRect(int depth, RECT rect);
  void SetRotationCenter(int depth, float cx, float cy);
  void SetCenter(int depth, float cx, float cy) { SetRotationCenter(depth, cx, cy); }
  void Show(int depth);
  void Hide(int depth);

  // Null when the depth has no entry.
  CKivImage* Get(int depth);
  // The smallest depth the image was registered at (the one drawn on top),
  // 0 when it is at none.
  int Find(CKivImage* pImage);
  // The images stay alive: they are the game's.
  void Clear();

  void DrawAll();
  void Rendering() { DrawAll(); }
  void AllDraw() { DrawAll(); }
  void Draw() { DrawAll(); }

 protected:
  CKivGraphicManager* m_pGd;
  std::map<int, LAYERINFO> m_layerMap;
  std::map<CKivImage*, int> m_imageDepthMap;

 private:
  LAYERINFO& At(int depth);
};
