// Profile strings read from INI files by the platform's rules: small files of
// our own for each rule, and the corpus's real INI files.
#include <kiv/platform/windows.h>

#include "kiv_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Makes the parent folder first, so a test can name a file in a subfolder. Binary mode keeps
// "\r\n" as written, and the file is closed on return.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Nearly every line stands for one rule: blanks around names and values, matching and mismatched
// quotes, further '=' signs, a ';' within a value, '#' as part of a key. [window] comes twice and
// dup three times, so that joined sections and the first of several values can be told apart.
const char kGame[] =
    "; a comment line\n"
    "[Window]\n"
    "  Title = My Game  \n"
    "width=640\n"
    "Quoted = \"  spaced  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "Equals = a=b=c\n"
    "Semi = 1;2 ; not a comment\n"
    "#hash = 1\n"
    "Empty =\n"
    "dup = first\n"
    "Dup = second\n"
    "Name = 日本語\n"
    "Minus = -12abc\n"
    "[ Sound ]\n"
    "volume=80\n"
    "[window]\n"
    "late = yes\n"
    "dup = third\n";

// size is the buffer size passed to the call, its closing NUL included. lastError is expected
// after a success too: ERROR_SUCCESS when the key was found, and ERROR_FILE_NOT_FOUND when the
// default was used.
struct Case {
  const char* app;
  const char* key;
  const char* def;
  DWORD size;
  const char* expect;
  DWORD lastError;
};

class Profile : public ::testing::Test {
 protected:
  // Runs before each test, and each has its own folder, so a test may add files without another
  // seeing them.
  void SetUp() override {
    m_file = (m_dir.path() / "game.ini").string();
    Write(m_file, kGame);
  }
  // Calls the function with a buffer of exactly size bytes followed by eight guard bytes, and
  // returns the text up to its NUL. The count goes out through result, since the returned string
  // alone can't show whether the two agree.
  std::string Get(const char* app, const char* key, const char* def, DWORD size,
                  const std::string& file, DWORD* result = nullptr) {
    std::string buf(size + 8, '#');
    DWORD n = GetPrivateProfileStringA(app, key, def, buf.data(), size, file.c_str());
    if (result) *result = n;
    // The count leaves out the NUL, so it must stay below size; for a size of 0 it has to be 0.
    EXPECT_LT(n, size == 0 ? 1u : size);
    // buf[size] is the first guard byte, the one that a terminator written one place too far would
    // hit.
    EXPECT_EQ(buf[size], '#') << "written past the buffer";
    return std::string(buf.c_str(), std::strlen(buf.c_str()));
  }
  kivtest::TempDir m_dir;
  std::string m_file;
};

TEST_F(Profile, ValuesFollowTheRules) {
  const Case cases[] = {
      {"Window", "Title", "d", 64, "My Game", ERROR_SUCCESS},
      {"WINDOW", "tItLe", "d", 64, "My Game", ERROR_SUCCESS},
      {"Window", "width", "d", 64, "640", ERROR_SUCCESS},
      {"Window", "Quoted", "d", 64, "  spaced  ", ERROR_SUCCESS},
      {"Window", "Single", "d", 64, "x", ERROR_SUCCESS},
      {"Window", "Mismatch", "d", 64, "\"abc'", ERROR_SUCCESS},
      {"Window", "Equals", "d", 64, "a=b=c", ERROR_SUCCESS},
      {"Window", "Semi", "d", 64, "1;2 ; not a comment", ERROR_SUCCESS},
      {"Window", "#hash", "d", 64, "1", ERROR_SUCCESS},
      {"Window", "Empty", "d", 64, "", ERROR_SUCCESS},
      {"Window", "dup", "d", 64, "first", ERROR_SUCCESS},
      {"Sound", "VOLUME", "d", 64, "80", ERROR_SUCCESS},
      {"Window", "late", "d", 64, "yes", ERROR_SUCCESS},  // second [window] joins the first
      {"Window", "a comment line", "d", 64, "d", ERROR_FILE_NOT_FOUND},
      {"Window", "missing", "def  ", 64, "def", ERROR_FILE_NOT_FOUND},
      {"Nope", "Title", "fallback", 64, "fallback", ERROR_FILE_NOT_FOUND},
      {"Window", "missing", nullptr, 64, "", ERROR_FILE_NOT_FOUND},
      {"Window", "Title", "d", 4, "My ", ERROR_SUCCESS},
      {"Window", "Title", "d", 1, "", ERROR_SUCCESS},
      {"Window", "Name", "d", 64, "日本語", ERROR_SUCCESS},
      {"Window", "Name", "d", 9, "日本", ERROR_SUCCESS},  // 8 bytes room: 2 whole characters
      {"Window", "Name", "d", 5, "日", ERROR_SUCCESS},
      {"Window", "Name", "d", 3, "", ERROR_SUCCESS},
      {"Window", "missing", "長い既定値", 7, "長い", ERROR_FILE_NOT_FOUND},
  };
  // Size 4 leaves 3 bytes for "My Game", giving "My " with its blank kept. UTF-8 text is cut
  // between characters: at 3 bytes each, size 5 has room for 4 and holds one, size 3 has room for
  // 2 and holds none. Defaults are cut in the same way, 7 giving two characters, and lose trailing
  // blanks, so "def  " comes back as "def".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + "/" + c.key + " size " + std::to_string(c.size));
    DWORD n = 0;
    // A value that no case expects, so both a success and a miss must have set the last error
    // themselves.
    SetLastError(12345);
    EXPECT_EQ(Get(c.app, c.key, c.def, c.size, m_file, &n), c.expect);
    EXPECT_EQ(n, std::strlen(c.expect));
    EXPECT_EQ(GetLastError(), c.lastError);
  }
}

TEST_F(Profile, MissingFileGivesTheDefault) {
  DWORD n = 0;
  EXPECT_EQ(Get("Window", "Title", "none", 64, (m_dir.path() / "absent.ini").string(), &n), "none");
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  char buf[4] = {'x', 'x', 'x', 'x'};
  // With a size of 0 there is no room even for a NUL, so nothing may be written, as the untouched
  // first byte shows.
  EXPECT_EQ(GetPrivateProfileStringA("a", "b", "c", buf, 0, m_file.c_str()), 0u);
  EXPECT_EQ(buf[0], 'x');
}

TEST_F(Profile, BothSeparatorsAndLineEndsAreAccepted) {
  // The '\r' has to go along with the trailing blank, or "v" would end in it. In [B] it follows
  // the closing quote, so it must be gone before the quotes are matched and stripped.
  Write(m_dir.path() / "sub" / "crlf.ini", "[A]\r\nk = v \r\n\r\n[B]\r\nk=\"w\"\r\n");
  std::string back = m_dir.path().string() + "\\sub\\crlf.ini";
  EXPECT_EQ(Get("A", "k", "d", 16, back), "v");
  EXPECT_EQ(Get("B", "k", "d", 16, back), "w");
}

// Lists: names ended by NUL, the list by another NUL, each name once.
std::string List(const char* app, const std::string& file, DWORD size, DWORD* n) {
  // Filled with '#', so a missing NUL at the end of the list shows up in the comparison.
  std::string buf(size, '#');
  *n = GetPrivateProfileStringA(app, nullptr, "dflt", buf.data(), size, file.c_str());
  // The count leaves out the last NUL, or both when the list was cut, so two more bytes are kept
  // to show them, but never more than the buffer holds.
  return buf.substr(0, std::min<size_t>(*n + 2, size));
}

TEST_F(Profile, ListsOfSectionsAndKeys) {
  // [ONE] joins [One], and its b repeats B, so the keys are a, B and d. The first spelling of a
  // name is the one listed.
  Write(m_dir.path() / "small.ini", "[One]\na=1\nB=2\n[two]\nc=3\n[ONE]\nb=4\nd=5\n");
  std::string f = (m_dir.path() / "small.ini").string();
  // result leaves out the final NUL: "One" and "two" with a NUL each make 8. A cut list gives size
  // - 2 and ends in two NULs, so size 7 gives 5, which is "One", its NUL and "t".
  struct ListCase {
    const char* app;
    DWORD size;
    std::string expect;
    DWORD result;
  } cases[] = {
      {nullptr, 64, std::string("One\0two\0\0", 9), 8},
      {"one", 64, std::string("a\0B\0d\0\0", 7), 6},
      {"two", 64, std::string("c\0\0", 3), 2},
      {"absent", 64, std::string("dflt\0", 5), 4},
      {nullptr, 7, std::string("One\0t\0\0", 7), 5},  // cut within the last name
      {nullptr, 6, std::string("One\0\0\0", 6), 4},
      {nullptr, 2, std::string("\0\0", 2), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.app ? c.app : "(sections)") + " size " + std::to_string(c.size));
    DWORD n = 0;
    std::string got = List(c.app, f, c.size, &n);
    // Compares as many bytes as expected, because List may return a filler byte after the last
    // NUL.
    EXPECT_EQ(got.substr(0, c.expect.size()), c.expect);
    EXPECT_EQ(n, c.result);
  }
}

TEST_F(Profile, IntegersReadTheLeadingDigits) {
  const char* f = m_file.c_str();
  EXPECT_EQ(GetPrivateProfileIntA("Window", "width", 7, f), 640u);
  // Reading stops at the first character that is no digit, so "-12abc" gives -12, returned in the
  // unsigned type as 4294967284.
  EXPECT_EQ(GetPrivateProfileIntA("Window", "Minus", 7, f), static_cast<UINT>(-12));
  // The default stands for a missing key or file, not for a value without digits: "My Game" and
  // the empty value both give 0, not 7.
  EXPECT_EQ(GetPrivateProfileIntA("Window", "Title", 7, f), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Window", "missing", 7, f), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("Window", "Empty", 7, f), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Window", "width", 7, "no such file.ini"), 7u);
}

// The corpus's files were written for other readers; here they are read by
// the platform's rules, where ';' starts a comment only at a line's start
// and ':' never separates.
TEST(ProfileCorpus, RealFilesReadByThePlatformRules) {
  KIV_REQUIRE_CORPUS();
  fs::path dir = kivtest::CorpusDir() / "ini" / "inih";
  // An expected "<d>" is the default passed below, meaning that the key must not be found. An
  // empty string means that it is found without a value. Lines are split at the first '=', which
  // is why "funny1 : with" is a whole key and "two = equals" a whole value.
  struct CorpusCase {
    const char* file;
    const char* app;
    const char* key;
    const char* expect;
  } cases[] = {
      {"normal.ini", "section1", "one", "This is a test  ; name=value comment"},
      {"normal.ini", "section1", "two", "1234"},
      {"normal.ini", "section 2", "happy", "4"},
      {"normal.ini", "SECTION 2", "sad", ""},
      {"normal.ini", "section1", "x", "<d>"},
      {"normal.ini", "comment_test", "test;3", "345 ; key should be \"test;3\""},
      {"normal.ini", "comment_test", "#test5", "567 ; entire line commented"},
      {"normal.ini", "comment_test", "test8", "; not a comment, needs whitespace before ';'"},
      {"normal.ini", "colon_tests", "Content-Type", "<d>"},
      {"normal.ini", "colon_tests", "funny1 : with", "equals"},
      {"normal.ini", "colon_tests", "funny3", "two = equals"},
      {"bom.ini", "bom_section", "bom_name", "bom_value"},
      {"bom.ini", "bom_section", "key\xE2\x80\x9C", "value\xE2\x80\x9C"},
      {"duplicate_sections.ini", "section1", "single1", "abc"},
      {"duplicate_sections.ini", "section1", "single2", "xyz"},
      {"no_value.ini", "section0", "key0", "val0"},
      {"no_value.ini", "section1", "key1", "val1"},
      {"no_value.ini", "section_list", "section0", "<d>"},
      {"bad_section.ini", "section1", "name1", "value1"},
      {"bad_section.ini", "section3   ; comment", "name2", "value2"},
      {"long_section.ini", "_123456789_123456789_123456789_123456789_123456789_123456789",
       "name", "value"},
      {"long_line.ini", "width = 20", "_123456789", "123456789"},
      {"long_line.ini", "2 assigns", "_123456789", "12345678name=value"},
      {"long_line.ini", "no trailing \\n", "_123456782", "12345678"},
      {"multi_line.ini", "section1", "multi", "this is a"},
      {"multi_line.ini", "section1", "single2", "xyz"},
      {"multi_line.ini", "section3", "name", "bob smith  ; comment line 1"},
      {"multi_line.ini", "section3", "single", "<d>"},
      {"example-test.ini", "user", "email", "bob@smith.com    ; And comments (like this) ignored"},
      {"fuzz-case1.ini", "foo", "bar", "1 ; name=value"},
      {"fuzz-case1.ini", "bar", "age", "<d>"},
      {"user_error.ini", "section", "user", "parse_error"},
      {"bad_comment.ini", "section", "a", "<d>"},
      {"name_only_after_error.ini", "broken", "name", "<d>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " [" + c.app + "] " + c.key);
    std::string path = (dir / c.file).string();
    // Needed because a missing file also gives the default, and the "<d>" cases would then pass
    // without having read anything.
    ASSERT_TRUE(fs::exists(path));
    char buf[256];
    DWORD n = GetPrivateProfileStringA(c.app, c.key, "<d>", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, c.expect);
    EXPECT_EQ(n, std::strlen(c.expect));
  }
  std::string example = (dir / "example-test.ini").string();
  // The default of -1 could not be mistaken for the 6 read from the file.
  EXPECT_EQ(GetPrivateProfileIntA("protocol", "version", -1, example.c_str()), 6u);
  // Sections of a file with a damaged header and duplicates, each once.
  char list[256];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list,
                                     (dir / "bad_section.ini").string().c_str());
  // Built from the count, so the NULs between the names are compared too. The names take 9, 9 and
  // 21 bytes with their NULs, 39 in all; the list's own closing NUL is not counted.
  EXPECT_EQ(std::string(list, n), std::string("section1\0section2\0section3   ; comment\0", 39));
  n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list,
                               (dir / "duplicate_sections.ini").string().c_str());
  // The repeated section is listed once: 8 letters and a NUL make 9.
  EXPECT_EQ(std::string(list, n), std::string("section1\0", 9));
}

}  // namespace
