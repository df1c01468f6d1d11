// Helpers of the image loader tests: independent reference decodes, bytes
// fenced by inaccessible pages, and a time bound per decode.
#pragma once

#include "platform/d3dx/image_decode.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace loadtest {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
};

// libpng's own decode, expanded to 8-bit ARGB the way the loader expands.
bool ReferencePng(const std::filesystem::path& file, Picture& out);
// Plain P3 / P6 reader, maxval 255.
bool ReferencePpm(const std::filesystem::path& file, Picture& out);

// The file's bytes with a page that cannot be read right after the last one
// and right before the first, so that any read outside the file faults.
class FencedBytes {
 public:
  explicit FencedBytes(const std::string& bytes);
  ~FencedBytes();
  FencedBytes(const FencedBytes&) = delete;
  FencedBytes& operator=(const FencedBytes&) = delete;
  std::span<const uint8_t> span() const { return {m_data, m_size}; }

 private:
  uint8_t* m_map = nullptr;
  size_t m_mapSize = 0;
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

// Decodes from fenced bytes; fails the test when it takes over 10 seconds.
HRESULT TimedDecode(const std::filesystem::path& file, kiv::platform::d3dx::DecodedImage& out,
                    const kiv::platform::d3dx::DecodeLimits& limits = {});

// Pixels that differ, as "(x,y) got/want" text for the first few.
std::string PixelDiff(const Picture& want, const kiv::platform::d3dx::DecodedImage& got, int tolerance = 0);

}  // namespace loadtest
