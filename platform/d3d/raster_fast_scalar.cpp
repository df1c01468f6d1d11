// The plain C++ kernels of the fast span fills: level 0, and the last pixels
// of the vector kernels. The coordinate arithmetic is the reference's,
// operation for operation, so that the same float values pick the same
// texels.
#include "raster_fast.h"

#include "raster.h"
#include "raster_pixel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kiv::platform::d3d::fast {

// ------------------------------------------------------------ plain kernels
namespace {

uint32_t ModulatePixel(uint32_t t, uint32_t m) {
  uint32_t o[4];
  for (int ch = 0; ch < 4; ++ch) o[ch] = Mul255(Ch(t, ch), Ch(m, ch));
  return Pack(o);
}
// The weights a and 255 - a add up to 255, so a channel's sum stays within 255 * 255. Alpha goes
// through the same mix as the colours, weighted by itself.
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

// The source times its own alpha, each channel alpha included, added:
// the reference's rounded (s a + 255 d) / 255 is d plus the rounded s a / 255,
// 255 d being a whole multiple.
uint32_t AdditiveAlphaPixel(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  uint32_t o[4];
  for (int ch = 0; ch < 4; ++ch) o[ch] = std::min<uint32_t>(255, Mul255(Ch(s, ch), a) + Ch(d, ch));
  return Pack(o);
}

// A nonzero wrap needs n to be a power of two, since the mask stands in for a modulo: with n = 8,
// index -1 becomes 7. With wrap 0 the same index clamps to 0.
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
void AdditiveAlphaC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i) dst[i] = AdditiveAlphaPixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void AdditiveAlphaKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i)
    if (src[i] >> 24) dst[i] = AdditiveAlphaPixel(src[i], dst[i] | alphaOr) | alphaOr;
}
void OpaqueKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  for (int i = 0; i < n; ++i)
    if (src[i] >> 24) dst[i] = src[i] | alphaOr;
}
void OpaqueC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr) {
  if (!alphaOr) {
    if (n > 0) std::memmove(dst, src, size_t(n) * 4);  // an empty row may come with no pointer
    return;
  }
  for (int i = 0; i < n; ++i) dst[i] = src[i] | alphaOr;
}

void PointC(const FetchArgs& a, int x, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    // Each coordinate is worked out from the pixel's own x, not by adding steps up, so splitting a
    // row into chunks cannot change the texel picked.
    float u = a.ub + a.udx * float(x + i);
    float v = a.vb + a.vdx * float(x + i);
    out[i] = At(a, FloorToInt(u * a.fw), FloorToInt(v * a.fh));
  }
}

void BilinearC(const FetchArgs& a, int x, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    float u = a.ub + a.udx * float(x + i);
    float v = a.vb + a.vdx * float(x + i);
    // Texel centres lie at halves, hence the 0.5; the result has 8 fraction bits. With u * fw =
    // 0.25 this gives -64: x0 is -1 and the weight 192, and At wraps or clamps the -1.
    int su = FloorToInt((u * a.fw - 0.5f) * 256.0f);
    int sv = FloorToInt((v * a.fh - 0.5f) * 256.0f);
    int x0 = su >> 8, y0 = sv >> 8;
    out[i] = BilinearMix(At(a, x0, y0), At(a, x0 + 1, y0), At(a, x0, y0 + 1), At(a, x0 + 1, y0 + 1),
                         uint32_t(su & 255), uint32_t(sv & 255));
  }
}

// The floors are raw and may lie outside the texture; DrawDirectRows applies the address mode
// afterwards.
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
      // The negated test also catches NaN, for which every ordered comparison is false.
      if (!(q > 0.0f)) q = 0.0f;
      if (q > 255.0f) q = 255.0f;
      c |= uint32_t(q) << (8 * ch);
    }
    out[i] = c | a.orMask;
  }
}

const Kernels kScalar = {
    ModulateC,
    PointC,
    BilinearC,
    ShadeC,
    {
        {OpaqueC, OpaqueKeepClearC, nullptr},
        {TranslucentC, TranslucentKeepClearC, nullptr},
        {AdditiveC, AdditiveKeepClearC, nullptr},
        {AdditiveAlphaC, AdditiveAlphaKeepClearC, nullptr},
    },
    RowFloorsC,
    nullptr,
};

}  // namespace kiv::platform::d3d::fast
