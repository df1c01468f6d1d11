#include "raster_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  // False when the pool is busy with another job.
  bool Run(int parts, int threads, const std::function<void(int)>& job) {
    std::unique_lock one(m_runMutex, std::try_to_lock);
    if (!one.owns_lock()) return false;
    uint64_t generation;
    {
      std::lock_guard lock(m_mutex);
      try {
        while (int(m_threads.size()) < threads - 1) {
          int index = int(m_threads.size()) + 1;
          m_threads.emplace_back([this, index] { Work(index); });
        }
      } catch (const std::system_error&) {  // no more threads: those there are do
      }
      m_job = &job;
      m_parts = parts;
      m_helpers = threads - 1;
      m_left.store(parts, std::memory_order_relaxed);
      generation = ++m_generation;
      m_next.store(generation << 32, std::memory_order_release);
    }
    m_wake.notify_all();
    // The bands go to whoever is free: a worker the system holds back, or
    // one still waking, delays the list by the band it took at most.
    TakeBands(generation, parts, job);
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

  // Runs the bands of `generation` left untaken.
  void TakeBands(uint64_t generation, int parts, const std::function<void(int)>& job) {
    uint64_t v = m_next.load(std::memory_order_acquire);
    for (;;) {
      if ((v >> 32) != generation || int(v & 0xFFFFFFFFu) >= parts) return;
      if (!m_next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
      job(int(v & 0xFFFFFFFFu));
      m_left.fetch_sub(1, std::memory_order_acq_rel);
      v = m_next.load(std::memory_order_acquire);
    }
  }

  void Work(int index) {
    uint64_t seen = 0;
    for (;;) {
      // The job, its parts and its number read together: a worker that woke
      // late must not take a newer job for the one it saw.
      const std::function<void(int)>* job;
      int parts, helpers;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
        if (m_quit) return;
        seen = m_generation;
        job = m_job;
        parts = m_parts;
        helpers = m_helpers;
      }
      if (index > helpers) continue;
      // The job stays valid while a band of its generation is untaken or
      // running: the caller waits for all of them.
      TakeBands(seen, parts, *job);
    }
  }

  std::mutex m_runMutex;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::thread> m_threads;
  // Under m_mutex.
  const std::function<void(int)>* m_job = nullptr;
  int m_parts = 0;
  int m_helpers = 0;
  uint64_t m_generation = 0;
  bool m_quit = false;
  std::atomic<uint64_t> m_next{0};  // generation << 32 | next band
  std::atomic<int> m_left{0};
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
