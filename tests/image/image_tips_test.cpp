// Sprite sheets: descriptions loaded (and refused) as the rules say, tips
// drawn from the sheet's rectangles pixel for pixel, and their sizes.
#include "sheet_fixture.h"

#include <kiv/image/image_tips.h>

#include <unistd.h>

using gfxtest::Catch;
using sheettest::Hex;

namespace {

namespace fs = std::filesystem;

constexpr int kSheetW = 64, kSheetH = 48;
constexpr DWORD kMagenta = 0xFFFF00FF;
constexpr DWORD kClearMagenta = 0x00FF00FF;

// Every pixel its own colour, opaque magenta on a diagonal pattern and one
// transparent magenta pixel at (63, 47).
DWORD SheetPixel(int x, int y) {
  if (x == kSheetW - 1 && y == kSheetH - 1) return kClearMagenta;
  if ((x + 2 * y) % 7 == 0) return kMagenta;
  return 0xFF000000u | DWORD(x * 4) << 16 | DWORD(y * 5) << 8 | DWORD((x ^ y) & 0xFF);
}

const char* kHeader = "[FILE]\nIMAGE_FILE=sheet.png\nCOLOR_KEY=FFFF00FF\n";

// Reaches the sheet's image, to read its texels.
struct TipsProbe : CKivImageTips {
  CKivImage& Image() { return m_image; }
};

class TipsTest : public sheettest::TargetTest {
 protected:
  void SetUp() override {
    sheettest::TargetTest::SetUp();
    if (HasFatalFailure()) return;
    sheettest::WritePng(m_dir.path() / "sheet.png", kSheetW, kSheetH, SheetPixel);
    m_cwd = std::make_unique<kivtest::ScopedCwd>(m_dir.path());
  }
  void TearDown() override {
    m_cwd.reset();
    sheettest::TargetTest::TearDown();
  }
  // The description, written beside the sheet; its absolute name.
  std::string Ini(const std::string& bytes, const std::string& name = "tips.ini") {
    sheettest::WriteText(m_dir.path() / name, bytes);
    return (m_dir.path() / name).string();
  }

  std::unique_ptr<kivtest::ScopedCwd> m_cwd;
};

std::string Format(const std::string& file, const std::string& key, const std::string& value) {
  return "CKivImageTips::Load()  フォーマットが不正です。\r\nFile: \"" + file + "\"\r\nKey: " + key +
         "\r\nValue: " + value;
}
std::string NotNumeric(const std::string& file, const std::string& key, const std::string& value) {
  return "CKivImageTips::Load()  数値以外が含まれています。\r\nFile: \"" + file + "\"\r\nKey: " + key +
         "\r\nValue: " + value;
}
const std::string kNoImageFile = "CKivImageTips::Load()  [FILE]->IMAGE_FILE が見つからないか空です。";

}  // namespace

TEST_F(TipsTest, DrawnTipByTipTheSheetsRectanglesArrivePixelForPixelWithTheKeyClear) {
  struct Tip {
    const char* name;
    RECT rect;
    int x, y;
  } tips[] = {
      {"a", {0, 0, 16, 16}, 0, 0},
      {"b", {16, 0, 48, 16}, 20, 0},
      {"c", {0, 16, 24, 48}, 56, 0},
      {"d", {40, 20, 64, 48}, 20, 20},  // takes in the transparent magenta pixel
  };
  std::string table = "[RECT_TABLE]\n";
  for (const Tip& t : tips) {
    char line[64];
    std::snprintf(line, sizeof line, "%s=%d,%d,%d,%d\n", t.name, int(t.rect.left), int(t.rect.top),
                  int(t.rect.right), int(t.rect.bottom));
    table += line;
  }
  CKivImageTips sheet;
  sheet.Load(Ini(kHeader + table).c_str());

  constexpr DWORD kBack = 0xFF102030;
  std::vector<DWORD> want(size_t(kW) * kH, kBack);
  int keyed = 0;
  for (const Tip& t : tips) {
    EXPECT_EQ(sheet.GetTipWidth(t.name), t.rect.right - t.rect.left) << t.name;
    EXPECT_EQ(sheet.GetTipHeight(t.name), t.rect.bottom - t.rect.top) << t.name;
    for (int y = t.rect.top; y < t.rect.bottom; ++y)
      for (int x = t.rect.left; x < t.rect.right; ++x) {
        DWORD p = SheetPixel(x, y);
        bool clear = p == kMagenta || (p >> 24) == 0;
        keyed += clear;
        if (!clear) want[size_t(t.y + y - t.rect.top) * kW + size_t(t.x + x - t.rect.left)] = p;
      }
  }
  ASSERT_GT(keyed, 50) << "the tips should hold keyed pixels";
  std::vector<DWORD> got = Draw([&] {
    for (const Tip& t : tips) sheet.Draw(t.name, float(t.x), float(t.y), 1, 1, 0xFFFFFFFF);
  }, kBack);
  int differing = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (At(got, x, y) != want[size_t(y) * kW + size_t(x)] && ++differing <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << Hex(At(got, x, y)) << ", want "
                      << Hex(want[size_t(y) * kW + size_t(x)]);
  EXPECT_EQ(differing, 0);

  // Scale and colour go to the image's draw as given, about the tip's corner
  // and unturned.
  auto draws = sheettest::SpriteDraws([&] { sheet.Draw("b", 5, 7, 2, 3, 0x80FF8040); });
  ASSERT_EQ(draws.size(), 1u);
  const auto& d = draws[0];
  ASSERT_TRUE(d.srcRect.has_value());
  EXPECT_EQ(d.srcRect->left, 16);
  EXPECT_EQ(d.srcRect->right, 48);
  EXPECT_EQ(d.srcRect->bottom, 16);
  ASSERT_TRUE(d.scaling && d.translation);
  EXPECT_EQ(d.scaling->x, 2.0f);
  EXPECT_EQ(d.scaling->y, 3.0f);
  EXPECT_EQ(d.translation->x, 5.0f);
  EXPECT_EQ(d.translation->y, 7.0f);
  EXPECT_EQ(d.rotation, 0.0f);
  EXPECT_EQ(d.color, 0x80FF8040u);
}

TEST_F(TipsTest, UnknownTipNamesRaiseCodeThree) {
  CKivImageTips sheet;
  sheet.Load(Ini(kHeader + std::string("[RECT_TABLE]\nhero=0,0,32,48\n")).c_str());
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"CKivImageTips::Draw() Hero は不明な矩形テーブルキー名です。",
       [&] { sheet.Draw("Hero", 0, 0, 1, 1, 0xFFFFFFFF); }},
      {"CKivImageTips::GetTipWidth() Hero は不明な矩形テーブルキー名です。", [&] { sheet.GetTipWidth("Hero"); }},
      {"CKivImageTips::GetTipHeight() Hero は不明な矩形テーブルキー名です。", [&] { sheet.GetTipHeight("Hero"); }},
  };
  for (const Case& c : cases) {
    auto r = Catch(c.call);
    EXPECT_EQ(r.code, 3) << c.what;
    EXPECT_EQ(r.message, c.what);
  }
  // Before any Load there are no tips at all.
  CKivImageTips empty;
  EXPECT_EQ(Catch([&] { empty.GetTipWidth("hero"); }).code, 3);
}

// Descriptions damaged in every way the rules foresee, and some they leave
// to us: each gives its documented error or its documented default.
TEST_F(TipsTest, DamagedDescriptionsGiveTheirErrorOrTheirDefault) {
  const std::string pad(1100, ',');
  struct Case {
    const char* what;
    std::string bytes;
    int code;              // -1: loads
    std::string message;   // with TIPS for the description's name
    std::map<std::string, RECT> tips;  // when it loads
  } cases[] = {
      {"good", std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,32,48\nenemy=32,0,64,48\n", -1, "",
       {{"hero", {0, 0, 32, 48}}, {"enemy", {32, 0, 64, 48}}}},
      {"empty parts skipped", std::string(kHeader) + "[RECT_TABLE]\nhero=1,,2,3,4,\n", -1, "",
       {{"hero", {1, 2, 3, 4}}}},
      {"three parts", std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,32\n", 2,
       Format("TIPS", "hero", "0,0,32"), {}},
      {"five parts", std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,32,48,1\n", 2,
       Format("TIPS", "hero", "0,0,32,48,1"), {}},
      {"empty value", std::string(kHeader) + "[RECT_TABLE]\nhero=\n", 2, Format("TIPS", "hero", ""), {}},
      {"blank in a part", std::string(kHeader) + "[RECT_TABLE]\nhero=0, 0,32,48\n", 2,
       NotNumeric("TIPS", "hero", "0, 0,32,48"), {}},
      {"sign", std::string(kHeader) + "[RECT_TABLE]\nhero=-1,0,32,48\n", 2,
       NotNumeric("TIPS", "hero", "-1,0,32,48"), {}},
      {"blanks round =", std::string(kHeader) + "[RECT_TABLE]\nhero = 0,0,32,48\n", 2,
       NotNumeric("TIPS", "hero ", " 0,0,32,48"), {}},
      {"not a number", std::string(kHeader) + "[RECT_TABLE]\nhero=a,b,c,d\n", 2,
       NotNumeric("TIPS", "hero", "a,b,c,d"), {}},
      {"too large for a coordinate", std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,99999999999,48\n", 2,
       Format("TIPS", "hero", "0,0,99999999999,48"), {}},
      {"largest coordinate", std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,2147483647,48\n", -1, "",
       {{"hero", {0, 0, 2147483647, 48}}}},
      {"outside the picture", std::string(kHeader) + "[RECT_TABLE]\nfar=100,100,200,250\n", -1, "",
       {{"far", {100, 100, 200, 250}}}},
      {"right of left", std::string(kHeader) + "[RECT_TABLE]\nflip=32,0,0,48\n", -1, "",
       {{"flip", {32, 0, 0, 48}}}},
      {"later key wins", std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,1,1\nhero=0,0,2,2\n", -1, "",
       {{"hero", {0, 0, 2, 2}}}},
      {"UTF-8 and Shift-JIS names",
       std::string(kHeader) + "[RECT_TABLE]\n星=0,0,8,8\n\x83\x5C=8,0,16,8\n", -1, "",
       {{"星", {0, 0, 8, 8}}, {"\x83\x5C", {8, 0, 16, 8}}}},
      {"no final newline, CR LF", "[FILE]\r\nIMAGE_FILE=sheet.png\r\n[RECT_TABLE]\r\nhero=0,0,32,48", -1, "",
       {{"hero", {0, 0, 32, 48}}}},
      {"overlong line cut to its first 1023 bytes",
       std::string(kHeader) + "[RECT_TABLE]\nhero=0,0,8,8" + pad + "9\n", -1, "", {{"hero", {0, 0, 8, 8}}}},
      {"table header in other case", std::string(kHeader) + "[rect_table]\nhero=0,0,32,48\n", -1, "", {}},
      {"no table", kHeader, -1, "", {}},
      {"no FILE section", "[RECT_TABLE]\nhero=0,0,32,48\n", 0, kNoImageFile, {}},
      {"empty IMAGE_FILE", "[FILE]\nIMAGE_FILE=\n", 0, kNoImageFile, {}},
      {"blank IMAGE_FILE", "[FILE]\nIMAGE_FILE=   \n", 0, kNoImageFile, {}},
      {"picture missing", "[FILE]\nIMAGE_FILE=gone.png\n", 0,
       "CKivImageTips::Load() 画像ファイル \"gone.png\" が見つかりません。", {}},
      {"bad table before a missing picture", "[FILE]\nIMAGE_FILE=gone.png\n[RECT_TABLE]\nhero=x\n", 2,
       Format("TIPS", "hero", "x"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ini = Ini(c.bytes);
    CKivImageTips sheet;
    if (c.code >= 0) {
      auto r = Catch([&] { sheet.Load(ini.c_str()); });
      std::string want = c.message;
      if (size_t at = want.find("TIPS"); at != std::string::npos) want.replace(at, 4, ini);
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.message, want);
      continue;
    }
    sheet.Load(ini.c_str());
    for (const auto& [name, rect] : c.tips) {
      EXPECT_EQ(sheet.GetTipWidth(name.c_str()), rect.right - rect.left) << name;
      EXPECT_EQ(sheet.GetTipHeight(name.c_str()), rect.bottom - rect.top) << name;
      auto draws = sheettest::SpriteDraws([&] { sheet.Draw(name.c_str(), 1, 2, 1, 1, 0xFFFFFFFF); });
      ASSERT_EQ(draws.size(), 1u) << name;
      ASSERT_TRUE(draws[0].srcRect.has_value());
      EXPECT_EQ(draws[0].srcRect->left, rect.left) << name;
      EXPECT_EQ(draws[0].srcRect->top, rect.top) << name;
      EXPECT_EQ(draws[0].srcRect->right, rect.right) << name;
      EXPECT_EQ(draws[0].srcRect->bottom, rect.bottom) << name;
    }
    if (c.tips.empty()) EXPECT_EQ(Catch([&] { sheet.GetTipWidth("hero"); }).code, 3);
  }

  // A description that does not exist has no IMAGE_FILE either.
  CKivImageTips sheet;
  auto r = Catch([&] { sheet.Load((m_dir.path() / "absent.ini").c_str()); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, kNoImageFile);
  // A table that failed is already in place up to the entry that failed.
  r = Catch([&] {
    sheet.Load(Ini(std::string(kHeader) + "[RECT_TABLE]\na=0,0,1,1\nb=1\nc=0,0,2,2\n").c_str());
  });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(sheet.GetTipWidth("a"), 1);
  EXPECT_EQ(Catch([&] { sheet.GetTipWidth("c"); }).code, 3);
}

TEST_F(TipsTest, TheColourKeyIsReadAsHexadecimalARGB) {
  struct Case {
    const char* line;  // of [FILE]
    DWORD opaqueMagenta, clearMagenta;  // what those texels become
  } cases[] = {
      {"", kMagenta, 0},  // FF00FF: alpha 0, so only the clear pixel matches
      {"COLOR_KEY=FFFF00FF\n", 0, kClearMagenta},
      {"COLOR_KEY=ff00ff\n", kMagenta, 0},
      {"COLOR_KEY=zz\n", kMagenta, kClearMagenta},  // 0: no key
      {"COLOR_KEY=FFFF00FFjunk\n", 0, kClearMagenta},  // its leading digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TipsProbe sheet;
    sheet.Load(Ini(std::string("[FILE]\nIMAGE_FILE=sheet.png\n") + c.line).c_str());
    std::vector<DWORD> texels = gfxtest::ReadPixels(sheet.Image());
    ASSERT_EQ(texels.size(), size_t(kSheetW) * kSheetH);
    EXPECT_EQ(texels[0], c.opaqueMagenta) << "(0, 0) is opaque magenta";
    EXPECT_EQ(texels.back(), c.clearMagenta);
    EXPECT_EQ(texels[1], SheetPixel(1, 0)) << "other pixels stay";
  }
}

// The picture is used as IMAGE_FILE names it when it is there (from the
// current folder), else from the folder of the description as the caller
// named it, also relative to the current folder.
TEST_F(TipsTest, ThePictureIsFoundAsGivenOrBesideTheDescription) {
  fs::create_directories(m_dir.path() / "data");
  sheettest::WritePng(m_dir.path() / "data" / "small.png", 8, 4, SheetPixel);
  std::string ini = Ini("[FILE]\nIMAGE_FILE=small.png\n[RECT_TABLE]\na=0,0,8,4\n", "data/tips.ini");
  std::string asGiven = Ini("[FILE]\nIMAGE_FILE=data/small.png\n", "given.ini");
  struct Case {
    std::string load;
    std::string opened;
  } cases[] = {
      {ini, (m_dir.path() / "data").string() + "/small.png"},
      {(m_dir.path() / "data").string() + "\\tips.ini", (m_dir.path() / "data").string() + "\\small.png"},
      {asGiven, "data/small.png"},
  };
  for (const Case& c : cases) {
    CKivImageTips sheet;
    auto loads = sheettest::FileLoads([&] { sheet.Load(c.load.c_str()); });
    EXPECT_EQ(loads, std::vector<std::string>{c.opened}) << c.load;
  }

  // Names of pictures and descriptions in UTF-8 or in Shift-JIS bytes are
  // file names like any other.
  for (std::string picture : {"星空.png", "\x90\xAF\x8B\xF3.png"}) {
    fs::copy_file(m_dir.path() / "data" / "small.png", m_dir.path() / "data" / picture);
    std::string described =
        Ini("[FILE]\nIMAGE_FILE=" + picture + "\n[RECT_TABLE]\na=0,0,8,4\n", "data/説明 " + picture + ".ini");
    CKivImageTips sheet;
    auto loads = sheettest::FileLoads([&] { sheet.Load(described.c_str()); });
    EXPECT_EQ(loads, std::vector<std::string>{(m_dir.path() / "data").string() + "/" + picture});
    EXPECT_EQ(sheet.GetTipHeight("a"), 4);
  }

  // A name without a root: the description comes from the executable's
  // folder, the picture from that name's folder below the current one.
  fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  std::string folder = "kivtest-tips-" + std::to_string(getpid());
  fs::create_directories(exeDir / folder);
  sheettest::WriteText(exeDir / folder / "tips.ini", "[FILE]\nIMAGE_FILE=small.png\n[RECT_TABLE]\na=0,0,8,4\n");
  std::string name = folder + "\\tips.ini";
  CKivImageTips sheet;
  auto r = Catch([&] { sheet.Load(name.c_str()); });
  EXPECT_EQ(r.message, "CKivImageTips::Load() 画像ファイル \"small.png\" が見つかりません。")
      << "the picture is not looked for beside the description in the executable's folder";
  fs::create_directories(m_dir.path() / folder);
  fs::copy_file(m_dir.path() / "data" / "small.png", m_dir.path() / folder / "small.png");
  auto loads = sheettest::FileLoads([&] { sheet.Load(name.c_str()); });
  EXPECT_EQ(loads, std::vector<std::string>{folder + "\\small.png"});
  EXPECT_EQ(sheet.GetTipWidth("a"), 8);
  fs::remove_all(exeDir / folder);

  // Without a folder in the name there is nowhere else to look: the picture
  // must be where IMAGE_FILE says.
  std::string plain = folder + ".ini";
  sheettest::WriteText(exeDir / plain, "[FILE]\nIMAGE_FILE=small.png\n");
  r = Catch([&] { sheet.Load(plain.c_str()); });
  EXPECT_EQ(r.message, "CKivImageTips::Load() 画像ファイル \"small.png\" が見つかりません。");
  fs::copy_file(m_dir.path() / "data" / "small.png", m_dir.path() / "small.png");
  loads = sheettest::FileLoads([&] { sheet.Load(plain.c_str()); });
  EXPECT_EQ(loads, std::vector<std::string>{"small.png"});
  fs::remove(exeDir / plain);
}

// The corpus files are INI files but no sheet descriptions: each one is
// refused with the IMAGE_FILE message, whatever its damage.
TEST_F(TipsTest, CorpusFilesAreRefusedAsDescriptionsWithoutAPicture) {
  KIV_REQUIRE_CORPUS();
  fs::path dir = kivtest::CorpusDir() / "ini" / "inih";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ini") continue;
    ++files;
    CKivImageTips sheet;
    auto r = Catch([&] { sheet.Load(entry.path().c_str()); });
    EXPECT_EQ(r.code, 0) << entry.path();
    EXPECT_EQ(r.message, kNoImageFile) << entry.path();
  }
  EXPECT_GE(files, 10);

  // With a [FILE] section put in front, each file's own sections follow it
  // and the table (none of them has one) is empty.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ini") continue;
    std::string ini = Ini(std::string(kHeader) + kivtest::ReadFile(entry.path()), "corpus.ini");
    CKivImageTips sheet;
    sheet.Load(ini.c_str());
    EXPECT_EQ(Catch([&] { sheet.GetTipWidth("name"); }).code, 3) << entry.path();
  }
}
