// Fast span fills for the states games use most: a texture (point sampled
// along the axes, point sampled at any angle, or bilinear), a flat colour or
// a Gouraud colour, times a constant colour, then an opaque copy, translucent
// blend or additive blend. The vector kernels are picked at run time. Each
// gives exactly the reference's pixels; the tests hold them to that on
// random cases.
#include "raster_fast.h"

#include "raster.h"
#include "raster_pixel.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kiv::d3d {
namespace fast {

// ------------------------------------------------------------ plain kernels
namespace {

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

int AddressFast(int i, int n, int wrap) { return wrap ? (i & (n - 1)) : std::clamp(i, 0, n - 1); }

uint32_t At(const FetchArgs& a, int ix, int iy) {
  return a.pixels[ptrdiff_t(AddressFast(iy, a.height, a.wrapV)) * a.pitch +
                  AddressFast(ix, a.width, a.wrapU)];
}

}  // namespace

void ModulateC(uint32_t* out, const uint32_t* in, int n, uint32_t m) {
  for (int i = 0; i < n; ++i) out[i] = ModulatePixel(in[i], m);
}
void TranslucentC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i) dst[i] = TranslucentPixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void AdditiveC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i) dst[i] = AdditivePixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void TranslucentKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i)
    if (src[i] >> 24) dst[i] = TranslucentPixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void AdditiveKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i)
    if (src[i] >> 24) dst[i] = AdditivePixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void OpaqueKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i)
    if (src[i] >> 24) dst[i] = src[i] | alphaOr;
}
void OpaqueC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  if (!alphaOr) {
    std::memmove(dst, src, size_t(n) * 4);
    return;
  }
  for (int i = 0; i < n; ++i) dst[i] = src[i] | alphaOr;
}

// The coordinate arithmetic is the reference's, operation for operation, so
// that the same float values pick the same texels.
void PointC(const FetchArgs& a, int x, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    float u = a.ub + a.udx * float(x + i);
    float v = a.vb + a.vdx * float(x + i);
    out[i] = At(a, FloorToInt(u * a.fw), FloorToInt(v * a.fh));
  }
}

void BilinearC(const FetchArgs& a, int x, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    float u = a.ub + a.udx * float(x + i);
    float v = a.vb + a.vdx * float(x + i);
    int su = FloorToInt((u * a.fw - 0.5f) * 256.0f);
    int sv = FloorToInt((v * a.fh - 0.5f) * 256.0f);
    int x0 = su >> 8, y0 = sv >> 8;
    out[i] = BilinearMix(At(a, x0, y0), At(a, x0 + 1, y0), At(a, x0, y0 + 1), At(a, x0 + 1, y0 + 1),
                         uint32_t(su & 255), uint32_t(sv & 255));
  }
}

void RowFloorsC(float c, float dy, float scale, int y0, int count, int* out) {
  for (int i = 0; i < count; ++i) out[i] = FloorToInt((c + dy * float(y0 + i)) * scale);
}

void ShadeC(const ShadeArgs& a, int x, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    uint32_t c = 0;
    for (int ch = 0; ch < 4; ++ch) {
      float val = a.base[ch] + a.dx[ch] * float(x + i);
      // Clamping before the conversion gives the reference's clamp after
      // it, NaN included (both give 0).
      float q = val + 0.5f;
      if (!(q > 0.0f)) q = 0.0f;
      if (q > 255.0f) q = 255.0f;
      c |= uint32_t(q) << (8 * ch);
    }
    out[i] = c | a.orMask;
  }
}

const Kernels kScalar = {ModulateC, OpaqueC, TranslucentC, AdditiveC,
                         PointC,    BilinearC, ShadeC,    nullptr,
                         nullptr,   TranslucentKeepClearC, AdditiveKeepClearC,
                         OpaqueKeepClearC, RowFloorsC, nullptr};

namespace {
std::atomic<uint64_t> g_chosen[int(Kind::Count)];
// Counted without a locked add: a draw is made under the device's lock, and
// the counts only tell tests which path was taken.
void NoteChosen(Kind kind) {
  auto& c = g_chosen[int(kind)];
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
}  // namespace
uint64_t ChosenCount(Kind kind) { return g_chosen[int(kind)].load(std::memory_order_relaxed); }
void ResetChosenCounts() {
  for (auto& c : g_chosen) c.store(0, std::memory_order_relaxed);
}

}  // namespace fast

namespace {

using fast::FetchArgs;
using fast::Kernels;
using fast::Kind;
using fast::ShadeArgs;

enum class BlendKind { Opaque, Translucent, Additive };
enum class FetchKind { Solid, Shaded, PointAxis, PointAffine, Bilinear, Sampled };

constexpr int kChunk = 64;

// ------------------------------------------------------------ dispatch
int BestLevel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 2 : 1;
}
std::atomic<int> g_level{-1};

const Kernels& K() {
  int l = g_level.load(std::memory_order_relaxed);
  if (l < 0) {
    l = BestLevel();
    g_level.store(l, std::memory_order_relaxed);
  }
  return l == 0 ? fast::kScalar : l == 1 ? fast::kSse2 : fast::kAvx2;
}

// ------------------------------------------------------------ classification
bool IsDiffuse(DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; }
bool TakesTextureAndDiffuse(DWORD a1, DWORD a2) {
  return (a1 == D3DTA_TEXTURE && IsDiffuse(a2)) || (a2 == D3DTA_TEXTURE && IsDiffuse(a1));
}
bool Selects(DWORD op, DWORD a1, DWORD a2, bool (*is)(DWORD)) {
  return (op == D3DTOP_SELECTARG1 && is(a1)) || (op == D3DTOP_SELECTARG2 && is(a2));
}
bool IsTexture(DWORD a) { return a == D3DTA_TEXTURE; }

// True when the stage gives texel * m for every texel, with k the flat diffuse.
bool ModulateForm(const StageState& s, uint32_t k, uint32_t* m) {
  uint32_t rgb, alpha;
  if (s.colorOp == D3DTOP_MODULATE && TakesTextureAndDiffuse(s.colorArg1, s.colorArg2))
    rgb = k & 0x00FFFFFFu;
  else if (Selects(s.colorOp, s.colorArg1, s.colorArg2, IsTexture))
    rgb = 0x00FFFFFFu;
  else
    return false;
  const uint32_t ka = k >> 24;
  if (s.alphaOp == D3DTOP_MODULATE && TakesTextureAndDiffuse(s.alphaArg1, s.alphaArg2))
    alpha = ka;
  else if (Selects(s.alphaOp, s.alphaArg1, s.alphaArg2, IsTexture))
    alpha = 255;
  else if ((s.alphaOp == D3DTOP_BLENDCURRENTALPHA || s.alphaOp == D3DTOP_BLENDDIFFUSEALPHA) &&
           s.alphaArg1 == D3DTA_TEXTURE && IsDiffuse(s.alphaArg2) && ka == 255)
    alpha = 255;  // lerp(texel, diffuse, 1) is the texel
  else
    return false;
  *m = rgb | (alpha << 24);
  return true;
}

// Without a texture the texture argument reads white: true when every
// channel of the stage's result is either the diffuse channel or white;
// *white gets the channels that are white.
bool ShadeForm(const StageState& s, uint32_t* white) {
  auto channel = [](DWORD op, DWORD a1, DWORD a2, bool* isWhite) {
    if (op == D3DTOP_DISABLE || (op == D3DTOP_MODULATE && TakesTextureAndDiffuse(a1, a2)) ||
        Selects(op, a1, a2, IsDiffuse)) {
      *isWhite = false;
      return true;
    }
    if (Selects(op, a1, a2, IsTexture)) {
      *isWhite = true;
      return true;
    }
    return false;
  };
  bool rgbWhite, alphaWhite;
  if (!channel(s.colorOp, s.colorArg1, s.colorArg2, &rgbWhite)) return false;
  if (s.colorOp == D3DTOP_DISABLE) {
    alphaWhite = false;  // a disabled colour stage passes the diffuse alpha too
  } else if (!channel(s.alphaOp, s.alphaArg1, s.alphaArg2, &alphaWhite)) {
    return false;
  }
  *white = (rgbWhite ? 0x00FFFFFFu : 0u) | (alphaWhite ? 0xFF000000u : 0u);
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

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// True when the alpha test passes exactly the alphas above 0 (the sprite's
// own test, and the library's alpha-test option).
bool PassesAboveZero(DWORD func, uint32_t ref) {
  return (func == D3DCMP_GREATER && ref == 0) || (func == D3DCMP_GREATEREQUAL && ref == 1) ||
         (func == D3DCMP_NOTEQUAL && ref == 0);
}

// 1: wrap by mask, 0: clamp, -1: a mode the vector fetches do not do.
int FetchAddress(DWORD mode, int n) {
  if (mode == D3DTADDRESS_CLAMP) return 0;
  if (mode == D3DTADDRESS_WRAP && PowerOfTwo(n)) return 1;
  return -1;
}

FetchArgs MakeFetch(const RasterState& st, const TriangleSetup& s, int y) {
  const TextureImage& t = *st.texture;
  FetchArgs a;
  a.pixels = t.pixels;
  a.pitch = t.pitch;
  a.width = t.width;
  a.height = t.height;
  a.wrapU = FetchAddress(st.stage.addressU, t.width);
  a.wrapV = FetchAddress(st.stage.addressV, t.height);
  a.fw = float(t.width);
  a.fh = float(t.height);
  a.ub = s.u.RowBase(y);
  a.udx = s.u.dx;
  a.vb = s.v.RowBase(y);
  a.vdx = s.v.dx;
  return a;
}

// FloorToInt without the library call: the same value for every float,
// NaN and the clamp included.
inline int Floor(float f) {
  if (!(f == f)) return 0;
  f = std::clamp(f, -kMaxTexCoord, kMaxTexCoord);
  const int t = int(f);
  return t - (float(t) > f);
}

// Address() for one axis, by mask when the mode wraps a power-of-two size.
inline int AddressAxis(int i, int n, DWORD mode) {
  if (mode == D3DTADDRESS_WRAP && PowerOfTwo(n)) return i & (n - 1);
  return Address(i, n, mode);
}

// True when the texel index floor((c + d * float(p)) * n) of every p in
// [p0, p1) is exactly floor(c * n) + p, the index of p0 going to *first:
// n is a power of two and d * n is 1, so d * p is exact; c * n lies on the
// 1/256 grid and, like every p, below 2^14 in size, so each sum has at most
// 23 bits and nothing rounds. One to one without testing each pixel (a test
// of the ends only can miss a step of 0 next to a step of 2 where rounding
// falls on both sides of a texel's edge).
bool UnitSteps(float c, float d, int n, int p0, int p1, int* first) {
  if (!PowerOfTwo(n) || d * float(n) != 1.0f) return false;
  const float t = c * float(n);
  if (!(std::fabs(t) < 16384.0f) || p0 <= -16384 || p1 > 16384) return false;  // p0 < p1
  const float grid = t * 256.0f;
  if (grid != float(int(grid))) return false;  // within 2^22: the conversions are exact
  const int whole = int(t);
  *first = whole - (float(whole) > t) + p0;
  return true;
}

// True when the plain additive blend of point-sampled texels leaves the
// pixels the "alpha above 0" test would keep: the texture's clear texels are
// black and so add nothing, and the colour factor's alpha is full, so that
// no other texel becomes clear. Not for filtered texels (a filtered clear
// sample can carry colour), nor where the blend sets the alpha of a target
// without one (a kept pixel keeps its alpha byte too).
bool ClearAddsNothing(BlendKind blend, const TextureImage& t, uint32_t modulate, uint32_t alphaOr) {
  return blend == BlendKind::Additive && t.clearIsBlack && (modulate >> 24) == 255 && !alphaOr;
}

// ------------------------------------------------------------ the span
template <BlendKind B>
void Blend(const Kernels& k, uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  if constexpr (B == BlendKind::Opaque) k.opaque(dst, src, n, alphaOr);
  else if constexpr (B == BlendKind::Translucent) k.translucent(dst, src, n, alphaOr);
  else k.additive(dst, src, n, alphaOr);
}

template <FetchKind F, BlendKind B>
void FastSpan(const PixelBuffer& target, const RasterState& st, const TriangleSetup& s, int y,
              int x0, int x1) {
  const Kernels& k = K();
  uint32_t* row = target.pixels + ptrdiff_t(y) * target.pitch;
  const uint32_t alphaOr = target.hasAlpha ? 0u : 0xFF000000u;
  const bool modulate = s.fastModulate != 0xFFFFFFFFu;
  const uint32_t* texRow = nullptr;
  int tw = 0, firstTexel = 0;
  bool unitSteps = false;  // texels read one to one along the row
  float ub = 0, vb = 0;
  FetchArgs fa{};
  ShadeArgs sa{};
  if constexpr (F == FetchKind::PointAxis) {
    const TextureImage& t = *st.texture;
    tw = t.width;
    ub = s.u.RowBase(y);
    int iy = AddressAxis(Floor(s.v.RowBase(y) * float(t.height)), t.height, st.stage.addressV);
    texRow = t.pixels + ptrdiff_t(iy) * t.pitch;
    unitSteps = s.fastAddress && UnitSteps(ub, s.u.dx, tw, x0, x1, &firstTexel);
  } else if constexpr (F == FetchKind::PointAffine || F == FetchKind::Bilinear) {
    fa = MakeFetch(st, s, y);
  } else if constexpr (F == FetchKind::Sampled) {
    ub = s.u.RowBase(y);
    vb = s.v.RowBase(y);
  } else if constexpr (F == FetchKind::Shaded) {
    for (int ch = 0; ch < 4; ++ch) {
      sa.base[ch] = s.col[ch].RowBase(y);
      sa.dx[ch] = s.col[ch].dx;
    }
    sa.orMask = s.fastSolid;
  }
  const bool addsNothingWhenClear = (F == FetchKind::PointAxis || F == FetchKind::PointAffine) &&
                                    ClearAddsNothing(B, *st.texture, s.fastModulate, alphaOr);
  alignas(32) uint32_t buf[kChunk];
  for (int start = x0; start < x1; start += kChunk) {
    const int n = std::min(kChunk, x1 - start);
    const uint32_t* src = buf;
    if constexpr (F == FetchKind::Solid) {
      std::fill_n(buf, n, s.fastSolid);
    } else if constexpr (F == FetchKind::Shaded) {
      k.shade(sa, start, n, buf);
    } else if constexpr (F == FetchKind::PointAxis) {
      bool direct = false;
      if (unitSteps) {
        const int i0 = firstTexel + (start - x0);
        if (i0 >= 0 && i0 + n <= tw) {
          src = texRow + i0;
          direct = true;
        }
      }
      if (!direct) {
        for (int i = 0; i < n; ++i) {
          float u = ub + s.u.dx * float(start + i);
          buf[i] = texRow[AddressAxis(Floor(u * float(tw)), tw, st.stage.addressU)];
        }
      }
    } else if constexpr (F == FetchKind::PointAffine) {
      k.point(fa, start, n, buf);
    } else if constexpr (F == FetchKind::Bilinear) {
      k.bilinear(fa, start, n, buf);
    } else {
      for (int i = 0; i < n; ++i) {
        float u = ub + s.u.dx * float(start + i);
        float v = vb + s.v.dx * float(start + i);
        buf[i] = SampleTexture(st, s, u, v);
      }
    }
    if (F != FetchKind::Solid && F != FetchKind::Shaded && modulate) {
      k.modulate(buf, src, n, s.fastModulate);
      src = buf;
    }
    uint32_t* dst = row + start;
    if (st.alphaTest) {
      const uint32_t ref = st.alphaRef & 0xFF;
      if (PassesAboveZero(st.alphaFunc, ref)) {
        (B == BlendKind::Opaque          ? k.opaqueKeepClear
         : B == BlendKind::Translucent ? k.translucentKeepClear
         : addsNothingWhenClear        ? k.additive
                                       : k.additiveKeepClear)(dst, src, n, alphaOr);
        continue;
      }
      if (B == BlendKind::Opaque) {
        for (int i = 0; i < n; ++i)
          if (AlphaTestPasses(st.alphaFunc, src[i] >> 24, ref)) dst[i] = src[i] | alphaOr;
        continue;
      }
      if (alphaOr) {
        // A pixel that fails keeps its alpha byte too, so blend aside and
        // copy back only the pixels that pass.
        alignas(32) uint32_t mixed[kChunk];
        std::memcpy(mixed, dst, size_t(n) * 4);
        Blend<B>(k, mixed, src, n, alphaOr);
        for (int i = 0; i < n; ++i)
          if (AlphaTestPasses(st.alphaFunc, src[i] >> 24, ref)) dst[i] = mixed[i];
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
    Blend<B>(k, dst, src, n, alphaOr);
  }
}

template <FetchKind F>
SpanFn ForBlend(BlendKind b, Kind kind) {
  fast::NoteChosen(kind);
  switch (b) {
    case BlendKind::Opaque: return FastSpan<F, BlendKind::Opaque>;
    case BlendKind::Translucent: return FastSpan<F, BlendKind::Translucent>;
    default: return FastSpan<F, BlendKind::Additive>;
  }
}

bool NoBorder(const StageState& s) {
  return s.addressU != D3DTADDRESS_BORDER && s.addressV != D3DTADDRESS_BORDER;
}

// Untextured triangles: a flat colour, or the diffuse colour interpolated.
SpanFn ChooseUntextured(const RasterState& st, TriangleSetup& s, BlendKind blend) {
  if (s.flatColor) {
    s.fastSolid = CombineStage(st, s.color, 0xFFFFFFFFu);
    if (blend == BlendKind::Translucent && (s.fastSolid >> 24) == 255 && !st.alphaTest)
      blend = BlendKind::Opaque;
    return ForBlend<FetchKind::Solid>(blend, Kind::Solid);
  }
  if (!ShadeForm(st.stage, &s.fastSolid)) return nullptr;
  return ForBlend<FetchKind::Shaded>(blend, Kind::Shaded);
}

}  // namespace

void SetSimdLevel(int level) { g_level.store(std::clamp(level, 0, BestLevel())); }
int SimdLevel() {
  K();
  return g_level.load();
}

SpanFn ChooseFastSpan(const PixelBuffer& target, const RasterState& st, TriangleSetup& s) {
  (void)target;
  BlendKind blend;
  if (!BlendKindOf(st, &blend)) return nullptr;
  s.fastModulate = 0xFFFFFFFFu;
  if (!st.texture) return ChooseUntextured(st, s, blend);
  if (!s.flatColor) return nullptr;
  if (!ModulateForm(st.stage, s.color, &s.fastModulate)) return nullptr;
  if (!NoBorder(st.stage)) return nullptr;
  const TextureImage& t = *st.texture;
  if (blend == BlendKind::Translucent && t.opaque && (s.fastModulate >> 24) == 255 && !st.alphaTest)
    blend = BlendKind::Opaque;
  const bool addressable = FetchAddress(st.stage.addressU, t.width) >= 0 &&
                           FetchAddress(st.stage.addressV, t.height) >= 0;
  if (s.filter != D3DTEXF_LINEAR) {
    if (s.u.dy == 0.0f && s.v.dx == 0.0f) {
      float step = s.u.dx * float(t.width);
      s.fastAddress = step > 0.9999f && step < 1.0001f;
      return ForBlend<FetchKind::PointAxis>(blend, Kind::PointAxis);
    }
    if (addressable) return ForBlend<FetchKind::PointAffine>(blend, Kind::PointAffine);
  } else if (addressable) {
    return ForBlend<FetchKind::Bilinear>(blend, Kind::Bilinear);
  }
  return ForBlend<FetchKind::Sampled>(blend, Kind::Sampled);
}

// ------------------------------------------------------------ quads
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
bool RectanglePlanes(const Corner c[4], Plane* u, Plane* v, float* otherVc) {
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
  const double udx = (0.0 - (uL - uR) * (B - T)) / det;
  const double vdy = (0.0 - (vB - vT) * (L - R)) / det;
  u->dx = float(udx);
  u->dy = 0.0f;
  u->c = float(uR - udx * R);
  v->dx = 0.0f;
  v->dy = float(vdy);
  v->c = float(vT - vdy * T);
  *otherVc = float(vB - vdy * B);
  return true;
}

// Equal as numbers: a zero of either sign samples alike; NaN never matches.
bool SamePlane(const Plane& a, const Plane& b) { return a.c == b.c && a.dx == b.dx && a.dy == b.dy; }

// The rows of an axis-aligned quad whose texels are read one to one go to
// the blend kernel straight from the texture row, without a span call each:
// the states are those the fast spans take (so that the quad draws as they
// would), the one-to-one test FastSpan<PointAxis>'s, which holds for every
// row alike because u does not change down the quad. True when it drew; it
// sets the setup's colour factor either way.
bool DrawDirectRows(const PixelBuffer& target, const RasterState& st, TriangleSetup& s, int left,
                    int right, int top, int bottom) {
  if (!st.texture || s.filter == D3DTEXF_LINEAR || !NoBorder(st.stage)) return false;
  if (s.u.dy != 0.0f || s.v.dx != 0.0f) return false;
  BlendKind blend;
  if (!BlendKindOf(st, &blend) || !ModulateForm(st.stage, s.color, &s.fastModulate)) return false;
  const TextureImage& t = *st.texture;
  const bool modulate = s.fastModulate != 0xFFFFFFFFu;
  const bool allOpaque = t.opaque && (s.fastModulate >> 24) == 255;
  // Of the alpha tests only "above 0" is done here, by the blends that leave
  // clear pixels alone (not needed when every pixel passes).
  const bool aboveZero = st.alphaTest && PassesAboveZero(st.alphaFunc, st.alphaRef & 0xFF);
  if (st.alphaTest && !aboveZero) return false;
  if (blend == BlendKind::Translucent && allOpaque) blend = BlendKind::Opaque;
  const uint32_t alphaOr = target.hasAlpha ? 0u : 0xFF000000u;
  const bool keepClear = aboveZero && !allOpaque && !ClearAddsNothing(blend, t, s.fastModulate, alphaOr);
  int i0;
  if (!UnitSteps(s.u.RowBase(top), s.u.dx, t.width, left, right, &i0) || i0 < 0 ||
      i0 + (right - left) > t.width)
    return false;
  const Kernels& k = K();
  const fast::BlendFn fn =
      blend == BlendKind::Opaque        ? (keepClear ? k.opaqueKeepClear : k.opaque)
      : blend == BlendKind::Translucent ? (keepClear ? k.translucentKeepClear : k.translucent)
                                        : (keepClear ? k.additiveKeepClear : k.additive);
  const fast::BlendRowsFn rowsFn = blend == BlendKind::Translucent ? k.translucentRows
                                   : blend == BlendKind::Additive  ? k.additiveRows : nullptr;
  const int width = right - left;
  // Texel rows one to one down the quad and all inside the texture, as
  // sprites drawn at their size have them: no row table, no addressing.
  int row0;
  if (rowsFn && UnitSteps(s.v.c, s.v.dy, t.height, top, bottom, &row0) && row0 >= 0 &&
      row0 + (bottom - top) <= t.height) {
    const fast::SourceRows from{nullptr, t.pixels + ptrdiff_t(row0) * t.pitch + i0, t.pitch};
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
      rowsFn(dst, target.pitch, fast::SourceRows{rows, nullptr, 0}, width, count, s.fastModulate,
             alphaOr, keepClear);
      continue;
    }
    for (int r = 0; r < count; ++r, dst += target.pitch) {
      if (!modulate) {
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

int64_t FirstCentreAtOrAfter(int64_t sub) { return -((-sub) >> 8); }  // ceil(sub / 256)

}  // namespace

namespace fast {

namespace {

// The corners snapped as the triangle setup snaps them, four values at a
// time in the vector unit (the baseline SSE2). In floats the same steps are
// exact as in the setup's doubles: the value within the clamp times 256 is
// below 2^30 and keeps its bits, its truncation is a float too, and so is
// the fraction left.
bool SnapQuad(const Vertex q[4], Corner c[4]) {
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
  const __m128i x = snap(xs), y = snap(ys);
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

// What both kinds of quad need: one colour, the culling the triangles would
// do, and the halves' planes, which must be the same. False when the quad is
// not for the quad fills.
bool SetUpQuad(const RasterState& st, const Vertex q[4], const Corner c[4], TriangleSetup* s) {
  for (int i = 1; i < 4; ++i)
    if (q[i].color != q[0].color) return false;
  // Both halves of a convex quad wind the same way; culling goes by the first.
  if (st.cullMode == D3DCULL_CCW || st.cullMode == D3DCULL_CW) {
    const int64_t area = (c[2].x - c[1].x) * (c[0].y - c[1].y) - (c[2].y - c[1].y) * (c[0].x - c[1].x);
    if ((st.cullMode == D3DCULL_CCW && area < 0) || (st.cullMode == D3DCULL_CW && area > 0))
      return false;
  }
  // Field by field: the colour planes, most of the record, are not read
  // for a quad of one colour, and clearing them all costs more than the rest.
  s->flatColor = true;
  s->color = q[0].color;
  s->fastModulate = 0xFFFFFFFFu;
  s->fastSolid = 0;
  s->fastAddress = 0;
  float otherVc;
  if (RectanglePlanes(c, &s->u, &s->v, &otherVc)) {
    if (s->v.c != otherVc) return false;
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

  auto rowSpan = [&](int64_t y) {
    Span r{xlo, xhi};
    const int64_t Y = y * 256;
    for (const QuadEdge& e : outer) {
      const int64_t k = e.b * Y + e.c;
      if (e.a > 0) r.lo = std::max(r.lo, CeilDiv(e.bias - k, 256 * e.a));
      else if (e.a < 0) r.hi = std::min(r.hi, FloorDiv(k - e.bias, -256 * e.a));
      else if (k < e.bias) r.lo = r.hi + 1;
    }
    return r;
  };
  SpanFn span = ChooseFastSpan(target, st, s);
  if (!span) return false;
  NoteChosen(Kind::Quad);
  for (int64_t y = top; y <= bottom; ++y) {
    const Span r = rowSpan(y);
    if (r.lo <= r.hi) span(target, st, s, int(y), int(r.lo), int(r.hi + 1));
  }
  return true;
}

bool DrawRectangleQuad(const PixelBuffer& target, const ClipRect& clipIn, const RasterState& st,
                       const Vertex q[4], const Corner c[4]) {
  TriangleSetup s;
  // The shape first: most quads that are not for it stop here.
  const bool rowsFirst = c[0].y == c[1].y && c[1].x == c[2].x && c[2].y == c[3].y && c[3].x == c[0].x;
  const bool colsFirst = c[0].x == c[1].x && c[1].y == c[2].y && c[2].x == c[3].x && c[3].y == c[0].y;
  if (!rowsFirst && !colsFirst) return false;
  const int64_t xa = std::min(c[0].x, c[2].x), xb = std::max(c[0].x, c[2].x);
  const int64_t ya = std::min(c[0].y, c[2].y), yb = std::max(c[0].y, c[2].y);
  if (xa == xb || ya == yb) return false;
  if (!SetUpQuad(st, q, c, &s)) return false;

  // Pixel centres on the left and top edges are inside, on the right and
  // bottom ones outside, as the fill convention has it for the two halves.
  const int64_t left = std::max<int64_t>({FirstCentreAtOrAfter(xa), clipIn.left, 0});
  const int64_t right = std::min<int64_t>({FirstCentreAtOrAfter(xb), clipIn.right, target.width});
  const int64_t top = std::max<int64_t>({FirstCentreAtOrAfter(ya), clipIn.top, 0});
  const int64_t bottom = std::min<int64_t>({FirstCentreAtOrAfter(yb), clipIn.bottom, target.height});
  if (left >= right || top >= bottom) return true;  // nothing of it is on the target
  if (!DrawDirectRows(target, st, s, int(left), int(right), int(top), int(bottom))) {
    SpanFn span = ChooseFastSpan(target, st, s);
    if (!span) return false;
    for (int64_t y = top; y < bottom; ++y) span(target, st, s, int(y), int(left), int(right));
  }
  NoteChosen(Kind::Quad);
  return true;
}

}  // namespace

bool DrawAxisQuad(const PixelBuffer& target, const ClipRect& clip, const RasterState& st,
                  const Vertex q[4]) {
  Corner c[4];
  return SnapQuad(q, c) && DrawRectangleQuad(target, clip, st, q, c);
}

bool DrawFanQuad(const PixelBuffer& target, const ClipRect& clip, const RasterState& st,
                 const Vertex q[4]) {
  Corner c[4];
  return SnapQuad(q, c) &&
         (DrawRectangleQuad(target, clip, st, q, c) || DrawConvexQuad(target, clip, st, q, c));
}

}  // namespace fast
}  // namespace kiv::d3d
