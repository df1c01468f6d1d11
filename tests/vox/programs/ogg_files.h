// Ogg Vorbis fixtures made on the spot with libvorbisenc, and the reference
// decode (libvorbisfile read straight through) the players are held to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kivtest {

struct OggPart {
  int rate = 48000;
  int channels = 1;
  std::vector<float> samples;  // interleaved, -1..1
  std::vector<std::pair<std::string, std::string>> comments;
};

// One logical stream per part, chained one after the other.
void WriteOgg(const std::filesystem::path& file, const std::vector<OggPart>& parts,
              float quality = 0.3f);
std::vector<uint8_t> OggBytes(const std::vector<OggPart>& parts, float quality = 0.3f);

// A long file whose samples are made as they are encoded (never all held).
using SampleFunction = std::function<float(int64_t frame, int channel)>;
void WriteOggGenerated(const std::filesystem::path& file, int rate, int channels, int64_t frames,
                       const SampleFunction& sample, float quality = 0.0f);

// The whole file decoded as interleaved stereo (mono parts doubled); empty
// when it does not open.
std::vector<float> DecodeOggStereo(const std::filesystem::path& file);

// Resident memory of this process, in bytes.
size_t ResidentBytes();

}  // namespace kivtest
