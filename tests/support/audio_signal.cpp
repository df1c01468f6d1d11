/*
 * Builds test sounds as sample vectors or file bytes, records what the mixer puts out around an
 * action, and measures the result. The wave and MIDI writers assemble each chunk in memory first,
 * since its length has to stand ahead of its body. Captures come back as interleaved stereo, while
 * the pitch measures treat their input as one channel, so a stereo capture goes through Channel
 * first. The measures keep no state, and a range includes its start but not its end.
 */
#include "audio_signal.h"

#include <kiv/platform/automation/audio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

namespace kivtest {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
// Splits v into 7-bit groups, lowest first, then writes them highest first with the top bit set on
// all but the last. 480 is 3 * 128 + 96, so it becomes 0x83 0x60. Zero still gives one byte; four
// groups are the limit, so v must stay below 2^28.
void PutVlq(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t tmp[4];
  int n = 0;
  do {
    tmp[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v && n < 4);
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(tmp[i] | (i ? 0x80 : 0)));
}

// Capture starts before the action so that the first frames of a sound are not lost.
std::vector<float> CaptureRaw(const std::function<void()>& action, double maxSeconds) {
  using namespace kiv::automation;
  AudioOutputInfo out = AudioOutput();
  StartAudioCapture();
  action();
  // The voice count may still be 0 for a moment after the play: wait for a
  // period to be mixed first.
  size_t start = AudioCapturedFrames();
  WaitAudioCapturedFrames(start + size_t(2 * out.periodFrames), 2000);
  WaitAudioSilent(int(maxSeconds * 1000));
  // The count is read afresh because it has grown during the wait for silence; the two extra
  // periods are counted from here.
  size_t now = AudioCapturedFrames();
  WaitAudioCapturedFrames(now + size_t(2 * out.periodFrames), 2000);
  return StopAudioCapture();
}

}  // namespace

std::vector<uint8_t> WaveBytes(int rate, int channels, WaveEncoding encoding,
                               const std::vector<float>& samples) {
  int bytes = 2;
  uint16_t tag = 1;
  // The tag tells a reader how to take the sample bits: 1 for integers, 3 for floating point,
  // 0xFFFE when the extended part of the format chunk decides.
  switch (encoding) {
    case WaveEncoding::Pcm8: bytes = 1; break;
    case WaveEncoding::Pcm16: bytes = 2; break;
    case WaveEncoding::Pcm24: bytes = 3; break;
    case WaveEncoding::Pcm32: bytes = 4; break;
    case WaveEncoding::Float32: bytes = 4, tag = 3; break;
    case WaveEncoding::Float64: bytes = 8, tag = 3; break;
    case WaveEncoding::Extensible16: bytes = 2, tag = 0xFFFE; break;
  }
  std::vector<uint8_t> data;
  for (float f : samples) {
    // Clamping keeps the scaled integers in range, and it applies to the float encodings too. Full
    // scale is symmetric: in 16 bits, 1 gives 32767 and -1 gives -32767.
    double x = std::clamp(double(f), -1.0, 1.0);
    switch (encoding) {
      // 8-bit wave samples are unsigned around 128: -1 gives 1, 0 gives 128 and 1 gives 255.
      case WaveEncoding::Pcm8: data.push_back(uint8_t(std::lround(x * 127) + 128)); break;
      case WaveEncoding::Pcm16:
      case WaveEncoding::Extensible16: Put16(data, uint16_t(int16_t(std::lround(x * 32767)))); break;
      case WaveEncoding::Pcm24: {
        int32_t v = int32_t(std::lround(x * 8388607));
        for (int i = 0; i < 3; ++i) data.push_back(uint8_t(v >> (8 * i)));
        break;
      }
      case WaveEncoding::Pcm32: Put32(data, uint32_t(int32_t(std::llround(x * 2147483647.0)))); break;
      case WaveEncoding::Float32: {
        float v = float(x);
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put32(data, u);
        break;
      }
      case WaveEncoding::Float64: {
        uint64_t u;
        std::memcpy(&u, &x, 8);
        // Low word first, so that the eight bytes end up little-endian like everything else in a
        // wave file.
        Put32(data, uint32_t(u));
        Put32(data, uint32_t(u >> 32));
        break;
      }
    }
  }
  std::vector<uint8_t> fmt;
  Put16(fmt, tag);
  Put16(fmt, uint16_t(channels));
  Put32(fmt, uint32_t(rate));
  // Bytes per second, then bytes per frame: 44100 Hz stereo in 16 bits gives 176400 and 4.
  Put32(fmt, uint32_t(rate * channels * bytes));
  Put16(fmt, uint16_t(channels * bytes));
  Put16(fmt, uint16_t(bytes * 8));
  if (tag == 0xFFFE) {
    // 22 is the size of what follows it: 2 bytes of valid bits, 4 of speaker mask and 16 of format
    // identifier.
    Put16(fmt, 22);
    Put16(fmt, uint16_t(bytes * 8));
    Put32(fmt, channels == 2 ? 3 : 4);
    const uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), pcm, pcm + 16);
  }
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  // The size leaves out the first 8 bytes of the file but counts the pad byte. With a 16-byte
  // format and 3 data bytes it is 4 + 8 + 16 + 8 + 3 + 1 = 40. The data chunk's own length below
  // stays 3.
  Put32(b, uint32_t(4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1)));
  for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
  Put32(b, uint32_t(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  for (char c : std::string("data")) b.push_back(uint8_t(c));
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

void WriteWave(const std::filesystem::path& file, int rate, int channels, WaveEncoding encoding,
               const std::vector<float>& samples) {
  std::vector<uint8_t> b = WaveBytes(rate, channels, encoding, samples);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              std::streamsize(b.size()));
}

// The phase is worked out from the frame index rather than summed up, so rounding errors do not
// pile up over a long tone.
std::vector<float> Sine(double hz, double seconds, int rate, float amplitude, int channels) {
  size_t n = size_t(std::llround(seconds * rate));
  std::vector<float> s(n * size_t(channels));
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * size_t(channels) + size_t(c)] =
          amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
  return s;
}

void WriteMidi(const std::filesystem::path& file, const std::vector<MidiNote>& notes, int format) {
  const double ticksPerSecond = 960;  // 480 a quarter at 120 a minute
  // Equal keys in a multimap keep their insertion order, so a program change stays ahead of the
  // note it is for. Likewise a note's end comes before the start of the next one on the same tick,
  // if the notes are passed in playing order.
  std::multimap<uint32_t, std::vector<uint8_t>> events;
  std::map<int, int> programs;
  for (const MidiNote& n : notes) {
    uint32_t on = uint32_t(std::lround(n.start * ticksPerSecond));
    uint32_t off = uint32_t(std::lround((n.start + n.duration) * ticksPerSecond));
    // Changes are detected in the order of the list, not by time, so notes of one channel with
    // different programs must be listed by start time.
    if (!programs.count(n.channel) || programs[n.channel] != n.program) {
      programs[n.channel] = n.program;
      events.emplace(on, std::vector<uint8_t>{uint8_t(0xC0 | n.channel), uint8_t(n.program)});
    }
    events.emplace(on, std::vector<uint8_t>{uint8_t(0x90 | n.channel), uint8_t(n.key), 100});
    events.emplace(off, std::vector<uint8_t>{uint8_t(0x80 | n.channel), uint8_t(n.key), 64});
  }
  std::vector<uint8_t> track;
  uint32_t last = 0;
  for (auto& [tick, bytes] : events) {
    // Times are stored as distances from the event before: ticks 0, 480, 480 are written as 0,
    // 480, 0.
    PutVlq(track, tick - last);
    track.insert(track.end(), bytes.begin(), bytes.end());
    last = tick;
  }
  PutVlq(track, 0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
  // The last two bytes are 480, the ticks in a quarter, and have to agree with ticksPerSecond.
  // MIDI numbers are big-endian, unlike those of a wave file.
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0,
                            uint8_t(format == 0 ? 1 : 2), 0x01, 0xE0};
  auto chunk = [&](const std::vector<uint8_t>& body) {
    for (char c : std::string("MTrk")) b.push_back(uint8_t(c));
    PutBe32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
  };
  if (format == 0) {
    // A track may hold just one end event, and the notes bring their own, so the four bytes of
    // delta and end event are dropped here.
    std::vector<uint8_t> one(tempo.begin(), tempo.end() - 4);  // tempo without its end
    one.insert(one.end(), track.begin(), track.end());
    chunk(one);
  } else {
    chunk(tempo);
    chunk(track);
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              std::streamsize(b.size()));
}

// Expects two interleaved channels and a channel of 0 or 1; an odd sample at the end is ignored.
std::vector<float> Channel(const std::vector<float>& stereo, int channel) {
  std::vector<float> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + size_t(channel)];
  return out;
}

std::vector<float> CaptureStereo(const std::function<void()>& action, double maxSeconds) {
  return CaptureRaw(action, maxSeconds);
}

std::vector<float> CaptureLeft(const std::function<void()>& action, double maxSeconds) {
  return Channel(CaptureRaw(action, maxSeconds), 0);
}

long FirstAbove(const std::vector<float>& s, float threshold, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (std::fabs(s[i]) > threshold) return long(i);
  return -1;
}

long LastAbove(const std::vector<float>& s, float threshold) {
  // The decrement sits in the condition so that index 0 is still tested and the unsigned counter
  // does not wrap inside the body.
  for (size_t i = s.size(); i-- > 0;)
    if (std::fabs(s[i]) > threshold) return long(i);
  return -1;
}

float Peak(const std::vector<float>& s, size_t from, size_t to) {
  float p = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

// Averages over whole periods: n rising crossings enclose n - 1 of them. At 48000 Hz, 11 crossings
// spread over 480 samples give 10 * 48000 / 480 = 1000 Hz. Fewer than two crossings give 0.
double ZeroCrossingHz(const std::vector<float>& s, size_t from, size_t to, int rate) {
  double first = -1, last = -1;
  int count = 0;
  to = std::min(to, s.size());
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      // Places the crossing between the two samples by a straight line: -0.25 at index 9 and 0.75
      // at 10 give 9.25. The test above makes the divisor positive.
      double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return double(count - 1) * rate / (last - first);
}

double DominantHz(const std::vector<float>& s, size_t from, size_t to, int rate, double lo,
                  double hi) {
  to = std::min(to, s.size());
  // Correlates the range with a cosine and a sine of one frequency; the sum of squares does not
  // depend on the tone's phase. The window fades the edges so that a cut-off period leaks less
  // into other frequencies. from must not lie beyond the clipped end, as n is unsigned.
  auto power = [&](double hz) {
    double re = 0, im = 0, w = 2 * M_PI * hz / rate;
    size_t n = to - from;
    for (size_t i = 0; i < n; ++i) {
      double win = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));  // Hann
      re += s[from + i] * win * std::cos(w * double(i));
      im += s[from + i] * win * std::sin(w * double(i));
    }
    return re * re + im * im;
  };
  double best = lo, bestPower = -1;
  // Steps grow by 0.5 percent, so lo must be above zero for the scan to advance.
  for (double hz = lo; hz <= hi; hz *= 1.005) {
    double p = power(hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  // Refines around the best grid point, starting at half the grid spacing and halving each round:
  // near 440 Hz from 1.1 Hz down to about 0.01 Hz. It moves only when the power rises, and may end
  // slightly outside lo..hi.
  for (double step = best * 0.0025; step > best * 1e-5; step /= 2) {
    double up = power(best + step), down = power(best - step);
    if (up > bestPower) bestPower = up, best += step;
    else if (down > bestPower) bestPower = down, best -= step;
  }
  return best;
}

}  // namespace kivtest
