// What DirectMusic segment plays sound like, through the mixer's capture.
#include "dmusic_fixture.h"

#include <cmath>

using namespace kivtest;
using namespace kiv::automation;

namespace {

// Plays generated waves as DirectMusic segments and checks the captured samples for pitch, length,
// level, repeats, overlap and stopping. The tests locate a sound in the capture with FirstAbove
// and LastAbove, so the silence before it does not matter. Tests that compare sample by sample
// write their tone at the device's rate, which keeps resampling out of the comparison. The case
// structs feed the parameterised tests, which work out their expected values from them.
struct ToneCase {
  const char* name;
  int rate;
  int channels;
  WaveEncoding encoding;
  double hz;
};

class TonePlayTest : public DirectMusicTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(TonePlayTest, PlaysAtItsPitchAndLength) {
  const ToneCase& c = GetParam();
  const double seconds = 0.3;
  auto file = Tone("tone.wav", c.hz, seconds, 0.5f, c.rate, c.channels, c.encoding);
  IDirectMusicSegment8* seg = Segment(file);
  ASSERT_NE(nullptr, seg);
  // A failed ASSERT inside the lambda leaves only the lambda, so the checks below still run; the
  // check on `first` then ends the test if nothing sounded.
  std::vector<float> heard = CaptureLeft([&] { ASSERT_EQ(S_OK, PlaySecondary(seg)); });
  seg->Release();
  long first = FirstAbove(heard, 0.01f), last = LastAbove(heard, 0.01f);
  ASSERT_GE(first, 0) << "nothing was heard";
  double length = double(last - first + 1);
  // At an output rate of 48000, 0.3 s is 14400 frames, whatever rate the file has. One period of
  // slack also covers the quiet samples that the 0.01 threshold trims from the ends.
  EXPECT_NEAR(seconds * out.sampleRate, length, out.periodFrames);
  double hz = ZeroCrossingHz(heard, size_t(first), size_t(last), out.sampleRate);
  // One percent either way: a 440 Hz tone may measure 435.6 to 444.4 Hz.
  EXPECT_NEAR(c.hz, hz, c.hz * 0.01);
  EXPECT_NEAR(0.5f, Peak(heard, size_t(first), size_t(last)), 0.03f);
}

// The last argument names each test after its case, so the names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TonePlayTest,
    ::testing::Values(ToneCase{"float48kMono", 48000, 1, WaveEncoding::Float32, 440},
                      ToneCase{"pcm16_44kStereo", 44100, 2, WaveEncoding::Pcm16, 1000},
                      ToneCase{"pcm8_22k", 22050, 1, WaveEncoding::Pcm8, 300},
                      ToneCase{"pcm24_96k", 96000, 2, WaveEncoding::Pcm24, 2500},
                      ToneCase{"pcm32_8k", 8000, 1, WaveEncoding::Pcm32, 500},
                      ToneCase{"extensible_32k", 32000, 2, WaveEncoding::Extensible16, 700}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference: one play alone, at the device's rate so nothing is resampled.
std::vector<float> Alone(DirectMusicTest& t, IDirectMusicSegment8* seg,
                         HRESULT (DirectMusicTest::*play)(IDirectMusicSegment8*)) {
  // The result of the play is dropped here; a play that makes no sound shows up as an empty
  // vector. Otherwise the vector starts at the first sounding sample and keeps the silence after
  // the tone, so callers look for the end themselves.
  std::vector<float> heard = CaptureLeft([&] { (t.*play)(seg); });
  long first = FirstAbove(heard, 0.0f);
  return first < 0 ? std::vector<float>{} : std::vector<float>(heard.begin() + first, heard.end());
}

// Adds a tone written at the device's rate, together with a copy of its samples to compare the
// capture against.
class SegmentPlayTest : public DirectMusicTest {
 protected:
  // A tone whose first sample is not zero, so that its start can be found exactly.
  IDirectMusicSegment8* ShortTone(double seconds, float amp = 0.25f) {
    auto s = Sine(600, seconds, out.sampleRate, amp);
    // With amp 0.25 the offset is 0.125: the first sample is 0.125 instead of 0, and the wave runs
    // from about -0.125 to 0.375.
    for (size_t i = 0; i < s.size(); ++i) s[i] += amp * 0.5f;  // offset keeps it off zero
    auto p = dir.path() / "short.wav";
    WriteWave(p, out.sampleRate, 1, WaveEncoding::Float32, s);
    // Holds the samples of the latest ShortTone only; another call replaces them.
    toneSamples = s;
    return Segment(p);
  }
  std::vector<float> toneSamples;
};

// Subtracts the known first play from the mix and compares the remainder with the same samples.
// Two plays peak at no more than about 0.75, so the sum stays below full scale and the subtraction
// holds.
TEST_F(SegmentPlayTest, TwoPlaysOfOneSegmentAddUp) {
  IDirectMusicSegment8* seg = ShortTone(0.25);
  ASSERT_NE(nullptr, seg);
  // At the device's rate the segment plays its samples unchanged.
  std::vector<float> one = toneSamples;
  std::vector<float> both = CaptureLeft([&] {
    PlaySecondary(seg);
    // The wait counts on from the frames captured so far. At 48000 Hz the tone has 12000 samples
    // and the second play comes about 4800 frames later, while the first still sounds.
    size_t at = AudioCapturedFrames();
    WaitAudioCapturedFrames(at + size_t(out.sampleRate / 10), 2000);  // about 0.1 s later
    PlaySecondary(seg);
  });
  seg->Release();
  long a = FirstAbove(both, 0.0f);
  ASSERT_GE(a, 0);
  // Take the first play away; what is left must be the second play, whole.
  std::vector<float> rest = both;
  // The second bound stops the subtraction at the end of the capture if that is shorter than the
  // tone.
  for (size_t i = 0; i < one.size() && size_t(a) + i < rest.size(); ++i) rest[size_t(a) + i] -= one[i];
  // Not 0.0f as above, because subtracting floats that were mixed can leave tiny rounding residues
  // where the first play was.
  long b = FirstAbove(rest, 1e-6f);
  // At 48000 Hz the second play must start more than 3000 and fewer than 12000 samples after the
  // first, which brackets the intended 4800.
  ASSERT_GT(b, a + long(one.size() / 4)) << "the second play did not start later";
  ASSERT_LT(b, a + long(one.size())) << "the plays did not overlap";
  // Makes sure the whole second play was captured before the loop indexes into it.
  ASSERT_LE(size_t(b) + one.size(), rest.size());
  for (size_t i = 0; i < one.size(); ++i)
    ASSERT_NEAR(one[i], rest[size_t(b) + i], 1e-5f) << "at " << i << " (plays at " << a << " and " << b << ")";
  EXPECT_LT(Peak(rest, size_t(b) + one.size(), rest.size()), 1e-6f);
}

TEST_F(SegmentPlayTest, RepeatsJoinSampleExactThenPlaysOnceAgain) {
  IDirectMusicSegment8* seg = ShortTone(0.1);
  ASSERT_NE(nullptr, seg);
  // The reference is taken through the mixer too, so the repeats can be compared for exact
  // equality.
  std::vector<float> one = Alone(*this, seg, &DirectMusicTest::PlaySecondary);
  ASSERT_FALSE(one.empty());
  // The value counts the plays after the first, so 2 gives three in all.
  ASSERT_EQ(S_OK, seg->SetRepeats(2));
  std::vector<float> three = CaptureLeft([&] { PlaySecondary(seg); });
  long first = FirstAbove(three, 0.0f);
  ASSERT_GE(first, 0);
  // Alone has cut the leading silence, so the index of the last sounding sample plus one is the
  // length of one play.
  size_t n = size_t(LastAbove(one, 0.0f) + 1);
  // Play k must start exactly k * n samples after the first. A gap or overlap of a single sample
  // at a join would shift everything behind it and fail here.
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(one[i], three[size_t(first) + k * n + i]) << "play " << k << " sample " << i;
  EXPECT_EQ(0.0f, Peak(three, size_t(first) + 3 * n, three.size()));
  // The repeat count stays on the segment, so it is set back to 0 before checking that a single
  // play has its old length.
  ASSERT_EQ(S_OK, seg->SetRepeats(0));
  std::vector<float> again = CaptureLeft([&] { PlaySecondary(seg); });
  EXPECT_EQ(long(n), LastAbove(again, 0.0f) - FirstAbove(again, 0.0f) + 1);
  seg->Release();
}

TEST_F(SegmentPlayTest, StopExSilencesEveryInstanceWithinOnePeriod) {
  auto p = Tone("long.wav", 500, 3.0);
  IDirectMusicSegment8* seg = Segment(p);
  IDirectMusicSegment8* other = Segment(Tone("other.wav", 800, 0.4));
  ASSERT_NE(nullptr, seg);
  ASSERT_NE(nullptr, other);
  size_t stoppedAt = 0;
  std::vector<float> heard = CaptureLeft([&] {
    PlaySecondary(seg);
    PlaySecondary(seg);
    WaitAudioCapturedFrames(AudioCapturedFrames() + size_t(out.sampleRate / 5), 2000);
    EXPECT_EQ(S_OK, perf->IsPlaying(seg, nullptr));
    // Read before StopEx, so the frames counted here were captured before the stop was asked for.
    stoppedAt = AudioCapturedFrames();
    ASSERT_EQ(S_OK, perf->StopEx(seg, 0, 0));
    PlaySecondary(other);  // stopping one segment leaves the others alone
  });
  EXPECT_EQ(S_FALSE, perf->IsPlaying(seg, nullptr));
  // One period may be in the mixing when the call comes; the next one is quiet.
  std::vector<float> before(heard.begin(), heard.begin() + long(stoppedAt));
  // One play peaks at 0.5, so only two sounding together can pass 0.9.
  EXPECT_GT(Peak(before, 0, before.size()), 0.9f) << "both instances were sounding";
  // The search begins two periods after the stop, past the period that may already have been in
  // the mixing.
  long otherStart = FirstAbove(heard, 0.0f, stoppedAt + size_t(2 * out.periodFrames));
  ASSERT_GE(otherStart, 0) << "the other segment did not play";
  // A 500 Hz tone still mixed in would pull the measured pitch away from 800.
  double hzAfter = ZeroCrossingHz(heard, size_t(otherStart), size_t(LastAbove(heard, 0.01f)),
                                  out.sampleRate);
  EXPECT_NEAR(800, hzAfter, 8) << "the stopped segment still sounds";
  seg->Release();
  other->Release();
}

TEST_F(SegmentPlayTest, StopOfNothingStopsEverythingAndInfiniteRepeatsLoopUntilThen) {
  IDirectMusicSegment8* seg = ShortTone(0.05);
  ASSERT_NE(nullptr, seg);
  ASSERT_EQ(S_OK, seg->SetRepeats(DMUS_SEG_REPEAT_INFINITE));
  PlaySecondary(seg);
  PlaySecondary(seg);
  size_t at = 0;
  StartAudioCapture();
  WaitAudioCapturedFrames(size_t(out.sampleRate / 2), 3000);  // ten lengths of the sound
  // The tone lasts 0.05 s, so after half a second two voices can remain only if both are looping.
  EXPECT_EQ(2, AudioVoiceCount());
  at = AudioCapturedFrames();
  ASSERT_EQ(S_OK, perf->Stop(nullptr, nullptr, 0, 0));
  EXPECT_TRUE(WaitAudioSilent(2000));
  WaitAudioCapturedFrames(AudioCapturedFrames() + size_t(out.periodFrames), 2000);
  std::vector<float> heard = Channel(StopAudioCapture(), 0);
  // Looks at the last period before the stop, so a loop that died out earlier would be noticed.
  EXPECT_GT(Peak(heard, at - size_t(out.periodFrames), at), 0.1f) << "still looping before the stop";
  EXPECT_EQ(0.0f, Peak(heard, at + size_t(2 * out.periodFrames), heard.size()));
  seg->Release();
}

TEST_F(SegmentPlayTest, APrimarySegmentReplacesThePrimaryOneAndLeavesSecondariesAlone) {
  IDirectMusicSegment8* seg = Segment(Tone("long.wav", 500, 2.0));
  ASSERT_NE(nullptr, seg);
  // Flags of 0, without DMUS_SEGF_SECONDARY, ask for a primary play.
  auto primary = [&] {
    return perf->PlaySegmentEx(seg, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
  };
  ASSERT_EQ(S_OK, PlaySecondary(seg));
  ASSERT_EQ(S_OK, primary());
  ASSERT_EQ(S_OK, primary());
  // Two periods on, the first primary play has left the mixer.
  StartAudioCapture();
  WaitAudioCapturedFrames(size_t(3 * out.periodFrames), 2000);
  StopAudioCapture();
  // One voice is the secondary play and the other the latest primary; a count of 3 would mean that
  // the first primary was not replaced.
  EXPECT_EQ(2, AudioVoiceCount());
  // Without this the 2 s tone could outlast the one second allowed for silence.
  perf->Stop(nullptr, nullptr, 0, 0);
  EXPECT_TRUE(WaitAudioSilent(1000));
  seg->Release();
}

TEST_F(SegmentPlayTest, InitAudioOnceAndItsDirectSoundPlays) {
  EXPECT_EQ(DMUS_E_ALREADY_INITED,
            perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 64, DMUS_AUDIOF_ALL, nullptr));
  // A second performance, left uninitialised at first, shows the refusal before InitAudio and
  // again after CloseDown.
  IDirectMusicPerformance8* other = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                   IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&other)));
  IDirectMusicSegment8* seg = Segment(Tone("t.wav", 440, 0.1));
  EXPECT_EQ(DMUS_E_NOT_INIT, other->PlaySegmentEx(seg, nullptr, nullptr, DMUS_SEGF_SECONDARY, 0,
                                                  nullptr, nullptr, nullptr));
  IDirectSound* ds = nullptr;
  ASSERT_EQ(S_OK, other->InitAudio(nullptr, &ds, nullptr, DMUS_APATH_DYNAMIC_STEREO, 64, DMUS_AUDIOF_ALL, nullptr));
  ASSERT_NE(nullptr, ds);
  // 22050 frames of 2 bytes make 44100 bytes a second, so the buffer of 4410 bytes below holds 0.1
  // s.
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 4410, 0, &f, {}};
  IDirectSoundBuffer* buf = nullptr;
  EXPECT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &buf, nullptr));
  if (buf) buf->Release();
  ds->Release();
  // Segment plays need the performance they were downloaded to initialised.
  EXPECT_EQ(S_OK, other->CloseDown());
  // After CloseDown the performance refuses again, just as it did before InitAudio.
  EXPECT_EQ(DMUS_E_NOT_INIT, seg->Download(other));
  other->Release();
  seg->Release();
}

struct VolumeCase {
  // In hundredths of a decibel; values outside DMUS_VOLUME_MIN to DMUS_VOLUME_MAX are expected to
  // be clamped.
  LONG volume;
  double factor;  // expected amplitude over unity
};

class MasterVolumeTest : public SegmentPlayTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(MasterVolumeTest, ScalesAndClipsCleanly) {
  auto p = Tone("v.wav", 440, 0.2, 0.5f, out.sampleRate);
  IDirectMusicSegment8* seg = Segment(p);
  ASSERT_NE(nullptr, seg);
  // Recorded before the volume is changed, so it can serve as the reference for the scaled play.
  std::vector<float> unity = Alone(*this, seg, &DirectMusicTest::PlaySecondary);
  LONG v = GetParam().volume;
  ASSERT_EQ(S_OK, perf->SetGlobalParam(GUID_PerfMasterVolume, &v, sizeof v));
  // Starts at a value that no case uses, so a call that leaves it untouched is noticed.
  LONG back = 12345;
  ASSERT_EQ(S_OK, perf->GetGlobalParam(GUID_PerfMasterVolume, &back, sizeof back));
  EXPECT_EQ(std::clamp<LONG>(v, DMUS_VOLUME_MIN, DMUS_VOLUME_MAX), back);
  std::vector<float> heard = CaptureLeft([&] { PlaySecondary(seg); });
  seg->Release();
  double f = GetParam().factor;
  // The silent cases hold a literal 0.0, which makes the exact comparison sound. They end here
  // because there is no first sample to align on.
  if (f == 0) {
    EXPECT_EQ(0.0f, Peak(heard, 0, heard.size()));
    return;
  }
  long first = FirstAbove(heard, 0.0f);
  ASSERT_GE(first, 0);
  // Sample by sample: the unity play times the factor, clamped to -1..1.
  size_t n = std::min(unity.size(), heard.size() - size_t(first));
  double worst = 0;
  for (size_t i = 0; i < n; ++i) {
    // With a factor of 10, a sample of 0.5 would become 5.0 and is expected at 1.0.
    double want = std::clamp(double(unity[i]) * f, -1.0, 1.0);
    worst = std::max(worst, std::fabs(want - double(heard[size_t(first) + i])));
  }
  // The slack is 3% of the expected peak: 0.0015 at a factor of 0.1, and 0.03 at a factor of 10,
  // where the peak is clamped to 1.
  EXPECT_LE(worst, 0.03 * std::min(1.0, 0.5 * f)) << "largest difference from the scaled play";
  EXPECT_LE(Peak(heard, 0, heard.size()), 1.0f);
}

// The factor is 10^(volume/2000): -600 gives 0.501187 and 2000 gives 10. 5000 is clamped to 2000
// and so also gives 10, while -20000 and below count as silence.
INSTANTIATE_TEST_SUITE_P(Levels, MasterVolumeTest,
                         ::testing::Values(VolumeCase{0, 1.0}, VolumeCase{-600, 0.501187},
                                           VolumeCase{-2000, 0.1}, VolumeCase{-20000, 0.0},
                                           VolumeCase{-30000, 0.0}, VolumeCase{2000, 10.0},
                                           VolumeCase{5000, 10.0}));

TEST_F(SegmentPlayTest, NoDeviceMeansANullOutputOnTheRealClock) {
  // Every test runs in a process of its own; here the mixer opened on the
  // null output (SDL's dummy driver, or no device) and must keep real time.
  EXPECT_TRUE(out.nullOutput);
  EXPECT_EQ("null", out.driver);
  IDirectMusicSegment8* seg = Segment(Tone("t.wav", 440, 0.5));
  ASSERT_NE(nullptr, seg);
  // Taken before the play starts, so the measured time includes any delay before the first sample;
  // the upper limit leaves room for that.
  auto t0 = std::chrono::steady_clock::now();
  PlaySecondary(seg);
  ASSERT_TRUE(WaitAudioSilent(5000));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT(took, 0.4);  // not mixed faster than it plays
  EXPECT_LT(took, 3.0);
  seg->Release();
}

}  // namespace
