// The reference fill: one plain per-pixel path for every state the device
// accepts. The fast paths are checked against it pixel for pixel.
#include "raster.h"
#include "raster_pixel.h"

#include <algorithm>
#include <cmath>

namespace kiv::platform::d3d {
namespace {

uint32_t Texel(const TextureImage& t, const StageState& st, int ix, int iy) {
  ix = Address(ix, t.width, st.addressU);
  iy = Address(iy, t.height, st.addressV);
  if (ix < 0 || iy < 0) return st.borderColor;
  return t.pixels[ptrdiff_t(iy) * t.pitch + ix];
}

}  // namespace

uint32_t SampleTexture(const RasterState& state, const TriangleSetup& setup, float u, float v) {
  const TextureImage& t = *state.texture;
  if (setup.filter != D3DTEXF_LINEAR) {
    return Texel(t, state.stage, FloorToInt(u * float(t.width)), FloorToInt(v * float(t.height)));
  }
  // Bilinear with 8-bit weights: texel centres sit at half a texel.
  int su = FloorToInt((u * float(t.width) - 0.5f) * 256.0f);
  int sv = FloorToInt((v * float(t.height) - 0.5f) * 256.0f);
  int x0 = su >> 8, y0 = sv >> 8;
  uint32_t fx = uint32_t(su & 255), fy = uint32_t(sv & 255);
  uint32_t c00 = Texel(t, state.stage, x0, y0), c10 = Texel(t, state.stage, x0 + 1, y0);
  uint32_t c01 = Texel(t, state.stage, x0, y0 + 1), c11 = Texel(t, state.stage, x0 + 1, y0 + 1);
  return BilinearMix(c00, c10, c01, c11, fx, fy);
}

uint32_t InterpolatedColor(const TriangleSetup& s, int px, int py) {
  uint32_t out = 0;
  for (int ch = 0; ch < 4; ++ch) {
    float val = s.col[ch].RowBase(py) + s.col[ch].dx * float(px);
    // Clamped before the conversion: the planes of a sliver can be steep
    // enough that rounding leaves any range, or gives no number.
    uint32_t q = !(val > 0.0f) ? 0u : val >= 255.0f ? 255u : uint32_t(val + 0.5f);
    out |= q << (8 * ch);
  }
  return out;
}

void ReferenceSpan(const PixelBuffer& target, const RasterState& state, const TriangleSetup& s,
                   int y, int x0, int x1) {
  uint32_t* row = target.pixels + ptrdiff_t(y) * target.pitch;
  const float ub = s.u.RowBase(y), vb = s.v.RowBase(y);
  for (int px = x0; px < x1; ++px) {
    uint32_t diffuse = s.flatColor ? s.color : InterpolatedColor(s, px, y);
    uint32_t tex = 0xFFFFFFFF;
    if (state.texture) {
      float u = ub + s.u.dx * float(px);
      float v = vb + s.v.dx * float(px);
      tex = SampleTexture(state, s, u, v);
    }
    uint32_t src = CombineStage(state, diffuse, tex);
    if (state.alphaTest && !AlphaTestPasses(state.alphaFunc, src >> 24, state.alphaRef & 0xFF))
      continue;
    row[px] = BlendPixel(state, target.hasAlpha, src, row[px]);
  }
}

}  // namespace kiv::platform::d3d
