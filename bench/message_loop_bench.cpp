// The cost of the window's message loop, each against a bare SDL loop peer in
// the same run:
// - idle: the share of one core an idle application window's thread uses
//   (CRokEzWindow's loop, which sleeps 1 ms when there is nothing to do),
//   beside an SDL loop that polls and sleeps 1 ms;
// - per frame: taking a frame's worth of events through PeekMessageA,
//   TranslateMessage and DispatchMessageA to a window procedure, beside
//   taking the same events with SDL_PollEvent;
// - presentation: a finished picture into the window, beside a plain blit.
// Runs headless unless KIV_HEADLESS=0 is set with a display.
#include <kiv/core/debug_log.h>
#include <kiv/frame/window.h>
#include <kiv/platform/windows.h>

#include "sdl_platform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int kIdleMs = 300;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Times one run: the calling thread's processor time as a share of the wall
// time, summed over the iterations.
struct CpuShare {
  double cpu = 0, wall = 0;
  template <class F>
  void Measure(F&& run) {
    double c0 = ThreadCpuSeconds(), w0 = WallSeconds();
    run();
    cpu += ThreadCpuSeconds() - c0;
    wall += WallSeconds() - w0;
  }
  void Report(benchmark::State& state) const {
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  }
};

DWORD WINAPI IdleMainMethod(void*) {
  Sleep(kIdleMs);
  return 0;
}

void IdleWindowLoop(benchmark::State& state) {
  CpuShare share;
  for (auto _ : state) {
    CRokEzWindow window;
    share.Measure([&] {
      window.StartWindow("idle bench", "kiv idle bench class", 10, 10, 320, 240,
                         WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, IdleMainMethod, nullptr);
    });
    // The loop leaves its window standing; its quit message is not the
    // next run's.
    DestroyWindow(g_hWndDefault);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  share.Report(state);
}

void IdleSdlPeer(benchmark::State& state) {
  if (!kiv::platform::EnsureSdlVideo()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  CpuShare share;
  for (auto _ : state) {
    SDL_Window* w = SDL_CreateWindow("idle peer", 10, 10, 320, 240, SDL_WINDOW_SHOWN);
    share.Measure([&] {
      Uint32 end = SDL_GetTicks() + kIdleMs;
      while (!SDL_TICKS_PASSED(SDL_GetTicks(), end)) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) benchmark::DoNotOptimize(e.type);
        SDL_Delay(1);
      }
    });
    SDL_DestroyWindow(w);
  }
  share.Report(state);
}

long g_handled = 0;

LRESULT CALLBACK CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEMOVE) {
    g_handled += GET_X_LPARAM(lp);
    return 0;
  }
  return DefWindowProcA(h, msg, wp, lp);
}

// A frame's events as the mouse makes them, for the window with this id.
void PushMotions(uint32_t windowId, int count) {
  for (int i = 0; i < count; ++i) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    e.motion.x = i;
    e.motion.y = i;
    e.motion.xrel = 1;
    SDL_PushEvent(&e);
  }
}

// A hidden window of its own class for one benchmark; the class goes with
// the window at the end of the scope.
class BenchWindow {
 public:
  BenchWindow(const char* className, WNDPROC proc, DWORD style, int width, int height)
      : m_class(className) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
    m_hwnd = CreateWindowExA(0, className, "bench", style, 0, 0, width, height, nullptr, nullptr,
                             nullptr, nullptr);
  }
  ~BenchWindow() {
    if (m_hwnd) DestroyWindow(m_hwnd);
    UnregisterClassA(m_class, nullptr);
  }
  HWND hwnd() const { return m_hwnd; }

 private:
  const char* m_class;
  HWND m_hwnd = nullptr;
};

void PumpFrame(benchmark::State& state) {
  BenchWindow window("kiv pump bench class", CountingProc, WS_CAPTION, 320, 240);
  HWND h = window.hwnd();
  if (!h) {
    state.SkipWithError("no window");
    return;
  }
  uint32_t id = SDL_GetWindowID(kiv::platform::SdlWindowFromHwnd(h));
  int events = static_cast<int>(state.range(0));
  long handled = 0;
  for (auto _ : state) {
    PushMotions(id, events);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
      ++handled;
    }
  }
  state.counters["messages_per_frame"] =
      benchmark::Counter(static_cast<double>(handled) / state.iterations());
  benchmark::DoNotOptimize(g_handled);
}

void PollFramePeer(benchmark::State& state) {
  if (!kiv::platform::EnsureSdlVideo()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* w = SDL_CreateWindow("poll", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
  uint32_t id = SDL_GetWindowID(w);
  int events = static_cast<int>(state.range(0));
  long handled = 0, sum = 0;
  for (auto _ : state) {
    PushMotions(id, events);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_MOUSEMOTION && e.motion.windowID == id) sum += e.motion.x;
      ++handled;
    }
  }
  SDL_DestroyWindow(w);
  state.counters["messages_per_frame"] =
      benchmark::Counter(static_cast<double>(handled) / state.iterations());
  benchmark::DoNotOptimize(sum);
}

// One 640 x 480 picture into the window: PresentToWindow on the window's
// thread (it keeps a copy for re-exposure and shows it at once), beside
// handing the same pixels straight to SDL's window surface.
constexpr int kPresentW = 640, kPresentH = 480;

void PresentFrame(benchmark::State& state) {
  BenchWindow window("kiv present bench class", DefWindowProcA, WS_POPUP, kPresentW, kPresentH);
  HWND h = window.hwnd();
  if (!h) {
    state.SkipWithError("no window");
    return;
  }
  std::vector<uint32_t> px(kPresentW * kPresentH, 0xFF336699);
  for (auto _ : state) {
    px[0] ^= 1;
    kiv::platform::PresentToWindow(h, px.data(), kPresentW, kPresentH, kPresentW * 4);
  }
}

void BlitFramePeer(benchmark::State& state) {
  if (!kiv::platform::EnsureSdlVideo()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* w = SDL_CreateWindow("blit", 0, 0, kPresentW, kPresentH, SDL_WINDOW_HIDDEN);
  std::vector<uint32_t> px(kPresentW * kPresentH, 0xFF336699);
  for (auto _ : state) {
    px[0] ^= 1;
    SDL_Surface* target = SDL_GetWindowSurface(w);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), kPresentW, kPresentH, 32,
                                                          kPresentW * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(w);
  }
  SDL_DestroyWindow(w);
}

}  // namespace

BENCHMARK(PresentFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlitFramePeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleWindowLoop)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleSdlPeer)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PumpFrame)->Arg(0)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(PollFramePeer)->Arg(0)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  setenv("KIV_HEADLESS", "1", 0);
  KivManager::DisableDebugLog();  // the window's log entries are not measured
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
