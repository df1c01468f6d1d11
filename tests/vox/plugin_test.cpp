// The built plug-in as a game's library finds it ("Vox.dll" through the
// platform's module search), heard through the mixer's capture seam.
#include <audio_signal.h>
#include <kiv_test.h>
#include <ogg_files.h>

#include <kiv/platform/automation/audio.h>
#include <kiv/platform/vox.h>
#include <kiv/platform/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
namespace ka = kiv::automation;
using kivtest::OggPart;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Samples are interleaved and each channel has its own pitch: channel c sounds at hz * (1 + 0.5 *
// c), so 440 Hz on the left comes with 660 Hz on the right. Swapped or mixed channels therefore
// show up as a wrong pitch.
std::vector<float> Sine(double hz, int frames, int rate, int channels, float amp = 0.5f) {
  std::vector<float> s(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[size_t(i) * size_t(channels) + size_t(c)] = amp * float(std::sin(2 * M_PI * hz * (1 + 0.5 * c) * i / rate));
  return s;
}

// A tone that glides, so that every stretch of it tells where it is.
std::vector<float> Glide(int frames, int rate) {
  std::vector<float> s(size_t(frames) * 2);
  // The phase is summed step by step because the pitch changes with each frame, from 300 Hz to
  // just under 1800 Hz. The right channel runs at three quarters of the phase and a lower level,
  // so the two sides differ.
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    phase += 2 * M_PI * (300.0 + 1500.0 * i / frames) / rate;
    s[2 * size_t(i)] = 0.5f * float(std::sin(phase));
    s[2 * size_t(i) + 1] = 0.4f * float(std::sin(phase * 0.75));
  }
  return s;
}

// Returns s.size() when nothing but zeros is left, and also when `from` already lies past the end.
// Callers test for "nothing heard" by comparing with the size.
size_t FirstNonZero(const std::vector<float>& s, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != 0.0f) return i;
  return s.size();
}

// The first interleaved index from which `got` (starting at `at`) stops
// matching `want`, or want.size() when all of it matches.
size_t MatchLength(const std::vector<float>& got, size_t at, const std::vector<float>& want,
                   size_t from = 0) {
  // `i` and `from` index `want`, while `got` is read at `at + i - from`, so got[at] is held
  // against want[from]. The result is a position in `want`, not a count of matching samples.
  // Running out of `got` also ends the match.
  size_t i = from;
  for (; i < want.size(); ++i)
    if (at + i - from >= got.size() || std::fabs(got[at + i - from] - want[i]) > 1e-6f) break;
  return i;
}

// Peak of each window of `frames` frames of the left channel.
std::vector<float> Envelope(const std::vector<float>& stereo, int frames) {
  std::vector<float> env;
  // `at` counts floats, two to a frame. A last window that is not full is dropped, so the envelope
  // can end up to one window before the sound does.
  for (size_t at = 0; at + size_t(frames) * 2 <= stereo.size(); at += size_t(frames) * 2) {
    float p = 0;
    for (size_t i = 0; i < size_t(frames); ++i) p = std::max(p, std::fabs(stereo[at + 2 * i]));
    env.push_back(p);
  }
  return env;
}

// Each test gets its own loaded module, one player object made through the module's CreateVox, and
// a temporary directory for its Ogg files. Capture is the way tests listen: it records the mixer
// around an action and hands back interleaved stereo at the mixer's rate.
class VoxPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    out = ka::AudioOutput();
    module = LoadLibraryA("Vox.dll");
    ASSERT_TRUE(module) << "the built plug-in is not found by the module search";
    // The exported address goes through void* because a direct cast between unrelated function
    // pointer types draws compiler warnings.
    auto create = reinterpret_cast<VOXCREATEPROC>(reinterpret_cast<void*>(GetProcAddress(module, "CreateVox")));
    ASSERT_TRUE(create);
    vox = create();
    ASSERT_TRUE(vox);
  }
  void TearDown() override {
    // Runs even when SetUp stopped at a failed ASSERT, hence the null checks. The object must go
    // before its module, since the code of Destroy lives in the module. The wait then keeps this
    // test's sound out of the next test's capture.
    if (vox) vox->Destroy();
    if (module) FreeLibrary(module);
    ka::WaitAudioSilent(2000);
  }
  fs::path Make(const std::string& name, const std::vector<OggPart>& parts) {
    fs::path p = dir.path() / name;
    kivtest::WriteOgg(p, parts);
    return p;
  }
  // Captures from before `action` until the plug-in has gone quiet.
  std::vector<float> Capture(const std::function<void()>& action, int maxMs = 10000) {
    // Recording starts before the action so the first samples of the sound cannot be missed.
    // EXPECT is used below because ASSERT cannot be used in a function that returns a value.
    ka::StartAudioCapture();
    action();
    EXPECT_TRUE(ka::WaitAudioSilent(maxMs)) << "still playing after " << maxMs << " ms";
    // Silence is followed by one more mixer period of recording, so that the end of the sound has
    // reached the capture before it is stopped.
    ka::WaitAudioCapturedFrames(ka::AudioCapturedFrames() + size_t(out.periodFrames), 1000);
    return ka::StopAudioCapture();
  }

  ka::AudioOutputInfo out;
  kivtest::TempDir dir;
  HMODULE module = nullptr;
  // A test that destroys the object itself must set this back to null, or TearDown destroys it a
  // second time.
  Vox* vox = nullptr;
};

TEST_F(VoxPlugin, KnownToneSoundsAtItsPitchForItsLength) {
  struct Case {
    int rate, channels;
    double hz, seconds;
  };
  for (const Case& c : {Case{48000, 1, 440, 0.6}, Case{22050, 2, 660, 0.5}, Case{44100, 1, 1000, 0.4}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    fs::path f = Make("tone.ogg", {{c.rate, c.channels, Sine(c.hz, int(c.rate * c.seconds), c.rate, c.channels), {}}});
    ASSERT_EQ(vox->Load(f.c_str()), VOX_TRUE);
    // A failed ASSERT inside the action leaves only the lambda; the capture still finishes and the
    // test goes on to its later checks.
    std::vector<float> left = kivtest::Channel(Capture([&] { ASSERT_EQ(vox->Play(), VOX_TRUE); }), 0);
    EXPECT_EQ(vox->IsPlaying(), VOX_FALSE);
    // The threshold is a tenth of the tone's 0.5 peak. The distance between the first and last
    // sample above it is the heard length, allowed to be off by two mixer periods.
    long first = kivtest::FirstAbove(left, 0.05f), last = kivtest::LastAbove(left, 0.05f);
    ASSERT_GE(first, 0);
    double heard = double(last - first) / out.sampleRate;
    EXPECT_NEAR(heard, c.seconds, 2.0 * out.periodFrames / out.sampleRate);
    EXPECT_NEAR(kivtest::DominantHz(left, size_t(first), size_t(last), out.sampleRate, 100, 3000), c.hz, 2.0);
  }
}

TEST_F(VoxPlugin, PassesJoinExactlyAsTheFileDecodesStraightThrough) {
  const int rate = 48000;  // the mixer's own rate: what it plays is the decode itself
  // At any other mixer rate the sound would be resampled and could not be compared sample by
  // sample with the decode.
  ASSERT_EQ(out.sampleRate, rate);
  struct Case {
    const char* name;
    std::vector<OggPart> parts;
    int loops;
    int64_t loopStart;
  };
  const std::vector<Case> cases = {
      {"Play(2): three passes", {{rate, 2, Glide(19000, rate), {}}}, 2, 0},
      {"a mono part chained to a stereo part, twice",
       {{rate, 1, Sine(500, 9000, rate, 1), {}}, {rate, 2, Glide(11000, rate), {}}}, 1, 0},
      {"LOOPSTART: the second pass starts there",
       {{rate, 2, Glide(24000, rate), {{"LOOPSTART", "15000"}}}}, 1, 15000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path f = Make("pass.ogg", c.parts);
    std::vector<float> once = kivtest::DecodeOggStereo(f);
    std::vector<float> want = once;
    // `once` already holds the first pass, so a loop count of 2 gives three passes. With LOOPSTART
    // at 15000 of 24000 frames, one loop adds 9000 frames and `want` is 33000 frames long.
    for (int i = 0; i < c.loops; ++i) want.insert(want.end(), once.begin() + c.loopStart * 2, once.end());
    ASSERT_EQ(vox->Load(f.c_str()), VOX_TRUE);
    ASSERT_EQ(vox->SetLoop(c.loops), VOX_TRUE);
    std::vector<float> got = Capture([&] { ASSERT_EQ(vox->Play(), VOX_TRUE); });
    // The capture begins with silence, and the decode may begin with zero samples too. Lining up
    // the first non-zero sample of each puts the file's frame 0 at g0 - w0; the ASSERT_GE below
    // keeps that unsigned difference from wrapping.
    size_t w0 = FirstNonZero(want), g0 = FirstNonZero(got);
    ASSERT_LT(g0, got.size()) << "nothing was heard";
    ASSERT_GE(g0, w0);
    size_t matched = MatchLength(got, g0 - w0, want);
    EXPECT_EQ(matched, want.size()) << "differs from frame " << matched / 2 << " of " << want.size() / 2;
    // And nothing after the last pass.
    EXPECT_EQ(FirstNonZero(got, g0 - w0 + want.size()), got.size());
  }
}

TEST_F(VoxPlugin, AChainOfTwoRatesPlaysEachPartAtItsPitchAndLoopsWithoutAGap) {
  // A quiet low part at 22.05 kHz, then a loud one at 44.1 kHz: the level
  // tells the parts apart, the pitch that each plays at its own rate.
  const double seconds = 0.5;
  const float quiet = 0.3f, loud = 0.6f;
  fs::path f = Make("chain.ogg", {{22050, 1, Sine(440, int(22050 * seconds), 22050, 1, quiet), {}},
                                  {44100, 2, Sine(660, int(44100 * seconds), 44100, 2, loud), {}}});
  ASSERT_EQ(vox->Load(f.c_str()), VOX_TRUE);
  ASSERT_EQ(vox->SetLoop(1), VOX_TRUE);
  std::vector<float> got = Capture([&] { ASSERT_EQ(vox->Play(), VOX_TRUE); });
  // At 48000 Hz this is 240 frames, over two periods of the 440 Hz tone, so each window within a
  // part catches a peak.
  const int win = out.sampleRate / 200;  // 5 ms
  std::vector<float> env = Envelope(got, win);
  size_t first = 0, last = env.size();
  while (first < env.size() && env[first] < 0.05f) ++first;
  while (last > first && env[last - 1] < 0.05f) --last;
  ASSERT_LT(first, last) << "nothing was heard";
  // Stretches of one level, in order: quiet, loud, quiet, loud.
  struct Stretch {
    bool loud;
    size_t from, to;  // windows
  };
  std::vector<Stretch> heard;
  for (size_t i = first; i < last; ++i) {
    // Even the quiet part peaks near 0.3, so a window at 0.1 or less between the first and last
    // sound can only be a hole at a join.
    ASSERT_GT(env[i], 0.1f) << "a gap " << i * 5 << " ms in";
    // The dividing level is halfway, 0.45, between the two parts' peaks of 0.3 and 0.6.
    bool isLoud = env[i] > (quiet + loud) / 2;
    // A new stretch opens when the level changes sides; otherwise the current one grows. `to` is
    // one past the last window, so to - from is the length in windows of 5 ms.
    if (heard.empty() || heard.back().loud != isLoud) heard.push_back({isLoud, i, i});
    heard.back().to = i + 1;
  }
  ASSERT_EQ(heard.size(), 4u);
  std::vector<float> left = kivtest::Channel(got, 0);
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE("stretch " + std::to_string(i));
    EXPECT_EQ(heard[i].loud, i % 2 == 1);
    EXPECT_NEAR(double(heard[i].to - heard[i].from) * 5 / 1000, seconds, 0.015);
    // Four windows, 20 ms, are left out at each end so that the pitch is not measured across a
    // join. The multiplication turns windows into frames.
    size_t a = (heard[i].from + 4) * size_t(win), b = (heard[i].to - 4) * size_t(win);
    EXPECT_NEAR(kivtest::DominantHz(left, a, b, out.sampleRate, 100, 3000), heard[i].loud ? 660 : 440, 2.0);
  }
}

TEST_F(VoxPlugin, PauseThenPlayResumesWithinOnePeriodOfWhereItStopped) {
  const int rate = 48000;
  fs::path f = Make("glide.ogg", {{rate, 2, Glide(rate * 2, rate), {}}});
  std::vector<float> want = kivtest::DecodeOggStereo(f);
  ASSERT_EQ(vox->Load(f.c_str()), VOX_TRUE);
  std::vector<float> got = Capture([&] {
    ASSERT_EQ(vox->Play(), VOX_TRUE);
    SleepMs(600);
    ASSERT_EQ(vox->Pause(), VOX_TRUE);
    EXPECT_EQ(vox->IsPlaying(), VOX_FALSE);
    SleepMs(300);
    ASSERT_EQ(vox->Play(), VOX_TRUE);
  });
  size_t w0 = FirstNonZero(want), g0 = FirstNonZero(got);
  ASSERT_LT(g0, got.size());
  const size_t at = g0 - w0;
  // The captured sound follows the file until the pause cuts it, so the first mismatch marks where
  // the music stopped.
  const size_t stopped = MatchLength(got, at, want);  // interleaved index in `want`
  ASSERT_LT(stopped, want.size()) << "no pause was heard";
  // A quarter of a second is far less than the 600 ms slept, which leaves room for a slow start of
  // playback.
  EXPECT_GT(stopped / 2, size_t(rate) / 4);
  // The pause is silence, then the music goes on.
  size_t resumed = FirstNonZero(got, at + stopped);
  ASSERT_LT(resumed, got.size());
  // The index counts floats, so this asks for more than 4800 frames, 100 ms, of silence out of the
  // 300 ms pause.
  EXPECT_GT(resumed - (at + stopped), size_t(rate) / 10 * 2);
  // The first non-zero sample may be a right one when the left is exactly zero. Stepping back to
  // the even index keeps left compared with left.
  resumed -= resumed % 2;
  // Find where in the file the resumed sound comes from, near where it stopped.
  const long period = out.periodFrames;
  long found = -1;
  // The search spans two periods either way, wider than the one period allowed below, so a resume
  // slightly too far off is reported as a distance and not as unknown sound.
  for (long d = -2 * period; d <= 2 * period && found < 0; ++d) {
    long from = long(stopped / 2) + d;
    if (from < 0) continue;
    // 2048 floats, 1024 frames, must agree before a place counts as found. The gliding pitch keeps
    // other places in the file from matching for that long.
    if (MatchLength(got, resumed, want, size_t(from) * 2) >= size_t(from) * 2 + 2048) found = from;
  }
  ASSERT_GE(found, 0) << "the resumed sound is not the file near where it stopped";
  EXPECT_LE(std::labs(found - long(stopped / 2)), period);
  // And it plays on to the end from there.
  EXPECT_EQ(MatchLength(got, resumed, want, size_t(found) * 2), want.size());
}

TEST_F(VoxPlugin, FadeRisesLinearlyAndMonotonicallyOverItsTime) {
  const int rate = 48000;
  // The tone lasts 2.5 s, so about 1.5 s at full level remain after the one second fade to measure
  // the steady level from.
  fs::path f = Make("steady.ogg", {{rate, 1, Sine(1000, rate * 5 / 2, rate, 1), {}}});
  ASSERT_EQ(vox->Load(f.c_str()), VOX_TRUE);
  std::vector<float> got = Capture([&] {
    ASSERT_EQ(vox->SetVolume(0.0f), VOX_TRUE);
    ASSERT_EQ(vox->Fade(0.0f, 1.0f, 1000), VOX_TRUE);
    ASSERT_EQ(vox->Play(), VOX_TRUE);
  });
  EXPECT_FLOAT_EQ(vox->GetVolume(), 1.0f);
  // 240 frames hold five whole periods of the 1000 Hz tone, so the window's peak follows the
  // volume and not the wave's phase.
  const int win = rate / 200;  // 5 ms windows
  std::vector<float> env = Envelope(got, win);
  // Full: the tone's steady level after the fade.
  size_t last = env.size();
  while (last > 0 && env[last - 1] < 0.05f) --last;
  ASSERT_GT(last, 100u);
  // Takes 80 windows, 400 ms, ending 100 ms before the sound does. The median of their peaks
  // stands for full level, so a few stray windows do not move it. The ASSERT above keeps the
  // iterators in range.
  std::vector<float> tail(env.begin() + long(last) - 100, env.begin() + long(last) - 20);
  std::sort(tail.begin(), tail.end());
  const float full = tail[tail.size() / 2];
  ASSERT_GT(full, 0.4f);
  auto firstAt = [&](float level) {
    for (size_t i = 0; i < env.size(); ++i)
      if (env[i] >= level * full) return long(i);
    return -1L;
  };
  long t10 = firstAt(0.1f), t50 = firstAt(0.5f), t90 = firstAt(0.9f);
  ASSERT_TRUE(t10 >= 0 && t50 > t10 && t90 > t50);
  // Linear: the middle level halfway, and the whole ramp 1000 ms long.
  double ms10 = t10 * 5.0, ms50 = t50 * 5.0, ms90 = t90 * 5.0;
  std::printf("fade measured over %.1f ms\n", (ms90 - ms10) / 0.8);
  // From 10 to 90 percent is four fifths of the ramp, so dividing by 0.8 gives the whole: windows
  // 20 and 180 are 800 ms apart, which makes 1000 ms.
  EXPECT_NEAR((ms90 - ms10) / 0.8, 1000.0, 20.0);
  EXPECT_NEAR(ms50 - ms10, (ms90 - ms10) / 2, 15.0);
  // Never falling on the way up (beyond the codec's ripple).
  for (long i = std::max(1L, t10 - 20); i < t90 + 10; ++i)
    EXPECT_GE(env[size_t(i)], env[size_t(i) - 1] - 0.02f * full) << "window " << i;
}

TEST_F(VoxPlugin, VolumeScalesTheAmplitude) {
  const int rate = 48000;
  fs::path f = Make("steady.ogg", {{rate, 1, Sine(800, rate * 3 / 2, rate, 1), {}}});
  ASSERT_EQ(vox->Load(f.c_str()), VOX_TRUE);
  std::vector<float> got = Capture([&] {
    ASSERT_EQ(vox->Play(), VOX_TRUE);
    // The change falls near window 60 of 10 ms, between the two measured spans of 10 to 40 and 80
    // to 120, with room for late wake-ups on both sides.
    SleepMs(600);
    ASSERT_EQ(vox->SetVolume(0.5f), VOX_TRUE);
  });
  std::vector<float> env = Envelope(got, rate / 100);
  size_t first = 0;
  while (first < env.size() && env[first] < 0.05f) ++first;
  ASSERT_LT(first + 140, env.size());
  // 100..400 ms at full, 800..1200 ms at half.
  auto mean = [&](size_t a, size_t b) {
    double s = 0;
    for (size_t i = a; i < b; ++i) s += env[first + i];
    return s / double(b - a);
  };
  // Comparing the two means with each other cancels the level the codec gives the tone; only the
  // volume change is left.
  EXPECT_NEAR(mean(80, 120) / mean(10, 40), 0.5, 0.01);
}

TEST_F(VoxPlugin, RefusesWhatItCannotPlayAndGoesOnWorking) {
  fs::path good = Make("good.ogg", {{44100, 1, Sine(440, 4410, 44100, 1), {}}});
  std::vector<uint8_t> bytes = kivtest::OggBytes({{44100, 1, Sine(440, 4410, 44100, 1), {}}});
  auto write = [&](const char* name, const std::vector<uint8_t>& b) {
    fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
  };
  std::vector<fs::path> bad = {
      dir.path() / "missing.ogg",
      write("empty.ogg", {}),
      write("headers-cut.ogg", {bytes.begin(), bytes.begin() + 200}),
      write("wave.ogg", kivtest::WaveBytes(44100, 1, kivtest::WaveEncoding::Pcm16, Sine(440, 441, 44100, 1))),
      dir.path(),
  };
  // The damaged file from the corpus joins the list only where a corpus directory is set.
  if (!kivtest::CorpusDir().empty()) bad.push_back(kivtest::CorpusDir() / "audio/ogg/taglib/segfault.oga");
  for (auto& p : bad) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(vox->Load(p.c_str()), VOX_FALSE);
    EXPECT_EQ(vox->Play(), VOX_FALSE);  // nothing held
  }
  EXPECT_EQ(vox->Load(nullptr), VOX_FALSE);
  // Out of range volumes and times are refused and change nothing.
  ASSERT_EQ(vox->SetVolume(0.25f), VOX_TRUE);
  // NaN needs its own case because it compares false with everything, so a test such as v < 0 || v
  // > 1 would let it through.
  for (float v : {-0.01f, 1.01f, NAN, INFINITY}) {
    EXPECT_EQ(vox->SetVolume(v), VOX_FALSE) << v;
    EXPECT_EQ(vox->Fade(v, 0.5f, 100), VOX_FALSE) << v;
    EXPECT_EQ(vox->Fade(0.5f, v, 100), VOX_FALSE) << v;
  }
  EXPECT_EQ(vox->Fade(0.5f, 0.0f, -1), VOX_FALSE);
  EXPECT_FLOAT_EQ(vox->GetVolume(), 0.25f);
  ASSERT_EQ(vox->Load(good.c_str()), VOX_TRUE);
  std::vector<float> got = Capture([&] { ASSERT_EQ(vox->Play(), VOX_TRUE); });
  // The expected peak is 0.5 * 0.25 = 0.125. It shows that the object still plays after all the
  // refusals, and that the volume set before Load holds for the file loaded after it.
  EXPECT_NEAR(kivtest::Peak(kivtest::Channel(got, 0), 0, got.size() / 2), 0.5f * 0.25f, 0.02f);
}

// The table of virtual functions is the plug-in's interface: called by slot
// number, as a plug-in host built by another compiler would.
template <typename R, typename... A>
R CallSlot(Vox* v, int slot, A... args) {
  using Fn = R (*)(Vox*, A...);
  // The object's first word points to its table of functions, and the object itself is passed as
  // an ordinary first argument. The parameter types come from the arguments as written, so a float
  // must be given as 0.25f; a plain 0.25 would be passed as a double.
  Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(v))[slot]);
  return fn(v, args...);
}

TEST_F(VoxPlugin, SlotsAnswerInTheirOrder) {
  fs::path f = Make("slots.ogg", {{44100, 2, Sine(440, 44100, 44100, 2), {}}});
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 0, "nothing-here.ogg"), 0);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 0, f.c_str()), 1);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 4, -1), 1);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 6, 0.25f), 1);
  EXPECT_FLOAT_EQ(CallSlot<float>(vox, 7), 0.25f);
  // With a time of zero the fade is over at once, so slot 7 reads the end level, 0.75, before
  // anything has been played.
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 8, 0.25f, 0.75f, 0), 1);
  EXPECT_FLOAT_EQ(CallSlot<float>(vox, 7), 0.75f);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 5), 0);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 1), 1);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 5), 1);
  EXPECT_EQ(ka::AudioVoiceCount(), 1);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 2), 1);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 5), 0);
  CallSlot<VOXBOOL>(vox, 3);
  EXPECT_EQ(CallSlot<VOXBOOL>(vox, 1), 0);  // the file is let go
  EXPECT_TRUE(ka::WaitAudioSilent(1000));
  CallSlot<void>(vox, 9);
  // Slot 9 has destroyed the object, and TearDown must not do so again.
  vox = nullptr;
}

}  // namespace
