// Font files from outside: valid ones are used by their family name; damaged
// ones are refused, or drawn with bounded memory and without a crash.
#include <gtest/gtest.h>

#include "canvas.h"
#include "kiv_test.h"

#include <fstream>
#include <string>

using namespace fonttest;
namespace fs = std::filesystem;

namespace {

// Draws Latin and Japanese text with every face the file added.
void DrawWithFamily(const std::string& family) {
  // The sign of the height picks the rule: 14 and 200 ask for a cell of that many pixels, -40 for
  // an em of 40, whose cell is taller still.
  for (int h : {14, -40, 200}) {
    auto f = Acquire(MakeLogFont(h, family.c_str(), 0, 0, 1, 1));
    // A fatal assertion leaves only this helper, so the calling test goes on with its next family
    // and its cleanup.
    ASSERT_TRUE(f) << family;
    Canvas c(400, 260);
    // The string mixes letters, kana, a line break, a tab and an '&' prefix so that one call runs
    // through wrapping, tab stops and underlining. No pixels are checked: returning at all is the
    // result.
    Draw(*f, c, "Glyphs AaBb 0123 日本語テキスト\n\t&x", RECT{0, 0, 400, 260},
         DT_WORDBREAK | DT_EXPANDTABS);
  }
}

TEST(FontCorpus, ValidFontsAreUsedByTheirFamilyName) {
  KIV_REQUIRE_CORPUS();
  const fs::path dir = kivtest::CorpusDir() / "fonts";
  struct Case {
    const char* file;
    const char* family;
  } const cases[] = {
      {"tuffy.ttf", "Tuffy"},
      {"NotoSerifJP-Regular.subset.ttf", "Noto Serif JP"},
      {"pillow/DejaVuSans-24-1-stripped.ttf", "DejaVu Sans"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.file).string();
    ASSERT_EQ(AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr), 1) << c.file;
    auto f = Acquire(MakeLogFont(14, c.family));
    ASSERT_TRUE(f) << c.file;
    // The family name alone proves little, since an installed DejaVu Sans would also answer to it.
    // The path shows that the added file was chosen.
    EXPECT_EQ(kiv::platform::gdi::GetMetrics(*f).file, path);
    EXPECT_EQ(kiv::platform::gdi::GetMetrics(*f).height, 14);
    Canvas cv(300, 20);
    Draw(*f, cv, "Abc", RECT{0, 0, 300, 20}, 0);
    EXPECT_GT(cv.CountInk(), 10) << c.file;
    EXPECT_TRUE(RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr));
    // The single registration is gone after the first removal, so a second one has to fail.
    EXPECT_FALSE(RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr));
    kiv::platform::gdi::TrimFontCache();
  }
}

TEST(FontCorpus, DamagedFontsAreRefusedOrDrawnSafely) {
  KIV_REQUIRE_CORPUS();
  const fs::path dir = kivtest::CorpusDir() / "fonts" / "pillow";
  int refused = 0;
  for (const char* name : {"fuzz_font-5203009437302784",
                           "oom-4da0210eb7081b0bf15bf16cc4c52ce02c1e1bbc.ttf",
                           "oom-e8e927ba6c0d38274a37c1567560eb33baf74627.ttf"}) {
    const std::string path = (dir / name).string();
    ASSERT_TRUE(fs::exists(path)) << path;
    const int added = AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr);
    // A refused file registered nothing, so there is nothing to draw or remove.
    if (added == 0) {
      ++refused;
      continue;
    }
    // Accepted by FreeType: draw with whatever family name it carries.
    const auto families = kiv::platform::gdi::RegisteredFamilies(path.c_str());
    // The return value counts the faces added, and each must have a family listed. The list is
    // read while the file is still registered.
    EXPECT_EQ(int(families.size()), added);
    for (const auto& fam : families) DrawWithFamily(fam);
    kiv::platform::gdi::TrimFontCache();
    RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr);
  }
  // At least one of the three must be refused; which one is left open.
  EXPECT_GE(refused, 1);
}

// Files cut short or filled with noise, made from a valid font.
TEST(FontCorpus, TruncatedAndNoisyCopiesAreRefusedOrDrawnSafely) {
  KIV_REQUIRE_CORPUS();
  const std::string good = kivtest::ReadFile(kivtest::CorpusDir() / "fonts" / "tuffy.ttf");
  // Keeps the cuts below meaningful: a tenth of the file is then at least 100 bytes, and the noise
  // starting at byte 200 has something to hit.
  ASSERT_GT(good.size(), 1000u);
  kivtest::TempDir tmp;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string noisy = good;
  // The first 200 bytes stay intact, room for the 12-byte header and eleven 16-byte table records
  // (188). Each byte touched really changes: v * 31 + 7 equals v modulo 256 only if 30 * v + 7 is
  // a multiple of 256, and that sum is odd. A 0 becomes 7.
  for (size_t i = 200; i < noisy.size(); i += 97) noisy[i] = char(noisy[i] * 31 + 7);
  std::string headerOnly = good.substr(0, 12);
  const Case cases[] = {{"empty.ttf", ""},
                        {"header.ttf", headerOnly},
                        {"half.ttf", good.substr(0, good.size() / 2)},
                        {"tenth.ttf", good.substr(0, good.size() / 10)},
                        {"noisy.ttf", noisy},
                        {"text.ttf", std::string(4096, 'x')}};
  // Counts accepted files. Only the half, the tenth and the noisy copy may be among them, hence
  // the limit of 3 below.
  int drawn = 0;
  for (const auto& c : cases) {
    const fs::path p = tmp.path() / c.name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is registered.
    std::ofstream(p, std::ios::binary) << c.bytes;
    const int added = AddFontResourceExA(p.string().c_str(), FR_PRIVATE, nullptr);
    if (added > 0) {
      for (const auto& fam : kiv::platform::gdi::RegisteredFamilies(p.string().c_str()))
        DrawWithFamily(fam);
      ++drawn;
      RemoveFontResourceExA(p.string().c_str(), FR_PRIVATE, nullptr);
      kiv::platform::gdi::TrimFontCache();
    }
  }
  // The empty file, the bare header and the text file are no fonts at all.
  EXPECT_LE(drawn, 3);
  EXPECT_EQ(AddFontResourceExA((tmp.path() / "missing.ttf").string().c_str(), 0, nullptr), 0);
  EXPECT_EQ(AddFontResourceExA(nullptr, 0, nullptr), 0);
}

}  // namespace
