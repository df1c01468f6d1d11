// Sample-rate and channel conversion to the mixer's float stereo: a
// windowed-sinc resampler of our own (SDL 2.26's audio stream drops the last
// frames of a sound on flush, which would shorten every converted sound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv::platform::audio {

// Converts a whole sound (interleaved float, 1 or 2 channels) to stereo at
// outRate, ceil(frames * outRate / rate) frames long. Same rate: copied
// exactly (mono duplicated).
std::vector<float> ConvertToStereo(const float* samples, size_t frames, int channels, int rate,
                                   int outRate);

// The instruction set the resamplers made from now on use: 0 plain, 1 SSE2,
// 2 AVX2 with FMA; a level the processor lacks gives its best. The default is
// the best (KIV_SIMD=scalar|sse2|avx2 holds it lower, as for the rasterizer).
int ResamplerLevel();
void SetResamplerLevel(int level);

// Outputs n frames of the polyphase filter from `in` (the first tap's frame,
// stereo) and advances base (frames) and phase (1 / phases of one). Rows of
// the kernel hold 2 * taps floats (each tap twice); taps is 32.
using ResampleRunFn = void (*)(const float* kernel, const float* in, size_t& base, uint64_t& phase,
                               uint32_t phases, uint64_t stepWhole, uint64_t stepPhase, float* out,
                               int n);
void ResampleRunAvx2(const float* kernel, const float* in, size_t& base, uint64_t& phase,
                     uint32_t phases, uint64_t stepWhole, uint64_t stepPhase, float* out, int n);

// A streaming converter from float stereo at one rate to another. Output
// frame k is the input at time k * inRate / outRate: no delay.
class StereoResampler {
 public:
  StereoResampler(int inRate, int outRate);
  void Put(const float* frames, int count);
  // No more input: what is left comes out (the input ends in silence).
  void Flush();
  void Clear();
  int AvailableFrames() const;
  int Get(float* frames, int maxCount);

 private:
  static constexpr int kHalfTaps = 16;
  void Compact();

  // Position of the next output: m_base whole input frames into m_in plus
  // m_phase / m_phases of one. Rates of a small common ratio (44.1 to 48 kHz:
  // 147 / 160) step exactly through their own phases; others through 1024.
  uint32_t m_phases;
  uint64_t m_stepWhole;
  uint64_t m_stepPhase;
  size_t m_base;
  uint64_t m_phase = 0;
  std::vector<float> m_in;  // stereo input, kHalfTaps - 1 frames of history first
  std::shared_ptr<const std::vector<float>> m_kernel;  // m_phases rows of 2 * kHalfTaps taps, each twice
  bool m_flushed = false;
  ResampleRunFn m_run;
};

}  // namespace kiv::platform::audio
