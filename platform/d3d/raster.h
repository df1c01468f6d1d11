// The software rasterizer: triangles of pre-transformed vertices drawn into
// 32-bit ARGB targets with the fixed-function stage 0 and the blender.
//
// Layers: RasterState (what the device's setters recorded, resolved for one
// draw) -> triangle setup and span walking (raster_setup.cpp) -> a span fill,
// either the reference (raster_reference.cpp) or a fast path chosen from the
// state (raster_fast_span.cpp, raster_fast_quad.cpp for quads of two). Every
// fast path must give the reference's pixels.
// A draw only reads its state and writes the target rows it covers, so rows
// could later be split between threads.
#pragma once

#include <kiv/platform/d3d8.h>

#include "d3d_internal.h"  // the vertex record

#include <cmath>
#include <cstdint>

namespace kiv::platform::d3d {


struct PixelBuffer {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // in pixels
  bool hasAlpha = true;
};

struct TextureImage {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  bool opaque = false;  // every texel's alpha is 255
  bool clearIsBlack = false;  // every texel whose alpha is 0 is 0 all through
  bool operator==(const TextureImage&) const = default;
};

struct StageState {
  DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
  DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
  DWORD borderColor = 0;
  DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT;
  bool operator==(const StageState&) const = default;
};

struct RasterState {
  bool blend = false;
  DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
  bool alphaTest = false;
  DWORD alphaRef = 0, alphaFunc = D3DCMP_ALWAYS;
  DWORD cullMode = D3DCULL_CCW;
  DWORD shadeMode = D3DSHADE_GOURAUD;
  DWORD colorWrite = 0xF;
  DWORD textureFactor = 0xFFFFFFFF;
  StageState stage;
  const TextureImage* texture = nullptr;  // null: texture arguments read opaque white
  bool operator==(const RasterState&) const = default;
};

struct ClipRect {
  int left, top, right, bottom;  // right and bottom exclusive
};

enum class FillPath { Auto, Reference };

// Draws one triangle. Culling follows cullMode (clockwise on screen is the
// front); the fill convention is top-left with pixel centres at integers.
void DrawTriangle(const PixelBuffer& target, const ClipRect& clip, const RasterState& state,
                  const Vertex& a, const Vertex& b, const Vertex& c, FillPath path = FillPath::Auto);

// A one-pixel line from a to b, its end pixel drawn when lastPixel is set,
// and a one-pixel point. No culling applies.
void DrawLine(const PixelBuffer& target, const ClipRect& clip, const RasterState& state,
              const Vertex& a, const Vertex& b, bool lastPixel);
void DrawPoint(const PixelBuffer& target, const ClipRect& clip, const RasterState& state,
               const Vertex& v);

// Exact rounding of x / 255 for 0 <= x <= 65407.
inline uint32_t Div255(uint32_t x) { return ((x + 128) + ((x + 128) >> 8)) >> 8; }
// Exact rounding of x / 255 for any 32-bit x.
inline uint32_t Div255Wide(uint32_t x) { return (x + 127) / 255; }

// What the fast paths may use: one triangle after setup, one row's span.
struct Plane {
  float c, dx, dy;  // value(px, py) = (c + dy * py) + dx * px
  float RowBase(int py) const { return c + dy * float(py); }
};

struct TriangleSetup {
  Plane u, v;
  Plane col[4];          // b, g, r, a in 0..255
  bool flatColor;        // one colour for the whole triangle
  uint32_t color;        // that colour
  bool magnify;          // filter choice: MAGFILTER when true, MINFILTER otherwise
  DWORD filter;          // the chosen filter
  // Filled by ChooseFastSpan for the span it picks.
  uint32_t fastModulate;  // source = texel * this, channel by channel
  uint32_t fastSolid;     // source of an untextured, flat triangle
  int fastAddress;        // 1 when the point-sampled rows need no addressing
};

// The setup's arithmetic, for fills that stand for several triangles and
// must match them bit for bit. Positions snap to 1/256 pixel (false when not
// finite); an attribute's plane goes through three corners in pixels, `det`
// being their doubled signed area; the filter is the magnification one when
// no pixel step covers more than a texel.
inline bool SnapSubpixel(float f, int64_t* out) {
  // Beyond this the edge arithmetic could overflow 64 bits; positions are
  // held inside it (far outside any target).
  constexpr float kMaxCoord = 2097152.0f;
  if (!std::isfinite(f)) return false;
  f = f < -kMaxCoord ? -kMaxCoord : f > kMaxCoord ? kMaxCoord : f;
  // Rounded half away from zero as llround does, without its call: the
  // product and the fraction are exact in double.
  const double v = double(f) * 256.0;
  const int64_t whole = int64_t(v);
  const double frac = v - double(whole);
  *out = whole + (frac >= 0.5) - (frac <= -0.5);
  return true;
}
Plane AttributePlane(const double x[3], const double y[3], const double a[3], double det);
inline void ChooseFilter(const RasterState& state, TriangleSetup* s) {
  // hypot(a, b) is |a| or |b| exactly when the other is 0: sprites not
  // turned take no library call.
  auto length = [](double a, double b) {
    if (b == 0.0) return std::fabs(a);
    if (a == 0.0) return std::fabs(b);
    return std::hypot(a, b);
  };
  s->magnify = true;
  s->filter = state.stage.magFilter;
  if (!state.texture) return;
  const double W = state.texture->width, H = state.texture->height;
  const double rx = length(double(s->u.dx) * W, double(s->v.dx) * H);
  const double ry = length(double(s->u.dy) * W, double(s->v.dy) * H);
  s->magnify = (rx < ry ? ry : rx) <= 1.0 + 1e-6;  // std::max, NaN included
  s->filter = s->magnify ? state.stage.magFilter : state.stage.minFilter;
}

// The span fill: pixels [x0, x1) of row y.
using SpanFn = void (*)(const PixelBuffer& target, const RasterState& state,
                        const TriangleSetup& setup, int y, int x0, int x1);

void ReferenceSpan(const PixelBuffer& target, const RasterState& state, const TriangleSetup& setup,
                   int y, int x0, int x1);
// A fast span fill for this state and triangle, or null when none applies.
SpanFn ChooseFastSpan(const PixelBuffer& target, const RasterState& state, TriangleSetup& setup);

// 0: plain C++, 1: SSE2, 2: SSSE3 with SSE4.1, 3: AVX2 (capped by what the
// processor has). For tests and benchmarks; the default is the best available,
// and SetSimdLevel(kTopSimdLevel) goes back to it.
constexpr int kTopSimdLevel = 3;
void SetSimdLevel(int level);
int SimdLevel();

// Pieces of the reference that the fast paths share exactly.
uint32_t SampleTexture(const RasterState& state, const TriangleSetup& setup, float u, float v);
uint32_t InterpolatedColor(const TriangleSetup& setup, int px, int py);

}  // namespace kiv::platform::d3d
