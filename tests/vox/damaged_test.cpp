// Files the decoder must refuse or survive: the shared corpus, damaged and
// fuzzed copies of a good file, and a long file read in bounded memory.
#include <kiv_test.h>
#include <ogg_files.h>
#include <stream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using kiv::vox::Stream;

namespace {

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Opens and plays a file once through; every sample in -1..1. False when
// refused. A stream that does not end within `limitFrames` fails the test.
bool PlayThrough(const fs::path& p, size_t limitFrames = 20'000'000) {
  auto s = Stream::Open(p.c_str());
  if (!s) return false;
  std::vector<float> buf(2048 * 2);
  size_t total = 0;
  for (;;) {
    int n = s->Read(buf.data(), 2048);
    for (int i = 0; i < n * 2; ++i) {
      if (!(buf[size_t(i)] >= -1.0f && buf[size_t(i)] <= 1.0f)) {
        ADD_FAILURE() << p << ": sample out of range";
        return true;
      }
    }
    total += size_t(n);
    if (n < 2048) break;
    if (total > limitFrames) {
      ADD_FAILURE() << p << ": does not end";
      break;
    }
  }
  EXPECT_TRUE(s->Ended());
  return true;
}

// A gliding tone, so that the audio pages outweigh the headers.
std::vector<float> Tone(int frames, int rate) {
  std::vector<float> s(size_t(frames) * 2);
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    phase += 2 * M_PI * (200.0 + 3000.0 * i / frames) / rate;
    s[2 * size_t(i)] = 0.4f * float(std::sin(phase));
    s[2 * size_t(i) + 1] = 0.3f * float(std::cos(phase * 1.5));
  }
  return s;
}

TEST(DamagedOgg, CorpusFilesPlayOrAreRefused) {
  KIV_REQUIRE_CORPUS();
  fs::path dir = kivtest::CorpusDir() / "audio" / "ogg";
  if (!fs::exists(dir)) GTEST_SKIP() << "no Ogg files in the corpus at " << dir;
  int played = 0, refused = 0;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension().string();
    if (ext != ".ogg" && ext != ".oga") continue;
    SCOPED_TRACE(e.path().string());
    (PlayThrough(e.path()) ? played : refused)++;
  }
  // The corpus holds ordinary music files and broken ones.
  EXPECT_GT(played, 5);
  EXPECT_GT(refused, 0);
  std::printf("corpus: %d played, %d refused\n", played, refused);
}

TEST(DamagedOgg, NotVorbisIsRefused) {
  kivtest::TempDir dir;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"capture pattern only", {'O', 'g', 'g', 'S', 0, 2, 0, 0}},
      {"wave header", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}},
  };
  for (auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    WriteBytes(dir.path() / "f.ogg", bytes);
    EXPECT_FALSE(Stream::Open((dir.path() / "f.ogg").c_str()));
  }
  EXPECT_FALSE(Stream::Open((dir.path() / "missing.ogg").c_str()));
  EXPECT_FALSE(Stream::Open(dir.path().c_str()));  // a folder
  EXPECT_FALSE(Stream::Open(""));
  EXPECT_FALSE(Stream::Open(nullptr));
}

TEST(DamagedOgg, TruncatedAndMutatedCopiesNeverCrashOrHang) {
  kivtest::TempDir dir;
  const std::vector<uint8_t> good = kivtest::OggBytes({{44100, 2, Tone(44100 * 3, 44100), {{"LOOPSTART", "1000"}}}}, 0.5f);
  fs::path p = dir.path() / "bad.ogg";
  WriteBytes(p, good);
  ASSERT_TRUE(PlayThrough(p)) << "the undamaged file must play";
  int opened = 0, runs = 0;
  // Every cut through the headers, then coarser cuts through the audio.
  for (size_t cut = 0; cut < good.size(); cut += cut < 4200 ? 37 : 1999) {
    WriteBytes(p, {good.begin(), good.begin() + ptrdiff_t(cut)});
    opened += PlayThrough(p);
    ++runs;
  }
  std::mt19937 rng(20261226);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> b = good;
    int flips = 1 + int(rng() % 16);
    for (int i = 0; i < flips; ++i) {
      // Most damage near the headers, where the decoder sets itself up.
      size_t at = (round % 2 ? rng() % std::min<size_t>(b.size(), 4000) : rng() % b.size());
      b[at] = uint8_t(rng());
    }
    WriteBytes(p, b);
    opened += PlayThrough(p);
    ++runs;
  }
  std::printf("damaged copies: %d of %d opened\n", opened, runs);
  // Some damage is survivable (audio packets), some is not (headers).
  EXPECT_GT(opened, 0);
  EXPECT_LT(opened, runs);
}

TEST(LongOgg, TenMinutesDecodeInBoundedMemory) {
  kivtest::TempDir dir;
  fs::path p = dir.path() / "long.ogg";
  const int rate = 44100, seconds = 600;
  kivtest::WriteOggGenerated(p, rate, 2, int64_t(rate) * seconds, [](int64_t i, int c) {
    return 0.3f * float(std::sin(double(i) * (c ? 0.031 : 0.057)));
  }, -0.1f);
  const size_t before = kivtest::ResidentBytes();
  auto s = Stream::Open(p.c_str());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Length(), int64_t(rate) * seconds);
  s->SetLoops(1);  // and a join back to the start
  std::vector<float> buf(4096 * 2);
  int64_t total = 0;
  size_t peak = 0;
  for (int n; (n = s->Read(buf.data(), 4096)) > 0;) {
    total += n;
    if (total % (rate * 10) < 4096) peak = std::max(peak, kivtest::ResidentBytes());
  }
  EXPECT_EQ(total, 2 * int64_t(rate) * seconds);
  const size_t grown = peak > before ? peak - before : 0;
  EXPECT_LT(grown, size_t(4) << 20) << "resident memory grew by " << grown << " bytes";
}

}  // namespace
