// Picture board: drag the three cards around with the left mouse button; the
// button at the bottom changes the board's colour. Escape or the close box
// quits.
//
// Without a display (or with KIV_HEADLESS=1 or --headless) the board plays a
// scripted drag by injected mouse input for --frames N frames (150 by
// default) and writes screenshots to --out DIR (every --every K frames and the
// last one); KIV_CAPTURE_DIR, when set, decides where the frames go instead.
// --still plays no script (for a run replayed from KIV_REPLAY). It prints
// where the cards ended and the board's colour.
#include <kivlib.h>
#include <kiv/platform/automation.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The board's colours, in the order the button takes them.
constexpr DWORD kBoardColours[] = {0xFF2A3A4A, 0xFF3C5A2E, 0xFF5A2E3C, 0xFF2E3C5A};

struct Options {
  bool headless = false;
  bool still = false;
  int frames = 150;
  int every = 30;
  std::string outDir = "gui-shots";
};

bool EnvHeadless() {
  const char* h = std::getenv("KIV_HEADLESS");
  if (h && *h && std::strcmp(h, "0") != 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !((x && *x) || (w && *w));
}

// The folder of the running program, where the build put the pictures.
std::string AssetDir() {
  char path[1024] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string exe(path, n);
  size_t slash = exe.find_last_of("/\\");
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/assets/";
}

class Board;

// A picture that acts when it is clicked: pressed and released on it.
class ColourButton : public CKivZelImage {
 public:
  explicit ColourButton(Board* board) : m_board(board) {}
  void OnLButtonDown(int x, int y) override {
    m_pressed = true;
    CKivZelImage::OnLButtonDown(x, y);
  }
  void OnOutLButtonDown(int, int) override { m_pressed = false; }
  void OnLButtonUp(int x, int y) override;
  void OnOutLButtonUp(int, int) override { m_pressed = false; }

 private:
  Board* m_board;
  bool m_pressed = false;
};

class Board : public CKivguiWindow {
 public:
  explicit Board(const Options& options) : m_options(options), m_button(this) {}

  void NextColour() {
    m_colour = (m_colour + 1) % int(std::size(kBoardColours));
    SetBackgroundColor(kBoardColours[m_colour]);
  }
  int Frames() const { return m_frame; }
  DWORD Colour() const { return kBoardColours[m_colour]; }
  RECT CardRect(int i) { return *m_cards[i].GetRect(); }

 protected:
  void OnWindowSetting(zel::WindowSetting* setting) override {
    setting->m_strTitle = "kivlib gui demo: picture board";
    setting->m_nWidth = kWidth;
    setting->m_nHeight = kHeight;
  }

  void OnInit() override {
    EnableEscEnd();
    SetBackgroundColor(kBoardColours[0]);
    std::string dir = AssetDir();
    const char* files[] = {"card_orange.png", "card_teal.png", "card_violet.png"};
    for (int i = 0; i < 3; ++i) {
      m_cards[i].Load((dir + files[i]).c_str());
      RegistControl(&m_cards[i]);
      m_cards[i].SetRect(RECT{80 + 180 * i, 120, 80 + 180 * i + 64, 184});
      m_cards[i].SetDragEnable(1);
    }
    m_button.Load((dir + "button.png").c_str());
    RegistControl(&m_button);
    m_button.SetRect(RECT{260, 400, 380, 432});
  }

  bool OnFrameMouse(zel::CControlBase* under, int x, int y, int dx, int dy) override {
    ++m_frame;
    if (m_options.headless && !m_options.still) Script(m_frame);
    if (m_options.frames > 0 && m_frame >= m_options.frames) SetBreak();
    return CKivguiWindow::OnFrameMouse(under, x, y, dx, dy);
  }

 private:
  // What a person would do, one frame at a time: each step is seen by the
  // next frame.
  void Script(int frame) {
    HWND h = m_hScreenWnd;
    auto drag = [&](int start, int x0, int y0, int x1, int y1) {
      int steps = 20;
      if (frame == start) MoveTo(h, x0, y0);
      if (frame == start + 2) kiv::automation::InjectMouseButton(h, 1, true, x0, y0);
      int k = frame - (start + 3);
      if (k >= 0 && k < steps)
        MoveTo(h, x0 + (x1 - x0) * (k + 1) / steps, y0 + (y1 - y0) * (k + 1) / steps);
      if (frame == start + 3 + steps) kiv::automation::InjectMouseButton(h, 1, false, x1, y1);
    };
    drag(1, 100, 140, 300, 300);   // the orange card down to the middle
    drag(30, 470, 150, 120, 330);  // the violet card to the lower left
    for (int click : {60, 70}) {
      if (frame == click) MoveTo(h, 300, 410);
      if (frame == click + 1) kiv::automation::InjectMouseButton(h, 1, true, 300, 410);
      if (frame == click + 2) kiv::automation::InjectMouseButton(h, 1, false, 300, 410);
    }
  }
  void MoveTo(HWND h, int x, int y) { kiv::automation::InjectMouseMove(h, x, y); }

  Options m_options;
  CKivZelImage m_cards[3];
  ColourButton m_button;
  int m_colour = 0;
  int m_frame = 0;
};

void ColourButton::OnLButtonUp(int x, int y) {
  if (m_pressed) m_board->NextColour();
  m_pressed = false;
  CKivZelImage::OnLButtonUp(x, y);
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--still") {
      options->still = true;
    } else if (arg == "--frames" && hasValue) {
      options->frames = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--every" && hasValue) {
      options->every = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--out" && hasValue) {
      options->outDir = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: kiv-gui-demo [--headless] [--still] [--frames N] [--every K] [--out DIR]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.headless)
    setenv("KIV_HEADLESS", "1", 1);
  else
    options.headless = EnvHeadless();
  const char* captureEnv = std::getenv("KIV_CAPTURE_DIR");
  bool ownShots = options.headless && !(captureEnv && *captureEnv);
  if (!options.headless) options.frames = 0;  // a person ends the board
  if (ownShots) {
    std::error_code error;
    std::filesystem::create_directories(options.outDir, error);
    if (error) {
      std::fprintf(stderr, "kiv-gui-demo: cannot make %s: %s\n", options.outDir.c_str(),
                   error.message().c_str());
      return 1;
    }
    kiv::automation::SetCaptureDir(options.outDir, options.every);
  }

  Board board(options);
  board.Start();
  if (options.headless) {
    if (ownShots) {
      kiv::automation::FinishCapture();
      if (auto last = kiv::automation::LastPresentedFrame())
        kiv::automation::SavePng(*last, options.outDir + "/last.png");
      std::error_code error;
      std::filesystem::path shots = std::filesystem::absolute(options.outDir, error);
      std::printf("kiv-gui-demo: screenshots in %s\n",
                  (error ? options.outDir : shots.string()).c_str());
    }
    std::printf("kiv-gui-demo: %d frames, board 0x%08X", board.Frames(),
                static_cast<unsigned>(board.Colour()));
    for (int i = 0; i < 3; ++i) {
      RECT r = board.CardRect(i);
      std::printf(", card %d at %d,%d", i, static_cast<int>(r.left), static_cast<int>(r.top));
    }
    std::printf("\n");
    if (board.Frames() < options.frames) {
      std::fprintf(stderr, "kiv-gui-demo: the board ended after %d of %d frames\n", board.Frames(),
                   options.frames);
      return 1;
    }
  }
  return 0;
}
