#include "raster_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// One job at a time: draws come under the device's lock, and a second device
// drawing at once waits for the pool rather than sharing it. The draws of a
// frame follow each other closely, so a worker spins a little while for the
// next job before it sleeps, and the caller spins for the bands to end:
// waking a sleeping thread costs more than a band of a large draw.
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard lock(m_mutex);
      m_quit.store(true);
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  void Run(int parts, int threads, const std::function<void(int)>& job) {
    std::lock_guard one(m_runMutex);
    uint64_t generation;
    {
      std::lock_guard lock(m_mutex);
      while (int(m_threads.size()) < threads - 1) {
        int index = int(m_threads.size()) + 1;
        m_threads.emplace_back([this, index] { Work(index); });
      }
      m_job = &job;
      m_parts = parts;
      m_helpers = threads - 1;
      m_left.store(parts, std::memory_order_relaxed);
      generation = m_generation.load(std::memory_order_relaxed) + 1;
      m_next.store(generation << 32, std::memory_order_relaxed);
      m_generation.store(generation, std::memory_order_release);
    }
    if (m_sleepers.load(std::memory_order_acquire) > 0) m_wake.notify_all();
    // The bands go to whoever is free: a worker the system holds back
    // delays the draw by the band it took at most, not by a share.
    TakeBands(generation, parts, job);
    for (int spins = 0; m_left.load(std::memory_order_acquire) != 0; ++spins) {
      if (spins < 4096) {
        Pause();
      } else {
        std::this_thread::yield();
      }
    }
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
      // Spin for the next job 50 microseconds (by the clock: a pause lasts
      // from a few to some tens of cycles by processor), then sleep.
      uint64_t g = m_generation.load(std::memory_order_acquire);
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      for (int spins = 1; g == seen && !m_quit.load(std::memory_order_relaxed); ++spins) {
        Pause();
        g = m_generation.load(std::memory_order_acquire);
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
      if (g == seen) {
        std::unique_lock lock(m_mutex);
        m_sleepers.fetch_add(1, std::memory_order_acq_rel);
        m_wake.wait(lock, [&] {
          return m_quit.load() || m_generation.load(std::memory_order_acquire) != seen;
        });
        m_sleepers.fetch_sub(1, std::memory_order_acq_rel);
        if (m_quit.load()) return;
        g = m_generation.load(std::memory_order_acquire);
      }
      if (m_quit.load()) return;
      // The job, its parts and its number read together: a worker that woke
      // late must not take a newer job for the one it saw.
      const std::function<void(int)>* job;
      int parts, helpers;
      {
        std::lock_guard lock(m_mutex);
        seen = m_generation.load(std::memory_order_relaxed);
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
  const std::function<void(int)>* m_job = nullptr;
  int m_parts = 0;
  int m_helpers = 0;
  std::atomic<uint64_t> m_next{0};  // generation << 32 | next band
  std::atomic<int> m_left{0};
  std::atomic<uint64_t> m_generation{0};
  std::atomic<int> m_sleepers{0};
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
  g_banded.fetch_add(1, std::memory_order_relaxed);
  ThePool().Run(parts, threads, job);
}

uint64_t BandedDraws() { return g_banded.load(std::memory_order_relaxed); }

}  // namespace kiv::platform::d3d
