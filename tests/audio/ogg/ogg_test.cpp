// CKivOgg: what it asks of the plug-in, in which order, and how it reports
// refusals; against a recording stand-in beside a probe program and against
// the real plug-in in this process.
#include <audio_signal.h>
#include <kiv_test.h>
#include <ogg_files.h>

#include <kiv/audio.h>
#include <kiv/core/exception.h>
#include <kiv/platform/automation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace fs = std::filesystem;
namespace ka = kiv::automation;

namespace {

// The probe prints a caught exception as "throw CODE: TEXT", so these constants have to match a
// whole output line, including the error code 0 and the two blanks after the class name.
const std::string kNeedLoad = "throw 0: CKivOgg  Load()を先に実行してください。";
const std::string kInitFailed = "throw 0: CKivOgg::Init()  Vox.dll のロードに失敗しました。";

// A final line feed adds no empty entry, and empty text gives an empty list, so a probe that
// prints nothing compares as no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& l : v) s += "  " + l + "\n";
  return s;
}

// Runs the probe beside the recording plug-in; `refuse` lists refused slots.
std::vector<std::string> Probe(const char* exe, const std::string& args, const std::string& env = "") {
  // The environment assignment stands before the quoted program, so it holds for this one run and
  // does not leak into the next scenario. Standard error is dropped to keep stray messages out of
  // the compared lines.
  auto r = kivtest::RunCommand(env + " '" + exe + "' " + args + " 2>/dev/null");
  // Only an EXPECT, so the lines printed up to a failure still reach the caller and show up in its
  // own comparison.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return Lines(r.out);
}

// `env` and `args` are pasted unquoted into a command line, so several operations are separated by
// blanks and a value must not hold shell characters. `want` stops short of the probe's "end" line.
struct Scenario {
  const char* name;
  std::string env;
  std::string args;
  std::vector<std::string> want;
};

// Each scenario runs in a process of its own, so no module, object or volume carries over from the
// one before.
TEST(OggAgainstAStandIn, CallsTheObjectInOrderAndReportsEachRefusal) {
  const std::vector<Scenario> cases = {
      {"Play before Load throws and loads nothing", "", "play:0 state",
       {kNeedLoad, "state: module=0 object=0 loaded=0 volume=1"}},
      {"every call that needs a file", "", "stoploop pause setvolume:0.5 fade:0.5,10 fadein:10 fadeout:10 state",
       {kNeedLoad, kNeedLoad, kNeedLoad, kNeedLoad, kNeedLoad, kNeedLoad,
        "state: module=0 object=0 loaded=0 volume=1"}},
      {"Load makes the object first; Play sets the count, then plays", "", "load:a.ogg play:2 stoploop state",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: SetLoop(2)", "vox: Play", "vox: SetLoop(0)",
        "state: module=1 object=1 loaded=1 volume=1"}},
      {"FadeIn sets 0, then fades from 0 to 1", "", "load:a.ogg fadein:1000 state",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: SetVolume(0)", "vox: Fade(0,1,1000)",
        "state: module=1 object=1 loaded=1 volume=1"}},
      {"a fade starts from the volume last set", "", "load:a.ogg setvolume:0.5 fadeout:500 fade:0.75,20 state",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: SetVolume(0.5)", "vox: Fade(0.5,0,500)",
        "vox: Fade(0,0.75,20)", "state: module=1 object=1 loaded=1 volume=0.75"}},
      {"a refused file", "KIV_FAKE_VOX_REFUSE=0", "load:b.ogg state play:0",
       {"vox: CreateVox", "vox: Load(b.ogg)", "throw 0: CKivOgg::Load()  b.ogg の読み込みに失敗しました。",
        "state: module=1 object=1 loaded=0 volume=1", kNeedLoad}},
      {"a refused count: no play asked", "KIV_FAKE_VOX_REFUSE=4", "load:a.ogg play:1 stoploop",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: SetLoop(1)",
        "throw 0: CKivOgg::SetLoop()  ループ回数の設定に失敗しました。", "vox: SetLoop(0)",
        "throw 0: CKivOgg::SetLoop()  ループ回数の設定に失敗しました。"}},
      {"refused play and pause", "KIV_FAKE_VOX_REFUSE=1,2", "load:a.ogg play:0 pause",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: SetLoop(0)", "vox: Play",
        "throw 0: CKivOgg::Play()  再生に失敗しました。", "vox: Pause",
        "throw 0: CKivOgg::Pause()  ポーズに失敗しました。"}},
      {"refused volume and fade keep the volume", "KIV_FAKE_VOX_REFUSE=6,8", "load:a.ogg setvolume:0.3 fadeout:100 state",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: SetVolume(0.3)",
        "throw 0: CKivOgg::SetVolume()  ボリュームの設定に失敗しました。", "vox: Fade(1,0,100)",
        "throw 0: CKivOgg::Fade()  フェード処理に失敗しました。", "state: module=1 object=1 loaded=1 volume=1"}},
      {"UnLoad's answer is not looked at", "KIV_FAKE_VOX_REFUSE=3", "load:a.ogg unload state play:0",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: Release", "state: module=1 object=1 loaded=0 volume=1",
        kNeedLoad}},
      {"Release twice gives the object, then the module, back once", "", "load:a.ogg release release state",
       {"vox: CreateVox", "vox: Load(a.ogg)", "vox: Release", "vox: Destroy", "vox: unloaded",
        "state: module=0 object=0 loaded=0 volume=1"}},
      {"after Release the next Load starts again", "", "init release load:c.ogg release",
       {"vox: CreateVox", "vox: Release", "vox: Destroy", "vox: unloaded", "vox: CreateVox",
        "vox: Load(c.ogg)", "vox: Release", "vox: Destroy", "vox: unloaded"}},
      {"a second Init keeps what it has", "", "init init state",
       {"vox: CreateVox", "state: module=1 object=1 loaded=0 volume=1"}},
      {"disabled: nothing is touched or thrown", "", "disable init load:a.ogg play:0 pause fadein:10 unload release state",
       {"state: module=0 object=0 loaded=0 volume=1"}},
      {"a factory that makes nothing", "KIV_FAKE_VOX_NULL=1", "load:a.ogg state",
       {"vox: CreateVox", "vox: unloaded", kInitFailed, "state: module=0 object=0 loaded=0 volume=1"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = Probe(KIV_OGG_PROBE_FAKE, c.args, c.env);
    // Up to the end of the calls; what the destructor does is checked below.
    auto end = std::find(got.begin(), got.end(), "end");
    // A missing "end" means the probe stopped before its last operation, for example at an
    // operation name it does not know. Comparing calls would then mislead, so the whole test stops
    // here.
    ASSERT_NE(end, got.end()) << Join(got);
    got.erase(end, got.end());
    EXPECT_EQ(got, c.want) << "got:\n" << Join(got) << "want:\n" << Join(c.want);
  }
}

// The probe prints "end" while its object is still alive, so the place of that line tells an
// explicit Release from the destructor's work. The order in the tail matters: Destroy runs code
// that lives in the module, so the module may go only after it.
TEST(OggAgainstAStandIn, TheDestructorReleasesWhatIsHeldOnce) {
  const std::vector<std::string> tail = {"vox: Release", "vox: Destroy", "vox: unloaded"};
  std::vector<std::string> want = {"vox: CreateVox", "vox: Load(a.ogg)", "end"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Probe(KIV_OGG_PROBE_FAKE, "load:a.ogg"), want);
  // Released before: the destructor has nothing left to give back.
  want = {"vox: CreateVox", "vox: Load(a.ogg)"};
  want.insert(want.end(), tail.begin(), tail.end());
  want.push_back("end");
  EXPECT_EQ(Probe(KIV_OGG_PROBE_FAKE, "load:a.ogg release"), want);
}

// The library itself loads, yet the message is the same as for a failed load and the state shows
// that the module was not kept. The second Load must try again from the start and fail in the same
// way, rather than use something left half made.
TEST(OggAgainstAStandIn, APluginWithoutItsFactoryIsRefused) {
  EXPECT_EQ(Probe(KIV_OGG_PROBE_NOCREATE, "load:a.ogg state load:a.ogg"),
            (std::vector<std::string>{kInitFailed, "state: module=0 object=0 loaded=0 volume=1", kInitFailed,
                                      "end"}));
}

// Adds no state or behaviour; it only lets the tests read the members that the base class keeps
// for derived classes.
class OggSeen : public CKivOgg {
 public:
  HMODULE Module() const { return m_hVoxDll; }
  int Loaded() const { return m_bLoaded; }
  float Volume() const { return m_fVolume; }
};

// Folds the outcome into one string, such as "0: text" or "nothing", so one comparison checks that
// something was thrown, its code and its message. An exception of another type passes through and
// fails the test.
std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const RokCommonException& e) {
    return std::to_string(e.nErrCode) + ": " + e.szMsg;
  }
  return "nothing";
}

TEST(OggWithThePlugin, MissingPluginIsTheInitMessage) {
  OggSeen ogg;
  // Set before Load because Load runs Init itself when no module is held yet.
  ka::SetFault("LoadLibraryA", 0, 1);
  EXPECT_EQ(Thrown([&] { ogg.Load("music.ogg"); }), "0: CKivOgg::Init()  Vox.dll のロードに失敗しました。");
  EXPECT_EQ(ogg.Module(), nullptr);
  ka::ClearFaults();
  // Once disabled, even Play without a loaded file stays quiet, where an enabled object would ask
  // for Load first.
  ogg.Disable();
  EXPECT_EQ(Thrown([&] { ogg.Load("music.ogg"); ogg.Play(0); }), "nothing");
}

TEST(OggWithThePlugin, PlaysFadesAndRefusesThroughTheRealPlugin) {
  kivtest::TempDir dir;
  fs::path f = dir.path() / "music.ogg";
  // 72000 samples, which is 1.5 s at 48000 a second: long enough to hold the 400 ms fade and a
  // stretch at full volume after it.
  std::vector<float> tone(48000 * 3 / 2);
  // The amplitude of 0.5 sets the scale for the peak limits further down: 0.45 is close to full
  // volume, 0.2 well below it.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * float(std::sin(2 * M_PI * 500 * double(i) / 48000));
  kivtest::WriteOgg(f, {{48000, 1, tone, {}}});
  OggSeen ogg;
  EXPECT_EQ(Thrown([&] { ogg.Load((dir.path() / "none.ogg").c_str()); }),
            "0: CKivOgg::Load()  " + (dir.path() / "none.ogg").string() + " の読み込みに失敗しました。");
  EXPECT_EQ(ogg.Loaded(), 0);
  // The same object must accept a good file after a failed Load.
  ogg.Load(f.c_str());
  EXPECT_EQ(ogg.Loaded(), 1);
  // The plug-in refuses volumes outside 0..1: the volume stays as it was.
  EXPECT_EQ(Thrown([&] { ogg.SetVolume(1.5f); }), "0: CKivOgg::SetVolume()  ボリュームの設定に失敗しました。");
  EXPECT_EQ(Thrown([&] { ogg.Fade(0.5f, -1); }), "0: CKivOgg::Fade()  フェード処理に失敗しました。");
  EXPECT_FLOAT_EQ(ogg.Volume(), 1.0f);
  ka::StartAudioCapture();
  // Called before Play so that the first samples heard are already faint. The class stores the
  // fade's target, 1, at once, while the plug-in still reports 0.
  ogg.FadeIn(400);
  EXPECT_FLOAT_EQ(ogg.GetVoxPtr()->GetVolume(), 0.0f);  // the fade starts from silence
  EXPECT_FLOAT_EQ(ogg.Volume(), 1.0f);
  ogg.Play(0);
  // Waits for the tone to run out by itself, so the capture holds all of it before it is stopped.
  EXPECT_TRUE(ka::WaitAudioSilent(5000));
  std::vector<float> left = kivtest::Channel(ka::StopAudioCapture(), 0);
  long first = kivtest::FirstAbove(left, 0.01f);
  // A negative index would turn into a huge offset in the casts below, so the test has to stop
  // here if nothing was heard.
  ASSERT_GE(first, 0);
  // Quiet at first, full after the fade's 400 ms.
  EXPECT_LT(kivtest::Peak(left, size_t(first), size_t(first) + 4800), 0.2f);
  // Counted from the first audible sample, since silence may come before it. 24000 samples are 500
  // ms, safely past the 400 ms fade, and the window ends before the 72000 samples of the tone do.
  EXPECT_GT(kivtest::Peak(left, size_t(first) + 24000, size_t(first) + 30000), 0.45f);
  ogg.Release();
  ogg.Release();
  EXPECT_EQ(ogg.Module(), nullptr);
  EXPECT_EQ(ogg.GetVoxPtr(), nullptr);
}

}  // namespace
