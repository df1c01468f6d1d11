// Per-pixel arithmetic of the reference: the stage combiner, the alpha test
// and the blender, on 8-bit channels with exact rounding.
#pragma once

#include "raster.h"

#include <algorithm>
#include <cmath>

namespace kiv::platform::d3d {

// Turns one pixel's diffuse colour and texel into the word stored in the target. ReferenceSpan
// calls CombineStage, tests the result's alpha with AlphaTestPasses, then has BlendPixel merge it
// with the pixel already there; a failed test leaves that pixel untouched. FloorToInt, Address and
// BilinearMix serve the texture sampling that comes before. Colours are 32-bit words with channel
// 0 (blue) in the low byte and channel 3 (alpha) in the high one. No state is kept between calls.
constexpr float kMaxTexCoord = 16777216.0f;

inline int FloorToInt(float f) {
  if (!(f == f)) return 0;  // NaN samples texel 0
  // Bounds infinities and huge values, whose conversion to int would be undefined, and leaves room
  // for the caller's x0 + 1.
  f = std::clamp(f, -kMaxTexCoord, kMaxTexCoord);
  return int(std::floor(f));
}

// Maps a texel index into [0, n) by the address mode; -1 selects the border.
inline int Address(int i, int n, DWORD mode) {
  // n must be at least 1: the clamp needs an ordered range and the remainders a non-zero divisor.
  switch (mode) {
    case D3DTADDRESS_CLAMP:
      return std::clamp(i, 0, n - 1);
    case D3DTADDRESS_BORDER:
      return (i < 0 || i >= n) ? -1 : i;
    // The pattern repeats every 2n texels, the second half reversed. With n = 4, i = 5 gives 2,
    // and i = -1 becomes 7 and gives 0.
    case D3DTADDRESS_MIRROR: {
      int p = i % (2 * n);
      if (p < 0) p += 2 * n;
      return p < n ? p : 2 * n - 1 - p;
    }
    // Reflects once about zero, then holds the last texel: -1 gives 0, -2 gives 1.
    case D3DTADDRESS_MIRRORONCE: {
      int m = i < 0 ? -i - 1 : i;
      return std::min(m, n - 1);
    }
    default: {  // WRAP
      // The remainder takes the sign of i, so negatives are shifted up: with n = 4, -1 gives 3.
      int p = i % n;
      return p < 0 ? p + n : p;
    }
  }
}

inline uint32_t Ch(uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }
// Channels must already be at most 255; a larger one would spill into its neighbour.
inline uint32_t Pack(const uint32_t ch[4]) {
  return ch[0] | (ch[1] << 8) | (ch[2] << 16) | (ch[3] << 24);
}
inline uint32_t Mul255(uint32_t a, uint32_t b) { return Div255(a * b); }
// The weights sum to 255, so the dividend stays within 255 * 255, like a single product.
inline uint32_t Lerp255(uint32_t a, uint32_t b, uint32_t f) {  // a * f + b * (1 - f)
  return Div255(a * f + b * (255 - f));
}

// fx and fy are 0 to 255 in 256ths, so the four weights sum to 65536 and 32768 rounds to nearest.
// Halfway between 0 and 255 (fx = 128, fy = 0) gives 128.
inline uint32_t BilinearMix(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx,
                            uint32_t fy) {
  uint32_t out = 0;
  for (int ch = 0; ch < 4; ++ch) {
    uint32_t top = Ch(c00, ch) * (256 - fx) + Ch(c10, ch) * fx;
    uint32_t bottom = Ch(c01, ch) * (256 - fx) + Ch(c11, ch) * fx;
    out |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << (8 * ch);
  }
  return out;
}

inline uint32_t Argument(DWORD sel, uint32_t diffuse, uint32_t tex, uint32_t factor) {
  uint32_t v;
  switch (sel & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT:  // stage 0: current is the diffuse colour
      v = diffuse;
      break;
    case D3DTA_TEXTURE:
      v = tex;
      break;
    case D3DTA_TFACTOR:
      v = factor;
      break;
    default:  // no specular or temporary register in this vertex format
      v = 0;
      break;
  }
  // The multiplication copies the alpha byte into all four: 0x40FFFFFF becomes 0x40404040, and
  // complemented 0xBFBFBFBF.
  if (sel & D3DTA_ALPHAREPLICATE) v = (v >> 24) * 0x01010101u;
  if (sel & D3DTA_COMPLEMENT) v = ~v;
  return v;
}

// One channel of a stage operation. a1, a2 are the arguments' channel;
// da, ta, fa, ca the diffuse, texture, factor and current alphas.
inline uint32_t Operate(DWORD op, uint32_t a1, uint32_t a2, uint32_t da, uint32_t ta, uint32_t fa,
                        uint32_t ca, uint32_t fallback) {
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return Mul255(a1, a2);
    // Rounded once, after the shift: 2 x 128 x 128 is 128.5, not 2 x 64.
    case D3DTOP_MODULATE2X: return std::min<uint32_t>(255, Div255Wide(2 * a1 * a2));
    case D3DTOP_MODULATE4X: return std::min<uint32_t>(255, Div255Wide(4 * a1 * a2));
    case D3DTOP_ADD: return std::min<uint32_t>(255, a1 + a2);
    // Signed arithmetic lets a dark sum fall below zero and clamp to 0: 50 + 60 - 128 is -18.
    // Unsigned, it would wrap to a huge value.
    case D3DTOP_ADDSIGNED: return uint32_t(std::clamp(int(a1 + a2) - 128, 0, 255));
    case D3DTOP_ADDSIGNED2X: return uint32_t(std::clamp(2 * (int(a1 + a2) - 128), 0, 255));
    case D3DTOP_SUBTRACT: return a1 > a2 ? a1 - a2 : 0;
    case D3DTOP_ADDSMOOTH: return std::min<uint32_t>(255, a1 + a2 - Mul255(a1, a2));
    case D3DTOP_BLENDDIFFUSEALPHA: return Lerp255(a1, a2, da);
    case D3DTOP_BLENDTEXTUREALPHA: return Lerp255(a1, a2, ta);
    case D3DTOP_BLENDFACTORALPHA: return Lerp255(a1, a2, fa);
    case D3DTOP_BLENDCURRENTALPHA: return Lerp255(a1, a2, ca);
    // a1 is added unscaled, as already multiplied by its alpha; only a2 is weighted.
    case D3DTOP_BLENDTEXTUREALPHAPM: return std::min<uint32_t>(255, a1 + Mul255(a2, 255 - ta));
    default:  // DISABLE and what this device does not do: the stage passes current on
      return fallback;
  }
}

// Colour and alpha have separate arguments and operations. The diffuse alpha is passed as current
// alpha too, and the diffuse channels are the fallback.
inline uint32_t CombineStage(const RasterState& st, uint32_t diffuse, uint32_t tex) {
  const StageState& s = st.stage;
  uint32_t f = st.textureFactor;
  uint32_t c1 = Argument(s.colorArg1, diffuse, tex, f), c2 = Argument(s.colorArg2, diffuse, tex, f);
  uint32_t a1 = Argument(s.alphaArg1, diffuse, tex, f), a2 = Argument(s.alphaArg2, diffuse, tex, f);
  uint32_t da = diffuse >> 24, ta = tex >> 24, fa = f >> 24;
  uint32_t out[4];
  for (int ch = 0; ch < 3; ++ch)
    out[ch] = Operate(s.colorOp, Ch(c1, ch), Ch(c2, ch), da, ta, fa, da, Ch(diffuse, ch));
  // A disabled colour stage disables its alpha too.
  DWORD alphaOp = s.colorOp == D3DTOP_DISABLE ? D3DTOP_DISABLE : s.alphaOp;
  out[3] = Operate(alphaOp, a1 >> 24, a2 >> 24, da, ta, fa, da, da);
  return Pack(out);
}

inline bool AlphaTestPasses(DWORD func, uint32_t a, uint32_t ref) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < ref;
    case D3DCMP_EQUAL: return a == ref;
    case D3DCMP_LESSEQUAL: return a <= ref;
    case D3DCMP_GREATER: return a > ref;
    case D3DCMP_NOTEQUAL: return a != ref;
    case D3DCMP_GREATEREQUAL: return a >= ref;
    default: return true;
  }
}

// Factors run from 0 to 255, with 255 standing for one; an unlisted mode counts as one.
inline void BlendFactors(DWORD mode, const uint32_t s[4], const uint32_t d[4], uint32_t out[4]) {
  for (int ch = 0; ch < 4; ++ch) {
    switch (mode) {
      case D3DBLEND_ZERO: out[ch] = 0; break;
      case D3DBLEND_ONE: out[ch] = 255; break;
      case D3DBLEND_SRCCOLOR: out[ch] = s[ch]; break;
      case D3DBLEND_INVSRCCOLOR: out[ch] = 255 - s[ch]; break;
      case D3DBLEND_SRCALPHA: out[ch] = s[3]; break;
      case D3DBLEND_INVSRCALPHA: out[ch] = 255 - s[3]; break;
      case D3DBLEND_DESTALPHA: out[ch] = d[3]; break;
      case D3DBLEND_INVDESTALPHA: out[ch] = 255 - d[3]; break;
      case D3DBLEND_DESTCOLOR: out[ch] = d[ch]; break;
      case D3DBLEND_INVDESTCOLOR: out[ch] = 255 - d[ch]; break;
      // With source alpha 200 and destination alpha 100 the colour factor is min(200, 155) = 155.
      case D3DBLEND_SRCALPHASAT: out[ch] = ch == 3 ? 255 : std::min(s[3], 255 - d[3]); break;
      default: out[ch] = 255; break;
    }
  }
}

inline uint32_t BlendPixel(const RasterState& st, bool dstHasAlpha, uint32_t src, uint32_t dst) {
  if (!dstHasAlpha) dst |= 0xFF000000u;  // X8 targets read as opaque
  uint32_t out;
  if (!st.blend) {
    out = src;
  } else {
    uint32_t s[4] = {Ch(src, 0), Ch(src, 1), Ch(src, 2), Ch(src, 3)};
    uint32_t d[4] = {Ch(dst, 0), Ch(dst, 1), Ch(dst, 2), Ch(dst, 3)};
    DWORD sb = st.srcBlend, db = st.destBlend;
    // The BOTH modes set both factors, overriding destBlend.
    if (sb == D3DBLEND_BOTHSRCALPHA) sb = D3DBLEND_SRCALPHA, db = D3DBLEND_INVSRCALPHA;
    if (sb == D3DBLEND_BOTHINVSRCALPHA) sb = D3DBLEND_INVSRCALPHA, db = D3DBLEND_SRCALPHA;
    uint32_t fs[4], fd[4], o[4];
    BlendFactors(sb, s, d, fs);
    BlendFactors(db, s, d, fd);
    for (int ch = 0; ch < 4; ++ch) {
      // Products stay undivided so that each result is rounded once: 200 at alpha 128 over 100 is
      // (25600 + 12700) / 255, giving 150.
      uint32_t ps = s[ch] * fs[ch], pd = d[ch] * fd[ch];
      switch (st.blendOp) {
        // Compared first because an unsigned difference would wrap.
        case D3DBLENDOP_SUBTRACT: o[ch] = ps > pd ? Div255Wide(ps - pd) : 0; break;
        case D3DBLENDOP_REVSUBTRACT: o[ch] = pd > ps ? Div255Wide(pd - ps) : 0; break;
        // MIN and MAX ignore the blend factors.
        case D3DBLENDOP_MIN: o[ch] = std::min(s[ch], d[ch]); break;
        case D3DBLENDOP_MAX: o[ch] = std::max(s[ch], d[ch]); break;
        default: o[ch] = std::min<uint32_t>(255, Div255Wide(ps + pd)); break;
      }
    }
    out = Pack(o);
  }
  // Channels masked off keep the destination's bits, whether or not blending ran.
  if (st.colorWrite != 0xF) {
    uint32_t mask = 0;
    if (st.colorWrite & D3DCOLORWRITEENABLE_RED) mask |= 0x00FF0000u;
    if (st.colorWrite & D3DCOLORWRITEENABLE_GREEN) mask |= 0x0000FF00u;
    if (st.colorWrite & D3DCOLORWRITEENABLE_BLUE) mask |= 0x000000FFu;
    if (st.colorWrite & D3DCOLORWRITEENABLE_ALPHA) mask |= 0xFF000000u;
    out = (out & mask) | (dst & ~mask);
  }
  // Blending may have changed the alpha, so it is set opaque again before the store.
  if (!dstHasAlpha) out |= 0xFF000000u;
  return out;
}

}  // namespace kiv::platform::d3d
