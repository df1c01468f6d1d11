// The quad fills: a fan of two triangles that is a rectangle or a strictly
// convex quad of one colour, whose halves share their texture planes (the
// sprites and images), drawn one span a row, or rows straight from the
// texture, giving the two triangles' pixels.
#include "raster_fast_choice.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::platform::d3d::fast {
namespace {

// The quad goes through the triangle setup's own arithmetic (snapping,
// planes, filter choice): matching it is what lets one span stand for the
// two halves.
constexpr double kSubPixels = 256.0;

struct Corner {
  const Vertex* v;
  int64_t x, y;
};

// The u and v planes of the triangle (a, b, c) as the setup orders it.
void HalfPlanes(Corner a, Corner b, Corner c, Plane* u, Plane* v) {
  int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area < 0) std::swap(b, c);
  const Corner k[3] = {a, b, c};
  double px[3], py[3], au[3], av[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = double(k[i].x) / kSubPixels;
    py[i] = double(k[i].y) / kSubPixels;
    au[i] = k[i].v->u;
    av[i] = k[i].v->v;
  }
  double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  *u = AttributePlane(px, py, au, det);
  *v = AttributePlane(px, py, av, det);
}

// The planes of both halves of a rectangle whose corners go left to right
// along the top, then back along the bottom, clockwise on the screen, with u
// set by the column and v by the row of a corner (sprites and images): the
// setup's arithmetic for them without the terms that are exactly zero here,
// which gives the same numbers (a zero may differ in sign, which samples
// alike). u is the same in both halves; v's constant term comes from the top
// in one and the bottom in the other. False when the quad is not of that
// form, and then nothing is set.
struct RectangleSteps {
  double udx, vdy;
};
void PlanesFromSteps(const Corner c[4], const Vertex& tl, const Vertex& tr, const Vertex& br,
                     RectangleSteps k, Plane* u, Plane* v, float* otherVc) {
  const double R = double(c[1].x) / kSubPixels;
  const double T = double(c[0].y) / kSubPixels, B = double(c[2].y) / kSubPixels;
  const double uR = tr.u, vT = tl.v, vB = br.v;
  u->dx = float(k.udx);
  u->dy = 0.0f;
  u->c = float(uR - k.udx * R);
  v->dx = 0.0f;
  v->dy = float(k.vdy);
  v->c = float(vT - k.vdy * T);
  *otherVc = float(vB - k.vdy * B);
}
bool RectanglePlanes(const Corner c[4], Plane* u, Plane* v, float* otherVc, RectangleSteps* steps) {
  const Vertex &tl = *c[0].v, &tr = *c[1].v, &br = *c[2].v, &bl = *c[3].v;
  if (c[0].y != c[1].y || c[1].x != c[2].x || c[2].y != c[3].y || c[3].x != c[0].x) return false;
  if (tr.u != br.u || tl.u != bl.u || tl.v != tr.v || br.v != bl.v) return false;
  if (!std::isfinite(tl.u) || !std::isfinite(tr.u) || !std::isfinite(tl.v) || !std::isfinite(br.v))
    return false;
  const double L = double(c[0].x) / kSubPixels, R = double(c[1].x) / kSubPixels;
  const double T = double(c[0].y) / kSubPixels, B = double(c[2].y) / kSubPixels;
  if ((R - L) * (B - T) <= 0) return false;  // the other winding: the setup turns the halves round
  const double uL = tl.u, uR = tr.u, vT = tl.v, vB = br.v;
  const double det = 0.0 - (L - R) * (B - T);
  // L - R and B - T are exact (both ends are on the 1/256 grid within 2^21):
  // the steps follow from the size and the texture coordinates alone.
  steps->udx = (0.0 - (uL - uR) * (B - T)) / det;
  steps->vdy = (0.0 - (vB - vT) * (L - R)) / det;
  PlanesFromSteps(c, tl, tr, br, *steps, u, v, otherVc);
  return true;
}

// Equal as numbers: a zero of either sign samples alike; NaN never matches.
bool SamePlane(const Plane& a, const Plane& b) { return a.c == b.c && a.dx == b.dx && a.dy == b.dy; }

// What the direct rows of an axis-aligned quad take from the state alone
// (the state, its texture, the colour, the target's alpha and the level):
// the kernels, the colour factor and whether clear texels are kept apart.
struct DirectChoice {
  bool ok = false;        // the state is one the direct rows do
  bool modulateSet = false;  // fastModulate was set (it is, once the blend is one of theirs)
  uint32_t fastModulate = 0xFFFFFFFFu;
  bool keepClear = false, modulate = false;
  uint32_t alphaOr = 0;
  BlendFn fn = nullptr;
  BlendRowsFn rowsFn = nullptr;
  const Kernels* k = nullptr;
};

// The states the fast spans take (so that the quad draws as they would),
// with the setup's colour factor set in s as soon as it is known.
DirectChoice ChooseDirect(const PixelBuffer& target, const RasterState& st, TriangleSetup& s) {
  DirectChoice d;
  if (!st.texture || s.filter == D3DTEXF_LINEAR || !NoBorder(st.stage)) return d;
  if (s.u.dy != 0.0f || s.v.dx != 0.0f) return d;
  Blend blend;
  if (!BlendOf(st, &blend)) return d;
  const bool formed = ModulateForm(st.stage, s.color, &s.fastModulate);
  d.modulateSet = true;
  d.fastModulate = s.fastModulate;
  if (!formed) return d;
  const TextureImage& t = *st.texture;
  d.modulate = s.fastModulate != 0xFFFFFFFFu;
  const SourcePixels source = TextureSource(t, s.fastModulate, true);
  // Of the alpha tests only "above 0" is done here, by the blends that leave
  // clear pixels alone (when the rule says they are needed).
  const bool aboveZero = st.alphaTest && PassesAboveZero(st.alphaFunc, st.alphaRef & 0xFF);
  if (st.alphaTest && !aboveZero) return d;
  // Under "above 0" an opaque source passes whole: the test changes nothing.
  if (source.opaque && ModeOf(blend).opaqueReplaces) blend = Blend::Opaque;
  d.alphaOr = target.hasAlpha ? 0u : 0xFF000000u;
  d.keepClear = aboveZero && NeedsKeepClear(blend, source, d.alphaOr);
  d.k = &K();
  const BlendKernels& kb = d.k->blend[int(blend)];
  d.fn = d.keepClear ? kb.keepClear : kb.plain;
  d.rowsFn = kb.rows;
  d.ok = true;
  return d;
}

// The rows of an axis-aligned quad whose texels are read one to one go to
// the blend kernel straight from the texture row, without a span call each,
// under the state's choice d; the one-to-one test is FastSpan<PointAxis>'s,
// which holds for every row alike because u does not change down the quad.
// True when it drew.
bool DrawDirectRows(const PixelBuffer& target, const RasterState& st, const TriangleSetup& s,
                    const DirectChoice& d, int left, int right, int top, int bottom) {
  if (!d.ok) return false;
  const TextureImage& t = *st.texture;
  int i0;
  if (!UnitSteps(s.u.RowBase(top), s.u.dx, t.width, left, right, &i0) || i0 < 0 ||
      i0 + (right - left) > t.width)
    return false;
  const Kernels& k = *d.k;
  const BlendFn fn = d.fn;
  const BlendRowsFn rowsFn = d.rowsFn;
  const bool keepClear = d.keepClear;
  const uint32_t alphaOr = d.alphaOr;
  const int width = right - left;
  // Texel rows one to one down the quad and all inside the texture, as
  // sprites drawn at their size have them: no row table, no addressing.
  int row0;
  if (rowsFn && UnitSteps(s.v.c, s.v.dy, t.height, top, bottom, &row0) && row0 >= 0 &&
      row0 + (bottom - top) <= t.height) {
    const SourceRows from{nullptr, t.pixels + ptrdiff_t(row0) * t.pitch + i0, t.pitch};
    rowsFn(target.pixels + ptrdiff_t(top) * target.pitch + left, target.pitch, from, width,
           bottom - top, s.fastModulate, alphaOr, keepClear);
    return true;
  }
  alignas(32) uint32_t buf[kChunk];
  const uint32_t* rows[kChunk];
  int texRows[kChunk];
  const bool maskV = st.stage.addressV == D3DTADDRESS_WRAP && PowerOfTwo(t.height);
  const int vAddress = FetchAddress(st.stage.addressV, t.height);
  for (int y0 = top; y0 < bottom; y0 += kChunk) {
    const int count = std::min(kChunk, bottom - y0);
    if (k.rowPointers && vAddress >= 0) {
      k.rowPointers(s.v.c, s.v.dy, t.height, vAddress, y0, count, t.pixels + i0, t.pitch, rows);
    } else {
      k.rowFloors(s.v.c, s.v.dy, float(t.height), y0, count, texRows);
      for (int r = 0; r < count; ++r) {
        const int iy = maskV ? texRows[r] & (t.height - 1) : Address(texRows[r], t.height, st.stage.addressV);
        rows[r] = t.pixels + ptrdiff_t(iy) * t.pitch + i0;
      }
    }
    uint32_t* dst = target.pixels + ptrdiff_t(y0) * target.pitch + left;
    if (rowsFn) {
      rowsFn(dst, target.pitch, SourceRows{rows, nullptr, 0}, width, count, s.fastModulate,
             alphaOr, keepClear);
      continue;
    }
    for (int r = 0; r < count; ++r, dst += target.pitch) {
      if (!d.modulate) {
        fn(dst, rows[r], width, alphaOr);
        continue;
      }
      for (int off = 0; off < width; off += kChunk) {
        const int n = std::min(kChunk, width - off);
        k.modulate(buf, rows[r] + off, n, s.fastModulate);
        fn(dst + off, buf, n, alphaOr);
      }
    }
  }
  return true;
}

// Each quad drawn is counted on the drawing thread's own counters (see
// ChosenCount), so bands filled at once pass no line between processors.
void CountQuad() { NoteChosen(Kind::Quad); }

[[gnu::always_inline]] inline int64_t FirstCentreAtOrAfter(int64_t sub) { return -((-sub) >> 8); }  // ceil(sub / 256)

// The corners snapped as the triangle setup snaps them, four values at a
// time in the vector unit (the baseline SSE2). In floats the same steps are
// exact as in the setup's doubles: the value within the clamp times 256 is
// below 2^30 and keeps its bits, its truncation is a float too, and so is
// the fraction left.
// The corners' x and y snapped, four lanes each; false when one is not finite.
[[gnu::always_inline]] inline bool SnapCorners(const Vertex q[4], __m128i* x, __m128i* y) {
  const __m128 xs = _mm_setr_ps(q[0].x, q[1].x, q[2].x, q[3].x);
  const __m128 ys = _mm_setr_ps(q[0].y, q[1].y, q[2].y, q[3].y);
  const __m128 zero = _mm_setzero_ps();
  // x - x is 0 only for a finite x.
  const __m128 finite = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(xs, xs), zero),
                                   _mm_cmpeq_ps(_mm_sub_ps(ys, ys), zero));
  if (_mm_movemask_ps(finite) != 0xF) return false;
  auto snap = [](__m128 f) {
    const __m128 lim = _mm_set1_ps(2097152.0f);
    f = _mm_mul_ps(_mm_min_ps(_mm_max_ps(f, _mm_sub_ps(_mm_setzero_ps(), lim)), lim), _mm_set1_ps(256.0f));
    const __m128i whole = _mm_cvttps_epi32(f);
    const __m128 frac = _mm_sub_ps(f, _mm_cvtepi32_ps(whole));
    // Half away from zero: one up at +0.5 or more, one down at -0.5 or less.
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(frac, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(whole, up), down);
  };
  *x = snap(xs);
  *y = snap(ys);
  return true;
}

bool SnapQuad(const Vertex q[4], Corner c[4]) {
  __m128i x, y;
  if (!SnapCorners(q, &x, &y)) return false;
  // Each corner's x and y widened to 64 bits side by side, as Corner holds them.
  const __m128i xy01 = _mm_unpacklo_epi32(x, y), xy23 = _mm_unpackhi_epi32(x, y);
  auto widen = [](__m128i v, bool high) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return high ? _mm_unpackhi_epi32(v, sign) : _mm_unpacklo_epi32(v, sign);
  };
  static_assert(offsetof(Corner, y) == offsetof(Corner, x) + 8, "x and y side by side");
  const __m128i xy[4] = {widen(xy01, false), widen(xy01, true), widen(xy23, false), widen(xy23, true)};
  for (int i = 0; i < 4; ++i) {
    c[i].v = &q[i];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&c[i].x), xy[i]);
  }
  return true;
}

// One colour, and the culling the triangles would do.
bool OneColourAndKept(const RasterState& st, const Vertex q[4], const Corner c[4]) {
  for (int i = 1; i < 4; ++i)
    if (q[i].color != q[0].color) return false;
  // Both halves of a convex quad wind the same way; culling goes by the first.
  if (st.cullMode == D3DCULL_CCW || st.cullMode == D3DCULL_CW) {
    const int64_t area = (c[2].x - c[1].x) * (c[0].y - c[1].y) - (c[2].y - c[1].y) * (c[0].x - c[1].x);
    if ((st.cullMode == D3DCULL_CCW && area < 0) || (st.cullMode == D3DCULL_CW && area > 0))
      return false;
  }
  return true;
}

// Field by field: the colour planes, most of the record, are not read for a
// quad of one colour, and clearing them all costs more than the rest.
void StartSetup(uint32_t color, TriangleSetup* s) {
  s->flatColor = true;
  s->color = color;
  s->fastModulate = 0xFFFFFFFFu;
  s->fastSolid = 0;
  s->fastAddress = 0;
}

// What both kinds of quad need: one colour, the culling the triangles would
// do, and the halves' planes, which must be the same. False when the quad is
// not for the quad fills. *steps is set when the planes are RectanglePlanes'.
bool SetUpQuad(const RasterState& st, const Vertex q[4], const Corner c[4], TriangleSetup* s,
               RectangleSteps* steps = nullptr, bool* rectangle = nullptr) {
  if (!OneColourAndKept(st, q, c)) return false;
  StartSetup(q[0].color, s);
  float otherVc;
  RectangleSteps k;
  if (RectanglePlanes(c, &s->u, &s->v, &otherVc, &k)) {
    if (s->v.c != otherVc) return false;
    if (steps) *steps = k, *rectangle = true;
  } else {
    Plane u2, v2;
    HalfPlanes(c[1], c[2], c[0], &s->u, &s->v);
    HalfPlanes(c[2], c[3], c[0], &u2, &v2);
    if (!SamePlane(s->u, u2) || !SamePlane(s->v, v2)) return false;
  }
  ChooseFilter(st, s);
  return true;
}

int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// An edge from corner i to corner j as the triangle setup makes it: E = a X +
// b Y + c in 1/256 pixel, a pixel centre inside when E >= bias (0 on top and
// left edges, 1 on the others). The same corners in the same direction give
// the same edge, so the same pixels pass.
struct QuadEdge {
  int64_t a, b, c, bias;
};
QuadEdge EdgeOf(const Corner& i, const Corner& j) {
  const int64_t a = -(j.y - i.y), b = j.x - i.x;
  return {a, b, -a * i.x - b * i.y, ((a == 0 && b > 0) || a > 0) ? 0 : 1};
}

struct Span {
  int64_t lo, hi;  // pixels lo ... hi of a row; empty when lo > hi
};

// The rows' spans between the four outer edges, row after row from the
// first: each edge's bound is a floor of a quotient that changes by the same
// step a row, so it is stepped with its remainder rather than divided anew.
// The pixels are those of the quotients taken row by row.
class RowSteps {
 public:
  RowSteps(const QuadEdge (&edges)[4], int64_t top, int64_t xlo, int64_t xhi) : m_xlo(xlo), m_xhi(xhi) {
    int lower = 0, upper = 0;
    for (int i = 0; i < 4; ++i) {
      const QuadEdge& e = edges[i];
      Bound& b = m_bounds[i];
      // Inside where a X + M >= 0 in 1/256 pixel, M = b Y + c - bias,
      // X = 256 x: x >= -M / (256 a) when a > 0, x <= M / (-256 a) when a < 0.
      const int64_t m = e.b * (top * 256) + e.c - e.bias, step = e.b * 256;
      b.kind = e.a > 0 ? 1 : e.a < 0 ? -1 : 0;
      lower += b.kind > 0, upper += b.kind < 0;
      if (b.kind == 0) {
        b.q = m;  // the row is out when M < 0
        b.dq = step;
        continue;
      }
      b.d = 256 * (e.a > 0 ? e.a : -e.a);
      b.q = FloorDiv(m, b.d);
      b.r = m - b.q * b.d;
      b.dq = FloorDiv(step, b.d);
      b.dr = step - b.dq * b.d;
    }
    // Two bounds on each side, as every quad without a level edge has but
    // a few: those first, in registers for the rows (see Rows).
    m_twoAndTwo = lower == 2 && upper == 2;
    if (m_twoAndTwo)
      std::stable_partition(m_bounds, m_bounds + 4, [](const Bound& b) { return b.kind > 0; });
  }

  // The next count rows' pixels [lo[r], hi[r]), lo = hi = 0 when empty:
  // within [xlo, xhi + 1] when not empty (an empty one may be far outside).
  void Rows(int count, int* lo, int* hi) {
    if (!m_twoAndTwo) {
      for (int r = 0; r < count; ++r) {
        const Span row = Next();
        const bool some = row.lo <= row.hi;
        lo[r] = some ? int(row.lo) : 0;
        hi[r] = some ? int(row.hi + 1) : 0;
      }
      return;
    }
    // The same steps with the four bounds held in locals: each row's work
    // is then a few operations on registers, the bounds' chains side by side.
    Bound l0 = m_bounds[0], l1 = m_bounds[1], u0 = m_bounds[2], u1 = m_bounds[3];
    const int64_t xlo = m_xlo, xhi = m_xhi;
    for (int r = 0; r < count; ++r) {
      int64_t a = -l0.q < -l1.q ? -l1.q : -l0.q, b = u0.q < u1.q ? u0.q : u1.q;
      a = a < xlo ? xlo : a;
      b = b > xhi ? xhi : b;
      const bool some = a <= b;
      lo[r] = some ? int(a) : 0;
      hi[r] = some ? int(b + 1) : 0;
      Step(l0), Step(l1), Step(u0), Step(u1);
    }
    m_bounds[0] = l0, m_bounds[1] = l1, m_bounds[2] = u0, m_bounds[3] = u1;
  }

 private:
  struct Bound {
    int kind;               // 1: a lower bound -q, -1: an upper bound q, 0: M itself in q
    int64_t q, r, d, dq, dr;  // M = q d + r, 0 <= r < d; dq, dr: a row's step
  };

  // A bound of kind 1 or -1 to the next row, without a branch.
  static void Step(Bound& b) {
    b.q += b.dq;
    b.r += b.dr;
    const int64_t over = b.r >= b.d;
    b.q += over;
    b.r -= b.d & -over;
  }

  // The span of the next row (empty when lo > hi).
  Span Next() {
    Span r{m_xlo, m_xhi};
    for (Bound& b : m_bounds) {
      if (b.kind > 0) r.lo = std::max(r.lo, -b.q);
      else if (b.kind < 0) r.hi = std::min(r.hi, b.q);
      else if (b.q < 0) r.lo = r.hi + 1;
      if (b.kind != 0) Step(b);
      else b.q += b.dq;
    }
    return r;
  }

  Bound m_bounds[4];
  int64_t m_xlo, m_xhi;
  bool m_twoAndTwo = false;
};

// The fused rows kernel for the span the quad would take, when it is the
// point-sampled span for turned textures and the state is one the kernel
// does: no alpha test, or "above 0" with clear pixels kept apart under the
// rule the span follows. Null otherwise; *a gets all but the rows.
PointRowsFn PointRowsFor(const PixelBuffer& target, const RasterState& st, const TriangleSetup& s,
                         SpanFn span, AffineRows* a) {
  Blend blend;
  if (!IsPointAffineSpan(span, &blend)) return nullptr;
  const PointRowsFn fn = K().pointRows[int(blend)];
  const bool aboveZero = st.alphaTest && PassesAboveZero(st.alphaFunc, st.alphaRef & 0xFF);
  if (!fn || (st.alphaTest && !aboveZero)) return nullptr;
  const TextureImage& t = *st.texture;
  *a = AffineRows{};
  a->alphaOr = target.hasAlpha ? 0u : 0xFF000000u;
  a->keepClear = aboveZero && NeedsKeepClear(blend, TextureSource(t, s.fastModulate, true), a->alphaOr);
  a->m = s.fastModulate;
  a->tex.pixels = t.pixels;
  a->tex.pitch = t.pitch;
  a->tex.width = t.width;
  a->tex.height = t.height;
  a->tex.wrapU = FetchAddress(st.stage.addressU, t.width);
  a->tex.wrapV = FetchAddress(st.stage.addressV, t.height);
  a->tex.fw = float(t.width);
  a->tex.fh = float(t.height);
  a->tex.udx = s.u.dx;
  a->tex.vdx = s.v.dx;
  a->uc = s.u.c, a->udy = s.u.dy, a->vc = s.v.c, a->vdy = s.v.dy;
  a->target = target.pixels;
  a->pitch = target.pitch;
  a->width = target.width;
  return fn;
}

// A strictly convex quad whose halves share their planes (any parallelogram
// with affine texture coordinates: a turned or scaled sprite) drawn one span
// a row. The fill convention takes a pixel centre on an edge when a point a
// little to its right (and a very little below) is inside; so a centre is in
// one of the halves exactly when it passes the quad's four outer edges, the
// corners and the shared diagonal included.
bool DrawConvexQuad(const PixelBuffer& target, const ClipRect& clipIn, const RasterState& st,
                    const Vertex q[4], const Corner c[4]) {
  TriangleSetup s;
  if (!SetUpQuad(st, q, c, &s)) return false;
  int turn = 0;
  for (int i = 0; i < 4; ++i) {
    const Corner &a = c[i], &b = c[(i + 1) % 4], &d = c[(i + 2) % 4];
    const int64_t cross = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
    const int sign = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    if (sign == 0 || (turn != 0 && sign != turn)) return false;
    turn = sign;
  }
  // Clockwise on screen (turn > 0) the halves keep their corner order; the
  // other way the setup swaps two corners of each, reversing every edge.
  auto edge = [&](int i, int j) { return turn > 0 ? EdgeOf(c[i], c[j]) : EdgeOf(c[j], c[i]); };
  const QuadEdge outer[4] = {edge(0, 1), edge(1, 2), edge(2, 3), edge(3, 0)};

  const ClipRect clip{std::max(clipIn.left, 0), std::max(clipIn.top, 0),
                      std::min(clipIn.right, target.width), std::min(clipIn.bottom, target.height)};
  int64_t minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
  for (int i = 0; i < 4; ++i) {
    const Corner& k = c[i];
    minX = std::min(minX, k.x), maxX = std::max(maxX, k.x);
    minY = std::min(minY, k.y), maxY = std::max(maxY, k.y);
  }
  const int64_t top = std::max<int64_t>(CeilDiv(minY, 256), clip.top);
  const int64_t bottom = std::min<int64_t>(FloorDiv(maxY, 256), clip.bottom - 1);
  const int64_t xlo = std::max<int64_t>(CeilDiv(minX, 256), clip.left);
  const int64_t xhi = std::min<int64_t>(FloorDiv(maxX, 256), clip.right - 1);
  if (top > bottom || xlo > xhi) return true;  // nothing of it is on the target

  SpanFn span = ChooseFastSpan(target, st, s);
  if (!span) return false;
  CountQuad();
  AffineRows fused;
  const PointRowsFn pointRows = PointRowsFor(target, st, s, span, &fused);
  RowSteps steps(outer, top, xlo, xhi);
  int lo[kChunk], hi[kChunk];
  for (int64_t y0 = top; y0 <= bottom; y0 += kChunk) {
    const int count = int(std::min<int64_t>(kChunk, bottom + 1 - y0));
    steps.Rows(count, lo, hi);
    if (pointRows) {
      fused.y0 = int(y0), fused.rows = count, fused.lo = lo, fused.hi = hi;
      pointRows(fused);
      continue;
    }
    for (int r = 0; r < count; ++r)
      if (lo[r] < hi[r]) span(target, st, s, int(y0) + r, lo[r], hi[r]);
  }
  return true;
}

// The state but for the texture's address (its image is compared apart:
// a device may hand the same image to each draw from a new place).
[[gnu::always_inline]] inline bool SameStateButTexture(const RasterState& a, const RasterState& b) {
  static_assert(sizeof(RasterState) == 96, "a field added to the state is compared here too");
  return a.blend == b.blend && a.srcBlend == b.srcBlend && a.destBlend == b.destBlend &&
         a.blendOp == b.blendOp && a.alphaTest == b.alphaTest && a.alphaRef == b.alphaRef &&
         a.alphaFunc == b.alphaFunc && a.cullMode == b.cullMode && a.shadeMode == b.shadeMode &&
         a.colorWrite == b.colorWrite && a.textureFactor == b.textureFactor &&
         // Words without a gap: compared as bytes, in a few vector steps.
         std::memcmp(&a.stage, &b.stage, sizeof(StageState)) == 0;
}
static_assert(sizeof(StageState) == 11 * sizeof(DWORD), "the stage is words without gaps");

// A corner's u and v, bit for bit.
[[gnu::always_inline]] inline uint64_t UV(const Vertex& v) {
  static_assert(offsetof(Vertex, v) == offsetof(Vertex, u) + 4, "u and v side by side");
  uint64_t b;
  std::memcpy(&b, &v.u, 8);
  return b;
}

// The last textured rectangle this thread set up, and what follows from its
// size, texture coordinates, state, colour, target and level alone: the
// planes' steps, the filter and the direct rows' choice. Sprites come in
// runs that share all of these and differ only in where they are, so the
// next quad of a run takes them as they are. Per thread: the bands of one
// draw are set up on several at once.
struct RectangleRun {
  bool valid;
  RasterState st;
  TextureImage tex;
  const Kernels* k;
  uint32_t color;
  bool hasAlpha;
  int64_t w, h;                // c[1].x - c[0].x, c[2].y - c[0].y
  uint64_t uv[4];              // the corners' texture coordinates, bit for bit
  bool unitU, unitV;           // u's and v's steps are one texel a pixel (UnitStep)
  RectangleSteps steps;
  bool magnify;
  DWORD filter;
  DirectChoice direct;

  [[gnu::always_inline]] bool Matches(const PixelBuffer& target, const RasterState& s, const Kernels* kernels,
               const Vertex q[4], int64_t width, int64_t height) const {
    // The corners' coordinates all alike: those of the run's first quad
    // passed RectanglePlanes' tests, so these quads pass them too.
    return valid && k == kernels && color == q[0].color && hasAlpha == target.hasAlpha &&
           w == width && h == height && uv[0] == UV(q[0]) && uv[1] == UV(q[1]) &&
           uv[2] == UV(q[2]) && uv[3] == UV(q[3]) && SameStateButTexture(st, s) &&
           tex == *s.texture;
  }
};
thread_local RectangleRun t_run{};
// Its address, found once a quad (the compiler looks a thread's variable
// up again at each use in a shared library).
[[gnu::noinline]] RectangleRun& Run() { return t_run; }

// SetUpQuad and ChooseDirect for a rectangle, from the thread's run when
// the quad continues it.
bool SetUpRectangle(const PixelBuffer& target, const RasterState& st, const Vertex q[4],
                    const Corner c[4], bool rowsFirst, TriangleSetup* s, DirectChoice* d) {
  RectangleRun* run = rowsFirst && st.texture ? &Run() : nullptr;
  const Kernels* k = &K();
  if (run && run->Matches(target, st, k, q, c[1].x - c[0].x, c[2].y - c[0].y)) {
    // RectanglePlanes' tests of the corners hold as they did for the run's
    // first quad, and so does the culling: it goes by the sign of the area,
    // which is w h for all of the run.
    if (q[1].color != q[0].color || q[2].color != q[0].color || q[3].color != q[0].color) return false;
    StartSetup(q[0].color, s);
    float otherVc;
    PlanesFromSteps(c, q[0], q[1], q[2], run->steps, &s->u, &s->v, &otherVc);
    if (s->v.c != otherVc) return false;
    s->magnify = run->magnify;
    s->filter = run->filter;
    *d = run->direct;
    if (d->modulateSet) s->fastModulate = d->fastModulate;
    return true;
  }
  RectangleSteps steps;
  bool rectangle = false;
  if (!SetUpQuad(st, q, c, s, &steps, &rectangle)) return false;
  *d = ChooseDirect(target, st, *s);
  if (run && rectangle) {
    run->valid = true;
    run->st = st;
    run->tex = *st.texture;
    run->k = k;
    run->color = q[0].color;
    run->hasAlpha = target.hasAlpha;
    run->w = c[1].x - c[0].x;
    run->h = c[2].y - c[0].y;
    for (int i = 0; i < 4; ++i) run->uv[i] = UV(q[i]);
    run->unitU = UnitStep(s->u.dx, st.texture->width);
    run->unitV = UnitStep(s->v.dy, st.texture->height);
    run->steps = steps;
    run->magnify = s->magnify;
    run->filter = s->filter;
    run->direct = *d;
  }
  return true;
}

// A quad that continues the thread's run of rectangles, and whose texel
// rows go to the rows kernel one to one, drawn from the run alone: the
// corners stay in registers and nothing of the setup is written out. The
// same steps as SnapQuad, SetUpRectangle and DrawDirectRows for such a quad;
// false, with nothing drawn, for any other (DrawRectangleQuad then takes it
// from the start).
bool DrawRunRectangle(const PixelBuffer& target, const ClipRect& clip, const RasterState& st,
                      const Vertex q[4]) {
  if (!st.texture) return false;
  // What does not depend on the quad first: a run whose quads cannot take
  // this way (scaled ones, say) goes to the full way without snapping twice.
  const RectangleRun& run = Run();
  const DirectChoice& d = run.direct;
  if (!run.valid || !d.ok || !d.rowsFn || !run.unitU || !run.unitV) return false;
  __m128i xs, ys;
  if (!SnapCorners(q, &xs, &ys)) return false;
  auto lane = [](__m128i v, int i) -> int64_t {
    return _mm_cvtsi128_si32(i == 0 ? v : i == 1 ? _mm_shuffle_epi32(v, 1) : i == 2 ? _mm_shuffle_epi32(v, 2)
                                                                          : _mm_shuffle_epi32(v, 3));
  };
  const int64_t x0 = lane(xs, 0), x1 = lane(xs, 1), x2 = lane(xs, 2), x3 = lane(xs, 3);
  const int64_t y0 = lane(ys, 0), y1 = lane(ys, 1), y2 = lane(ys, 2), y3 = lane(ys, 3);
  if (y0 != y1 || x1 != x2 || y2 != y3 || x3 != x0) return false;
  if (!run.Matches(target, st, &K(), q, x1 - x0, y2 - y0)) return false;
  // As in SetUpRectangle, the run's tests of the corners and its culling hold.
  const Vertex &tl = q[0], &tr = q[1], &br = q[2];
  if (q[1].color != q[0].color || q[2].color != q[0].color || q[3].color != q[0].color) return false;
  const double R = double(x1) / kSubPixels, T = double(y0) / kSubPixels, B = double(y2) / kSubPixels;
  const double udx = run.steps.udx, vdy = run.steps.vdy;
  const Plane u{float(double(tr.u) - udx * R), float(udx), 0.0f};
  const Plane v{float(double(tl.v) - vdy * T), 0.0f, float(vdy)};
  if (v.c != float(double(br.v) - vdy * B)) return false;
  // As DrawRectangleQuad bounds the rows and columns, in two-way steps.
  auto most = [](int64_t a, int64_t b) { return a < b ? b : a; };
  auto least = [](int64_t a, int64_t b) { return b < a ? b : a; };
  const int64_t left = most(most(FirstCentreAtOrAfter(least(x0, x2)), clip.left), 0);
  const int64_t right = least(least(FirstCentreAtOrAfter(most(x0, x2)), clip.right), target.width);
  const int64_t top = most(most(FirstCentreAtOrAfter(least(y0, y2)), clip.top), 0);
  const int64_t bottom = least(least(FirstCentreAtOrAfter(most(y0, y2)), clip.bottom), target.height);
  if (left >= right || top >= bottom) return false;
  const TextureImage& t = *st.texture;
  int i0, row0;
  if (!UnitStepsFrom(u.RowBase(int(top)), t.width, int(left), int(right), &i0) || i0 < 0 ||
      i0 + (right - left) > t.width)
    return false;
  if (!UnitStepsFrom(v.c, t.height, int(top), int(bottom), &row0) || row0 < 0 ||
      row0 + (bottom - top) > t.height)
    return false;
  const SourceRows from{nullptr, t.pixels + ptrdiff_t(row0) * t.pitch + i0, t.pitch};
  d.rowsFn(target.pixels + ptrdiff_t(top) * target.pitch + left, target.pitch, from, int(right - left),
           int(bottom - top), d.fastModulate, d.alphaOr, d.keepClear);
  CountQuad();
  return true;
}

bool DrawRectangleQuad(const PixelBuffer& target, const ClipRect& clipIn, const RasterState& st,
                       const Vertex q[4], const Corner c[4]) {
  // The shape first: most quads that are not for it stop here.
  const bool rowsFirst = c[0].y == c[1].y && c[1].x == c[2].x && c[2].y == c[3].y && c[3].x == c[0].x;
  const bool colsFirst = c[0].x == c[1].x && c[1].y == c[2].y && c[2].x == c[3].x && c[3].y == c[0].y;
  if (!rowsFirst && !colsFirst) return false;
  const int64_t xa = std::min(c[0].x, c[2].x), xb = std::max(c[0].x, c[2].x);
  const int64_t ya = std::min(c[0].y, c[2].y), yb = std::max(c[0].y, c[2].y);
  if (xa == xb || ya == yb) return false;
  TriangleSetup s;
  DirectChoice d;
  if (!SetUpRectangle(target, st, q, c, rowsFirst, &s, &d)) return false;

  // Pixel centres on the left and top edges are inside, on the right and
  // bottom ones outside, as the fill convention has it for the two halves.
  const int64_t left = std::max<int64_t>({FirstCentreAtOrAfter(xa), clipIn.left, 0});
  const int64_t right = std::min<int64_t>({FirstCentreAtOrAfter(xb), clipIn.right, target.width});
  const int64_t top = std::max<int64_t>({FirstCentreAtOrAfter(ya), clipIn.top, 0});
  const int64_t bottom = std::min<int64_t>({FirstCentreAtOrAfter(yb), clipIn.bottom, target.height});
  if (left >= right || top >= bottom) return true;  // nothing of it is on the target
  if (!DrawDirectRows(target, st, s, d, int(left), int(right), int(top), int(bottom))) {
    SpanFn span = ChooseFastSpan(target, st, s);
    if (!span) return false;
    for (int64_t y = top; y < bottom; ++y) span(target, st, s, int(y), int(left), int(right));
  }
  CountQuad();
  return true;
}

}  // namespace

bool DrawAxisQuad(const PixelBuffer& target, const ClipRect& clip, const RasterState& st,
                  const Vertex q[4]) {
  if (DrawRunRectangle(target, clip, st, q)) return true;
  Corner c[4];
  return SnapQuad(q, c) && DrawRectangleQuad(target, clip, st, q, c);
}

bool DrawFanQuad(const PixelBuffer& target, const ClipRect& clip, const RasterState& st,
                 const Vertex q[4]) {
  if (DrawRunRectangle(target, clip, st, q)) return true;
  Corner c[4];
  return SnapQuad(q, c) &&
         (DrawRectangleQuad(target, clip, st, q, c) || DrawConvexQuad(target, clip, st, q, c));
}

}  // namespace kiv::platform::d3d::fast
