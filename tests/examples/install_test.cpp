// Installs the library into a fresh prefix and builds the README's example
// against it, once with find_package(kivlib) and once with pkg-config, then
// plays both programs from an input journal.
#include <kiv_test.h>

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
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

// Reads a PNG the device captured and gives the mean x of its yellow pixels,
// or -1 when there are none.
double YellowBoxX(const fs::path& png) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (!loaded) return -1;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!s) return -1;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x)
      if ((row[x] & 0xFFFFFF) == 0xFFC000) {
        sum += x;
        ++n;
      }
  }
  SDL_FreeSurface(s);
  return n ? sum / double(n) : -1;
}

// Plays the example headless from an input journal: the right arrow held from
// frame 5 to frame 40, Escape at frame 50. It must move its box, end by
// Escape and log the frames it played.
void ExpectExampleRan(const std::string& command, const fs::path& runDir, const char* how) {
  fs::create_directories(runDir / "frames");
  std::ofstream(runDir / "keys.journal") << "KIVJOURNAL 1\n"
                                             "5 key down 79 1073741903 0 0\n"
                                             "40 key up 79 1073741903 0 0\n"
                                             "50 key down 41 27 0 0\n"
                                             "51 key up 41 27 0 0\n";
  const std::string env = "KIV_HEADLESS=1 KIV_REPLAY=keys.journal KIV_CAPTURE_DIR=frames KIV_CAPTURE_EVERY=10 ";
  ASSERT_TRUE(RunLogged("cd " + Quote(runDir) + " && timeout 60 env " + env + command, runDir / "out.txt"))
      << how;

  const std::string log = kivtest::ReadFile(runDir / "KivDebugLog.log");
  std::smatch m;
  static const std::regex played("  played ([0-9]+) frames\n");
  ASSERT_TRUE(std::regex_search(log, m, played)) << how << ": " << log;
  // Escape goes in after the 50th present and is seen by that frame's input
  // update; a frame or two either way is the journal's business, not ours.
  EXPECT_GE(std::stoi(m[1]), 48) << how;
  EXPECT_LE(std::stoi(m[1]), 53) << how;

  const double early = YellowBoxX(runDir / "frames/frame_000010.png");
  const double late = YellowBoxX(runDir / "frames/frame_000040.png");
  ASSERT_GE(early, 0) << how << ": no box in frame 10";
  ASSERT_GE(late, 0) << how << ": no box in frame 40";
  EXPECT_LT(early, 350) << how;
  EXPECT_GT(late, early + 100) << how << ": the held arrow key moved the box";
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
