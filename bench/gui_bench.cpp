// What a GUI frame with 1000 image controls costs in processor time (all of
// the process's threads: the device draws on workers), headless, 640 x 480.
//   GuiFrame1000      the frame's mouse read, a move, a left press and a left
//                     release routed to every control, the clear, every
//                     control drawn, and the frame presented; the goal is
//                     under 2 ms a frame
//   GuiRouting1000    the routing alone (three events, 1000 controls each)
//   DirectDraw1000    the peer: the same 1000 images drawn straight with
//                     CKivImage::Draw after the same clear, and presented
//   EmptyFrame        the clear and the present alone
// GuiFrame1000 / DirectDraw1000 is the price of the controls and their
// routing. The benchmarks run inside a GUI screen's main method, where its
// device and input live.
#include <kivlib.h>
#include <kiv/platform/automation.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kControls = 1000;

class BenchScreen : public CKivguiScreen {
 public:
  std::string file;
  std::vector<std::unique_ptr<CKivZelImage>> controls;
  bool ready = false;

  static DWORD WINAPI Main(LPVOID frame) {
    auto* self = static_cast<BenchScreen*>(static_cast<CKivEzGameFrame*>(frame));
    self->SetUp();
    if (self->ready) benchmark::RunSpecifiedBenchmarks();
    return 0;
  }

  void SetUp() {
    kiv::automation::PresentedFrame tile;
    tile.width = tile.height = 16;
    tile.argb.assign(16 * 16, 0xFF40A0E0);
    file = (std::filesystem::temp_directory_path() / "kiv-gui-bench-tile.png").string();
    if (!kiv::automation::SavePng(tile, file)) return;
    m_imgCacher.Init(&grp);
    m_pMouse = &input.m_mouse;
    for (int i = 0; i < kControls; ++i) {
      controls.push_back(std::make_unique<CKivZelImage>());
      CKivZelImage& c = *controls.back();
      c.Load(file.c_str());
      RegistControl(&c);
      int x = (i * 37) % 624, y = (i * 53) % 464;
      c.SetRect(RECT{x, y, x + 16, y + 16});
      c.SetDragEnable(1);
    }
    ready = true;
  }

  void Route(int n) {
    int x = 100 + n % 400, y = 100 + n % 300;
    OnMouseMove(x, y, 1, 1);
    OnLButtonDown(x, y);
    OnLButtonUp(x, y);
  }

  void Frame(int n) {
    OnFrameMouseInput();
    Route(n);
    grp.Clear(0xFF202830);
    OnDraw();
    Present();
  }

  void Present() {
    grp.SpriteEnd();
    grp.UpdateScreen();
    grp.SpriteBegin();
  }

  CKivImage* Tile() { return m_imgCacher.Get(file.c_str()); }
};

BenchScreen* g_screen = nullptr;

void GuiFrame1000(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) g_screen->Frame(n++);
  state.SetItemsProcessed(state.iterations());
}

void GuiRouting1000(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) g_screen->Route(n++);
  state.SetItemsProcessed(state.iterations());
}

void DirectDraw1000(benchmark::State& state) {
  CKivImage* tile = g_screen->Tile();
  std::vector<RECT> places;
  for (auto& c : g_screen->controls) places.push_back(*c->GetRect());
  for (auto _ : state) {
    g_screen->grp.Clear(0xFF202830);
    for (const RECT& r : places)
      tile->Draw(float(r.left), float(r.top), nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
    g_screen->Present();
  }
  state.SetItemsProcessed(state.iterations());
}

void EmptyFrame(benchmark::State& state) {
  for (auto _ : state) {
    g_screen->grp.Clear(0xFF202830);
    g_screen->Present();
  }
}

BENCHMARK(GuiFrame1000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(GuiRouting1000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectDraw1000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KIV_HEADLESS", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchScreen screen;
  g_screen = &screen;
  screen.StartWindow(640, 480, BenchScreen::Main, "gui bench", 0);
  if (!screen.ready) {
    std::fprintf(stderr, "gui bench: the screen could not be set up\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::remove(screen.file, ec);
  return 0;
}
