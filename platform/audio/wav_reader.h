// Reads RIFF wave files: PCM of 8 to 32 bits in 1- to 4-byte containers,
// 32- and 64-bit float, MS ADPCM, IMA ADPCM, u-law and A-law, mono or
// stereo, any rate, also as WAVE_FORMAT_EXTENSIBLE.
#pragma once

#include <kiv/platform/windef.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv::platform::audio {

struct DecodedSound {
  int rate = 0;
  int channels = 0;            // 1 or 2
  std::vector<float> samples;  // interleaved, -1..1
  size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// True when the bytes begin as a RIFF wave file.
bool LooksLikeWave(const uint8_t* data, size_t size);

// S_OK, DMUS_E_LOADER_FORMATNOTSUPPORTED (an encoding or layout we do not
// play) or DMUS_E_UNSUPPORTED_STREAM (damaged); `why` says what was wrong.
HRESULT DecodeWave(const uint8_t* data, size_t size, DecodedSound& out, std::string& why);

}  // namespace kiv::platform::audio
