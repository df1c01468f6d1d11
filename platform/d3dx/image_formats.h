// Decoders of our own, for what SDL2_image does not read: TGA in all its
// origins and grey with alpha, bit-field bitmaps with arbitrary masks, and
// DDS. The decoders take a header already probed and held to the limits.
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

// DDS: uncompressed pixels by their channel masks (8 to 32 bits, RGB,
// luminance or alpha alone) and DXT1 to DXT5. kResultInvalidData for other
// kinds (palettes, later block formats, the extended header) and for a damaged
// header; the probe reports the file's levels, capped at the full chain.
HRESULT ProbeDds(std::span<const uint8_t> data, ImageHeader& out);
// Level 0 into out.pixels and the levels after it that the file holds whole
// into out.mips; a first level cut short is kResultInvalidData.
HRESULT DecodeDds(std::span<const uint8_t> data, const ImageHeader& header, DecodedImage& out);

}  // namespace kiv::platform::d3dx
