// A COM thread with a DirectMusic loader and an initialised performance.
#pragma once

#include <kiv/platform/automation.h>
#include <kiv/platform/dmusici.h>
#include <kiv/platform/objbase.h>

#include <gtest/gtest.h>

#include "audio_signal.h"
#include "kiv_test.h"

#include <string>

namespace kivtest {

// Gives each test its own DirectMusic loader and initialised performance, with helpers that take a
// sine from a wave file to sound. Tone writes a file into the test's temporary directory, Segment
// loads and downloads it, and PlaySecondary starts it on the fixture's performance. The test
// releases the segment it receives before TearDown closes the performance and COM.
inline std::wstring WidePath(const std::filesystem::path& p) {
  std::string s = p.string();
  return std::wstring(s.begin(), s.end());  // test paths are ASCII
}

class DirectMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kiv::automation::ClearFaults();
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC,
                                     IID_IDirectMusicLoader8, reinterpret_cast<void**>(&loader)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                     IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&perf)));
    // Must succeed before a segment is downloaded or played; an uninitialised performance answers
    // both with DMUS_E_NOT_INIT.
    ASSERT_EQ(S_OK, perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 64,
                                    DMUS_AUDIOF_ALL, nullptr));
    // Tests take their waits and tolerances from these rates and period sizes.
    out = kiv::automation::AudioOutput();
  }
  void TearDown() override {
    // A failed ASSERT in SetUp skips the test body but still leads here, so either pointer can be
    // null.
    if (perf) {
      perf->Stop(nullptr, nullptr, 0, 0);
      perf->CloseDown();
      perf->Release();
    }
    if (loader) loader->Release();
    kiv::automation::ClearFaults();
    CoUninitialize();
  }


 public:
  HRESULT LoadFile(const std::filesystem::path& p, IDirectMusicSegment8** seg) {
    std::wstring w = WidePath(p);
    return loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, w.data(),
                                      reinterpret_cast<void**>(seg));
  }
  // Loads and downloads, failing the test on any error.
  IDirectMusicSegment8* Segment(const std::filesystem::path& p) {
    IDirectMusicSegment8* seg = nullptr;
    EXPECT_EQ(S_OK, LoadFile(p, &seg)) << p;
    // A failed load returns null after recording the failure, so callers check the pointer before
    // using it.
    if (seg) EXPECT_EQ(S_OK, seg->Download(perf));
    return seg;
  }
  HRESULT PlaySecondary(IDirectMusicSegment8* seg) {
    return perf->PlaySegmentEx(seg, nullptr, nullptr, DMUS_SEGF_SECONDARY, 0, nullptr, nullptr,
                               nullptr);
  }
  std::filesystem::path Tone(const char* name, double hz, double seconds, float amp = 0.5f,
                             int rate = 48000, int channels = 1,
                             WaveEncoding enc = WaveEncoding::Float32) {
    auto p = dir.path() / name;
    WriteWave(p, rate, channels, enc, Sine(hz, seconds, rate, amp, channels));
    return p;
  }

  TempDir dir;
  IDirectMusicLoader8* loader = nullptr;
  IDirectMusicPerformance8* perf = nullptr;
  kiv::automation::AudioOutputInfo out;
};

}  // namespace kivtest
