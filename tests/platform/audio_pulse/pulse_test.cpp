// One sound through a real sound server: SDL's PulseAudio driver plays into
// the null sink of a private server (scripts/test.sh starts one), parec
// records the sink's monitor, and the recording has the tone's pitch.
#include "../audio/dmusic_fixture.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/types.h>
#include <thread>

using namespace kivtest;
using namespace kiv::automation;

namespace {

// The recorder runs before the first sound and is stopped after the last one; the recording is
// read only when playback has been torn down.
TEST(PulseAudio, AToneRecordedFromTheSinkMonitorHasItsPitch) {
  if (RunCommand("command -v parec >/dev/null && pactl info >/dev/null 2>&1").exitCode != 0)
    GTEST_SKIP() << "no PulseAudio server reachable (scripts/test.sh starts a private one)";
  // Before the mixer opens: this test wants the real driver, not the dummy.
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  TempDir dir;
  auto rec = dir.path() / "rec.raw";
  // The shell puts parec in the background and prints its process id. parec's samples go to the
  // file, so the id is all that comes back in the output. The recording is headerless: 4-byte
  // floats, one channel.
  CommandResult started = RunCommand(
      "parec -d @DEFAULT_MONITOR@ --raw --format=float32le --rate=48000 --channels=1 > '" +
      rec.string() + "' 2>/dev/null & echo $!");
  ASSERT_EQ(0, started.exitCode);
  pid_t parec = pid_t(std::atol(started.out.c_str()));
  // atol gives 0 for text that is no number, and kill with 0 would signal the test's own process
  // group.
  ASSERT_GT(parec, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // parec connects

  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  IDirectMusicLoader8* loader = nullptr;
  IDirectMusicPerformance8* perf = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC,
                                   IID_IDirectMusicLoader8, reinterpret_cast<void**>(&loader)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                   IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&perf)));
  ASSERT_EQ(S_OK, perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 64,
                                  DMUS_AUDIOF_ALL, nullptr));
  AudioOutputInfo out = AudioOutput();
  // With a dummy or another driver the sound would never reach the monitor; this tells that apart
  // from a wrong recording.
  EXPECT_FALSE(out.nullOutput);
  EXPECT_EQ("pulseaudio", out.driver);

  auto wav = dir.path() / "tone.wav";
  WriteWave(wav, 44100, 1, WaveEncoding::Pcm16, Sine(1000, 1.0, 44100, 0.5f));
  std::wstring w = WidePath(wav);
  IDirectMusicSegment8* seg = nullptr;
  ASSERT_EQ(S_OK, loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                             w.data(), reinterpret_cast<void**>(&seg)));
  // The segment's sound data has to be with the performance before the segment is played.
  ASSERT_EQ(S_OK, seg->Download(perf));
  ASSERT_EQ(S_OK, perf->PlaySegmentEx(seg, nullptr, nullptr, DMUS_SEGF_SECONDARY, 0, nullptr,
                                      nullptr, nullptr));
  EXPECT_TRUE(WaitAudioSilent(5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server's latency
  kill(parec, SIGTERM);
  // parec is the shell's child, not ours, so waitpid cannot wait for it; the pause lets it write
  // its last samples and exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  seg->Release();
  perf->CloseDown();
  perf->Release();
  loader->Release();
  CoUninitialize();

  std::ifstream in(rec, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The division drops a last sample that was cut short.
  std::vector<float> heard(bytes.size() / 4);
  std::memcpy(heard.data(), bytes.data(), heard.size() * 4);
  // A tenth of the tone's amplitude of 0.5, which skips the silence recorded before and after it.
  long first = FirstAbove(heard, 0.05f), last = LastAbove(heard, 0.05f);
  ASSERT_GE(first, 0) << "the monitor recorded nothing (" << heard.size() << " samples)";
  EXPECT_NEAR(48000.0, double(last - first), 48000 * 0.05) << "about one second of tone";
  // The source is 44100 Hz and the recording 48000 Hz: samples passed on without conversion would
  // sound at about 1088 Hz, far outside the 10 Hz allowed.
  EXPECT_NEAR(1000.0, ZeroCrossingHz(heard, size_t(first), size_t(last), 48000), 10.0);
  EXPECT_NEAR(0.5f, Peak(heard, size_t(first), size_t(last)), 0.05f);
}

}  // namespace
