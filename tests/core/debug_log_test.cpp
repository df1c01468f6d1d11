/*
 * Writes entries through CRokDebugLog, reads the file back and compares the text, the indentation
 * and the open state. Most tests log to a temporary file of their own from LogFile, and Entries
 * takes off the time stamps, which differ from run to run. The KivManager tests work on the
 * process-wide g_debugLog and its file in the working folder instead. They share that log with
 * other tests in the process, so they have to leave it open and at the indentation they found.
 */
#include "core_test_util.h"

#include <kiv_test.h>

#include <gtest/gtest.h>

#include <thread>

using coretest::Lines;
using coretest::ReadAll;
using coretest::Repeat;
using coretest::SplitEntry;

namespace {

// Text of each entry line after the stamp; lines without a stamp as "|line".
std::vector<std::string> Entries(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(ReadAll(path))) {
    std::string rest;
    // The bar keeps a continuation line apart from an entry with the same text: only the first
    // line of a multi-line entry carries a stamp.
    out.push_back(SplitEntry(line, &rest) ? rest : "|" + line);
  }
  return out;
}

// `dir` has to stay before `path`: members are initialised in the order of declaration, and `path`
// is built from `dir`.
struct LogFile {
  kivtest::TempDir dir;
  std::string path = (dir.path() / "log.txt").string();
};

}  // namespace

// Covers both ways of being closed, never opened and closed again. A "+" that is not written must
// not count either, or entries after a later Open would be shifted.
TEST(DebugLog, ClosedLogWritesNothingAndKeepsItsIndentation) {
  LogFile f;
  CRokDebugLog log;
  log.Print("+ enter");
  EXPECT_EQ(log.GetIndent(), 0);
  log.Open(f.path.c_str());
  log.Close();
  log.Print("+ enter");
  log.Print("text");
  EXPECT_EQ(log.GetIndent(), 0);
  EXPECT_EQ(ReadAll(f.path), "");
}

TEST(DebugLog, IndentationFollowsPlusAndMinus) {
  struct Case {
    std::vector<const char*> formats;
    std::vector<std::string> written;
    int indentAfter;
  };
  const std::string err = "<<Indent Error!!>>";
  // A minus lowers the indentation before its entry is written, a plus raises it afterwards, and a
  // level below 0 puts the error mark in front. In the third row "- a" goes to -2 and is marked,
  // "+ b" is still written at -2 and marked, then the level is back at 0 and "c" is clean.
  const Case cases[] = {
      {{"+ a", "b", "- c", "d"}, {"+ a", "  b", "- c", "d"}, 0},
      {{"+ a", "+ b", "c", "- d", "- e"}, {"+ a", "  + b", "    c", "  - d", "- e"}, 0},
      {{"- a", "+ b", "c"}, {err + "- a", err + "+ b", "c"}, 0},
      {{"- a", "- b", "c"}, {err + "- a", err + "- b", err + "c"}, -4},
      {{"-", "x"}, {err + "-", err + "x"}, -2},
  };
  for (const Case& c : cases) {
    LogFile f;
    CRokDebugLog log;
    log.Open(f.path.c_str());
    // Here the format starts with "%", so the plus or minus arrives only as a value and moves
    // nothing.
    for (const char* fmt : c.formats) log.Print("%s", fmt);
    // The prefix decides from the format itself, not from the values.
    EXPECT_EQ(log.GetIndent(), 0);
    log.Close();
    // A new log starts counting at 0, and its Open empties the file, so only the direct entries
    // are compared below. The extra 0 passed to Print is ignored, as these formats hold no
    // conversion.
    CRokDebugLog direct;
    direct.Open(f.path.c_str());
    for (const char* fmt : c.formats) direct.Print(fmt, 0);
    EXPECT_EQ(Entries(f.path), c.written) << c.formats[0];
    EXPECT_EQ(direct.GetIndent(), c.indentAfter);
  }
}

TEST(DebugLog, TimeStampLayout) {
  struct Case {
    int h, m, s, ms;
    const char* text;
  };
  const Case cases[] = {
      {9, 5, 3, 7, "09:05:03.007"}, {0, 0, 0, 0, "00:00:00.000"}, {23, 59, 59, 999, "23:59:59.999"},
      {12, 30, 0, 100, "12:30:00.100"}};
  for (const Case& c : cases) {
    // Twelve characters and the terminating zero.
    char buf[13];
    kiv::core::FormatLogTime(buf, c.h, c.m, c.s, c.ms);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(DebugLog, EntriesCarryTheirValuesAndLineFeeds) {
  LogFile f;
  CRokDebugLog log;
  log.Open(f.path.c_str());
  log.Print("+ %s %d 100%%", "名前", 42);
  log.Print("StackTrace:\n%s", "B()->\nA()");
  // The "+" entry raised the level, so "StackTrace:" gets two blanks; the lines after it within
  // the same entry get neither stamp nor indentation.
  std::vector<std::string> want = {"+ 名前 42 100%", "  StackTrace:", "|B()->", "|A()"};
  EXPECT_EQ(Entries(f.path), want);
  std::string all = ReadAll(f.path);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');
}

TEST(DebugLog, OpenEmptiesAndFailureLeavesItClosed) {
  LogFile f;
  {
    CRokDebugLog log;
    log.Open(f.path.c_str());
    log.Print("old entry");
  }
  CRokDebugLog log;
  log.Open(f.path.c_str());
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(ReadAll(f.path), "");
  // The parent folder does not exist, so opening fails. The file open until then must not stay in
  // use as a fallback.
  log.Open((f.dir.path() / "missing" / "log.txt").string().c_str());
  EXPECT_FALSE(log.IsOpen());
  log.Print("+ lost");
  EXPECT_EQ(log.GetIndent(), 0);
}

// The open state belongs to what the copies share, not to each object, so closing through one is
// seen by the other at once.
TEST(DebugLog, CopiesShareTheFileAndClosingOneClosesBoth) {
  LogFile f;
  CRokDebugLog log;
  log.Open(f.path.c_str());
  CRokDebugLog copy(log);
  copy.Print("from copy");
  log.Print("from log");
  EXPECT_EQ(Entries(f.path), (std::vector<std::string>{"from copy", "from log"}));
  log.Close();
  EXPECT_FALSE(copy.IsOpen());
  copy.Print("after close");
  EXPECT_EQ(Entries(f.path).size(), 2u);
}

TEST(DebugLog, OverlongEntryIsCutButEndsItsLine) {
  struct Case {
    std::string format;
    std::string text;  // what the entry holds after the stamp
  };
  // Stamp and blanks take 14 of the 2047; one is kept for the line feed.
  const size_t room = 2047 - 14 - 1;
  // The cut applies to the format, before values go in. With 2031 letters, "%d" would need 2033
  // bytes against a room of 2032 and is dropped, although the finished "7" would have fitted; with
  // 2030 letters it just fits.
  const Case cases[] = {
      {Repeat("a", 3000), Repeat("a", room)},
      // A conversion the cut would split is dropped whole.
      {Repeat("b", room - 1) + "%d", Repeat("b", room - 1)},
      {Repeat("c", room - 2) + "%d", Repeat("c", room - 2) + "7"},
      // A character the cut would split is dropped whole.
      {Repeat("d", room - 1) + "あ", Repeat("d", room - 1)},
  };
  for (const Case& c : cases) {
    LogFile f;
    CRokDebugLog log;
    log.Open(f.path.c_str());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    log.Print(c.format.c_str(), 7);
#pragma GCC diagnostic pop
    std::string all = ReadAll(f.path);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), '\n');
    EXPECT_EQ(Entries(f.path), std::vector<std::string>{c.text});
  }
}

TEST(DebugLog, ThreadsKeepEntriesWholeAndIndentationBalanced) {
  LogFile f;
  CRokDebugLog log;
  log.Open(f.path.c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 300; ++i) {
        log.Print("+ t%d enter %d", t, i);
        log.Print("- t%d leave %d", t, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(log.GetIndent(), 0);
  std::vector<std::string> entries = Entries(f.path);
  ASSERT_EQ(entries.size(), 6u * 300u * 2u);
  for (const std::string& e : entries) {
    // How deep an entry sits depends on how the threads interleave, so only the even step is
    // checked. Each thread writes its plus before its minus, so the level never drops below 0 and
    // an error mark would fail the test too.
    size_t lead = e.find_first_not_of(' ');
    ASSERT_NE(lead, std::string::npos);
    ASSERT_TRUE(e[lead] == '+' || e[lead] == '-') << e;
    ASSERT_EQ(lead % 2, 0u) << e;
  }
}

TEST(KivManager, DisableThenEnableEmptiesTheLogAndKeepsTheIndentation) {
  ASSERT_TRUE(g_debugLog.IsOpen());
  g_debugLog.Print("+ outer");
  // Read after "+ outer", so it includes that entry's own two blanks; the final "- outer" takes
  // them off again and restores the level for later tests.
  const int indent = g_debugLog.GetIndent();
  ASSERT_GE(indent, 2);
  KivManager::DisableDebugLog();
  EXPECT_FALSE(g_debugLog.IsOpen());
  g_debugLog.Print("while disabled");
  KivManager::EnableDebugLog();
  EXPECT_TRUE(g_debugLog.IsOpen());
  // "while disabled" cannot show up here: nothing was written while closed, and opening starts the
  // file afresh.
  EXPECT_EQ(ReadAll("KivDebugLog.log"), "");
  g_debugLog.Print("inner");
  g_debugLog.Print("- outer");
  EXPECT_EQ(Entries("KivDebugLog.log"),
            (std::vector<std::string>{std::string(indent, ' ') + "inner",
                                      std::string(indent - 2, ' ') + "- outer"}));
}

TEST(KivManager, LogIsOpenInTheWorkingFolderAtLoad) {
  // Opened before main: every test process starts with the file present.
  EXPECT_TRUE(g_debugLog.IsOpen());
  EXPECT_TRUE(std::filesystem::exists("KivDebugLog.log"));
}
