// What the tests of the device's knowledge of zero pixels write: surfaces big
// enough for the device to keep their memory once gone, and pixels that are
// never zero.
#pragma once

#include <cstdint>

namespace d3dtest {

constexpr unsigned kNoiseW = 256, kNoiseH = 128;
constexpr uint32_t kNoiseColour = 0xC0804020;

inline uint32_t Noise(int i) {
  uint32_t v = uint32_t(i) * 2654435761u;
  return (v ^ (v >> 13)) | 1;  // never zero
}

}  // namespace d3dtest
