// One Ogg Vorbis file decoded on demand, as float stereo frames, with its
// loop region and the count of passes still to play. Nothing is decoded
// ahead: memory stays the decoder's own whatever the length of the file.
// The parts of a chain below the highest rate among them are raised to it.
#pragma once

#include "resample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::vox {

class Stream {
 public:
  // Null (and why in `error`) when the file cannot be played.
  static std::unique_ptr<Stream> Open(const char* path, std::string* error = nullptr);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int Rate() const { return m_rate; }  // of the frames Read makes
  int Channels() const { return m_channels; }  // of the first part
  // Positions count the decoder's samples, each part at its own rate.
  int64_t Length() const { return m_length; }  // of the whole chain
  int64_t LoopStart() const { return m_loopStart; }
  int64_t LoopEnd() const { return m_loopEnd; }  // where a pass but the last ends

  // Passes after the current one: 0 none, n more, < 0 until set to 0.
  void SetLoops(int count) { m_loops = count; }
  int Loops() const { return m_loops; }

  // Fills up to `frames` interleaved stereo frames and returns how many it
  // made; fewer only once the last pass has ended (or the file failed).
  int Read(float* out, int frames);
  bool Ended() const { return m_ended && m_heldCount == 0 && !m_up.Active(); }
  // Back to the first sample for a new play; false when the file cannot seek.
  bool Rewind();

 private:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  bool SeekTo(int64_t frame);
  // The next frames in playing order (passes and their joins), all of one
  // part: up to `frames` of them, and that part's rate; 0 at the end.
  int Decode(float* out, int frames, int* rate);

  std::unique_ptr<Impl> m_impl;
  int m_rate = 0;
  int m_channels = 0;
  int64_t m_length = 0;
  int64_t m_loopStart = 0;
  int64_t m_loopEnd = 0;
  int64_t m_pos = 0;
  int m_loops = 0;
  bool m_ended = false;
  bool m_passEmpty = true;  // no frame made since the last join
  Upsampler m_up;           // active while a part below m_rate plays
  std::vector<float> m_held;  // decoded frames of another rate than the run's
  int m_heldCount = 0;
  int m_heldRate = 0;
};

// The loop region a file's comments ask for, in frames; false when they ask
// for none or for one that does not fit a stream of `length` frames
// (length < 0: unknown). Values are decimal sample counts.
bool LoopRegionFromComments(const char* loopStart, const char* loopLength, const char* loopEnd,
                            int64_t length, int64_t* start, int64_t* end);

}  // namespace kiv::vox
