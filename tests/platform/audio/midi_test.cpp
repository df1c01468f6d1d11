// Standard MIDI files rendered by the synthesizer and played as segments.
#include "dmusic_fixture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace kivtest;
using namespace kiv::automation;

namespace {

// Equal temperament around key 69 at 440 Hz: twelve keys double the frequency, so key 72 gives 440
// * 2^(3/12), about 523.25 Hz.
double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

class MidiTest : public DirectMusicTest {
 protected:
  // Playback starts inside the capture, and the segment is released only once the capture has
  // returned. An empty vector means that no segment was loaded.
  std::vector<float> PlayAndHear(const std::filesystem::path& file) {
    IDirectMusicSegment8* seg = Segment(file);
    if (!seg) return {};
    std::vector<float> heard = CaptureLeft([&] { PlaySecondary(seg); }, 10);
    seg->Release();
    return heard;
  }
};

// Notes with quiet gaps between them, so that each onset stands out.
const std::vector<MidiNote> kNotes = {{0.0, 0.25, 69}, {0.6, 0.25, 76}, {1.2, 0.25, 72}};

TEST_F(MidiTest, NotesSoundAtTheirPitchesAndTimes) {
  auto file = dir.path() / "tune.mid";
  WriteMidi(file, kNotes);
  std::vector<float> heard = PlayAndHear(file);
  float peak = Peak(heard, 0, heard.size());
  ASSERT_GT(peak, 0.02f) << "the synthesizer made no sound";
  // Relative to the loudest sample, so the onsets do not depend on how loud the SoundFont is: a
  // peak of 0.2 gives 0.01.
  const float threshold = peak * 0.05f;
  // Note times count from the first loud sample, which takes the delay before the sound starts out
  // of the comparison.
  long origin = FirstAbove(heard, threshold);
  ASSERT_GE(origin, 0);
  const int rate = out.sampleRate;
  for (const MidiNote& n : kNotes) {
    size_t expected = size_t(origin) + size_t(n.start * rate);
    // The onset: the first loud sample after the quiet gap before the note.
    size_t searchFrom = n.start == 0 ? size_t(origin) : expected - size_t(0.05 * rate);
    // For the note at 0.6 s the search starts at 0.55 s, long after the previous note ended at
    // 0.25 s. The first note has no gap before it, and stepping back from a small origin would
    // wrap the unsigned index.
    long onset = FirstAbove(heard, threshold, searchFrom);
    ASSERT_GE(onset, 0) << "key " << n.key << " never sounded";
    EXPECT_NEAR(double(expected), double(onset), 0.015 * rate) << "key " << n.key << " onset";
    // From 50 to 200 ms after the onset: past the attack and still inside the 250 ms note.
    size_t mid = size_t(onset) + size_t(0.05 * rate);
    double hz = DominantHz(heard, mid, mid + size_t(0.15 * rate), rate, 100, 2000);
    // One percent is well under a semitone (about 5.9 percent), so a neighbouring key fails.
    EXPECT_NEAR(KeyHz(n.key), hz, KeyHz(n.key) * 0.01) << "key " << n.key;
  }
  // Nothing sounds in the middle of the gaps.
  EXPECT_LT(Peak(heard, size_t(origin) + size_t(0.5 * rate), size_t(origin) + size_t(0.58 * rate)),
            threshold);
}

TEST_F(MidiTest, TypesZeroAndOneOfTheSameSongSoundTheSame) {
  WriteMidi(dir.path() / "one.mid", kNotes, 1);
  WriteMidi(dir.path() / "zero.mid", kNotes, 0);
  std::vector<float> one = PlayAndHear(dir.path() / "one.mid");
  std::vector<float> zero = PlayAndHear(dir.path() / "zero.mid");
  // Each recording is aligned on its own first sounding sample, so a different start delay does
  // not count as a difference.
  long a = FirstAbove(one, 0.0f), b = FirstAbove(zero, 0.0f);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  size_t n = std::min(one.size() - size_t(a), zero.size() - size_t(b));
  // Only the common length is compared; without this bound a very short overlap could pass.
  ASSERT_GT(n, size_t(out.sampleRate));
  float worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(one[size_t(a) + i] - zero[size_t(b) + i]));
  EXPECT_LT(worst, 1e-5f);
}

TEST_F(MidiTest, LengthIsTheSongsAndRepeatsFollowIt) {
  auto file = dir.path() / "tune.mid";
  WriteMidi(file, {{0.0, 0.2, 72}});
  IDirectMusicSegment8* seg = Segment(file);
  ASSERT_NE(nullptr, seg);
  MUSIC_TIME ms = 0;
  ASSERT_EQ(S_OK, seg->GetLength(&ms));
  EXPECT_EQ(200, ms);
  // Repeats are passes after the first, so 2 makes the segment sound three times.
  ASSERT_EQ(S_OK, seg->SetRepeats(2));
  std::vector<float> heard = CaptureLeft([&] { PlaySecondary(seg); }, 10);
  seg->Release();
  long first = FirstAbove(heard, 0.01f);
  ASSERT_GE(first, 0);
  // Three notes, one every 0.2 s.
  for (int k = 1; k < 3; ++k) {
    // The first pass was found by FirstAbove. For k = 1 the pitch is taken from 0.23 to 0.35 s,
    // inside the second pass and clear of its edges.
    size_t at = size_t(first) + size_t(k * 0.2 * out.sampleRate);
    double hz = DominantHz(heard, at + size_t(0.03 * out.sampleRate), at + size_t(0.15 * out.sampleRate),
                           out.sampleRate, 200, 1500);
    EXPECT_NEAR(KeyHz(72), hz, KeyHz(72) * 0.01) << "repetition " << k;
  }
}

TEST_F(MidiTest, WithoutASoundFontMidiIsRefusedAndTheLogSaysWhy) {
  auto file = dir.path() / "tune.mid";
  WriteMidi(file, kNotes);
  setenv("KIV_SOUNDFONT", (dir.path() / "no-such.sf2").c_str(), 1);
  ::testing::internal::CaptureStderr();
  IDirectMusicSegment8* seg = nullptr;
  HRESULT hr = LoadFile(file, &seg);
  // Ends the capture, which has to happen before the next one starts: GoogleTest allows one stderr
  // capture at a time.
  std::string log = ::testing::internal::GetCapturedStderr();
  unsetenv("KIV_SOUNDFONT");
  EXPECT_EQ(DMUS_E_LOADER_FORMATNOTSUPPORTED, hr);
  EXPECT_EQ(nullptr, seg);
  EXPECT_NE(std::string::npos, log.find("no SoundFont at")) << log;
  EXPECT_NE(std::string::npos, log.find("no-such.sf2")) << log;
  // A file that is not a SoundFont is told apart when the sound is made.
  std::ofstream(dir.path() / "bad.sf2") << "not a SoundFont";
  setenv("KIV_SOUNDFONT", (dir.path() / "bad.sf2").c_str(), 1);
  // Loading succeeds because the font file exists; its content matters only at Download, which
  // then gives the same result code as a missing font gave at load.
  ASSERT_EQ(S_OK, LoadFile(file, &seg));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DMUS_E_LOADER_FORMATNOTSUPPORTED, seg->Download(perf));
  log = ::testing::internal::GetCapturedStderr();
  unsetenv("KIV_SOUNDFONT");
  EXPECT_NE(std::string::npos, log.find("could not be read")) << log;
  seg->Release();
}

TEST_F(MidiTest, TypeTwoIsNotPlayed) {
  auto file = dir.path() / "two.mid";
  WriteMidi(file, kNotes, 2);
  IDirectMusicSegment8* seg = nullptr;
  EXPECT_EQ(DMUS_E_LOADER_FORMATNOTSUPPORTED, LoadFile(file, &seg));
  EXPECT_EQ(nullptr, seg);
}

}  // namespace
