// The decoder behind the plug-in, driven without the mixer: passes and their
// joins, loop regions from the comments, chains, damaged input and memory.
#include <audio_signal.h>
#include <kiv_test.h>
#include <ogg_files.h>
#include <resample.h>
#include <stream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using kiv::vox::Stream;
using kiv::vox::Upsampler;
using kivtest::OggPart;

namespace {

// Channel c sounds at hz * (c + 1), so the right channel is an octave above the left and a swap of
// the two is noticed.
std::vector<float> Tone(double hz, int frames, int rate, int channels, float amp = 0.5f) {
  std::vector<float> s(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[size_t(i) * size_t(channels) + size_t(c)] =
          amp * float(std::sin(2 * M_PI * hz * (c + 1) * i / rate));
  return s;
}

// Everything the stream makes, read in slices of `chunk` frames; stops after
// `limit` frames so that a stream that never ends fails instead of hanging.
std::vector<float> ReadAll(Stream& s, int chunk, size_t limit = 50'000'000) {
  std::vector<float> out;
  std::vector<float> buf(size_t(chunk) * 2);
  while (out.size() / 2 < limit) {
    int n = s.Read(buf.data(), chunk);
    out.insert(out.end(), buf.begin(), buf.begin() + ptrdiff_t(n) * 2);
    // A slice that comes back short means the stream has ended. When the length is a multiple of
    // `chunk`, the end shows only in one more read that returns nothing.
    if (n < chunk) break;
  }
  return out;
}

// Takes the half-open range from `from` up to but not including `to`, both in frames; the factor 2
// turns them into float positions. The caller keeps both within the decode.
std::vector<float> Frames(const std::vector<float>& stereo, int64_t from, int64_t to) {
  return {stereo.begin() + from * 2, stereo.begin() + to * 2};
}

void Append(std::vector<float>& a, const std::vector<float>& b) { a.insert(a.end(), b.begin(), b.end()); }

// Exact equality, reported at the first frame that differs.
::testing::AssertionResult SameFrames(const std::vector<float>& got, const std::vector<float>& want) {
  // Lengths are compared first, so the loop can index both vectors, and a lost or doubled frame at
  // a join is reported as a wrong length.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "got " << got.size() / 2 << " frames, want " << want.size() / 2;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << "frame " << i / 2 << " differs: " << got[i] << " vs " << want[i];
  return ::testing::AssertionSuccess();
}

// Gives each test a temporary directory for its Ogg files. The tests open streams directly, so no
// module and no sound output take part.
class StreamTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& name, const std::vector<OggPart>& parts) {
    fs::path p = dir.path() / name;
    kivtest::WriteOgg(p, parts);
    return p;
  }
  kivtest::TempDir dir;
};

struct PassCase {
  const char* name;
  std::vector<OggPart> parts;
  // Counts the passes after the first: 0 plays the file once, 2 plays it three times.
  int loops;
  // Frames asked for in each read. Sizes that do not divide the file make a read span a join: with
  // 777 on 20000 frames, the 26th slice takes 575 frames from one pass and 202 from the next.
  int chunk;
};

TEST_F(StreamTest, EveryPassJoinsTheNextAsTheFileDecodesStraightThrough) {
  const std::vector<PassCase> cases = {
      {"mono 44.1 kHz, once", {{44100, 1, Tone(440, 20000, 44100, 1), {}}}, 0, 4096},
      {"mono 44.1 kHz, three passes", {{44100, 1, Tone(440, 20000, 44100, 1), {}}}, 2, 777},
      {"stereo 48 kHz, four passes", {{48000, 2, Tone(300, 12345, 48000, 2), {}}}, 3, 1000},
      {"8 kHz, slices of one frame", {{8000, 1, Tone(200, 3000, 8000, 1), {}}}, 1, 1},
      {"chain of a mono and a stereo part",
       {{32000, 1, Tone(500, 9000, 32000, 1), {}}, {32000, 2, Tone(700, 7000, 32000, 2), {}}}, 2, 999},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = Make("pass.ogg", c.parts);
    std::vector<float> once = kivtest::DecodeOggStereo(file);
    ASSERT_FALSE(once.empty());
    auto s = Stream::Open(file.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Rate(), c.parts[0].rate);
    // Length counts frames, while the decode holds two floats for each, mono parts included.
    EXPECT_EQ(s->Length() * 2, int64_t(once.size()));
    s->SetLoops(c.loops);
    std::vector<float> want;
    for (int i = 0; i <= c.loops; ++i) Append(want, once);
    // The comparison is exact, without a tolerance: a loop must neither drop, repeat nor alter a
    // single sample where two passes meet.
    EXPECT_TRUE(SameFrames(ReadAll(*s, c.chunk), want));
    EXPECT_TRUE(s->Ended());
    // A new play after a rewind starts again from the first sample.
    ASSERT_TRUE(s->Rewind());
    s->SetLoops(0);
    EXPECT_TRUE(SameFrames(ReadAll(*s, 4096), once));
  }
}

struct LoopCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> comments;
  // Both are in frames of the file. For comments that are to be ignored the region is the whole
  // file, from 0 to -1.
  int64_t start, end;  // the region expected; end -1: the file's end
};

TEST_F(StreamTest, LoopCommentsMakeLaterPassesStartAtLoopStartAndTheLastPlayOnToTheEnd) {
  const int frames = 30000;
  const std::vector<LoopCase> cases = {
      {"LOOPSTART alone loops to the end", {{"LOOPSTART", "12000"}}, 12000, -1},
      {"LOOPSTART and LOOPLENGTH", {{"LOOPSTART", "5000"}, {"LOOPLENGTH", "15000"}}, 5000, 20000},
      {"LOOPSTART and LOOPEND, names in lower case", {{"loopstart", "7000"}, {"loopend", "25000"}}, 7000, 25000},
      {"LOOPLENGTH past the end is cut at the end", {{"LOOPSTART", "100"}, {"LOOPLENGTH", "99999999"}}, 100, -1},
      {"LOOPSTART past the end is ignored", {{"LOOPSTART", "40000"}}, 0, -1},
      {"LOOPEND before LOOPSTART is ignored", {{"LOOPSTART", "9000"}, {"LOOPEND", "8000"}}, 0, -1},
      {"a value that is not a number is ignored", {{"LOOPSTART", "12x"}}, 0, -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = Make("loop.ogg", {{44100, 2, Tone(440, frames, 44100, 2), c.comments}});
    std::vector<float> once = kivtest::DecodeOggStereo(file);
    const int64_t len = int64_t(once.size() / 2);
    const int64_t end = c.end < 0 ? len : c.end;
    auto s = Stream::Open(file.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->LoopStart(), c.start);
    EXPECT_EQ(s->LoopEnd(), end);
    s->SetLoops(2);
    // The first pass runs from the file's start to the loop's end, the middle one covers only the
    // loop, and the last goes on past the loop's end to the end of the file. For a loop from 5000
    // to 20000 in 30000 frames that is 20000 + 15000 + 25000 = 60000 frames.
    std::vector<float> want = Frames(once, 0, end);
    Append(want, Frames(once, c.start, end));
    Append(want, Frames(once, c.start, len));
    EXPECT_TRUE(SameFrames(ReadAll(*s, 1500), want));
  }
}

TEST_F(StreamTest, NegativeCountLoopsUntilSetToZeroThenEndsAfterThatPass) {
  fs::path file = Make("inf.ogg", {{22050, 1, Tone(330, 5000, 22050, 1), {}}});
  std::vector<float> once = kivtest::DecodeOggStereo(file);
  const size_t len = once.size() / 2;
  auto s = Stream::Open(file.c_str());
  ASSERT_TRUE(s);
  s->SetLoops(-1);
  std::vector<float> buf(len * 2);
  // Ten whole passes and a half: still going.
  for (int i = 0; i < 21; ++i) ASSERT_EQ(s->Read(buf.data(), int(len / 2)), int(len / 2));
  // Set in the middle of a pass. Without it the stream would not end, and ReadAll would stop only
  // at its limit.
  s->SetLoops(0);
  std::vector<float> rest = ReadAll(*s, 333);
  // Where the count was set, the pass in progress runs to its end.
  size_t done = (21 * (len / 2)) % len;
  EXPECT_TRUE(SameFrames(rest, Frames(once, int64_t(done), int64_t(len))));
}

// What a stream of the chain `parts` (decoded straight through: `once`)
// makes at `rate`: the frames in playing order, each stretch of one lower
// rate raised through one run of the upsampler, joins between passes and all.
std::vector<float> PlayingOrder(const std::vector<OggPart>& parts, const std::vector<float>& once, int rate,
                                int64_t loopStart, int loops) {
  struct Stretch {
    int rate;
    std::vector<float> frames;
  };
  std::vector<Stretch> runs;
  // Cuts the range at the borders between parts and adds each piece to the last run when the rate
  // is the same, or else opens a new one. Since `runs` lives on between calls, the end of one pass
  // and the start of the next become a single run when their rates agree.
  auto take = [&](int64_t from, int64_t to) {
    int64_t partStart = 0;
    for (const OggPart& p : parts) {
      // Part borders are counted in each part's own frames, which is how the straight decode lays
      // them out.
      int64_t partEnd = partStart + int64_t(p.samples.size()) / p.channels;
      int64_t a = std::max(from, partStart), b = std::min(to, partEnd);
      if (a < b) {
        if (runs.empty() || runs.back().rate != p.rate) runs.push_back({p.rate, {}});
        Append(runs.back().frames, Frames(once, a, b));
      }
      partStart = partEnd;
    }
  };
  const int64_t length = int64_t(once.size() / 2);
  take(0, length);
  for (int i = 0; i < loops; ++i) take(loopStart, length);
  std::vector<float> out;
  for (Stretch& run : runs) {
    // Runs already at the stream's rate are copied as they are, so they must come out of the
    // stream bit for bit as decoded.
    if (run.rate == rate) {
      Append(out, run.frames);
      continue;
    }
    // One upsampler takes the whole run. Starting afresh at a join between passes would put
    // silence at that edge in place of the neighbouring frames, and the samples around it would
    // differ.
    Upsampler u;
    u.Start(run.rate, rate);
    u.Put(run.frames.data(), int(run.frames.size() / 2));
    u.Finish();
    // Sized to hold the whole run in one Get: the division rounds down, so one is added. From
    // 16000 to 48000 that reserves four frames for each one put in, where three are made. Drained
    // then confirms that nothing was left behind.
    std::vector<float> buf(size_t(run.frames.size()) * size_t(rate / run.rate + 1) + 4);
    buf.resize(size_t(u.Get(buf.data(), int(buf.size() / 2))) * 2);
    EXPECT_TRUE(u.Drained());
    Append(out, buf);
  }
  return out;
}

struct MixedCase {
  const char* name;
  std::vector<OggPart> parts;
  // Counted in the file's own frames, while `frames` and `heard` count frames at the stream's
  // higher rate. In the last case 11060 lies 3060 frames into the second part, because the first
  // part holds 8000.
  int64_t loopStart;  // 0: the file loops from its start
  int loops;
  int chunk;
  int64_t frames;  // the stream makes, in all
  struct Heard {
    int64_t from, to;  // frames of the stream
    double hz;
  };
  // Each span begins and ends a little inside its part, so the pitch is measured away from the
  // joins.
  std::vector<Heard> heard;
};

TEST_F(StreamTest, ChainedPartsOfLowerRatesAreRaisedToTheHighestAndLoopAcrossTheChain) {
  // Takes the part by value, so the comment is added to a copy.
  auto withLoopStart = [](OggPart p, int64_t at) {
    p.comments = {{"LOOPSTART", std::to_string(at)}};
    return p;
  };
  const std::vector<MixedCase> cases = {
      {"22.05 kHz mono then 44.1 kHz stereo, twice",
       {{22050, 1, Tone(440, 11025, 22050, 1), {}}, {44100, 2, Tone(660, 22050, 44100, 2), {}}},
       0, 1, 1000, 2 * (22050 + 22050),
       {{300, 21700, 440}, {22400, 43800, 660}, {44400, 65800, 440}, {66500, 87900, 660}}},
      {"48 kHz, 16 kHz and 24 kHz parts, three times, one frame at a time",
       {{48000, 2, Tone(1000, 4800, 48000, 2), {}}, {16000, 1, Tone(700, 3200, 16000, 1), {}},
        {24000, 2, Tone(400, 2400, 24000, 2), {}}},
       0, 2, 1, 3 * (4800 + 9600 + 4800),
       {{200, 4600, 1000}, {5000, 14200, 700}, {14600, 19000, 400}, {19400, 23800, 1000}}},
      {"LOOPSTART inside a lower part: one run of it across the joins",
       // The loop, 2940 frames, holds a whole number of the tone's periods.
       {withLoopStart({44100, 2, Tone(500, 8000, 44100, 2), {}}, 11060), {22050, 1, Tone(300, 6000, 22050, 1), {}}},
       11060, 2, 777, 8000 + 2 * (6000 + 2940 + 2940),
       {{200, 7800, 500}, {8400, 31700, 300}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = Make("mixed.ogg", c.parts);
    std::vector<float> once = kivtest::DecodeOggStereo(file);
    int64_t frames = 0;
    int rate = 0;
    for (auto& p : c.parts) frames += int64_t(p.samples.size()) / p.channels, rate = std::max(rate, p.rate);
    ASSERT_EQ(int64_t(once.size() / 2), frames);
    auto s = Stream::Open(file.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Rate(), rate);
    // Length stays in file frames even when parts are raised: 11025 + 22050 gives 33075, although
    // one pass plays 44100 frames.
    EXPECT_EQ(s->Length(), frames);
    EXPECT_EQ(s->LoopStart(), c.loopStart);
    s->SetLoops(c.loops);
    std::vector<float> got = ReadAll(*s, c.chunk);
    EXPECT_TRUE(s->Ended());
    ASSERT_EQ(int64_t(got.size() / 2), c.frames);
    // The comparison above by count and the one below by pitch do not depend on PlayingOrder, so
    // they would still catch a mistake shared by the stream and this expected result.
    EXPECT_TRUE(SameFrames(got, PlayingOrder(c.parts, once, rate, c.loopStart, c.loops)));
    std::vector<float> left = kivtest::Channel(got, 0);
    for (auto& h : c.heard) {
      SCOPED_TRACE("frames " + std::to_string(h.from) + " to " + std::to_string(h.to));
      EXPECT_NEAR(kivtest::DominantHz(left, size_t(h.from), size_t(h.to), rate, 100, 3000), h.hz, 1.0);
    }
    // The second play of a stream is its first again.
    ASSERT_TRUE(s->Rewind());
    // The count is given again after the rewind, and the slice size differs from the first play,
    // so the result must not depend on how it is read.
    s->SetLoops(c.loops);
    EXPECT_TRUE(SameFrames(ReadAll(*s, 4096), got));
  }
}

// A null pointer stands for a comment that is absent. The end is start plus length, so 10 and 20
// give 10 to 30, or else the given end; a region reaching past the total is cut to it. A start is
// required, and spaces around a number are accepted.
TEST(LoopRegion, ParsesDecimalCountsOnly) {
  struct Case {
    const char *start, *length, *end;
    int64_t total;
    bool ok;
    int64_t s, e;
  };
  const Case cases[] = {
      {"10", nullptr, nullptr, 100, true, 10, 100},
      {" 10 ", "20", nullptr, 100, true, 10, 30},
      {"10", nullptr, "50", 100, true, 10, 50},
      {"10", "0", "50", 100, false, 0, 0},  // an empty loop is no loop
      {"0", nullptr, nullptr, 100, true, 0, 100},
      {"-5", nullptr, nullptr, 100, false, 0, 0},
      {"", nullptr, nullptr, 100, false, 0, 0},
      {"99999999999999999999999", nullptr, nullptr, 100, false, 0, 0},
      {"10", "9223372036854775000", nullptr, 100, true, 10, 100},  // cut at the end
      {"9223372036854775000", "9223372036854775000", nullptr, -1, false, 0, 0},  // overflows
      {nullptr, "20", "30", 100, false, 0, 0},
  };
  for (auto& c : cases) {
    // Null pointers are replaced by text first, because building a std::string from a null pointer
    // is undefined.
    SCOPED_TRACE(std::string(c.start ? c.start : "(none)") + "/" + (c.length ? c.length : "-") + "/" +
                 (c.end ? c.end : "-"));
    int64_t s = -1, e = -1;
    ASSERT_EQ(kiv::vox::LoopRegionFromComments(c.start, c.length, c.end, c.total, &s, &e), c.ok);
    // The region is compared only for accepted input; for refused input the case's 0, 0 are mere
    // fillers and nothing is asked of s and e.
    if (c.ok) {
      EXPECT_EQ(s, c.s);
      EXPECT_EQ(e, c.e);
    }
  }
}
}  // namespace
