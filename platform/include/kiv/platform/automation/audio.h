// Audio seams: what the mixer played, sample by sample, and how many voices
// it has. Fault names of the audio family (see faults.h): "OpenAudioDevice"
// (the device is not opened and the null output is used),
// "DirectSoundCreate8", "CreateSoundBuffer",
// "CoCreateInstance:DirectMusicLoader", "CoCreateInstance:DirectMusicPerformance",
// "InitAudio", "SetSearchDirectory", "LoadObjectFromFile" (the loader answers
// the given result without opening the file), "Download", "PlaySegmentEx",
// "StopEx", "SetGlobalParam".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv::automation {

struct AudioOutputInfo {
  int sampleRate = 0;    // frames a second
  int channels = 0;      // always 2: the mixer mixes stereo
  int periodFrames = 0;  // frames mixed at a time
  bool nullOutput = false;  // true: no device, the real clock drives the mixer
  std::string driver;       // SDL's audio driver, or "null"
};

// Opens the mixer's output if it is not open yet and tells what it is.
AudioOutputInfo AudioOutput();

// Starts keeping every frame the mixer produces, from its next period on;
// what was kept before is dropped.
void StartAudioCapture();
// Frames kept since StartAudioCapture.
size_t AudioCapturedFrames();
// Waits until at least `frames` frames are kept; false after timeoutMs.
bool WaitAudioCapturedFrames(size_t frames, int timeoutMs);
// Stops keeping and hands the kept frames over: interleaved stereo floats in
// -1..1, after the master clamp, exactly as the device received them.
std::vector<float> StopAudioCapture();

// Voices playing or waiting to start (buffers and segment plays).
int AudioVoiceCount();
// Waits until no voice is left; false after timeoutMs.
bool WaitAudioSilent(int timeoutMs);

// Called on the audio thread after each period with the frames just mixed
// (interleaved stereo); an empty function removes it. Keep it short.
using AudioTap = std::function<void(const float* frames, int frameCount)>;
void SetAudioTap(AudioTap tap);

// The longest time, in nanoseconds, a game thread held the mixer's lock to
// start or stop a voice since the last call; the count resets.
uint64_t TakeAudioLockHoldMaxNs();

}  // namespace kiv::automation
