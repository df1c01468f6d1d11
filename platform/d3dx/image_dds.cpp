// DDS files: the header, uncompressed pixels by their channel masks, and the
// DXT1 to DXT5 block formats, with the mip levels the file carries.
#include "platform/d3dx/image_formats.h"

#include <algorithm>
#include <bit>
#include <new>

namespace kiv::platform::d3dx {
namespace {

using Bytes = std::span<const uint8_t>;

constexpr size_t kHeaderEnd = 128;  // magic and the 124-byte header

// Header flags, pixel-format flags and caps the reader looks at.
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Volume = 0x200000;

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// How the pixels of one file are laid out.
struct Layout {
  bool block = false;       // DXT
  uint32_t blockBytes = 0;  // 8 for DXT1, 16 for the others
  uint32_t fourCc = 0;
  uint32_t bits = 0;        // uncompressed: bits per pixel
  uint32_t mask[4] = {};    // b, g, r, a; a luminance file has its mask in r
  bool luminance = false;
  uint32_t levels = 1;      // in the file, capped at the full chain
  PixelFormat format = PixelFormat::Unknown;
};

uint32_t ChainLength(uint32_t w, uint32_t h) {
  return uint32_t(std::bit_width(std::max(w, h)));
}

// The D3DFORMAT that the masks spell, Unknown when none does.
PixelFormat FormatOfMasks(const Layout& l) {
  const uint32_t b = l.mask[0], g = l.mask[1], r = l.mask[2], a = l.mask[3];
  struct Known {
    uint32_t bits, r, g, b, a;
    bool luminance;
    PixelFormat format;
  } known[] = {
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, PixelFormat::A8R8G8B8},
      {32, 0xFF0000, 0xFF00, 0xFF, 0, false, PixelFormat::X8R8G8B8},
      {24, 0xFF0000, 0xFF00, 0xFF, 0, false, PixelFormat::R8G8B8},
      {16, 0xF800, 0x7E0, 0x1F, 0, false, PixelFormat::R5G6B5},
      {16, 0x7C00, 0x3E0, 0x1F, 0x8000, false, PixelFormat::A1R5G5B5},
      {16, 0x7C00, 0x3E0, 0x1F, 0, false, PixelFormat::X1R5G5B5},
      {16, 0xF00, 0xF0, 0xF, 0xF000, false, PixelFormat::A4R4G4B4},
      {16, 0xF00, 0xF0, 0xF, 0, false, PixelFormat::X4R4G4B4},
      {16, 0xE0, 0x1C, 0x3, 0xFF00, false, PixelFormat::A8R3G3B2},
      {8, 0xE0, 0x1C, 0x3, 0, false, PixelFormat::R3G3B2},
      {8, 0, 0, 0, 0xFF, false, PixelFormat::A8},
      {8, 0xFF, 0, 0, 0, true, PixelFormat::L8},
      {16, 0xFF, 0, 0, 0xFF00, true, PixelFormat::A8L8},
      {8, 0xF, 0, 0, 0xF0, true, PixelFormat::A4L4},
  };
  for (const Known& k : known)
    if (k.bits == l.bits && k.luminance == l.luminance && k.r == r && k.a == a &&
        (l.luminance || (k.g == g && k.b == b)))
      return k.format;
  return PixelFormat::Unknown;
}

HRESULT ReadLayout(Bytes d, Layout& l) {
  if (d.size() < kHeaderEnd || Le32(d, 4) != 124) return kResultInvalidData;
  const uint32_t flags = Le32(d, 8), h = Le32(d, 12), w = Le32(d, 16);
  const uint32_t pf = Le32(d, 80), fourCc = Le32(d, 84), bits = Le32(d, 88);
  if (w == 0 || h == 0) return kResultInvalidData;
  l = Layout{};
  if (flags & kFlagMipCount) l.levels = std::clamp<uint32_t>(Le32(d, 28), 1, ChainLength(w, h));
  if (pf & kPfFourCc) {
    switch (fourCc) {
      case FourCc('D', 'X', 'T', '1'): l.format = PixelFormat::Dxt1; l.blockBytes = 8; break;
      case FourCc('D', 'X', 'T', '2'): l.format = PixelFormat::Dxt2; l.blockBytes = 16; break;
      case FourCc('D', 'X', 'T', '3'): l.format = PixelFormat::Dxt3; l.blockBytes = 16; break;
      case FourCc('D', 'X', 'T', '4'): l.format = PixelFormat::Dxt4; l.blockBytes = 16; break;
      case FourCc('D', 'X', 'T', '5'): l.format = PixelFormat::Dxt5; l.blockBytes = 16; break;
      default: return kResultInvalidData;  // later block formats and the extended header
    }
    l.block = true;
    l.fourCc = fourCc;
    return S_OK;
  }
  if (!(pf & (kPfRgb | kPfLuminance | kPfAlpha))) return kResultInvalidData;  // palettes and the like
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return kResultInvalidData;
  l.bits = bits;
  l.luminance = (pf & kPfLuminance) != 0;
  // Luminance comes in 8 or 16 bits, alpha alone in 8: no format has more.
  if (l.luminance && bits > 16) return kResultInvalidData;
  if (!l.luminance && !(pf & kPfRgb) && bits != 8) return kResultInvalidData;
  const uint32_t inPixel = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  for (int c = 0; c < 3; ++c) l.mask[c] = Le32(d, 100 - 4 * c) & inPixel;  // b at 100, g 96, r 92
  if (pf & (kPfAlphaPixels | kPfAlpha)) l.mask[3] = Le32(d, 104) & inPixel;
  if (l.luminance) {
    // Writers leave the luminance mask out, or put it where it cannot be:
    // the low byte is the luminance, the next the alpha.
    l.mask[0] = l.mask[1] = 0;
    if (l.mask[2] == 0) l.mask[2] = 0xFF & inPixel;
    if ((pf & kPfAlphaPixels) && l.mask[3] == 0 && bits >= 16) l.mask[3] = 0xFF00;
  } else if (pf & kPfRgb) {
    if ((l.mask[0] | l.mask[1] | l.mask[2]) == 0) return kResultInvalidData;
  } else {  // alpha only
    if (l.mask[3] == 0) l.mask[3] = 0xFF & inPixel;
  }
  l.format = FormatOfMasks(l);
  return S_OK;
}

uint64_t LevelBytes(const Layout& l, uint32_t w, uint32_t h) {
  if (l.block) return uint64_t((w + 3) / 4) * ((h + 3) / 4) * l.blockBytes;
  return uint64_t(w) * l.bits / 8 * h;
}

// A channel of `mask` widened to 8 bits, rounded.
struct Channel {
  uint32_t mask = 0, shift = 0, max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (m) {
      shift = uint32_t(std::countr_zero(m));
      max = m >> shift;
    }
  }
  uint32_t Of(uint32_t px, uint32_t absent) const {
    if (!mask) return absent;
    return uint32_t((uint64_t((px & mask) >> shift) * 255 + max / 2) / max);
  }
};

void DecodeUncompressed(Bytes src, const Layout& l, uint32_t w, uint32_t h, uint32_t* out) {
  const Channel b(l.mask[0]), g(l.mask[1]), r(l.mask[2]), a(l.mask[3]);
  const uint32_t bytes = l.bits / 8;
  const size_t row = size_t(w) * bytes;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t at = y * row + size_t(x) * bytes;
      uint32_t px = 0;
      for (uint32_t k = 0; k < bytes; ++k) px |= uint32_t(src[at + k]) << (8 * k);
      uint32_t alpha = a.Of(px, 255), red = r.Of(px, 0);
      uint32_t green = l.luminance ? red : g.Of(px, 0), blue = l.luminance ? red : b.Of(px, 0);
      out[size_t(y) * w + x] = alpha << 24 | red << 16 | green << 8 | blue;
    }
  }
}

uint32_t Expand565(uint16_t c) {
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// (wa * a + wb * b) / (wa + wb), channel by channel, alpha opaque.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  uint32_t out = 0xFF000000u;
  for (int s = 0; s < 24; s += 8)
    out |= (((a >> s & 0xFF) * wa + (b >> s & 0xFF) * wb) / (wa + wb)) << s;
  return out;
}

// The colour half of a block: four colours, or three and transparent black
// when DXT1 puts the smaller end first.
void ColourBlock(Bytes blk, bool dxt1, uint32_t texels[16]) {
  const uint16_t c0 = Le16(blk, 0), c1 = Le16(blk, 2);
  uint32_t colour[4] = {Expand565(c0), Expand565(c1), 0, 0};
  if (c0 > c1 || !dxt1) {
    colour[2] = Mix(colour[0], colour[1], 2, 1);
    colour[3] = Mix(colour[0], colour[1], 1, 2);
  } else {
    colour[2] = Mix(colour[0], colour[1], 1, 1);
    colour[3] = 0;
  }
  const uint32_t index = Le32(blk, 4);
  for (int i = 0; i < 16; ++i) texels[i] = colour[(index >> (2 * i)) & 3];
}

void ExplicitAlpha(Bytes blk, uint32_t texels[16]) {
  for (int i = 0; i < 16; ++i) {
    uint32_t a = (blk[size_t(i / 2)] >> (4 * (i % 2))) & 0xF;
    texels[i] = (texels[i] & 0x00FFFFFF) | (a * 17) << 24;
  }
}

void InterpolatedAlpha(Bytes blk, uint32_t texels[16]) {
  const uint32_t a0 = blk[0], a1 = blk[1];
  uint32_t alpha[8] = {a0, a1};
  if (a0 > a1) {
    for (uint32_t k = 2; k < 8; ++k) alpha[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
  } else {
    for (uint32_t k = 2; k < 6; ++k) alpha[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  uint64_t index = 0;
  for (int k = 0; k < 6; ++k) index |= uint64_t(blk[size_t(2 + k)]) << (8 * k);
  for (int i = 0; i < 16; ++i)
    texels[i] = (texels[i] & 0x00FFFFFF) | alpha[(index >> (3 * i)) & 7] << 24;
}

// DXT2 and DXT4 hold colours multiplied by their alpha; the texture holds
// them straight.
uint32_t Unpremultiply(uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 0) return 0;
  uint32_t out = a << 24;
  for (int s = 0; s < 24; s += 8) out |= std::min<uint32_t>(255, ((c >> s & 0xFF) * 255 + a / 2) / a) << s;
  return out;
}

void DecodeBlocks(Bytes src, const Layout& l, uint32_t w, uint32_t h, uint32_t* out) {
  const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  const bool dxt1 = l.format == PixelFormat::Dxt1;
  const bool premultiplied = l.format == PixelFormat::Dxt2 || l.format == PixelFormat::Dxt4;
  const bool explicitAlpha = l.format == PixelFormat::Dxt2 || l.format == PixelFormat::Dxt3;
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      Bytes blk = src.subspan((size_t(by) * bw + bx) * l.blockBytes, l.blockBytes);
      uint32_t texels[16];
      if (dxt1) {
        ColourBlock(blk, true, texels);
      } else {
        ColourBlock(blk.subspan(8), false, texels);
        if (explicitAlpha)
          ExplicitAlpha(blk, texels);
        else
          InterpolatedAlpha(blk, texels);
      }
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x < w && y < h) out[size_t(y) * w + x] = premultiplied ? Unpremultiply(texels[i]) : texels[i];
      }
    }
  }
}

}  // namespace

HRESULT ProbeDds(std::span<const uint8_t> data, ImageHeader& out) {
  Layout l;
  if (HRESULT hr = ReadLayout(data, l); FAILED(hr)) return hr;
  out = ImageHeader{};
  out.width = Le32(data, 16);
  out.height = Le32(data, 12);
  const uint32_t depth = Le32(data, 24);
  if ((Le32(data, 112) & kCaps2Volume) && depth > 1) out.depth = depth;
  out.mipLevels = l.levels;
  out.format = l.format;
  out.fileFormat = FileFormat::Dds;
  return S_OK;
}

HRESULT DecodeDds(std::span<const uint8_t> data, const ImageHeader& header, DecodedImage& out) {
  Layout l;
  if (HRESULT hr = ReadLayout(data, l); FAILED(hr)) return hr;
  Bytes rest = data.subspan(kHeaderEnd);
  uint32_t w = header.width, h = header.height;
  // A volume's first level holds every slice; its second level lies past
  // them all, so only the first slice is read.
  const uint32_t levels = header.depth > 1 ? 1 : l.levels;
  try {
    for (uint32_t level = 0; level < levels; ++level) {
      const uint64_t bytes = LevelBytes(l, w, h);
      if (bytes > rest.size()) {
        // The first level must be whole; smaller levels cut off are made
        // from the ones before, as for a file without them.
        if (level == 0) return kResultInvalidData;
        break;
      }
      std::vector<uint32_t> pixels(size_t(w) * h);
      if (l.block)
        DecodeBlocks(rest, l, w, h, pixels.data());
      else
        DecodeUncompressed(rest, l, w, h, pixels.data());
      if (level == 0)
        out.pixels = std::move(pixels);
      else
        out.mips.push_back(std::move(pixels));
      rest = rest.subspan(size_t(bytes));
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
  } catch (const std::bad_alloc&) {
    out = DecodedImage{};
    return E_OUTOFMEMORY;
  }
  out.header = header;
  return S_OK;
}

}  // namespace kiv::platform::d3dx
