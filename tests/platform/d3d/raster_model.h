// Plain models of the device's per-pixel rules, written from their
// definitions in double arithmetic with one rounding at the end.
#pragma once

#include <kiv/platform/d3d8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace d3dtest {

inline uint32_t Ch(uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }
inline uint32_t Argb(const uint32_t ch[4]) { return ch[0] | ch[1] << 8 | ch[2] << 16 | ch[3] << 24; }
inline uint32_t Round255(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// One channel of a stage operation; 0xFFFF for an operation the model does
// not know.
inline uint32_t OpModel(DWORD op, uint32_t a1, uint32_t a2, uint32_t da, uint32_t ta, uint32_t fa) {
  double x = a1, y = a2;
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return Round255(x * y / 255);
    case D3DTOP_MODULATE2X: return Round255(2 * x * y / 255);
    case D3DTOP_MODULATE4X: return Round255(4 * x * y / 255);
    case D3DTOP_ADD: return Round255(x + y);
    // The signed zero is 128, so that adding mid grey changes nothing.
    case D3DTOP_ADDSIGNED: return Round255(x + y - 128);
    case D3DTOP_ADDSIGNED2X: return Round255(2 * (x + y - 128));
    case D3DTOP_SUBTRACT: return Round255(x - y);
    case D3DTOP_ADDSMOOTH: return Round255(x + y - x * y / 255);
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDCURRENTALPHA:  // on stage 0 the current colour is the diffuse one
      return Round255((x * da + y * (255 - da)) / 255);
    case D3DTOP_BLENDTEXTUREALPHA: return Round255((x * ta + y * (255 - ta)) / 255);
    case D3DTOP_BLENDFACTORALPHA: return Round255((x * fa + y * (255 - fa)) / 255);
    case D3DTOP_BLENDTEXTUREALPHAPM: return Round255(x + y * (255 - ta) / 255);
    default: return 0xFFFF;  // unknown to the model
  }
}

// One channel's factor, 0..255, as the blend modes define it.
inline double FactorModel(DWORD f, int ch, uint32_t s, uint32_t d) {
  double sa = s >> 24, da = d >> 24, sc = Ch(s, ch), dc = Ch(d, ch);
  switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return sc;
    case D3DBLEND_INVSRCCOLOR: return 255 - sc;
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return 255 - sa;
    case D3DBLEND_DESTALPHA: return da;
    case D3DBLEND_INVDESTALPHA: return 255 - da;
    case D3DBLEND_DESTCOLOR: return dc;
    case D3DBLEND_INVDESTCOLOR: return 255 - dc;
    case D3DBLEND_SRCALPHASAT: return ch == 3 ? 255 : std::min(sa, 255 - da);
    default: return -1;  // unknown to the model
  }
}

inline uint32_t BlendModel(DWORD sb, DWORD db, uint32_t s, uint32_t d) {
  // The "both" modes set the destination factor with the source's.
  if (sb == D3DBLEND_BOTHSRCALPHA) sb = D3DBLEND_SRCALPHA, db = D3DBLEND_INVSRCALPHA;
  if (sb == D3DBLEND_BOTHINVSRCALPHA) sb = D3DBLEND_INVSRCALPHA, db = D3DBLEND_SRCALPHA;
  uint32_t ch[4];
  for (int k = 0; k < 4; ++k) {
    double fs = FactorModel(sb, k, s, d), fd = FactorModel(db, k, s, d);
    if (fs < 0 || fd < 0) return 0xDEADBEEF;
    ch[k] = Round255((Ch(s, k) * fs + Ch(d, k) * fd) / 255);
  }
  return Argb(ch);
}

}  // namespace d3dtest
