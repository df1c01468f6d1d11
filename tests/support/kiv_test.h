// Helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>

namespace kivtest {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Runs the current directory from a folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();

 private:
  std::filesystem::path m_old;
};

// The external test corpus (KIV_CORPUS_DIR, else ../shared/corpus beside the
// source tree); empty when absent, so the caller can skip with a message.
std::filesystem::path CorpusDir();

// tests/data of the source tree.
std::filesystem::path DataDir();

std::string ReadFile(const std::filesystem::path& p);

// Runs a shell command and gathers what it writes to standard output; the
// exit code is -1 when the command did not exit normally.
struct CommandResult {
  int exitCode = -1;
  std::string out;
};
CommandResult RunCommand(const std::string& shellCommand);

}  // namespace kivtest

// Skips the current test when the corpus is not present.
#define KIV_REQUIRE_CORPUS()                                                  \
  do {                                                                        \
    if (kivtest::CorpusDir().empty())                                         \
      GTEST_SKIP() << "test corpus not found: set KIV_CORPUS_DIR to the "    \
                      "corpus folder (normally ../shared/corpus beside the " \
                      "source tree)";                                         \
  } while (0)
