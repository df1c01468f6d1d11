#include "core_test_util.h"

#include <kiv_test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using coretest::Lines;
using coretest::ReadAll;
using coretest::SplitEntry;

// The probe program runs in an empty folder: the log it finds open at load
// must be "KivDebugLog.log" there, and it must stay usable until the game's
// own static objects are gone.
TEST(LibraryLifetime, LogAndTraceLiveFromLoadToUnload) {
  kivtest::TempDir dir;
  const std::filesystem::path log = dir.path() / "KivDebugLog.log";
  ASSERT_FALSE(std::filesystem::exists(log));
  const std::string cmd = "cd '" + dir.path().string() + "' && '" KIV_LIFETIME_PROBE "' > out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  EXPECT_EQ(ReadAll((dir.path() / "out.txt").string()), "at load: log open, trace 0\n");
  std::vector<std::string> entries;
  for (const std::string& line : Lines(ReadAll(log.string()))) {
    std::string rest;
    ASSERT_TRUE(SplitEntry(line, &rest)) << line;
    entries.push_back(rest);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"+ game statics built", "  in main, trace 1",
                                               "- game statics destroyed"}));
}
