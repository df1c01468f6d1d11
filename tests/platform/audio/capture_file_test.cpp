// KIV_AUDIO_CAPTURE=file.wav: what the mixer played, written for a person to
// listen to. The file is complete when the program ends, so a child process
// of this test program plays and the test reads what it left.
#include "dmusic_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace kivtest;

namespace {

class CaptureFileChild : public DirectMusicTest {};

// Run only by the test below, in a process of its own.
TEST_F(CaptureFileChild, DISABLED_PlaysATone) {
  IDirectMusicSegment8* seg = Segment(Tone("tone.wav", 750, 0.4, 0.5f, 22050));
  ASSERT_NE(nullptr, seg);
  ASSERT_EQ(S_OK, PlaySecondary(seg));
  ASSERT_TRUE(kiv::automation::WaitAudioSilent(3000));
  seg->Release();
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(CaptureFile, HoldsWhatWasPlayedAsAFloatWave) {
  TempDir dir;
  auto file = dir.path() / "heard.wav";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  CommandResult r = RunCommand("KIV_AUDIO_CAPTURE='" + file.string() + "' '" + self +
                               "' --gtest_also_run_disabled_tests "
                               "--gtest_filter=CaptureFileChild.DISABLED_PlaysATone >/dev/null 2>&1");
  ASSERT_EQ(0, r.exitCode);
  std::ifstream in(file, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(b.size(), 46u);
  ASSERT_EQ("RIFF", b.substr(0, 4));
  ASSERT_EQ("WAVEfmt ", b.substr(8, 8));
  EXPECT_EQ(b.size() - 8, Le32(b, 4));
  EXPECT_EQ(3, b[20]) << "IEEE float";
  EXPECT_EQ(2, b[22]) << "stereo";
  uint32_t rate = Le32(b, 24);
  size_t fmtLen = Le32(b, 16);
  size_t data = 20 + fmtLen;
  ASSERT_EQ("data", b.substr(data, 4));
  uint32_t bytes = Le32(b, data + 4);
  ASSERT_EQ(b.size() - data - 8, bytes);
  std::vector<float> stereo(bytes / 4);
  std::memcpy(stereo.data(), b.data() + data + 8, bytes);
  std::vector<float> left = Channel(stereo, 0);
  long first = FirstAbove(left, 0.01f), last = LastAbove(left, 0.01f);
  ASSERT_GE(first, 0) << "the file holds silence only";
  EXPECT_NEAR(0.4 * rate, double(last - first), 0.01 * rate);
  EXPECT_NEAR(750, ZeroCrossingHz(left, size_t(first), size_t(last), int(rate)), 7.5);
}

}  // namespace
