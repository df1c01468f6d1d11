// SSE2 kernels of the fast span fills, four pixels at a time. This file is
// built with -msse2 and includes nothing with inline code of the rasterizer
// (see raster_fast.h).
#include "raster_fast.h"
#include "raster_fast_rows.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace kiv::platform::d3d::fast {
namespace {

// Rounded x / 255 in 16-bit lanes for 0 <= x <= 65025 (every product of two
// bytes): the floor of (x + 127) / 255, by a multiply (checked for every x).
inline __m128i Div255x8(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7);
}
inline __m128i AlphaOf(__m128i px16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)),
                             _MM_SHUFFLE(3, 3, 3, 3));
}

// The constants of the blends, made once per call rather than once a row.
struct BlendConsts {
  __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  __m128i amask = _mm_set1_epi32(int(0xFF000000u));
  __m128i aor, m16;
  bool modulate, keepClear;
  BlendConsts(uint32_t alphaOr, uint32_t m, bool keep = false)
      : aor(_mm_set1_epi32(int(alphaOr))),
        m16(_mm_unpacklo_epi8(_mm_set1_epi32(int(m)), _mm_setzero_si128())),
        modulate(m != 0xFFFFFFFFu),
        keepClear(keep) {}
};

// a where the mask is set, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// With keepClear, d where the source is fully transparent.
inline __m128i KeepClear(const BlendConsts& c, __m128i r, __m128i s, __m128i d) {
  if (!c.keepClear) return r;
  return Select(_mm_cmpeq_epi32(_mm_and_si128(s, c.amask), c.zero), d, r);
}

inline __m128i Load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i Modulate(const BlendConsts& c, __m128i t) {
  __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(t, c.zero), c.m16));
  __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(t, c.zero), c.m16));
  return _mm_packus_epi16(lo, hi);
}

inline __m128i Translucent(const BlendConsts& c, __m128i s, __m128i d) {
  d = _mm_or_si128(d, c.aor);
  __m128i slo = _mm_unpacklo_epi8(s, c.zero), shi = _mm_unpackhi_epi8(s, c.zero);
  __m128i alo = AlphaOf(slo), ahi = AlphaOf(shi);
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(slo, alo),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(d, c.zero), _mm_sub_epi16(c.c255, alo)));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(shi, ahi),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(d, c.zero), _mm_sub_epi16(c.c255, ahi)));
  return _mm_or_si128(_mm_packus_epi16(Div255x8(lo), Div255x8(hi)), c.aor);
}

inline __m128i Additive(const BlendConsts& c, __m128i s, __m128i d) {
  return _mm_or_si128(_mm_adds_epu8(s, _mm_or_si128(d, c.aor)), c.aor);
}

// The last k < 4 pixels of a row go through the vector unit by way of a
// small copy (SSE2 has no masked loads).
template <class F>
inline void Partial(uint32_t* out, const uint32_t* in, const uint32_t* dst, int k, F f) {
  alignas(16) uint32_t a[4] = {}, b[4] = {};
  std::memcpy(a, in, size_t(k) * 4);
  if (dst) std::memcpy(b, dst, size_t(k) * 4);
  Store4(b, f(Load4(a), Load4(b)));
  std::memcpy(out, b, size_t(k) * 4);
}

// One translucent row: the source (times the colour when there is one)
// blended onto it.
inline void BlendRow(const BlendConsts& c, uint32_t* dst, const uint32_t* src, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = Load4(src + i);
    if (c.modulate) s = Modulate(c, s);
    // Runs of fully transparent or fully opaque texels, common in sprites,
    // need no arithmetic.
    __m128i sa = _mm_and_si128(s, c.amask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, c.zero)) == 0xFFFF) {
      if (!c.keepClear && _mm_movemask_epi8(_mm_cmpeq_epi32(c.aor, c.zero)) != 0xFFFF)
        Store4(dst + i, _mm_or_si128(Load4(dst + i), c.aor));
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, c.amask)) == 0xFFFF) {
      Store4(dst + i, _mm_or_si128(s, c.aor));
      continue;
    }
    const __m128i d = Load4(dst + i);
    Store4(dst + i, KeepClear(c, Translucent(c, s, d), s, d));
  }
  if (i < n)
    Partial(dst + i, src + i, dst + i, n - i, [&c](__m128i s, __m128i d) {
      if (c.modulate) s = Modulate(c, s);
      return KeepClear(c, Translucent(c, s, d), s, d);
    });
}

void ModulateSse2(uint32_t* out, const uint32_t* in, int n, uint32_t m) {
  const BlendConsts c(0, m);
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(out + i, Modulate(c, Load4(in + i)));
  if (i < n) Partial(out + i, in + i, nullptr, n - i, [&c](__m128i t, __m128i) { return Modulate(c, t); });
}

void TranslucentSse2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  BlendRow(BlendConsts(alphaOr, 0xFFFFFFFFu), dst, src, n);
}

// The additive blend with its form fixed for the whole call (colour, the
// target's missing alpha, clear pixels kept), so that nothing of it is
// tested in the loop: with the constants behind a reference the compiler
// must read the form again after every store to the target.
template <bool kMod, bool kOr, bool kKeep>
struct AddForm {
  static constexpr bool mod = kMod, aor = kOr, keep = kKeep;
};

template <class F>
inline __m128i AddOf(const BlendConsts& c, __m128i s, __m128i d) {
  if constexpr (!F::aor) return _mm_adds_epu8(s, d);
  return Additive(c, s, d);
}

// Eight pixels as two vectors; a group of only clear ones, when those keep
// the target, is not touched (no load, no store).
template <class F>
[[gnu::always_inline]] inline void Add8(const BlendConsts& c, uint32_t* dst, const uint32_t* src) {
  __m128i s0 = Load4(src), s1 = Load4(src + 4);
  if constexpr (F::mod) s0 = Modulate(c, s0), s1 = Modulate(c, s1);
  if constexpr (F::keep) {
    const __m128i clear0 = _mm_cmpeq_epi32(_mm_and_si128(s0, c.amask), c.zero);
    const __m128i clear1 = _mm_cmpeq_epi32(_mm_and_si128(s1, c.amask), c.zero);
    if (_mm_movemask_epi8(_mm_and_si128(clear0, clear1)) == 0xFFFF) return;
    const __m128i d0 = Load4(dst), d1 = Load4(dst + 4);
    Store4(dst, Select(clear0, d0, AddOf<F>(c, s0, d0)));
    Store4(dst + 4, Select(clear1, d1, AddOf<F>(c, s1, d1)));
  } else {
    Store4(dst, AddOf<F>(c, s0, Load4(dst)));
    Store4(dst + 4, AddOf<F>(c, s1, Load4(dst + 4)));
  }
}

template <class F>
[[gnu::always_inline]] inline void AddRow(const BlendConsts& c, uint32_t* dst, const uint32_t* src,
                                          int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) Add8<F>(c, dst + i, src + i);
  auto blend = [&c](__m128i s, __m128i d) {
    if constexpr (F::mod) s = Modulate(c, s);
    const __m128i r = AddOf<F>(c, s, d);
    return F::keep ? Select(_mm_cmpeq_epi32(_mm_and_si128(s, c.amask), c.zero), d, r) : r;
  };
  if (i + 4 <= n) {
    Store4(dst + i, blend(Load4(src + i), Load4(dst + i)));
    i += 4;
  }
  if (i < n) Partial(dst + i, src + i, dst + i, n - i, blend);
}

// The rows of a form's kernel K (its Group8 and Row), the sprites' widths by
// loops of known length.
template <template <class> class K, bool kMod, bool kOr, bool kKeep>
struct SpriteRows {
  static void Run(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows,
                  uint32_t m, uint32_t alphaOr) {
    using F = AddForm<kMod, kOr, kKeep>;
    const BlendConsts c(alphaOr, m);
    RowsBySpriteWidth(
        dst, pitch, src, n, rows, [&c](uint32_t* out, const uint32_t* in) { K<F>::Group8(c, out, in); },
        [&c](uint32_t* out, const uint32_t* in, int k) { K<F>::Row(c, out, in, k); });
  }
};

template <class F>
struct AddKernel {
  static void Group8(const BlendConsts& c, uint32_t* out, const uint32_t* in) { Add8<F>(c, out, in); }
  static void Row(const BlendConsts& c, uint32_t* out, const uint32_t* in, int n) {
    AddRow<F>(c, out, in, n);
  }
};
template <bool kMod, bool kOr, bool kKeep>
using AddRows = SpriteRows<AddKernel, kMod, kOr, kKeep>;

// One row of an additive kernel with no colour, the form picked by the
// target's alpha.
template <template <class> class K, bool kKeep>
void AddOne(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, 0xFFFFFFFFu);
  if (alphaOr) K<AddForm<false, true, kKeep>>::Row(c, dst, src, n);
  else K<AddForm<false, false, kKeep>>::Row(c, dst, src, n);
}

// The source where its alpha is not 0.
void OpaqueKeepClearSse2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, 0xFFFFFFFFu, true);
  auto copy = [&c](__m128i s, __m128i d) { return KeepClear(c, _mm_or_si128(s, c.aor), s, d); };
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(dst + i, copy(Load4(src + i), Load4(dst + i)));
  if (i < n) Partial(dst + i, src + i, dst + i, n - i, copy);
}

void TranslucentKeepClearSse2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  BlendRow(BlendConsts(alphaOr, 0xFFFFFFFFu, true), dst, src, n);
}

void TranslucentRowsSse2(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows,
                         uint32_t m, uint32_t alphaOr, bool keepClear) {
  // A translucent blend of a clear pixel gives the target back; only the
  // alpha set into a target without one tells the two apart.
  const BlendConsts c(alphaOr, m, keepClear && alphaOr);
  ForEachRow(dst, pitch, src, rows, [&](uint32_t* out, const uint32_t* in) { BlendRow(c, out, in, n); });
}

// The source times its own alpha, each channel (alpha too), added.
inline __m128i OwnAlphaTimes(const BlendConsts& c, __m128i s) {
  const __m128i lo = _mm_unpacklo_epi8(s, c.zero), hi = _mm_unpackhi_epi8(s, c.zero);
  return _mm_packus_epi16(Div255x8(_mm_mullo_epi16(lo, AlphaOf(lo))),
                          Div255x8(_mm_mullo_epi16(hi, AlphaOf(hi))));
}

// Four pixels of the source (times the colour when there is one) times its
// own alpha, added; a group of only clear pixels adds transparent black, so
// it is not touched unless the target's missing alpha is to be set (and
// clear pixels are not kept).
template <class F>
[[gnu::always_inline]] inline __m128i AddOwnAlpha(const BlendConsts& c, __m128i s, __m128i d) {
  if constexpr (F::mod) s = Modulate(c, s);
  const __m128i r = AddOf<F>(c, OwnAlphaTimes(c, s), d);
  return F::keep ? Select(_mm_cmpeq_epi32(_mm_and_si128(s, c.amask), c.zero), d, r) : r;
}
template <class F>
[[gnu::always_inline]] inline void AddOwnAlpha4(const BlendConsts& c, uint32_t* dst,
                                                const uint32_t* src) {
  const __m128i s = Load4(src);
  // A clear texel stays clear times any colour.
  if ((F::keep || !F::aor) &&
      _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, c.amask), c.zero)) == 0xFFFF)
    return;
  Store4(dst, AddOwnAlpha<F>(c, s, Load4(dst)));
}

template <class F>
[[gnu::always_inline]] inline void AddOwnAlphaRow(const BlendConsts& c, uint32_t* dst,
                                                  const uint32_t* src, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) AddOwnAlpha4<F>(c, dst + i, src + i);
  if (i < n)
    Partial(dst + i, src + i, dst + i, n - i,
            [&c](__m128i s, __m128i d) { return AddOwnAlpha<F>(c, s, d); });
}

template <class F>
struct AddOwnAlphaKernel {
  static void Group8(const BlendConsts& c, uint32_t* out, const uint32_t* in) {
    AddOwnAlpha4<F>(c, out, in);
    AddOwnAlpha4<F>(c, out + 4, in + 4);
  }
  static void Row(const BlendConsts& c, uint32_t* out, const uint32_t* in, int n) {
    AddOwnAlphaRow<F>(c, out, in, n);
  }
};
template <bool kMod, bool kOr, bool kKeep>
using AddOwnAlphaRows = SpriteRows<AddOwnAlphaKernel, kMod, kOr, kKeep>;

void OpaqueSse2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  if (!alphaOr) {
    if (n > 0) std::memmove(dst, src, size_t(n) * 4);
    return;
  }
  const __m128i aor = _mm_set1_epi32(int(alphaOr));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(s, aor));
  }
  OpaqueC(dst + i, src + i, n - i, alphaOr);
}

// ------------------------------------------------------------ texture fetch
// The reference's FloorToInt: NaN gives 0, values are held to +-2^24 first.
inline __m128i FloorToInt4(__m128 x) {
  const __m128 lim = _mm_set1_ps(16777216.0f);
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  x = _mm_min_ps(_mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), lim)), lim);
  __m128i t = _mm_cvttps_epi32(x);
  // Truncation rounded negative fractions up: step those back by one.
  return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x)));
}

inline __m128i Address4(__m128i i, int n, int wrap) {
  if (wrap) return _mm_and_si128(i, _mm_set1_epi32(n - 1));
  i = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), i), i);
  const __m128i top = _mm_set1_epi32(n - 1);
  __m128i over = _mm_cmpgt_epi32(i, top);
  return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, i));
}

inline __m128 Lane4(int x) {
  return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
}

void RowFloorsSse2(float c, float dy, float scale, int y0, int count, int* out) {
  const __m128 vc = _mm_set1_ps(c), vdy = _mm_set1_ps(dy), vs = _mm_set1_ps(scale);
  int i = 0;
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     FloorToInt4(_mm_mul_ps(_mm_add_ps(vc, _mm_mul_ps(vdy, Lane4(y0 + i))), vs)));
  RowFloorsC(c, dy, scale, y0 + i, count - i, out + i);
}

void PointSse2(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m128 ub = _mm_set1_ps(a.ub), udx = _mm_set1_ps(a.udx);
  const __m128 vb = _mm_set1_ps(a.vb), vdx = _mm_set1_ps(a.vdx);
  const __m128 fw = _mm_set1_ps(a.fw), fh = _mm_set1_ps(a.fh);
  alignas(16) int ix[4], iy[4];
  alignas(16) uint32_t part[4];
  // Lanes past the span are addressed into the texture like the others, so
  // the last, partial group is fetched whole into a small buffer.
  for (int i = 0; i < n; i += 4) {
    uint32_t* dst = n - i < 4 ? part : out + i;
    __m128 px = Lane4(x + i);
    __m128 u = _mm_add_ps(ub, _mm_mul_ps(udx, px));
    __m128 v = _mm_add_ps(vb, _mm_mul_ps(vdx, px));
    _mm_store_si128(reinterpret_cast<__m128i*>(ix),
                    Address4(FloorToInt4(_mm_mul_ps(u, fw)), a.width, a.wrapU));
    _mm_store_si128(reinterpret_cast<__m128i*>(iy),
                    Address4(FloorToInt4(_mm_mul_ps(v, fh)), a.height, a.wrapV));
    for (int j = 0; j < 4; ++j) dst[j] = a.pixels[std::ptrdiff_t(iy[j]) * a.pitch + ix[j]];
    if (dst == part) std::memcpy(out + i, part, size_t(n - i) * 4);
  }
}

// Each pixel's 8-bit weight spread over its four channels, for the 16-bit
// lanes of pixels 0-1 (lo) and 2-3 (hi).
inline void SpreadWeights(__m128i w32, __m128i* lo, __m128i* hi) {
  __m128i w16 = _mm_packs_epi32(w32, w32);
  __m128i pairs = _mm_unpacklo_epi16(w16, w16);
  *lo = _mm_unpacklo_epi32(pairs, pairs);
  *hi = _mm_unpackhi_epi32(pairs, pairs);
}

// top * (256 - f) + bottom * f + 32768, >> 16, for eight 16-bit channels.
inline __m128i Vertical8(__m128i top, __m128i bottom, __m128i f) {
  const __m128i w0 = _mm_sub_epi16(_mm_set1_epi16(256), f);
  __m128i tl = _mm_mullo_epi16(top, w0), th = _mm_mulhi_epu16(top, w0);
  __m128i bl = _mm_mullo_epi16(bottom, f), bh = _mm_mulhi_epu16(bottom, f);
  const __m128i half = _mm_set1_epi32(32768);
  __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpacklo_epi16(bl, bh)), half);
  __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(tl, th), _mm_unpackhi_epi16(bl, bh)), half);
  return _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
}

// c00 * (256 - f) + c10 * f for eight 16-bit channels; at most 65280.
inline __m128i Horizontal8(__m128i c0, __m128i c1, __m128i f) {
  const __m128i w0 = _mm_sub_epi16(_mm_set1_epi16(256), f);
  return _mm_add_epi16(_mm_mullo_epi16(c0, w0), _mm_mullo_epi16(c1, f));
}

void BilinearSse2(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m128 ub = _mm_set1_ps(a.ub), udx = _mm_set1_ps(a.udx);
  const __m128 vb = _mm_set1_ps(a.vb), vdx = _mm_set1_ps(a.vdx);
  const __m128 fw = _mm_set1_ps(a.fw), fh = _mm_set1_ps(a.fh);
  const __m128 half = _mm_set1_ps(0.5f), s256 = _mm_set1_ps(256.0f);
  const __m128i one = _mm_set1_epi32(1), m255 = _mm_set1_epi32(255), zero = _mm_setzero_si128();
  alignas(16) int x0[4], x1[4], y0[4], y1[4];
  alignas(16) uint32_t c[4][4];
  alignas(16) uint32_t part[4];
  for (int i = 0; i < n; i += 4) {  // the last group as for point sampling
    uint32_t* dst = n - i < 4 ? part : out + i;
    __m128 px = Lane4(x + i);
    __m128 u = _mm_add_ps(ub, _mm_mul_ps(udx, px));
    __m128 v = _mm_add_ps(vb, _mm_mul_ps(vdx, px));
    __m128i su = FloorToInt4(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(u, fw), half), s256));
    __m128i sv = FloorToInt4(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(v, fh), half), s256));
    __m128i tx = _mm_srai_epi32(su, 8), ty = _mm_srai_epi32(sv, 8);
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), Address4(tx, a.width, a.wrapU));
    _mm_store_si128(reinterpret_cast<__m128i*>(x1), Address4(_mm_add_epi32(tx, one), a.width, a.wrapU));
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), Address4(ty, a.height, a.wrapV));
    _mm_store_si128(reinterpret_cast<__m128i*>(y1), Address4(_mm_add_epi32(ty, one), a.height, a.wrapV));
    for (int j = 0; j < 4; ++j) {
      const uint32_t* r0 = a.pixels + std::ptrdiff_t(y0[j]) * a.pitch;
      const uint32_t* r1 = a.pixels + std::ptrdiff_t(y1[j]) * a.pitch;
      c[0][j] = r0[x0[j]];
      c[1][j] = r0[x1[j]];
      c[2][j] = r1[x0[j]];
      c[3][j] = r1[x1[j]];
    }
    __m128i fxl, fxh, fyl, fyh;
    SpreadWeights(_mm_and_si128(su, m255), &fxl, &fxh);
    SpreadWeights(_mm_and_si128(sv, m255), &fyl, &fyh);
    __m128i c00 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[0]));
    __m128i c10 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[1]));
    __m128i c01 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[2]));
    __m128i c11 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[3]));
    __m128i topL = Horizontal8(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero), fxl);
    __m128i botL = Horizontal8(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero), fxl);
    __m128i topH = Horizontal8(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero), fxh);
    __m128i botH = Horizontal8(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero), fxh);
    __m128i o = _mm_packus_epi16(Vertical8(topL, botL, fyl), Vertical8(topH, botH, fyh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), o);
    if (dst == part) std::memcpy(out + i, part, size_t(n - i) * 4);
  }
}

// ------------------------------------------------------------ Gouraud colour
void ShadeSse2(const ShadeArgs& a, int x, int n, uint32_t* out) {
  const __m128 half = _mm_set1_ps(0.5f), lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
  const __m128i orMask = _mm_set1_epi32(int(a.orMask));
  alignas(16) uint32_t part[4];
  for (int i = 0; i < n; i += 4) {
    uint32_t* dst = n - i < 4 ? part : out + i;
    __m128 px = Lane4(x + i);
    __m128i c = orMask;
    for (int ch = 0; ch < 4; ++ch) {
      __m128 val = _mm_add_ps(_mm_set1_ps(a.base[ch]), _mm_mul_ps(_mm_set1_ps(a.dx[ch]), px));
      // max first: a NaN value becomes 0, as in the reference.
      __m128 q = _mm_min_ps(_mm_max_ps(_mm_add_ps(val, half), lo), hi);
      c = _mm_or_si128(c, _mm_sll_epi32(_mm_cvttps_epi32(q), _mm_cvtsi32_si128(8 * ch)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), c);
    if (dst == part) std::memcpy(out + i, part, size_t(n - i) * 4);
  }
}

}  // namespace

const Kernels kSse2 = {
    ModulateSse2,
    PointSse2,
    BilinearSse2,
    ShadeSse2,
    {
        {OpaqueSse2, OpaqueKeepClearSse2, nullptr},
        {TranslucentSse2, TranslucentKeepClearSse2, TranslucentRowsSse2},
        {AddOne<AddKernel, false>, AddOne<AddKernel, true>, RowsByForm<AddRows>},
        {AddOne<AddOwnAlphaKernel, false>, AddOne<AddOwnAlphaKernel, true>, RowsByForm<AddOwnAlphaRows>},
    },
    RowFloorsSse2,
    nullptr,
};

}  // namespace kiv::platform::d3d::fast
