// The description reader and its text helpers: where the file is looked for,
// single values through the profile strings with their cache, whole sections
// through the reader's own line rules, on hand-made and on outside files.
#include "image/ini_reader.h"

#include "sheet_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;
using Pieces = std::vector<std::string>;

// Resolves the link Linux keeps to the running binary, so the result is the test program's real
// folder whatever the current directory is. Tests that write here share it with other runs.
fs::path ExecutableDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace

// N separators give N + 1 pieces, so "," alone yields two empty ones, yet an empty text yields
// none rather than one. With the skip flag the count returned covers just the pieces kept:
// "1,,2,3,4" gives 4 instead of 5.
TEST(IniText, SplitCutsAtEveryOccurrenceAndCanSkipEmptyPieces) {
  struct Case {
    const char* text;
    unsigned flags;
    Pieces want;
  } cases[] = {
      {"", 0, {}},
      {"abc", 0, {"abc"}},
      {"0,0,32,48", 0, {"0", "0", "32", "48"}},
      {"1,,2,3,4", 0, {"1", "", "2", "3", "4"}},
      {"1,,2,3,4", KIV_SPLIT_SKIP_EMPTY, {"1", "2", "3", "4"}},
      {",", 0, {"", ""}},
      {",", KIV_SPLIT_SKIP_EMPTY, {}},
      {",a,,b,", KIV_SPLIT_SKIP_EMPTY, {"a", "b"}},
      {"星,二", 0, {"星", "二"}},
  };
  for (const Case& c : cases) {
    // Seeded so that a split which appended to the vector, or left it alone when there are no
    // pieces, would show up in the comparison.
    Pieces out{"left over"};
    EXPECT_EQ(KivSplit(c.text, ",", out, c.flags), int(c.want.size())) << c.text;
    EXPECT_EQ(out, c.want) << c.text;
  }
  Pieces out{"left over"};
  // A null text counts as no pieces and still has to empty the output.
  EXPECT_EQ(KivSplit(nullptr, ",", out, 0), 0);
  EXPECT_TRUE(out.empty());
}

// A % captures up to the first occurrence of the character after it in the pattern, and a final %
// takes the rest. For "a=b=c" against "%=%" the first capture stops at the first =, leaving "b=c"
// for the second. A doubled %% stands for a literal percent sign, so "%%%" means one such sign
// followed by a capture. The whole text must be used up: 0 is a match without captures, -1 is no
// match.
TEST(IniText, MatchCapturesUpToTheNextPatternCharacter) {
  struct Case {
    const char* text;
    const char* pattern;
    int count;
    Pieces captures;
  } cases[] = {
      {"hero=0,0,32,48", "%=%", 2, {"hero", "0,0,32,48"}},
      {"a=b=c", "%=%", 2, {"a", "b=c"}},
      {"=v", "%=%", 2, {"", "v"}},
      {"k=", "%=%", 2, {"k", ""}},
      {"hero = 1", "%=%", 2, {"hero ", " 1"}},
      {"no value", "%=%", -1, {}},
      {"x:1:2", "%:%:%", 3, {"x", "1", "2"}},
      {"%abc", "%%%", 1, {"abc"}},
      {"50%", "%%%", -1, {}},
      {"ab", "ab", 0, {}},
      {"abc", "ab", -1, {}},
      {"ab", "abc", -1, {}},
      {"a", "%b", -1, {}},
      {"", "%", 1, {""}},
  };
  for (const Case& c : cases) {
    Pieces out{"kept"};
    EXPECT_EQ(KivMatch(c.text, c.pattern, out), c.count) << c.text << " / " << c.pattern;
    // For the rows with -1 the capture list is empty, so the expected result is the seed alone.
    Pieces want{"kept"};
    want.insert(want.end(), c.captures.begin(), c.captures.end());
    EXPECT_EQ(out, want) << c.text << " / " << c.pattern << ": captures are appended, and only on a match";
  }
}

TEST(IniText, DigitsHexAndTrimming) {
  // The empty text passes as all digits, so a caller that needs a number has to check for
  // emptiness itself. Full-width digits and bytes above 0x7F are refused, as are signs, blanks and
  // points.
  struct Digits {
    const char* text;
    int want;
  } digits[] = {{"", 1}, {"0123456789", 1}, {"12a", 0}, {" 1", 0}, {"-1", 0}, {"+1", 0},
                {"１", 0}, {"\xB2", 0}, {"1.5", 0}};
  for (const Digits& d : digits) EXPECT_EQ(KivIsAllDigits(d.text), d.want) << d.text;

  // The value is returned even when ok is 0: "12zz" gives 0x12 from its leading digits, and a
  // number past 32 bits gives 0xFFFFFFFF. Only ok tells such results from a text that was read
  // whole.
  struct Hex {
    const char* text;
    uint32_t value;
    char ok;
  } hexes[] = {
      {"FF00FF", 0x00FF00FF, 1},
      {"FFFF00FF", 0xFFFF00FF, 1},
      {"ffff00ff", 0xFFFF00FF, 1},
      {"0xFF", 0xFF, 1},
      {" 1F", 0x1F, 1},
      {"-1", 0xFFFFFFFF, 1},      // strtoul negates
      {"1F ", 0x1F, 0},           // the blank is left over
      {"12zz", 0x12, 0},
      {"zz", 0, 0},
      {"0x", 0, 0},
      {"", 0, 0},
      {"100000000", 0xFFFFFFFF, 0},  // past 32 bits
      {"FFFFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFF, 0},
  };
  for (const Hex& h : hexes) {
    // Starts as neither 0 nor 1, so a call that forgets to write the flag fails in both kinds of
    // row.
    char ok = 42;
    EXPECT_EQ(KivHexToUlong(h.text, &ok), h.value) << h.text;
    EXPECT_EQ(ok, h.ok) << h.text;
    EXPECT_EQ(KivHexToUlong(h.text, nullptr), h.value) << h.text;
  }
  EXPECT_EQ(KivHexToUlong(nullptr, nullptr), 0u);

  // The size is that of the whole buffer, terminator included: 4 leaves room for "abc". With 3
  // there are two bytes for text, and the two-byte é after "a" no longer fits, so it is dropped
  // entirely. In the last row size 5 first cuts to "ab" plus two blanks, which the trimming then
  // removes.
  struct Trim {
    const char* src;
    size_t size;
    const char* chars;
    const char* want;
  } trims[] = {
      {"abc\r\n", 16, "\r\n", "abc"},
      {"abc", 16, "", "abc"},
      {"a b \t ", 16, " \t", "a b"},
      {"   ", 16, " ", ""},
      {"abcdef", 4, "", "abc"},
      {"a\xC3\xA9", 3, "", "a"},  // never half of é
      {"ab  cd", 5, " ", "ab"},   // cut first, then trimmed
  };
  for (const Trim& t : trims) {
    // Must stay larger than the largest size in the table, since the byte at dst[t.size] is read
    // below as a guard. The fill with X makes a write to that byte visible.
    char dst[24];
    std::memset(dst, 'X', sizeof dst);
    KivTrimRight(t.src, dst, t.size, t.chars);
    EXPECT_STREQ(dst, t.want) << t.src;
    EXPECT_EQ(dst[t.size], 'X') << t.src << ": wrote past the buffer";
  }
}

// Each test gets its own temporary folder, so the same file names can be used again from test to
// test.
class IniReaderTest : public ::testing::Test {
 protected:
  // Writing a name again replaces the earlier file, which the cache test and the table of damaged
  // files rely on. The length comes from the string, so bytes may contain NULs. The path returned
  // is rooted, and so Open does not move it to the executable's folder.
  std::string File(const std::string& name, const std::string& bytes) {
    fs::path p = m_dir.path() / name;
    sheettest::WriteText(p, bytes);
    return p.string();
  }
  kivtest::TempDir m_dir;
};

TEST_F(IniReaderTest, NamesWithoutADriveOrRootAreTakenFromTheExecutablesFolder) {
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"C:\\game\\tips.ini", "C:\\game\\tips.ini"},
      {"/srv/game/tips.ini", "/srv/game/tips.ini"},
      {"data\\tips.ini", ExecutableDir().string() + "\\data\\tips.ini"},
      {"tips.ini", ExecutableDir().string() + "\\tips.ini"},
  };
  // None of these files needs to exist: Open settles the path from the text of the name alone. The
  // separators in the name stay as they are, and the folder is joined on with a backslash even on
  // Linux.
  for (const Case& c : cases) {
    CKivIniReader reader;
    reader.Open(c.name);
    EXPECT_EQ(reader.Path(), c.path) << c.name;
  }

  // Read from there with either separator.
  fs::path beside = ExecutableDir() / ("kivtest-ini-" + std::to_string(getpid()));
  // The process id in the folder's name keeps test runs going on at the same time from using each
  // other's files.
  fs::create_directories(beside);
  sheettest::WriteText(beside / "tips.ini", "[FILE]\nIMAGE_FILE=beside.png\n[RECT_TABLE]\na=1,2,3,4\n");
  // Just the last part of the path, so that the names built from it have no root and must be
  // resolved by the reader.
  std::string folder = beside.filename().string();
  for (std::string name : {folder + "\\tips.ini", folder + "/tips.ini"}) {
    CKivIniReader reader;
    reader.Open(name.c_str());
    EXPECT_STREQ(reader.GetString("FILE::IMAGE_FILE", "none"), "beside.png") << name;
    Map table;
    EXPECT_TRUE(reader.GetSection("RECT_TABLE", table)) << name;
    EXPECT_EQ(table, (Map{{"a", "1,2,3,4"}})) << name;
  }
  // Reached after a failed check too, because EXPECT does not leave the test; an ASSERT in the
  // loop above could leave the folder behind.
  fs::remove_all(beside);
}

TEST_F(IniReaderTest, SingleValuesFollowTheProfileRulesAndAreCached) {
  std::string path = File("v.ini",
                          "[FILE]\n"
                          "  image_file  =  \"sheet one.png\"  \n"
                          "COLOR_KEY=FFFF00FF ; not a comment\n"
                          "[ALONE]\nALONE=both\n");
  CKivIniReader reader;
  reader.Open(path.c_str());
  struct Case {
    const char* text;
    const char* def;
    const char* want;
  } cases[] = {
      {"FILE::IMAGE_FILE", "", "sheet one.png"},  // names without case, blanks and quotes dropped
      {"file::Color_Key", "FF00FF", "FFFF00FF ; not a comment"},
      {"FILE::MISSING", "FF00FF", "FF00FF"},
      {"NOPE::IMAGE_FILE", "x", "x"},
      {"ALONE", "", "both"},  // without "::" the text is section and key
  };
  for (const Case& c : cases) EXPECT_STREQ(reader.GetString(c.text, c.def), c.want) << c.text;

  // Read once: a changed file is not read again until the reader is opened
  // again, and the text handed out stays valid.
  const char* before = reader.GetString("FILE::IMAGE_FILE", "");
  // The reader is still open on this path. The next call must return the old text, and the pointer
  // taken before must still hold it.
  File("v.ini", "[FILE]\nIMAGE_FILE=other.png\n");
  EXPECT_STREQ(reader.GetString("FILE::IMAGE_FILE", ""), "sheet one.png");
  EXPECT_STREQ(before, "sheet one.png");
  // Opening again drops the cached values, even for the same path. The earlier pointer is not used
  // from here on: its text is only relied on until the next Open.
  reader.Open(path.c_str());
  EXPECT_STREQ(reader.GetString("FILE::IMAGE_FILE", ""), "other.png");

  CKivIniReader nowhere;
  nowhere.Open((m_dir.path() / "absent.ini").c_str());
  EXPECT_STREQ(nowhere.GetString("FILE::IMAGE_FILE", "dflt"), "dflt");
}

// Hand-made files, damaged in the ways an editor or a careless tool damages
// them, against the section reader's own rules.
TEST_F(IniReaderTest, SectionsAreReadLineByLineAsWritten) {
  // Far past the 1023 bytes kept of a line. In the row that uses it "long=" takes 5 of them, so
  // 1018 bytes of value remain, and "b=2" on the next line must still be read as its own line.
  const std::string longValue(3000, 'x');
  const std::string exact(1021, 'e');  // "a=" + 1021 = 1023 bytes
  // In the row about the tail, "[T]" begins at byte 1030 of its line, behind the cut, so it opens
  // no section and k=v still belongs to S. The = after the 1030 z's is cut off as well, which
  // leaves a line without = that is ignored. In the last row the 1023 bytes are all text: the CR
  // LF does not count towards the limit.
  struct Case {
    const char* what;
    std::string bytes;
    Map want;
  } cases[] = {
      {"plain", "[S]\na=1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
      {"no final newline", "[S]\na=1\nb=2", {{"a", "1"}, {"b", "2"}}},
      {"CR LF", "[S]\r\na=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"CR alone ends no line", "[S]\ra=1\r", {}},
      {"UTF-8 mark", "\xEF\xBB\xBF[S]\na=1\n", {{"a", "1"}}},
      {"blanks kept", "[S]\n hero = 0,0 \n", {{" hero ", " 0,0 "}}},
      {"first = splits", "[S]\na=b=c\n", {{"a", "b=c"}}},
      {"empty key and value", "[S]\n=v\nk=\n", {{"", "v"}, {"k", ""}}},
      {"comments and lines without =", "[S]\n;a=1\n\nplain\n#b=2\n", {{"#b", "2"}}},
      {"later key wins", "[S]\na=1\na=2\n", {{"a", "2"}}},
      {"sections of one name are one", "[S]\na=1\n[T]\nb=2\n[S]\nc=3\n", {{"a", "1"}, {"c", "3"}}},
      {"header case", "[s]\na=1\n", {}},
      {"header with a blank", "[S] \na=1\n", {}},
      {"indented header is no header", "[S]\n [T]\na=1\n", {{"a", "1"}}},
      {"before any section", "a=1\n[S]\nb=2\n", {{"b", "2"}}},
      {"unterminated header", "[S\na=1\n[S]\nb=2\n", {{"b", "2"}}},
      {"UTF-8", "[S]\n星=一,二\n", {{"星", "一,二"}}},
      {"Shift-JIS bytes", "[S]\n\x83\x5C=\x95\x5C\n", {{"\x83\x5C", "\x95\x5C"}}},
      {"NUL ends the line's text", std::string("[S]\na=1\0junk=9\nb=2\n", 20), {{"a", "1"}, {"b", "2"}}},
      {"overlong value cut, rest dropped", "[S]\nlong=" + longValue + "\nb=2\n",
       {{"long", std::string(1023 - 5, 'x')}, {"b", "2"}}},
      {"tail of an overlong line is not a line",
       "[S]\n" + std::string(1030, 'y') + "[T]\nk=v\n" + std::string(1030, 'z') + "w=1\n",
       {{"k", "v"}}},
      {"1023 bytes and CR LF", "[S]\na=" + exact + "\r\n", {{"a", exact}}},
  };
  for (const Case& c : cases) {
    std::string path = File("s.ini", c.bytes);
    CKivIniReader reader;
    reader.Open(path.c_str());
    Map out{{"left", "over"}};
    // True means that the file was read, not that the section was found: the rows with a header in
    // other case or with a trailing blank expect true and an empty table.
    EXPECT_TRUE(reader.GetSection("S", out)) << c.what;
    EXPECT_EQ(out, c.want) << c.what;
  }

  // A UTF-8 section name, and a cut that would split a character.
  std::string path = File("u.ini", "[画像]\nk=" + std::string(1020, 'a') + "星\n");
  CKivIniReader reader;
  reader.Open(path.c_str());
  Map out;
  // "k=" and 1020 letters make 1022 bytes, leaving one byte of room for a character that takes
  // three in UTF-8.
  EXPECT_TRUE(reader.GetSection("画像", out));
  EXPECT_EQ(out, (Map{{"k", std::string(1020, 'a')}})) << "no half character at the cut";
}

TEST_F(IniReaderTest, FilesThatCannotBeReadGiveFalseAndAnEmptyTable) {
  // A folder can be opened for reading on Linux and fail only at the first read, so this covers a
  // different failure from the absent file.
  fs::create_directories(m_dir.path() / "folder.ini");
  for (std::string name : {(m_dir.path() / "absent.ini").string(), (m_dir.path() / "folder.ini").string()}) {
    CKivIniReader reader;
    reader.Open(name.c_str());
    // The old entry must go even when the read fails, or a caller would take it for the file's
    // content.
    Map out{{"left", "over"}};
    EXPECT_FALSE(reader.GetSection("S", out)) << name;
    EXPECT_TRUE(out.empty()) << name;
  }
  CKivIniReader never;
  Map out;
  EXPECT_FALSE(never.GetSection("S", out)) << "never opened";

  // Bytes of every value, NULs and no line ends to speak of: read to the end
  // without a fault (the sanitizer stage runs this too).
  std::mt19937 rng(15);
  // The generator has a fixed seed, so each run reads the same bytes and a failure can be
  // repeated.
  std::string junk;
  for (int i = 0; i < 200000; ++i) junk.push_back(char(rng() & 0xFF));
  // Gives the random bytes a header on a line of its own, so that the lines after it are collected
  // as entries instead of being skipped as outside the section.
  junk.insert(5000, "\n[S]\n");
  std::string path = File("junk.ini", junk);
  CKivIniReader reader;
  reader.Open(path.c_str());
  EXPECT_TRUE(reader.GetSection("S", out));
  for (const auto& [key, value] : out) {
    // The 1 is for the = between key and value, which counts towards the line's limit.
    EXPECT_LE(key.size() + 1 + value.size(), kKivIniMaxLine);
    EXPECT_EQ(key.find('\0'), std::string::npos);
  }
  // The result does not matter here; the profile lookup just has to get through the same bytes.
  reader.GetString("S::K", "");
}

// The outside corpus: generic INI files with comments after headers, marks,
// duplicates, long lines and lines of other readers' syntaxes.
TEST_F(IniReaderTest, CorpusFilesReadAsTheRulesSay) {
  KIV_REQUIRE_CORPUS();
  fs::path dir = kivtest::CorpusDir() / "ini" / "inih";
  // Stops the test here, since the directory iterator further down would throw on a missing
  // folder.
  ASSERT_TRUE(fs::is_directory(dir)) << dir;

  // Section names are compared exactly as they stand between the brackets, so the blanks round "
  // section 2 " and the comment inside the section3 header are part of the name.
  struct Section {
    const char* file;
    const char* section;
    Map want;
  } sections[] = {
      {"normal.ini", "section1", {}},  // its header carries a comment
      {"normal.ini", " section 2 ", {{"happy  ", "  4"}, {"sad ", ""}}},
      {"normal.ini", "colon_tests",
       {{"funny1 : with ", " equals"}, {"funny2 ", " with : colons"}, {"funny3 ", " two = equals"}}},
      {"duplicate_sections.ini", "section1", {{"single1 ", " def"}, {"single2 ", " qrs"}}},
      {"bom.ini", "bom_section", {{"bom_name", "bom_value"}, {"key\xE2\x80\x9C ", " value\xE2\x80\x9C"}}},
      {"no_value.ini", "section0", {{"key0", "val0"}}},
      {"no_value.ini", "section_list", {}},
      {"bad_section.ini", "section1", {{"name1", "value1"}}},
      {"bad_section.ini", "section3   ; comment ", {{"name2", "value2"}}},
      {"multi_line.ini", "section1", {{"single1 ", " abc"}, {"multi ", " this is a"}, {"single2 ", " xyz"}}},
      {"long_line.ini", "2 assigns", {{"_123456789", "12345678name=value"}}},
      {"long_line.ini", "no trailing \\n", {{"_123456782", "12345678"}}},
      {"fuzz-case1.ini", "bar", {{"name ", " Bob"}}},
      {"user_error.ini", "section", {{"a ", " b"}, {"user ", " parse_error"}, {"c ", " d"}}},
      {"bad_comment.ini", "", {}},
  };
  for (const Section& s : sections) {
    CKivIniReader reader;
    reader.Open((dir / s.file).c_str());
    Map out;
    EXPECT_TRUE(reader.GetSection(s.section, out)) << s.file;
    EXPECT_EQ(out, s.want) << s.file << " [" << s.section << "]";
  }

  // The profile lookup is more lenient than the section read: it finds section1 of normal.ini
  // despite the comment after the header, and "section 2" without the blanks inside the brackets.
  // Blanks round keys and values go, while a ; comment after a value stays.
  struct Value {
    const char* file;
    const char* text;
    const char* want;
  } values[] = {
      {"normal.ini", "section1::one", "This is a test  ; name=value comment"},
      {"normal.ini", "section 2::happy", "4"},
      {"normal.ini", "section 2::sad", ""},
      {"duplicate_sections.ini", "section1::single1", "abc"},  // the first one, unlike a section read
      {"bom.ini", "bom_section::bom_name", "bom_value"},
      {"no_value.ini", "section0::key0", "val0"},
      {"example-test.ini", "protocol::version", "6                ; IPv6"},
      {"multi_line.ini", "section1::multi", "this is a"},
      {"fuzz-case1.ini", "bar::age", "dflt"},
  };
  for (const Value& v : values) {
    CKivIniReader reader;
    reader.Open((dir / v.file).c_str());
    EXPECT_STREQ(reader.GetString(v.text, "dflt"), v.want) << v.file << " " << v.text;
  }

  // Every file: whatever a section read returns is a line of that file.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ini") continue;
    ++files;
    std::string text = kivtest::ReadFile(entry.path());
    std::vector<std::string> lines, headers;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      // A header starts at column 0, or at 3 when the three bytes of the UTF-8 mark come first.
      // Searching backwards from position 0 looks at the first character only.
      size_t at = line.rfind('[', 0) == 0 ? 0 : line.find("\xEF\xBB\xBF[") == 0 ? 3 : std::string::npos;
      // A position was found, so the line is not empty and back() may be called. The name leaves
      // out the two brackets and whatever precedes them: a mark followed by "[S]" has 6 bytes, and
      // 6 - 3 - 2 leaves 1.
      if (at != std::string::npos && line.back() == ']')
        headers.push_back(line.substr(at + 1, line.size() - at - 2));
    }
    for (const std::string& h : headers) {
      CKivIniReader reader;
      reader.Open(entry.path().c_str());
      Map out;
      EXPECT_TRUE(reader.GetSection(h.c_str(), out)) << entry.path();
      // Joining key and value with = gives back the original line because the section read trims
      // nothing. An entry cut at the line limit or at a NUL would not be found among the lines,
      // which matters when files are added to the corpus.
      for (const auto& [key, value] : out)
        EXPECT_NE(std::find(lines.begin(), lines.end(), key + "=" + value), lines.end())
            << entry.path() << " [" << h << "] " << key << "=" << value;
    }
  }
  // Keeps the loop from passing without having checked anything when the folder holds few or no
  // .ini files.
  EXPECT_GE(files, 10);
}
