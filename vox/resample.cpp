/*
 * Convolves buffered stereo input with 48 windowed-sinc taps, taken from a table indexed by the
 * fractional position between input frames. Start prepares the table and resets the run; Put then
 * appends input, and Get makes output while a full window is buffered. Finish pads the tail so the
 * last frames can come out. The position is an integer plus an exact fraction, so no rounding
 * drift builds up over a long run.
 */
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace kiv::vox {
namespace {

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

void Upsampler::Start(int inRate, int outRate) {
  uint32_t g = uint32_t(std::gcd(inRate, outRate));
  m_inStep = uint32_t(inRate) / g;
  m_outStep = uint32_t(outRate) / g;
  m_rows = std::min(m_outStep, kMaxRows);
  // The table depends only on the two rates, so later runs at the same pair reuse it.
  if (inRate != m_kernelIn || outRate != m_kernelOut) {
    // Kaiser-windowed sinc: flat to about 0.4 of the input rate, the images
    // from its half on some 80 dB down.
    const double fc = 0.45, beta = 7.86, i0beta = BesselI0(beta);
    m_kernel.assign(size_t(m_rows + 1) * 2 * kHalfTaps, 0.0f);
    for (uint32_t r = 0; r <= m_rows; ++r) {
      float* row = &m_kernel[size_t(r) * 2 * kHalfTaps];
      double sum = 0;
      for (int j = 0; j < 2 * kHalfTaps; ++j) {
        double d = double(j - kHalfTaps + 1) - double(r) / m_rows;
        double x = d / kHalfTaps;
        // The outermost taps reach x = 1 (row 0) or -1 (last row) and get weight 0; the test also
        // keeps the root's argument positive.
        double w = x * x < 1 ? BesselI0(beta * std::sqrt(1 - x * x)) / i0beta : 0.0;
        double s = d == 0 ? 1.0 : std::sin(2 * M_PI * fc * d) / (2 * M_PI * fc * d);
        row[j] = float(2 * fc * s * w);
        sum += row[j];
      }
      for (int j = 0; j < 2 * kHalfTaps; ++j) row[j] = float(row[j] / sum);  // unity gain for a constant
    }
    m_kernelIn = inRate;
    m_kernelOut = outRate;
  }
  m_inRate = inRate;
  m_whole = 0;
  m_phase = 0;
  m_inEnd = 0;
  m_first = -(kHalfTaps - 1);
  // 23 silent frames give output frame 0 a full left half of its window.
  m_in.assign(size_t(kHalfTaps - 1) * 2, 0.0f);
  m_finished = false;
  m_active = true;
}

void Upsampler::Stop() {
  m_active = false;
  m_finished = false;
  m_in.clear();
}

int Upsampler::Wanted(int outFrames) const {
  if (m_finished || outFrames <= 0) return 0;
  int64_t last = m_whole + int64_t((uint64_t(m_phase) + uint64_t(outFrames - 1) * m_inStep) / m_outStep);
  int64_t have = m_first + int64_t(m_in.size() / 2);
  // The window ends at last + 24 inclusive; a fresh run asked for one frame wants 25.
  return int(std::max<int64_t>(0, last + kHalfTaps + 1 - have));
}

void Upsampler::Put(const float* frames, int count) {
  m_in.insert(m_in.end(), frames, frames + size_t(count) * 2);
  m_inEnd += count;
}

void Upsampler::Finish() {
  if (m_finished) return;
  // This silence is not counted in m_inEnd, so Get can reach the last real frame but stops there.
  m_in.resize(m_in.size() + size_t(kHalfTaps) * 2, 0.0f);
  m_finished = true;
}

int Upsampler::Get(float* out, int maxCount) {
  int made = 0;
  const int64_t have = m_first + int64_t(m_in.size() / 2);
  while (made < maxCount && m_whole < m_inEnd && m_whole + kHalfTaps < have) {
    const float* x = &m_in[size_t(m_whole - kHalfTaps + 1 - m_first) * 2];
    uint64_t num = uint64_t(m_phase) * m_rows;
    const float* k0 = &m_kernel[size_t(num / m_outStep) * 2 * kHalfTaps];
    float l = 0, r = 0;
    for (int j = 0; j < 2 * kHalfTaps; ++j) {
      l += x[2 * j] * k0[j];
      r += x[2 * j + 1] * k0[j];
    }
    // For 32000 to 44100, phase 320 of 441 gives 320 * 256 = 81920: row 185, rest 335, so w is
    // about 0.76. With 256 or fewer phases rest is always 0.
    if (uint32_t rest = uint32_t(num % m_outStep)) {
      // Between two rows of the table: the filter's value there, linearly.
      const float* k1 = k0 + 2 * kHalfTaps;
      float l1 = 0, r1 = 0;
      for (int j = 0; j < 2 * kHalfTaps; ++j) {
        l1 += x[2 * j] * k1[j];
        r1 += x[2 * j + 1] * k1[j];
      }
      float w = float(rest) / float(m_outStep);
      l += (l1 - l) * w;
      r += (r1 - r) * w;
    }
    out[2 * made] = l;
    out[2 * made + 1] = r;
    ++made;
    m_phase += m_inStep;
    m_whole += m_phase / m_outStep;
    m_phase %= m_outStep;
  }
  Compact();
  return made;
}

void Upsampler::Compact() {
  int64_t drop = m_whole - kHalfTaps + 1 - m_first;
  // Erasing shifts the whole buffer, so it waits for 8192 spent frames.
  if (drop < 8192) return;
  m_in.erase(m_in.begin(), m_in.begin() + ptrdiff_t(drop) * 2);
  m_first += drop;
}

}  // namespace kiv::vox
