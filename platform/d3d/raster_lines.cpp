// Points and lines, one pixel wide. A line draws, along its major axis, the
// pixel columns (or rows) it leaves on its way, on the row nearest the line
// there: from the one holding its start up to the one before its end, whose
// pixel is added when asked (the device's LASTPIXEL). A point covers the
// pixel a one-pixel square about it covers by the fill convention. Both go
// through the reference fill.
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace kiv::platform::d3d {
namespace {

constexpr float kMaxCoord = 2097152.0f;  // as for triangles: far outside any target

bool Usable(const Vertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) <= kMaxCoord &&
         std::fabs(v.y) <= kMaxCoord;
}

double Channel(uint32_t c, int i) { return double((c >> (8 * i)) & 0xFF); }

// A plane that changes only along one axis: a0 at p0, a1 at p1.
Plane AxisPlane(bool alongX, double p0, double p1, double a0, double a1) {
  double k = p1 != p0 ? (a1 - a0) / (p1 - p0) : 0.0;
  Plane p;
  p.c = float(a0 - k * p0);
  p.dx = alongX ? float(k) : 0.0f;
  p.dy = alongX ? 0.0f : float(k);
  return p;
}

TriangleSetup LineSetup(const RasterState& st, const Vertex& a, const Vertex& b, bool alongX) {
  double p0 = alongX ? a.x : a.y, p1 = alongX ? b.x : b.y;
  TriangleSetup s{};
  s.u = AxisPlane(alongX, p0, p1, a.u, b.u);
  s.v = AxisPlane(alongX, p0, p1, a.v, b.v);
  s.flatColor = st.shadeMode == D3DSHADE_FLAT || a.color == b.color;
  s.color = a.color;
  if (!s.flatColor)
    for (int ch = 0; ch < 4; ++ch)
      s.col[ch] = AxisPlane(alongX, p0, p1, Channel(a.color, ch), Channel(b.color, ch));
  ChooseFilter(st, &s);
  return s;
}

void Plot(const PixelBuffer& target, const ClipRect& clip, const RasterState& st,
          const TriangleSetup& s, int64_t x, int64_t y) {
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  ReferenceSpan(target, st, s, int(y), int(x), int(x) + 1);
}

int64_t Nearest(double v) { return int64_t(std::floor(v + 0.5)); }

ClipRect Inside(const PixelBuffer& target, const ClipRect& c) {
  return ClipRect{std::max(c.left, 0), std::max(c.top, 0), std::min(c.right, target.width),
                  std::min(c.bottom, target.height)};
}

}  // namespace

void DrawLine(const PixelBuffer& target, const ClipRect& clipIn, const RasterState& state,
              const Vertex& a, const Vertex& b, bool lastPixel) {
  if (!Usable(a) || !Usable(b)) return;
  ClipRect clip = Inside(target, clipIn);
  double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  bool alongX = std::fabs(dx) >= std::fabs(dy);
  TriangleSetup s = LineSetup(state, a, b, alongX);
  double p0 = alongX ? a.x : a.y, p1 = alongX ? b.x : b.y, q0 = alongX ? a.y : a.x;
  double major = alongX ? dx : dy, slope = major != 0 ? (alongX ? dy : dx) / major : 0;
  // A step is drawn when the line leaves its pixel towards the end, that is
  // passes the pixel's far half: the end's own pixel is not left.
  int64_t first, last, dir;
  if (p1 >= p0) {
    first = int64_t(std::floor(p0 - 0.5)) + 1, last = int64_t(std::floor(p1 - 0.5)), dir = 1;
  } else {
    first = int64_t(std::ceil(p0 + 0.5)) - 1, last = int64_t(std::ceil(p1 + 0.5)), dir = -1;
  }
  if (lastPixel) last += dir;
  // Only the steps inside the clip are walked.
  int64_t lo = alongX ? clip.left : clip.top, hi = (alongX ? clip.right : clip.bottom) - 1;
  if (dir > 0) {
    first = std::max(first, lo), last = std::min(last, hi);
  } else {
    first = std::min(first, hi), last = std::max(last, lo);
  }
  for (int64_t p = first; dir > 0 ? p <= last : p >= last; p += dir) {
    int64_t q = Nearest(q0 + slope * (double(p) - p0));
    if (alongX)
      Plot(target, clip, state, s, p, q);
    else
      Plot(target, clip, state, s, q, p);
  }
}

void DrawPoint(const PixelBuffer& target, const ClipRect& clipIn, const RasterState& state,
               const Vertex& v) {
  if (!Usable(v)) return;
  ClipRect clip = Inside(target, clipIn);
  TriangleSetup s = LineSetup(state, v, v, true);
  // The one-pixel square about the point covers the centre c with
  // x - 0.5 <= c < x + 0.5.
  Plot(target, clip, state, s, int64_t(std::ceil(double(v.x) - 0.5)),
       int64_t(std::ceil(double(v.y) - 0.5)));
}

}  // namespace kiv::platform::d3d
