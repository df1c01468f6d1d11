// Files the decoder must refuse or survive: the shared corpus, damaged and
// fuzzed copies of a good file, and a long file read in bounded memory.
#include <kiv_test.h>
#include <ogg_files.h>
#include <stream.h>

#include <gtest/gtest.h>
#include <ogg/ogg.h>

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

// The pages of a well-formed file, as [offset, size) pairs.
std::vector<std::pair<size_t, size_t>> Pages(const std::vector<uint8_t>& b) {
  std::vector<std::pair<size_t, size_t>> pages;
  for (size_t at = 0; at + 27 <= b.size();) {
    size_t n = 27 + b[at + 26];
    for (size_t i = 0; i < b[at + 26]; ++i) n += b[at + 27 + i];
    pages.push_back({at, n});
    at += n;
  }
  return pages;
}

// A copy of page `page` of `from` with another serial number (and a
// checksum to match), appended to `to`.
void AppendPage(std::vector<uint8_t>* to, const std::vector<uint8_t>& from,
                std::pair<size_t, size_t> page, uint32_t serial) {
  std::vector<uint8_t> p(from.begin() + ptrdiff_t(page.first),
                         from.begin() + ptrdiff_t(page.first + page.second));
  for (int i = 0; i < 4; ++i) p[size_t(14 + i)] = uint8_t(serial >> (8 * i));
  ogg_page og{p.data(), long(27 + p[26]), p.data() + 27 + p[26], long(p.size() - 27 - p[26])};
  ogg_page_checksum_set(&og);
  to->insert(to->end(), p.begin(), p.end());
}

uint32_t Serial(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at + 14]) | uint32_t(b[at + 15]) << 8 | uint32_t(b[at + 16]) << 16 |
         uint32_t(b[at + 17]) << 24;
}

// A page of a stream that is not one of the current part's (an earlier
// part's, or one never begun), or one out of its stream's page order, ends
// the file: the decoder stays on the chain before it.
TEST(DamagedOgg, PageOutsideTheCurrentPartEndsTheFile) {
  const int rate = 22050, framesA = rate * 3, framesB = rate;
  std::vector<uint8_t> a = kivtest::OggBytes({{rate, 2, Tone(framesA, rate), {}}});
  std::vector<uint8_t> made = kivtest::OggBytes({{rate, 2, Tone(framesB, rate), {}}});
  auto pa = Pages(a);
  ASSERT_GE(pa.size(), 4u);
  uint32_t serialA = Serial(a, 0);
  // The second part under a serial number of its own.
  std::vector<uint8_t> b;
  for (auto page : Pages(made)) AppendPage(&b, made, page, serialA + 1);
  auto pb = Pages(b);
  ASSERT_GE(pb.size(), 3u);
  std::vector<uint8_t> chain = a;
  chain.insert(chain.end(), b.begin(), b.end());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t frames;
  };
  std::vector<Case> cases;
  cases.push_back({"the chain as made", chain, framesA + framesB});
  for (size_t page : {size_t(2), pa.size() - 2, pa.size() - 1}) {
    Case c{"a page of the first part after the second", chain, framesA + framesB};
    AppendPage(&c.bytes, a, pa[page], serialA);
    cases.push_back(c);
  }
  {
    Case c{"a page of a stream never begun", chain, framesA + framesB};
    AppendPage(&c.bytes, a, pa[pa.size() - 2], serialA ^ 0x5a5a5a5a);
    cases.push_back(c);
  }
  {
    Case c{"a page of the second part repeated", chain, framesA + framesB};
    AppendPage(&c.bytes, b, pb[pb.size() - 1], serialA + 1);
    cases.push_back(c);
  }
  {
    // The first part loses a page: it ends before the page after the hole.
    auto lost = pa[pa.size() - 2];
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | a[pa[pa.size() - 3].first + 6 + size_t(i)];
    Case c{"a page of the first part lost", a, granule};
    c.bytes.erase(c.bytes.begin() + ptrdiff_t(lost.first), c.bytes.begin() + ptrdiff_t(lost.first + lost.second));
    cases.push_back(c);
  }
  {
    // Within the second part, after its headers: its audio is lost.
    Case c{"a page of the first part among the second's", a, framesA};
    c.bytes.insert(c.bytes.end(), b.begin(), b.begin() + ptrdiff_t(pb[2].first));
    AppendPage(&c.bytes, a, pa[pa.size() - 2], serialA);
    c.bytes.insert(c.bytes.end(), b.begin() + ptrdiff_t(pb[2].first), b.end());
    cases.push_back(c);
  }
  kivtest::TempDir dir;
  fs::path p = dir.path() / "f.ogg";
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(p, c.bytes);
    auto s = Stream::Open(p.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Length(), c.frames);
    std::vector<float> buf(4096 * 2);
    int64_t total = 0;
    for (int n; (n = s->Read(buf.data(), 4096)) > 0;) total += n;
    EXPECT_EQ(total, c.frames);
    EXPECT_TRUE(s->Ended());
  }
}

// Files the fuzzer made that crashed libogg on such pages: refused, or
// played (twice, as a rewound stream is) to a clean end.
TEST(DamagedOgg, PagesOutOfPlaceDoNotCrash) {
  for (const char* name : {"earlier_stream_after_next_part_1.ogg", "earlier_stream_after_next_part_2.ogg",
                           "repeated_page_of_multiplexed_stream.ogg"}) {
    SCOPED_TRACE(name);
    fs::path p = kivtest::DataDir() / "vox" / name;
    ASSERT_TRUE(fs::exists(p));
    auto s = Stream::Open(p.c_str());
    if (!s) continue;
    std::vector<float> buf(4096 * 2);
    for (int round = 0; round < 2; ++round) {
      int64_t total = 0;
      for (int n; (n = s->Read(buf.data(), 4096)) > 0;) {
        total += n;
        for (int i = 0; i < n * 2; ++i) ASSERT_TRUE(buf[size_t(i)] >= -1.0f && buf[size_t(i)] <= 1.0f);
      }
      EXPECT_TRUE(s->Ended());
      EXPECT_LE(total, s->Length());
      if (!s->Rewind()) break;
    }
  }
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
