// The audio seams, answered by the process's mixer.
#include <kiv/platform/automation/audio.h>

#include "mixer.h"

#include <chrono>
#include <thread>

namespace kiv::automation {
namespace {
using kiv::platform::audio::Mixer;

// Forwards the automation audio calls to the one process-wide Mixer and keeps no state of its own.
// The two Wait functions share a polling helper that tests its condition before the deadline, so a
// condition already true succeeds even with a timeout of 0, and that sleeps 1 ms between tries.
template <class Done>
bool WaitFor(int timeoutMs, Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace

AudioOutputInfo AudioOutput() {
  Mixer& m = Mixer::Instance();
  auto format = m.Open();
  AudioOutputInfo info;
  info.sampleRate = format.rate;
  info.channels = 2;
  info.periodFrames = format.periodFrames;
  info.nullOutput = m.NullOutput();
  info.driver = m.Driver();
  return info;
}

void StartAudioCapture() {
  // Opening comes first so that the mixer has its output before recording begins; AudioOutput
  // opens it in the same way to learn the format.
  Mixer::Instance().Open();
  Mixer::Instance().StartCapture();
}

size_t AudioCapturedFrames() { return Mixer::Instance().CapturedFrames(); }

bool WaitAudioCapturedFrames(size_t frames, int timeoutMs) {
  return WaitFor(timeoutMs, [&] { return Mixer::Instance().CapturedFrames() >= frames; });
}

std::vector<float> StopAudioCapture() { return Mixer::Instance().StopCapture(); }

int AudioVoiceCount() { return Mixer::Instance().VoiceCount(); }

bool WaitAudioSilent(int timeoutMs) {
  return WaitFor(timeoutMs, [] { return Mixer::Instance().VoiceCount() == 0; });
}

void SetAudioTap(AudioTap tap) { Mixer::Instance().SetTap(std::move(tap)); }

uint64_t TakeAudioLockHoldMaxNs() { return Mixer::Instance().TakeLockHoldMaxNs(); }

}  // namespace kiv::automation
