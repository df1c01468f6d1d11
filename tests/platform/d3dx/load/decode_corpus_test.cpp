// Real files from the external corpus through the decoder, each from bytes
// fenced by unreadable pages and within a time bound.
#include "kiv_test.h"
#include "load_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace fs = std::filesystem;
using kiv::platform::d3dx::DecodedImage;
using kiv::platform::d3dx::FileFormat;
using kiv::platform::d3dx::PixelFormat;
using namespace loadtest;

namespace {

constexpr HRESULT kInvalidData = kiv::platform::d3dx::kResultInvalidData;
constexpr HRESULT kInvalidCall = kiv::platform::d3dx::kResultInvalidCall;

// Looks only at the directory itself, not its subfolders, and sorts because directory_iterator
// gives no fixed order. The filter is a plain function pointer, so the lambdas passed to it cannot
// capture anything. A missing directory throws, which gtest reports as a failed test.
std::vector<fs::path> Files(const fs::path& dir, bool (*keep)(const std::string&)) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && keep(e.path().filename().string())) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DecodeCorpus, PngSuiteMatchesLibpng) {
  KIV_REQUIRE_CORPUS();
  // Names starting with x are the corrupt files of the suite and belong to CorruptPngsRefused;
  // PngSuite.png is left out by name.
  auto files = Files(kivtest::CorpusDir() / "pngsuite", [](const std::string& n) {
    return n.ends_with(".png") && n[0] != 'x' && n != "PngSuite.png";
  });
  // Without a lower bound, an empty or half-unpacked folder would let the loop pass without
  // testing a file.
  ASSERT_GT(files.size(), 150u);
  for (const auto& f : files) {
    Picture want;
    ASSERT_TRUE(ReferencePng(f, want)) << f;
    DecodedImage got;
    ASSERT_EQ(TimedDecode(f, got), S_OK) << f;
    EXPECT_EQ(got.header.fileFormat, FileFormat::Png);
    // PixelDiff returns an empty string for equal pictures, so comparing with "" puts its list of
    // differing pixels into the failure message. The default tolerance of 0 demands exact
    // channels, alpha included.
    EXPECT_EQ(PixelDiff(want, got), "") << f;
  }
}

TEST(DecodeCorpus, PngSuiteHeaderFormats) {
  KIV_REQUIRE_CORPUS();
  // Colour type and depth as the file declares them; 16-bit files report
  // their 8-bit counterpart, as no 16-bit texture format is offered.
  const std::map<std::string, PixelFormat> table = {
      {"basn0g01.png", PixelFormat::L8},       {"basn0g16.png", PixelFormat::L8},
      {"basn2c08.png", PixelFormat::R8G8B8},   {"basn2c16.png", PixelFormat::R8G8B8},
      {"basn3p04.png", PixelFormat::P8},       {"basn4a08.png", PixelFormat::A8L8},
      {"basn6a08.png", PixelFormat::A8R8G8B8}, {"basn6a16.png", PixelFormat::A8R8G8B8},
  };
  for (const auto& [name, format] : table) {
    DecodedImage got;
    ASSERT_EQ(TimedDecode(kivtest::CorpusDir() / "pngsuite" / name, got), S_OK) << name;
    // header.format describes the file, not the decoded buffer: pixels holds one 32-bit ARGB word
    // per pixel whichever format is reported here, which is why PixelDiff needs no format cases.
    EXPECT_EQ(got.header.format, format) << name;
    EXPECT_EQ(got.header.width, 32u) << name;
    EXPECT_EQ(got.header.height, 32u) << name;
  }
}

TEST(DecodeCorpus, CorruptPngsRefused) {
  KIV_REQUIRE_CORPUS();
  auto files = Files(kivtest::CorpusDir() / "pngsuite",
                     [](const std::string& n) { return n[0] == 'x' && n.ends_with(".png"); });
  // An exact count, so that a file lost from the corpus or renamed out of the filter is noticed.
  ASSERT_EQ(files.size(), 14u);
  for (const auto& f : files) {
    DecodedImage got;
    EXPECT_EQ(TimedDecode(f, got), kInvalidData) << f;
    // Each file gets a fresh DecodedImage, so this shows that a refusal leaves no partly filled
    // buffer behind; it does not cover an image that already held pixels before the call.
    EXPECT_TRUE(got.pixels.empty()) << f;
  }
}

// Each good bitmap against the reference rendering of its picture.
TEST(DecodeCorpus, GoodBitmapsMatchReferences) {
  KIV_REQUIRE_CORPUS();
  const fs::path g = kivtest::CorpusDir() / "bmpsuite" / "g";
  const fs::path html = kivtest::CorpusDir() / "bmpsuite" / "html";
  // Several files share one rendering because they store the same picture in other ways:
  // pal8rle.bmp and pal8topdown.bmp must both come out as pal8.png, which checks run-length
  // decoding and row order against the plain file's result.
  const std::map<std::string, std::string> reference = {
      {"pal1.bmp", "pal1.png"},         {"pal1bg.bmp", "pal1bg.png"},
      {"pal4.bmp", "pal4.png"},         {"pal4rle.bmp", "pal4.png"},
      {"pal8.bmp", "pal8.png"},         {"pal8-0.bmp", "pal8.png"},
      {"pal8os2.bmp", "pal8.png"},      {"pal8rle.bmp", "pal8.png"},
      {"pal8topdown.bmp", "pal8.png"},  {"pal8v4.bmp", "pal8.png"},
      {"pal8v5.bmp", "pal8.png"},       {"pal8w124.bmp", "pal8w124.png"},
      {"pal8w125.bmp", "pal8w125.png"}, {"pal8w126.bmp", "pal8w126.png"},
      {"rgb16-565.bmp", "rgb16-565.png"}, {"rgb16-565pal.bmp", "rgb16-565.png"},
      {"rgb16.bmp", "rgb16.png"},       {"rgb24.bmp", "rgb24.png"},
      {"rgb24pal.bmp", "rgb24.png"},    {"rgb32.bmp", "rgb24.png"},
      {"rgb32bf.bmp", "rgb24.png"},
  };
  auto all = Files(g, [](const std::string& n) { return n.ends_with(".bmp"); });
  ASSERT_EQ(all.size(), 23u);
  for (const auto& f : all) {
    DecodedImage got;
    ASSERT_EQ(TimedDecode(f, got), S_OK) << f;
    EXPECT_EQ(got.header.fileFormat, FileFormat::Bmp);
    auto it = reference.find(f.filename().string());
    if (it == reference.end()) continue;  // pal1wb, pal8nonsquare: no rendering of their own
    Picture want;
    ASSERT_TRUE(ReferencePng(html / it->second, want)) << it->second;
    // The renderings' palettes are one step off the files' own in places.
    EXPECT_EQ(PixelDiff(want, got, 1), "") << f;
  }
}

// What the decoder does with each bad bitmap. Those it reads are read from
// fenced bytes, so an over-read would have faulted.
TEST(DecodeCorpus, BadBitmapsRefusedOrReadInBounds) {
  KIV_REQUIRE_CORPUS();
  const std::map<std::string, HRESULT> table = {
      {"badbitcount.bmp", kInvalidData},  {"badbitssize.bmp", S_OK},  // size field only
      {"baddens1.bmp", S_OK},             {"baddens2.bmp", S_OK},     // density only
      {"badfilesize.bmp", S_OK},          {"badheadersize.bmp", S_OK},
      {"badpalettesize.bmp", S_OK},       {"badplanes.bmp", S_OK},
      {"badrle.bmp", S_OK},               {"badwidth.bmp", kInvalidData},
      {"pal8badindex.bmp", kInvalidData}, {"reallybig.bmp", kInvalidCall},
      {"rletopdown.bmp", S_OK},           {"shortfile.bmp", kInvalidData},
  };
  auto files = Files(kivtest::CorpusDir() / "bmpsuite" / "b", [](const std::string&) { return true; });
  // Equal counts here and the at() lookup below together tie files and rows one to one: at()
  // throws for a file without a row, and a row without a file would then leave the counts unequal.
  ASSERT_EQ(files.size(), table.size());
  for (const auto& f : files) {
    DecodedImage got;
    HRESULT hr = TimedDecode(f, got);
    EXPECT_EQ(hr, table.at(f.filename().string())) << f;
    // The cast comes first so that the product is computed in size_t; in 32 bits, 65536 x 65536
    // would wrap to 0.
    if (hr == S_OK) EXPECT_EQ(got.pixels.size(), size_t(got.header.width) * got.header.height);
  }
}

TEST(DecodeCorpus, TargasMatchTheirPngs) {
  KIV_REQUIRE_CORPUS();
  const fs::path dir = kivtest::CorpusDir() / "images" / "pillow" / "tga";
  auto files = Files(dir, [](const std::string& n) {
    return n.ends_with(".tga") && (n.starts_with("200x32_") || n.starts_with("1x1_"));
  });
  ASSERT_EQ(files.size(), 25u);
  for (const auto& f : files) {
    std::string n = f.filename().string();
    // The inner find locates the first underscore, the outer one the second, and the name is cut
    // there. In a name such as 200x32_rgba_x.tga they are at 6 and 11, so the first 11 characters
    // remain and several Targas can share one PNG. A name with a single underscore would keep its
    // .tga, because find returns npos, and its PNG would not be found.
    std::string base = n.substr(0, n.find('_', n.find('_') + 1));  // "200x32_rgba"
    Picture want;
    ASSERT_TRUE(ReferencePng(dir / (base + ".png"), want)) << base;
    DecodedImage got;
    ASSERT_EQ(TimedDecode(f, got), S_OK) << f;
    EXPECT_EQ(got.header.fileFormat, FileFormat::Tga);
    EXPECT_EQ(PixelDiff(want, got), "") << f;
  }
}

TEST(DecodeCorpus, TargaOriginsAndEncodingsAgree) {
  KIV_REQUIRE_CORPUS();
  const fs::path suite = kivtest::CorpusDir() / "images" / "image-rs" / "images" / "tga" / "testsuite";
  // Same picture stored with and without run-length coding.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"ubw8.tga", "cbw8.tga"}, {"ucm8.tga", "ccm8.tga"}, {"utc24.tga", "ctc24.tga"}};
  for (const auto& [a, b] : pairs) {
    DecodedImage first, second;
    ASSERT_EQ(TimedDecode(suite / a, first), S_OK) << a;
    ASSERT_EQ(TimedDecode(suite / b, second), S_OK) << b;
    // The first decode serves as the reference, so this proves that the two encodings agree, not
    // what the picture looks like.
    Picture want{first.header.width, first.header.height, first.pixels};
    EXPECT_EQ(PixelDiff(want, second), "") << a << " vs " << b;
  }
  // The same pixel stream under other origin bits: mirrored pictures.
  const fs::path dir = kivtest::CorpusDir() / "images" / "pillow" / "tga";
  DecodedImage base;
  // The mirror flags below are relative to this file. The bottom_right file differs from it left
  // to right only and top_right in both directions, so its own origin counts as bottom left.
  ASSERT_EQ(TimedDecode(dir / "rgb32rle.tga", base), S_OK);
  const uint32_t w = base.header.width, h = base.header.height;
  struct Case {
    const char* file;
    bool mirrorX, mirrorY;
  };
  for (const Case& c : {Case{"rgb32rle_top_right.tga", true, true}, Case{"rgb32rle_bottom_right.tga", true, false}}) {
    Picture want{w, h, std::vector<uint32_t>(size_t(w) * h)};
    // Builds the expected picture by reading from the mirrored position: with w = 128, mirrorX
    // makes x = 0 take column 127 and x = 127 take column 0. With both flags set the picture is
    // turned by 180 degrees.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        want.argb[y * w + x] = base.pixels[(c.mirrorY ? h - 1 - y : y) * w + (c.mirrorX ? w - 1 - x : x)];
    DecodedImage got;
    ASSERT_EQ(TimedDecode(dir / c.file, got), S_OK) << c.file;
    EXPECT_EQ(PixelDiff(want, got), "") << c.file;
  }
}

TEST(DecodeCorpus, JpegsDecodeCloseToTheReference) {
  KIV_REQUIRE_CORPUS();
  const fs::path dir = kivtest::CorpusDir() / "images" / "libjpeg-turbo";
  // One reference serves all three JPEGs, so they must show the same picture at the same size:
  // PixelDiff rejects a different size before the tolerance comes into play.
  Picture want;
  ASSERT_TRUE(ReferencePpm(dir / "testorig.ppm", want));
  // The reference is the codec's own decode; other IDCT and upsampling
  // choices move channels by a few steps, hence the tolerance.
  for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg"}) {
    DecodedImage got;
    ASSERT_EQ(TimedDecode(dir / name, got), S_OK) << name;
    EXPECT_EQ(got.header.fileFormat, FileFormat::Jpg);
    EXPECT_EQ(got.header.format, PixelFormat::X8R8G8B8);
    // ReferencePpm gives every pixel alpha 0xFF and PixelDiff compares that byte too, so the X
    // byte the decoder writes must be at least 231 (255 - 24).
    EXPECT_EQ(PixelDiff(want, got, 24), "") << name;
  }
  // The PPM route itself is exact.
  DecodedImage ppm;
  ASSERT_EQ(TimedDecode(dir / "testorig.ppm", ppm), S_OK);
  EXPECT_EQ(ppm.header.fileFormat, FileFormat::Ppm);
  EXPECT_EQ(PixelDiff(want, ppm), "");
}

// Every other file of images/: the outcome each one is expected to have.
// Truncated pictures are refused rather than shown half-decoded, except
// where the codec itself finishes the picture (JPEG, PNG missing only IEND).
TEST(DecodeCorpus, ImagesFolderOutcomes) {
  KIV_REQUIRE_CORPUS();
  const fs::path dir = kivtest::CorpusDir() / "images";
  const std::map<std::string, HRESULT> table = {
      {"image-rs/bad/bmp/Bad_badbitcount.bmp", kInvalidData},
      {"image-rs/bad/bmp/Bad_clrsUsed.bmp", S_OK},
      {"image-rs/bad/bmp/Bad_height.bmp", kInvalidCall},
      {"image-rs/bad/bmp/Bad_reallybig.bmp", kInvalidCall},
      {"image-rs/bad/bmp/Bad_shortfile.bmp", kInvalidData},
      {"image-rs/bad/bmp/Bad_unusual_extend_buffer_usage.bmp", kInvalidCall},
      {"image-rs/bad/bmp/Bad_width.bmp", kInvalidCall},
      {"image-rs/regression/jpg/oss-fuzz-36829.jpeg", kInvalidData},
      {"image-rs/regression/tga/bad-color-map.tga", kInvalidData},
      {"image-rs/regression/tga/flip-zero-height.tga", kInvalidData},
      {"image-rs/regression/tga/flip-zero-height2.tga", kInvalidData},
      {"image-rs/regression/tga/orientation-zero-width.tga", kInvalidData},
      {"image-rs/regression/tga/overfull-image.tga", kInvalidData},
      {"image-rs/regression/tga/sixteen-bit-gray-colormap.tga", kInvalidData},
      {"image-rs/regression/tga/sixteen-bit-gray-colormap2.tga", kInvalidData},
      {"image-rs/regression/tga/slice-copy-length.tga", kInvalidCall},
      {"libjpeg-turbo/monkey12.jpg", kInvalidData},  // 12-bit samples
      {"pillow/jpeg/truncated_jpeg.jpg", S_OK},
      {"pillow/jpeg/pil_sample_cmyk.jpg", S_OK},
      {"pillow/jpeg/junk_jpeg_header.jpg", S_OK},
      {"pillow/png-broken/broken.png", kInvalidData},
      {"pillow/png-broken/broken_data_stream.png", kInvalidData},
      {"pillow/png-broken/truncated_image.png", kInvalidData},
      {"pillow/png-broken/truncated_end_chunk.png", S_OK},
      {"pillow/tga/cross_scan_line.tga", S_OK},
      {"pillow/tga/cross_scan_line_truncated.tga", kInvalidData},
      {"pillow/tga/p_8.tga", kInvalidData},  // header only
      {"pillow/tga/la.tga", S_OK},
      {"pillow/tga/rgba16.tga", S_OK},
      {"pillow/tga/rgb32rle_top_right.tga", S_OK},
      {"pillow/dds/timeout-041dd17dfde800360a47a172269df127af138c6b.dds", kInvalidData},
      {"pillow/dds/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", S_OK},
  };
  // Only listed files are opened, and their number is not compared with the folder's: a new file
  // needs a row here only if its exact result matters, as EveryImageFileEndsCleanly visits it
  // anyway.
  for (const auto& [name, want] : table) {
    DecodedImage got;
    HRESULT hr = TimedDecode(dir / name, got);
    EXPECT_EQ(hr, want) << name;
    // Contents are not compared here: for a file like truncated_jpeg.jpg, success means a
    // full-size buffer, whatever the missing part was filled with.
    if (hr == S_OK) EXPECT_EQ(got.pixels.size(), size_t(got.header.width) * got.header.height);
  }
}

// Whatever else lies in images/ decodes or is refused, never crashes, hangs
// or reads outside its bytes.
TEST(DecodeCorpus, EveryImageFileEndsCleanly) {
  KIV_REQUIRE_CORPUS();
  int loaded = 0, refused = 0;
  for (const auto& e : fs::recursive_directory_iterator(kivtest::CorpusDir() / "images")) {
    if (!e.is_regular_file()) continue;
    DecodedImage got;
    HRESULT hr = TimedDecode(e.path(), got);
    if (hr == S_OK) {
      ++loaded;
      EXPECT_EQ(got.pixels.size(), size_t(got.header.width) * got.header.height) << e.path();
    } else {
      ++refused;
      EXPECT_TRUE(got.pixels.empty()) << e.path();
    }
  }
  // The loop accepts either result for each file, so without these bounds a decoder that refused
  // everything, or an empty folder, would pass.
  EXPECT_GT(loaded, 60);
  EXPECT_GT(refused, 30);
}

}  // namespace
