// Raises stereo frames of one rate to a higher one (a windowed-sinc
// interpolator), for the parts of a chain below the stream's rate. One run is
// one stretch of input at one rate: silence is taken before it and after it,
// and it makes exactly ceil(frames * outRate / inRate) frames.
#pragma once

#include <cstdint>
#include <vector>

namespace kiv::vox {

class Upsampler {
 public:
  // A new run; whatever was left of the last one is dropped.
  void Start(int inRate, int outRate);
  void Stop();
  bool Active() const { return m_active; }
  int InRate() const { return m_inRate; }

  // Input frames still wanted before `outFrames` more can be made.
  int Wanted(int outFrames) const;
  void Put(const float* frames, int count);
  // The run's input has ended.
  void Finish();
  bool Finished() const { return m_finished; }
  // Makes up to `maxCount` frames from what has been put.
  int Get(float* frames, int maxCount);
  // Finished and every frame made.
  bool Drained() const { return m_finished && m_whole >= m_inEnd; }

 private:
  static constexpr int kHalfTaps = 24;
  static constexpr uint32_t kMaxRows = 256;
  void Compact();

  bool m_active = false;
  bool m_finished = false;
  int m_inRate = 0;
  // The next frame made lies at input frame m_whole + m_phase / m_outStep,
  // counted from the run's first frame; each step adds m_inStep / m_outStep.
  uint32_t m_inStep = 1, m_outStep = 1;
  int64_t m_whole = 0;
  uint32_t m_phase = 0;
  int64_t m_inEnd = 0;    // input frames put into the run
  int64_t m_first = 0;    // run frame of m_in's first frame
  std::vector<float> m_in;  // stereo input, with silence before the run
  // m_rows + 1 rows of 2 * kHalfTaps taps: the filter at fractions
  // 0, 1 / m_rows, ... 1 of a frame.
  uint32_t m_rows = 1;
  std::vector<float> m_kernel;
  int m_kernelIn = 0, m_kernelOut = 0;
};

}  // namespace kiv::vox
