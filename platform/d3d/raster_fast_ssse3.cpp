// SSSE3 / SSE4.1 kernels of the fast span fills, four pixels at a time: the
// AVX2 level's forms in 128-bit lanes (byte shuffles to spread alpha, the
// multiply-add of byte pairs for the blend, blends by mask, the rounding
// floor), for processors without AVX2. This file is built with -mssse3
// -msse4.1 and is only entered after the processor said it has both; it
// includes nothing with inline code of the rasterizer (see raster_fast.h).
#include "raster_fast.h"
#include "raster_fast_rows.h"

#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace kiv::platform::d3d::fast {
namespace {


// For each colour byte m, a factor f with (t f + 2^14) >> 15 equal to the
// rounded t m / 255 for every byte t: the rounding high multiply (one
// instruction) in place of a multiply, a bias, a multiply and a shift. No
// one formula gives such an f for every m, so each is searched out, from
// the nearest to 2^15 m / 255 outwards (checked for every t and m).
constexpr bool ScalesExactly(int m, int f) {
  for (int t = 0; t < 256; ++t)
    if (((t * f + 16384) >> 15) != (t * m + 127) / 255) return false;
  return true;
}
constexpr std::array<uint16_t, 256> ProductScales() {
  std::array<uint16_t, 256> table{};
  for (int m = 0; m < 256; ++m) {
    const int near = std::min(32767, (m * 32768 + 127) / 255);
    for (int step = 0; step < 128; ++step) {
      const int down = near - step, up = near + step;
      if (down >= 0 && ScalesExactly(m, down)) {
        table[size_t(m)] = uint16_t(down);
        break;
      }
      if (up <= 32767 && ScalesExactly(m, up)) {
        table[size_t(m)] = uint16_t(up);
        break;
      }
    }
  }
  return table;
}
constexpr std::array<uint16_t, 256> kProductScale = ProductScales();
static_assert(ScalesExactly(255, kProductScale[255]) && ScalesExactly(160, kProductScale[160]));
inline __m128i Load4(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// The last 0 < k < 4 pixels of a span: no masked loads and stores below AVX,
// so they go in and out one or two at a time (a copy of variable length
// would be a library call).
inline __m128i LoadPart(const uint32_t* p, int k) {
  if (k == 1) return _mm_cvtsi32_si128(int(p[0]));
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return k == 2 ? two : _mm_insert_epi32(two, int(p[2]), 2);
}
inline void StorePart(uint32_t* p, int k, __m128i v) {
  if (k == 1) {
    p[0] = uint32_t(_mm_cvtsi128_si32(v));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  if (k == 3) p[2] = uint32_t(_mm_extract_epi32(v, 2));
}

// The constants of the blends, made once per call rather than once a row.
struct BlendConsts {
  __m128i zero = _mm_setzero_si128();
  __m128i amask = _mm_set1_epi32(int(0xFF000000u));
  __m128i bias8 = _mm_set1_epi8(char(0x80)), bias16 = _mm_set1_epi16(short(0x8000));
  __m128i m257 = _mm_set1_epi16(257);
  __m128i alphasLo = _mm_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7);
  __m128i alphasHi = _mm_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
  __m128i invertHigh = _mm_set1_epi16(short(0xFF00));
  __m128i aor, mScale;
  BlendConsts(uint32_t alphaOr, uint32_t m)
      : aor(_mm_set1_epi32(int(alphaOr))), mScale(ScaleOf(m)) {}

  // The colour's channels as the rounding multiplier's factors, for the
  // 16-bit lanes of two pixels.
  static __m128i ScaleOf(uint32_t m) {
    auto f = [m](int ch) { return short(kProductScale[(m >> (8 * ch)) & 0xFF]); };
    return _mm_setr_epi16(f(0), f(1), f(2), f(3), f(0), f(1), f(2), f(3));
  }
};

// What one call of the blends does, fixed for its whole loop: additive or
// translucent, the source times a colour or not, the target's missing alpha
// set or not, pixels of a clear source left alone or not, and whether the
// source (times the colour) can be opaque at all: not under a colour whose
// alpha is below 255, and then no group is tested for it.
template <bool kAdd, bool kMod, bool kOr, bool kKeep, bool kMayBeOpaque = true>
struct Form {
  static constexpr bool add = kAdd, mod = kMod, aor = kOr, keep = kKeep;
  static constexpr bool mayBeOpaque = kMayBeOpaque;
};

inline __m128i ClearLanes(const BlendConsts& c, __m128i s) {
  return _mm_cmpeq_epi32(_mm_and_si128(s, c.amask), c.zero);
}

inline __m128i Modulate(const BlendConsts& c, __m128i t) {
  __m128i lo = _mm_mulhrs_epi16(_mm_unpacklo_epi8(t, c.zero), c.mScale);
  __m128i hi = _mm_mulhrs_epi16(_mm_unpackhi_epi8(t, c.zero), c.mScale);
  return _mm_packus_epi16(lo, hi);
}

// s a + d (255 - a) as one multiply-add of byte pairs: with both pixels
// moved to signed bytes (x - 128) the sum x - 32640 stays within 16 bits.
// Adding 32768 back gives x + 128, and the high half of (x + 128) 257 is the
// rounded x / 255 for every x up to 65025 (checked for all).
template <class F>
inline __m128i Translucent(const BlendConsts& c, __m128i s, __m128i d) {
  if constexpr (F::aor) d = _mm_or_si128(d, c.aor);
  // The weight pairs (a, 255 - a) straight from the source, one shuffle a
  // half: the shuffle unit is the one this blend keeps busiest.
  const __m128i wlo = _mm_xor_si128(_mm_shuffle_epi8(s, c.alphasLo), c.invertHigh);
  const __m128i whi = _mm_xor_si128(_mm_shuffle_epi8(s, c.alphasHi), c.invertHigh);
  __m128i sb = _mm_xor_si128(s, c.bias8), db = _mm_xor_si128(d, c.bias8);
  __m128i lo = _mm_maddubs_epi16(wlo, _mm_unpacklo_epi8(sb, db));
  __m128i hi = _mm_maddubs_epi16(whi, _mm_unpackhi_epi8(sb, db));
  lo = _mm_mulhi_epu16(_mm_xor_si128(lo, c.bias16), c.m257);
  hi = _mm_mulhi_epu16(_mm_xor_si128(hi, c.bias16), c.m257);
  __m128i r = _mm_packus_epi16(lo, hi);
  if constexpr (F::aor) r = _mm_or_si128(r, c.aor);
  return r;
}

template <class F>
inline __m128i Additive(const BlendConsts& c, __m128i s, __m128i d) {
  if constexpr (!F::aor) return _mm_adds_epu8(s, d);
  return _mm_or_si128(_mm_adds_epu8(s, _mm_or_si128(d, c.aor)), c.aor);
}

template <class F>
inline __m128i Blended(const BlendConsts& c, __m128i s, __m128i d) {
  __m128i r = F::add ? Additive<F>(c, s, d) : Translucent<F>(c, s, d);
  // A translucent blend of a clear pixel gives the target back exactly; only
  // the alpha set into a target without one tells it apart.
  if constexpr (F::keep && (F::add || F::aor)) r = _mm_blendv_epi8(r, d, ClearLanes(c, s));
  return r;
}

// Eight pixels, two vectors, of one row of an additive blend.
template <class F>
[[gnu::always_inline]] inline void Blend8(const BlendConsts& c, uint32_t* dst, const uint32_t* src) {
  static_assert(F::add);
  __m128i s0 = Load4(src), s1 = Load4(src + 4);
  if constexpr (F::mod) s0 = Modulate(c, s0), s1 = Modulate(c, s1);
  if constexpr (F::keep) {
    // Clear pixels keep the target: a group of only those is not
    // touched (no load, no store).
    const __m128i clear0 = ClearLanes(c, s0), clear1 = ClearLanes(c, s1);
    if (_mm_movemask_epi8(_mm_and_si128(clear0, clear1)) == 0xFFFF) return;
    const __m128i d0 = Load4(dst), d1 = Load4(dst + 4);
    Store4(dst, _mm_blendv_epi8(Additive<F>(c, s0, d0), d0, clear0));
    Store4(dst + 4, _mm_blendv_epi8(Additive<F>(c, s1, d1), d1, clear1));
  } else {
    Store4(dst, Additive<F>(c, s0, Load4(dst)));
    Store4(dst + 4, Additive<F>(c, s1, Load4(dst + 4)));
  }
}

// Four pixels of a translucent blend: one test on the source tells all
// clear (no alpha bit set: the target stays) and all opaque (every alpha
// bit: the source replaces it). Groups of four are as fine as the vectors
// go: a soft rim leaves fewer pixels to blend than in groups of eight.
// kSprite: laid out for sources of all three kinds, where taken jumps are
// much of the cost (the processor takes in few a cycle): a mixed group
// jumps nowhere, an opaque one only over the blend to the one store. Else
// for sources mostly mixed, whose blend then needs no copy before the store.
template <class F, bool kSprite>
[[gnu::always_inline]] inline void Blend4(const BlendConsts& c, uint32_t* dst, const uint32_t* src) {
  static_assert(!F::add);
  __m128i s = Load4(src);
  // A colour keeps clear texels clear, so this is tested before it.
  if (__builtin_expect(_mm_testz_si128(s, c.amask), 0)) {
    if constexpr (F::aor && !F::keep) Store4(dst, _mm_or_si128(Load4(dst), c.aor));
    return;
  }
  if constexpr (F::mod) s = Modulate(c, s);
  // Mixed: the blend gives clear and opaque pixels their exact results too.
  if constexpr (kSprite) {
    __m128i r = F::aor ? _mm_or_si128(s, c.aor) : s;
    if (__builtin_expect(!F::mayBeOpaque || !_mm_testc_si128(s, c.amask), 1))
      r = Blended<F>(c, s, Load4(dst));
    Store4(dst, r);
  } else {
    if (F::mayBeOpaque && _mm_testc_si128(s, c.amask)) {
      Store4(dst, F::aor ? _mm_or_si128(s, c.aor) : s);
      return;
    }
    Store4(dst, Blended<F>(c, s, Load4(dst)));
  }
}

// One row: the source (times the colour when there is one) blended onto it.
template <class F>
[[gnu::always_inline]] inline void BlendRow(const BlendConsts& c, uint32_t* dst,
                                            const uint32_t* src, int n) {
  int i = 0;
  if constexpr (F::add) {
    for (; i + 8 <= n; i += 8) Blend8<F>(c, dst + i, src + i);
    if (i + 4 <= n) {
      __m128i s = Load4(src + i);
      if constexpr (F::mod) s = Modulate(c, s);
      Store4(dst + i, Blended<F>(c, s, Load4(dst + i)));
      i += 4;
    }
  } else {
    for (; i + 4 <= n; i += 4) Blend4<F, false>(c, dst + i, src + i);
  }
  if (i < n) {
    const int k = n - i;
    __m128i s = LoadPart(src + i, k);
    if constexpr (F::mod) s = Modulate(c, s);
    StorePart(dst + i, k, Blended<F>(c, s, LoadPart(dst + i, k)));
  }
}

void ModulateSsse3(uint32_t* out, const uint32_t* in, int n, uint32_t m) {
  const BlendConsts c(0, m);
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(out + i, Modulate(c, Load4(in + i)));
  if (i < n) {
    StorePart(out + i, n - i, Modulate(c, LoadPart(in + i, n - i)));
  }
}

// One row with no colour, the form picked by the target's alpha.
template <bool kAdd, bool kKeep>
void BlendOne(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, 0xFFFFFFFFu);
  if (alphaOr) BlendRow<Form<kAdd, false, true, kKeep>>(c, dst, src, n);
  else BlendRow<Form<kAdd, false, false, kKeep>>(c, dst, src, n);
}

// The source where its alpha is not 0: the target picked back by mask.
void OpaqueKeepClearSsse3(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, 0xFFFFFFFFu);
  auto copy = [&](__m128i s, __m128i d) {
    return _mm_blendv_epi8(_mm_or_si128(s, c.aor), d, ClearLanes(c, s));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = Load4(src + i);
    if (_mm_testz_si128(s, c.amask)) continue;  // all clear: nothing to write
    Store4(dst + i, copy(s, Load4(dst + i)));
  }
  if (i < n) StorePart(dst + i, n - i, copy(LoadPart(src + i, n - i), LoadPart(dst + i, n - i)));
}

// One row of a rows blend: kGroups > 0, 4 kGroups pixels by a loop of a
// known length (the row's own work is much of a light blend's), else n.
template <class F, int kGroups>
[[gnu::always_inline]] inline void RowOf(const BlendConsts& c, uint32_t* out, const uint32_t* in,
                                         int n) {
  if constexpr (kGroups == 0) {
    BlendRow<F>(c, out, in, n);
  } else {
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) Blend4<F, true>(c, out + 4 * g, in + 4 * g);
  }
}

// The constants are made here, where the form is known, so that those it
// does not use are never made.
template <class F, int kGroups>
[[gnu::always_inline]] inline void TranslucentRowsOf(uint32_t* dst, ptrdiff_t pitch,
                                                     const SourceRows& src, int n, int rows,
                                                     uint32_t m, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, m);
  // The rows of the target are far apart: ask for each two rows early. Long
  // rows the processor fetches ahead by itself.
  const bool prefetch = n <= 128;
  auto prefetchRow = [&](int r) {
    if (!prefetch || r >= rows) return;
    const char* row = reinterpret_cast<const char*>(dst + r * pitch);
    for (int b = 0; b < n * 4; b += 64) _mm_prefetch(row + b, _MM_HINT_T0);
    _mm_prefetch(row + n * 4 - 1, _MM_HINT_T0);
  };
  prefetchRow(1);
  // Held here: the stores to the target could otherwise be the source
  // rows' description, to be read again every row.
  if (const uint32_t* const* table = src.table) {
    for (int r = 0; r < rows; ++r) {
      prefetchRow(r + 2);
      RowOf<F, kGroups>(c, dst + r * pitch, table[r], n);
    }
  } else {
    const uint32_t* from = src.first;
    const ptrdiff_t step = src.pitch;
    for (int r = 0; r < rows; ++r, from += step) {
      prefetchRow(r + 2);
      RowOf<F, kGroups>(c, dst + r * pitch, from, n);
    }
  }
}

// Each in a function of its own, started on a cache line: these loops are
// bound by how fast the processor takes in their instructions, and where
// they fell against the lines moved their speed by a tenth from one build
// to the next.
template <class F, int kGroups>
[[gnu::noinline, gnu::aligned(64)]] void TranslucentRows(uint32_t* dst, ptrdiff_t pitch,
                                                         const SourceRows& src, int n, int rows,
                                                         uint32_t m, uint32_t alphaOr) {
  TranslucentRowsOf<F, kGroups>(dst, pitch, src, n, rows, m, alphaOr);
}

// The translucent rows: rows of 16, 32 or 64 pixels, the sprites' usual
// widths, by loops of a known length.
template <class F>
void Rows(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows, uint32_t m,
          uint32_t alphaOr) {
  switch (n) {
    case 16: return TranslucentRows<F, 4>(dst, pitch, src, n, rows, m, alphaOr);
    case 32: return TranslucentRows<F, 8>(dst, pitch, src, n, rows, m, alphaOr);
    case 64: return TranslucentRows<F, 16>(dst, pitch, src, n, rows, m, alphaOr);
    default: return TranslucentRows<F, 0>(dst, pitch, src, n, rows, m, alphaOr);
  }
}

// By form; under a colour the source is opaque nowhere unless the colour's
// alpha is 255.
template <bool kMod, bool kOr, bool kKeep>
struct TranslucentRowsByForm {
  static void Run(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows, uint32_t m,
                  uint32_t alphaOr) {
    if constexpr (kMod) {
      if (m >> 24 != 0xFF) return Rows<Form<false, true, kOr, kKeep, false>>(dst, pitch, src, n, rows, m, alphaOr);
    }
    Rows<Form<false, kMod, kOr, kKeep>>(dst, pitch, src, n, rows, m, alphaOr);
  }
};

// The additive rows: a saturating add is so light that the rows of the
// sprites' widths gain from loops of a known length.
template <bool kMod, bool kOr, bool kKeep>
struct AddRows {
  static void Run(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows,
                  uint32_t m, uint32_t alphaOr) {
    using F = Form<true, kMod, kOr, kKeep>;
    const BlendConsts c(alphaOr, m);
    RowsBySpriteWidth(
        dst, pitch, src, n, rows, [&c](uint32_t* out, const uint32_t* in) { Blend8<F>(c, out, in); },
        [&c](uint32_t* out, const uint32_t* in, int k) { BlendRow<F>(c, out, in, k); });
  }
};

// ------------------------------------------------------------ texture fetch
inline __m128i FloorToInt4(__m128 x) {
  const __m128 lim = _mm_set1_ps(16777216.0f);
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  x = _mm_min_ps(_mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), lim)), lim);
  // Truncation, then negative fractions stepped back by one: quicker than
  // the rounding instruction on many processors of this level.
  const __m128i t = _mm_cvttps_epi32(x);
  return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x)));
}

inline __m128i Address4(__m128i i, int n, int wrap) {
  if (wrap) return _mm_and_si128(i, _mm_set1_epi32(n - 1));
  return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), _mm_set1_epi32(n - 1));
}

inline __m128 Lane4(int x) {
  return _mm_cvtepi32_ps(
      _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
}

// Four loads of their own, from offsets made in the vector unit (stored and
// read back: cheaper than taking each lane out).
inline __m128i Fetch(const uint32_t* p, __m128i index) {
  alignas(16) int at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  return _mm_setr_epi32(int(p[at[0]]), int(p[at[1]]), int(p[at[2]]), int(p[at[3]]));
}
inline __m128i Gather(const FetchArgs& a, __m128i ix, __m128i iy) {
  return Fetch(a.pixels, _mm_add_epi32(_mm_mullo_epi32(iy, _mm_set1_epi32(a.pitch)), ix));
}

void RowFloorsSsse3(float c, float dy, float scale, int y0, int count, int* out) {
  const __m128 vc = _mm_set1_ps(c), vdy = _mm_set1_ps(dy), vs = _mm_set1_ps(scale);
  auto floors = [&](int i) {
    return FloorToInt4(_mm_mul_ps(_mm_add_ps(vc, _mm_mul_ps(vdy, Lane4(y0 + i))), vs));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), floors(i));
  if (i < count)
    StorePart(reinterpret_cast<uint32_t*>(out + i), count - i, floors(i));
}

void RowPointersSsse3(float c, float dy, int height, int wrap, int y0, int count,
                     const uint32_t* base, int pitch, const uint32_t** out) {
  const __m128 vc = _mm_set1_ps(c), vdy = _mm_set1_ps(dy), vs = _mm_set1_ps(float(height));
  const __m128i vpitch = _mm_set1_epi32(pitch);
  const __m128i vbase = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(base)));
  // Four rows' offsets in texels, then two pointers at a time.
  auto store = [&](const uint32_t** to, int i) {
    const __m128i iy = Address4(
        FloorToInt4(_mm_mul_ps(_mm_add_ps(vc, _mm_mul_ps(vdy, Lane4(y0 + i))), vs)), height, wrap);
    const __m128i off = _mm_mullo_epi32(iy, vpitch);
    auto pointers = [&](__m128i four) {
      return _mm_add_epi64(vbase, _mm_slli_epi64(_mm_cvtepi32_epi64(four), 2));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pointers(off));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2), pointers(_mm_unpackhi_epi64(off, off)));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) store(out + i, i);
  if (i < count) {
    const uint32_t* last[4];
    store(last, i);
    out[i] = last[0];  // one by one, as PointInRange's last pixels
    if (i + 1 < count) out[i + 1] = last[1];
    if (i + 2 < count) out[i + 2] = last[2];
  }
}

// Every coordinate of the span in range (see PointSsse3): the floor needs no
// guard against NaN or huge values, and the addressing's form is fixed for
// the whole loop. Lanes past the span may be out of range, but whatever
// their floors are, the addressing brings them into the texture.
template <bool kWrapU, bool kWrapV>
void PointInRange(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m128 ub = _mm_set1_ps(a.ub), udx = _mm_set1_ps(a.udx);
  const __m128 vb = _mm_set1_ps(a.vb), vdx = _mm_set1_ps(a.vdx);
  const __m128 fw = _mm_set1_ps(a.fw), fh = _mm_set1_ps(a.fh);
  const __m128i wm = _mm_set1_epi32(a.width - 1), hm = _mm_set1_epi32(a.height - 1);
  const __m128i zero = _mm_setzero_si128(), pitch = _mm_set1_epi32(a.pitch);
  const uint32_t* const pixels = a.pixels;
  auto address = [&](__m128i i, __m128i top, auto wrap) {
    if constexpr (decltype(wrap)::value) return _mm_and_si128(i, top);
    else return _mm_min_epi32(_mm_max_epi32(i, zero), top);
  };
  // Pixel numbers are whole and far below 2^24: stepping them by 4 in
  // floats gives the very values the conversion would.
  __m128 px = Lane4(x);
  const __m128 four = _mm_set1_ps(4.0f);
  auto fetch = [&](uint32_t* to) {
    const __m128 u = _mm_add_ps(ub, _mm_mul_ps(udx, px));
    const __m128 v = _mm_add_ps(vb, _mm_mul_ps(vdx, px));
    px = _mm_add_ps(px, four);
    const __m128i ix = address(_mm_cvttps_epi32(_mm_floor_ps(_mm_mul_ps(u, fw))), wm,
                               std::bool_constant<kWrapU>());
    const __m128i iy = address(_mm_cvttps_epi32(_mm_floor_ps(_mm_mul_ps(v, fh))), hm,
                               std::bool_constant<kWrapV>());
    const __m128i at = _mm_add_epi32(_mm_mullo_epi32(iy, pitch), ix);
    // Offsets taken out two at a time; the texels go straight to the span.
    const uint64_t lo = uint64_t(_mm_cvtsi128_si64(at));
    const uint64_t hi = uint64_t(_mm_extract_epi64(at, 1));
    to[0] = pixels[uint32_t(lo)];
    to[1] = pixels[lo >> 32];
    to[2] = pixels[uint32_t(hi)];
    to[3] = pixels[hi >> 32];
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) fetch(out + i);
  if (i < n) {
    uint32_t last[4];
    fetch(last);
    // One by one: a copy of variable length would be a library call.
    out[i] = last[0];
    if (i + 1 < n) out[i + 1] = last[1];
    if (i + 2 < n) out[i + 2] = last[2];
  }
}

// Any span: values held to +-2^24 (NaN 0) before the floor, as the
// reference does.
void PointGuarded(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m128 ub = _mm_set1_ps(a.ub), udx = _mm_set1_ps(a.udx);
  const __m128 vb = _mm_set1_ps(a.vb), vdx = _mm_set1_ps(a.vdx);
  const __m128 fw = _mm_set1_ps(a.fw), fh = _mm_set1_ps(a.fh);
  auto fetch = [&](int i) {
    __m128 px = Lane4(x + i);
    __m128 u = _mm_add_ps(ub, _mm_mul_ps(udx, px));
    __m128 v = _mm_add_ps(vb, _mm_mul_ps(vdx, px));
    __m128i ix = Address4(FloorToInt4(_mm_mul_ps(u, fw)), a.width, a.wrapU);
    __m128i iy = Address4(FloorToInt4(_mm_mul_ps(v, fh)), a.height, a.wrapV);
    return Gather(a, ix, iy);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(out + i, fetch(i));
  // Lanes past the span are addressed into the texture like the others, so
  // the whole gather is safe; only the store is cut.
  if (i < n) StorePart(out + i, n - i, fetch(i));
}

// Each coordinate is a sum and products of floats that only grow (or only
// shrink) along the row, so every one lies between those of the span's
// first and last pixels, made here by the same operations: when both ends
// are numbers within +-2^24, so is every pixel between them.
void PointSsse3(const FetchArgs& a, int x, int n, uint32_t* out) {
  if (n <= 0) return;
  const __m128 ends = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + n - 1, x, x + n - 1));
  const __m128 at = _mm_mul_ps(
      _mm_add_ps(_mm_setr_ps(a.ub, a.ub, a.vb, a.vb), _mm_mul_ps(_mm_setr_ps(a.udx, a.udx, a.vdx, a.vdx), ends)),
      _mm_setr_ps(a.fw, a.fw, a.fh, a.fh));
  const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), at);
  if (_mm_movemask_ps(_mm_cmplt_ps(size, _mm_set1_ps(16777216.0f))) != 0xF)
    return PointGuarded(a, x, n, out);
  using Fn = void (*)(const FetchArgs&, int, int, uint32_t*);
  static constexpr Fn forms[4] = {PointInRange<false, false>, PointInRange<false, true>,
                                  PointInRange<true, false>, PointInRange<true, true>};
  forms[(a.wrapU != 0) * 2 + (a.wrapV != 0)](a, x, n, out);
}

inline void SpreadWeights(__m128i w32, __m128i* lo, __m128i* hi) {
  __m128i w16 = _mm_packs_epi32(w32, w32);
  __m128i pairs = _mm_unpacklo_epi16(w16, w16);
  *lo = _mm_unpacklo_epi32(pairs, pairs);
  *hi = _mm_unpackhi_epi32(pairs, pairs);
}

inline __m128i Horizontal8(__m128i c0, __m128i c1, __m128i f) {
  const __m128i w0 = _mm_sub_epi16(_mm_set1_epi16(256), f);
  return _mm_add_epi16(_mm_mullo_epi16(c0, w0), _mm_mullo_epi16(c1, f));
}

inline __m128i Vertical8(__m128i top, __m128i bottom, __m128i f) {
  const __m128i w0 = _mm_sub_epi16(_mm_set1_epi16(256), f);
  __m128i tl = _mm_mullo_epi16(top, w0), th = _mm_mulhi_epu16(top, w0);
  __m128i bl = _mm_mullo_epi16(bottom, f), bh = _mm_mulhi_epu16(bottom, f);
  const __m128i half = _mm_set1_epi32(32768);
  __m128i a = _mm_add_epi32(
      _mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpacklo_epi16(bl, bh)), half);
  __m128i b = _mm_add_epi32(
      _mm_add_epi32(_mm_unpackhi_epi16(tl, th), _mm_unpackhi_epi16(bl, bh)), half);
  return _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
}

void BilinearSsse3(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m128 ub = _mm_set1_ps(a.ub), udx = _mm_set1_ps(a.udx);
  const __m128 vb = _mm_set1_ps(a.vb), vdx = _mm_set1_ps(a.vdx);
  const __m128 fw = _mm_set1_ps(a.fw), fh = _mm_set1_ps(a.fh);
  const __m128 half = _mm_set1_ps(0.5f), s256 = _mm_set1_ps(256.0f);
  const __m128i one = _mm_set1_epi32(1), m255 = _mm_set1_epi32(255);
  const __m128i zero = _mm_setzero_si128(), pitch = _mm_set1_epi32(a.pitch);
  auto fetch = [&](int i) {
    __m128 px = Lane4(x + i);
    __m128 u = _mm_add_ps(ub, _mm_mul_ps(udx, px));
    __m128 v = _mm_add_ps(vb, _mm_mul_ps(vdx, px));
    __m128i su = FloorToInt4(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(u, fw), half), s256));
    __m128i sv = FloorToInt4(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(v, fh), half), s256));
    __m128i tx = _mm_srai_epi32(su, 8), ty = _mm_srai_epi32(sv, 8);
    __m128i x0 = Address4(tx, a.width, a.wrapU), x1 = Address4(_mm_add_epi32(tx, one), a.width, a.wrapU);
    __m128i y0 = Address4(ty, a.height, a.wrapV), y1 = Address4(_mm_add_epi32(ty, one), a.height, a.wrapV);
    // The texels go to memory one by one and come back as four vectors:
    // cheaper than inserting each into its lane.
    alignas(16) int at[4][4];
    alignas(16) uint32_t c[4][4];
    const __m128i r0 = _mm_mullo_epi32(y0, pitch), r1 = _mm_mullo_epi32(y1, pitch);
    _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), _mm_add_epi32(r0, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), _mm_add_epi32(r0, x1));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(r1, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), _mm_add_epi32(r1, x1));
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) c[k][j] = a.pixels[at[k][j]];
    __m128i c00 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[0]));
    __m128i c10 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[1]));
    __m128i c01 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[2]));
    __m128i c11 = _mm_load_si128(reinterpret_cast<const __m128i*>(c[3]));
    __m128i fxl, fxh, fyl, fyh;
    SpreadWeights(_mm_and_si128(su, m255), &fxl, &fxh);
    SpreadWeights(_mm_and_si128(sv, m255), &fyl, &fyh);
    __m128i topL = Horizontal8(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero), fxl);
    __m128i botL = Horizontal8(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero), fxl);
    __m128i topH = Horizontal8(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero), fxh);
    __m128i botH = Horizontal8(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero), fxh);
    return _mm_packus_epi16(Vertical8(topL, botL, fyl), Vertical8(topH, botH, fyh));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(out + i, fetch(i));
  if (i < n) StorePart(out + i, n - i, fetch(i));  // as for point sampling
}

// ------------------------------------------------------------ Gouraud colour
void ShadeSsse3(const ShadeArgs& a, int x, int n, uint32_t* out) {
  const __m128 half = _mm_set1_ps(0.5f), lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
  const __m128i orMask = _mm_set1_epi32(int(a.orMask));
  auto shade = [&](int i) {
    __m128 px = Lane4(x + i);
    __m128i c = orMask;
    for (int ch = 0; ch < 4; ++ch) {
      __m128 val = _mm_add_ps(_mm_set1_ps(a.base[ch]), _mm_mul_ps(_mm_set1_ps(a.dx[ch]), px));
      __m128 q = _mm_min_ps(_mm_max_ps(_mm_add_ps(val, half), lo), hi);
      c = _mm_or_si128(c, _mm_sll_epi32(_mm_cvttps_epi32(q), _mm_cvtsi32_si128(8 * ch)));
    }
    return c;
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(out + i, shade(i));
  if (i < n) StorePart(out + i, n - i, shade(i));
}

}  // namespace

const Kernels kSsse3 = {
    ModulateSsse3,
    PointSsse3,
    BilinearSsse3,
    ShadeSsse3,
    {
        {kSse2.blend[int(Blend::Opaque)].plain, OpaqueKeepClearSsse3, nullptr},
        {BlendOne<false, false>, BlendOne<false, true>, RowsByForm<TranslucentRowsByForm>},
        {BlendOne<true, false>, BlendOne<true, true>, RowsByForm<AddRows>},
        kSse2.blend[int(Blend::AdditiveAlpha)],
    },
    RowFloorsSsse3,
    RowPointersSsse3,
};

}  // namespace kiv::platform::d3d::fast
