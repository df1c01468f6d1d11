// A small game for the journal tests: a square steered by the arrow keys and
// moved by the mouse, red while the left button is held. With "script" it
// sends itself a fixed run of input, as a player would; with "stray" it sends
// other input every frame, which a replay must not let through. Each frame it
// prints what it read.
#include <kiv/frame/game_frame.h>
#include <kiv/platform/automation.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFrames = 24;
bool g_script = false;

class JournalGame : public CKivEzGameFrame {
 public:
  static DWORD WINAPI MainMethod(LPVOID self) {
    static_cast<JournalGame*>(self)->Run();
    return 0;
  }

 private:
  // Input that arrives while frame f is worked on, seen by the next update.
  void Send(int f) {
    using namespace kiv::automation;
    HWND h = GetWindowHandle();
    if (!g_script) {
      PressDik(DIK_B, h);
      MoveMouse(3, 3, h);
      return;
    }
    switch (f) {
      case 2: PressDik(DIK_RIGHT, h); break;
      case 6: ReleaseDik(DIK_RIGHT, h); PressDik(DIK_DOWN, h); break;
      case 9: ReleaseDik(DIK_DOWN, h); break;
      case 11: MoveMouse(-20, 5, h); PressMouseButton(0, h); break;
      case 14: MoveMouse(7, -9, h); break;
      case 16: ReleaseMouseButton(0, h); PressDik(DIK_A, h); ReleaseDik(DIK_A, h); break;
      case 19: TurnWheel(2, h); break;
      default: break;
    }
  }

  void Run() {
    SetFps(60);
    SetFpsShow(0);  // the measured rate would differ between runs
    DisableEscEnd();
    int x = 40, y = 30;
    for (int f = 0; f < kFrames; ++f) {
      char key = GetKey();
      if (input.IsOn("KBD-RIGHT")) x += 6;
      if (input.IsOn("KBD-DOWN")) y += 4;
      x += input.m_mouse.GetXMoveCount();
      y += input.m_mouse.GetYMoveCount();
      int held = input.m_mouse.IsPressLeftButton();
      grp.Clear(0xFF102030);
      grp.Paint(x, y, x + 16, y + 16, held ? 0xFFFF4040 : 0xFF40FF40);
      std::printf("%d x=%d y=%d held=%d key=%d z=%ld B=%d\n", f, x, y, held, key,
                  static_cast<long>(input.m_mouse.GetZMoveCount()), input.IsOn("KBD-B"));
      Send(f);
      if (!DoFpsWait()) break;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  g_script = argc > 1 && std::strcmp(argv[1], "script") == 0;
  int result;
  {
    JournalGame game;
    result = game.StartWindow(160, 120, JournalGame::MainMethod, "journal game", 0);
  }
  std::fflush(stdout);
  return result;
}
