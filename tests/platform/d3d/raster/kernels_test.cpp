// The vector kernels of every level the processor has against the plain
// ones, call by call: widths that end anywhere in a vector (and in a pair of
// them), sources with runs of clear, opaque and mixed pixels (the groups the
// kernels skip, copy or blend), colours and alpha settings of every form,
// and texture coordinates inside, around and far outside the texture.
#include "platform/d3d/raster.h"
#include "platform/d3d/raster_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kiv::platform::d3d;
using Rng = std::mt19937;

int Int(Rng& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
float Real(Rng& r, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(r); }

const fast::Kernels* const kLevels[] = {&fast::kScalar, &fast::kSse2, &fast::kSsse3, &fast::kAvx2};

// The vector levels this processor runs.
int BestLevel() {
  SetSimdLevel(kTopSimdLevel);
  return SimdLevel();
}

// A source row in runs of 1 to 12 pixels, each all clear (sometimes with
// colour, sometimes black), all opaque, or of any alpha.
std::vector<uint32_t> RunsOfAlpha(Rng& r, int n) {
  std::vector<uint32_t> px(static_cast<size_t>(n));
  for (int i = 0; i < n;) {
    const int kind = Int(r, 0, 2), len = Int(r, 1, 12);
    for (int k = 0; k < len && i < n; ++k, ++i) {
      const uint32_t c = uint32_t(r());
      px[size_t(i)] = kind == 0 ? (Int(r, 0, 1) ? c & 0x00FFFFFFu : 0u)
                      : kind == 1 ? c | 0xFF000000u : c;
    }
  }
  return px;
}

std::vector<uint32_t> Words(Rng& r, size_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t& w : v) w = uint32_t(r());
  return v;
}

// A colour of one of the forms the kernels tell apart: white (no product),
// opaque, clear, or any.
template <class T>
T Pick(Rng& r, std::initializer_list<T> xs) {
  return xs.begin()[Int(r, 0, int(xs.size()) - 1)];
}

uint32_t Colour(Rng& r) {
  switch (Int(r, 0, 3)) {
    case 0: return 0xFFFFFFFFu;
    case 1: return uint32_t(r()) | 0xFF000000u;
    case 2: return uint32_t(r()) & 0x00FFFFFFu;
    default: return uint32_t(r());
  }
}

// One row as the plain kernels do it: the product first, then the blend.
void PlainRow(fast::Blend b, uint32_t* dst, const uint32_t* src, int n, uint32_t m,
              uint32_t alphaOr, bool keepClear) {
  std::vector<uint32_t> product(src, src + n);
  if (m != 0xFFFFFFFFu) fast::ModulateC(product.data(), src, n, m);
  const fast::BlendKernels& kb = fast::kScalar.blend[int(b)];
  (keepClear ? kb.keepClear : kb.plain)(dst, product.data(), n, alphaOr);
}

// Every width up to a few vectors past a pair, and the sprites' usual
// widths, which the rows kernels may take by loops of their own, with their
// neighbours.
const std::vector<int> kWidths = [] {
  std::vector<int> w;
  for (int n = 0; n <= 41; ++n) w.push_back(n);
  for (int n : {47, 48, 49, 63, 64, 65}) w.push_back(n);
  return w;
}();

TEST(VectorKernels, BlendRowsAsThePlainKernels) {
  const int best = BestLevel();
  Rng r(4242);
  for (int level = 1; level <= best; ++level) {
    const fast::Kernels& k = *kLevels[level];
    for (int b = 0; b < fast::kBlends; ++b) {
      // The sprites' widths that some levels give loops of their own (16, 32,
      // 64) get more rounds, so that each form of colour, target and clear
      // pixels comes up.
      for (int n : kWidths) {
        const int rounds = n > 0 && 64 % n == 0 && n >= 16 ? 40 : 6;
        for (int round = 0; round < rounds; ++round) {
          const uint32_t alphaOr = Int(r, 0, 1) ? 0xFF000000u : 0u;
          const bool keepClear = Int(r, 0, 1);
          const int offset = Int(r, 0, 3);  // where the rows start against the vectors
          const std::string what = "level " + std::to_string(level) + ", blend " + std::to_string(b) +
                                   ", width " + std::to_string(n) + ", alpha or " +
                                   std::to_string(alphaOr != 0) + ", keep clear " +
                                   std::to_string(keepClear);
          // One row through the single-row kernels.
          const std::vector<uint32_t> src = RunsOfAlpha(r, n + offset);
          const std::vector<uint32_t> target = Words(r, size_t(n + offset) + 4);
          std::vector<uint32_t> got = target, want = target;
          const fast::BlendKernels& kb = k.blend[b];
          (keepClear ? kb.keepClear : kb.plain)(got.data() + offset, src.data() + offset, n, alphaOr);
          PlainRow(fast::Blend(b), want.data() + offset, src.data() + offset, n, 0xFFFFFFFFu,
                   alphaOr, keepClear);
          ASSERT_EQ(got, want) << what;
          if (!kb.rows) continue;
          // Rows of a block, times a colour, from a table or by a pitch.
          const int rows = Int(r, 1, 5), pitch = n + offset + Int(r, 0, 5);
          const uint32_t m = Colour(r);
          const bool table = Int(r, 0, 1);
          const std::vector<uint32_t> texels = RunsOfAlpha(r, pitch * rows + 8);
          std::vector<const uint32_t*> rowTable;
          for (int y = 0; y < rows; ++y) rowTable.push_back(texels.data() + (rows - 1 - y) * pitch + offset);
          const fast::SourceRows from = table
                                            ? fast::SourceRows{rowTable.data(), nullptr, 0}
                                            : fast::SourceRows{nullptr, texels.data() + offset, pitch};
          const std::vector<uint32_t> block = Words(r, size_t(pitch * rows) + 4);
          got = block, want = block;
          kb.rows(got.data() + offset, pitch, from, n, rows, m, alphaOr, keepClear);
          for (int y = 0; y < rows; ++y) {
            const uint32_t* s = table ? rowTable[size_t(y)] : texels.data() + offset + y * pitch;
            PlainRow(fast::Blend(b), want.data() + offset + y * pitch, s, n, m, alphaOr, keepClear);
          }
          ASSERT_EQ(got, want) << what << ", rows " << rows << ", colour " << std::hex << m
                               << (table ? ", table" : ", pitch");
        }
      }
    }
  }
  SetSimdLevel(kTopSimdLevel);
}

TEST(VectorKernels, ModulateAsThePlainKernel) {
  const int best = BestLevel();
  Rng r(99);
  for (int level = 1; level <= best; ++level)
    for (int n = 1; n <= 40; ++n)
      for (int round = 0; round < 20; ++round) {
        const uint32_t m = uint32_t(r());
        const std::vector<uint32_t> in = Words(r, size_t(n));
        std::vector<uint32_t> got(size_t(n) + 1, 0x12345678u), want = got;
        kLevels[level]->modulate(got.data(), in.data(), n, m);
        fast::ModulateC(want.data(), in.data(), n, m);
        ASSERT_EQ(got, want) << "level " << level << ", width " << n << ", colour " << std::hex << m;
      }
  SetSimdLevel(kTopSimdLevel);
}

// Texture coordinates for a span of n pixels from x over a w x h texture:
// mostly inside 0..1 (the kernels' quick forms), else around or far out,
// sometimes turned (both change along the row), sometimes at the edge of the
// float range or not numbers at all.
fast::FetchArgs RandomFetch(Rng& r, const std::vector<uint32_t>& texels, int w, int h, int pitch,
                            int x, int n) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  fast::FetchArgs a{};
  a.pixels = texels.data();
  a.pitch = pitch;
  a.width = w;
  a.height = h;
  // Wrapping by mask needs a power-of-two size.
  a.wrapU = (w & (w - 1)) == 0 && Int(r, 0, 1);
  a.wrapV = (h & (h - 1)) == 0 && Int(r, 0, 1);
  a.fw = float(w);
  a.fh = float(h);
  const float extent = Int(r, 0, 2) == 0 ? 1.0f : Int(r, 0, 1) ? 3.0f : 1e6f;
  const float u0 = Real(r, 0.0f, 1.0f), u1 = Real(r, 0.0f, 1.0f);
  const float v0 = Real(r, 0.0f, 1.0f), v1 = Int(r, 0, 2) ? Real(r, 0.0f, 1.0f) : v0;
  a.udx = (u1 - u0) * extent / float(n);
  a.vdx = (v1 - v0) * extent / float(n);
  a.ub = u0 - a.udx * float(x);
  a.vb = v0 - a.vdx * float(x);
  switch (Int(r, 0, 11)) {
    case 0: a.ub = 16777216.0f / a.fw - a.udx * float(x); break;  // at the range's edge
    case 1: a.vb = -16777216.0f / a.fh; break;
    case 2: a.udx = Int(r, 0, 1) ? nan : inf; break;
    case 3: a.vb = Int(r, 0, 1) ? -inf : 1e30f; break;
    case 4:  // a texel centre, or an edge between two, exactly at the first pixel
      a.ub = (float(Int(r, -1, w)) + Pick(r, {0.0f, 0.5f})) / a.fw - a.udx * float(x);
      break;
    default: break;
  }
  return a;
}

// The point and bilinear fetches pick the plain kernels' texels and mixes
// for every span: coordinates inside the texture (the kernels' quick forms,
// with the row's first or last texels on the texture's edge), around it
// (clamped or wrapped), far outside, at the edge of the float range and not
// numbers; textures down to one texel.
TEST(VectorKernels, FetchesAsThePlainKernels) {
  const int best = BestLevel();
  Rng r(2718);
  struct Fetch {
    const char* name;
    fast::FetchFn fast::Kernels::*fn;
    fast::FetchFn plain;
  };
  const Fetch fetches[] = {{"point", &fast::Kernels::point, fast::PointC},
                           {"bilinear", &fast::Kernels::bilinear, fast::BilinearC}};
  for (int level = 1; level <= best; ++level) {
    for (const Fetch& f : fetches) {
      for (int round = 0; round < 3000; ++round) {
        const int w = Int(r, 0, 1) ? 1 << Int(r, 0, 6) : Int(r, 1, 70);
        const int h = Int(r, 0, 1) ? 1 << Int(r, 0, 6) : Int(r, 1, 70);
        const int pitch = w + Int(r, 0, 3);
        // Texels of any value, sometimes all of their channels at the ends.
        std::vector<uint32_t> texels = Words(r, size_t(pitch * h));
        if (Int(r, 0, 3) == 0)
          for (uint32_t& t : texels) t = Int(r, 0, 1) ? 0xFFFFFFFFu : 0u;
        const int x = Int(r, 0, 700), n = Int(r, 1, 64);
        const fast::FetchArgs a = RandomFetch(r, texels, w, h, pitch, x, n);
        std::vector<uint32_t> got(size_t(n) + 1, 0xDEADBEEFu), want = got;
        (kLevels[level]->*f.fn)(a, x, n, got.data());
        f.plain(a, x, n, want.data());
        ASSERT_EQ(got, want) << f.name << ", level " << level << ", round " << round << ", texture "
                             << w << "x" << h << ", x " << x << ", width " << n << ", u " << a.ub
                             << " + " << a.udx << ", v " << a.vb << " + " << a.vdx;
      }
    }
  }
  SetSimdLevel(kTopSimdLevel);
}

// Every pair of bilinear weights (the coordinates step one 256th of a texel
// a pixel, exactly, across a 2 x 2 texture) over texels of extreme and any
// values: each sum the mix rounds, at every level, as the plain kernel.
TEST(VectorKernels, BilinearMixesEveryWeightAsThePlainKernel) {
  const int best = BestLevel();
  Rng r(65536);
  for (int level = 1; level <= best; ++level) {
    for (int set = 0; set < 24; ++set) {
      std::vector<uint32_t> texels = Words(r, 4);
      if (set < 8)
        for (int k = 0; k < 4; ++k) texels[size_t(k)] = (set >> (k % 3)) & 1 ? 0xFFFFFFFFu : 0u;
      for (int fy = 0; fy < 256; ++fy) {
        for (int fx0 = 0; fx0 < 256; fx0 += 64) {
          // su = floor(((ub + x / 512) * 2 - 0.5) * 256) = fx0 + x, and
          // likewise sv = fy: sums of multiples of 1/512, all exact.
          fast::FetchArgs a{texels.data(), 2, 2, 2, 0, 0, 2.0f, 2.0f,
                            (float(fx0) / 256.0f + 0.5f) / 2.0f, 1.0f / 512.0f,
                            (float(fy) / 256.0f + 0.5f) / 2.0f, 0.0f};
          std::vector<uint32_t> got(64), want(64);
          kLevels[level]->bilinear(a, 0, 64, got.data());
          fast::BilinearC(a, 0, 64, want.data());
          ASSERT_EQ(got, want) << "level " << level << ", texels " << set << ", fy " << fy << ", fx from "
                               << fx0;
        }
      }
    }
  }
  SetSimdLevel(kTopSimdLevel);
}

// The fused point rows (fetch, colour, blend in one pass) against the point
// fetch, the product and the blend of the plain kernels row by row: turned
// and scaled rows mostly inside the texture (the quick form, some with ends
// on its edges), some running out of it, spans ending anywhere in a vector
// and at the target's right edge, every blend and form.
TEST(VectorKernels, PointRowsAsThePlainKernels) {
  const int best = BestLevel();
  Rng r(3141);
  constexpr int kTargetW = 90, kRows = 24;
  for (int level = 1; level <= best; ++level) {
    const fast::Kernels& k = *kLevels[level];
    for (int b = 0; b < fast::kBlends; ++b) {
      if (!k.pointRows[b]) continue;
      for (int round = 0; round < 300; ++round) {
        const int w = Int(r, 0, 1) ? 1 << Int(r, 0, 6) : Int(r, 1, 70);
        const int h = Int(r, 0, 1) ? 1 << Int(r, 0, 6) : Int(r, 1, 70);
        const int pitch = w + Int(r, 0, 3);
        std::vector<uint32_t> texels(size_t(pitch * h));
        for (int y = 0; y < h; ++y) {
          const std::vector<uint32_t> row = RunsOfAlpha(r, pitch);
          std::copy(row.begin(), row.end(), texels.begin() + y * pitch);
        }
        // A quad turned by any angle and scaled about 1.5, its texture
        // coordinates 0..1 over its pixels, sometimes moved half out.
        const float angle = Real(r, 0.0f, 6.2831853f), scale = Real(r, 0.5f, 2.0f) * 32.0f;
        const float cs = std::cos(angle) / scale, sn = std::sin(angle) / scale;
        const float shift = Int(r, 0, 3) == 0 ? Real(r, -0.5f, 0.5f) : 0.0f;
        fast::AffineRows a{};
        a.tex = fast::FetchArgs{texels.data(), pitch, w, h, 0, 0, float(w), float(h), 0, cs, 0, sn};
        a.tex.wrapU = (w & (w - 1)) == 0 && Int(r, 0, 1);
        a.tex.wrapV = (h & (h - 1)) == 0 && Int(r, 0, 1);
        const float x0 = Real(r, 0.0f, 40.0f), y0 = Real(r, 0.0f, 10.0f);
        a.uc = 0.5f + shift - cs * x0 + sn * y0, a.udy = -sn;
        a.vc = 0.5f - sn * x0 - cs * y0, a.vdy = cs;
        std::vector<int> lo(kRows), hi(kRows);
        for (int y = 0; y < kRows; ++y) {
          lo[size_t(y)] = Int(r, 0, kTargetW - 1);
          hi[size_t(y)] = Int(r, 0, 5) == 0 ? lo[size_t(y)] : Int(r, lo[size_t(y)], kTargetW);
        }
        std::vector<uint32_t> got = Words(r, size_t(kTargetW) * (kRows + 2)), want = got;
        a.target = got.data();
        a.pitch = kTargetW;
        a.width = kTargetW;
        a.y0 = Int(r, 0, 2);
        a.rows = kRows - a.y0;
        a.lo = lo.data();
        a.hi = hi.data();
        a.m = Colour(r);
        a.alphaOr = Int(r, 0, 1) ? 0xFF000000u : 0u;
        a.keepClear = Int(r, 0, 1);
        k.pointRows[b](a);
        for (int row = 0; row < a.rows; ++row) {
          const int n = hi[size_t(row)] - lo[size_t(row)];
          if (n <= 0) continue;
          const int y = a.y0 + row;
          fast::FetchArgs f = a.tex;
          f.ub = a.uc + a.udy * float(y);
          f.vb = a.vc + a.vdy * float(y);
          std::vector<uint32_t> texel(static_cast<size_t>(n));
          fast::PointC(f, lo[size_t(row)], n, texel.data());
          PlainRow(fast::Blend(b), want.data() + y * kTargetW + lo[size_t(row)], texel.data(), n, a.m,
                   a.alphaOr, a.keepClear);
        }
        ASSERT_EQ(got, want) << "level " << level << ", blend " << b << ", round " << round
                             << ", texture " << w << "x" << h << ", colour " << std::hex << a.m;
      }
    }
  }
  SetSimdLevel(kTopSimdLevel);
}

}  // namespace
