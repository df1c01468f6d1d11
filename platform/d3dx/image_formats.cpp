/*
 * Unpacks TGA files and bit-field bitmaps into rows of ARGB words, top row first, at the size
 * given by a header probed beforehand. TGA pixels are expanded in file order into a buffer and
 * only then moved to their places, because a run may cross lines; bitmap lines go straight to
 * their final row. Both decoders resize the output only after their last check, so a call that
 * returns kResultInvalidData leaves it as it was.
 */
#include "platform/d3dx/image_formats.h"

#include <bit>
#include <cstring>

namespace kiv::platform::d3dx {
namespace {

using Bytes = std::span<const uint8_t>;


// Rounds to nearest, so 31 becomes exactly 255 and 16 becomes (4080 + 15) / 31 = 132.
uint32_t Expand5(uint32_t v) { return (v * 255 + 15) / 31; }

// One TGA colour value of `bits` bits to ARGB.
uint32_t TgaColour(const uint8_t* p, int bits, bool alphaBits) {
  switch (bits) {
    // The product repeats the byte in red, green and blue: 0x80 becomes 0x808080.
    case 8: return 0xFF000000u | p[0] * 0x010101u;
    case 15:
    case 16: {
      uint32_t v = uint32_t(p[0] | (p[1] << 8));
      // The top bit counts as alpha only in 16-bit values whose file declares alpha bits;
      // otherwise the pixel is opaque.
      uint32_t a = (bits == 16 && alphaBits) ? ((v & 0x8000) ? 0xFFu : 0u) : 0xFFu;
      return (a << 24) | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) |
             Expand5(v & 31);
    }
    case 24: return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    default: {  // 32
      uint32_t a = alphaBits ? p[3] : 0xFFu;
      return (a << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
  }
}

}  // namespace

HRESULT DecodeTga(Bytes d, const ImageHeader& header, std::vector<uint32_t>& out) {
  if (d.size() < 18) return kResultInvalidData;
  const uint8_t type = d[2], bpp = d[16], desc = d[17];
  const bool alphaBits = (desc & 0x0F) != 0;
  const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11;
  // Types 9 to 11 are the run-length forms of types 1 to 3.
  const bool rle = type >= 9;
  const size_t w = header.width, h = header.height;
  // The 18-byte header is followed by an identification field whose length is byte 0.
  size_t at = 18 + size_t(d[0]);

  // The colour map, decoded once; indices count from its first entry.
  std::vector<uint32_t> map;
  const uint32_t mapFirst = Le16(d, 3), mapLen = Le16(d, 5), mapBits = d[7];
  // A map may be present although the pixels do not use it; it is then only stepped over. A mapped
  // picture without one keeps an empty map, so its first index is refused.
  if (d[1] == 1) {
    size_t entryBytes = (mapBits + 7) / 8;
    if (at + mapLen * entryBytes > d.size()) return kResultInvalidData;
    if (mapped) {
      map.resize(mapLen);
      for (uint32_t i = 0; i < mapLen; ++i)
        map[i] = TgaColour(&d[at + i * entryBytes], int(mapBits), alphaBits || mapBits == 32);
    }
    at += mapLen * entryBytes;
  }

  const size_t pixelBytes = (bpp + 7) / 8;
  auto colour = [&](const uint8_t* p, uint32_t& argb) {
    if (mapped) {
      uint32_t index = pixelBytes == 1 ? p[0] : uint32_t(p[0] | (p[1] << 8));
      // The first test keeps the unsigned subtraction from wrapping. With mapFirst 16 and four
      // entries, index 18 reads map[2] and index 20 is refused.
      if (index < mapFirst || index - mapFirst >= map.size()) return false;
      argb = map[index - mapFirst];
    } else if (grey) {
      argb = ((pixelBytes == 2 ? uint32_t(p[1]) : 0xFFu) << 24) | p[0] * 0x010101u;
    } else {
      argb = TgaColour(p, bpp, alphaBits);
    }
    return true;
  };

  // Pixels in file order, a run possibly crossing lines; placed afterwards.
  std::vector<uint32_t> seq(w * h);
  size_t n = 0;
  while (n < seq.size()) {
    size_t count = 1;
    bool run = false;
    if (rle) {
      if (at >= d.size()) return kResultInvalidData;
      run = (d[at] & 0x80) != 0;
      // The low seven bits hold the count less one: 0x83 is a run of four pixels, 0x03 is four
      // separate ones.
      count = (d[at] & 0x7F) + 1u;
      ++at;
    }
    count = std::min(count, seq.size() - n);  // a last packet past the end is cut
    // Without run-length packets the whole picture is one literal packet, and the loop runs once.
    if (!rle) count = seq.size();
    // A run stores a single pixel. The count is already cut here, so a last literal packet needs
    // bytes only for the pixels kept.
    size_t need = run ? pixelBytes : pixelBytes * count;
    if (at + need > d.size()) return kResultInvalidData;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = &d[at + (run ? 0 : i * pixelBytes)];
      if (!colour(p, seq[n + i])) return kResultInvalidData;
    }
    at += need;
    n += count;
  }

  const bool topDown = (desc & 0x20) != 0, rightToLeft = (desc & 0x10) != 0;
  out.resize(w * h);
  for (size_t y = 0; y < h; ++y) {
    size_t row = topDown ? y : h - 1 - y;
    for (size_t x = 0; x < w; ++x) out[row * w + (rightToLeft ? w - 1 - x : x)] = seq[y * w + x];
  }
  return S_OK;
}

HRESULT DecodeBitfieldBmp(Bytes d, const ImageHeader& header, std::vector<uint32_t>& out) {
  if (d.size() < 54) return kResultInvalidData;
  const uint32_t hdr = Le32(d, 14), compression = Le32(d, 30), bpp = Le16(d, 28);
  if (hdr < 40 || (compression != 3 && compression != 6) || (bpp != 16 && bpp != 32))
    return kResultInvalidData;
  // Masks follow a 40-byte header, or are part of the larger ones.
  if (d.size() < 66) return kResultInvalidData;
  // The three colour masks lie at offset 54 for either header size, since 14 + 40 = 54. A fourth
  // mask left at zero makes the picture opaque.
  uint32_t masks[4] = {Le32(d, 54), Le32(d, 58), Le32(d, 62), 0};
  if ((hdr >= 56 || (hdr == 40 && compression == 6)) && d.size() >= 70) masks[3] = Le32(d, 66);
  // Shifted down, a single run plus one is a power of two: 0xF800 gives 0x1F, then 0x20. The
  // 64-bit one keeps a full 32-bit mask from wrapping to zero.
  for (uint32_t m : masks) {
    // A mask must be one run of bits.
    if (m && !std::has_single_bit((m >> std::countr_zero(m)) + 1ull)) return kResultInvalidData;
  }
  const bool topDown = int32_t(Le32(d, 22)) < 0;
  const size_t w = header.width, h = header.height;
  // Lines are padded to four bytes: three 16-bit pixels take 48 bits, hence 8 bytes.
  const size_t stride = (w * bpp + 31) / 32 * 4;
  const size_t offset = Le32(d, 10);
  // The offset is tested first so that the subtraction cannot wrap, and dividing by the stride
  // avoids a product of height and stride.
  if (offset > d.size() || (d.size() - offset) / stride < h) return kResultInvalidData;

  out.resize(w * h);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* line = &d[offset + y * stride];
    size_t row = topDown ? y : h - 1 - y;
    for (size_t x = 0; x < w; ++x) {
      uint32_t v = bpp == 16 ? uint32_t(line[2 * x] | (line[2 * x + 1] << 8))
                             : uint32_t(line[4 * x]) | (uint32_t(line[4 * x + 1]) << 8) |
                                   (uint32_t(line[4 * x + 2]) << 16) | (uint32_t(line[4 * x + 3]) << 24);
      uint32_t argb = 0;
      for (int c = 0; c < 4; ++c) {
        uint32_t m = masks[c];
        uint32_t channel;
        if (!m) {
          channel = c == 3 ? 0xFFu : 0u;
        } else {
          int shift = std::countr_zero(m);
          uint64_t max = (uint64_t(m) >> shift);
          // Scales any mask width to 0..255, rounding to nearest as Expand5 does. The product is
          // 64-bit because a wide mask times 255 exceeds 32 bits.
          channel = uint32_t((uint64_t((v & m) >> shift) * 255 + max / 2) / max);
        }
        static constexpr int kShift[4] = {16, 8, 0, 24};  // R G B A
        argb |= channel << kShift[c];
      }
      out[row * w + x] = argb;
    }
  }
  return S_OK;
}

}  // namespace kiv::platform::d3dx
