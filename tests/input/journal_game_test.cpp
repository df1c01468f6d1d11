// The journal as a user starts it, from the environment, around a small game
// run in a process of its own: the replayed run answers and draws frame for
// frame what the recorded run did, and a journal that cannot be replayed is
// reported and leaves the game to its live input.
#include "kiv_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct GameRun {
  int exitCode = -1;
  std::string out, err;
};

// The game with the given environment and mode, headless, in `dir`.
GameRun RunGame(const fs::path& dir, const std::string& env, const char* mode) {
  fs::path err = dir / "stderr.txt";
  // Under the sanitizers the game's exit would be judged by the process-long
  // allocations SDL and fontconfig keep; its leaks are not what is tested here.
  std::string command = "cd '" + dir.string() + "' && KIV_HEADLESS=1 ASAN_OPTIONS=detect_leaks=0 " +
                        env + " '" + KIV_JOURNAL_GAME + "' " + mode + " 2>'" + err.string() + "'";
  kivtest::CommandResult run = kivtest::RunCommand(command);
  return GameRun{run.exitCode, run.out, kivtest::ReadFile(err)};
}

std::vector<std::string> Pictures(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> bytes;
  for (const fs::path& f : files) bytes.push_back(kivtest::ReadFile(f));
  return bytes;
}

TEST(JournalGame, ReplayAnswersAndDrawsAsTheRecordedRun) {
  kivtest::TempDir tmp;
  fs::path journal = tmp.path() / "run.journal";
  fs::create_directories(tmp.path() / "recorded");
  fs::create_directories(tmp.path() / "replayed");
  std::string record = "KIV_RECORD='" + journal.string() + "' KIV_CAPTURE_DIR=recorded";
  GameRun recorded = RunGame(tmp.path(), record, "script");
  ASSERT_EQ(0, recorded.exitCode) << recorded.err;
  // The script reached the game: the square moved, the button, a tap and
  // the wheel were seen.
  for (const char* line : {"\n3 x=46 y=30 held=0 key=0", "\n12 x=44 y=47 held=1",
                           "\n17 x=51 y=38 held=0 key=65", "\n20 x=51 y=38 held=0 key=0 z=240"})
    EXPECT_NE(std::string::npos, recorded.out.find(line)) << line << " in\n" << recorded.out;
  EXPECT_EQ(std::string::npos, recorded.out.find("B=1")) << recorded.out;

  // The replayed game sends itself other input every frame; none of it counts.
  std::string replay = "KIV_REPLAY='" + journal.string() + "' KIV_CAPTURE_DIR=replayed";
  GameRun replayed = RunGame(tmp.path(), replay, "stray");
  ASSERT_EQ(0, replayed.exitCode) << replayed.err;
  EXPECT_EQ(recorded.out, replayed.out);
  std::vector<std::string> a = Pictures(tmp.path() / "recorded");
  std::vector<std::string> b = Pictures(tmp.path() / "replayed");
  ASSERT_EQ(24u, a.size());
  EXPECT_TRUE(a == b) << "the replayed frames differ from the recorded ones";
  EXPECT_NE(a.front(), a.back());
}

TEST(JournalGame, UnreadableJournalIsReportedAndLiveInputCounts) {
  kivtest::TempDir tmp;
  GameRun live = RunGame(tmp.path(), "", "stray");
  ASSERT_EQ(0, live.exitCode) << live.err;
  ASSERT_NE(std::string::npos, live.out.find("1 x=43 y=33 held=0 key=66 z=0 B=1")) << live.out;

  std::FILE* f = std::fopen((tmp.path() / "cut.journal").c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("KIVJOURNAL 1\n3 key down 4\n", f);
  std::fclose(f);
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {{"cut.journal", "line 2: missing or malformed field in a \"key\" event"},
               {"absent.journal", "cannot open it"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path path = tmp.path() / c.file;
    GameRun r = RunGame(tmp.path(), "KIV_REPLAY='" + path.string() + "'", "stray");
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("kiv: input journal \"" + path.string() + "\" cannot be replayed: " +
                         c.reason))
        << r.err;
    EXPECT_EQ(live.out, r.out);
  }
}

}  // namespace
