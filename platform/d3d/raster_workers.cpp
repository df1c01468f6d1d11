#include "raster_workers.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::platform::d3d {
namespace {

constexpr int kMaxThreads = 64;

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
// rather than wait. A list is one job, so the workers are woken once for it;
// idle, they sleep, and cost nothing between frames.
class Pool {
 public:
  ~Pool() {
    m_quit.store(true, std::memory_order_release);
    for (size_t i = 1; i <= m_threads.size(); ++i) Wake(int(i));
    for (std::thread& t : m_threads) t.join();
  }

  // False when the pool is busy with another job.
  bool Run(int parts, int threads, const std::function<void(int)>& job) {
    std::unique_lock one(m_runMutex, std::try_to_lock);
    if (!one.owns_lock()) return false;
    try {
      while (int(m_threads.size()) < threads - 1) {
        int index = int(m_threads.size()) + 1;
        m_threads.emplace_back([this, index] { Work(index); });
        m_started.store(index, std::memory_order_release);
      }
    } catch (const std::system_error&) {  // no more threads: those there are do
    }
    // The job before the word that hands out its bands: whoever takes a
    // band of this generation sees this job (see TakeBands).
    m_job.store(&job, std::memory_order_release);
    m_helpers.store(threads - 1, std::memory_order_relaxed);
    m_left.store(parts, std::memory_order_relaxed);
    const uint64_t generation = ++m_generation;
    m_next.store(generation << 32 | uint64_t(parts) << 16, std::memory_order_release);
    // One wake a worker for the job, passed down a tree: a wake costs its
    // waker some microseconds, and the caller's go to its own bands. The
    // job is read without a lock.
    WakeChildren(0, threads - 1);
    // The bands go to whoever is free: a worker the system holds back, or
    // one still waking, delays the list by the band it took at most.
    TakeBands();
    // What is left is in the workers' hands, a band each at most.
    for (int spins = 0; m_left.load(std::memory_order_acquire) != 0; ++spins) {
      if (spins < 2048) {
        Pause();
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // Runs the bands of the current job left untaken. The word holds the
  // generation, the band count and the next band, so a band is claimed for
  // the job it belongs to: a claim succeeds only while that job has bands
  // untaken, and so while its caller waits and its job pointer stands.
  void TakeBands() {
    uint64_t v = m_next.load(std::memory_order_acquire);
    for (;;) {
      const int parts = int((v >> 16) & 0xFFFF), band = int(v & 0xFFFF);
      if (band >= parts) return;
      const std::function<void(int)>* job = m_job.load(std::memory_order_acquire);
      if (!m_next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
      (*job)(band);
      m_left.fetch_sub(1, std::memory_order_acq_rel);
      v = m_next.load(std::memory_order_acquire);
    }
  }

  void Wake(int index) {
    std::atomic<uint32_t>& word = m_slots[size_t(index)].wakes;
    word.fetch_add(1, std::memory_order_release);
    word.notify_one();
  }
  // The caller wakes worker 1 alone; worker i wakes the four after
  // 4i - 3 (1 wakes 2 to 5, 2 wakes 6 to 9, ...).
  void WakeChildren(int index, int helpers) {
    const int first = index == 0 ? 1 : 4 * index - 2, last = index == 0 ? 1 : first + 3;
    const int top = std::min(helpers, m_started.load(std::memory_order_acquire));
    for (int child = first; child <= last && child <= top; ++child) Wake(child);
  }

  void Work(int index) {
    std::atomic<uint32_t>& word = m_slots[size_t(index)].wakes;
    uint32_t seen = 0;
    for (;;) {
      word.wait(seen, std::memory_order_acquire);
      seen = word.load(std::memory_order_acquire);
      if (m_quit.load(std::memory_order_acquire)) return;
      const int helpers = m_helpers.load(std::memory_order_relaxed);
      if (index > helpers) continue;
      WakeChildren(index, helpers);
      TakeBands();
    }
  }

  std::mutex m_runMutex;
  std::vector<std::thread> m_threads;  // under m_runMutex
  uint64_t m_generation = 0;           // under m_runMutex
  std::atomic<const std::function<void(int)>*> m_job{nullptr};
  std::atomic<int> m_helpers{0};
  std::atomic<uint64_t> m_next{0};  // generation << 32 | bands << 16 | next band
  std::atomic<int> m_left{0};
  std::atomic<int> m_started{0};  // workers 1 .. this exist
  // Each worker sleeps on a word of its own, on a line of its own.
  struct alignas(64) Slot {
    std::atomic<uint32_t> wakes{0};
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

void RunBands(int parts, int threads, const std::function<void(int)>& job) {
  threads = std::min(threads, parts);
  if (parts <= 1 || threads <= 1) {
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  if (!ThePool().Run(parts, threads, job)) {
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  g_banded.fetch_add(1, std::memory_order_relaxed);
}

uint64_t BandedDraws() { return g_banded.load(std::memory_order_relaxed); }

}  // namespace kiv::platform::d3d
