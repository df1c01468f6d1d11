// The demo's sound, recorded with KIV_AUDIO_CAPTURE while it plays itself: a
// tune from the start, and a chime for each star caught even when the tune
// cannot be played.
#include "audio_signal.h"
#include "demo_run.h"
#include "kiv_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

namespace {

namespace fs = std::filesystem;

// A rate of 0 means no usable capture was read; the test reports that as a missing file.
struct Recording {
  int rate = 0;
  std::vector<float> left;
};

// Finds the samples by offset: the chunk right after the format chunk is taken to hold interleaved
// 32-bit floats.
Recording ReadCapture(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), {});
  Recording r;
  if (b.size() < 46 || b.compare(0, 4, "RIFF") != 0) return r;
  uint32_t rate, fmtLen, bytes;
  std::memcpy(&rate, b.data() + 24, 4);
  std::memcpy(&fmtLen, b.data() + 16, 4);
  // The format chunk's body starts at byte 20, so a length of 18 puts the next chunk's header at
  // 38, its size at 42 and the samples at 46.
  size_t data = 20 + fmtLen;
  if (data + 8 > b.size()) return r;
  std::memcpy(&bytes, b.data() + data + 4, 4);
  // The header's size is capped by the bytes really present, so a file cut short is not read past
  // its end.
  std::vector<float> stereo(std::min<size_t>(bytes, b.size() - data - 8) / 4);
  std::memcpy(stereo.data(), b.data() + data + 8, stereo.size() * 4);
  r.rate = int(rate);
  r.left = kivtest::Channel(stereo, 0);
  return r;
}

TEST(DemoSound, TuneFromTheStartAndAChimeForEachCatch) {
#ifndef KIV_DEMO_EXE
  GTEST_SKIP() << "the demo is not built (KIV_BUILD_EXAMPLES is off)";
#else
  struct Case {
    const char* name;
    // A non-empty value must end in a blank, as the next assignment is appended directly to it.
    const char* env;
    bool tune;
  } cases[] = {{"with the tune", "", true},
               {"without a SoundFont", "KIV_SOUNDFONT=/nonexistent.sf2 ", false}};
  for (const Case& c : cases) {
    kivtest::TempDir tmp;
    fs::path wav = tmp.path() / "heard.wav";
    kivtest::CommandResult run = kivtest::RunHeadless(
        KIV_DEMO_EXE, tmp.path(), std::string(c.env) + "SDL_AUDIODRIVER=dummy KIV_AUDIO_CAPTURE='" + wav.string() + "'",
        "--music midi --frames 240 --out shots");
    ASSERT_EQ(0, run.exitCode) << c.name << "\n" << run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("score (\\d+)"))) << run.out;
    int score = std::stoi(m[1]);
    Recording r = ReadCapture(wav);
    ASSERT_GT(r.rate, 0) << c.name << ": no capture file";
    // More than one second of samples also keeps the peak window below inside the recording.
    ASSERT_GT(r.left.size(), size_t(r.rate)) << c.name << ": about four seconds were played";
    float firstSecond = kivtest::Peak(r.left, 0, size_t(r.rate));
    if (c.tune) {
      EXPECT_GT(firstSecond, 0.02f) << "the tune plays from the start";
    } else {
      EXPECT_NE(std::string::npos, run.out.find("some sound is left out")) << run.out;
      // Without the tune only the chimes sound, one burst per catch.
      ASSERT_GT(score, 0) << "the autopilot caught nothing";
      int bursts = 0;
      long at = 0;
      while ((at = kivtest::FirstAbove(r.left, 0.05f, size_t(at))) >= 0) {
        ++bursts;
        // At 44100 Hz this skips 17640 samples, so one chime's ringing is not counted twice.
        at += long(r.rate * 2 / 5);  // a chime rings for about a third of a second
      }
      EXPECT_GE(bursts, 1);
      // Catches less than 0.4 seconds apart merge into one burst, so the score is only an upper
      // bound.
      EXPECT_LE(bursts, score) << "more chimes than catches";
    }
  }
#endif
}

}  // namespace
