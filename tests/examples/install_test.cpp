// Installs the library into a fresh prefix and builds the README's example
// against it, once with find_package(kivlib) and once with pkg-config, then
// runs both programs.
#include <kiv_test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command with its output in a log file; the log on failure.
::testing::AssertionResult RunLogged(const std::string& cmd, const fs::path& log) {
  int rc = std::system((cmd + " > " + Quote(log) + " 2>&1").c_str());
  if (rc == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << cmd << "\nfailed (" << rc << "):\n" << kivtest::ReadFile(log);
}

// The C++ block after the "<!-- example -->" marker of the README.
std::string ReadmeExample() {
  std::istringstream in(kivtest::ReadFile(fs::path(KIV_SOURCE_DIR) / "README.md"));
  std::string line, code;
  bool marked = false, inside = false;
  while (std::getline(in, line)) {
    if (line == "<!-- example -->") {
      marked = true;
    } else if (marked && !inside && line.rfind("```", 0) == 0) {
      inside = true;
    } else if (inside && line.rfind("```", 0) == 0) {
      return code;
    } else if (inside) {
      code += line + "\n";
    }
  }
  return "";
}

// What the example prints and logs when it ran as it should.
void ExpectExampleRan(const std::string& command, const fs::path& runDir, const char* how) {
  fs::create_directories(runDir);
  const fs::path out = runDir / "out.txt";
  ASSERT_TRUE(RunLogged("cd " + Quote(runDir) + " && " + command, out)) << how;
  std::smatch m;
  const std::string text = kivtest::ReadFile(out);
  static const std::regex shape("^average ([0-9]+\\.[0-9]) fps\n$");
  ASSERT_TRUE(std::regex_match(text, m, shape)) << how << ": " << text;
  // Two seconds of frames at 60: the first second's average is in. The bounds
  // only catch a pacer that does not pace, not a busy machine.
  double fps = std::stod(m[1]);
  EXPECT_GT(fps, 20.0) << how;
  EXPECT_LT(fps, 100.0) << how;
  const std::string log = kivtest::ReadFile(runDir / "KivDebugLog.log");
  EXPECT_NE(log.find("  paced 120 frames\n"), std::string::npos) << how << ": " << log;
}

}  // namespace

TEST(Install, GameBuildsAgainstTheInstalledPackageBothWays) {
  if (std::string(KIV_SANITIZED) != "")
    GTEST_SKIP() << "a sanitizer build is not installed for games";
  const std::string example = ReadmeExample();
  ASSERT_FALSE(example.empty()) << "README.md has no <!-- example --> block";

  kivtest::TempDir tmp;
  const fs::path prefix = tmp.path() / "prefix";
  const fs::path libdir = prefix / KIV_INSTALL_LIBDIR;
  ASSERT_TRUE(RunLogged(std::string(KIV_CMAKE_COMMAND " --install ") + Quote(KIV_BINARY_DIR) +
                      " --prefix " + Quote(prefix),
                  tmp.path() / "install.log"));
  EXPECT_TRUE(fs::exists(prefix / "include/kivlib/kivlib.h"));
  EXPECT_TRUE(fs::exists(prefix / "include/kivlib/kiv/platform/windows.h"));
  EXPECT_TRUE(fs::exists(libdir / "cmake/kivlib/kivlibConfig.cmake"));
  EXPECT_TRUE(fs::exists(libdir / "pkgconfig/kivlib.pc"));

  const fs::path game = tmp.path() / "game";
  fs::create_directories(game);
  fs::copy_file(fs::path(KIV_EXAMPLE_GAME_DIR) / "CMakeLists.txt", game / "CMakeLists.txt");
  std::ofstream(game / "main.cpp") << example;

  // With CMake: only the installed prefix is known to the game's build.
  const fs::path build = game / "build";
  ASSERT_TRUE(RunLogged(std::string(KIV_CMAKE_COMMAND) + " -S " + Quote(game) + " -B " + Quote(build) +
                      " -G '" KIV_CMAKE_GENERATOR "' -DCMAKE_CXX_COMPILER='" KIV_CXX_COMPILER
                      "' -DCMAKE_PREFIX_PATH=" + Quote(prefix),
                  tmp.path() / "configure.log"));
  ASSERT_TRUE(RunLogged(std::string(KIV_CMAKE_COMMAND) + " --build " + Quote(build), tmp.path() / "build.log"));
  ExpectExampleRan(Quote(build / "mygame"), tmp.path() / "run-cmake", "find_package");

  // With pkg-config.
  const fs::path exe = game / "mygame-pc";
  const std::string env = "export PKG_CONFIG_PATH=" + Quote(libdir / "pkgconfig") + "; ";
  ASSERT_TRUE(RunLogged(env + KIV_CXX_COMPILER " -std=c++20 " + Quote(game / "main.cpp") +
                      " $(" KIV_PKG_CONFIG " --cflags --libs kivlib) -o " + Quote(exe),
                  tmp.path() / "pkg-config.log"));
  ExpectExampleRan("LD_LIBRARY_PATH=" + Quote(libdir) + " " + Quote(exe), tmp.path() / "run-pkg-config",
                   "pkg-config");
}
