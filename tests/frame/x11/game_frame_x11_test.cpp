// The game frame on a real X server: keys typed by xdotool reach the game
// through its named input and Getc, and Escape ends the game. Without a
// reachable display, or without xdotool, the tests skip.
#include <kiv/frame/game_frame.h>
#include <kiv/platform/automation.h>

#include "sdl_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

namespace ka = kiv::automation;

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(dirs.substr(start, end - start)) / program, ec))
      return true;
    start = end + 1;
  }
  return false;
}

// Why the test cannot run here; empty when it can.
std::string Missing() {
  if (kiv::platform::IsHeadless())
    return "no X display: set DISPLAY (scripts/test.sh starts Xvfb) and leave KIV_HEADLESS unset";
  if (!OnPath("xdotool")) return "xdotool not found: it types the real keys";
  return "";
}

const char kTitle[] = "kiv frame on x11";

// Plays until Escape ends it (or 10 s of frames pass), noting what the input
// saw, while xdotool types at the window from another thread.
class TypedGame : public CKivEzGameFrame {
 public:
  std::string keys;
  std::vector<char> typedChars;
  bool sawLeftHeld = false;
  bool endedByTheFrame = false;
  int typingResult = -1;

  static DWORD WINAPI Main(LPVOID self) {
    static_cast<TypedGame*>(self)->Run();
    return 0;
  }

 private:
  void Run() {
    EnableEscEnd();
    std::string command = "id=$(xdotool search --sync --name '^" + std::string(kTitle) +
                          "$' | head -n 1) && xdotool windowfocus --sync $id && " + keys;
    auto typing = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    int frames = 0;
    for (; frames < 600; ++frames) {
      grp.Clear(0xFF203040);
      if (!DoFrameEnd()) break;
      // Getc first: a keyboard name reads the keyboard again, which makes the
      // state just read the previous one.
      if (char c = Getc()) typedChars.push_back(c);
      if (input.IsOn("KBD-LEFT")) sawLeftHeld = true;
    }
    endedByTheFrame = frames < 600;
    typingResult = typing.get();
  }
};

TEST(GameFrameX11, RealKeysReachTheGameAndEscapeEndsIt) {
  static const std::string missing = Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  ka::CaptureMessageBoxes(true);
  ka::ClearMessageBoxes();
  TypedGame game;
  // Each key is held a tenth of a second, as a finger does: the keyboard is
  // read once a frame, and a tap shorter than a frame may fall between reads.
  game.keys = "sleep 0.3 && xdotool keydown Left sleep 0.3 keyup Left sleep 0.1 keydown b sleep 0.1 "
              "keyup b sleep 0.1 keydown Escape sleep 0.1 keyup Escape";
  EXPECT_EQ(game.StartWindow(320, 240, TypedGame::Main, kTitle, 0), 0);
  EXPECT_EQ(game.typingResult, 0) << "xdotool could not type at the window";
  EXPECT_TRUE(game.sawLeftHeld);
  EXPECT_EQ(game.typedChars, std::vector<char>{'B'}) << "b went down once; Escape ended the game";
  EXPECT_TRUE(game.endedByTheFrame) << "Escape did not end the game";
  EXPECT_TRUE(ka::MessageBoxes().empty()) << ka::MessageBoxes()[0].text;
  ka::CaptureMessageBoxes(false);
}

}  // namespace
