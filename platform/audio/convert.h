// Sample-rate and channel conversion to the mixer's float stereo: a
// windowed-sinc resampler of our own (SDL 2.26's audio stream drops the last
// frames of a sound on flush, which would shorten every converted sound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::platform::audio {

// Converts a whole sound (interleaved float, 1 or 2 channels) to stereo at
// outRate, ceil(frames * outRate / rate) frames long. Same rate: copied
// exactly (mono duplicated).
std::vector<float> ConvertToStereo(const float* samples, size_t frames, int channels, int rate,
                                   int outRate);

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
  static constexpr int kPhases = 1024;
  void Compact();

  uint64_t m_step;              // input frames per output frame, 32.32 fixed point
  uint64_t m_pos;               // of the next output in m_in, 32.32
  std::vector<float> m_in;      // stereo input, kHalfTaps frames of history first
  std::vector<float> m_kernel;  // kPhases + 1 rows of 2 * kHalfTaps taps
  bool m_flushed = false;
};

}  // namespace kiv::platform::audio
