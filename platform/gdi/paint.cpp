// Painting placed text into 32-bit ARGB pixels: glyph coverage, bars and kept
// lines, each over-blended with the colour and its alpha.
#include "platform/gdi/font_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::platform::gdi {
namespace {

// One pixel of BlendRow: (colour x a + dst x (255 - a)) / 255 per channel,
// rounded, with a = coverage x colour alpha / 255 and 255 in the alpha lane
// of the colour, so that the target's alpha takes the text as opaque ink.
inline uint32_t BlendPixel(uint32_t d, uint32_t c, uint32_t argb) {
  // Division by 255 with rounding, without a divide. Coverage 128 with alpha 128 gives 16384 + 128
  // = 16512, then (16512 + 64) >> 8 = 64, where 16384 / 255 is 64.25.
  uint32_t a = c * (argb >> 24) + 128;
  a = (a + (a >> 8)) >> 8;
  const uint32_t ia = 255 - a;
  const uint32_t srb = argb & 0x00FF00FF;
  const uint32_t sag = ((argb >> 8) & 0x000000FF) | 0x00FF0000;
  // Two channels share one word, each in its own 16 bits. A channel's sum is at most 255 x 255 +
  // 128 = 65153, because the weights a and ia add up to 255, so nothing carries into the
  // neighbour.
  uint32_t rb = srb * a + (d & 0x00FF00FF) * ia + 0x00800080;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  uint32_t ag = sag * a + ((d >> 8) & 0x00FF00FF) * ia + 0x00800080;
  // Green and alpha belong in the upper byte of each half, so the quotient is masked where it
  // stands instead of being shifted down as for red and blue.
  ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
  return rb | ag;
}

#if defined(__SSE2__)
// x / 255 rounded, for x = p + 128 with p up to 255 x 255, in 16-bit lanes.
inline __m128i Div255(__m128i x) { return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8); }

// Four pixels at once, with the same arithmetic (and so the same results) as
// BlendPixel.
inline void BlendFour(uint32_t* dst, uint32_t cov4, __m128i src16, __m128i ca16) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  const __m128i full = _mm_set1_epi16(255);
  // The four coverage bytes become 16-bit lanes. The products reach 65025, which fits a lane when
  // read as unsigned; the low half kept by mullo is therefore the whole product.
  __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(cov4)), zero);
  a = Div255(_mm_add_epi16(_mm_mullo_epi16(a, ca16), half));
  // Spreads each pixel's alpha over its four channels: a0 a0 a1 a1 a2 a2 a3 a3 here, then four
  // lanes of a0 and four of a1 in a01, and the same for a2 and a3 in a23.
  a = _mm_unpacklo_epi16(a, a);
  const __m128i a01 = _mm_unpacklo_epi32(a, a), a23 = _mm_unpackhi_epi32(a, a);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  auto mix = [&](__m128i d16, __m128i a16) {
    const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(src16, a16), half),
                                    _mm_mullo_epi16(d16, _mm_sub_epi16(full, a16)));
    return Div255(t);
  };
  const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), a01);
  const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), a23);
  // The lanes hold at most 255 by now, so the saturating pack changes no value.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
#endif

// Over-blends `argb` with coverage into one row of pixels. Runs of empty
// coverage (most of a line's box) are skipped sixteen at a time.
inline void BlendRow(uint32_t* dst, const uint8_t* cov, int n, uint32_t argb) {
  int i = 0;
#if defined(__SSE2__)
  // The vector path needs 255 in the colour's alpha lane, while the colour's real alpha goes into
  // ca16 to scale the coverage. BlendPixel takes argb unchanged because it does both itself.
  const uint32_t opaque = argb | 0xFF000000;
  const bool solid = (argb >> 24) == 255;
  const __m128i src16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(opaque)), _mm_setzero_si128());
  const __m128i ca16 = _mm_set1_epi16(short(argb >> 24));
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_setzero_si128())) == 0xFFFF) continue;
    for (int k = 0; k < 16; k += 4) {
      uint32_t c4;
      // Copied with memcpy because cov + i + k need not be aligned for a 32-bit read.
      std::memcpy(&c4, cov + i + k, 4);
      if (c4 == 0) continue;
      // With full coverage and an opaque colour the blend gives exactly the colour, so it is
      // stored without reading the target.
      if (solid && c4 == 0xFFFFFFFF) {
        const __m128i o = _mm_set1_epi32(int(opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + k), o);
        continue;
      }
      BlendFour(dst + i + k, c4, src16, ca16);
    }
  }
  // What the blocks of sixteen leave over: a row of 23 pixels takes one block of sixteen, one
  // group of four and three single pixels. Without SSE2 the last loop does the whole row.
  for (; i + 4 <= n; i += 4) {
    uint32_t c4;
    std::memcpy(&c4, cov + i, 4);
    if (c4) BlendFour(dst + i, c4, src16, ca16);
  }
#endif
  for (; i < n; ++i)
    if (cov[i]) dst[i] = BlendPixel(dst[i], cov[i], argb);
}

uint32_t* Row(const PixelTarget& t, int y) {
  // The pitch counts bytes, not pixels, so the step is made on a byte pointer. The product is
  // widened first so that it cannot overflow int.
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(t.pixels) +
                                     ptrdiff_t(y) * t.pitch);
}

void BlendCoverage(const PixelTarget& t, const PixelBox& clip, const uint8_t* cov, int w, int h,
                   int x, int y, uint32_t argb) {
  // The clip must already lie inside the target, as TargetClip makes it, for no other bounds check
  // follows. A glyph 10 wide at x = -3 with clip.left 0 gives x0 = 0 and x1 = 7, and reads its
  // coverage from column 3 on.
  const int x0 = std::max(x, clip.left), x1 = std::min(x + w, clip.right);
  const int y0 = std::max(y, clip.top), y1 = std::min(y + h, clip.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  for (int yy = y0; yy < y1; ++yy)
    BlendRow(Row(t, yy) + x0, cov + size_t(yy - y) * size_t(w) + size_t(x0 - x), x1 - x0, argb);
}

void FillRect(const PixelTarget& t, const PixelBox& clip, int x0, int y0, int x1, int y1,
              uint32_t argb) {
  x0 = std::max(x0, clip.left), x1 = std::min(x1, clip.right);
  y0 = std::max(y0, clip.top), y1 = std::min(y1, clip.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  // A row of full coverage that only ever grows, so bars go through the same blend as glyphs and
  // treat the colour's alpha alike.
  static thread_local std::vector<uint8_t> full;
  if (full.size() < size_t(x1 - x0)) full.assign(size_t(x1 - x0), 255);
  for (int y = y0; y < y1; ++y) BlendRow(Row(t, y) + x0, full.data(), x1 - x0, argb);
}

void TurnedBarBox(const Turn& turn, const PlacedOp& op, double& x0, double& y0, double& x1,
                  double& y1) {
  // A turned bar's extremes lie at its corners, so mapping all four gives the smallest upright box
  // around it. The box is left unrounded; callers round it outwards.
  double xs[4], ys[4];
  turn.Map(op.u0, op.v0, xs[0], ys[0]);
  turn.Map(op.u1, op.v0, xs[1], ys[1]);
  turn.Map(op.u0, op.v1, xs[2], ys[2]);
  turn.Map(op.u1, op.v1, xs[3], ys[3]);
  x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
}

void FillTurnedRect(const PixelTarget& t, const PixelBox& clip, Turn turn, const PlacedOp& op,
                    uint32_t argb) {
  double fx0, fy0, fx1, fy1;
  TurnedBarBox(turn, op, fx0, fy0, fx1, fy1);
  const int bx0 = std::max(clip.left, int(std::floor(fx0)));
  const int bx1 = std::min(clip.right, int(std::ceil(fx1)));
  const int by0 = std::max(clip.top, int(std::floor(fy0)));
  const int by1 = std::min(clip.bottom, int(std::ceil(fy1)));
  const uint8_t one = 255;
  for (int y = by0; y < by1; ++y) {
    for (int x = bx0; x < bx1; ++x) {
      // Takes the pixel's centre back into layout coordinates, the inverse of Turn::Map, and
      // paints the pixel fully when the centre lies in the bar. The edges are half-open, so two
      // bars that share an edge do not both paint a pixel on it.
      const double dx = x + 0.5 - turn.ox, dy = y + 0.5 - turn.oy;
      const double u = dx * turn.c - dy * turn.s;
      const double v = dx * turn.s + dy * turn.c;
      if (u >= op.u0 && u < op.u1 && v >= op.v0 && v < op.v1) BlendRow(Row(t, y) + x, &one, 1, argb);
    }
  }
}

}  // namespace

PixelBox PlacementBounds(const Placement& placed) {
  PixelBox b{0, 0, 0, 0};
  // The first box that is not empty replaces b instead of being joined to it; otherwise the bounds
  // would be stretched to include (0, 0).
  bool any = false;
  auto add = [&](int x0, int y0, int x1, int y1) {
    if (x0 >= x1 || y0 >= y1) return;
    if (!any) {
      b = {x0, y0, x1, y1};
      any = true;
      return;
    }
    b.left = std::min(b.left, x0), b.top = std::min(b.top, y0);
    b.right = std::max(b.right, x1), b.bottom = std::max(b.bottom, y1);
  };
  for (const PlacedOp& op : placed.ops) {
    switch (op.kind) {
      case PlacedOp::kGlyph:
        add(op.x, op.y, op.x + op.glyph->width, op.y + op.glyph->rows);
        break;
      case PlacedOp::kBar:
        add(op.x, op.y, op.x1, op.y1);
        break;
      case PlacedOp::kTurnedBar: {
        double x0, y0, x1, y1;
        TurnedBarBox(placed.turn, op, x0, y0, x1, y1);
        // Rounded outwards just as FillTurnedRect does, so the bounds cover each pixel it can
        // paint.
        add(int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1)));
        break;
      }
    }
  }
  return b;
}

void PaintPlacement(const Placement& placed, const PixelTarget& target, const PixelBox& clip,
                    uint32_t argb, int dx, int dy) {
  // Turned bars are held in layout coordinates, so they are moved by shifting the origin of a
  // copied turn; glyphs and plain bars have dx and dy added directly.
  Turn turn = placed.turn;
  turn.ox += dx;
  turn.oy += dy;
  for (const PlacedOp& op : placed.ops) {
    switch (op.kind) {
      case PlacedOp::kGlyph:
        BlendCoverage(target, clip, op.glyph->coverage.data(), op.glyph->width, op.glyph->rows,
                      op.x + dx, op.y + dy, argb);
        break;
      case PlacedOp::kBar:
        FillRect(target, clip, op.x + dx, op.y + dy, op.x1 + dx, op.y1 + dy, argb);
        break;
      case PlacedOp::kTurnedBar:
        FillTurnedRect(target, clip, turn, op, argb);
        break;
    }
  }
}

void PaintMask(const LineMask& mask, const PixelTarget& target, const PixelBox& clip, int x, int y,
               uint32_t argb) {
  BlendCoverage(target, clip, mask.coverage.data(), mask.width, mask.rows, x, y, argb);
}

bool TargetClip(const PixelTarget* target, const RECT* rect, UINT format, const RECT* clipRect,
                PixelBox& clip) {
  // The clip starts as the whole target and can only shrink, which is what lets the painters index
  // pixels without checks. An inverted rectangle leaves it empty and gives false. `rect` is read
  // unless DT_NOCLIP is set; `clipRect` cuts even then.
  if (!target || !target->pixels || target->width <= 0 || target->height <= 0) return false;
  clip = {0, 0, target->width, target->height};
  auto cut = [&](const RECT& r) {
    clip.left = std::max<int>(clip.left, r.left), clip.top = std::max<int>(clip.top, r.top);
    clip.right = std::min<int>(clip.right, r.right);
    clip.bottom = std::min<int>(clip.bottom, r.bottom);
  };
  if (!(format & DT_NOCLIP)) cut(*rect);
  if (clipRect) cut(*clipRect);
  return !clip.empty();
}

}  // namespace kiv::platform::gdi
