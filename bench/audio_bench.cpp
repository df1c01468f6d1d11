// The mixer against SDL2_mixer mixing the same voices in the same run:
// processor time of the audio thread per second of audio (16 and 64 voices
// of 44.1 kHz stereo into a 48 kHz stereo output), the latency from a play
// request to its first sample in the output buffer, how long a game thread's
// play or stop holds the mixer's lock, and the loading of a 1 MB wave file.
// Both run on SDL's dummy driver (ours on its null output), paced in real time.
#include <kiv/platform/automation.h>
#include <kiv/platform/dmusici.h>
#include <kiv/platform/objbase.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clock counts the calling thread alone, so a reading means something only against another one
// from the same thread. CpuMeter therefore takes its readings inside the audio callback.
double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A 44.1 kHz stereo 16-bit wave file of `seconds`.
fs::path MakeWave(double seconds) {
  // The counter separates the files of one process and the process id those of parallel runs. The
  // caller has to remove the file.
  static int count = 0;
  fs::path p = fs::temp_directory_path() / ("kiv-audio-bench-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(count++) + ".wav");
  const int rate = 44100;
  size_t frames = size_t(seconds * rate);
  std::vector<int16_t> data(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // The sine starts at exactly 0, so the first frame is silent; the second is already 187 on the
    // left and 281 on the right. NoteSound can thus find the start of a sound by looking for the
    // first sample that is not zero.
    data[2 * i] = int16_t(3000 * std::sin(2 * M_PI * 440 * double(i) / rate));
    data[2 * i + 1] = int16_t(3000 * std::sin(2 * M_PI * 660 * double(i) / rate));
  }
  uint32_t bytes = uint32_t(data.size() * 2);
  std::ofstream f(p, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44 for the header: 2 seconds
  // are 88200 frames, 352800 data bytes and a size field of 352836. The numbers are written in the
  // machine's byte order, which must be little-endian to match the format.
  f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16);
  u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
  f.write("data", 4), u32(bytes);
  f.write(reinterpret_cast<const char*>(data.data()), bytes);
  return p;
}

// Audio-thread processor time per period, gathered from a callback that runs
// after each period on the audio thread.
struct CpuMeter {
  // Period runs on the audio thread, Start and Stop on the benchmark's thread; the lock keeps the
  // fields consistent between them.
  std::mutex m;
  bool on = false;
  // A negative value means that there is no earlier reading. The first period after Start only
  // sets this baseline, so neither its time nor its frames are counted.
  double lastCpu = -1;
  double cpu = 0;
  long frames = 0;
  void Period(int count) {
    std::lock_guard lock(m);
    double now = ThreadCpuSeconds();
    if (on && lastCpu >= 0) {
      // The difference covers all that the thread did since the previous callback, which includes
      // the mixing of the period just finished.
      cpu += now - lastCpu;
      frames += count;
    }
    lastCpu = now;
  }
  void Start() {
    std::lock_guard lock(m);
    on = true, lastCpu = -1, cpu = 0, frames = 0;
  }
  // Processor seconds per second of audio.
  double Stop(int rate) {
    std::lock_guard lock(m);
    on = false;
    // For example, 0.03 s of processor time over 144000 frames at 48000 Hz is 0.03 / 3 = 0.01.
    // With no counted period the result is 0 instead of a division by zero.
    return frames ? cpu / (double(frames) / rate) : 0;
  }
};

// ---------------------------------------------------------------- ours
struct Ours {
  // One loader, performance and segment serve all benchmarks, and each voice is another play of
  // the same segment. Settings such as the repeat count therefore carry over, and each benchmark
  // that depends on the count sets it again.
  IDirectMusicLoader8* loader = nullptr;
  IDirectMusicPerformance8* perf = nullptr;
  IDirectMusicSegment8* seg = nullptr;
  fs::path file;
  Ours() {
    CoInitialize(nullptr);
    CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                     reinterpret_cast<void**>(&loader));
    CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                     IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&perf));
    perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 64, DMUS_AUDIOF_ALL, nullptr);
    file = MakeWave(2.0);
    seg = Load(file);
  }
  IDirectMusicSegment8* Load(const fs::path& p) {
    std::string s = p.string();
    // Each byte becomes one wide character, so the path has to be plain ASCII.
    std::wstring w(s.begin(), s.end());
    IDirectMusicSegment8* out = nullptr;
    if (loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, w.data(),
                                   reinterpret_cast<void**>(&out)) != S_OK)
      return nullptr;
    out->Download(perf);
    // The caller owns the returned segment and has to release it.
    return out;
  }
  HRESULT Play() {
    return perf->PlaySegmentEx(seg, nullptr, nullptr, DMUS_SEGF_SECONDARY, 0, nullptr, nullptr, nullptr);
  }
  static Ours& Get() {
    static Ours ours;
    return ours;
  }
};

// ---------------------------------------------------------------- SDL2_mixer
struct Peer {
  Mix_Chunk* chunk = nullptr;
  int rate = 0;
  bool ok = false;
  static Peer& Get() {
    static Peer peer;
    return peer;
  }
  Peer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    // The 0 at the end allows no changes, so SDL converts where the device differs and the
    // callbacks still get float stereo. That is 8 bytes a frame, which the len / 8 in the
    // callbacks relies on: 4096 bytes are 512 frames.
    if (Mix_OpenAudioDevice(48000, AUDIO_F32SYS, 2, 512, nullptr, 0) != 0) return;
    int channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    // SDL2_mixer starts with 8 channels, too few here. The tests need 64 voices and one more for
    // the play that is timed.
    Mix_AllocateChannels(128);
    fs::path f = MakeWave(2.0);
    chunk = Mix_LoadWAV(f.c_str());
    // The chunk holds the samples in memory, so the file is no longer needed.
    fs::remove(f);
    ok = chunk != nullptr;
  }
};

CpuMeter g_oursMeter, g_peerMeter;
// 0 stands for "nothing heard yet". The audio thread writes the time and the benchmark's thread
// waits for it, hence the atomic.
std::atomic<Clock::rep> g_firstSoundAt{0};

// Starts the voices, lets the meter run for 3 seconds and reports its ratio. The meters are
// globals because the SDL callback is a plain function pointer and its lambda can capture nothing.
void MixCpu(benchmark::State& state, bool ours) {
  const int voices = int(state.range(0));
  CpuMeter& meter = ours ? g_oursMeter : g_peerMeter;
  int rate = 48000;
  if (ours) {
    Ours& o = Ours::Get();
    // The file lasts 2 seconds, less than the measurement, so the voices must repeat to keep their
    // number constant. The -1 loops on the SDL side do the same.
    o.seg->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
    kiv::automation::SetAudioTap([](const float*, int n) { g_oursMeter.Period(n); });
    for (int i = 0; i < voices; ++i) o.Play();
    rate = kiv::automation::AudioOutput().sampleRate;
  } else {
    Peer& p = Peer::Get();
    if (!p.ok) {
      state.SkipWithError("SDL2_mixer opens no device");
      return;
    }
    Mix_SetPostMix([](void*, Uint8*, int len) { g_peerMeter.Period(len / 8); }, nullptr);
    for (int i = 0; i < voices; ++i) Mix_PlayChannel(-1, p.chunk, -1);
    rate = p.rate;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all voices sounding
  for (auto _ : state) {
    meter.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    double perSecond = meter.Stop(rate);
    // This is not elapsed time but processor seconds per second of audio: a ratio of 0.01 shows as
    // 10000 microseconds and as 1 in core_percent.
    state.SetIterationTime(perSecond);
    state.counters["core_percent"] = perSecond * 100;
  }
  if (ours) {
    // The voices repeat for ever and the performance is shared, so they have to be stopped here or
    // they would sound on in the next benchmark.
    Ours::Get().perf->Stop(nullptr, nullptr, 0, 0);
    kiv::automation::WaitAudioSilent(2000);
    kiv::automation::SetAudioTap(nullptr);
  } else {
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
  }
  state.SetLabel(std::to_string(voices) + " voices, cpu s per audio s");
}

void BM_MixCpu_Ours(benchmark::State& state) { MixCpu(state, true); }
void BM_MixCpu_SdlMixer(benchmark::State& state) { MixCpu(state, false); }
BENCHMARK(BM_MixCpu_Ours)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixCpu_SdlMixer)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From the play request to the period that carries its first sample, as that
// period is handed to the output.
void NoteSound(const float* frames, int count) {
  // The samples are interleaved stereo, two for each frame.
  for (int i = 0; i < 2 * count; ++i)
    if (frames[i] != 0.0f) {
      Clock::rep none = 0;
      // The exchange succeeds only while the value is still 0, so later periods of the same sound
      // cannot move the time. The time is that of the callback, not of the sample's place within
      // the period.
      g_firstSoundAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
      return;
    }
}

void Latency(benchmark::State& state, bool ours) {
  if (!ours && !Peer::Get().ok) {
    state.SkipWithError("SDL2_mixer opens no device");
    return;
  }
  if (ours) {
    // MixCpu may have left the shared segment on endless repeat.
    Ours::Get().seg->SetRepeats(0);
    kiv::automation::SetAudioTap(NoteSound);
  } else {
    Mix_SetPostMix([](void*, Uint8* s, int len) { NoteSound(reinterpret_cast<float*>(s), len / 8); },
                   nullptr);
  }
  double worst = 0, sum = 0;
  int n = 0;
  for (auto _ : state) {
    // This must be cleared before the request and while all is silent, or an old sound would pass
    // for the new one.
    g_firstSoundAt = 0;
    // Requests land anywhere in a period, as a game's do.
    std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1700 * (n % 7)));
    auto t0 = Clock::now();
    if (ours) Ours::Get().Play();
    else Mix_PlayChannel(-1, Peer::Get().chunk, 0);
    while (g_firstSoundAt.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The end time was taken on the audio thread, so the 100 microsecond polling above adds
    // nothing to the result.
    double s = std::chrono::duration<double>(Clock::duration(g_firstSoundAt.load()) -
                                             t0.time_since_epoch()).count();
    state.SetIterationTime(s);
    worst = std::max(worst, s), sum += s, ++n;
    if (ours) {
      Ours::Get().perf->Stop(nullptr, nullptr, 0, 0);
      kiv::automation::WaitAudioSilent(1000);
    } else {
      Mix_HaltChannel(-1);
    }
    // At 512 frames and 48000 Hz a period lasts 10.7 ms, so this gives the stopped sound more than
    // two periods to leave the output before the next reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  if (ours) kiv::automation::SetAudioTap(nullptr);
  else Mix_SetPostMix(nullptr, nullptr);
  int period = ours ? kiv::automation::AudioOutput().periodFrames : 512;
  int rate = ours ? kiv::automation::AudioOutput().sampleRate : Peer::Get().rate;
  state.counters["worst_ms"] = worst * 1000;
  state.counters["mean_ms"] = n ? sum / n * 1000 : 0;
  state.counters["period_ms"] = 1000.0 * period / rate;
}

void BM_PlayToFirstSample_Ours(benchmark::State& state) { Latency(state, true); }
void BM_PlayToFirstSample_SdlMixer(benchmark::State& state) { Latency(state, false); }
BENCHMARK(BM_PlayToFirstSample_Ours)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstSample_SdlMixer)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// A game thread starting and stopping sounds while 64 voices play: the
// longest hold of the mixer's lock (ours), against the duration of
// SDL2_mixer's play call, which holds the device lock for all its work.
void BM_PlayStopLockHold_Ours(benchmark::State& state) {
  Ours& o = Ours::Get();
  o.seg->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  for (int i = 0; i < 64; ++i) o.Play();
  // The result is dropped so that starting the 64 voices stays out of the figure read after the
  // loop.
  kiv::automation::TakeAudioLockHoldMaxNs();
  double longestCall = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    o.Play();
    // All voices play the same segment, so this stops them together with the new one, and the 64
    // have to be started again afterwards.
    o.perf->StopEx(o.seg, 0, 0);
    longestCall = std::max(longestCall, std::chrono::duration<double>(Clock::now() - t0).count());
    for (int i = 0; i < 64; ++i) o.Play();  // back to 64 voices, outside the measure
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // This reading spans the whole loop, the restarts included, while the call figure below covers
  // just the play and stop pair.
  state.counters["lock_hold_max_us"] = double(kiv::automation::TakeAudioLockHoldMaxNs()) / 1000;
  state.counters["play_stop_call_max_us"] = longestCall * 1e6;
  o.perf->Stop(nullptr, nullptr, 0, 0);
  kiv::automation::WaitAudioSilent(2000);
}
BENCHMARK(BM_PlayStopLockHold_Ours)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_PlayStopLockHold_SdlMixer(benchmark::State& state) {
  Peer& p = Peer::Get();
  if (!p.ok) {
    state.SkipWithError("SDL2_mixer opens no device");
    return;
  }
  for (int i = 0; i < 64; ++i) Mix_PlayChannel(-1, p.chunk, -1);
  double longest = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    int ch = Mix_PlayChannel(-1, p.chunk, -1);
    // Only the channel just started is halted. The other 64 play on, so no restart is needed here.
    Mix_HaltChannel(ch);
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  state.counters["play_stop_call_max_us"] = longest * 1e6;
  Mix_HaltChannel(-1);
}
// The iteration time contains the 500 microsecond pause; the figure to compare is the counter.
BENCHMARK(BM_PlayStopLockHold_SdlMixer)->Iterations(300)->Unit(benchmark::kMicrosecond);

// Loading (and converting to the output's format) a wave file of 1 MB.
fs::path OneMegabyte() {
  // A frame is 4 bytes, so 1048576 bytes are about 262144 frames, or 5.94 seconds. The file is
  // made once and shared by both loading benchmarks.
  static fs::path p = MakeWave(1024.0 * 1024 / (44100 * 4));
  return p;
}

void BM_LoadWave1MB_Ours(benchmark::State& state) {
  Ours& o = Ours::Get();
  for (auto _ : state) {
    IDirectMusicSegment8* s = o.Load(OneMegabyte());
    if (!s) {
      state.SkipWithError("load failed");
      return;
    }
    // Each pass gives its segment back, so loaded sounds do not pile up over the iterations.
    s->Release();
  }
}
BENCHMARK(BM_LoadWave1MB_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadWave1MB_SdlMixer(benchmark::State& state) {
  if (!Peer::Get().ok) {
    state.SkipWithError("SDL2_mixer opens no device");
    return;
  }
  for (auto _ : state) {
    Mix_Chunk* c = Mix_LoadWAV(OneMegabyte().c_str());
    if (!c) {
      state.SkipWithError("load failed");
      return;
    }
    Mix_FreeChunk(c);
  }
}
BENCHMARK(BM_LoadWave1MB_SdlMixer)->Unit(benchmark::kMillisecond);

}  // namespace

// The driver is chosen first because Ours and Peer open their outputs on first use, inside the
// benchmarks. The last argument 0 keeps a driver that the environment already names.
int main(int argc, char** argv) {
  // Both mixers on the same footing: no device, paced in real time.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both files are shared between benchmarks, so they can go only after the last one has run.
  fs::remove(OneMegabyte());
  fs::remove(Ours::Get().file);
  return 0;
}
