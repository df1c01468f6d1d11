// What a font may cost is bounded whatever its file says: damaged vertical
// metrics cannot blow the em up past a few cell heights, and the glyphs a
// font keeps are bounded by their bytes, not only by their number.
#include <gtest/gtest.h>

#include "canvas.h"
#include "kiv_test.h"
#include "platform/gdi/font_internal.h"

#include <cstring>
#include <fstream>
#include <string>

using namespace fonttest;

namespace {

uint16_t Be16(const std::string& d, size_t at) {
  return uint16_t((uint8_t(d[at]) << 8) | uint8_t(d[at + 1]));
}
uint32_t Be32(const std::string& d, size_t at) { return (uint32_t(Be16(d, at)) << 16) | Be16(d, at + 2); }
void PutBe16(std::string& d, size_t at, uint16_t v) {
  d[at] = char(v >> 8);
  d[at + 1] = char(v);
}

// Where a table of a plain sfnt file starts; 0 when absent.
size_t TableAt(const std::string& d, const char* tag) {
  uint16_t n = Be16(d, 4);
  for (size_t i = 0; i < n && 12 + 16 * (i + 1) <= d.size(); ++i) {
    size_t rec = 12 + 16 * i;
    if (std::memcmp(&d[rec], tag, 4) == 0) return Be32(d, rec + 8);
  }
  return 0;
}

struct Patch {
  const char* name;
  int unitsPerEm;        // 0: as the file has it
  uint16_t winAscent, winDescent;
  int hheaAscent, hheaDescent;  // INT32_MIN: as the file has it
};

TEST(FontBounds, DamagedVerticalMetricsDoNotBlowUpTheEm) {
  // An installed TrueType face, copied and damaged.
  auto base = Acquire(MakeLogFont(14, "Arial"));
  ASSERT_TRUE(base);
  const std::string file = kiv::platform::gdi::GetMetrics(*base).file;
  std::string bytes = kivtest::ReadFile(file);
  if (bytes.size() < 12 || Be32(bytes, 0) != 0x00010000u || !TableAt(bytes, "OS/2") ||
      !TableAt(bytes, "head") || !TableAt(bytes, "hhea"))
    GTEST_SKIP() << file << " is not a plain TrueType file with OS/2, head and hhea tables";
  const int none = INT32_MIN;
  const Patch patches[] = {
      {"winAscent + winDescent = 1", 0, 1, 0, none, none},
      {"unitsPerEm 14609, winAscent + winDescent = 30", 14609, 20, 10, none, none},
      {"both tables tiny", 0, 1, 0, 1, 0},
      {"sound tables", 0, 0, 0, none, none},
  };
  kivtest::TempDir dir;
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    std::string d = bytes;
    const size_t os2 = TableAt(d, "OS/2"), head = TableAt(d, "head"), hhea = TableAt(d, "hhea");
    if (p.unitsPerEm) PutBe16(d, head + 18, uint16_t(p.unitsPerEm));
    if (p.winAscent || p.winDescent) {
      PutBe16(d, os2 + 74, p.winAscent);
      PutBe16(d, os2 + 76, p.winDescent);
    }
    if (p.hheaAscent != none) {
      PutBe16(d, hhea + 4, uint16_t(p.hheaAscent));
      PutBe16(d, hhea + 6, uint16_t(-p.hheaDescent));
    }
    const auto path = dir.path() / (std::string(p.name).substr(0, 10) + ".ttf");
    std::ofstream(path, std::ios::binary) << d;

    kiv::platform::gdi::FaceChoice choice;
    choice.primary.path = path.string();
    kiv::platform::gdi::Font font(MakeLogFont(14), std::move(choice));
    ASSERT_TRUE(font.ok());
    const auto m = kiv::platform::gdi::GetMetrics(font);
    EXPECT_EQ(m.height, 14);
    EXPECT_GT(m.emPixels, 3);
    EXPECT_LE(m.emPixels, 4 * 14);
    Canvas c(100, 30);
    Draw(font, c, "Ag", RECT{0, 0, 100, 30}, 0);
    // Two glyphs of a 14-pixel font: a few hundred bytes each.
    EXPECT_LT(kiv::platform::gdi::CachedGlyphBytes(font), size_t(64) << 10);
  }
}

TEST(FontBounds, KeptGlyphsAreBoundedByTheirBytes) {
  auto font = Acquire(MakeLogFont(1024, "MS Gothic"));
  ASSERT_TRUE(font);
  Canvas c(64, 64);
  size_t peak = 0, largestStep = 0, before = 0;
  // Distinct ideographs, one draw each, as a game drawing a long text at a
  // huge size would.
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 160; ++cp) {
    char utf8[4] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F)), 0};
    Draw(*font, c, utf8, RECT{0, 0, 64, 64}, DT_NOCLIP);
    const size_t now = kiv::platform::gdi::CachedGlyphBytes(*font);
    if (now > before) largestStep = std::max(largestStep, now - before);
    before = now;
    peak = std::max(peak, now);
  }
  // The glyphs are large enough to reach the bound well within the run...
  EXPECT_GT(largestStep, size_t(100) << 10);
  EXPECT_GT(peak, kiv::platform::gdi::kMaxGlyphCacheBytes / 2);
  // ...and the font never holds more than the bound and one draw's glyph.
  EXPECT_LE(peak, kiv::platform::gdi::kMaxGlyphCacheBytes + largestStep);
  EXPECT_GT(kiv::platform::gdi::RasterizedGlyphCount(*font), 0u);
}

}  // namespace
