// The upsampler that raises a chain's lower-rate parts to the stream's rate:
// how many frames a run makes, how close they lie to the signal sampled at
// the higher rate, and that feeding it in pieces changes nothing.
#include <resample.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using kiv::vox::Upsampler;

namespace {

struct Rates {
  int in, out;
};

// A whole run put at once, or in pieces of the sizes `pieces` cycles
// through, taking frames out whenever the upsampler asks for more input.
std::vector<float> Upsample(Rates r, const std::vector<float>& in, const std::vector<int>& pieces = {}) {
  Upsampler u;
  u.Start(r.in, r.out);
  std::vector<float> out;
  std::vector<float> buf(2 * 777);
  const int frames = int(in.size() / 2);
  int at = 0;
  size_t p = 0;
  while (!u.Drained()) {
    int got = u.Get(buf.data(), 777);
    out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
    if (got > 0) continue;
    if (at == frames) {
      u.Finish();
      continue;
    }
    int n = pieces.empty() ? frames : std::min(frames - at, pieces[p++ % pieces.size()]);
    EXPECT_GT(u.Wanted(1), 0) << "makes nothing, yet wants no input";
    u.Put(&in[size_t(at) * 2], n);
    at += n;
  }
  return out;
}

std::vector<float> Sine(double cyclesPerFrame, int frames, double phase = 0) {
  std::vector<float> s(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * size_t(i)] = 0.8f * float(std::sin(2 * M_PI * cyclesPerFrame * i + phase));
    s[2 * size_t(i) + 1] = 0.5f * float(std::cos(2 * M_PI * cyclesPerFrame * 0.5 * i));
  }
  return s;
}

TEST(Upsampler, MakesTheToneAtTheHigherRateAndExactlyItsLength) {
  // Rates of a small common ratio step through exact rows of the filter;
  // others (8000 to 44100: 80 / 441) between rows.
  const Rates cases[] = {{22050, 44100}, {24000, 48000}, {32000, 48000}, {8000, 44100},
                         {11025, 48000}, {44099, 44100}, {100, 200000}};
  for (const Rates& r : cases) {
    SCOPED_TRACE(std::to_string(r.in) + " to " + std::to_string(r.out));
    const int frames = std::max(r.in / 4, 200);
    const double f = 0.23;  // of the input rate: well inside the band kept
    std::vector<float> out = Upsample(r, Sine(f, frames));
    const int64_t want = (int64_t(frames) * r.out + r.in - 1) / r.in;
    ASSERT_EQ(int64_t(out.size() / 2), want);
    // Away from the run's edges (where silence is taken on either side),
    // each frame is the tone at its own instant.
    const double ratio = double(r.out) / r.in;
    const int64_t edge = int64_t(std::ceil(40 * ratio));
    float worst = 0;
    for (int64_t k = edge; k < want - edge; ++k) {
      double t = double(k) / ratio;
      worst = std::max(worst, std::fabs(out[size_t(k) * 2] - 0.8f * float(std::sin(2 * M_PI * f * t))));
      worst = std::max(worst, std::fabs(out[size_t(k) * 2 + 1] - 0.5f * float(std::cos(M_PI * f * t))));
    }
    EXPECT_LT(worst, 5e-4f);  // some 80 dB down
  }
}

TEST(Upsampler, PiecesOfAnySizeMakeTheSameFramesAsTheWholeRun) {
  std::mt19937 rng(7);
  std::vector<int> sizes;
  for (int i = 0; i < 50; ++i) sizes.push_back(1 + int(rng() % 900));
  for (const Rates& r : {Rates{22050, 44100}, Rates{8000, 44100}}) {
    SCOPED_TRACE(std::to_string(r.in) + " to " + std::to_string(r.out));
    std::vector<float> in = Sine(0.1, 9001, 0.3);
    std::vector<float> whole = Upsample(r, in);
    EXPECT_EQ(Upsample(r, in, sizes), whole);
    EXPECT_EQ(Upsample(r, in, {1}), whole);
  }
}

TEST(Upsampler, AConstantStaysConstantAndANewRunForgetsTheLast) {
  std::vector<float> ones(2 * 3000, 0.5f);
  std::vector<float> out = Upsample({8000, 44100}, ones);
  for (size_t k = 2 * 150; k < out.size() - 2 * 150; ++k) ASSERT_NEAR(out[k], 0.5f, 1e-5f) << k;
  // A run after a loud one starts from silence, as the first did.
  Upsampler u;
  u.Start(8000, 44100);
  u.Put(ones.data(), 3000);
  u.Start(8000, 44100);
  std::vector<float> quiet(2 * 3000, 0.0f);
  u.Put(quiet.data(), 3000);
  u.Finish();
  std::vector<float> buf(2 * 20000);
  int n = u.Get(buf.data(), 20000);
  EXPECT_EQ(n, (3000 * 44100 + 7999) / 8000);
  for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(buf[size_t(i)], 0.0f) << i;
  EXPECT_TRUE(u.Drained());
}

}  // namespace
