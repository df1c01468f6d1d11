// Ogg Vorbis background music: the Vox plug-in against SDL2_mixer playing the
// same file as music, in one run. For one 44.1 kHz stereo stream:
//   - processor time per second of audio (the whole process: decoding,
//     streaming and mixing to a 48 kHz output of 512-frame periods, on both
//     sides), with each side's idle output measured too;
//   - the time from the play call to the first sample of the music in the
//     output (our mixer's tap; SDL2_mixer's post-mix hook), median of runs.
// Both run on SDL's dummy driver (our mixer: its null output), so no device's
// timing enters.
//
//   bench_ogg_music_bench [--benchmark_...]
#include <ogg_files.h>

#include <kiv/platform/automation/audio.h>
#include <kiv/platform/vox.h>
#include <kiv/platform/windows.h>

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeconds = 30;      // length of the music file
constexpr double kPlaySeconds = 4;  // audio played per processor-time sample

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

const fs::path& MusicFile() {
  static fs::path file = [] {
    fs::path dir = fs::temp_directory_path() / ("kiv-ogg-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path f = dir / "music.ogg";
    // Chords that change every half second, something like music to encode.
    kivtest::WriteOggGenerated(f, 44100, 2, int64_t(44100) * kSeconds, [](int64_t i, int c) {
      const double t = double(i) / 44100.0;
      const int step = int(t * 2);
      const double base = 110.0 * std::pow(2.0, (step % 12) / 12.0);
      double v = 0.2 * std::sin(2 * M_PI * base * t) + 0.15 * std::sin(2 * M_PI * base * 1.5 * t) +
                 0.1 * std::sin(2 * M_PI * base * (c ? 2.01 : 2.0) * t);
      return float(v);
    }, 0.4f);
    return f;
  }();
  return file;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---------------------------------------------------------------- SDL2_mixer
std::atomic<bool> g_sdlHeard{false};
std::atomic<int64_t> g_sdlHeardNs{0};

void SdlPostMix(void*, Uint8* stream, int len) {
  if (g_sdlHeard.load()) return;
  const Sint16* s = reinterpret_cast<const Sint16*>(stream);
  for (int i = 0; i < len / 2; ++i)
    if (s[i] != 0) {
      g_sdlHeardNs = Clock::now().time_since_epoch().count();
      g_sdlHeard = true;
      return;
    }
}

bool OpenSdlMixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(48000, AUDIO_S16SYS, 2, 512) != 0) return false;
  Mix_SetPostMix(SdlPostMix, nullptr);
  return true;
}

void CloseSdlMixer() {
  Mix_SetPostMix(nullptr, nullptr);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void BM_Sdl2MixerMusic(benchmark::State& state) {
  if (!OpenSdlMixer()) return state.SkipWithError(Mix_GetError());
  Mix_Music* music = Mix_LoadMUS(MusicFile().c_str());
  if (!music) return state.SkipWithError(Mix_GetError());
  // Idle: the output running with nothing playing.
  double c0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(1.0));
  double idle = ProcessCpuSeconds() - c0;
  std::vector<double> cpu, firstMs;
  for (auto _ : state) {
    g_sdlHeard = false;
    double cpu0 = ProcessCpuSeconds();
    auto t0 = Clock::now();
    Mix_PlayMusic(music, 0);
    while (!g_sdlHeard) std::this_thread::sleep_for(std::chrono::microseconds(100));
    firstMs.push_back(double(g_sdlHeardNs - t0.time_since_epoch().count()) * 1e-6);
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(kPlaySeconds));
    cpu.push_back((ProcessCpuSeconds() - cpu0) / kPlaySeconds);
    Mix_HaltMusic();
  }
  state.counters["cpu_core_fraction"] = Median(cpu);
  state.counters["idle_core_fraction"] = idle;
  state.counters["play_to_first_sample_ms"] = Median(firstMs);
  Mix_FreeMusic(music);
  CloseSdlMixer();
}

// ---------------------------------------------------------------- Vox
std::atomic<bool> g_voxHeard{false};
std::atomic<int64_t> g_voxHeardNs{0};

void BM_VoxMusic(benchmark::State& state) {
  HMODULE module = LoadLibraryA("Vox.dll");
  auto create = module ? reinterpret_cast<VOXCREATEPROC>(
                             reinterpret_cast<void*>(GetProcAddress(module, VOX_CREATE_EXPORT)))
                       : nullptr;
  Vox* vox = create ? create() : nullptr;
  if (!vox) return state.SkipWithError("the Vox plug-in is not found");
  kiv::automation::AudioOutput();
  kiv::automation::SetAudioTap([](const float* f, int n) {
    if (g_voxHeard.load()) return;
    for (int i = 0; i < 2 * n; ++i)
      if (f[i] != 0.0f) {
        g_voxHeardNs = Clock::now().time_since_epoch().count();
        g_voxHeard = true;
        return;
      }
  });
  double c0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(1.0));
  double idle = ProcessCpuSeconds() - c0;
  std::vector<double> cpu, firstMs, playCallMs;
  for (auto _ : state) {
    if (vox->Load(MusicFile().c_str()) != VOX_TRUE) return state.SkipWithError("refused the file");
    g_voxHeard = false;
    double cpu0 = ProcessCpuSeconds();
    auto t0 = Clock::now();
    vox->Play();
    playCallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    while (!g_voxHeard) std::this_thread::sleep_for(std::chrono::microseconds(100));
    firstMs.push_back(double(g_voxHeardNs - t0.time_since_epoch().count()) * 1e-6);
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(kPlaySeconds));
    cpu.push_back((ProcessCpuSeconds() - cpu0) / kPlaySeconds);
    vox->Release();
  }
  kiv::automation::SetAudioTap({});
  state.counters["play_call_ms"] = Median(playCallMs);
  state.counters["cpu_core_fraction"] = Median(cpu);
  state.counters["idle_core_fraction"] = idle;
  state.counters["play_to_first_sample_ms"] = Median(firstMs);
  vox->Destroy();
  FreeLibrary(module);
}

// SDL2_mixer first: our mixer's output, once open, stays open.
BENCHMARK(BM_Sdl2MixerMusic)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxMusic)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KIV_HEADLESS", "1", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(MusicFile().parent_path(), ec);
  return 0;
}
