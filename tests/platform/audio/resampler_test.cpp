// The resampler's fast paths against the filter computed plainly, and what
// the filter keeps out of the output.
#include "platform/audio/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

using namespace kiv::platform::audio;

namespace {

// Holds the resampler's instruction set for one scope.
struct LevelScope {
  int saved = ResamplerLevel();
  explicit LevelScope(int level) { SetResamplerLevel(level); }
  ~LevelScope() { SetResamplerLevel(saved); }
};

// Deterministic noise in [-0.5, 0.5), a different sequence per channel: it
// has every frequency, so a wrong tap or phase shows.
std::vector<float> Noise(size_t frames) {
  std::vector<float> v(frames * 2);
  uint32_t s = 12345;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = float(s >> 8) / float(1 << 24) - 0.5f;
  }
  return v;
}

// The windowed sinc of 32 taps, in double, straight from its definition:
// output k is the input at time k * in / out, unity gain at DC, the cutoff a
// little under the lower Nyquist frequency; input outside the sound is zero.
std::vector<double> Reference(const std::vector<float>& x, int in, int out, size_t count) {
  const int half = 16;
  const double cutoff = std::min(1.0, double(out) / in) * 0.92;
  const int64_t frames = int64_t(x.size() / 2);
  std::vector<double> y(count * 2);
  for (size_t k = 0; k < count; ++k) {
    const int64_t num = int64_t(k) * in;
    const int64_t base = num / out;
    const double frac = double(num % out) / out;
    double w[2 * half], sum = 0;
    for (int t = 0; t < 2 * half; ++t) {
      double d = double(t - half + 1) - frac;
      double sinc = d == 0 ? 1.0 : std::sin(M_PI * cutoff * d) / (M_PI * cutoff * d);
      double u = (d + half) / (2.0 * half);
      double win = u <= 0 || u >= 1 ? 0.0
                                    : 0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u);
      w[t] = sinc * win;
      sum += w[t];
    }
    for (int t = 0; t < 2 * half; ++t) {
      int64_t i = base - half + 1 + t;
      if (i < 0 || i >= frames) continue;
      y[2 * k] += w[t] / sum * x[size_t(2 * i)];
      y[2 * k + 1] += w[t] / sum * x[size_t(2 * i + 1)];
    }
  }
  return y;
}

const int kInRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
const int kOutRates[] = {48000, 44100};

TEST(Resampler, EveryLevelEqualsThePlainFilterForEveryRate) {
  const size_t frames = 3001;  // a length no rate divides
  const std::vector<float> x = Noise(frames);
  for (int level = 0; level <= 2; ++level) {
    LevelScope scope(level);
    if (ResamplerLevel() != level) continue;  // the processor lacks it
    for (int in : kInRates)
      for (int out : kOutRates) {
        SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(in) + " -> " +
                     std::to_string(out));
        const size_t want = size_t((uint64_t(frames) * out + in - 1) / in);
        if (in == out) {  // no filter at all: the very samples
          std::vector<float> same = ConvertToStereo(x.data(), frames, 2, in, out);
          EXPECT_EQ(same, x);
          continue;
        }
        // Streamed in uneven pieces, taken out in others.
        StereoResampler r(in, out);
        std::vector<float> y;
        const int puts[] = {1, 7, 300, 64, 1000, 13};
        const int gets[] = {5, 1, 400, 129, 2000};
        size_t at = 0;
        for (int i = 0; at < frames; ++i) {
          int n = int(std::min<size_t>(size_t(puts[i % 6]), frames - at));
          r.Put(x.data() + at * 2, n);
          at += size_t(n);
          std::vector<float> part(size_t(gets[i % 5]) * 2);
          part.resize(size_t(r.Get(part.data(), gets[i % 5])) * 2);
          y.insert(y.end(), part.begin(), part.end());
        }
        r.Flush();
        std::vector<float> rest(want * 2 + 64);
        rest.resize(size_t(r.Get(rest.data(), int(want + 32))) * 2);
        y.insert(y.end(), rest.begin(), rest.end());
        ASSERT_GE(y.size(), want * 2);

        const std::vector<double> ref = Reference(x, in, out, y.size() / 2);
        double worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < y.size(); ++i)
          if (std::abs(y[i] - ref[i]) > worst) worst = std::abs(y[i] - ref[i]), worstAt = i;
        EXPECT_LT(worst, 2e-6) << "at output frame " << worstAt / 2;

        // The whole-sound conversion is the same filter, ceil(frames * out / in) long.
        std::vector<float> whole = ConvertToStereo(x.data(), frames, 2, in, out);
        ASSERT_EQ(whole.size(), want * 2);
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], ref[i], 2e-6) << "sample " << i;
      }
  }
}

TEST(Resampler, MonoComesOutOnBothChannels) {
  std::vector<float> stereo = Noise(500), mono(500);
  for (size_t i = 0; i < 500; ++i) mono[i] = stereo[2 * i];
  for (int out : kOutRates) {
    std::vector<float> y = ConvertToStereo(mono.data(), 500, 1, 22050, out);
    ASSERT_FALSE(y.empty());
    for (size_t i = 0; i < y.size(); i += 2) ASSERT_EQ(y[i], y[i + 1]) << out << " frame " << i / 2;
    std::vector<float> same = ConvertToStereo(mono.data(), 500, 1, out, out);
    ASSERT_EQ(same.size(), 1000u);
    for (size_t i = 0; i < 500; ++i) ASSERT_TRUE(same[2 * i] == mono[i] && same[2 * i + 1] == mono[i]);
  }
}

// What is left of a tone of frequency f after conversion, in dB against the
// tone: everything when the tone lies above the output's Nyquist frequency
// (it must not fold back), else all but the tone itself (the images of
// raising the rate).
double Leak(int in, int out, double f) {
  const size_t frames = size_t(in);
  std::vector<float> x(frames * 2);
  for (size_t i = 0; i < frames; ++i) x[2 * i] = x[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * f * double(i) / in));
  std::vector<float> y = ConvertToStereo(x.data(), frames, 2, in, out);
  const size_t n = y.size() / 2, a = n / 4, b = 3 * n / 4;  // away from the ends
  double s = 0, c = 0;
  const bool passes = f < out / 2.0;
  if (passes) {
    for (size_t k = a; k < b; ++k) {
      double ph = 2 * M_PI * f * double(k) / out;
      s += y[2 * k] * std::sin(ph), c += y[2 * k] * std::cos(ph);
    }
    s *= 2.0 / double(b - a), c *= 2.0 / double(b - a);
  }
  double e = 0;
  for (size_t k = a; k < b; ++k) {
    double ph = 2 * M_PI * f * double(k) / out;
    double d = y[2 * k] - (passes ? s * std::sin(ph) + c * std::cos(ph) : 0.0);
    e += d * d;
  }
  return 20 * std::log10(std::sqrt(e / double(b - a)) / (0.5 / std::sqrt(2.0)));
}

TEST(Resampler, StopBandStaysDown) {
  // Bounds a decibel or two above what the 32-tap Blackman-windowed sinc
  // reached before the vector paths (-67.7, -36.4, -44.3, -84.0, -102.2,
  // -77.2, -83.0, -89.3 dB); the tones near a cutoff sit in its transition.
  struct Case {
    int in, out;
    double tone, atMostDb;
  };
  const Case cases[] = {
      {96000, 48000, 30000, -66}, {96000, 44100, 26000, -35}, {48000, 44100, 23500, -43},
      {96000, 48000, 40000, -82}, {44100, 48000, 9000, -100}, {22050, 48000, 9000, -75},
      {8000, 44100, 3000, -81},   {11025, 48000, 4000, -87},
  };
  for (int level = 0; level <= 2; ++level) {
    LevelScope scope(level);
    if (ResamplerLevel() != level) continue;
    for (const Case& c : cases)
      EXPECT_LT(Leak(c.in, c.out, c.tone), c.atMostDb)
          << "level " << level << ", " << c.in << " -> " << c.out << ", tone " << c.tone;
  }
}

}  // namespace
