// Pre-transformed, coloured, textured vertices in screen pixels and the
// rectangle builders.
#pragma once

#include <kiv/platform/d3dcolor.h>
#include <kiv/platform/windef.h>

#include <cstddef>

// The layout of XYZRHW | DIFFUSE | TEX1 (vertex shader 0x144).
struct ROK_VERTEX {
  float x;
  float y;
  float z;    // always 0 in the library
  float rhw;  // always 1 in the library
  D3DCOLOR color;
  float tu;
  float tv;
};
static_assert(sizeof(ROK_VERTEX) == 28, "ROK_VERTEX layout");
static_assert(offsetof(ROK_VERTEX, color) == 16 && offsetof(ROK_VERTEX, tv) == 24,
              "ROK_VERTEX layout");

// Top-left, top-right, bottom-right, bottom-left: a fan of two triangles.
// Converts to a pointer to its first vertex wherever four are expected.
struct KIV_SQUARE_VERTEXS {
  ROK_VERTEX v[4];
  operator ROK_VERTEX*() { return v; }
  operator const ROK_VERTEX*() const { return v; }
};
static_assert(sizeof(KIV_SQUARE_VERTEXS) == 112, "KIV_SQUARE_VERTEXS layout");

// Corner colours in the order top-left, bottom-left, top-right, bottom-right.
struct VERTEX_COLORS {
  D3DCOLOR leftTop;
  D3DCOLOR leftBottom;
  D3DCOLOR rightTop;
  D3DCOLOR rightBottom;
};
static_assert(sizeof(VERTEX_COLORS) == 16, "VERTEX_COLORS layout");

// Zeroes the whole record, then sets its seven fields.
void KivVertexGen(ROK_VERTEX* pVertex, float x, float y, float tu, float tv, D3DCOLOR color,
                  float z, float rhw);
// Moves the first nCount vertices by (dx, dy).
void KivMoveVertexs(ROK_VERTEX* pVertices, float dx, float dy, int nCount);

// (left, top, right, bottom) as given. With pOut null, all four builders
// share one static RECT that the next call overwrites.
RECT* _Rect(int left, int top, int right, int bottom, RECT* pOut);
RECT* EzRect(int left, int top, int right, int bottom, RECT* pOut);
// (x, y, x + width, y + height).
RECT* _Rect2(int x, int y, int width, int height, RECT* pOut);
RECT* EzRect2(int x, int y, int width, int height, RECT* pOut);
