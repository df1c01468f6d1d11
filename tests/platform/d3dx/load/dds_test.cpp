// DDS files through the decoder: pixels of every layout by the definitions
// of their masks and blocks, the levels a file carries, damaged headers and
// cut files read from fenced bytes, and the corpus's files.
#include "kiv_test.h"
#include "load_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <map>

namespace fs = std::filesystem;
using kiv::platform::d3dx::DecodedImage;
using kiv::platform::d3dx::DecodeImage;
using kiv::platform::d3dx::FileFormat;
using kiv::platform::d3dx::PixelFormat;
using namespace loadtest;

namespace {

// The first result is expected for content that cannot be decoded, the second for a size beyond
// the limit.
constexpr HRESULT kInvalidData = kiv::platform::d3dx::kResultInvalidData;
constexpr HRESULT kInvalidCall = kiv::platform::d3dx::kResultInvalidCall;

// Bits of the pixel format's flags. kAlphaPixels is combined with kRgb or kLuminance, while
// kAlphaOnly and kFourCc are used alone here.
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kRgb = 0x40,
                   kLuminance = 0x20000;

// s must have at least four characters. On a little-endian host the first letter lands in the low
// byte, so Put32 writes the letters back in their order.
uint32_t FourCc(const char* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}

// Appends v low byte first, independent of the host's byte order.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// The defaults describe a valid 4 x 4 file of 32-bit pixels without alpha, which takes 64 bytes of
// data. Tests change just the fields they are about.
struct DdsHeader {
  uint32_t width = 4, height = 4;
  uint32_t pfFlags = kRgb, fourCc = 0, bits = 32;
  uint32_t r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0;
  uint32_t mips = 0;  // 0: no mip count in the header
  // Changes the number written, not the length of the header: Dds still produces 128 bytes before
  // the data.
  uint32_t headerSize = 124;
};

// A DDS file: magic, the 124-byte header, then `data`.
std::string Dds(const DdsHeader& h, const std::string& data) {
  std::string s = "DDS ";
  Put32(s, h.headerSize);
  // The flag for a mip count is set only when there is one, so mips = 0 gives a file that makes no
  // claim about levels.
  Put32(s, 0x1007 | (h.mips ? 0x20000u : 0u));  // caps, height, width, pixel format
  // DDS stores the height before the width.
  Put32(s, h.height);
  Put32(s, h.width);
  Put32(s, 0);  // pitch
  Put32(s, 0);  // depth
  Put32(s, h.mips);
  for (int i = 0; i < 11; ++i) Put32(s, 0);
  // The size of the pixel format part, which is these eight 32-bit fields, this one included.
  Put32(s, 32);
  Put32(s, h.pfFlags);
  Put32(s, h.fourCc);
  Put32(s, h.bits);
  Put32(s, h.r);
  Put32(s, h.g);
  Put32(s, h.b);
  Put32(s, h.a);
  Put32(s, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(s, 0);
  // The magic and 31 fields of four bytes. A field added or lost above would shift all that
  // follows, so it is caught here.
  EXPECT_EQ(s.size(), 128u);
  return s + data;
}

std::string Repeat(const std::string& pixel, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += pixel;
  return out;
}

// Decodes from a fenced copy of the bytes. The copy is gone when this returns, so whatever the
// tests read from out must not point into it.
HRESULT Decode(const std::string& bytes, DecodedImage& out) {
  FencedBytes fenced(bytes);
  return DecodeImage(fenced.span(), {}, out);
}

// Eight digits with leading zeros, so that a missing alpha shows up in a failure message.
std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", unsigned(v));
  return s;
}

// A channel of `bits` bits holding v, widened to 8 bits by its definition.
uint32_t Widen(uint32_t v, int bits) { return uint32_t(std::lround(v * 255.0 / ((1 << bits) - 1))); }

// Each case is one pixel repeated over a 3 x 2 image. Missing alpha reads as 255, luminance goes
// to all three colours, and alpha alone comes with black. For R5G6B5 the bytes 10 84 are 0x8410,
// which is 16, 32, 16, widened to 0xFF848284.
TEST(Dds, UncompressedPixelsByTheirMasks) {
  struct Case {
    const char* what;
    uint32_t pfFlags, bits, r, g, b, a;
    std::string pixel;  // one pixel's bytes, little-endian
    uint32_t want;
    PixelFormat format;
  } cases[] = {
      {"A8R8G8B8", kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, "\x44\x33\x22\x11",
       0x11223344, PixelFormat::A8R8G8B8},
      {"X8R8G8B8", kRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, "\x44\x33\x22\x11", 0xFF223344,
       PixelFormat::X8R8G8B8},
      {"A8B8G8R8, by its masks", kRgb | kAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000,
       "\x44\x33\x22\x11", 0x11443322, PixelFormat::Unknown},
      {"R8G8B8", kRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, std::string("\x33\x22\x11", 3), 0xFF112233,
       PixelFormat::R8G8B8},
      {"R5G6B5", kRgb, 16, 0xF800, 0x7E0, 0x1F, 0, "\x10\x84",  // r 16, g 32, b 16
       0xFF000000 | Widen(16, 5) << 16 | Widen(32, 6) << 8 | Widen(16, 5), PixelFormat::R5G6B5},
      {"X1R5G5B5", kRgb, 16, 0x7C00, 0x3E0, 0x1F, 0, "\x45\x7A",  // r 30, g 18, b 5
       0xFF000000 | Widen(30, 5) << 16 | Widen(18, 5) << 8 | Widen(5, 5), PixelFormat::X1R5G5B5},
      {"A1R5G5B5, alpha clear", kRgb | kAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, "\x45\x7A",
       Widen(30, 5) << 16 | Widen(18, 5) << 8 | Widen(5, 5), PixelFormat::A1R5G5B5},
      {"A4R4G4B4", kRgb | kAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000, "\xA5\x70",  // a 7, r 0, g 10, b 5
       Widen(7, 4) << 24 | Widen(10, 4) << 8 | Widen(5, 4), PixelFormat::A4R4G4B4},
      {"R3G3B2", kRgb, 8, 0xE0, 0x1C, 0x3, 0, "\x9E",  // r 4, g 7, b 2
       0xFF000000 | Widen(4, 3) << 16 | Widen(7, 3) << 8 | Widen(2, 2), PixelFormat::R3G3B2},
      {"L8", kLuminance, 8, 0xFF, 0, 0, 0, "\x80", 0xFF808080, PixelFormat::L8},
      {"L8 with its mask out of the pixel", kLuminance, 8, 0xFF000000, 0xFF000000, 0xFF000000, 0,
       "\x80", 0xFF808080, PixelFormat::L8},
      {"A8L8", kLuminance | kAlphaPixels, 16, 0xFF, 0, 0, 0xFF00, "\x40\x80", 0x80404040,
       PixelFormat::A8L8},
      {"A4L4", kLuminance | kAlphaPixels, 8, 0xF, 0, 0, 0xF0, "\x3C",  // a 3, l 12
       Widen(3, 4) << 24 | Widen(12, 4) * 0x010101u, PixelFormat::A4L4},
      {"A8", kAlphaOnly, 8, 0, 0, 0, 0xFF, "\x7F", 0x7F000000, PixelFormat::A8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DdsHeader h;
    // With a width of 3 a row of 24-bit pixels takes 9 bytes. The data has no padding, so a
    // decoder that expected rows in multiples of four would run out of bytes.
    h.width = 3, h.height = 2;
    h.pfFlags = c.pfFlags, h.bits = c.bits, h.r = c.r, h.g = c.g, h.b = c.b, h.a = c.a;
    // Guards the table itself: a literal with a zero byte in it would end there and give too short
    // a pixel.
    ASSERT_EQ(c.pixel.size(), c.bits / 8);
    DecodedImage img;
    ASSERT_EQ(Decode(Dds(h, Repeat(c.pixel, 6)), img), S_OK);
    EXPECT_EQ(img.header.fileFormat, FileFormat::Dds);
    // A layout without a name of its own here, such as the A8B8G8R8 case, is reported as Unknown
    // but still decoded by its masks.
    EXPECT_EQ(img.header.format, c.format);
    EXPECT_EQ(img.header.width, 3u);
    EXPECT_EQ(img.header.height, 2u);
    ASSERT_EQ(img.pixels.size(), 6u);
    for (uint32_t p : img.pixels) EXPECT_EQ(Hex(p), Hex(c.want));
    EXPECT_TRUE(img.mips.empty());
  }
}

// One 4 x 4 block: texel i takes index i % 4 (colours) and the alpha index
// the case gives.
std::string ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices = 0xE4E4E4E4) {
  std::string s;
  // Both end colours are stored low byte first, colour 0 before colour 1. Their order matters in
  // DXT1, where it selects the block's mode.
  s.push_back(char(c0 & 0xFF)), s.push_back(char(c0 >> 8));
  s.push_back(char(c1 & 0xFF)), s.push_back(char(c1 >> 8));
  // E4 is 11 10 01 00 in binary. The lowest pair belongs to the leftmost texel.
  Put32(s, indices);  // by default 0, 1, 2, 3 along every row
  return s;
}

TEST(Dds, DxtBlocksAsTheFormatsDefineThem) {
  // As numbers red is the larger. Red first gives a DXT1 block four colours, blue first gives it
  // three and transparent black.
  const uint16_t red = 0xF800, blue = 0x001F;
  // Two thirds of one end and one third of the other, per channel.
  const uint32_t redThird = 0xFFAA0055, blueThird = 0xFF5500AA, half = 0xFF7F007F;
  std::string explicitAlpha;  // texel i has alpha i (of 15)
  // Two texels share a byte, the earlier one in the low four bits: the first byte is 0x10, for
  // alphas 0 and 1.
  for (int i = 0; i < 8; ++i) explicitAlpha.push_back(char((2 * i) | (2 * i + 1) << 4));
  // DXT5 alpha: ends, then 3-bit indices; texel i takes index i % 8.
  auto interpolated = [](uint8_t a0, uint8_t a1) {
    std::string s{char(a0), char(a1)};
    uint64_t idx = 0;
    // Sixteen 3-bit indices fill 48 bits, with texel 0 lowest, and are then written as six bytes
    // from the low end.
    for (int i = 0; i < 16; ++i) idx |= uint64_t(i % 8) << (3 * i);
    for (int k = 0; k < 6; ++k) s.push_back(char((idx >> (8 * k)) & 0xFF));
    return s;
  };
  struct Case {
    const char* what;
    const char* fourCc;
    std::string block;
    std::function<uint32_t(int)> want;  // texel i
  } cases[] = {
      {"DXT1, four colours", "DXT1", ColourBlock(red, blue),
       [&](int i) { return std::array{0xFFFF0000u, 0xFF0000FFu, redThird, blueThird}[i % 4]; }},
      {"DXT1, three colours and transparent black", "DXT1", ColourBlock(blue, red),
       [&](int i) { return std::array{0xFF0000FFu, 0xFFFF0000u, half, 0u}[i % 4]; }},
      {"DXT3: explicit alpha, always four colours", "DXT3", explicitAlpha + ColourBlock(blue, red),
       [&](int i) {
         // Blue first would mean three colours in DXT1. Here index 3 must still be a blend,
         // because the colours of a DXT3 block have just one mode.
         uint32_t c = std::array{0xFF0000FFu, 0xFFFF0000u, blueThird, redThird}[i % 4];
         // Widens four bits to eight: 15 * 17 = 255, and 1 becomes 17.
         return (c & 0xFFFFFF) | uint32_t(i * 17) << 24;
       }},
      {"DXT5: eight alphas", "DXT5", interpolated(255, 0) + ColourBlock(red, blue),
       [&](int i) {
         const uint32_t k = uint32_t(i % 8);
         // The first end is larger, so six values lie between the ends. Index 2 gives 6 * 255 / 7
         // = 218 and index 7 gives 36, both rounded down.
         uint32_t a = k == 0 ? 255 : k == 1 ? 0 : (8 - k) * 255 / 7;  // weights (8 - k) : (k - 1)
         return (std::array{0xFFFF0000u, 0xFF0000FFu, redThird, blueThird}[i % 4] & 0xFFFFFF) | a << 24;
       }},
      {"DXT5: six alphas, 0 and 255", "DXT5", interpolated(0, 255) + ColourBlock(red, blue),
       [&](int i) {
         const uint32_t k = uint32_t(i % 8);
         // The first end is not larger, so only four values lie between: 51, 102, 153 and 204 for
         // indices 2 to 5. Indices 6 and 7 are the fixed 0 and 255.
         uint32_t a = k == 0 ? 0 : k == 1 ? 255 : k < 6 ? (k - 1) * 255 / 5 : k == 6 ? 0 : 255;
         return (std::array{0xFFFF0000u, 0xFF0000FFu, redThird, blueThird}[i % 4] & 0xFFFFFF) | a << 24;
       }},
      // Premultiplied: red 15 of 31 (123 of 255) under alpha 128 is 245 straight.
      {"DXT4: premultiplied, made straight", "DXT4",
       std::string{char(128), char(128), 0, 0, 0, 0, 0, 0} + ColourBlock(0x7800, 0x7800),
       [&](int) { return 0x80F50000u; }},
      {"DXT2: clear texels stay black", "DXT2",
       std::string(8, '\0') + ColourBlock(red, red), [&](int) { return 0u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DdsHeader h;
    h.pfFlags = kFourCc;
    // The default 4 x 4 size makes the image exactly one block.
    h.fourCc = FourCc(c.fourCc);
    h.bits = 0;
    DecodedImage img;
    ASSERT_EQ(Decode(Dds(h, c.block), img), S_OK);
    // The format's enum value for a block format is the FourCC number itself.
    EXPECT_EQ(uint32_t(img.header.format), FourCc(c.fourCc));
    ASSERT_EQ(img.pixels.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Hex(img.pixels[size_t(i)]), Hex(c.want(i))) << i;
  }
  // A size that is no multiple of four: the blocks' texels outside are left out.
  DdsHeader h;
  // 5 x 3 needs two blocks side by side, one red and one blue. The second contributes column 4
  // alone, and the bottom row of both is dropped, leaving 15 pixels.
  h.width = 5, h.height = 3, h.pfFlags = kFourCc, h.fourCc = FourCc("DXT1"), h.bits = 0;
  DecodedImage img;
  ASSERT_EQ(Decode(Dds(h, ColourBlock(red, red, 0) + ColourBlock(blue, blue, 0)), img), S_OK);
  ASSERT_EQ(img.pixels.size(), 15u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(Hex(img.pixels[size_t(y * 5 + x)]), Hex(x < 4 ? 0xFFFF0000u : 0xFF0000FFu))
          << x << "," << y;
}

TEST(Dds, TheFilesOwnMipLevels) {
  // 4 x 2, 2 x 1, 1 x 1, each level one colour of its own.
  DdsHeader h;
  h.width = 4, h.height = 2, h.mips = 3, h.pfFlags = kRgb | kAlphaPixels, h.a = 0xFF000000;
  // 8 + 2 + 1 pixels, 44 bytes in all. The bytes of a pixel run from blue to alpha, so 01 02 03 04
  // reads as 0x04030201.
  const std::string levels =
      Repeat("\x01\x02\x03\x04", 8) + Repeat("\x05\x06\x07\x08", 2) + std::string("\x09\x0A\x0B\x0C");
  struct Case {
    const char* what;
    uint32_t mips;
    // One byte is enough to spoil the 1 x 1 level, which has just four.
    size_t cut;  // bytes left off the end
    size_t levels;
  } cases[] = {
      {"all three", 3, 0, 3},
      {"more than the chain holds: capped", 9, 0, 3},
      {"the last level cut short: left out", 3, 1, 2},
      {"no mip count in the header", 0, 0, 1},
  };
  const uint32_t colours[3] = {0x04030201, 0x08070605, 0x0C0B0A09};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.mips = c.mips;
    std::string file = Dds(h, levels);
    file.resize(file.size() - c.cut);
    DecodedImage img;
    ASSERT_EQ(Decode(file, img), S_OK);
    // The header's count is capped by the chain but not lowered for a level that was cut off. In
    // the third case it says 3 while two levels were read.
    EXPECT_EQ(img.header.mipLevels, c.mips ? 3u : 1u);
    // mips leaves out the first level, which is in pixels. mips[k] is therefore level k + 1.
    ASSERT_EQ(img.mips.size(), c.levels - 1);
    for (uint32_t p : img.pixels) EXPECT_EQ(p, colours[0]);
    for (size_t k = 0; k < img.mips.size(); ++k) {
      EXPECT_EQ(img.mips[k].size(), k == 0 ? 2u : 1u);
      for (uint32_t p : img.mips[k]) EXPECT_EQ(p, colours[k + 1]) << "level " << k + 1;
    }
  }
}

TEST(Dds, DamagedHeadersAreRefused) {
  // 16 pixels, exactly what the default header asks for, so each refusal comes from the one change
  // its case makes.
  const std::string pixels = Repeat("\x01\x02\x03\x04", 16);
  struct Case {
    const char* what;
    // Gets a header with the defaults. Height 5 then needs 80 bytes against 64, and a 16 x 16 DXT5
    // image needs 16 blocks of 16 bytes. Width 8192 lacks data too, but must be reported as too
    // large, so the limit is judged first.
    std::function<void(DdsHeader&)> change;
    HRESULT result;
  } cases[] = {
      {"header size not 124", [](DdsHeader& h) { h.headerSize = 100; }, kInvalidData},
      {"no width", [](DdsHeader& h) { h.width = 0; }, kInvalidData},
      {"no height", [](DdsHeader& h) { h.height = 0; }, kInvalidData},
      {"wider than the device", [](DdsHeader& h) { h.width = 8192; }, kInvalidCall},
      {"an unknown block format", [](DdsHeader& h) { h.pfFlags = kFourCc, h.fourCc = FourCc("ATI2"); },
       kInvalidData},
      {"the extended header", [](DdsHeader& h) { h.pfFlags = kFourCc, h.fourCc = FourCc("DX10"); },
       kInvalidData},
      {"a palette", [](DdsHeader& h) { h.pfFlags = 0x20, h.bits = 8; }, kInvalidData},
      {"12 bits a pixel", [](DdsHeader& h) { h.bits = 12; }, kInvalidData},
      {"no colour mask", [](DdsHeader& h) { h.r = h.g = h.b = 0; }, kInvalidData},
      {"24-bit luminance", [](DdsHeader& h) { h.pfFlags = kLuminance, h.bits = 24; }, kInvalidData},
      {"16-bit alpha alone", [](DdsHeader& h) { h.pfFlags = kAlphaOnly, h.bits = 16; }, kInvalidData},
      {"more pixels than the file holds", [](DdsHeader& h) { h.height = 5; }, kInvalidData},
      {"a block file without its blocks",
       [](DdsHeader& h) { h.width = h.height = 16, h.pfFlags = kFourCc, h.fourCc = FourCc("DXT5"); },
       kInvalidData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DdsHeader h;
    c.change(h);
    DecodedImage img;
    EXPECT_EQ(Decode(Dds(h, pixels), img), c.result);
    // A refused file must leave no partial image behind.
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_TRUE(img.mips.empty());
  }
}

// Every length of a file with levels, from bytes fenced on both sides: the
// decode reads inside them, and succeeds exactly when the first level is whole.
TEST(Dds, EveryCutOfAFileEndsCleanly) {
  // The empty string stands for the uncompressed case and keeps the default pixel format.
  for (const char* fourCc : {"DXT1", "DXT5", ""}) {
    SCOPED_TRACE(*fourCc ? fourCc : "A8R8G8B8");
    DdsHeader h;
    h.width = 8, h.height = 8, h.mips = 4;
    size_t level0 = 8 * 8 * 4;
    if (*fourCc) {
      h.pfFlags = kFourCc, h.fourCc = FourCc(fourCc), h.bits = 0;
      // 8 x 8 is four blocks, of 8 bytes each in DXT1 and 16 in DXT5. The first level is therefore
      // whole from 160 bytes on, or from 192, against 384 uncompressed.
      level0 = std::string(fourCc) == "DXT1" ? 4 * 8 : 4 * 16;
    }
    // 400 bytes are more than the longest chain, 85 pixels or 340 bytes. The cuts thus fall in the
    // header, in each level and in the unused bytes after them.
    std::string file = Dds(h, Repeat("\x5A\xA5\x3C\xC3", 100));
    for (size_t n = 0; n <= file.size(); ++n) {
      DecodedImage img;
      HRESULT hr = Decode(file.substr(0, n), img);
      // A cut inside a later level still succeeds, as that level is just left out.
      EXPECT_EQ(hr, n >= 128 + level0 ? S_OK : kInvalidData) << n << " bytes";
      if (hr == S_OK) EXPECT_EQ(img.pixels.size(), 64u);
    }
  }
}

TEST(Dds, CorpusFilesDecodeOrAreRefused) {
  KIV_REQUIRE_CORPUS();
  const fs::path dir = kivtest::CorpusDir() / "images" / "pillow" / "dds";
  // Entries for refused files give the result alone. Their other fields keep the defaults and are
  // not compared.
  struct Want {
    HRESULT result;
    uint32_t width = 0, height = 0, levels = 0;  // read levels, the first among them
    PixelFormat format = PixelFormat::Unknown;
  };
  // The table has to match the folder both ways: a file it does not list fails in the loop, and
  // one it lists but the folder lacks fails the count after it.
  const std::map<std::string, Want> table = {
      {"DXGI_FORMAT_BC7_UNORM_SRGB.dds", {kInvalidData}},  // the extended header
      {"DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds", {kInvalidData}},
      {"bc1.dds", {kInvalidData}},
      {"bc4u.dds", {kInvalidData}},
      {"bc5u.dds", {kInvalidData}},
      {"bc7-argb-8bpp_MipMaps-1.dds", {kInvalidData}},
      {"bgr15.dds", {S_OK, 128, 128, 1, PixelFormat::X1R5G5B5}},
      {"dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", {S_OK, 256, 256, 1, PixelFormat::Dxt1}},
      {"dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", {S_OK, 256, 256, 1, PixelFormat::Dxt3}},
      {"dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", {S_OK, 256, 256, 1, PixelFormat::Dxt5}},
      {"dxt5-colorblock-alpha-issue-4142.dds", {S_OK, 4, 4, 1, PixelFormat::Dxt5}},
      {"hopper.dds", {S_OK, 128, 128, 8, PixelFormat::R8G8B8}},
      {"palette.dds", {kInvalidData}},
      {"timeout-041dd17dfde800360a47a172269df127af138c6b.dds", {kInvalidData}},
      {"timeout-52d106579505547091ef69b58341351a37c23e31.dds", {kInvalidData}},
      {"timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds", {kInvalidData}},
      {"timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds", {kInvalidData}},
      {"uncompressed_l.dds", {S_OK, 128, 128, 1, PixelFormat::L8}},
      {"uncompressed_la.dds", {S_OK, 128, 128, 1, PixelFormat::A8L8}},
      {"unimplemented_dxgi_format.dds", {kInvalidData}},
      {"unimplemented_pfflags.dds", {kInvalidData}},
      {"unimplemented_pixel_format.dds", {kInvalidData}},
      {"unsupported_bitcount.dds", {kInvalidData}},
      {"zero_mask_totals.dds", {kInvalidData}},
  };
  size_t seen = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    auto it = table.find(name);
    if (it == table.end()) {
      ADD_FAILURE() << "a corpus file the table does not know";
      continue;
    }
    ++seen;
    const Want& w = it->second;
    DecodedImage img;
    // Ends the test at the first wrong result, so the files after it in the folder are not
    // checked.
    ASSERT_EQ(TimedDecode(e.path(), img), w.result);
    if (FAILED(w.result)) continue;
    EXPECT_EQ(img.header.width, w.width);
    EXPECT_EQ(img.header.height, w.height);
    EXPECT_EQ(img.header.format, w.format);
    EXPECT_EQ(img.pixels.size(), size_t(w.width) * w.height);
    // levels counts what was actually read, so the first level, kept apart in pixels, is added.
    EXPECT_EQ(img.mips.size() + 1, w.levels);
  }
  EXPECT_EQ(seen, table.size());

  // hopper's levels are its own bytes: blue, green, red in each pixel.
  const std::string raw = kivtest::ReadFile(dir / "hopper.dds");
  DecodedImage hopper;
  ASSERT_EQ(TimedDecode(dir / "hopper.dds", hopper), S_OK);
  // The pixels begin after the 128 bytes of magic and header. The image is square, so one side is
  // enough to give each level's size.
  size_t at = 128, w = 128;
  // Runs over the first level and all of mips, with sides 128, 64 and so on down to 1.
  for (size_t level = 0; level <= hopper.mips.size(); ++level, w /= 2) {
    const auto& px = level == 0 ? hopper.pixels : hopper.mips[level - 1];
    ASSERT_EQ(px.size(), w * w) << "level " << level;
    // at is never reset: the levels follow each other directly, three bytes a pixel and no padding
    // between rows.
    for (size_t i = 0; i < px.size(); ++i, at += 3) {
      // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
      // extend its sign over the other channels.
      uint32_t want = 0xFF000000u | uint32_t(uint8_t(raw[at + 2])) << 16 |
                      uint32_t(uint8_t(raw[at + 1])) << 8 | uint8_t(raw[at]);
      ASSERT_EQ(Hex(px[i]), Hex(want)) << "level " << level << " pixel " << i;
    }
  }
  // The levels must use up the file: 21845 pixels of three bytes and the 128 before them make
  // 65663 bytes.
  EXPECT_EQ(at, raw.size());
}

}  // namespace
