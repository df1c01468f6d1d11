// Triangle setup and span walking: vertices snapped to 1/256 pixel, exact
// integer edge functions with the top-left rule, attribute planes.
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace kiv::platform::d3d {
namespace {

constexpr float kSubPixels = 256.0f;

int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  if ((n % d) != 0 && n < 0) --q;
  return q;
}

// One edge as E(px) = a * px + k(py); a pixel is inside when E >= bias.
struct Edge {
  int64_t a256;   // coefficient of px (already times 256)
  int64_t b;      // coefficient of Y (fixed)
  int64_t c;      // constant part
  int64_t bias;   // 0 for top-left edges, 1 otherwise
  double inv;     // 1 / a256, for the quotient estimate
};

Edge MakeEdge(int64_t xi, int64_t yi, int64_t xj, int64_t yj) {
  int64_t dx = xj - xi, dy = yj - yi;
  int64_t a = -dy, b = dx;
  Edge e;
  e.a256 = a * 256;
  e.b = b;
  e.c = -a * xi - b * yi;
  bool topLeft = (a == 0 && b > 0) || a > 0;
  e.bias = topLeft ? 0 : 1;
  e.inv = e.a256 != 0 ? 1.0 / double(e.a256) : 0.0;
  return e;
}

// Smallest px with a256 * px + k >= bias (a256 > 0).
int64_t LowerBound(const Edge& e, int64_t k) {
  int64_t n = e.bias - k;  // need a256 * px >= n
  int64_t q = int64_t(std::ceil(double(n) * e.inv));
  while (e.a256 * q < n) ++q;
  while (e.a256 * (q - 1) >= n) --q;
  return q;
}

// Largest px with a256 * px + k >= bias (a256 < 0).
int64_t UpperBound(const Edge& e, int64_t k) {
  int64_t n = e.bias - k;  // need a256 * px >= n, a256 < 0: px <= n / a256
  int64_t q = int64_t(std::floor(double(n) * e.inv));
  while (e.a256 * q < n) --q;
  while (e.a256 * (q + 1) >= n) ++q;
  return q;
}

double Channel(uint32_t c, int i) { return double((c >> (8 * i)) & 0xFF); }

}  // namespace

Plane AttributePlane(const double x[3], const double y[3], const double a[3], double det) {
  double dx = ((a[1] - a[0]) * (y[2] - y[0]) - (a[2] - a[0]) * (y[1] - y[0])) / det;
  double dy = ((a[2] - a[0]) * (x[1] - x[0]) - (a[1] - a[0]) * (x[2] - x[0])) / det;
  Plane p;
  p.dx = float(dx);
  p.dy = float(dy);
  p.c = float(a[0] - dx * x[0] - dy * y[0]);
  return p;
}

void DrawTriangle(const PixelBuffer& target, const ClipRect& clipIn, const RasterState& state,
                  const Vertex& va, const Vertex& vb, const Vertex& vc, FillPath path) {
  ClipRect clip{std::max(clipIn.left, 0), std::max(clipIn.top, 0),
                std::min(clipIn.right, target.width), std::min(clipIn.bottom, target.height)};
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;

  const Vertex* v[3] = {&va, &vb, &vc};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i)
    if (!SnapSubpixel(v[i]->x, &X[i]) || !SnapSubpixel(v[i]->y, &Y[i])) return;

  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return;
  // area > 0: clockwise on the screen (y grows downwards).
  if (state.cullMode == D3DCULL_CCW && area < 0) return;
  if (state.cullMode == D3DCULL_CW && area > 0) return;
  const uint32_t firstColor = va.color;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }

  Edge edges[3] = {MakeEdge(X[0], Y[0], X[1], Y[1]), MakeEdge(X[1], Y[1], X[2], Y[2]),
                   MakeEdge(X[2], Y[2], X[0], Y[0])};

  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t y0 = std::max<int64_t>(-FloorDiv(-minY, 256), clip.top);
  int64_t y1 = std::min<int64_t>(FloorDiv(maxY, 256), clip.bottom - 1);
  int64_t xlo = std::max<int64_t>(-FloorDiv(-minX, 256), clip.left);
  int64_t xhi = std::min<int64_t>(FloorDiv(maxX, 256) + 1, clip.right);
  if (y0 > y1 || xlo >= xhi) return;

  // Attribute planes over the snapped positions.
  double px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = double(X[i]) / kSubPixels;
    py[i] = double(Y[i]) / kSubPixels;
  }
  double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  TriangleSetup s{};
  double au[3] = {v[0]->u, v[1]->u, v[2]->u}, av[3] = {v[0]->v, v[1]->v, v[2]->v};
  s.u = AttributePlane(px, py, au, det);
  s.v = AttributePlane(px, py, av, det);
  s.flatColor = state.shadeMode == D3DSHADE_FLAT ||
                (v[0]->color == v[1]->color && v[1]->color == v[2]->color);
  s.color = state.shadeMode == D3DSHADE_FLAT ? firstColor : v[0]->color;
  if (!s.flatColor) {
    for (int ch = 0; ch < 4; ++ch) {
      double a[3] = {Channel(v[0]->color, ch), Channel(v[1]->color, ch), Channel(v[2]->color, ch)};
      s.col[ch] = AttributePlane(px, py, a, det);
    }
  }
  ChooseFilter(state, &s);

  SpanFn span = path == FillPath::Reference ? nullptr : ChooseFastSpan(target, state, s);
  if (!span) span = ReferenceSpan;

  for (int64_t yy = y0; yy <= y1; ++yy) {
    int64_t lo = xlo, hi = xhi - 1;
    for (const Edge& e : edges) {
      int64_t k = e.b * (yy * 256) + e.c;
      if (e.a256 > 0) {
        lo = std::max(lo, LowerBound(e, k));
      } else if (e.a256 < 0) {
        hi = std::min(hi, UpperBound(e, k));
      } else if (k < e.bias) {
        lo = hi + 1;
      }
      if (lo > hi) break;
    }
    if (lo <= hi) span(target, state, s, int(yy), int(lo), int(hi + 1));
  }
}

}  // namespace kiv::platform::d3d
