/*
 * Fills vertices and RECTs for the drawing code. The rectangle builders end in Store, which writes
 * to the caller's RECT or, when given none, to one shared RECT that the next such call overwrites.
 */
#include <kiv/graphics/vertex.h>

#include <cstring>

namespace {
RECT g_sharedRect;  // the builders' result when the caller gives no RECT

// Two results built without pOut are the same RECT, so the first must be used or copied before the
// second is built.
RECT* Store(RECT* pOut, LONG left, LONG top, LONG right, LONG bottom) {
  RECT* r = pOut ? pOut : &g_sharedRect;
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
  return r;
}
}  // namespace

void KivVertexGen(ROK_VERTEX* pVertex, float x, float y, float tu, float tv, D3DCOLOR color,
                  float z, float rhw) {
  std::memset(pVertex, 0, sizeof *pVertex);
  pVertex->x = x;
  pVertex->y = y;
  pVertex->z = z;
  pVertex->rhw = rhw;
  pVertex->color = color;
  pVertex->tu = tu;
  pVertex->tv = tv;
}

void KivMoveVertexs(ROK_VERTEX* pVertices, float dx, float dy, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    pVertices[i].x += dx;
    pVertices[i].y += dy;
  }
}

RECT* _Rect(int left, int top, int right, int bottom, RECT* pOut) {
  return Store(pOut, left, top, right, bottom);
}

RECT* EzRect(int left, int top, int right, int bottom, RECT* pOut) {
  return Store(pOut, left, top, right, bottom);
}

// Sums wrap as the platform's 32-bit arithmetic does instead of overflowing.
RECT* _Rect2(int x, int y, int width, int height, RECT* pOut) {
  // Turns a size into edges: x 10, y 20, width 30 and height 40 give left 10, top 20, right 40,
  // bottom 60.
  return Store(pOut, x, y, static_cast<LONG>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width)),
               static_cast<LONG>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height)));
}

RECT* EzRect2(int x, int y, int width, int height, RECT* pOut) {
  return _Rect2(x, y, width, height, pOut);
}
