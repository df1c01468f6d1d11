// Files opened by name for reading through handles: both separators, the
// errors a caller tells apart, and reads to the end of the file.
#include <kiv/platform/windows.h>

#include "kiv_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Replaces every '/', the leading one too, so "/tmp/d/f" becomes "\tmp\d\f" and the call under
// test gets a name with no slash left in it.
std::string WindowsName(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The caller owns the handle and must close it. Failure shows as INVALID_HANDLE_VALUE, not as
// null, so a null check would miss it.
HANDLE OpenForReading(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(FileRead, ReadsEveryByteWithEitherSeparatorAndThenZero) {
  kivtest::TempDir dir;
  std::string bytes;
  // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block by one: byte 0 is 0,
  // byte 256 is 1. A chunk read from the wrong offset therefore doesn't compare equal.
  for (int i = 0; i < 10000; ++i) bytes.push_back(char(i * 7 + i / 256));
  bytes[100] = '\0';
  fs::create_directories(dir.path() / "sub");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(dir.path() / "sub" / "data.bin", std::ios::binary) << bytes;
  for (std::string name : {(dir.path() / "sub" / "data.bin").string(), WindowsName(dir.path() / "sub" / "data.bin")}) {
    HANDLE h = OpenForReading(name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    std::string got;
    // 10000 is no multiple of 3000, so at least one read has to return less than a full buffer.
    char buf[3000];
    DWORD n = 0;
    for (;;) {
      ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
      // The end of the file is a successful read of zero bytes, which is why the call is asserted
      // true before n is looked at.
      if (n == 0) break;
      EXPECT_LE(n, sizeof buf);
      got.append(buf, n);
    }
    EXPECT_EQ(got, bytes) << name;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)) << "still at the end";
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr)) << "closed";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(FileRead, RefusalsSayWhy) {
  kivtest::TempDir dir;
  std::ofstream(dir.path() / "f.txt") << "x";
  struct Case {
    std::string name;
    DWORD access, disposition, error;
  } cases[] = {
      {(dir.path() / "absent.txt").string(), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {(dir.path() / "f.txt" / "below").string(), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.path().string(), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {(dir.path() / "f.txt").string(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
      {(dir.path() / "f.txt").string(), GENERIC_READ, 2 /* CREATE_ALWAYS */, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that an error left by the case before can't pass for this one's.
    SetLastError(0);
    HANDLE h = CreateFileA(c.name.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

  // A handle that is no file cannot be read.
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  char buf[4];
  // Starts at a value other than zero, so the check below shows that the failing call itself wrote
  // n.
  DWORD n = 99;
  EXPECT_FALSE(ReadFile(thread, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}
