/*
 * Gives tests temporary folders, a scoped working directory, paths to test data and shell command
 * results, with the two scoped types undoing their change on destruction.
 */
#include "kiv_test.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace kivtest {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    fs::path p = fs::temp_directory_path() / ("kivtest-" + std::to_string(rd()));
    // False means the name already exists, so another number is drawn; other errors throw and end
    // the loop.
    if (fs::create_directory(p)) {
      m_path = p;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights come back first, since a folder left without them could not be emptied; the error
  // code keeps the destructor from throwing.
  fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_path, ec);
}

ScopedCwd::ScopedCwd(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(m_old, ec);
}

fs::path CorpusDir() {
  fs::path p;
  if (const char* env = std::getenv("KIV_CORPUS_DIR"); env && *env)
    p = env;
  else
    p = fs::path(KIV_SOURCE_DIR) / ".." / "shared" / "corpus";
  std::error_code ec;
  return fs::is_directory(p, ec) ? fs::canonical(p, ec) : fs::path();
}

fs::path DataDir() { return fs::path(KIV_TEST_DATA_DIR); }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

CommandResult RunCommand(const std::string& shellCommand) {
  CommandResult r;
  FILE* pipe = popen(shellCommand.c_str(), "r");
  if (!pipe) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) r.out.append(buf, n);
  int status = pclose(pipe);
  // A shell ending with `exit 3` gives 3; one killed by a signal gives -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace kivtest
