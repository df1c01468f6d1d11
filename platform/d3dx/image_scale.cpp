/*
 * Resamples one rectangle of 32-bit pixels into another by plain copy, nearest pixel, bilinear
 * blend or area mean. StretchPixels settles which filter applies and hands both views to one
 * routine, which writes each destination pixel once. The source is still being read while the
 * destination is written, so the two must not overlap. Positions are computed in 64-bit integers,
 * and the four channels are averaged independently, colour not being weighted by alpha.
 */
#include "platform/d3dx/image_scale.h"

#include <algorithm>
#include <vector>

namespace kiv::platform::d3dx {
namespace {

constexpr DWORD kFilterNone = 1, kFilterPoint = 2, kFilterLinear = 3;

void CopyUnscaled(const ConstPixelView& src, const PixelView& dst) {
  for (int y = 0; y < dst.height; ++y) {
    uint32_t* out = dst.Line(y);
    for (int x = 0; x < dst.width; ++x)
      out[x] = (x < src.width && y < src.height) ? src.At(x, y) : 0u;
  }
}

// Source index of destination index `i` when `n` source pixels cover `m`.
int PointIndex(int i, int n, int m) { return int((int64_t(i) * 2 + 1) * n / (int64_t(m) * 2)); }

void StretchPoint(const ConstPixelView& src, const PixelView& dst) {
  std::vector<int> xs(size_t(dst.width));
  // The columns are the same for every row, so they are worked out once. Two source pixels over
  // four give 0, 0, 1, 1; four over two give 1 and 3.
  for (int x = 0; x < dst.width; ++x) xs[size_t(x)] = PointIndex(x, src.width, dst.width);
  for (int y = 0; y < dst.height; ++y) {
    int sy = PointIndex(y, src.height, dst.height);
    uint32_t* out = dst.Line(y);
    for (int x = 0; x < dst.width; ++x) out[x] = src.At(xs[size_t(x)], sy);
  }
}

// Weighted mean of two pixels, weight of b in 1/256ths, channel by channel.
uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    // The weights add up to 256 and 128 rounds to nearest. A weight of 0 returns a unchanged, and
    // the result stays within 255, so nothing carries into the next channel.
    r |= ((ca * (256 - w) + cb * w + 128) >> 8) << s;
  }
  return r;
}

// Lower source index and the weight of the next one, in 1/256ths.
struct Tap {
  int i0, i1;
  uint32_t w;
};

std::vector<Tap> LinearTaps(int n, int m) {
  std::vector<Tap> taps(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    // Centre of destination pixel i in source pixels, less a half.
    int64_t pos = ((int64_t(i) * 2 + 1) * n * 256) / (int64_t(m) * 2) - 128;
    // Centres beyond the outer source pixels are held at the edge. Two pixels stretched to four
    // give -64, 64, 192 and 320, clamped to 0, 64, 192 and 256.
    pos = std::clamp<int64_t>(pos, 0, int64_t(n - 1) * 256);
    int i0 = int(pos >> 8);
    // At the last source pixel the weight is 0, but i1 is still read, so it must stay inside the
    // source.
    taps[size_t(i)] = {i0, std::min(i0 + 1, n - 1), uint32_t(pos & 0xFF)};
  }
  return taps;
}

// Blends along x on two source rows, then between the rows. Each result reads at most four source
// pixels, so a strong reduction skips some; StretchBox reads them all.
void StretchLinear(const ConstPixelView& src, const PixelView& dst) {
  auto xs = LinearTaps(src.width, dst.width);
  auto ys = LinearTaps(src.height, dst.height);
  for (int y = 0; y < dst.height; ++y) {
    const Tap& ty = ys[size_t(y)];
    uint32_t* out = dst.Line(y);
    for (int x = 0; x < dst.width; ++x) {
      const Tap& tx = xs[size_t(x)];
      uint32_t top = Lerp(src.At(tx.i0, ty.i0), src.At(tx.i1, ty.i0), tx.w);
      uint32_t bottom = Lerp(src.At(tx.i0, ty.i1), src.At(tx.i1, ty.i1), tx.w);
      out[x] = Lerp(top, bottom, ty.w);
    }
  }
}

// Box: the mean of the source pixels a destination pixel covers. Used when
// shrinking in both directions; growing falls back to linear.
void StretchBox(const ConstPixelView& src, const PixelView& dst) {
  for (int y = 0; y < dst.height; ++y) {
    int y0 = int(int64_t(y) * src.height / dst.height);
    // Neighbouring spans meet without gap or overlap: five rows into two give 0 to 2 and 2 to 5,
    // ends excluded. The lower bound of one row keeps the divisor n above zero.
    int y1 = std::max(y0 + 1, int(int64_t(y + 1) * src.height / dst.height));
    uint32_t* out = dst.Line(y);
    for (int x = 0; x < dst.width; ++x) {
      int x0 = int(int64_t(x) * src.width / dst.width);
      int x1 = std::max(x0 + 1, int(int64_t(x + 1) * src.width / dst.width));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          uint32_t p = src.At(sx, sy);
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
      uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      uint32_t r = 0;
      for (int c = 0; c < 4; ++c) r |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
      out[x] = r;
    }
  }
}

}  // namespace

ScaleFilter ScaleFilterFromFlags(DWORD flags) {
  if (flags == 0xFFFFFFFFu) return ScaleFilter::Box;
  switch (flags & 0xFF) {
    case kFilterNone: return ScaleFilter::None;
    case kFilterPoint: return ScaleFilter::Point;
    case kFilterLinear: return ScaleFilter::Linear;
    default: return ScaleFilter::Box;
  }
}

void StretchPixels(const ConstPixelView& src, const PixelView& dst, ScaleFilter filter) {
  if (dst.width <= 0 || dst.height <= 0) return;
  // An empty source has no pixel to sample, so the copy path is taken and clears the destination.
  if (src.width <= 0 || src.height <= 0) filter = ScaleFilter::None;
  bool same = src.width == dst.width && src.height == dst.height;
  // At equal size each filter would reproduce the source exactly, so the copy stands in for all of
  // them.
  if (same || filter == ScaleFilter::None) return CopyUnscaled(src, dst);
  // Growth in one direction is enough to leave the box filter, even if the other direction
  // shrinks.
  if (filter == ScaleFilter::Box && (dst.width > src.width || dst.height > src.height))
    filter = ScaleFilter::Linear;
  switch (filter) {
    case ScaleFilter::Point: return StretchPoint(src, dst);
    case ScaleFilter::Linear: return StretchLinear(src, dst);
    default: return StretchBox(src, dst);
  }
}

}  // namespace kiv::platform::d3dx
