// Every wave and MIDI file of the shared corpus loads or is refused with its
// result; loaded waves decode as sox decodes them; damaged and cut files
// never crash.
#include "../audio/dmusic_fixture.h"

#include "platform/audio/midi_file.h"
#include "platform/audio/wav_reader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

using namespace kivtest;
namespace fs = std::filesystem;
namespace pa = kiv::platform::audio;

namespace {

constexpr HRESULT kOpen = DMUS_E_LOADER_FAILEDOPEN;
constexpr HRESULT kFormat = DMUS_E_LOADER_FORMATNOTSUPPORTED;
constexpr HRESULT kDamaged = DMUS_E_UNSUPPORTED_STREAM;

// Files refused, by path under the corpus; every other wave and MIDI file loads.
const std::map<std::string, HRESULT> kRefused = {
    // Fuzzer reproducers and cut files: damaged.
    {"audio/wav/hound/fuzz/crash-24728523ef4be15c838293b676f6853e73723bf4.wav", kDamaged},
    {"audio/wav/hound/fuzz/crash-b8447179832529c48f9c6bf17feab6337bbc78ea.wav", kDamaged},
    {"audio/wav/hound/fuzz/crash-cbd757427cea12bd8a21f86cd8cf74d98ce56bee.wav", kDamaged},
    {"audio/wav/hound/fuzz/crash-e5471f5b58397287b509db7d026e95f1724454f5.wav", kDamaged},
    {"audio/wav/hound/fuzz/crash-e879de4eb4d206c59e21f0e01def16457af80fdc.wav", kDamaged},
    {"audio/wav/hound/fuzz/oom-48ae4cd061ff8578ad3f23dc87624bd365cf5216.wav", kDamaged},
    {"audio/wav/scipy/test-44100Hz-le-1ch-4bytes-early-eof-no-data.wav", kDamaged},
    {"audio/wav/scipy/test-44100Hz-le-1ch-4bytes-early-eof.wav", kDamaged},
    {"audio/wav/scipy/test-44100Hz-le-1ch-4bytes-incomplete-chunk.wav", kDamaged},
    {"audio/wav/taglib/invalid-chunk.wav", kDamaged},
    {"audio/wav/taglib/segfault.wav", kDamaged},
    // Containers we do not read: big-endian RIFX and RF64.
    {"audio/wav/scipy/test-44100Hz-2ch-32bit-float-be.wav", kFormat},
    {"audio/wav/scipy/test-44100Hz-be-1ch-4bytes.wav", kFormat},
    {"audio/wav/scipy/test-44100Hz-le-1ch-4bytes-rf64.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-be-3ch-5S-24bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-24bit-rf64.wav", kFormat},
    {"audio/wav/taglib/rf64.wav", kFormat},
    {"audio/wav/wavefile/RIFX-16bit-mono.wav", kFormat},
    // More than two channels.
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-24bit-inconsistent.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-24bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-36bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-45bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-53bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-3ch-5S-64bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-4ch-9S-12bit.wav", kFormat},
    {"audio/wav/scipy/test-8000Hz-le-5ch-9S-5bit.wav", kFormat},
    // MIDI: type 2, not MIDI at all.
    {"midi/midi/test-2-tracks-type-2.mid", kFormat},
    {"midi/midi/test-empty-file.mid", kFormat},
    {"midi/midi/test-not-a-midi-file.mid", kFormat},
    {"midi/midi/test-syx-7e-06-01-id-request.syx", kFormat},
    // MIDI: a track cut short and messages that have no place in a file.
    {"midi/midi/test-corrupt-file-missing-byte.mid", kDamaged},
    {"midi/midi/test-illegal-message-all.mid", kDamaged},
    {"midi/midi/test-illegal-message-f1-xx.mid", kDamaged},
    {"midi/midi/test-illegal-message-f2-xx-xx.mid", kDamaged},
    {"midi/midi/test-illegal-message-f3-xx.mid", kDamaged},
    {"midi/midi/test-illegal-message-f4.mid", kDamaged},
    {"midi/midi/test-illegal-message-f5.mid", kDamaged},
    {"midi/midi/test-illegal-message-f6.mid", kDamaged},
    {"midi/midi/test-illegal-message-f8.mid", kDamaged},
    {"midi/midi/test-illegal-message-f9.mid", kDamaged},
    {"midi/midi/test-illegal-message-fa.mid", kDamaged},
    {"midi/midi/test-illegal-message-fb.mid", kDamaged},
    {"midi/midi/test-illegal-message-fc.mid", kDamaged},
    {"midi/midi/test-illegal-message-fd.mid", kDamaged},
    {"midi/midi/test-illegal-message-fe.mid", kDamaged},
};

std::vector<fs::path> SoundFiles(const fs::path& root) {
  std::vector<fs::path> files;
  for (const char* sub : {"audio/wav", "midi"})
    for (auto& e : fs::recursive_directory_iterator(root / sub)) {
      auto ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".wav" || ext == ".mid" || ext == ".syx"))
        files.push_back(e.path());
    }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

class CorpusTest : public DirectMusicTest {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "test corpus not found: set KIV_CORPUS_DIR";
    DirectMusicTest::SetUp();
  }
};

TEST_F(CorpusTest, EveryFileLoadsOrIsRefusedWithItsResult) {
  fs::path root = CorpusDir();
  auto files = SoundFiles(root);
  ASSERT_GT(files.size(), 100u);
  size_t refused = 0;
  for (const fs::path& p : files) {
    std::string rel = p.lexically_relative(root).generic_string();
    auto it = kRefused.find(rel);
    HRESULT want = it == kRefused.end() ? S_OK : it->second;
    IDirectMusicSegment8* seg = nullptr;
    HRESULT hr = LoadFile(p, &seg);
    EXPECT_EQ(want, hr) << rel;
    if (hr != S_OK) {
      EXPECT_EQ(nullptr, seg) << rel;
      ++refused;
      continue;
    }
    ASSERT_NE(nullptr, seg) << rel;
    EXPECT_EQ(S_OK, seg->Download(perf)) << rel;
    seg->Release();
  }
  EXPECT_EQ(kRefused.size(), refused) << "a file of the table is missing from the corpus";
}

// sox as the second decoder: every wave we load must decode to its samples.
TEST_F(CorpusTest, LoadedWavesDecodeAsSoxDecodesThem) {
  if (RunCommand("command -v sox").exitCode != 0) GTEST_SKIP() << "sox is not installed";
  fs::path root = CorpusDir();
  int compared = 0;
  for (const fs::path& p : SoundFiles(root)) {
    if (p.extension() != ".wav") continue;
    std::vector<uint8_t> b = Bytes(p);
    pa::DecodedSound ours;
    std::string why;
    if (pa::DecodeWave(b.data(), b.size(), ours, why) != S_OK) continue;
    // sox reads 24-bit samples packed here, ignoring the 4-byte blocks the
    // format chunk gives them.
    if (p.filename() == "pcmwaveformat-24bit-4byte-48kHz-stereo.wav") continue;
    CommandResult sox = RunCommand("sox -V0 '" + p.string() + "' -t raw -e floating-point -b 32 - 2>/dev/null");
    if (sox.exitCode != 0 || sox.out.empty()) continue;  // a file sox does not read
    std::vector<float> ref(sox.out.size() / 4);
    std::memcpy(ref.data(), sox.out.data(), ref.size() * 4);
    std::string rel = p.lexically_relative(root).generic_string();
    // sox decodes ADPCM to the end of the last block; we stop where the fact
    // chunk says the sound ends.
    ASSERT_LE(ours.samples.size(), ref.size()) << rel;
    ASSERT_LT(ref.size() - ours.samples.size(), 2048u) << rel;
    float worst = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i) worst = std::max(worst, std::fabs(ref[i] - ours.samples[i]));
    EXPECT_LT(worst, 1.0f / 64) << rel;  // 8-bit files differ by rounding only
    ++compared;
  }
  EXPECT_GT(compared, 30);
}

// MS and IMA ADPCM made by sox from a known tone: our decode follows sox's.
TEST_F(CorpusTest, AdpcmDecodesAsSoxDecodesIt) {
  if (RunCommand("command -v sox").exitCode != 0) GTEST_SKIP() << "sox is not installed";
  for (int channels : {1, 2}) {
    auto src = dir.path() / "tone.wav";
    WriteWave(src, 22050, channels, WaveEncoding::Pcm16, Sine(440, 0.5, 22050, 0.6f, channels));
    for (const char* enc : {"ms-adpcm", "ima-adpcm"}) {
      auto coded = dir.path() / (std::string(enc) + ".wav");
      ASSERT_EQ(0, RunCommand("sox -V0 '" + src.string() + "' -e " + enc + " '" + coded.string() + "'").exitCode);
      CommandResult sox = RunCommand("sox -V0 '" + coded.string() + "' -t raw -e floating-point -b 32 -");
      std::vector<float> ref(sox.out.size() / 4);
      std::memcpy(ref.data(), sox.out.data(), ref.size() * 4);
      std::vector<uint8_t> b = Bytes(coded);
      pa::DecodedSound ours;
      std::string why;
      ASSERT_EQ(S_OK, pa::DecodeWave(b.data(), b.size(), ours, why)) << enc << ": " << why;
      EXPECT_EQ(channels, ours.channels);
      // As long as the tone (the fact chunk's count), where sox gives whole blocks.
      EXPECT_EQ(size_t(11025 * channels), ours.samples.size()) << enc;
      ASSERT_LE(ours.samples.size(), ref.size()) << enc;
      float worst = 0;
      for (size_t i = 0; i < ours.samples.size(); ++i) worst = std::max(worst, std::fabs(ref[i] - ours.samples[i]));
      EXPECT_LT(worst, 1e-3f) << enc << " " << channels;
    }
  }
}

// Every loadable file cut short and with bytes changed: a result, never a crash.
TEST_F(CorpusTest, CutAndChangedFilesNeverCrash) {
  fs::path root = CorpusDir();
  std::mt19937 rng(20240601);
  int tried = 0;
  for (const fs::path& p : SoundFiles(root)) {
    std::vector<uint8_t> b = Bytes(p);
    if (b.size() > 64 * 1024) continue;  // the small ones are enough and stay quick
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> m = b;
      if (round < 6 && !m.empty()) {
        m.resize(std::uniform_int_distribution<size_t>(0, m.size() - 1)(rng));
      } else {
        for (int k = 0; k < 8 && !m.empty(); ++k)
          m[std::uniform_int_distribution<size_t>(0, m.size() - 1)(rng)] = uint8_t(rng());
      }
      std::string why;
      HRESULT hr;
      if (pa::LooksLikeWave(m.data(), m.size())) {
        pa::DecodedSound d;
        hr = pa::DecodeWave(m.data(), m.size(), d, why);
        if (hr == S_OK) EXPECT_TRUE(d.channels == 1 || d.channels == 2);
      } else {
        pa::MidiSong s;
        hr = pa::ParseMidi(m.data(), m.size(), s, why);
        if (hr == S_OK) EXPECT_LE(s.lengthSeconds, 6 * 3600.0);
      }
      EXPECT_TRUE(hr == S_OK || hr == kFormat || hr == kDamaged) << p << " round " << round;
      ++tried;
    }
  }
  EXPECT_GT(tried, 1000);
}

TEST_F(CorpusTest, MissingFilesAndFoldersCannotBeOpened) {
  IDirectMusicSegment8* seg = nullptr;
  EXPECT_EQ(kOpen, LoadFile(CorpusDir() / "audio/wav/no-such-file.wav", &seg));
  EXPECT_EQ(kOpen, LoadFile(CorpusDir() / "audio/wav", &seg));
  EXPECT_EQ(nullptr, seg);
}

}  // namespace
