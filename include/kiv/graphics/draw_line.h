// A coloured band between two points, drawn with the device as a strip of
// two triangles.
#pragma once

#include <kiv/platform/d3d8.h>

class CKivGraphicManager;

class CKivDrawLine {
 public:
  CKivDrawLine();
  virtual ~CKivDrawLine();

  void Init(CKivGraphicManager* pGd);
  // The band from (x1, y1) to (x2, y2), fWidth up and to the right, its
  // colour going from color1 to color2.
  void Draw(float x1, float y1, float x2, float y2, D3DCOLOR color1, D3DCOLOR color2,
            float fWidth);
  void Draw(float x1, float y1, float x2, float y2, D3DCOLOR color, float fWidth);
  // Kept for old callers; draws nothing.
  void Draw2(float x1, float y1, float x2, float y2, D3DCOLOR color1, D3DCOLOR color2,
             float fWidth);

 protected:
  void InitCheck();

  CKivGraphicManager* m_pGd;
  IDirect3DDevice8* m_pD3dDev;
};
