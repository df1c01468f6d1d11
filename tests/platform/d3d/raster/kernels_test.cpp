// The vector kernels of every level the processor has against the plain
// ones, call by call: widths that end anywhere in a vector (and in a pair of
// them), sources with runs of clear, opaque and mixed pixels (the groups the
// kernels skip, copy or blend), colours and alpha settings of every form,
// and texture coordinates inside, around and far outside the texture.
#include "platform/d3d/raster.h"
#include "platform/d3d/raster_fast.h"

#include <gtest/gtest.h>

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

TEST(VectorKernels, BlendRowsAsThePlainKernels) {
  const int best = BestLevel();
  Rng r(4242);
  for (int level = 1; level <= best; ++level) {
    const fast::Kernels& k = *kLevels[level];
    for (int b = 0; b < fast::kBlends; ++b) {
      // Every width up to 41, then the wide ones and the sprites' widths that
      // some levels give loops of their own (16, 32, 64: more rounds, so
      // that each form of colour, target and clear pixels comes up).
      std::vector<int> widths;
      for (int n = 0; n <= 41; ++n) widths.push_back(n);
      for (int n : {48, 63, 64, 65}) widths.push_back(n);
      for (int n : widths) {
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

// Point sampling picks the plain kernel's texels for every span: inside the
// texture (the kernels' quick form), around it (clamped or wrapped), far
// outside, at the edge of the float range and with values that are not
// numbers.
TEST(VectorKernels, PointSamplingAsThePlainKernel) {
  const int best = BestLevel();
  Rng r(2718);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  for (int level = 1; level <= best; ++level) {
    for (int round = 0; round < 3000; ++round) {
      const int w = Int(r, 0, 1) ? 1 << Int(r, 0, 6) : Int(r, 1, 70);
      const int h = Int(r, 0, 1) ? 1 << Int(r, 0, 6) : Int(r, 1, 70);
      const int pitch = w + Int(r, 0, 3);
      const std::vector<uint32_t> texels = Words(r, size_t(pitch * h));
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
      const int x = Int(r, 0, 700), n = Int(r, 1, 64);
      // Coordinates over the span: mostly inside 0..1, else around or far
      // out, sometimes turned (both change along the row).
      const float extent = Int(r, 0, 2) == 0 ? 1.0f : Int(r, 0, 1) ? 3.0f : 1e6f;
      const float u0 = Real(r, 0.0f, 1.0f), u1 = Real(r, 0.0f, 1.0f);
      const float v0 = Real(r, 0.0f, 1.0f), v1 = Int(r, 0, 2) ? Real(r, 0.0f, 1.0f) : v0;
      a.udx = (u1 - u0) * extent / float(n);
      a.vdx = (v1 - v0) * extent / float(n);
      a.ub = u0 - a.udx * float(x);
      a.vb = v0 - a.vdx * float(x);
      switch (Int(r, 0, 9)) {
        case 0: a.ub = 16777216.0f / a.fw - a.udx * float(x); break;  // at the range's edge
        case 1: a.vb = -16777216.0f / a.fh; break;
        case 2: a.udx = Int(r, 0, 1) ? nan : inf; break;
        case 3: a.vb = Int(r, 0, 1) ? -inf : 1e30f; break;
        default: break;
      }
      std::vector<uint32_t> got(size_t(n) + 1, 0xDEADBEEFu), want = got;
      kLevels[level]->point(a, x, n, got.data());
      fast::PointC(a, x, n, want.data());
      ASSERT_EQ(got, want) << "level " << level << ", round " << round << ", texture " << w << "x" << h
                           << ", x " << x << ", width " << n << ", u " << a.ub << " + " << a.udx
                           << ", v " << a.vb << " + " << a.vdx;
    }
  }
  SetSimdLevel(kTopSimdLevel);
}

}  // namespace
