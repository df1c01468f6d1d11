#include "platform/audio/convert.h"

#include <algorithm>
#include <cmath>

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

StereoResampler::StereoResampler(int inRate, int outRate)
    : m_step((uint64_t(inRate) << 32) / uint64_t(outRate)),
      m_pos(uint64_t(kHalfTaps - 1) << 32),
      m_in(size_t(kHalfTaps - 1) * 2, 0.0f) {
  // Below the lower Nyquist frequency, with a little room for the window.
  double cutoff = std::min(1.0, double(outRate) / inRate) * 0.92;
  const int taps = 2 * kHalfTaps;
  m_kernel.resize(size_t(kPhases + 1) * taps);
  for (int p = 0; p <= kPhases; ++p) {
    double frac = double(p) / kPhases;
    double sum = 0;
    float* row = &m_kernel[size_t(p) * taps];
    for (int t = 0; t < taps; ++t) {
      // Tap t weighs input frame (base - kHalfTaps + 1 + t), at distance x.
      double x = double(t - kHalfTaps + 1) - frac;
      double sinc = x == 0 ? 1.0 : std::sin(M_PI * cutoff * x) / (M_PI * cutoff * x);
      double w = (x + kHalfTaps) / (2.0 * kHalfTaps);  // 0..1 over the window
      double blackman = w <= 0 || w >= 1 ? 0.0
                                         : 0.42 - 0.5 * std::cos(2 * M_PI * w) + 0.08 * std::cos(4 * M_PI * w);
      row[t] = float(sinc * blackman);
      sum += row[t];
    }
    for (int t = 0; t < taps; ++t) row[t] = float(row[t] / sum);  // unity gain at DC
  }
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
  m_pos = uint64_t(kHalfTaps - 1) << 32;
  m_flushed = false;
}

int StereoResampler::AvailableFrames() const {
  // Output k needs input up to floor(pos_k) + kHalfTaps.
  size_t frames = m_in.size() / 2;
  if (frames < size_t(kHalfTaps) + 1) return 0;
  uint64_t limit = uint64_t(frames - size_t(kHalfTaps)) << 32;
  if (m_pos >= limit) return 0;
  return int((limit - m_pos + m_step - 1) / m_step);
}

int StereoResampler::Get(float* out, int maxCount) {
  int n = std::min(maxCount, AvailableFrames());
  const int taps = 2 * kHalfTaps;
  for (int k = 0; k < n; ++k) {
    size_t base = size_t(m_pos >> 32);
    uint32_t frac = uint32_t(m_pos);
    int phase = int((uint64_t(frac) * kPhases + (1ull << 31)) >> 32);
    const float* row = &m_kernel[size_t(phase) * taps];
    const float* in = &m_in[(base - size_t(kHalfTaps - 1)) * 2];
    float l = 0, r = 0;
    for (int t = 0; t < taps; ++t) {
      l += in[2 * t] * row[t];
      r += in[2 * t + 1] * row[t];
    }
    out[2 * k] = l;
    out[2 * k + 1] = r;
    m_pos += m_step;
  }
  Compact();
  return n;
}

void StereoResampler::Compact() {
  size_t base = size_t(m_pos >> 32);
  if (base < size_t(kHalfTaps) + 4096) return;
  size_t drop = base - size_t(kHalfTaps - 1);
  m_in.erase(m_in.begin(), m_in.begin() + long(drop * 2));
  m_pos -= uint64_t(drop) << 32;
}

}  // namespace kiv::platform::audio
