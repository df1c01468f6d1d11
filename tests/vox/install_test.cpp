// The plug-in as an installed game meets it: found beside the installed
// library with no library path set, and its absence reported by CKivOgg.
#include <kiv_test.h>
#include <ogg_files.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(VoxInstalled, GamesFindThePluginBesideTheInstalledLibrary) {
  if (std::string(KIV_VOX_SANITIZED) != "") GTEST_SKIP() << "a sanitizer build is not installed for games";
  kivtest::TempDir tmp;
  const fs::path prefix = tmp.path() / "prefix";
  const fs::path libdir = prefix / KIV_VOX_INSTALL_LIBDIR;
  auto install = kivtest::RunCommand(std::string(KIV_VOX_CMAKE_COMMAND " --install ") + Quote(KIV_BINARY_DIR) +
                                     " --prefix " + Quote(prefix) + " 2>&1");
  ASSERT_EQ(install.exitCode, 0) << install.out;
  ASSERT_TRUE(fs::exists(libdir / "libVox.so"));
  EXPECT_TRUE(fs::exists(prefix / "include/kivlib/kiv/platform/vox.h"));

  // A game built with pkg-config; it finds libkiv by its own run path and
  // nothing tells it where the plug-in is.
  const fs::path game = tmp.path() / "game";
  fs::create_directories(game);
  const fs::path exe = game / "probe";
  auto build = kivtest::RunCommand("export PKG_CONFIG_PATH=" + Quote(libdir / "pkgconfig") + "; " +
                                   KIV_VOX_CXX_COMPILER " -std=c++20 " + Quote(KIV_VOX_PROBE_SOURCE) +
                                   " $(" KIV_VOX_PKG_CONFIG " --cflags --libs kivlib) -Wl,-rpath," +
                                   Quote(libdir) + " -o " + Quote(exe) + " 2>&1");
  ASSERT_EQ(build.exitCode, 0) << build.out;

  const fs::path music = game / "music.ogg";
  std::vector<float> tone(4800);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(double(i) * 0.1));
  kivtest::WriteOgg(music, {{48000, 1, tone, {}}});
  const std::string run = "cd " + Quote(game) + " && env -u LD_LIBRARY_PATH KIV_HEADLESS=1 SDL_AUDIODRIVER=dummy " +
                          Quote(exe) + " load:music.ogg play:0 state 2>/dev/null";
  auto played = kivtest::RunCommand(run);
  EXPECT_EQ(played.out, "state: module=1 object=1 loaded=1 volume=1\nend\n");

  // Off the search path: the load message names the plug-in.
  fs::remove(libdir / "libVox.so");
  auto missing = kivtest::RunCommand(run);
  EXPECT_EQ(missing.out,
            "throw 0: CKivOgg::Init()  Vox.dll のロードに失敗しました。\n"
            "throw 0: CKivOgg  Load()を先に実行してください。\n"
            "state: module=0 object=0 loaded=0 volume=1\nend\n");
}

}  // namespace
