// CKivAudio: sounds loaded by alias, played over each other, looped, stopped
// and muted, heard through the mixer's capture; every failure by fault
// injection.
#include <kivlib.h>
#include <kiv/platform/automation.h>

#include <gtest/gtest.h>

#include "audio_signal.h"
#include "kiv_test.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <thread>
#include <type_traits>

using namespace kivtest;
using namespace kiv::automation;

namespace {

// Plays known tones through CKivAudio and checks the captured samples by count, by peak or one by
// one. The fixture writes a short and a long tone into a temporary folder, and the tests trigger
// them inside CaptureLeft. Failure tests arm a named fault with SetFault, then compare the code
// and the exact text of the exception that CatchRok hands back. The default window and the faults
// outlive a single object, so SetUp and TearDown both reset them.
static_assert(!std::is_copy_constructible_v<CKivAudio> && !std::is_copy_assignable_v<CKivAudio>,
              "a copy would share the COM references");

// Opens the protected state of the class to the tests, so they can see whether the COM objects
// exist and how many aliases are held without playing anything.
struct Probe : CKivAudio {
  IDirectMusicLoader8* Loader() const { return m_pLoader; }
  IDirectMusicPerformance8* Performance() const { return m_pPerformance; }
  size_t Aliases() const { return m_segments.size(); }
  int Enabled() const { return m_bEnabled; }
};

// Hands the exception back by value so that code and text can be checked after the call. If
// nothing is thrown, the test is marked as failed but goes on with code -1; exceptions of other
// types pass through.
RokCommonException CatchRok(const std::function<void()>& f) {
  try {
    f();
  } catch (const RokCommonException& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was thrown";
  return RokCommonException{-1, "nothing was thrown"};
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFaults();
    CoInitialize(nullptr);
    // The sound objects take the default window when given none; the
    // performance only keeps it, so any handle serves.
    KivDefaultInitialize(reinterpret_cast<HWND>(uintptr_t(0x5150)));
    // Both files are written at the output's own rate, so that frames in the file and frames heard
    // can be compared one to one.
    out = AudioOutput();
    // A tone with a DC offset, so that every sample of it is non-zero.
    auto s = Sine(500, 0.1, out.sampleRate, 0.2f);
    for (float& x : s) x += 0.1f;
    WriteWave(dir.path() / "se.wav", out.sampleRate, 1, WaveEncoding::Float32, s);
    // The yardstick for Heard: one complete play of se.wav.
    toneFrames = s.size();
    WriteWave(dir.path() / "long.wav", out.sampleRate, 1, WaveEncoding::Pcm16,
              Sine(300, 2.0, out.sampleRate, 0.3f));
  }
  void TearDown() override {
    // Takes the fake handle back, so that no later test finds a default window it did not set.
    KivDefaultInitialize(nullptr);
    ClearFaults();
    CoUninitialize();
  }
  std::string File(const char* name) { return (dir.path() / name).string(); }
  // Frames between the first and the last sound heard.
  static long Heard(const std::vector<float>& s) {
    // Both ends count, hence the + 1: sound from frame 10 to frame 14 is 5 frames. A negative
    // index means that nothing was heard, which gives 0.
    long a = FirstAbove(s, 0.0f), b = LastAbove(s, 0.0f);
    return a < 0 ? 0 : b - a + 1;
  }

  TempDir dir;
  AudioOutputInfo out;
  size_t toneFrames = 0;
};

TEST_F(AudioTest, LoopPlaysThreeTimesThenPlayOnceAgain) {
  Probe a;
  a.Init(dir.path().string().c_str());
  a.Load("se.wav", "se");  // relative to the search folder
  // The number is that of the repeats after the first pass, so 2 gives three passes.
  std::vector<float> three = CaptureLeft([&] { a.LoopPlaySegment("se", 2); });
  EXPECT_EQ(long(3 * toneFrames), Heard(three));
  // The joins are exact: each repetition is the first one again.
  long first = FirstAbove(three, 0.0f);
  // Compares the second and third pass with the first, sample by sample. A gap or an overlap of
  // even one frame at a join would shift a pass and break the equality.
  for (size_t i = 0; i < toneFrames; ++i) {
    ASSERT_EQ(three[size_t(first) + i], three[size_t(first) + toneFrames + i]) << i;
    ASSERT_EQ(three[size_t(first) + i], three[size_t(first) + 2 * toneFrames + i]) << i;
  }
  // Played after the loop on the same alias: the repeat count must not stick to the segment.
  std::vector<float> once = CaptureLeft([&] { a.PlaySegment("se"); });
  EXPECT_EQ(long(toneFrames), Heard(once));
  std::vector<float> play = CaptureLeft([&] { a.Play("se"); });
  EXPECT_EQ(long(toneFrames), Heard(play));
}

// The mixer adds up what plays together. Subtracting a single play from the capture of two must
// therefore leave one more complete play, which a restart could not do.
TEST_F(AudioTest, TwoPlaysOverlapInsteadOfRestarting) {
  CKivAudio a;
  a.Load(File("se.wav").c_str(), "se");
  std::vector<float> one = CaptureLeft([&] { a.Play("se"); });
  std::vector<float> two = CaptureLeft([&] {
    a.Play("se");
    a.Play("se");
  });
  long a1 = FirstAbove(one, 0.0f), a2 = FirstAbove(two, 0.0f);
  // Asserted, not just expected: a negative index would turn into a huge one in the subtraction
  // below.
  ASSERT_GE(a1, 0);
  ASSERT_GE(a2, 0);
  // Take one play away: a whole second play is left, started with the first
  // or (when a period began between the two calls) one period later.
  std::vector<float> rest = two;
  // Each capture is indexed from its own first sound, because the silence ahead of it can differ
  // in length.
  for (size_t i = 0; i < toneFrames; ++i) rest[size_t(a2) + i] -= one[size_t(a1) + i];
  // Subtracting floats leaves rounding residue, so the second play is looked for above 1e-6 and
  // not above zero.
  long b = FirstAbove(rest, 1e-6f);
  // Also catches the case where nothing is left over: b is then negative, while a2 is known not to
  // be.
  ASSERT_GE(b, a2);
  EXPECT_LE(b - a2, out.periodFrames);
  for (size_t i = 0; i < toneFrames; ++i)
    ASSERT_NEAR(one[size_t(a1) + i], rest[size_t(b) + i], 1e-6f) << i;
  EXPECT_LT(Peak(rest, size_t(b) + toneFrames, rest.size()), 1e-6f);
  // A restarted tone never gets louder than one play, whereas two plays in step reach twice its
  // peak.
  EXPECT_GT(Peak(two, 0, two.size()), 1.5f * Peak(one, 0, one.size())) << "not a restart";
}

TEST_F(AudioTest, StopSilencesTheAliasAndVolumeScales) {
  CKivAudio a;
  a.Load(File("long.wav").c_str(), "bgm");
  size_t stoppedAt = 0;
  std::vector<float> heard = CaptureLeft([&] {
    a.Play("bgm");
    // Waits by frames captured and not by the clock, so a fifth of a second has really been heard
    // before the stop. The file lasts two seconds, so it cannot have ended by itself.
    WaitAudioCapturedFrames(AudioCapturedFrames() + size_t(out.sampleRate / 5), 2000);
    // Used below as an index into the capture, so it has to be read inside the lambda, just before
    // Stop.
    stoppedAt = AudioCapturedFrames();
    a.Stop("bgm");
  });
  EXPECT_GT(Peak(heard, 0, stoppedAt), 0.25f);
  // Two periods are allowed for sound already on its way through the mixer; after them the silence
  // must be exact.
  EXPECT_EQ(0.0f, Peak(heard, stoppedAt + size_t(2 * out.periodFrames), heard.size()));

  a.Load(File("se.wav").c_str(), "se");
  std::vector<float> unity = CaptureLeft([&] { a.Play("se"); });
  a.SetVolume(-600);
  std::vector<float> half = CaptureLeft([&] { a.Play("se"); });
  // Volume is in hundredths of a decibel: -600 is -6 dB, and 10^(-6/20) is 0.5012.
  EXPECT_NEAR(0.5012, Peak(half, 0, half.size()) / Peak(unity, 0, unity.size()), 0.015);
  a.SetVolume(-20000);
  std::vector<float> none = CaptureLeft([&] { a.Play("se"); });
  // -20000 is -200 dB, a factor of 1e-10. Plain scaling would leave tiny non-zero samples, so
  // exact zero shows that this volume is treated as silence.
  EXPECT_EQ(0.0f, Peak(none, 0, none.size()));
}

TEST_F(AudioTest, DisableMutesPlayAndStopButNotLoadOrVolume) {
  Probe a;
  a.Disable();
  EXPECT_EQ(0, a.Enabled());
  a.Play("unknown");  // nothing, not even the alias check
  a.Stop("unknown");
  a.LoopPlaySegment("unknown", 3);
  a.StopSegment(nullptr);
  EXPECT_EQ(nullptr, a.Performance()) << "muted requests initialise nothing";
  // Loading has to work while muted, so that the sound is ready as soon as Enable is called.
  a.Load(File("se.wav").c_str(), "se");
  a.SetVolume(-100);
  std::vector<float> heard = CaptureLeft([&] { a.Play("se"); }, 0.3);
  EXPECT_EQ(0.0f, Peak(heard, 0, heard.size()));
  a.Enable();
  std::vector<float> back = CaptureLeft([&] { a.Play("se"); });
  // The volume of -100 set while muted does not disturb this check: Heard counts frames with
  // sound, however loud they are.
  EXPECT_EQ(long(toneFrames), Heard(back));
}

TEST_F(AudioTest, AliasesDefaultToTheFileNameAndAreNotLoadedTwice) {
  Probe a;
  a.Init(dir.path().string().c_str());
  a.Load("se.wav", nullptr);
  EXPECT_NE(nullptr, a.GetSegmentPtr("se.wav"));
  RokCommonException e = CatchRok([&] { a.Load("se.wav", nullptr); });
  // Code 0 marks a refusal by the class itself, as opposed to an HRESULT passed on from a failed
  // call.
  EXPECT_EQ(0, e.nErrCode);
  EXPECT_STREQ("CKivDirectMusicBase::Load()  既に\"se.wav\"の名前のセグメントは存在します。", e.szMsg);
  // Aliases are byte strings: another case is another alias.
  a.Load("se.wav", "SE.wav");
  // The refused duplicate added no entry; the two left are "se.wav" and "SE.wav", both made from
  // the same file.
  EXPECT_EQ(2u, a.Aliases());
}

TEST_F(AudioTest, UnknownAliasInitialisesFirstThenThrows) {
  struct Case {
    const char* what;
    std::function<void(CKivAudio&)> call;
  } cases[] = {
      {"Play", [](CKivAudio& a) { a.Play("nope"); }},
      {"PlaySegment", [](CKivAudio& a) { a.PlaySegment("nope"); }},
      {"LoopPlaySegment", [](CKivAudio& a) { a.LoopPlaySegment("nope", 1); }},
      {"Stop", [](CKivAudio& a) { a.Stop("nope"); }},
      {"GetSegmentPtr", [](CKivAudio& a) { a.GetSegmentPtr("nope"); }},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that the loader and performance found afterwards can only
    // come from the call under test.
    Probe a;
    RokCommonException e = CatchRok([&] { c.call(a); });
    EXPECT_EQ(0, e.nErrCode) << c.what;
    EXPECT_STREQ("CKivDirectMusicBase  m_segments[nope]は存在しない、または正しく初期化されていません。",
                 e.szMsg)
        << c.what;
    EXPECT_NE(nullptr, a.Loader()) << c.what;
    EXPECT_NE(nullptr, a.Performance()) << c.what;
  }
}

TEST_F(AudioTest, ReleaseIsRepeatableAndForgetsAliases) {
  Probe a;
  a.Release();  // never initialised: nothing to give up
  a.Load(File("se.wav").c_str(), "se");
  a.Release();
  a.Release();
  EXPECT_EQ(nullptr, a.Loader());
  EXPECT_EQ(nullptr, a.Performance());
  EXPECT_EQ(0u, a.Aliases());
  // The alias went with the release, so this is the unknown-alias refusal with code 0, not an
  // initialisation error.
  RokCommonException e = CatchRok([&] { a.Play("se"); });
  EXPECT_EQ(0, e.nErrCode);
  EXPECT_NE(nullptr, a.Performance()) << "initialised again before the alias check";
  a.Disable();
  a.Release();
  EXPECT_EQ(0, a.Enabled()) << "Release keeps the enabled flag";
}

TEST_F(AudioTest, ReleaseAndASecondInitStopWhatPlays) {
  Probe a;
  a.Load(File("long.wav").c_str(), "bgm");
  a.Play("bgm");
  // The voice counts as soon as Play returns, before any wait.
  EXPECT_EQ(1, AudioVoiceCount());
  a.Init(dir.path().string().c_str());
  EXPECT_NE(nullptr, a.Performance());
  // Left alone the tone would last two seconds, so silence within this wait means that the second
  // Init cut it off.
  EXPECT_TRUE(WaitAudioSilent(1000)) << "the first performance still plays";
  // The alias survives the second initialisation and plays on the new one.
  std::vector<float> heard = CaptureLeft([&] {
    a.Play("bgm");
    // Lets a tenth of a second through first; otherwise Release could end the tone before any of
    // it was captured.
    WaitAudioCapturedFrames(AudioCapturedFrames() + size_t(out.sampleRate / 10), 2000);
    a.Release();
  });
  EXPECT_GT(Peak(heard, 0, heard.size()), 0.25f);
  EXPECT_TRUE(WaitAudioSilent(1000)) << "Release leaves sound playing";
}

// Messages of the failure table, each provoked by an injected result.
struct FailureCase {
  // Name of the call that is made to fail, as SetFault knows it.
  const char* fault;
  HRESULT result;
  HRESULT code;  // the exception's code
  // A printf format: the Load messages take the file's path at %s, while the Init messages have no
  // place for it and ignore the argument.
  const char* message;
  bool duringLoad;  // provoked by Load (else by Init)
};

class FailureTest : public AudioTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ThrowsItsMessageWithItsCode) {
  const FailureCase& c = GetParam();
  Probe a;
  // For a Load case the objects are made before the fault is armed, so the injected result can
  // only strike the load itself.
  if (c.duringLoad) a.Init("");
  SetFault(c.fault, c.result, 1);
  std::string file = File("se.wav");
  RokCommonException e = CatchRok([&] {
    if (c.duringLoad) a.Load(file.c_str(), "se");
    else a.Init("");
  });
  EXPECT_EQ(c.code, e.nErrCode);
  char want[1024];
  std::snprintf(want, sizeof want, c.message, file.c_str());
  EXPECT_STREQ(want, e.szMsg);
  ClearFaults();
  if (c.duringLoad) {
    // The failed alias went out again: the load can be retried.
    EXPECT_EQ(0u, a.Aliases());
    a.Load(file.c_str(), "se");
    EXPECT_NE(nullptr, a.GetSegmentPtr("se"));
  }
}

// LoadObjectFromFile appears five times because the text depends on the result: one for a file
// that cannot be opened, one shared by the two unsupported formats, and a general one for the
// rest. S_FALSE is among them although it is formally a success code: anything but a clean S_OK
// counts as a failed load.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(
        FailureCase{"CoCreateInstance:DirectMusicLoader", REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG,
                    "CKivDirectMusicBase::Init()  CoCreateInstance(DirectMusicLoader)に失敗。", false},
        FailureCase{"CoCreateInstance:DirectMusicPerformance", E_OUTOFMEMORY, E_OUTOFMEMORY,
                    "CKivDirectMusicBase::Init()  CoCreateInstance(DirectMusicPerformance)に失敗。", false},
        FailureCase{"InitAudio", DSERR_NODRIVER, DSERR_NODRIVER,
                    "CKivDirectMusicBase::Init()  m_pPerformance->InitAudio()に失敗。", false},
        FailureCase{"SetSearchDirectory", DMUS_E_LOADER_BADPATH, DMUS_E_LOADER_BADPATH,
                    "CKivDirectMusicBase::Init()  m_pLoader->SetSearchDirectory()に失敗。", false},
        FailureCase{"LoadObjectFromFile", DMUS_E_LOADER_FAILEDOPEN, DMUS_E_LOADER_FAILEDOPEN,
                    "CKivDirectMusicBase::Load()  ファイル \"%s\" は見つからないか有効なMediaファイルではありません。", true},
        FailureCase{"LoadObjectFromFile", DMUS_E_LOADER_FORMATNOTSUPPORTED, DMUS_E_LOADER_FORMATNOTSUPPORTED,
                    "CKivDirectMusicBase::Load()  ファイル \"%s\" はサポートされていないAudio形式です。", true},
        FailureCase{"LoadObjectFromFile", DMUS_E_UNSUPPORTED_STREAM, DMUS_E_UNSUPPORTED_STREAM,
                    "CKivDirectMusicBase::Load()  ファイル \"%s\" はサポートされていないAudio形式です。", true},
        FailureCase{"LoadObjectFromFile", E_FAIL, E_FAIL, "Audioファイル \"%s\" の読み込みに失敗。", true},
        FailureCase{"LoadObjectFromFile", S_FALSE, S_FALSE, "Audioファイル \"%s\" の読み込みに失敗。", true},
        FailureCase{"Download", E_OUTOFMEMORY, E_OUTOFMEMORY,
                    "CKivDirectMusicBase::Load()  m_segments[szAlias]->Download()に失敗。", true}));

// One object goes through all three failures in turn, so each must leave it usable for the next.
// Stop still gets as far as StopEx although the play before it failed.
TEST_F(AudioTest, PlayStopAndVolumeFailuresCarryTheResult) {
  CKivAudio a;
  a.Load(File("se.wav").c_str(), "se");
  struct Case {
    const char* fault;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"PlaySegmentEx", [&] { a.Play("se"); },
       "CKivDirectMusicBase::PlaySegment()  m_pPerformance->PlaySegmentEx()に失敗。"},
      {"StopEx", [&] { a.Stop("se"); },
       "CKivDirectMusicBase::StopSegment()  m_pPerformance->StopEx()に失敗。"},
      {"SetGlobalParam", [&] { a.SetVolume(0); },
       "CKivDirectMusicBase::SetVolume()  m_pPerformance->SetGlobalParam()に失敗。"},
  };
  for (const Case& c : cases) {
    // Armed just before its own call and for one failure only, so no case can trip over the fault
    // of another.
    SetFault(c.fault, E_UNEXPECTED, 1);
    RokCommonException e = CatchRok(c.call);
    EXPECT_EQ(E_UNEXPECTED, e.nErrCode) << c.fault;
    EXPECT_STREQ(c.message, e.szMsg) << c.fault;
  }
}

TEST_F(AudioTest, DefaultInitialisationFailureShowsTheInitMessage) {
  Probe a;
  SetFault("InitAudio", E_FAIL, 1);
  // The alias is unknown too, but initialisation comes first, so its error is the one reported.
  RokCommonException e = CatchRok([&] { a.Play("x"); });
  EXPECT_EQ(E_FAIL, e.nErrCode);
  EXPECT_STREQ("CKivDirectMusicBase::Init()  m_pPerformance->InitAudio()に失敗。", e.szMsg);
  EXPECT_EQ(nullptr, a.Performance()) << "a half-made pair is given back";
  EXPECT_EQ(nullptr, a.Loader());
  // The next call initialises again, and this time the sound plays.
  a.Load(File("se.wav").c_str(), "se");
  std::vector<float> heard = CaptureLeft([&] { a.Play("se"); });
  EXPECT_EQ(long(toneFrames), Heard(heard));
}

TEST_F(AudioTest, WithoutAnyWindowTheDefaultInitialisationThrows) {
  // Undoes the default window given by SetUp.
  KivDefaultInitialize(nullptr);
  Probe a;
  RokCommonException e = CatchRok([&] { a.Play("x"); });
  EXPECT_STREQ("g_hWndDefault が未設定です。", e.szMsg);
  EXPECT_EQ(nullptr, a.Loader());
  // With a window given, no default window is needed.
  a.Init(reinterpret_cast<HWND>(uintptr_t(0x77)), "");
  EXPECT_NE(nullptr, a.Performance());
}

// COM is initialised per thread, and SetUp did it for the test's thread only. The exception is
// copied out and read after the join, so the two threads never touch it at once.
TEST_F(AudioTest, AThreadWithoutComCannotMakeTheLoader) {
  RokCommonException e{};
  std::thread([&] {
    Probe a;
    e = CatchRok([&] { a.Init(""); });
  }).join();
  EXPECT_EQ(CO_E_NOTINITIALIZED, e.nErrCode);
  EXPECT_STREQ("CKivDirectMusicBase::Init()  CoCreateInstance(DirectMusicLoader)に失敗。", e.szMsg);
}

// A file to be refused: its name, how to put it in place, and the code Load must report for it.
struct LoadRefusal {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  HRESULT code;
};

// Uses real files instead of injected faults, so the codes come from actually reading them. All
// cases share one object and the alias "x", which works only because a failed load frees its
// alias; otherwise the second case would get the duplicate refusal with code 0.
TEST_F(AudioTest, RealLoadFailuresAreToldApart) {
  LoadRefusal cases[] = {
      {"missing.wav", [](const std::filesystem::path&) {}, DMUS_E_LOADER_FAILEDOPEN},
      {"folder.wav", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       DMUS_E_LOADER_FAILEDOPEN},
      {"text.wav", [](const std::filesystem::path& p) { std::ofstream(p) << "hello, not a sound"; },
       DMUS_E_LOADER_FORMATNOTSUPPORTED},
      {"short.wav",
       [](const std::filesystem::path& p) {
         // A tenth of a second at 8000 Hz is 800 frames, or 1600 bytes of 16-bit samples. Half the
         // file therefore still holds the whole header, which announces more data than follows.
         auto b = WaveBytes(8000, 1, WaveEncoding::Pcm16, Sine(400, 0.1, 8000, 0.5f));
         b.resize(b.size() / 2);  // cut in the middle of its data
         std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
       },
       DMUS_E_UNSUPPORTED_STREAM},
  };
  CKivAudio a;
  for (const LoadRefusal& c : cases) {
    auto p = dir.path() / c.name;
    c.make(p);
    RokCommonException e = CatchRok([&] { a.Load(p.string().c_str(), "x"); });
    EXPECT_EQ(c.code, e.nErrCode) << c.name;
  }
}

}  // namespace
