/*
 * Voices pass through Start into a pending list, and Render moves them into its own active list,
 * sums them into a float stereo buffer, clamps it and feeds the capture, the tap and the capture
 * file. Render is driven by the SDL callback or, without a usable device, by a thread that wakes
 * once a period. Ended voices go back through a retired list that the next Start empties. Open
 * starts the output once, and Shutdown is final: an Open after it only returns the format.
 */
#include "platform/audio/mixer.h"

#include "platform/internal/faults_internal.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kiv::platform::audio {
namespace {

constexpr int kWantRate = 48000;
constexpr int kWantPeriod = 512;

void AudioCallback(void* userdata, Uint8* stream, int len) {
  // `len` counts bytes and a stereo float frame takes 8, so 4096 bytes ask for 512 frames.
  static_cast<Mixer*>(userdata)->Render(reinterpret_cast<float*>(stream),
                                        len / int(2 * sizeof(float)));
}

void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 32-bit float stereo wave header for `frames` frames (a float format
// chunk carries its cbSize).
constexpr size_t kHeaderBytes = 46;
void WaveHeader(unsigned char (&h)[kHeaderBytes], int rate, uint64_t frames) {
  uint64_t bytes64 = frames * 8;
  uint32_t bytes = bytes64 > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(bytes64);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 46 - 8 = 38 bytes of header, then the samples.
  PutLe32(h + 4, 38 + bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 18);
  h[20] = 3, h[21] = 0;  // IEEE float
  h[22] = 2, h[23] = 0;
  PutLe32(h + 24, uint32_t(rate));
  PutLe32(h + 28, uint32_t(rate) * 8);
  h[32] = 8, h[33] = 0;
  h[34] = 32, h[35] = 0;
  h[36] = 0, h[37] = 0;
  std::memcpy(h + 38, "data", 4);
  PutLe32(h + 42, bytes);
}

void ShutdownAtExit() { Mixer::Instance().Shutdown(); }

}  // namespace

// Amplitude is 10^(dB/20), so hundredths of a dB divide by 2000: -600 gives 10^-0.3, about 0.50,
// and 0 gives 1.
float GainFromHundredthsDb(long value, long silentAt) {
  if (value <= silentAt) return 0.0f;
  return static_cast<float>(std::pow(10.0, double(value) / 2000.0));
}

// Render only clears or shrinks m_active and m_ended, so they keep this room and the audio thread
// seldom has to allocate. More voices than this still work, at the price of a reallocation.
Mixer::Mixer() {
  m_pending.reserve(64);
  m_retired.reserve(64);
  m_active.reserve(256);
  m_ended.reserve(256);
}

Mixer::Mixer(const OutputFormat& format) : Mixer() { m_format = format; }

Mixer::~Mixer() { Shutdown(); }

Mixer& Mixer::Instance() {
  // Never destroyed: sound objects of a game may outlive every static of
  // ours; at exit the output is stopped instead.
  static Mixer* mixer = new Mixer();
  return *mixer;
}

OutputFormat Mixer::Open() {
  std::lock_guard lock(m_openMutex);
  if (!m_open && !m_closed) {
    m_open = true;
    OpenDevice();
    if (const char* path = std::getenv("KIV_AUDIO_CAPTURE"); path && *path) {
      // Has to be set before the output runs, since Render tests m_captureFile without a lock. A
      // device that OpenDevice opened is still paused here.
      m_captureFile = std::fopen(path, "wb");
      if (m_captureFile) {
        unsigned char h[kHeaderBytes];
        // Holds the place with a length of zero; Shutdown writes the header again once the frame
        // count is known.
        WaveHeader(h, m_format.rate, 0);
        std::fwrite(h, 1, sizeof h, m_captureFile);
      } else {
        std::fprintf(stderr, "kiv audio: cannot write the capture file %s\n", path);
      }
    }
    // ShutdownAtExit acts on Instance() alone, which is never destroyed; another mixer is shut
    // down by its destructor.
    if (this == &Instance()) std::atexit(ShutdownAtExit);
    if (m_nullOutput) {
      m_nullThread = std::thread([this] { RunNullOutput(); });
    } else {
      SDL_PauseAudioDevice(m_device, 0);
    }
  }
  return m_format;
}

void Mixer::OpenDevice() {
  // The null output is set up first, so each early return below leaves a complete, working state.
  m_format = OutputFormat{kWantRate, kWantPeriod};
  m_nullOutput = true;
  m_driver = "null";
  if (kiv::platform::TakeFault("OpenAudioDevice")) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "kiv audio: no sound device (%s); playing to the null output\n",
                 SDL_GetError());
    return;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) return;
  SDL_AudioSpec want{};
  want.freq = kWantRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kWantPeriod;
  want.callback = AudioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // Only the rate and the period may differ from what was asked. SDL converts the rest, so
  // AudioCallback can count on stereo floats.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (dev == 0) {
    std::fprintf(stderr, "kiv audio: %s opens no device (%s); playing to the null output\n",
                 driver, SDL_GetError());
    return;
  }
  m_device = dev;
  m_format = OutputFormat{have.freq, have.samples};
  m_nullOutput = false;
  m_driver = driver;
}

void Mixer::RunNullOutput() {
  using clock = std::chrono::steady_clock;
  std::vector<float> buffer(size_t(m_format.periodFrames) * 2);
  // 512 frames at 48000 last 10666666 ns. The product is made in 64 bits because 512 * 1000000000
  // does not fit in 32.
  const auto period = std::chrono::nanoseconds(int64_t(m_format.periodFrames) * 1000000000 /
                                               m_format.rate);
  auto next = clock::now();
  std::unique_lock lock(m_quitMutex);
  while (!m_quit) {
    // Mixing runs unlocked, so Shutdown can set m_quit without waiting for a period to finish.
    lock.unlock();
    Render(buffer.data(), m_format.periodFrames);
    lock.lock();
    // Counted from the last deadline and not from now, so mixing time and late wake-ups do not add
    // up to drift.
    next += period;
    // After a long stall (a debugger, a loaded machine) go on from now
    // rather than mixing the missed periods in a burst.
    auto now = clock::now();
    if (now > next + 8 * period) next = now;
    m_quitCv.wait_until(lock, next, [this] { return m_quit; });
  }
}

// The output stops before the capture file is finished, because Render writes to the file and
// counts its frames without a lock. m_closed is set even when nothing was opened, which keeps a
// later Open from starting an output.
void Mixer::Shutdown() {
  std::lock_guard lock(m_openMutex);
  if (m_closed) return;
  m_closed = true;
  if (!m_open) return;
  if (m_nullThread.joinable()) {
    {
      // Set under the mutex so that the thread cannot miss the notification between testing m_quit
      // and going to sleep.
      std::lock_guard q(m_quitMutex);
      m_quit = true;
    }
    m_quitCv.notify_all();
    m_nullThread.join();
  }
  if (m_device) {
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
  }
  if (m_captureFile) {
    unsigned char h[kHeaderBytes];
    WaveHeader(h, m_format.rate, m_captureFileFrames);
    std::fseek(m_captureFile, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, m_captureFile);
    std::fclose(m_captureFile);
    m_captureFile = nullptr;
  }
}

OutputFormat Mixer::Format() const { return m_format; }

void Mixer::NoteLockHold(uint64_t ns) {
  uint64_t seen = m_lockHoldMaxNs.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`. If 7000 is to replace 5000 but another thread has just
  // stored 9000, the loop ends and 9000 stays.
  while (ns > seen && !m_lockHoldMaxNs.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
}

void Mixer::Start(std::shared_ptr<Voice> voice) {
  if (!voice) return;
  // Declared outside the locked block, so the voices it receives are destroyed after m_mutex is
  // released.
  std::vector<std::shared_ptr<Voice>> retired;
  {
    std::unique_lock lock(m_mutex);
    // Timed from when the lock is won: the figure is time held, not time waited.
    auto t0 = std::chrono::steady_clock::now();
    m_pending.push_back(std::move(voice));
    m_pendingCount.fetch_add(1, std::memory_order_relaxed);
    // Ended voices are freed here, on the game thread, not on the audio thread.
    retired.swap(m_retired);
    auto t1 = std::chrono::steady_clock::now();
    lock.unlock();
    NoteLockHold(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
  }
}

int Mixer::VoiceCount() const {
  return m_activeCount.load(std::memory_order_acquire) +
         m_pendingCount.load(std::memory_order_acquire);
}

void Mixer::Render(float* out, int frames) {
  std::fill(out, out + size_t(frames) * 2, 0.0f);
  {
    std::lock_guard lock(m_mutex);
    for (auto& v : m_pending) m_active.push_back(std::move(v));
    m_pending.clear();
    m_activeCount.store(int(m_active.size()), std::memory_order_release);
    m_pendingCount.store(0, std::memory_order_release);
  }
  size_t kept = 0;
  for (size_t i = 0; i < m_active.size(); ++i) {
    Voice& v = *m_active[i];
    // Tested before Mix so that a stopped voice adds nothing, and again after it so that one
    // stopped meanwhile is dropped now and not a period later.
    if (!v.StopRequested() && v.Mix(out, frames) && !v.StopRequested()) {
      // Closes the gaps in place and keeps the order: when B of A, B, C ends, C moves to slot 1
      // and the resize cuts slot 2.
      if (kept != i) m_active[kept] = std::move(m_active[i]);
      ++kept;
    } else {
      m_ended.push_back(std::move(m_active[i]));
    }
  }
  m_active.resize(kept);
  if (!m_ended.empty()) {
    std::lock_guard lock(m_mutex);
    for (auto& v : m_ended) m_retired.push_back(std::move(v));
    m_ended.clear();
  }
  m_activeCount.store(int(kept), std::memory_order_release);

  for (size_t i = 0, n = size_t(frames) * 2; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);

  if (m_capturing.load(std::memory_order_acquire)) {
    std::lock_guard lock(m_captureMutex);
    // Tested again under the lock, as StopCapture may have come in since the first, lock-free
    // test.
    if (m_capturing.load(std::memory_order_relaxed))
      m_capture.insert(m_capture.end(), out, out + size_t(frames) * 2);
  }
  if (m_hasTap.load(std::memory_order_acquire)) {
    std::lock_guard lock(m_tapMutex);
    // The tap runs with m_tapMutex held. SetTap therefore waits for a running call, and a tap that
    // called SetTap itself would deadlock.
    if (m_tap) m_tap(out, frames);
  }
  if (m_captureFile) WriteCaptureFile(out, frames);
}

void Mixer::WriteCaptureFile(const float* frames, int count) {
  std::fwrite(frames, sizeof(float) * 2, size_t(count), m_captureFile);
  m_captureFileFrames += uint64_t(count);
}

void Mixer::StartCapture() {
  std::lock_guard lock(m_captureMutex);
  m_capture.clear();
  // Room for four seconds, 384000 floats at 48000, before the audio thread has to grow the vector.
  m_capture.reserve(size_t(m_format.rate) * 2 * 4);
  m_capturing.store(true, std::memory_order_release);
}

size_t Mixer::CapturedFrames() {
  std::lock_guard lock(m_captureMutex);
  return m_capture.size() / 2;
}

std::vector<float> Mixer::StopCapture() {
  std::lock_guard lock(m_captureMutex);
  m_capturing.store(false, std::memory_order_release);
  std::vector<float> out;
  out.swap(m_capture);
  return out;
}

void Mixer::SetTap(kiv::automation::AudioTap tap) {
  std::lock_guard lock(m_tapMutex);
  m_tap = std::move(tap);
  m_hasTap.store(bool(m_tap), std::memory_order_release);
}

uint64_t Mixer::TakeLockHoldMaxNs() { return m_lockHoldMaxNs.exchange(0); }

}  // namespace kiv::platform::audio
