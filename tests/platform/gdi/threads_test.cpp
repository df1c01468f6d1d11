// Fonts are shared by every caller with the same description, so two game
// objects on two threads may draw with one font at once: what each draws
// must be what one thread alone draws.
#include <gtest/gtest.h>

#include "canvas.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace fonttest;

namespace {

struct Job {
  int height;
  const char* face;
  const char* text;
};

const Job kJobs[] = {
    {12, "", "FPS : 59.9 フレーム"},
    {14, "MS Gothic", "Score 001234 ボス戦開始まで"},
    {20, "Arial", "The quick brown fox"},
    {14, "MS Mincho", "ウインドウは生存状態にありません。"},
};

Canvas DrawJob(const Job& j, bool cached) {
  auto f = Acquire(MakeLogFont(j.height, j.face));
  Canvas c(320, 40);
  if (!f) return c;
  RECT r{4, 4, 320, 40};
  auto t = c.target();
  if (cached)
    kiv::platform::gdi::DrawTextCached(*f, j.text, -1, &r, 0, 0xFFFFFFFF, &t);
  else
    kiv::platform::gdi::DrawTextUtf8(*f, j.text, -1, &r, 0, 0xFFFFFFFF, &t);
  return c;
}

// Kept lines may differ from direct drawing by one level where glyphs meet.
bool Alike(const Canvas& a, const Canvas& b) {
  for (size_t i = 0; i < a.px.size(); ++i)
    for (int shift : {16, 8, 0})
      if (std::abs(int((a.px[i] >> shift) & 0xFF) - int((b.px[i] >> shift) & 0xFF)) > 1)
        return false;
  return true;
}

TEST(Threads, SharedFontsDrawTheSameFromManyThreadsAtOnce) {
  std::vector<Canvas> want;
  for (const Job& j : kJobs) {
    want.push_back(DrawJob(j, false));
    ASSERT_GT(want.back().CountInk(), 0) << j.text;
  }
  // Every thread starts from no font at all: matching, opening and
  // rasterizing race as well as drawing.
  kiv::platform::gdi::TrimFontCache();
  std::atomic<int> differing{0}, drawn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round)
        for (size_t k = 0; k < std::size(kJobs); ++k) {
          const size_t j = (k + size_t(t)) % std::size(kJobs);
          const Canvas got = DrawJob(kJobs[j], (round + t) % 3 != 0);
          differing += !Alike(got, want[j]);
          ++drawn;
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(drawn.load(), 4 * 25 * int(std::size(kJobs)));
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
