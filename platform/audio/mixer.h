// The platform's one mixer: every DirectSound buffer and every DirectMusic
// segment play is a voice of it. It mixes in float stereo at the output's
// rate and clamps once at the end. Game threads hand voices over through a
// short locked queue; the audio thread never waits on a game thread for more
// than that hand-over, and stops are a flag the audio thread reads.
#pragma once

#include <kiv/platform/automation/audio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::platform::audio {

struct OutputFormat {
  int rate = 48000;        // frames a second; the mix is always stereo
  int periodFrames = 512;  // frames mixed at a time
};

// Something that sounds. Mix runs on the audio thread only.
class Voice {
 public:
  virtual ~Voice() = default;
  // Adds `frames` stereo frames into `out`; returns false once the voice has
  // ended (it is then dropped).
  virtual bool Mix(float* out, int frames) = 0;
  void RequestStop() { m_stop.store(true, std::memory_order_release); }
  bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> m_stop{false};
};

class Mixer {
 public:
  // A mixer with no output, driven by whoever calls Render (benchmarks).
  explicit Mixer(const OutputFormat& format);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // The process's mixer; its output opens on the first Open.
  static Mixer& Instance();

  // Opens the SDL device, or the null output when SDL opens none (no device,
  // SDL_AUDIODRIVER=dummy, or the "OpenAudioDevice" fault). Never fails.
  OutputFormat Open();
  OutputFormat Format() const;
  bool NullOutput() const { return m_nullOutput; }
  const std::string& Driver() const { return m_driver; }

  // Starts the voice at the beginning of the next period.
  void Start(std::shared_ptr<Voice> voice);
  int VoiceCount() const;

  // Mixes one period of `frames` stereo frames into `out` (audio thread).
  void Render(float* out, int frames);

  // Seams (automation/audio.h).
  void StartCapture();
  size_t CapturedFrames();
  std::vector<float> StopCapture();
  void SetTap(kiv::automation::AudioTap tap);
  uint64_t TakeLockHoldMaxNs();
  // Stops the output and completes the KIV_AUDIO_CAPTURE file (at exit).
  void Shutdown();

 private:
  Mixer();
  void OpenDevice();
  void RunNullOutput();
  void NoteLockHold(uint64_t ns);
  void WriteCaptureFile(const float* frames, int count);

  OutputFormat m_format;
  std::mutex m_openMutex;
  bool m_open = false;
  bool m_closed = false;
  bool m_nullOutput = true;
  std::string m_driver = "null";
  uint32_t m_device = 0;
  std::thread m_nullThread;
  std::mutex m_quitMutex;
  std::condition_variable m_quitCv;
  bool m_quit = false;

  // Hand-over between game threads and the audio thread.
  std::mutex m_mutex;
  std::vector<std::shared_ptr<Voice>> m_pending;
  std::vector<std::shared_ptr<Voice>> m_retired;
  std::atomic<int> m_pendingCount{0};
  std::atomic<uint64_t> m_lockHoldMaxNs{0};

  // Audio thread only.
  std::vector<std::shared_ptr<Voice>> m_active;
  std::vector<std::shared_ptr<Voice>> m_ended;
  std::atomic<int> m_activeCount{0};

  std::atomic<bool> m_capturing{false};
  std::mutex m_captureMutex;
  std::vector<float> m_capture;
  std::atomic<bool> m_hasTap{false};
  std::mutex m_tapMutex;
  kiv::automation::AudioTap m_tap;
  std::FILE* m_captureFile = nullptr;
  uint64_t m_captureFileFrames = 0;
};

// dB/100 to a linear factor; at or below `silentAt` it is exactly 0.
float GainFromHundredthsDb(long value, long silentAt);

}  // namespace kiv::platform::audio
