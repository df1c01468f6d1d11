#include "raster_workers.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::platform::d3d {
namespace {


int DefaultThreads() {
  if (const char* env = std::getenv("KIV_RASTER_THREADS")) {
    int n = std::atoi(env);
    if (n >= 1) return std::min(n, kMaxThreads);
  }
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, kMaxThreads);
  return std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

// One job at a time: a device runs its list under its own lock, and a second
// device finishing its list while the pool is busy runs it on its own thread
// rather than wait. A list is one job, so the workers are woken once for it.
//
// Band i goes first to thread i (the caller is 0), so that from list to list
// the same rows are drawn by the same processor and stay in its cache; a
// band whose thread is late goes to whoever is free first.
//
// Waking a sleeping thread takes tens of microseconds on some systems, more
// than many lists take to draw. So the workers a list will want are woken
// while it is still being recorded, once it is seen to be worth splitting,
// and wait for it spinning; and a worker that finds jobs coming back to back
// (several targets in a frame, or frames not held to a rate) waits for the
// next one spinning a while. Otherwise a worker sleeps at once and costs
// nothing between frames.
class Pool {
 public:
  ~Pool() {
    m_quit.store(true, std::memory_order_seq_cst);
    m_word.fetch_add(uint64_t(1) << 32, std::memory_order_seq_cst);
    for (size_t i = 1; i <= m_threads.size(); ++i) Wake(int(i), true);
    for (std::thread& t : m_threads) t.join();
  }

  // Wakes the workers of a job of `parts` bands to come, so that they are up
  // when it does; they wait for it spinning a while, then sleep again.
  // Nothing when the pool is busy.
  void Prepare(int parts) {
    std::unique_lock one(m_runMutex, std::try_to_lock);
    if (!one.owns_lock()) return;
    StartThreads(parts - 1);
    m_prepared.store(parts - 1, std::memory_order_relaxed);
    WakeChildren(0, parts - 1);
  }

  // False when the pool is busy with another job.
  bool Run(int parts, const std::function<void(int)>& job) {
    std::unique_lock one(m_runMutex, std::try_to_lock);
    if (!one.owns_lock()) return false;
    StartThreads(parts - 1);
    const int64_t start = NowNs();
    if (m_lastEnd != 0) {
      const int64_t gap = start - m_lastEnd, longer = std::max(gap, m_lastGap);
      m_lastGap = gap;
      m_spinNs.store(longer <= kMaxSpinNs ? kMaxSpinNs : 0, std::memory_order_relaxed);
    }
    // The job and its band count before the word that hands out its bands:
    // whoever claims a band of this generation sees them (see TakeBands).
    m_job.store(&job, std::memory_order_relaxed);
    m_parts.store(parts, std::memory_order_relaxed);
    m_left.store(parts, std::memory_order_relaxed);
    const uint32_t generation = ++m_generation;
    m_word.store(uint64_t(generation) << 32, std::memory_order_seq_cst);
    // The workers that sleep are woken down a tree (a wake costs its waker
    // some microseconds, and the caller's go to its own band); those
    // spinning see the word.
    WakeChildren(0, parts - 1);
    TakeBands(0);
    for (int spins = 0; m_left.load(std::memory_order_acquire) != 0; ++spins) {
      if (spins < 2048) {
        Pause();
      } else {
        std::this_thread::yield();
      }
    }
    m_lastEnd = NowNs();
    return true;
  }

 private:
  // How long a worker waits spinning: after a job, when jobs have been
  // coming within this of each other; after being woken for a job to come.
  static constexpr int64_t kMaxSpinNs = 30'000;
  static constexpr int64_t kPreparedSpinNs = 100'000;

  // Workers 1 .. helpers, as far as the system gives threads (under m_runMutex).
  void StartThreads(int helpers) {
    try {
      while (int(m_threads.size()) < helpers) {
        int index = int(m_threads.size()) + 1;
        // The generation handed out last, so that a thread that starts
        // late still takes part in a job handed out since (or ends).
        m_threads.emplace_back([this, index, seen = m_generation] { Work(index, seen); });
        m_started.store(index, std::memory_order_release);
      }
    } catch (const std::system_error&) {  // no more threads: those there are do
    }
  }

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Runs bands of the current job left unclaimed, thread `index`'s own
  // first. The word holds the generation and a bit for each band claimed,
  // so a band is claimed for the job it belongs to: a claim succeeds only
  // while that job has bands unclaimed, and so while its caller waits and
  // its job pointer stands.
  void TakeBands(int index) {
    uint64_t v = m_word.load(std::memory_order_acquire);
    for (;;) {
      const int parts = m_parts.load(std::memory_order_relaxed);
      const uint32_t all = parts >= 32 ? ~0u : (1u << parts) - 1;
      const uint32_t open = all & ~uint32_t(v);
      if (open == 0) return;
      const int band = index < parts && (open >> index & 1) ? index : __builtin_ctz(open);
      const std::function<void(int)>* job = m_job.load(std::memory_order_relaxed);
      if (!m_word.compare_exchange_weak(v, v | (uint64_t(1) << band), std::memory_order_acq_rel)) continue;
      (*job)(band);
      m_left.fetch_sub(1, std::memory_order_acq_rel);
      v = m_word.load(std::memory_order_acquire);
    }
  }

  // Wakes worker `index` when it sleeps (or always, to end it).
  void Wake(int index, bool always = false) {
    Slot& slot = m_slots[size_t(index)];
    if (!always && !slot.sleeping.load(std::memory_order_seq_cst)) return;
    slot.wakes.fetch_add(1, std::memory_order_release);
    slot.wakes.notify_one();
  }
  // The caller wakes worker 1 alone; worker i wakes the four after
  // 4i - 3 (1 wakes 2 to 5, 2 wakes 6 to 9, ...).
  void WakeChildren(int index, int helpers) {
    const int first = index == 0 ? 1 : 4 * index - 2, last = index == 0 ? 1 : first + 3;
    const int top = std::min(helpers, m_started.load(std::memory_order_acquire));
    for (int child = first; child <= last && child <= top; ++child) Wake(child);
  }

  // Spins for up to `ns` for the word's generation to be other than `seen`:
  // that generation, or `seen` when it did not come.
  uint32_t SpinFor(int64_t ns, uint32_t seen) {
    const int64_t until = NowNs() + ns;
    for (int i = 0;; ++i) {
      const uint32_t g = uint32_t(m_word.load(std::memory_order_acquire) >> 32);
      if (g != seen || m_quit.load(std::memory_order_relaxed)) return g;
      if (i % 64 == 63) {
        if (NowNs() >= until) return seen;
        std::this_thread::yield();  // a busy machine's other threads first
      }
      Pause();
    }
  }

  // The generation of the word once it is not `seen`: spinning for up to
  // the pool's spin time, then asleep until woken, and spinning again when
  // woken for a job still to come.
  uint32_t NextGeneration(int index, uint32_t seen) {
    Slot& slot = m_slots[size_t(index)];
    const int64_t spin = m_spinNs.load(std::memory_order_relaxed);
    if (spin > 0) {
      const uint32_t g = SpinFor(spin, seen);
      if (g != seen) return g;
    }
    for (;;) {
      const uint32_t wakes = slot.wakes.load(std::memory_order_acquire);
      // Asleep only after saying so, and after looking once more: a caller
      // either sees the flag and wakes it, or its word is seen here.
      slot.sleeping.store(true, std::memory_order_seq_cst);
      const uint32_t g = uint32_t(m_word.load(std::memory_order_seq_cst) >> 32);
      if (g == seen && !m_quit.load(std::memory_order_seq_cst)) slot.wakes.wait(wakes, std::memory_order_acquire);
      slot.sleeping.store(false, std::memory_order_relaxed);
      uint32_t now = uint32_t(m_word.load(std::memory_order_acquire) >> 32);
      if (now != seen || m_quit.load(std::memory_order_acquire)) return now;
      // Woken ahead of a job: the others it wants up too, then a wait for it.
      WakeChildren(index, m_prepared.load(std::memory_order_relaxed));
      now = SpinFor(kPreparedSpinNs, seen);
      if (now != seen) return now;
    }
  }

  void Work(int index, uint32_t seen) {
    for (;;) {
      seen = NextGeneration(index, seen);
      if (m_quit.load(std::memory_order_acquire)) return;
      const int parts = m_parts.load(std::memory_order_relaxed);
      if (index >= parts) continue;
      WakeChildren(index, parts - 1);
      TakeBands(index);
    }
  }

  std::mutex m_runMutex;
  std::vector<std::thread> m_threads;  // under m_runMutex
  uint32_t m_generation = 0;           // under m_runMutex
  int64_t m_lastEnd = 0, m_lastGap = 0;  // under m_runMutex: when the last job ended, the gap before it
  std::atomic<const std::function<void(int)>*> m_job{nullptr};
  std::atomic<int> m_parts{0};
  std::atomic<int> m_left{0};
  std::atomic<int> m_started{0};  // workers 1 .. this exist
  std::atomic<int64_t> m_spinNs{0};
  std::atomic<int> m_prepared{0};  // workers a job to come wants
  alignas(64) std::atomic<uint64_t> m_word{0};  // generation << 32 | a bit a band claimed
  // Each worker sleeps on a word of its own, on a line of its own.
  struct alignas(64) Slot {
    std::atomic<uint32_t> wakes{0};
    std::atomic<bool> sleeping{false};
  };
  std::array<Slot, kMaxThreads> m_slots;
  std::atomic<bool> m_quit{false};
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

std::atomic<int> g_threads{0};
std::atomic<uint64_t> g_banded{0};

}  // namespace

int RasterThreads() {
  int n = g_threads.load(std::memory_order_relaxed);
  if (n > 0) return n;
  static const int byDefault = DefaultThreads();
  return byDefault;
}

void SetRasterThreads(int n) { g_threads.store(std::clamp(n, 0, kMaxThreads), std::memory_order_relaxed); }

void PrepareBands(int parts) {
  parts = std::min(parts, kMaxBands);
  if (parts > 1) ThePool().Prepare(parts);
}

void RunBands(int parts, const std::function<void(int)>& job) {
  parts = std::min(parts, kMaxBands);
  if (parts <= 1 || !ThePool().Run(parts, job)) {
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  g_banded.fetch_add(1, std::memory_order_relaxed);
}

uint64_t BandedDraws() { return g_banded.load(std::memory_order_relaxed); }

}  // namespace kiv::platform::d3d
