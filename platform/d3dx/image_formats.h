// Decoders of our own, for what SDL2_image does not read: TGA in all its
// origins and grey with alpha, and bit-field bitmaps with arbitrary masks.
// Both take a header already probed and held to the limits.
#pragma once

#include "platform/d3dx/image_decode.h"

namespace kiv::platform::d3dx {

// Little-endian fields of image headers; the caller has checked the bounds.
inline uint16_t Le16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | (d[at + 1] << 8)); }
inline uint32_t Le32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) |
         (uint32_t(d[at + 3]) << 24);
}

HRESULT DecodeTga(std::span<const uint8_t> data, const ImageHeader& header, std::vector<uint32_t>& out);

// Uncompressed 16- or 32-bit bitmap with bit-field masks; kResultInvalidData
// for any other kind of bitmap.
HRESULT DecodeBitfieldBmp(std::span<const uint8_t> data, const ImageHeader& header,
                          std::vector<uint32_t>& out);

}  // namespace kiv::platform::d3dx
