// What a frame of the demo game costs: processor time per frame (all its
// threads) at its 60 fps target and unpaced (a 1000 fps target, where the
// frame timer still holds each frame to 1 ms of wall time, so only the
// processor time tells), with the rasterizer on every processor and on one
// (KIV_RASTER_THREADS=1), the headroom against the 16.7 ms of a 60 fps
// frame, and the process's peak memory. The demo runs as
// its own process, headless, exactly as scripts/demo.sh runs it; the cost of
// start-up and shutdown is taken out by running it for two frame counts.
//
// Peers, in the same run: a minimal game on the frame that only clears and
// ends its frames (the frame's own cost), and the same scene (opaque sky,
// additive glows, turning and breathing stars, the ship, the tinted band; no
// text, no input, no presentation) drawn by the SDL2 software renderer into a
// 640 x 480 ARGB surface.
//
//   bench_demo_bench [--benchmark_...]      (KIV_DEMO_EXE overrides the demo)
//   taskset -c 0 bench_demo_bench           the figures for one core
#include <kivlib.h>

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_image.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path BenchDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

fs::path DemoExe() {
  if (const char* exe = std::getenv("KIV_DEMO_EXE")) return exe;
  return BenchDir() / ".." / "examples" / "demo" / "kiv-demo";
}

struct ChildCost {
  bool ok = false;
  double cpuMs = 0;
  double wallMs = 0;
  long peakKb = 0;
};

double CpuMs(const rusage& u) {
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0 +
         (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
}

// The environment with KIV_RASTER_THREADS set to `threads` (0: left out).
std::vector<std::string> EnvironmentWithThreads(int threads) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "KIV_RASTER_THREADS=", 19) != 0) env.emplace_back(*e);
  if (threads > 0) env.push_back("KIV_RASTER_THREADS=" + std::to_string(threads));
  return env;
}

// One headless demo run of `frames` frames at `fps`, its output discarded;
// `threads` rasterizer threads (0: the default, one a processor).
ChildCost RunDemo(int frames, int fps, int threads) {
  ChildCost cost;
  fs::path out = fs::temp_directory_path() / ("kiv-demo-bench-" + std::to_string(getpid()));
  std::string exe = DemoExe().string();
  std::vector<std::string> args = {exe,           "--headless", "--frames",         std::to_string(frames),
                                   "--fps",       std::to_string(fps), "--every", "1000000",
                                   "--out",       out.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The demo's debug log goes where it runs.
  posix_spawn_file_actions_addchdir_np(&actions, fs::temp_directory_path().c_str());

  std::vector<std::string> env = EnvironmentWithThreads(threads);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::error_code ec;
  fs::remove_all(out, ec);
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost.cpuMs = CpuMs(usage);
  cost.peakKb = usage.ru_maxrss;
  return cost;
}

constexpr int kShortRun = 60;
constexpr int kLongRun = 420;
constexpr double kFrame60Ms = 1000.0 / 60.0;

// The time reported is processor time per frame: the wall time of a paced
// frame is the pacer's, and so is an unpaced one's at the timer's 1 ms.
void DemoFrames(benchmark::State& state, int fps, int threads) {
  if (!fs::exists(DemoExe())) {
    state.SkipWithError("the demo is not built");
    return;
  }
  for (auto _ : state) {
    ChildCost a = RunDemo(kShortRun, fps, threads);
    ChildCost b = RunDemo(kLongRun, fps, threads);
    if (!a.ok || !b.ok) {
      state.SkipWithError("the demo did not run to its end");
      return;
    }
    double frames = kLongRun - kShortRun;
    double cpu = (b.cpuMs - a.cpuMs) / frames;
    double wall = (b.wallMs - a.wallMs) / frames;
    state.SetIterationTime(cpu / 1000.0);
    state.counters["cpu_ms_per_frame"] = cpu;
    state.counters["wall_ms_per_frame"] = wall;
    state.counters["headroom_vs_60fps"] = kFrame60Ms / cpu;
    state.counters["peak_rss_MiB"] = double(std::max(a.peakKb, b.peakKb)) / 1024.0;
  }
}

void BM_DemoPaced60(benchmark::State& state) { DemoFrames(state, 60, 0); }
void BM_DemoPaced60OneThread(benchmark::State& state) { DemoFrames(state, 60, 1); }
// With a 1000 fps target the pacer never waits: the frame's own cost.
void BM_DemoUnpaced(benchmark::State& state) { DemoFrames(state, 1000, 0); }
void BM_DemoUnpacedOneThread(benchmark::State& state) { DemoFrames(state, 1000, 1); }

// ------------------------------------------------------------------ peers

// The least a game on the frame can do: clear and end the frame, unpaced, in
// this process and headless. What it costs is the frame's own share of every
// demo frame (presentation, its capture, the input update, the frame's texts).
class MinimalGame : public CKivEzGameFrame {
 public:
  explicit MinimalGame(int frames) : m_frames(frames) {}
  static DWORD WINAPI Main(LPVOID self) {
    auto* game = static_cast<MinimalGame*>(self);
    game->SetFps(1000);
    game->SetFpsShow(1);
    for (int i = 0; i < game->m_frames; ++i) {
      game->grp.Clear(0xFF102040);
      if (!game->DoFrameEnd()) break;
    }
    return 0;
  }

 private:
  int m_frames;
};

// Processor and wall time of one start of the minimal game.
ChildCost RunMinimalGame(int frames) {
  ChildCost cost;
  std::clock_t cpu = std::clock();
  auto start = std::chrono::steady_clock::now();
  MinimalGame game(frames);
  cost.ok = game.StartWindow(640, 480, MinimalGame::Main, "minimal", 0) == 0;
  cost.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  cost.cpuMs = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC;
  return cost;
}

void BM_PeerMinimalFrameUnpaced(benchmark::State& state) {
  setenv("KIV_HEADLESS", "1", 1);
  for (auto _ : state) {
    ChildCost a = RunMinimalGame(kShortRun);
    ChildCost b = RunMinimalGame(kLongRun);
    if (!a.ok || !b.ok) {
      state.SkipWithError("the minimal game did not start");
      return;
    }
    double frames = kLongRun - kShortRun;
    state.SetIterationTime((b.wallMs - a.wallMs) / frames / 1000.0);
    state.counters["cpu_ms_per_frame"] = (b.cpuMs - a.cpuMs) / frames;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

struct SdlScene {
  SDL_Surface* target = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture *sky = nullptr, *ship = nullptr, *star = nullptr, *glow = nullptr, *panel = nullptr;

  bool Load() {
    fs::path dir = DemoExe().parent_path() / "assets";
    target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!target) return false;
    renderer = SDL_CreateSoftwareRenderer(target);
    if (!renderer) return false;
    auto load = [&](const char* name, bool magentaClear = false) -> SDL_Texture* {
      SDL_Surface* s = IMG_Load((dir / name).c_str());
      if (!s) return nullptr;
      if (magentaClear) SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, 0xFF, 0x00, 0xFF));
      SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
      SDL_FreeSurface(s);
      return t;
    };
    sky = load("sky.png");
    ship = load("ship.png");
    star = load("stars.png", true);  // the twinkle's sheet: 4 x 2 cells of 32 x 32, magenta clear
    glow = load("glow.png");
    panel = load("panel.png");
    return sky && ship && star && glow && panel;
  }
  ~SdlScene() {
    for (SDL_Texture* t : {sky, ship, star, glow, panel})
      if (t) SDL_DestroyTexture(t);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (target) SDL_FreeSurface(target);
  }

  void Frame(int frame) {
    SDL_SetTextureBlendMode(sky, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer, sky, nullptr, nullptr);
    SDL_SetTextureBlendMode(glow, SDL_BLENDMODE_ADD);
    SDL_SetTextureColorMod(glow, 0xA0, 0x80, 0x30);
    SDL_SetTextureBlendMode(star, SDL_BLENDMODE_BLEND);
    for (int i = 0; i < 7; ++i) {
      float x = float(40 + i * 85), y = float((frame * 3 + i * 70) % 500);
      SDL_Rect g{int(x - 42), int(y - 42), 83, 83};
      SDL_RenderCopy(renderer, glow, nullptr, &g);
      float scale = 1.0f + 0.25f * std::sin(float(frame) * 0.08f + float(i));
      int size = int(32 * scale);
      SDL_Rect s{int(x) - size / 2, int(y) - size / 2, size, size};
      const int cell = (frame / 4 + i) % 8;  // a cell shown 4 frames, as the demo twinkles
      SDL_Rect c{cell % 4 * 32, cell / 4 * 32, 32, 32};
      SDL_RenderCopyEx(renderer, star, &c, &s, double(frame * 3 + i * 40), nullptr, SDL_FLIP_NONE);
    }
    SDL_SetTextureColorMod(glow, 0xC0, 0x60, 0x20);
    SDL_Rect flame{320 - 16, 404 + 26 - 22, 32, 44};
    SDL_RenderCopy(renderer, glow, nullptr, &flame);
    SDL_SetTextureBlendMode(ship, SDL_BLENDMODE_BLEND);
    SDL_Rect shipRect{320 - 24, 404 - 24, 48, 48};
    SDL_RenderCopy(renderer, ship, nullptr, &shipRect);
    SDL_SetTextureBlendMode(panel, SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(panel, 0x30, 0x48, 0x90);
    SDL_SetTextureAlphaMod(panel, 0x80);
    SDL_Rect band{0, 432, 640, 48};
    SDL_RenderCopy(renderer, panel, nullptr, &band);
    SDL_RenderPresent(renderer);
  }
};

void BM_PeerSdlSoftwareScene(benchmark::State& state) {
  SDL_SetMainReady();
  SdlScene scene;
  if (!fs::exists(DemoExe().parent_path() / "assets") || !scene.Load()) {
    state.SkipWithError("the demo's assets or the SDL software renderer are missing");
    return;
  }
  int frame = 0;
  std::clock_t cpuStart = std::clock();
  for (auto _ : state) {
    std::clock_t before = std::clock();
    scene.Frame(frame++);
    state.SetIterationTime(double(std::clock() - before) / CLOCKS_PER_SEC);
  }
  double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  state.counters["cpu_ms_per_frame"] = cpuMs / double(frame);
  state.counters["headroom_vs_60fps"] = kFrame60Ms / (cpuMs / double(frame));
}

}  // namespace

BENCHMARK(BM_DemoPaced60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoPaced60OneThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoUnpacedOneThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Processor time per frame, as the demo's figures.
BENCHMARK(BM_PeerSdlSoftwareScene)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerMinimalFrameUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
