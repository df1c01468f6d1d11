// How the fast fills are chosen, shared by the span choice and the quad
// fills: the blend modes as a table, the one rule for when clear texels need
// keeping apart, the stage forms the fills take, and the kernels of the
// level in use. Inline, and never included by the files built with their own
// instruction set (see raster_fast.h).
#pragma once

#include "raster.h"
#include "raster_fast.h"
#include "raster_pixel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kiv::platform::d3d::fast {

constexpr int kChunk = 64;

// ------------------------------------------------------------ blend modes

// What a clear source pixel (alpha 0) does to the target under a mode's
// plain blend, on a target with alpha.
enum class ClearEffect {
  Overwrites,      // it replaces the target
  NothingIfBlack,  // it adds its colour: nothing when black
  Nothing,         // it leaves the target as it is, whatever its colour
};

// A blend mode of the fast fills: the factors that make it and what its
// source does to the target. Rows in Blend's order; a new mode is a row here
// and its kernels in each level's table.
struct BlendMode {
  DWORD srcBlend, destBlend;
  ClearEffect clear;
  // An opaque source replaces the target under it: such draws take Opaque.
  bool opaqueReplaces;
};
constexpr BlendMode kBlendModes[kBlends] = {
    {D3DBLEND_ONE, D3DBLEND_ZERO, ClearEffect::Overwrites, true},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, ClearEffect::Nothing, true},
    {D3DBLEND_ONE, D3DBLEND_ONE, ClearEffect::NothingIfBlack, false},
    // A clear pixel times its alpha is transparent black, whatever its colour.
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, ClearEffect::Nothing, false},
};
inline const BlendMode& ModeOf(Blend b) { return kBlendModes[int(b)]; }

// The mode of the state's blend; false for one the fast fills do not do.
inline bool BlendOf(const RasterState& st, Blend* blend) {
  if (st.colorWrite != 0xF) return false;
  if (!st.blend) {
    *blend = Blend::Opaque;
    return true;
  }
  if (st.blendOp != D3DBLENDOP_ADD) return false;
  DWORD sb = st.srcBlend, db = st.destBlend;
  if (sb == D3DBLEND_BOTHSRCALPHA) sb = D3DBLEND_SRCALPHA, db = D3DBLEND_INVSRCALPHA;
  for (int i = 0; i < kBlends; ++i) {
    if (kBlendModes[i].srcBlend == sb && kBlendModes[i].destBlend == db) {
      *blend = Blend(i);
      return true;
    }
  }
  return false;
}

// What can be said of a fill's source pixels before it reads them.
struct SourcePixels {
  bool opaque = false;      // every one is opaque, so none is clear
  bool clearBlack = false;  // every clear one is transparent black
};

// The source of a texture times the colour factor m. Only a full factor
// alpha keeps every texel's alpha (a lower one makes faint texels clear);
// filtered samples mix colour into clear ones, so only point-sampled clear
// texels are known to stay black.
inline SourcePixels TextureSource(const TextureImage& t, uint32_t m, bool pointSampled) {
  const bool fullAlpha = (m >> 24) == 255;
  return {t.opaque && fullAlpha, pointSampled && t.clearIsBlack && fullAlpha};
}

// The one rule for the alpha test that passes alpha above 0: the plain blend
// gives the test's pixels, and no keep-clear select is needed, when no
// source pixel is clear, or when every clear one leaves a target with alpha
// as it is (on a target without alpha the plain blends set the alpha byte of
// every pixel they touch, which a pixel kept apart keeps).
inline bool NeedsKeepClear(Blend blend, SourcePixels src, uint32_t alphaOr) {
  if (src.opaque) return false;
  if (alphaOr) return true;
  switch (ModeOf(blend).clear) {
    case ClearEffect::Nothing: return false;
    case ClearEffect::NothingIfBlack: return !src.clearBlack;
    default: return true;
  }
}

// True when the alpha test passes exactly the alphas above 0 (the sprite's
// own test, and the library's alpha-test option).
inline bool PassesAboveZero(DWORD func, uint32_t ref) {
  return (func == D3DCMP_GREATER && ref == 0) || (func == D3DCMP_GREATEREQUAL && ref == 1) ||
         (func == D3DCMP_NOTEQUAL && ref == 0);
}

// ------------------------------------------------------------ stage forms

inline bool IsDiffuse(DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; }
inline bool IsTexture(DWORD a) { return a == D3DTA_TEXTURE; }
inline bool TakesTextureAndDiffuse(DWORD a1, DWORD a2) {
  return (a1 == D3DTA_TEXTURE && IsDiffuse(a2)) || (a2 == D3DTA_TEXTURE && IsDiffuse(a1));
}
inline bool Selects(DWORD op, DWORD a1, DWORD a2, bool (*is)(DWORD)) {
  return (op == D3DTOP_SELECTARG1 && is(a1)) || (op == D3DTOP_SELECTARG2 && is(a2));
}

// True when the stage gives texel * m for every texel, with k the flat diffuse.
inline bool ModulateForm(const StageState& s, uint32_t k, uint32_t* m) {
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

inline bool NoBorder(const StageState& s) {
  return s.addressU != D3DTADDRESS_BORDER && s.addressV != D3DTADDRESS_BORDER;
}

// ------------------------------------------------------------ addressing

inline bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// 1: wrap by mask, 0: clamp, -1: a mode the vector fetches do not do.
inline int FetchAddress(DWORD mode, int n) {
  if (mode == D3DTADDRESS_CLAMP) return 0;
  if (mode == D3DTADDRESS_WRAP && PowerOfTwo(n)) return 1;
  return -1;
}

// True when the texel index floor((c + d * float(p)) * n) of every p in
// [p0, p1) is exactly floor(c * n) + p, the index of p0 going to *first:
// n is a power of two and d * n is 1, so d * p is exact; c * n lies on the
// 1/256 grid and, like every p, below 2^14 in size, so each sum has at most
// 23 bits and nothing rounds. One to one without testing each pixel (a test
// of the ends only can miss a step of 0 next to a step of 2 where rounding
// falls on both sides of a texel's edge).
// UnitSteps in two: the step's test, then that of c and the pixels.
inline bool UnitStep(float d, int n) { return PowerOfTwo(n) && d * float(n) == 1.0f; }
[[gnu::always_inline]] inline bool UnitStepsFrom(float c, int n, int p0, int p1, int* first) {
  const float t = c * float(n);
  if (!(std::fabs(t) < 16384.0f) || p0 <= -16384 || p1 > 16384) return false;  // p0 < p1
  const float grid = t * 256.0f;
  if (grid != float(int(grid))) return false;  // within 2^22: the conversions are exact
  const int whole = int(t);
  *first = whole - (float(whole) > t) + p0;
  return true;
}
[[gnu::always_inline]] inline bool UnitSteps(float c, float d, int n, int p0, int p1, int* first) {
  return UnitStep(d, n) && UnitStepsFrom(c, n, p0, p1, first);
}

// ------------------------------------------------------------ level in use

// The kernels of the level chosen (the best the processor has, unless a
// test or benchmark set another).
extern std::atomic<int> g_level;
const Kernels& FirstKernels();
inline const Kernels& K() {
  const int l = g_level.load(std::memory_order_relaxed);
  if (l < 0) return FirstKernels();
  return l == 0 ? kScalar : l == 1 ? kSse2 : l == 2 ? kSsse3 : kAvx2;
}

void NoteChosen(Kind kind);

}  // namespace kiv::platform::d3d::fast
