// Fast span fills for the states games use most: texture (or a flat colour)
// times a constant colour, then an opaque copy, translucent blend or additive
// blend, with SSE2 and AVX2 kernels picked at run time. Each gives exactly the
// reference's pixels; the tests hold them to that on random cases.
#include "raster.h"
#include "raster_pixel.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kiv::d3d {
namespace {

enum class BlendKind { Opaque, Translucent, Additive };
enum class FetchKind { Solid, PointAxis, Sampled };

constexpr int kChunk = 64;

// ------------------------------------------------------------ scalar kernels
uint32_t ModulatePixel(uint32_t t, uint32_t m) {
  uint32_t o[4];
  for (int ch = 0; ch < 4; ++ch) o[ch] = Mul255(Ch(t, ch), Ch(m, ch));
  return Pack(o);
}
uint32_t TranslucentPixel(uint32_t s, uint32_t d) {
  uint32_t a = s >> 24, o[4];
  for (int ch = 0; ch < 4; ++ch) o[ch] = Div255(Ch(s, ch) * a + Ch(d, ch) * (255 - a));
  return Pack(o);
}
uint32_t AdditivePixel(uint32_t s, uint32_t d) {
  uint32_t o[4];
  for (int ch = 0; ch < 4; ++ch) o[ch] = std::min<uint32_t>(255, Ch(s, ch) + Ch(d, ch));
  return Pack(o);
}

void ModulateC(uint32_t* out, const uint32_t* in, int n, uint32_t m) {
  for (int i = 0; i < n; ++i) out[i] = ModulatePixel(in[i], m);
}
void TranslucentC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i) dst[i] = TranslucentPixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void AdditiveC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i) dst[i] = AdditivePixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void OpaqueC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  if (!alphaOr) {
    std::memcpy(dst, src, size_t(n) * 4);
    return;
  }
  for (int i = 0; i < n; ++i) dst[i] = src[i] | alphaOr;
}

// ------------------------------------------------------------ SSE2 kernels
inline __m128i Div255x8(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
inline __m128i AlphaOf(__m128i px16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)),
                             _MM_SHUFFLE(3, 3, 3, 3));
}

void ModulateSSE2(uint32_t* out, const uint32_t* in, int n, uint32_t m) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i m16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(m)), zero);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), m16));
    __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), m16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  ModulateC(out + i, in + i, n - i, m);
}

void TranslucentSSE2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  const __m128i amask = _mm_set1_epi32(int(0xFF000000u)), aor = _mm_set1_epi32(int(alphaOr));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i* dp = reinterpret_cast<__m128i*>(dst + i);
    __m128i sa = _mm_and_si128(s, amask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF) {
      if (alphaOr) _mm_storeu_si128(dp, _mm_or_si128(_mm_loadu_si128(dp), aor));
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, amask)) == 0xFFFF) {
      _mm_storeu_si128(dp, _mm_or_si128(s, aor));
      continue;
    }
    __m128i d = _mm_or_si128(_mm_loadu_si128(dp), aor);
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    __m128i alo = AlphaOf(slo), ahi = AlphaOf(shi);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(slo, alo),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c255, alo)));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(shi, ahi),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c255, ahi)));
    __m128i o = _mm_packus_epi16(Div255x8(lo), Div255x8(hi));
    _mm_storeu_si128(dp, _mm_or_si128(o, aor));
  }
  TranslucentC(dst + i, src + i, n - i, alphaOr);
}

void AdditiveSSE2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  const __m128i aor = _mm_set1_epi32(int(alphaOr));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* dp = reinterpret_cast<__m128i*>(dst + i);
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d = _mm_or_si128(_mm_loadu_si128(dp), aor);
    _mm_storeu_si128(dp, _mm_or_si128(_mm_adds_epu8(s, d), aor));
  }
  AdditiveC(dst + i, src + i, n - i, alphaOr);
}

void OpaqueSSE2(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  if (!alphaOr) {
    std::memcpy(dst, src, size_t(n) * 4);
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

// ------------------------------------------------------------ AVX2 kernels
__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}
__attribute__((target("avx2"))) inline __m256i AlphaOf256(__m256i px16) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)),
                                _MM_SHUFFLE(3, 3, 3, 3));
}

__attribute__((target("avx2"))) void ModulateAVX2(uint32_t* out, const uint32_t* in, int n,
                                                  uint32_t m) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(m)), zero);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), m16));
    __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), m16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
  ModulateSSE2(out + i, in + i, n - i, m);
}

__attribute__((target("avx2"))) void TranslucentAVX2(uint32_t* dst, const uint32_t* src, int n,
                                                     uint32_t alphaOr) {
  const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255);
  const __m256i amask = _mm256_set1_epi32(int(0xFF000000u)), aor = _mm256_set1_epi32(int(alphaOr));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i* dp = reinterpret_cast<__m256i*>(dst + i);
    __m256i sa = _mm256_and_si256(s, amask);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero)) == -1) {
      if (alphaOr) _mm256_storeu_si256(dp, _mm256_or_si256(_mm256_loadu_si256(dp), aor));
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, amask)) == -1) {
      _mm256_storeu_si256(dp, _mm256_or_si256(s, aor));
      continue;
    }
    __m256i d = _mm256_or_si256(_mm256_loadu_si256(dp), aor);
    __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    __m256i alo = AlphaOf256(slo), ahi = AlphaOf256(shi);
    __m256i lo = _mm256_add_epi16(
        _mm256_mullo_epi16(slo, alo),
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(c255, alo)));
    __m256i hi = _mm256_add_epi16(
        _mm256_mullo_epi16(shi, ahi),
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(c255, ahi)));
    __m256i o = _mm256_packus_epi16(Div255x16(lo), Div255x16(hi));
    _mm256_storeu_si256(dp, _mm256_or_si256(o, aor));
  }
  TranslucentSSE2(dst + i, src + i, n - i, alphaOr);
}

__attribute__((target("avx2"))) void AdditiveAVX2(uint32_t* dst, const uint32_t* src, int n,
                                                  uint32_t alphaOr) {
  const __m256i aor = _mm256_set1_epi32(int(alphaOr));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* dp = reinterpret_cast<__m256i*>(dst + i);
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i d = _mm256_or_si256(_mm256_loadu_si256(dp), aor);
    _mm256_storeu_si256(dp, _mm256_or_si256(_mm256_adds_epu8(s, d), aor));
  }
  AdditiveSSE2(dst + i, src + i, n - i, alphaOr);
}

// ------------------------------------------------------------ dispatch
using ModFn = void (*)(uint32_t*, const uint32_t*, int, uint32_t);
using BlendFn = void (*)(uint32_t*, const uint32_t*, int, uint32_t);

struct Kernels {
  ModFn modulate;
  BlendFn blend[3];  // by BlendKind
};

const Kernels kKernels[3] = {
    {ModulateC, {OpaqueC, TranslucentC, AdditiveC}},
    {ModulateSSE2, {OpaqueSSE2, TranslucentSSE2, AdditiveSSE2}},
    {ModulateAVX2, {OpaqueSSE2, TranslucentAVX2, AdditiveAVX2}},
};

int BestLevel() { return __builtin_cpu_supports("avx2") ? 2 : 1; }
std::atomic<int> g_level{-1};

const Kernels& K() {
  int l = g_level.load(std::memory_order_relaxed);
  if (l < 0) {
    l = BestLevel();
    g_level.store(l, std::memory_order_relaxed);
  }
  return kKernels[l];
}

// ------------------------------------------------------------ classification
bool IsDiffuse(DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; }

// True when the stage gives texel * m for every texel, with k the flat diffuse.
bool ModulateForm(const StageState& s, uint32_t k, uint32_t* m) {
  uint32_t rgb, alpha;
  if (s.colorOp == D3DTOP_MODULATE &&
      ((s.colorArg1 == D3DTA_TEXTURE && IsDiffuse(s.colorArg2)) ||
       (s.colorArg2 == D3DTA_TEXTURE && IsDiffuse(s.colorArg1))))
    rgb = k & 0x00FFFFFFu;
  else if ((s.colorOp == D3DTOP_SELECTARG1 && s.colorArg1 == D3DTA_TEXTURE) ||
           (s.colorOp == D3DTOP_SELECTARG2 && s.colorArg2 == D3DTA_TEXTURE))
    rgb = 0x00FFFFFFu;
  else
    return false;
  const uint32_t ka = k >> 24;
  if (s.alphaOp == D3DTOP_MODULATE &&
      ((s.alphaArg1 == D3DTA_TEXTURE && IsDiffuse(s.alphaArg2)) ||
       (s.alphaArg2 == D3DTA_TEXTURE && IsDiffuse(s.alphaArg1))))
    alpha = ka;
  else if ((s.alphaOp == D3DTOP_SELECTARG1 && s.alphaArg1 == D3DTA_TEXTURE) ||
           (s.alphaOp == D3DTOP_SELECTARG2 && s.alphaArg2 == D3DTA_TEXTURE))
    alpha = 255;
  else if ((s.alphaOp == D3DTOP_BLENDCURRENTALPHA || s.alphaOp == D3DTOP_BLENDDIFFUSEALPHA) &&
           s.alphaArg1 == D3DTA_TEXTURE && IsDiffuse(s.alphaArg2) && ka == 255)
    alpha = 255;  // lerp(texel, diffuse, 1) is the texel
  else
    return false;
  *m = rgb | (alpha << 24);
  return true;
}

bool BlendKindOf(const RasterState& st, BlendKind* kind) {
  if (st.colorWrite != 0xF) return false;
  if (!st.blend) {
    *kind = BlendKind::Opaque;
    return true;
  }
  if (st.blendOp != D3DBLENDOP_ADD) return false;
  DWORD sb = st.srcBlend, db = st.destBlend;
  if (sb == D3DBLEND_BOTHSRCALPHA) sb = D3DBLEND_SRCALPHA, db = D3DBLEND_INVSRCALPHA;
  if (sb == D3DBLEND_ONE && db == D3DBLEND_ZERO) *kind = BlendKind::Opaque;
  else if (sb == D3DBLEND_SRCALPHA && db == D3DBLEND_INVSRCALPHA) *kind = BlendKind::Translucent;
  else if (sb == D3DBLEND_ONE && db == D3DBLEND_ONE) *kind = BlendKind::Additive;
  else return false;
  return true;
}

// ------------------------------------------------------------ the span
template <FetchKind F, BlendKind B>
void FastSpan(const PixelBuffer& target, const RasterState& st, const TriangleSetup& s, int y,
              int x0, int x1) {
  const Kernels& k = K();
  uint32_t* row = target.pixels + ptrdiff_t(y) * target.pitch;
  const uint32_t alphaOr = target.hasAlpha ? 0u : 0xFF000000u;
  const bool modulate = s.fastModulate != 0xFFFFFFFFu;
  const float ub = s.u.RowBase(y), vb = s.v.RowBase(y);
  const uint32_t* texRow = nullptr;
  int tw = 0;
  if constexpr (F == FetchKind::PointAxis) {
    const TextureImage& t = *st.texture;
    tw = t.width;
    int iy = Address(FloorToInt(vb * float(t.height)), t.height, st.stage.addressV);
    if (iy < 0) return;  // border rows go through the reference (never chosen)
    texRow = t.pixels + ptrdiff_t(iy) * t.pitch;
  }
  alignas(32) uint32_t buf[kChunk];
  for (int start = x0; start < x1; start += kChunk) {
    const int n = std::min(kChunk, x1 - start);
    const uint32_t* src = buf;
    if constexpr (F == FetchKind::Solid) {
      std::fill_n(buf, n, s.fastSolid);
    } else if constexpr (F == FetchKind::PointAxis) {
      bool direct = false;
      if (s.fastAddress) {
        int i0 = FloorToInt((ub + s.u.dx * float(start)) * float(tw));
        int i1 = FloorToInt((ub + s.u.dx * float(start + n - 1)) * float(tw));
        if (i1 - i0 == n - 1 && i0 >= 0 && i1 < tw) {
          src = texRow + i0;
          direct = true;
        }
      }
      if (!direct) {
        for (int i = 0; i < n; ++i) {
          float u = ub + s.u.dx * float(start + i);
          buf[i] = texRow[Address(FloorToInt(u * float(tw)), tw, st.stage.addressU)];
        }
      }
    } else {
      for (int i = 0; i < n; ++i) {
        float u = ub + s.u.dx * float(start + i);
        float v = vb + s.v.dx * float(start + i);
        buf[i] = SampleTexture(st, s, u, v);
      }
    }
    if (F != FetchKind::Solid && modulate) {
      k.modulate(buf, src, n, s.fastModulate);
      src = buf;
    }
    uint32_t* dst = row + start;
    if (st.alphaTest) {
      const uint32_t ref = st.alphaRef & 0xFF;
      if (B == BlendKind::Opaque) {
        for (int i = 0; i < n; ++i)
          if (AlphaTestPasses(st.alphaFunc, src[i] >> 24, ref)) dst[i] = src[i] | alphaOr;
        continue;
      }
      // Transparent black leaves translucent and additive targets as they are.
      if (src != buf) {
        std::memcpy(buf, src, size_t(n) * 4);
        src = buf;
      }
      for (int i = 0; i < n; ++i)
        if (!AlphaTestPasses(st.alphaFunc, buf[i] >> 24, ref)) buf[i] = 0;
    }
    k.blend[int(B)](dst, src, n, alphaOr);
  }
}

template <FetchKind F>
SpanFn ForBlend(BlendKind b) {
  switch (b) {
    case BlendKind::Opaque: return FastSpan<F, BlendKind::Opaque>;
    case BlendKind::Translucent: return FastSpan<F, BlendKind::Translucent>;
    default: return FastSpan<F, BlendKind::Additive>;
  }
}

bool NoBorder(const StageState& s) {
  return s.addressU != D3DTADDRESS_BORDER && s.addressV != D3DTADDRESS_BORDER;
}

}  // namespace

void SetSimdLevel(int level) { g_level.store(std::clamp(level, 0, BestLevel())); }
int SimdLevel() {
  K();
  return g_level.load();
}

SpanFn ChooseFastSpan(const PixelBuffer& target, const RasterState& st, TriangleSetup& s) {
  (void)target;
  if (!s.flatColor) return nullptr;
  BlendKind blend;
  if (!BlendKindOf(st, &blend)) return nullptr;
  s.fastModulate = 0xFFFFFFFFu;
  if (!st.texture) {
    s.fastSolid = CombineStage(st, s.color, 0xFFFFFFFFu);
    if (blend == BlendKind::Translucent && (s.fastSolid >> 24) == 255 && !st.alphaTest)
      blend = BlendKind::Opaque;
    return ForBlend<FetchKind::Solid>(blend);
  }
  if (!ModulateForm(st.stage, s.color, &s.fastModulate)) return nullptr;
  if (!NoBorder(st.stage)) return nullptr;
  if (blend == BlendKind::Translucent && st.texture->opaque && (s.fastModulate >> 24) == 255 &&
      !st.alphaTest)
    blend = BlendKind::Opaque;
  if (s.filter != D3DTEXF_LINEAR && s.u.dy == 0.0f && s.v.dx == 0.0f) {
    float step = s.u.dx * float(st.texture->width);
    s.fastAddress = step > 0.9999f && step < 1.0001f;
    return ForBlend<FetchKind::PointAxis>(blend);
  }
  return ForBlend<FetchKind::Sampled>(blend);
}

}  // namespace kiv::d3d
