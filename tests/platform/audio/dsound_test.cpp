// DirectSound secondary buffers: what a streaming player relies on.
#include <kiv/platform/automation.h>
#include <kiv/platform/dsound.h>

#include <gtest/gtest.h>

#include "audio_signal.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace kivtest;
using namespace kiv::automation;

namespace {

// Exercises DirectSound secondary buffers: streaming into a ring, stopping and rewinding,
// frequency, volume and pan, refused arguments and injected faults. A test describes a format with
// Pcm, makes the buffer with Create, fills it with Sine16 samples through Write, then plays it
// while the mixer's output is captured. The checks compare that capture with values derived from
// the samples written. Buffers come from the fixture's device, and each test releases its own
// before TearDown releases the device.
HWND AnyWindow() { return reinterpret_cast<HWND>(uintptr_t(1)); }

// Derives the block and byte rates from the other fields: 44100 Hz, stereo, 16 bits gives 4 bytes
// a frame and 176400 bytes a second. The division is whole, so mono with 4 bits gives a block of
// 0, used only in a format that must be refused.
WAVEFORMATEX Pcm(int rate, int channels, int bits, WORD tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFaults();
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
    // The window must not be null, as a null one is refused with DSERR_INVALIDPARAM.
    ASSERT_EQ(DS_OK, ds->SetCooperativeLevel(AnyWindow(), DSSCL_PRIORITY));
    out = AudioOutput();
  }
  void TearDown() override {
    if (ds) ds->Release();
    ClearFaults();
  }
  HRESULT Create(WAVEFORMATEX f, DWORD bytes, DWORD flags, IDirectSoundBuffer** buf) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    // Points at this function's own copy of the format, which lives until Create returns.
    d.lpwfxFormat = &f;
    return ds->CreateSoundBuffer(&d, buf, nullptr);
  }
  // Writes 16-bit samples into the buffer at `offset`, through Lock and Unlock.
  void Write(IDirectSoundBuffer* buf, DWORD offset, const std::vector<int16_t>& s) {
    void *p1, *p2;
    DWORD b1, b2;
    // Lock counts in bytes, and each sample has two. A range that runs past the end of the buffer
    // comes back as two parts, the second at the buffer's start.
    ASSERT_EQ(DS_OK, buf->Lock(offset, DWORD(s.size() * 2), &p1, &b1, &p2, &b2, 0));
    std::memcpy(p1, s.data(), b1);
    // The second part continues the samples where the first left off; p2 is null when the range
    // did not wrap.
    if (p2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(s.data()) + b1, b2);
    // Unlock wants the pointers that Lock gave, so they are passed back unchanged.
    ASSERT_EQ(DS_OK, buf->Unlock(p1, b1, p2, b2));
  }
  IDirectSound8* ds = nullptr;
  AudioOutputInfo out;
};

// Gives every channel the same sine, with a peak of 12000 out of 32768, about 0.366 of full scale.
// A caller that writes in blocks passes phase0 so that each block carries on from the one before.
std::vector<int16_t> Sine16(double hz, size_t frames, int rate, double phase0, int channels = 1) {
  std::vector<int16_t> s(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * size_t(channels) + size_t(c)] =
          int16_t(std::lround(12000 * std::sin(phase0 + 2 * M_PI * hz * double(i) / rate)));
  return s;
}

TEST_F(DirectSoundTest, StreamingIntoALoopingRingSoundsContinuous) {
  // A second of ring, refilled in quarters behind the play cursor, as a
  // streaming player does; what is heard must be one unbroken sine.
  const int rate = 44100;
  // A quarter is 22050 bytes and the ring 88200. A quarter holds 110.25 cycles of 441 Hz, so
  // neighbouring quarters begin at different phases and one written to the wrong place would break
  // the wave.
  const size_t quarterFrames = 11025;
  const DWORD ring = DWORD(quarterFrames * 4 * 2);
  IDirectSoundBuffer* buf = nullptr;
  ASSERT_EQ(DS_OK, Create(Pcm(rate, 1, 16), ring, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS, &buf));
  const double hz = 441;
  size_t written = 0;
  auto fill = [&](DWORD at) {
    // The phase comes from all frames written so far, not from the position in the ring, so the
    // sine runs on across quarters and across the wrap.
    Write(buf, at, Sine16(hz, quarterFrames, rate, 2 * M_PI * hz * double(written) / rate));
    written += quarterFrames;
  };
  // The whole ring is filled before playing, so the cursor starts with a second of sound ahead of
  // it.
  for (DWORD q = 0; q < 4; ++q) fill(DWORD(q * quarterFrames * 2));
  std::vector<float> heard = CaptureLeft([&] {
    ASSERT_EQ(DS_OK, buf->Play(0, 0, DSBPLAY_LOOPING));
    DWORD status = 0;
    buf->GetStatus(&status);
    EXPECT_EQ(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING, status);
    DWORD nextQuarter = 0;  // the quarter to refill once the cursor has left it
    // Longer than the one second ring, so the cursor has to come round at least once.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
    bool wrapped = false;
    DWORD lastPlay = 0;
    while (std::chrono::steady_clock::now() < until) {
      DWORD play = 0, write = 0;
      ASSERT_EQ(DS_OK, buf->GetCurrentPosition(&play, &write));
      ASSERT_LT(play, ring);
      ASSERT_LT(write, ring);
      if (play < lastPlay) wrapped = true;
      lastPlay = play;
      DWORD qStart = DWORD(nextQuarter * quarterFrames * 2);
      DWORD qEnd = qStart + DWORD(quarterFrames * 2);
      // Quarters 0 to 2 are free once the cursor reaches their end; quarter 0 ends at byte 22050.
      // Quarter 3 ends at the ring's size, which the cursor never reaches, so its release shows as
      // a cursor below its start. That cannot be mistaken for an early position, because quarter 3
      // only becomes next once the cursor has passed quarter 2.
      if (play >= qEnd || (nextQuarter == 3 && play < qStart)) {
        fill(qStart);
        nextQuarter = (nextQuarter + 1) % 4;
      }
      // Short beside the 250 ms a quarter lasts, so a refill comes long before the cursor returns
      // to that quarter.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(wrapped) << "the play cursor never came round";
    ASSERT_EQ(DS_OK, buf->Stop());
  });
  DWORD status = 1;
  buf->GetStatus(&status);
  EXPECT_EQ(0u, status);
  long first = FirstAbove(heard, 0.01f), last = LastAbove(heard, 0.01f);
  // More than one second of sound means that playing went on past the first pass over the ring.
  ASSERT_GT(last - first, out.sampleRate);
  EXPECT_NEAR(hz, ZeroCrossingHz(heard, size_t(first), size_t(last), out.sampleRate), hz * 0.01);
  // No step larger than a sine of this pitch and level makes (plus resampling slack).
  double maxStep = 2 * M_PI * hz / out.sampleRate * (12000.0 / 32768) * 1.2;
  // Leaves out 64 frames at each end, where the sound starts and is cut off.
  for (long i = first + 64; i < last - 64; ++i)
    ASSERT_LT(std::fabs(heard[size_t(i)] - heard[size_t(i) - 1]), maxStep) << "a break at " << i;
  buf->Release();
}

TEST_F(DirectSoundTest, OneShotEndsStopsAndRewindsAndStopKeepsThePosition) {
  const int rate = out.sampleRate;
  IDirectSoundBuffer* buf = nullptr;
  const DWORD frames = DWORD(rate / 5);
  ASSERT_EQ(DS_OK, Create(Pcm(rate, 2, 16), frames * 4, 0, &buf));
  // Starting at phase 0.5 makes the first sample about 0.18 of full scale, well over the
  // threshold, so the length is measured from the first frame.
  Write(buf, 0, Sine16(1000, frames, rate, 0.5, 2));
  std::vector<float> heard = CaptureLeft([&] { buf->Play(0, 0, 0); });
  long first = FirstAbove(heard, 0.01f), last = LastAbove(heard, 0.01f);
  EXPECT_NEAR(double(frames), double(last - first + 1), out.periodFrames);
  // Odd starting values show that the calls really write their results.
  DWORD status = 7, play = 99, write = 99;
  buf->GetStatus(&status);
  EXPECT_EQ(0u, status);
  buf->GetCurrentPosition(&play, &write);
  // A play that runs to its end leaves the cursor at the start of the buffer.
  EXPECT_EQ(0u, play);

  // Positions are in bytes and a frame has 4. At 48000 Hz this asks for 19201 and gets 19200.
  ASSERT_EQ(DS_OK, buf->SetCurrentPosition(frames * 2 + 1));  // rounded to the frame
  buf->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(frames * 2, play);
  // Looping, so the buffer cannot reach its end and rewind by itself during the wait.
  buf->Play(0, 0, DSBPLAY_LOOPING);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  buf->Stop();
  DWORD stoppedAt = 0, later = 0;
  buf->GetCurrentPosition(&stoppedAt, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  buf->GetCurrentPosition(&later, nullptr);
  // A cursor still running would have moved by about 60 ms of frames between the two readings.
  EXPECT_EQ(stoppedAt, later);
  EXPECT_TRUE(WaitAudioSilent(1000)) << "a stopped buffer leaves the mixer";
  buf->Release();
}

struct FrequencyCase {
  DWORD bufferRate;
  DWORD playRate;  // 0: the buffer's own
  // 1000 * playRate / bufferRate: 22050 played at 44100 gives 2000 Hz, and 48000 played at 24000
  // gives 500 Hz.
  double heardHz;  // of a 1000 Hz tone written at bufferRate
};

class FrequencyTest : public DirectSoundTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(FrequencyTest, PlaysAtTheSetFrequency) {
  const FrequencyCase& c = GetParam();
  IDirectSoundBuffer* buf = nullptr;
  DWORD frames = c.bufferRate / 4;
  ASSERT_EQ(DS_OK, Create(Pcm(int(c.bufferRate), 1, 16), frames * 2, DSBCAPS_CTRLFREQUENCY, &buf));
  Write(buf, 0, Sine16(1000, frames, int(c.bufferRate), 0));
  // Needs DSBCAPS_CTRLFREQUENCY on the buffer. A rate of 0 selects the buffer's own, and
  // GetFrequency then reports that rate rather than 0.
  ASSERT_EQ(DS_OK, buf->SetFrequency(c.playRate));
  DWORD f = 0;
  buf->GetFrequency(&f);
  EXPECT_EQ(c.playRate ? c.playRate : c.bufferRate, f);
  std::vector<float> heard = CaptureLeft([&] { buf->Play(0, 0, 0); });
  long first = FirstAbove(heard, 0.01f), last = LastAbove(heard, 0.01f);
  ASSERT_GE(first, 0);
  EXPECT_NEAR(c.heardHz, ZeroCrossingHz(heard, size_t(first), size_t(last), out.sampleRate),
              c.heardHz * 0.01);
  // The play rate changes the length as well: a quarter second written at 22050 lasts 0.125 s at
  // 44100.
  double seconds = double(frames) / (c.playRate ? c.playRate : c.bufferRate);
  EXPECT_NEAR(seconds * out.sampleRate, double(last - first), 2.0 * out.periodFrames);
  buf->Release();
}

INSTANTIATE_TEST_SUITE_P(Rates, FrequencyTest,
                         ::testing::Values(FrequencyCase{22050, 0, 1000}, FrequencyCase{22050, 44100, 2000},
                                           FrequencyCase{48000, 24000, 500},
                                           FrequencyCase{11025, 11025, 1000}));

// Volume and pan are in hundredths of a decibel, left and right the expected factors. Volume
// lowers both sides, and pan lowers only the side it moves away from: with -600 and 600 the right
// stays at 0.501 and the left falls by 1200 in all, to 0.251.
struct GainCase {
  LONG volume;
  LONG pan;
  double left;
  double right;
};

class GainTest : public DirectSoundTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainTest, VolumeAndPanInHundredthsOfADecibel) {
  const GainCase& c = GetParam();
  IDirectSoundBuffer* buf = nullptr;
  DWORD frames = DWORD(out.sampleRate / 5);
  // Both control flags are needed; a buffer made without them refuses SetVolume and SetPan.
  ASSERT_EQ(DS_OK, Create(Pcm(out.sampleRate, 1, 16), frames * 2, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, &buf));
  Write(buf, 0, Sine16(500, frames, out.sampleRate, 0));
  ASSERT_EQ(DS_OK, buf->SetVolume(c.volume));
  ASSERT_EQ(DS_OK, buf->SetPan(c.pan));
  LONG v = 1, p = 1;
  buf->GetVolume(&v);
  buf->GetPan(&p);
  EXPECT_EQ(c.volume, v);
  EXPECT_EQ(c.pan, p);
  std::vector<float> st = CaptureStereo([&] { buf->Play(0, 0, 0); });
  // The peak Sine16 writes, as a fraction of full scale, which the factors multiply.
  const double full = 12000.0 / 32768;
  EXPECT_NEAR(full * c.left, Peak(Channel(st, 0), 0, st.size()), full * 0.03);
  EXPECT_NEAR(full * c.right, Peak(Channel(st, 1), 0, st.size()), full * 0.03);
  buf->Release();
}

INSTANTIATE_TEST_SUITE_P(Levels, GainTest,
                         ::testing::Values(GainCase{0, 0, 1, 1}, GainCase{-600, 0, 0.501, 0.501},
                                           GainCase{DSBVOLUME_MIN, 0, 0, 0},
                                           GainCase{0, DSBPAN_RIGHT, 0, 1},
                                           GainCase{0, -2000, 1, 0.1},
                                           GainCase{-600, 600, 0.251, 0.501}));

TEST_F(DirectSoundTest, RefusalsAndTheirResults) {
  IDirectSoundBuffer* buf = nullptr;
  // Each row differs from an acceptable request in the one thing it names; the last asks for 3
  // bytes where a stereo 16-bit frame needs 4.
  struct Refusal {
    const char* what;
    WAVEFORMATEX format;
    DWORD bytes;
    DWORD flags;
    HRESULT result;
  } refusals[] = {
      {"24-bit PCM", Pcm(44100, 2, 24), 4096, 0, DSERR_BADFORMAT},
      {"three channels", Pcm(44100, 3, 16), 4096, 0, DSERR_BADFORMAT},
      {"rate below the minimum", Pcm(50, 1, 16), 4096, 0, DSERR_BADFORMAT},
      {"ADPCM", Pcm(44100, 1, 4, WAVE_FORMAT_IMA_ADPCM), 4096, 0, DSERR_BADFORMAT},
      {"a primary buffer", Pcm(44100, 2, 16), 4096, DSBCAPS_PRIMARYBUFFER, DSERR_UNSUPPORTED},
      {"3-D control", Pcm(44100, 1, 16), 4096, DSBCAPS_CTRL3D, DSERR_CONTROLUNAVAIL},
      {"too small", Pcm(44100, 2, 16), 3, 0, DSERR_INVALIDPARAM},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(r.result, Create(r.format, r.bytes, r.flags, &buf)) << r.what;
    // A refused creation must leave the pointer null, which also keeps it null for the next row.
    EXPECT_EQ(nullptr, buf) << r.what;
  }
  // Made without control flags, so the three setters that follow must be refused.
  ASSERT_EQ(DS_OK, Create(Pcm(44100, 2, 16), 4000, 0, &buf));
  EXPECT_EQ(DSERR_CONTROLUNAVAIL, buf->SetVolume(-100));
  EXPECT_EQ(DSERR_CONTROLUNAVAIL, buf->SetPan(100));
  EXPECT_EQ(DSERR_CONTROLUNAVAIL, buf->SetFrequency(22050));
  // Valid positions are 0 to 3999, so the buffer's size itself is already out of range.
  EXPECT_EQ(DSERR_INVALIDPARAM, buf->SetCurrentPosition(4000));
  EXPECT_EQ(DSERR_INVALIDPARAM, buf->Play(1, 0, 0));
  void *p1, *p2;
  DWORD b1, b2;
  // A lock across the end of the ring comes in two parts.
  ASSERT_EQ(DS_OK, buf->Lock(3000, 2000, &p1, &b1, &p2, &b2, 0));
  // 2000 bytes from offset 3000 of 4000: 1000 up to the end and 1000 from the start.
  EXPECT_EQ(1000u, b1);
  EXPECT_EQ(1000u, b2);
  // A pointer that Lock did not give is refused and the lock stays in place, so the proper Unlock
  // after it succeeds.
  EXPECT_EQ(DSERR_INVALIDPARAM, buf->Unlock(static_cast<uint8_t*>(p1) + 1, b1, p2, b2));
  EXPECT_EQ(DS_OK, buf->Unlock(p1, b1, p2, b2));
  EXPECT_EQ(DSERR_INVALIDPARAM, buf->Lock(4000, 10, &p1, &b1, &p2, &b2, 0));
  // With this flag the length of 0 is ignored and the whole buffer is locked in one part.
  ASSERT_EQ(DS_OK, buf->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER));
  EXPECT_EQ(4000u, b1);
  EXPECT_EQ(0u, b2);
  buf->Unlock(p1, b1, p2, b2);
  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(DS_OK, buf->GetCaps(&caps));
  EXPECT_EQ(4000u, caps.dwBufferBytes);
  IDirectSoundBuffer8* eight = nullptr;
  ASSERT_EQ(S_OK, buf->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&eight)));
  // The queried interface holds a reference of its own, released apart from that of buf.
  eight->Release();
  buf->Release();
  EXPECT_EQ(DSERR_INVALIDPARAM, ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL));
}

TEST(DirectSoundFaults, CreationFaultsAnswerTheGivenResult) {
  IDirectSound8* ds = nullptr;
  // The count of 1 makes only the next call fail; the creation after it succeeds with no clearing
  // in between.
  SetFault("DirectSoundCreate8", DSERR_NODRIVER, 1);
  EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &ds, nullptr));
  EXPECT_EQ(nullptr, ds);
  ASSERT_EQ(DS_OK, DirectSoundCreate8(&DSDEVID_DefaultPlayback, &ds, nullptr));
  SetFault("CreateSoundBuffer", DSERR_OUTOFMEMORY, 1);
  WAVEFORMATEX f = Pcm(22050, 1, 8);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 1024, 0, &f, {}};
  IDirectSoundBuffer* buf = nullptr;
  EXPECT_EQ(DSERR_OUTOFMEMORY, ds->CreateSoundBuffer(&d, &buf, nullptr));
  // The same request again, now that the fault is used up, shows that the refusal came from the
  // fault and not from the arguments.
  EXPECT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &buf, nullptr));
  buf->Release();
  ds->Release();
}

TEST(AudioDeviceFault, ARefusedDeviceFallsBackToTheNullOutput) {
  // Set before anything in this test asks for the audio output, so that opening the device meets
  // the fault.
  SetFault("OpenAudioDevice", E_FAIL, 1);
  AudioOutputInfo info = AudioOutput();
  EXPECT_TRUE(info.nullOutput);
  EXPECT_EQ("null", info.driver);
  EXPECT_EQ(2, info.channels);
  EXPECT_GT(info.periodFrames, 0);
  size_t at = AudioCapturedFrames();
  StartAudioCapture();
  // Frames must keep coming without a device, or code that waits on captured frames would stall.
  EXPECT_TRUE(WaitAudioCapturedFrames(at + size_t(info.sampleRate / 10), 2000));
  StopAudioCapture();
}

}  // namespace
