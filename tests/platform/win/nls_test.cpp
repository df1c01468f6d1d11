// The ANSI code page (UTF-8 here) to wide strings and back.
#include <kiv/platform/windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WideStrings, ConvertBothWaysAndTellTheNeededLength) {
  struct Case {
    const char* text;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"se.wav", L"se.wav"},
      {"音楽/曲.mid", L"音楽/曲.mid"},
      {"\xF0\x9F\x8E\xB5", std::wstring(1, wchar_t(0x1F3B5))},
  };
  for (const Case& c : cases) {
    // A null buffer of size 0 asks for the needed length. With -1 as the input length the closing
    // NUL is counted, so "se.wav" needs 7. The note's four bytes become a single WCHAR here, so it
    // needs 2.
    int n = MultiByteToWideChar(CP_ACP, 0, c.text, -1, nullptr, 0);
    ASSERT_EQ(int(c.wide.size() + 1), n) << c.text;
    std::vector<WCHAR> w(static_cast<size_t>(n));
    ASSERT_EQ(n, MultiByteToWideChar(CP_ACP, 0, c.text, -1, w.data(), n));
    EXPECT_EQ(c.wide, std::wstring(w.data())) << c.text;
    int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<size_t>(m), 0);
    ASSERT_EQ(m, WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, back.data(), m, nullptr, nullptr));
    EXPECT_STREQ(c.text, back.c_str());
  }
}

TEST(WideStrings, TooSmallBuffersAndBadSequencesFail) {
  WCHAR small[3];
  // Seven characters with the NUL don't fit into three. The call returns 0 and doesn't report a
  // shortened text as success.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, small, 3));
  // 0xC3 opens a two-byte sequence that the NUL cuts short, so the strict flag refuses it.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\xC3", -1, small, 3));
  // Without the flag a bad sequence becomes the replacement character.
  ASSERT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "a\xFF", -1, small, 3));
  // 'a', the replacement and the NUL fill the three places exactly.
  EXPECT_EQ(WCHAR(0xFFFD), small[1]);
  EXPECT_EQ(0, MultiByteToWideChar(1252, 0, "a", -1, small, 3)) << "only the ANSI code page and UTF-8";
}

}  // namespace
