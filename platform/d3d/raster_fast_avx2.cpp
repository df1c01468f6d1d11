// AVX2 kernels of the fast span fills, eight pixels at a time, with gathered
// texel reads. This file is built with -mavx2 and is only entered after the
// processor said it has AVX2; it includes nothing with inline code of the
// rasterizer (see raster_fast.h).
#include "raster_fast.h"
#include "raster_fast_rows.h"

#include <immintrin.h>

#include <array>

namespace kiv::platform::d3d::fast {
namespace {

// The helpers of the inner loops are always inlined: in the kernels with
// several of them per group the compiler otherwise calls some, passing
// their vectors through the stack.
#define KIV_AVX2_INLINE inline __attribute__((always_inline))

// Lanes below k set: the last, partial group of a span is done in the
// vector unit too, with masked loads and stores, rather than pixel by pixel.
KIV_AVX2_INLINE __m256i LanesBelow(int k) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
KIV_AVX2_INLINE __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KIV_AVX2_INLINE void Store8(uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
KIV_AVX2_INLINE __m256i LoadPart(const uint32_t* p, __m256i mask) {
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask);
}
KIV_AVX2_INLINE void StorePart(uint32_t* p, __m256i mask, __m256i v) {
  _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, v);
}

// The constants of the blends, made once per call rather than once a row.
struct BlendConsts {
  __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi8(-1);
  __m256i amask = _mm256_set1_epi32(int(0xFF000000u));
  __m256i bias8 = _mm256_set1_epi8(char(0x80)), bias16 = _mm256_set1_epi16(0x7FFF);
  __m256i alphas = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3,
                                    3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  // Byte 2 of each pixel into all four: the alpha of the odd channels' half.
  __m256i oddAlphas = _mm256_setr_epi8(2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14, 2, 2,
                                       2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14);
  __m256i oddBytes = _mm256_set1_epi32(int(0xFF00FF00u)), oddAlpha = _mm256_set1_epi32(0x00FF0000);
  __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  __m256i div255 = _mm256_set1_epi16(short(0x8081)), bias127 = _mm256_set1_epi16(127);
  __m256i aor, m16;
  // The colour for the halves' product: its even and odd channels as byte
  // multipliers, and each channel's 128 m + 127 (see ModulateHalves).
  __m256i mEven, mOdd, kEven, kOdd;
  // The colour's alpha a as the halves' blend weighs it: (a, 255 - a) and
  // (255 - a, a) in each 16-bit lane.
  __m256i wOddOfColour, wEvenOfColour;
  BlendConsts(uint32_t alphaOr, uint32_t m)
      : aor(_mm256_set1_epi32(int(alphaOr))),
        m16(_mm256_unpacklo_epi8(_mm256_set1_epi32(int(m)), _mm256_setzero_si256())),
        mEven(_mm256_set1_epi32(int(m & 0x00FF00FFu))),
        mOdd(_mm256_set1_epi32(int(m & 0xFF00FF00u))),
        kEven(_mm256_set1_epi32(int(Bias(m & 0xFF) | Bias((m >> 16) & 0xFF) << 16))),
        kOdd(_mm256_set1_epi32(int(Bias((m >> 8) & 0xFF) | Bias(m >> 24) << 16))),
        wOddOfColour(_mm256_set1_epi16(short((m >> 24) | (255 - (m >> 24)) << 8))),
        wEvenOfColour(_mm256_set1_epi16(short((255 - (m >> 24)) | (m >> 24) << 8))) {}
  static uint32_t Bias(uint32_t channel) { return channel * 128 + 127; }
};

// The constants held in memory, each read by the operation that uses it:
// known to the compiler as values, they are made anew in the inner loops
// (two operations each) when the registers run short.
KIV_AVX2_INLINE void InMemory(BlendConsts& c) { asm("" : "+m"(c)); }

// Rounded x / 255 for 0 <= x <= 65025 (every product of two bytes): the
// floor of (x + 127) / 255, by a multiply (checked for every x).
KIV_AVX2_INLINE __m256i Div255Biased(const BlendConsts& c, __m256i xPlus127) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(xPlus127, c.div255), 7);
}
KIV_AVX2_INLINE __m256i Div255x16(const BlendConsts& c, __m256i x) {
  return Div255Biased(c, _mm256_add_epi16(x, c.bias127));
}

// What one call of the blends does, fixed for its whole loop: the blend, the
// source times a colour or not, the target's missing alpha set or not,
// pixels of a clear source left alone or not; faint: the colour's alpha is
// below 255, so that no product is opaque (told apart for the translucent
// blend only, which would test for opaque groups).
template <Blend kB, bool kMod, bool kOr, bool kKeep, bool kFaint = false>
struct Form {
  static constexpr bool add = kB == Blend::Additive, opaque = kB == Blend::Opaque;
  static constexpr bool mod = kMod, aor = kOr, keep = kKeep, faint = kFaint;
};

// The forms of blend kB, each given to pick (which makes a kernel of it), in
// the order of FormIndex.
template <Blend kB, class Pick>
constexpr auto FormTable(Pick pick) {
  constexpr bool kFaint = kB == Blend::Translucent;
  return std::array{pick(Form<kB, false, false, false>{}), pick(Form<kB, false, false, true>{}),
                    pick(Form<kB, false, true, false>{}),  pick(Form<kB, false, true, true>{}),
                    pick(Form<kB, true, false, false>{}),  pick(Form<kB, true, false, true>{}),
                    pick(Form<kB, true, true, false>{}),   pick(Form<kB, true, true, true>{}),
                    pick(Form<kB, true, false, false, kFaint>{}),
                    pick(Form<kB, true, false, true, kFaint>{}),
                    pick(Form<kB, true, true, false, kFaint>{}),
                    pick(Form<kB, true, true, true, kFaint>{})};
}
inline int FormIndex(uint32_t m, uint32_t alphaOr, bool keepClear) {
  const int mod = m == 0xFFFFFFFFu ? 0 : (m >> 24) == 255 ? 1 : 2;
  return mod * 4 + (alphaOr != 0) * 2 + keepClear;
}

KIV_AVX2_INLINE __m256i ClearLanes(const BlendConsts& c, __m256i s) {
  return _mm256_cmpeq_epi32(_mm256_and_si256(s, c.amask), c.zero);
}

KIV_AVX2_INLINE __m256i Modulate(const BlendConsts& c, __m256i t) {
  __m256i lo = Div255x16(c, _mm256_mullo_epi16(_mm256_unpacklo_epi8(t, c.zero), c.m16));
  __m256i hi = Div255x16(c, _mm256_mullo_epi16(_mm256_unpackhi_epi8(t, c.zero), c.m16));
  return _mm256_packus_epi16(lo, hi);
}

// The source times the colour as two halves, the even channels (b, r) and
// the odd ones (g, a) of each pixel in 16-bit lanes, never unpacked or
// packed: a multiply-add of the texel moved to signed bytes (t - 128) by the
// channel's factor and 0 gives m t - 128 m, and adding 128 m + 127 gives
// m t + 127 for the rounding division. The odd channels come in the low
// bytes of their lanes, the even ones in the high bytes over bits of no
// meaning (see Div255High): where the translucent blend pairs them.
struct Halves {
  __m256i evenHigh, odd;
};
// Div255Biased's quotient in bits 8 to 15 of each lane, bits 0 to 7 of no
// meaning: the multiply's high half q is below 2^15 and the quotient is
// q >> 7, so q + q holds it in the high byte with no carry out.
KIV_AVX2_INLINE __m256i Div255High(const BlendConsts& c, __m256i xPlus127) {
  const __m256i q = _mm256_mulhi_epu16(xPlus127, c.div255);
  return _mm256_add_epi16(q, q);
}
KIV_AVX2_INLINE Halves ModulateHalves(const BlendConsts& c, __m256i t) {
  const __m256i tb = _mm256_xor_si256(t, c.bias8);
  return {Div255High(c, _mm256_add_epi16(_mm256_maddubs_epi16(c.mEven, tb), c.kEven)),
          Div255Biased(c, _mm256_add_epi16(_mm256_maddubs_epi16(c.mOdd, tb), c.kOdd))};
}
KIV_AVX2_INLINE __m256i Packed(const BlendConsts& c, Halves s) {
  (void)c;
  return _mm256_or_si256(_mm256_srli_epi16(s.evenHigh, 8), _mm256_slli_epi16(s.odd, 8));
}

// Translucent() on the halves: each source channel paired in a 16-bit lane
// with the target's by one byte select, the even ones' source above the
// target's and the odd ones' below it, each pair with its weights in its
// own order; the even results are shifted down and the odd ones, made in
// the high bytes as the even products are, selected over them.
// wOdd, wEven: each pixel's (a, 255 - a) and (255 - a, a) as byte pairs.
template <class F>
KIV_AVX2_INLINE __m256i TranslucentHalves(const BlendConsts& c, Halves s, __m256i d, __m256i wOdd,
                                          __m256i wEven) {
  if constexpr (F::aor) d = _mm256_or_si256(d, c.aor);
  const __m256i even = _mm256_xor_si256(_mm256_blendv_epi8(d, s.evenHigh, c.oddBytes), c.bias8);
  const __m256i odd = _mm256_xor_si256(_mm256_blendv_epi8(s.odd, d, c.oddBytes), c.bias8);
  const __m256i re = Div255Biased(c, _mm256_add_epi16(_mm256_maddubs_epi16(wEven, even), c.bias16));
  const __m256i ro = Div255High(c, _mm256_add_epi16(_mm256_maddubs_epi16(wOdd, odd), c.bias16));
  __m256i r = _mm256_blendv_epi8(re, ro, c.oddBytes);
  if constexpr (F::aor) r = _mm256_or_si256(r, c.aor);
  return r;
}
// The weights from the product's own alphas.
template <class F>
KIV_AVX2_INLINE __m256i TranslucentHalves(const BlendConsts& c, Halves s, __m256i d) {
  const __m256i a = _mm256_shuffle_epi8(s.odd, c.oddAlphas);
  return TranslucentHalves<F>(c, s, d, _mm256_xor_si256(a, c.oddBytes), _mm256_xor_si256(a, c.evenBytes));
}

// s a + d (255 - a) as one multiply-add of byte pairs: with both pixels
// moved to signed bytes (x - 128) the sum x - 32640 stays within 16 bits,
// and adding 32767 back gives x + 127 for the rounding division.
template <class F>
KIV_AVX2_INLINE __m256i Translucent(const BlendConsts& c, __m256i s, __m256i d) {
  if constexpr (F::aor) d = _mm256_or_si256(d, c.aor);
  __m256i a = _mm256_shuffle_epi8(s, c.alphas), na = _mm256_xor_si256(a, c.ones);
  __m256i sb = _mm256_xor_si256(s, c.bias8), db = _mm256_xor_si256(d, c.bias8);
  __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, na), _mm256_unpacklo_epi8(sb, db));
  __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, na), _mm256_unpackhi_epi8(sb, db));
  lo = Div255Biased(c, _mm256_add_epi16(lo, c.bias16));
  hi = Div255Biased(c, _mm256_add_epi16(hi, c.bias16));
  __m256i r = _mm256_packus_epi16(lo, hi);
  if constexpr (F::aor) r = _mm256_or_si256(r, c.aor);
  return r;
}

template <class F>
KIV_AVX2_INLINE __m256i Additive(const BlendConsts& c, __m256i s, __m256i d) {
  if constexpr (!F::aor) return _mm256_adds_epu8(s, d);
  return _mm256_or_si256(_mm256_adds_epu8(s, _mm256_or_si256(d, c.aor)), c.aor);
}

template <class F>
KIV_AVX2_INLINE __m256i Blended(const BlendConsts& c, __m256i s, __m256i d) {
  __m256i r = F::add ? Additive<F>(c, s, d) : Translucent<F>(c, s, d);
  // A translucent blend of a clear pixel gives the target back exactly; only
  // the alpha set into a target without one tells it apart.
  if constexpr (F::keep && (F::add || F::aor)) r = _mm256_blendv_epi8(r, d, ClearLanes(c, s));
  return r;
}

// One group of eight source pixels s, times the colour when there is one,
// onto dst; kPart: the last group of a span, its lanes in `part`.
template <class F, bool kPart>
KIV_AVX2_INLINE void BlendGroup(const BlendConsts& c, uint32_t* dst, __m256i s, __m256i part) {
  if constexpr (F::opaque) {
    if constexpr (F::mod) s = Modulate(c, s);
    __m256i lanes = part;
    if constexpr (F::keep) lanes = _mm256_andnot_si256(ClearLanes(c, s), part);
    if constexpr (kPart || F::keep) StorePart(dst, lanes, _mm256_or_si256(s, c.aor));
    else Store8(dst, F::aor ? _mm256_or_si256(s, c.aor) : s);
  } else if constexpr (kPart) {
    if constexpr (F::mod) s = Modulate(c, s);
    StorePart(dst, part, Blended<F>(c, s, LoadPart(dst, part)));
  } else if constexpr (F::add) {
    if constexpr (F::mod) s = Modulate(c, s);
    if constexpr (F::keep) {
      // Clear pixels keep the target: a group of only those is not
      // touched (no load, no store).
      const __m256i clear = ClearLanes(c, s);
      if (_mm256_movemask_epi8(clear) == -1) return;
      const __m256i d = Load8(dst);
      Store8(dst, _mm256_blendv_epi8(Additive<F>(c, s, d), d, clear));
    } else {
      Store8(dst, Additive<F>(c, s, Load8(dst)));
    }
  } else {
    // One test tells both: no alpha bit set (all clear), every alpha bit
    // set (all opaque). A clear texel stays clear times any colour, so
    // the first test comes before the colour.
    if (_mm256_testz_si256(s, c.amask)) {
      if constexpr (F::aor && !F::keep) Store8(dst, _mm256_or_si256(Load8(dst), c.aor));
      return;
    }
    if constexpr (F::mod && !(F::keep && F::aor)) {
      // Kept apart only where the target has no alpha: the halves' blend
      // of a clear pixel gives the target back, as Translucent's does.
      const Halves h = ModulateHalves(c, s);
      if (!F::faint && _mm256_testc_si256(h.odd, c.oddAlpha)) {
        const __m256i p = Packed(c, h);
        Store8(dst, F::aor ? _mm256_or_si256(p, c.aor) : p);
        return;
      }
      // Opaque texels times a faint colour all have the colour's alpha
      // ((255 m + 127) / 255 is m): the weights are the call's.
      if (F::faint && _mm256_testc_si256(s, c.amask)) {
        Store8(dst, TranslucentHalves<F>(c, h, Load8(dst), c.wOddOfColour, c.wEvenOfColour));
        return;
      }
      Store8(dst, TranslucentHalves<F>(c, h, Load8(dst)));
      return;
    }
    if constexpr (F::mod) s = Modulate(c, s);
    if (!F::faint && _mm256_testc_si256(s, c.amask)) {
      Store8(dst, F::aor ? _mm256_or_si256(s, c.aor) : s);
      return;
    }
    Store8(dst, Blended<F>(c, s, Load8(dst)));
  }
}

// BlendGroup's pixels for all eight lanes as a value, from the target's d.
template <class F>
KIV_AVX2_INLINE __m256i GroupResult(const BlendConsts& c, __m256i s, __m256i d) {
  if constexpr (F::opaque) {
    if constexpr (F::mod) s = Modulate(c, s);
    const __m256i r = _mm256_or_si256(s, c.aor);
    return F::keep ? _mm256_blendv_epi8(r, d, ClearLanes(c, s)) : r;
  } else if constexpr (F::mod && !F::add && !(F::keep && F::aor)) {
    return TranslucentHalves<F>(c, ModulateHalves(c, s), d);
  } else {
    if constexpr (F::mod) s = Modulate(c, s);
    return Blended<F>(c, s, d);
  }
}

// One row: the source (times the colour when there is one) blended onto it.
template <class F>
KIV_AVX2_INLINE void BlendRow(const BlendConsts& c, uint32_t* dst, const uint32_t* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) BlendGroup<F, false>(c, dst + i, Load8(src + i), c.ones);
  if (i < n) {
    const __m256i mask = LanesBelow(n - i);
    BlendGroup<F, true>(c, dst + i, LoadPart(src + i, mask), mask);
  }
}

void ModulateAvx2(uint32_t* out, const uint32_t* in, int n, uint32_t m) {
  BlendConsts c(0, m);
  InMemory(c);
  int i = 0;
  for (; i + 8 <= n; i += 8) Store8(out + i, Modulate(c, Load8(in + i)));
  if (i < n) {
    const __m256i mask = LanesBelow(n - i);
    StorePart(out + i, mask, Modulate(c, LoadPart(in + i, mask)));
  }
}

// One row with no colour, the form picked by the target's alpha.
template <Blend kB, bool kKeep>
void BlendOne(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  BlendConsts c(alphaOr, 0xFFFFFFFFu);
  InMemory(c);
  if (alphaOr) BlendRow<Form<kB, false, true, kKeep>>(c, dst, src, n);
  else BlendRow<Form<kB, false, false, kKeep>>(c, dst, src, n);
}

// The source where its alpha is not 0, by a masked store.
void OpaqueKeepClearAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, 0xFFFFFFFFu);
  auto copy = [&](int i, __m256i s, __m256i lanes) {
    StorePart(dst + i, _mm256_andnot_si256(ClearLanes(c, s), lanes), _mm256_or_si256(s, c.aor));
  };
  const __m256i all = _mm256_set1_epi32(-1);
  int i = 0;
  for (; i + 8 <= n; i += 8) copy(i, Load8(src + i), all);
  if (i < n) {
    const __m256i lanes = LanesBelow(n - i);
    copy(i, LoadPart(src + i, lanes), lanes);
  }
}

// The constants are made here, where the form is known, so that those it
// does not use are never made.
template <class F, int kGroups>
void RowsOf(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows, uint32_t m,
            uint32_t alphaOr) {
  BlendConsts c(alphaOr, m);
  InMemory(c);
  // The rows of the target are far apart: ask for each four rows early (the
  // additive blend is too light to gain from it).
  auto prefetchRow = [&](int r) {
    if (F::add || r >= rows) return;
    const char* row = reinterpret_cast<const char*>(dst + r * pitch);
    for (int b = 0; b < n * 4; b += 64) _mm_prefetch(row + b, _MM_HINT_T0);
    _mm_prefetch(row + n * 4 - 1, _MM_HINT_T0);
  };
  for (int r = 1; r < 4; ++r) prefetchRow(r);
  // Held here: the stores to the target could otherwise be the source
  // rows' description, to be read again every row.
  const uint32_t* const* table = src.table;
  const uint32_t* from = src.first;
  const ptrdiff_t step = src.pitch;
  for (int r = 0; r < rows; ++r, from += step) {
    prefetchRow(r + 4);
    const uint32_t* in = table ? table[r] : from;
    uint32_t* out = dst + r * pitch;
    if constexpr (kGroups > 0) {
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) BlendGroup<F, false>(c, out + 8 * g, Load8(in + 8 * g), c.ones);
    } else {
      BlendRow<F>(c, out, in, n);
    }
  }
}

// Rows of 16, 32 or 64 pixels, the sprites' usual widths, by a loop of a
// known length: the row's own work is much of a light blend's row.
template <class F>
void Rows(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows, uint32_t m,
          uint32_t alphaOr) {
  switch (n) {
    case 16: return RowsOf<F, 2>(dst, pitch, src, n, rows, m, alphaOr);
    case 32: return RowsOf<F, 4>(dst, pitch, src, n, rows, m, alphaOr);
    case 64: return RowsOf<F, 8>(dst, pitch, src, n, rows, m, alphaOr);
    default: return RowsOf<F, 0>(dst, pitch, src, n, rows, m, alphaOr);
  }
}

template <Blend kB>
void BlendRowsAvx2(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows,
                   uint32_t m, uint32_t alphaOr, bool keepClear) {
  using RowsFn = void (*)(uint32_t*, ptrdiff_t, const SourceRows&, int, int, uint32_t, uint32_t);
  static constexpr auto table = FormTable<kB>([](auto f) -> RowsFn { return Rows<decltype(f)>; });
  const int form = FormIndex(m, alphaOr, keepClear);
  table[form](dst, pitch, src, n, rows, m, alphaOr);
}

// The source (times the colour when there is one) times its own alpha,
// each channel (alpha too), added; a group of only clear pixels adds
// transparent black, so it is not touched unless the target's missing alpha
// is to be set (and clear pixels are not kept). kPart: the last, partial
// group of a row, its lanes in `part`.
template <bool kMod, bool kOr, bool kKeep, bool kPart>
[[gnu::always_inline]] inline void AddOwnAlpha8(const BlendConsts& c, uint32_t* dst,
                                                const uint32_t* src, __m256i part) {
  using F = Form<Blend::Additive, kMod, kOr, kKeep>;
  __m256i s = kPart ? LoadPart(src, part) : Load8(src);
  if constexpr (kMod) s = Modulate(c, s);
  if constexpr (!kPart && (kKeep || !kOr))
    if (_mm256_testz_si256(s, c.amask)) return;
  const __m256i d = kPart ? LoadPart(dst, part) : Load8(dst);
  const __m256i a = _mm256_shuffle_epi8(s, c.alphas);
  const __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, c.zero), _mm256_unpacklo_epi8(a, c.zero));
  const __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, c.zero), _mm256_unpackhi_epi8(a, c.zero));
  __m256i r = Additive<F>(c, _mm256_packus_epi16(Div255x16(c, lo), Div255x16(c, hi)), d);
  if constexpr (kKeep) r = _mm256_blendv_epi8(r, d, ClearLanes(c, s));
  if constexpr (kPart) StorePart(dst, part, r);
  else Store8(dst, r);
}

template <bool kMod, bool kOr, bool kKeep>
[[gnu::always_inline]] inline void AddOwnAlphaRow(const BlendConsts& c, uint32_t* dst,
                                                  const uint32_t* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) AddOwnAlpha8<kMod, kOr, kKeep, false>(c, dst + i, src + i, c.ones);
  if (i < n) AddOwnAlpha8<kMod, kOr, kKeep, true>(c, dst + i, src + i, LanesBelow(n - i));
}

template <bool kMod, bool kOr, bool kKeep>
struct AddOwnAlphaRows {
  static void Run(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows,
                  uint32_t m, uint32_t alphaOr) {
    const BlendConsts c(alphaOr, m);
    RowsBySpriteWidth(
        dst, pitch, src, n, rows,
        [&c](uint32_t* out, const uint32_t* in) {
          AddOwnAlpha8<kMod, kOr, kKeep, false>(c, out, in, c.ones);
        },
        [&c](uint32_t* out, const uint32_t* in, int k) {
          AddOwnAlphaRow<kMod, kOr, kKeep>(c, out, in, k);
        });
  }
};

template <bool kKeep>
void AdditiveAlphaAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const BlendConsts c(alphaOr, 0xFFFFFFFFu);
  if (alphaOr) AddOwnAlphaRow<false, true, kKeep>(c, dst, src, n);
  else AddOwnAlphaRow<false, false, kKeep>(c, dst, src, n);
}

// ------------------------------------------------------------ texture fetch
KIV_AVX2_INLINE __m256i FloorToInt8(__m256 x) {
  const __m256 lim = _mm256_set1_ps(16777216.0f);
  x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_sub_ps(_mm256_setzero_ps(), lim)), lim);
  return _mm256_cvttps_epi32(_mm256_floor_ps(x));
}

KIV_AVX2_INLINE __m256i Address8(__m256i i, int n, int wrap) {
  if (wrap) return _mm256_and_si256(i, _mm256_set1_epi32(n - 1));
  return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(n - 1));
}

KIV_AVX2_INLINE __m256 Lane8(int x) {
  return _mm256_cvtepi32_ps(
      _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// Eight loads of their own rather than the gather instruction, which is
// microcoded and slower than that on many processors that have it. The
// indices come out of the register as four 64-bit halves, each split by a
// shift: read back from memory instead, the narrow reads of one wide store
// wait for it on some processors. Two texels are joined in a general
// register before going into the vector, which leaves the vector unit, the
// blends' busiest, half the inserts. Indices are never negative.
KIV_AVX2_INLINE __m256i Fetch8(const uint32_t* p, __m256i index) {
  const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
  const uint64_t i0 = uint64_t(_mm_cvtsi128_si64(lo)), i1 = uint64_t(_mm_extract_epi64(lo, 1));
  const uint64_t i2 = uint64_t(_mm_cvtsi128_si64(hi)), i3 = uint64_t(_mm_extract_epi64(hi, 1));
  auto two = [p](uint64_t i) __attribute__((always_inline)) {
    return static_cast<long long>(uint64_t(p[uint32_t(i)]) | uint64_t(p[i >> 32]) << 32);
  };
  const __m128i l = _mm_insert_epi64(_mm_cvtsi64_si128(two(i0)), two(i1), 1);
  const __m128i h = _mm_insert_epi64(_mm_cvtsi64_si128(two(i2)), two(i3), 1);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}

KIV_AVX2_INLINE __m256i Gather(const FetchArgs& a, __m256i ix, __m256i iy) {
  return Fetch8(a.pixels, _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(a.pitch)), ix));
}

// True when the texel index floor((b + d * float(x)) * scale) lies in [0,
// n) for every x of [x0, x1]: each step from x to the index keeps order, so
// the ends bound the rest. No value on the way is then NaN, infinite or
// clamped, no address mode changes it, and the floor of each (not
// negative) product is its truncation.
KIV_AVX2_INLINE bool PointInside(float b, float d, float scale, int n, int x0, int x1) {
  const float f0 = (b + d * float(x0)) * scale, f1 = (b + d * float(x1)) * scale;
  const float lim = float(n);
  return f0 >= 0.0f && f0 < lim && f1 >= 0.0f && f1 < lim;
}

void RowFloorsAvx2(float c, float dy, float scale, int y0, int count, int* out) {
  const __m256 vc = _mm256_set1_ps(c), vdy = _mm256_set1_ps(dy), vs = _mm256_set1_ps(scale);
  auto floors = [&](int i) {
    return FloorToInt8(_mm256_mul_ps(_mm256_add_ps(vc, _mm256_mul_ps(vdy, Lane8(y0 + i))), vs));
  };
  int i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), floors(i));
  if (i < count)
    _mm256_maskstore_epi32(out + i, LanesBelow(count - i), floors(i));
}

void RowPointersAvx2(float c, float dy, int height, int wrap, int y0, int count,
                     const uint32_t* base, int pitch, const uint32_t** out) {
  const __m256 vc = _mm256_set1_ps(c), vdy = _mm256_set1_ps(dy), vs = _mm256_set1_ps(float(height));
  const __m256i vpitch = _mm256_set1_epi32(pitch);
  const __m256i vbase = _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(base)));
  // Eight rows' offsets in texels, then four pointers at a time.
  auto store = [&](const uint32_t** to, int i) {
    const __m256i iy = Address8(
        FloorToInt8(_mm256_mul_ps(_mm256_add_ps(vc, _mm256_mul_ps(vdy, Lane8(y0 + i))), vs)), height, wrap);
    const __m256i off = _mm256_mullo_epi32(iy, vpitch);
    auto pointers = [&](__m128i four) {
      return _mm256_add_epi64(vbase, _mm256_slli_epi64(_mm256_cvtepi32_epi64(four), 2));
    };
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pointers(_mm256_castsi256_si128(off)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4), pointers(_mm256_extracti128_si256(off, 1)));
  };
  int i = 0;
  for (; i + 8 <= count; i += 8) store(out + i, i);
  if (i < count) {
    const uint32_t* last[8];
    store(last, i);
    for (int r = 0; i + r < count; ++r) out[i + r] = last[r];
  }
}

void PointAvx2(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m256 ub = _mm256_set1_ps(a.ub), udx = _mm256_set1_ps(a.udx);
  const __m256 vb = _mm256_set1_ps(a.vb), vdx = _mm256_set1_ps(a.vdx);
  const __m256 fw = _mm256_set1_ps(a.fw), fh = _mm256_set1_ps(a.fh);
  auto fetch = [&](int i) __attribute__((always_inline)) {
    __m256 px = Lane8(x + i);
    __m256 u = _mm256_add_ps(ub, _mm256_mul_ps(udx, px));
    __m256 v = _mm256_add_ps(vb, _mm256_mul_ps(vdx, px));
    __m256i ix = Address8(FloorToInt8(_mm256_mul_ps(u, fw)), a.width, a.wrapU);
    __m256i iy = Address8(FloorToInt8(_mm256_mul_ps(v, fh)), a.height, a.wrapV);
    return Gather(a, ix, iy);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) Store8(out + i, fetch(i));
  // Lanes past the span are addressed into the texture like the others, so
  // the whole gather is safe; only the store is cut.
  if (i < n) StorePart(out + i, LanesBelow(n - i), fetch(i));
}

template <class F>
void PointRows(const BlendConsts& c, const AffineRows& a) {
  const FetchArgs& t = a.tex;
  const __m256 udx = _mm256_set1_ps(t.udx), vdx = _mm256_set1_ps(t.vdx);
  const __m256 fw = _mm256_set1_ps(t.fw), fh = _mm256_set1_ps(t.fh);
  for (int r = 0; r < a.rows; ++r) {
    const int x0 = a.lo[r], x1 = a.hi[r];
    if (x0 >= x1) continue;
    const int y = a.y0 + r;
    // The row's bases as the span's setup makes them (Plane::RowBase).
    const float ubs = a.uc + a.udy * float(y), vbs = a.vc + a.vdy * float(y);
    const __m256 ub = _mm256_set1_ps(ubs), vb = _mm256_set1_ps(vbs);
    uint32_t* row = a.target + ptrdiff_t(y) * a.pitch;
    auto fetch = [&](int x) __attribute__((always_inline)) {
      __m256 px = Lane8(x);
      __m256 u = _mm256_add_ps(ub, _mm256_mul_ps(udx, px));
      __m256 v = _mm256_add_ps(vb, _mm256_mul_ps(vdx, px));
      __m256i ix = Address8(FloorToInt8(_mm256_mul_ps(u, fw)), t.width, t.wrapU);
      __m256i iy = Address8(FloorToInt8(_mm256_mul_ps(v, fh)), t.height, t.wrapV);
      return Gather(t, ix, iy);
    };
    int x = x0;
    const int whole = x1 - (x1 - x0) % 8;
    if (whole > x0 && PointInside(ubs, t.udx, t.fw, t.width, x0, whole - 1) &&
        PointInside(vbs, t.vdx, t.fh, t.height, x0, whole - 1)) {
      // The whole groups of a row inside the texture: the same products,
      // truncated, with no clamp or address mode.
      const __m256i pitch = _mm256_set1_epi32(t.pitch);
      const __m256 eight = _mm256_set1_ps(8.0f);
      __m256 px = Lane8(x0);  // pixel numbers stay far below 2^24: adding 8 is exact
      for (; x < whole; x += 8, px = _mm256_add_ps(px, eight)) {
        const __m256 u = _mm256_add_ps(ub, _mm256_mul_ps(udx, px));
        const __m256 v = _mm256_add_ps(vb, _mm256_mul_ps(vdx, px));
        const __m256i ix = _mm256_cvttps_epi32(_mm256_mul_ps(u, fw));
        const __m256i iy = _mm256_cvttps_epi32(_mm256_mul_ps(v, fh));
        BlendGroup<F, false>(c, row + x, Fetch8(t.pixels, _mm256_add_epi32(_mm256_mullo_epi32(iy, pitch), ix)),
                             c.ones);
      }
    }
    for (; x + 8 <= x1; x += 8) BlendGroup<F, false>(c, row + x, fetch(x), c.ones);
    // Lanes past the span are addressed into the texture as the point
    // fetch's are; only the store is cut. Inside the target's row the
    // whole group is read and written, the pixels past the span as they
    // were: a masked store costs several whole ones.
    if (x < x1) {
      const __m256i part = LanesBelow(x1 - x);
      if (x + 8 <= a.width) {
        const __m256i d = Load8(row + x);
        Store8(row + x, _mm256_blendv_epi8(d, GroupResult<F>(c, fetch(x), d), part));
      } else {
        BlendGroup<F, true>(c, row + x, fetch(x), part);
      }
    }
  }
}

template <Blend kB>
void PointRowsAvx2(const AffineRows& a) {
  using RowsFn = void (*)(const BlendConsts&, const AffineRows&);
  static constexpr auto table = FormTable<kB>([](auto f) -> RowsFn { return PointRows<decltype(f)>; });
  const int form = FormIndex(a.m, a.alphaOr, a.keepClear);
  table[form](BlendConsts(a.alphaOr, a.m), a);
}

KIV_AVX2_INLINE void SpreadWeights(__m256i w32, __m256i* lo, __m256i* hi) {
  __m256i w16 = _mm256_packs_epi32(w32, w32);
  __m256i pairs = _mm256_unpacklo_epi16(w16, w16);
  *lo = _mm256_unpacklo_epi32(pairs, pairs);
  *hi = _mm256_unpackhi_epi32(pairs, pairs);
}

KIV_AVX2_INLINE __m256i Horizontal16(__m256i c0, __m256i c1, __m256i f) {
  const __m256i w0 = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
  return _mm256_add_epi16(_mm256_mullo_epi16(c0, w0), _mm256_mullo_epi16(c1, f));
}

// (top (256 - fy) + bottom fy + 32768) >> 16 for the four pixels of a
// half (a 16-bit channel each, pixels p | p + 4 low, p + 1 | p + 5 high in
// the lanes' order), w the pixels' weight pairs (256 - fy, fy) as the
// multiply-add takes them. Channels up to 65280 do not fit signed 16 bits:
// moved down by 32768 they do, and 32768 * 256 is added back with the
// rounding.
KIV_AVX2_INLINE __m256i VerticalHalf(__m256i top, __m256i bottom, __m256i wLo, __m256i wHi) {
  const __m256i bias = _mm256_set1_epi16(short(0x8000)), back = _mm256_set1_epi32(32768 * 256 + 32768);
  top = _mm256_xor_si256(top, bias);
  bottom = _mm256_xor_si256(bottom, bias);
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(top, bottom), wLo), back);
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(top, bottom), wHi), back);
  return _mm256_packs_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16));
}

// The 2 x 2 texels' mix (see BilinearMix), su and sv the coordinates in
// 1/256 texel whose low bytes are the weights.
KIV_AVX2_INLINE __m256i Mix(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i su, __m256i sv) {
  const __m256i zero = _mm256_setzero_si256(), m255 = _mm256_set1_epi32(255);
  __m256i fxl, fxh;
  SpreadWeights(_mm256_and_si256(su, m255), &fxl, &fxh);
  const __m256i fy = _mm256_and_si256(sv, m255);
  // Each pixel's (256 - fy, fy), then spread to its channels' lanes.
  const __m256i w = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), fy), _mm256_slli_epi32(fy, 16));
  __m256i topL = Horizontal16(_mm256_unpacklo_epi8(c00, zero), _mm256_unpacklo_epi8(c10, zero), fxl);
  __m256i botL = Horizontal16(_mm256_unpacklo_epi8(c01, zero), _mm256_unpacklo_epi8(c11, zero), fxl);
  __m256i topH = Horizontal16(_mm256_unpackhi_epi8(c00, zero), _mm256_unpackhi_epi8(c10, zero), fxh);
  __m256i botH = Horizontal16(_mm256_unpackhi_epi8(c01, zero), _mm256_unpackhi_epi8(c11, zero), fxh);
  return _mm256_packus_epi16(
      VerticalHalf(topL, botL, _mm256_shuffle_epi32(w, 0x00), _mm256_shuffle_epi32(w, 0x55)),
      VerticalHalf(topH, botH, _mm256_shuffle_epi32(w, 0xAA), _mm256_shuffle_epi32(w, 0xFF)));
}

// Two texels side by side from each of eight places: the first of each
// pair as one vector, the second as another.
KIV_AVX2_INLINE void FetchPairs8(const uint32_t* p, __m256i index, __m256i* first, __m256i* second) {
  const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
  const uint64_t i0 = uint64_t(_mm_cvtsi128_si64(lo)), i1 = uint64_t(_mm_extract_epi64(lo, 1));
  const uint64_t i2 = uint64_t(_mm_cvtsi128_si64(hi)), i3 = uint64_t(_mm_extract_epi64(hi, 1));
  auto two = [p](uint64_t a, uint64_t b) __attribute__((always_inline)) {
    const __m128d l = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + a)));
    return _mm_castpd_ps(_mm_loadh_pd(l, reinterpret_cast<const double*>(p + b)));
  };
  // Places 0, 1 | 4, 5 and 2, 3 | 6, 7: the shuffle below puts them in order.
  const __m256 a = _mm256_set_m128(two(uint32_t(i2), i2 >> 32), two(uint32_t(i0), i0 >> 32));
  const __m256 b = _mm256_set_m128(two(uint32_t(i3), i3 >> 32), two(uint32_t(i1), i1 >> 32));
  *first = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  *second = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

void BilinearAvx2(const FetchArgs& a, int x, int n, uint32_t* out) {
  const __m256 ub = _mm256_set1_ps(a.ub), udx = _mm256_set1_ps(a.udx);
  const __m256 vb = _mm256_set1_ps(a.vb), vdx = _mm256_set1_ps(a.vdx);
  const __m256 fw = _mm256_set1_ps(a.fw), fh = _mm256_set1_ps(a.fh);
  const __m256 half = _mm256_set1_ps(0.5f), s256 = _mm256_set1_ps(256.0f);
  const __m256i one = _mm256_set1_epi32(1), pitch = _mm256_set1_epi32(a.pitch);
  // The texel pair of a coordinate t (floor(t) / 256 and the one after it)
  // lies inside the texture for 0 <= t < 256 (n - 1), NaN never; then the
  // floor of t is its truncation. Sizes of 1 have no such t.
  const __m256 zero = _mm256_setzero_ps();
  const __m256 limU = _mm256_set1_ps(float(256 * (a.width - 1)));
  const __m256 limV = _mm256_set1_ps(float(256 * (a.height - 1)));
  const uint32_t* below = a.pixels + a.pitch;
  auto fetch = [&](int i) __attribute__((always_inline)) {
    __m256 px = Lane8(x + i);
    __m256 u = _mm256_add_ps(ub, _mm256_mul_ps(udx, px));
    __m256 v = _mm256_add_ps(vb, _mm256_mul_ps(vdx, px));
    const __m256 tu = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(u, fw), half), s256);
    const __m256 tv = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(v, fh), half), s256);
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(tu, zero, _CMP_GE_OQ), _mm256_cmp_ps(tu, limU, _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(tv, zero, _CMP_GE_OQ), _mm256_cmp_ps(tv, limV, _CMP_LT_OQ)));
    if (_mm256_movemask_ps(inside) == 0xFF) {
      // All 2 x 2 texels inside: each pair side by side read at once, the
      // row below at the pitch.
      const __m256i su = _mm256_cvttps_epi32(tu), sv = _mm256_cvttps_epi32(tv);
      const __m256i index =
          _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(sv, 8), pitch), _mm256_srli_epi32(su, 8));
      __m256i c00, c10, c01, c11;
      FetchPairs8(a.pixels, index, &c00, &c10);
      FetchPairs8(below, index, &c01, &c11);
      return Mix(c00, c10, c01, c11, su, sv);
    }
    const __m256i su = FloorToInt8(tu), sv = FloorToInt8(tv);
    __m256i tx = _mm256_srai_epi32(su, 8), ty = _mm256_srai_epi32(sv, 8);
    __m256i x0 = Address8(tx, a.width, a.wrapU), x1 = Address8(_mm256_add_epi32(tx, one), a.width, a.wrapU);
    __m256i y0 = Address8(ty, a.height, a.wrapV), y1 = Address8(_mm256_add_epi32(ty, one), a.height, a.wrapV);
    return Mix(Gather(a, x0, y0), Gather(a, x1, y0), Gather(a, x0, y1), Gather(a, x1, y1), su, sv);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) Store8(out + i, fetch(i));
  if (i < n) StorePart(out + i, LanesBelow(n - i), fetch(i));  // as for point sampling
}

// ------------------------------------------------------------ Gouraud colour
void ShadeAvx2(const ShadeArgs& a, int x, int n, uint32_t* out) {
  const __m256 half = _mm256_set1_ps(0.5f), lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
  const __m256i orMask = _mm256_set1_epi32(int(a.orMask));
  auto shade = [&](int i) {
    __m256 px = Lane8(x + i);
    __m256i c = orMask;
    for (int ch = 0; ch < 4; ++ch) {
      __m256 val = _mm256_add_ps(_mm256_set1_ps(a.base[ch]), _mm256_mul_ps(_mm256_set1_ps(a.dx[ch]), px));
      __m256 q = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(val, half), lo), hi);
      c = _mm256_or_si256(c, _mm256_sll_epi32(_mm256_cvttps_epi32(q), _mm_cvtsi32_si128(8 * ch)));
    }
    return c;
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) Store8(out + i, shade(i));
  if (i < n) StorePart(out + i, LanesBelow(n - i), shade(i));
}

}  // namespace

const Kernels kAvx2 = {
    ModulateAvx2,
    PointAvx2,
    BilinearAvx2,
    ShadeAvx2,
    {
        {kSse2.blend[int(Blend::Opaque)].plain, OpaqueKeepClearAvx2, nullptr},
        {BlendOne<Blend::Translucent, false>, BlendOne<Blend::Translucent, true>,
         BlendRowsAvx2<Blend::Translucent>},
        {BlendOne<Blend::Additive, false>, BlendOne<Blend::Additive, true>,
         BlendRowsAvx2<Blend::Additive>},
        {AdditiveAlphaAvx2<false>, AdditiveAlphaAvx2<true>, RowsByForm<AddOwnAlphaRows>},
    },
    RowFloorsAvx2,
    RowPointersAvx2,
    {PointRowsAvx2<Blend::Opaque>, PointRowsAvx2<Blend::Translucent>, PointRowsAvx2<Blend::Additive>},
};

}  // namespace kiv::platform::d3d::fast
