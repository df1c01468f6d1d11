// One Ogg Vorbis file decoded on demand, as float stereo frames, with its
// loop region and the count of passes still to play. Nothing is decoded
// ahead: memory stays the decoder's own whatever the length of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kiv::vox {

class Stream {
 public:
  // Null (and why in `error`) when the file cannot be played.
  static std::unique_ptr<Stream> Open(const char* path, std::string* error = nullptr);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int Rate() const { return m_rate; }
  int Channels() const { return m_channels; }  // of the first part
  int64_t Length() const { return m_length; }  // frames of the whole chain
  int64_t LoopStart() const { return m_loopStart; }
  int64_t LoopEnd() const { return m_loopEnd; }  // where a pass but the last ends

  // Passes after the current one: 0 none, n more, < 0 until set to 0.
  void SetLoops(int count) { m_loops = count; }
  int Loops() const { return m_loops; }

  // Fills up to `frames` interleaved stereo frames and returns how many it
  // made; fewer only once the last pass has ended (or the file failed).
  int Read(float* out, int frames);
  bool Ended() const { return m_ended; }
  // Back to the first sample for a new play; false when the file cannot seek.
  bool Rewind();

 private:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  bool SeekTo(int64_t frame);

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
};

// The loop region a file's comments ask for, in frames; false when they ask
// for none or for one that does not fit a stream of `length` frames
// (length < 0: unknown). Values are decimal sample counts.
bool LoopRegionFromComments(const char* loopStart, const char* loopLength, const char* loopEnd,
                            int64_t length, int64_t* start, int64_t* end);

}  // namespace kiv::vox
