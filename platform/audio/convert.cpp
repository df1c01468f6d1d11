#include "platform/audio/convert.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <cmath>
#include <mutex>
#include <numeric>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::platform::audio {

std::vector<float> ConvertToStereo(const float* samples, size_t frames, int channels, int rate,
                                   int outRate) {
  std::vector<float> stereo(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = samples[i * size_t(channels)];
    stereo[2 * i + 1] = samples[i * size_t(channels) + (channels > 1 ? 1 : 0)];
  }
  if (rate == outRate || frames == 0) return stereo;
  StereoResampler r(rate, outRate);
  size_t want = size_t((uint64_t(frames) * uint64_t(outRate) + uint64_t(rate) - 1) / uint64_t(rate));
  std::vector<float> out(want * 2);
  size_t made = 0;
  const size_t chunk = 8192;
  for (size_t at = 0; at < frames; at += chunk) {
    r.Put(stereo.data() + at * 2, int(std::min(chunk, frames - at)));
    made += size_t(r.Get(out.data() + made * 2, int(want - made)));
  }
  r.Flush();
  while (made < want) {
    int got = r.Get(out.data() + made * 2, int(want - made));
    if (got <= 0) break;
    made += size_t(got);
  }
  out.resize(made * 2);
  return out;
}

namespace {

// Kernels are kept by what they depend on, so that a second stream of the
// same rates (every buffer at 44.1 kHz) does not compute its own.
std::shared_ptr<const std::vector<float>> Kernel(uint32_t phases, double cutoff, int halfTaps) {
  static std::mutex mutex;
  static std::vector<std::tuple<uint32_t, double, std::shared_ptr<const std::vector<float>>>> cache;
  std::lock_guard lock(mutex);
  for (auto& [p, c, k] : cache)
    if (p == phases && c == cutoff) return k;
  const int taps = 2 * halfTaps;
  auto kernel = std::make_shared<std::vector<float>>(size_t(phases) * taps * 2);
  std::vector<double> row(static_cast<size_t>(taps), 0.0);
  for (uint32_t p = 0; p < phases; ++p) {
    double frac = double(p) / phases;
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      // Tap t weighs input frame (base - halfTaps + 1 + t), at distance x.
      double x = double(t - halfTaps + 1) - frac;
      double sinc = x == 0 ? 1.0 : std::sin(M_PI * cutoff * x) / (M_PI * cutoff * x);
      double w = (x + halfTaps) / (2.0 * halfTaps);  // 0..1 over the window
      double blackman =
          w <= 0 || w >= 1 ? 0.0 : 0.42 - 0.5 * std::cos(2 * M_PI * w) + 0.08 * std::cos(4 * M_PI * w);
      row[size_t(t)] = sinc * blackman;
      sum += row[size_t(t)];
    }
    float* both = &(*kernel)[size_t(p) * taps * 2];
    for (int t = 0; t < taps; ++t)  // unity gain at DC
      both[2 * t] = both[2 * t + 1] = float(row[size_t(t)] / sum);
  }
  if (cache.size() >= 16) cache.erase(cache.begin());
  cache.emplace_back(phases, cutoff, kernel);
  return kernel;
}

// In `in`, output frame k's first tap is input frame base - 15.
void RunScalar(const float* kernel, const float* in, size_t& base, uint64_t& phase, uint32_t phases,
               uint64_t stepWhole, uint64_t stepPhase, float* out, int n) {
  constexpr int kTaps = 32;
  for (int k = 0; k < n; ++k) {
    const float* row = kernel + size_t(phase) * kTaps * 2;
    const float* x = in + (base - (kTaps / 2 - 1)) * 2;
    float l = 0, r = 0;
    for (int t = 0; t < 2 * kTaps; t += 2) {
      l += x[t] * row[t];
      r += x[t + 1] * row[t + 1];
    }
    out[2 * k] = l;
    out[2 * k + 1] = r;
    base += size_t(stepWhole);
    phase += stepPhase;
    if (phase >= phases) {
      phase -= phases;
      ++base;
    }
  }
}

#if defined(__SSE2__)
void RunSse2(const float* kernel, const float* in, size_t& base, uint64_t& phase, uint32_t phases,
             uint64_t stepWhole, uint64_t stepPhase, float* out, int n) {
  constexpr int kTaps = 32;
  for (int k = 0; k < n; ++k) {
    const float* row = kernel + size_t(phase) * kTaps * 2;
    const float* x = in + (base - (kTaps / 2 - 1)) * 2;
    // Rows hold each tap twice (left, right), so a row times the interleaved
    // input is one straight product: even lanes sum the left channel. Four
    // sums keep the additions from waiting on each other.
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    for (int t = 0; t < 2 * kTaps; t += 16) {
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(x + t), _mm_loadu_ps(row + t)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(x + t + 4), _mm_loadu_ps(row + t + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(x + t + 8), _mm_loadu_ps(row + t + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(x + t + 12), _mm_loadu_ps(row + t + 12)));
    }
    __m128 acc = _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
    __m128 pair = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));  // lanes 0, 1: left, right
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * k), pair);
    base += size_t(stepWhole);
    phase += stepPhase;
    if (phase >= phases) {
      phase -= phases;
      ++base;
    }
  }
}
#endif

int BestLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return 2;
#endif
#if defined(__SSE2__)
  return 1;
#else
  return 0;
#endif
}

int LevelFromEnvironment() {
  const int best = BestLevel();
  const char* env = std::getenv("KIV_SIMD");
  if (!env) return best;
  const std::string want = env;
  // The filter has no kernel of its own for SSSE3: that level holds it at SSE2.
  const int level = want == "scalar" ? 0 : (want == "sse2" || want == "ssse3") ? 1 : want == "avx2" ? 2 : -1;
  return level >= 0 && level <= best ? level : best;
}

std::atomic<int> g_level{-1};

ResampleRunFn RunFor(int level) {
#if defined(__x86_64__) || defined(__i386__)
  if (level >= 2) return ResampleRunAvx2;
#endif
#if defined(__SSE2__)
  if (level >= 1) return RunSse2;
#endif
  return RunScalar;
}

}  // namespace

int ResamplerLevel() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level < 0) {
    level = LevelFromEnvironment();
    g_level.store(level, std::memory_order_relaxed);
  }
  return level;
}

void SetResamplerLevel(int level) {
  g_level.store(std::clamp(level, 0, BestLevel()), std::memory_order_relaxed);
}

StereoResampler::StereoResampler(int inRate, int outRate)
    : m_base(size_t(kHalfTaps - 1)), m_in(size_t(kHalfTaps - 1) * 2, 0.0f), m_run(RunFor(ResamplerLevel())) {
  uint64_t g = std::gcd(uint64_t(inRate), uint64_t(outRate));
  uint64_t in = uint64_t(inRate) / g, out = uint64_t(outRate) / g;
  if (out > 2048) {  // no small common ratio: a fine fixed grid
    m_phases = 1024;
    uint64_t step = (uint64_t(inRate) * m_phases * 65536 / uint64_t(outRate) + 32768) / 65536;
    m_stepWhole = step / m_phases;
    m_stepPhase = step % m_phases;
  } else {
    m_phases = uint32_t(out);
    m_stepWhole = in / out;
    m_stepPhase = in % out;
  }
  // Below the lower Nyquist frequency, with a little room for the window.
  double cutoff = std::min(1.0, double(outRate) / inRate) * 0.92;
  m_kernel = Kernel(m_phases, cutoff, kHalfTaps);
}

void StereoResampler::Put(const float* frames, int count) {
  if (count > 0) m_in.insert(m_in.end(), frames, frames + size_t(count) * 2);
}

void StereoResampler::Flush() {
  if (m_flushed) return;
  m_flushed = true;
  m_in.insert(m_in.end(), size_t(kHalfTaps) * 2, 0.0f);
}

void StereoResampler::Clear() {
  m_in.assign(size_t(kHalfTaps - 1) * 2, 0.0f);
  m_base = size_t(kHalfTaps - 1);
  m_phase = 0;
  m_flushed = false;
}

int StereoResampler::AvailableFrames() const {
  // An output at m_base needs input up to m_base + kHalfTaps.
  size_t frames = m_in.size() / 2;
  if (frames < size_t(kHalfTaps) + 1 || m_base + size_t(kHalfTaps) >= frames) return 0;
  // Outputs whose base stays below frames - kHalfTaps, in units of 1 / m_phases.
  uint64_t room = uint64_t(frames - size_t(kHalfTaps) - m_base) * m_phases - m_phase;
  uint64_t step = m_stepWhole * m_phases + m_stepPhase;
  return int((room + step - 1) / step);
}

int StereoResampler::Get(float* out, int maxCount) {
  int n = std::min(maxCount, AvailableFrames());
  if (n > 0)
    m_run(m_kernel->data(), m_in.data(), m_base, m_phase, m_phases, m_stepWhole, m_stepPhase, out, n);
  Compact();
  return n;
}

void StereoResampler::Compact() {
  if (m_base < size_t(kHalfTaps) + 4096) return;
  size_t drop = m_base - size_t(kHalfTaps - 1);
  m_in.erase(m_in.begin(), m_in.begin() + long(drop * 2));
  m_base -= drop;
}

}  // namespace kiv::platform::audio
