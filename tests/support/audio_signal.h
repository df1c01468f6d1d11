// Helpers of the audio tests: wave and MIDI files made on the spot, the
// mixer's output captured around an action, and measures of what was heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kivtest {

enum class WaveEncoding { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64, Extensible16 };

// Interleaved samples in -1..1 written as a wave file of the given encoding.
void WriteWave(const std::filesystem::path& file, int rate, int channels, WaveEncoding encoding,
               const std::vector<float>& samples);
std::vector<uint8_t> WaveBytes(int rate, int channels, WaveEncoding encoding,
                               const std::vector<float>& samples);

// A sine of `hz`, `seconds` long, `channels` interleaved copies.
std::vector<float> Sine(double hz, double seconds, int rate, float amplitude, int channels = 1);

struct MidiNote {
  double start;     // seconds
  double duration;  // seconds
  int key;
  int program = 73;  // General MIDI flute: a nearly pure tone
  int channel = 0;
};
// A type-1 file at 120 beats a minute, 480 ticks a quarter; one track of
// notes after an empty tempo track.
void WriteMidi(const std::filesystem::path& file, const std::vector<MidiNote>& notes,
               int format = 1);

// Starts capturing, runs `action`, waits until no voice is left (or until
// `maxSeconds`), keeps one more period and hands back the left channel.
std::vector<float> CaptureLeft(const std::function<void()>& action, double maxSeconds = 5);
// Both channels, interleaved.
std::vector<float> CaptureStereo(const std::function<void()>& action, double maxSeconds = 5);
std::vector<float> Channel(const std::vector<float>& stereo, int channel);

// Index of the first / last sample above `threshold` in magnitude; -1 if none.
long FirstAbove(const std::vector<float>& s, float threshold, size_t from = 0);
long LastAbove(const std::vector<float>& s, float threshold);
float Peak(const std::vector<float>& s, size_t from, size_t to);
// Frequency from the rising zero crossings between from and to.
double ZeroCrossingHz(const std::vector<float>& s, size_t from, size_t to, int rate);
// The strongest frequency between lo and hi Hz (a fine scan of the spectrum).
double DominantHz(const std::vector<float>& s, size_t from, size_t to, int rate, double lo,
                  double hi);

}  // namespace kivtest
