#include "raster_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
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
// drawing at once waits for the pool rather than sharing it.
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

  void Run(int parts, const std::function<void(int)>& job) {
    std::lock_guard one(m_runMutex);
    {
      std::lock_guard lock(m_mutex);
      while (int(m_threads.size()) < parts - 1) {
        int index = int(m_threads.size()) + 1;
        m_threads.emplace_back([this, index] { Work(index); });
      }
      m_job = &job;
      m_parts = parts;
      m_left = parts - 1;
      ++m_generation;
    }
    m_wake.notify_all();
    job(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_left == 0; });
    m_job = nullptr;
  }

 private:
  void Work(int index) {
    uint64_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
      if (m_quit) return;
      seen = m_generation;
      if (index >= m_parts) continue;
      const std::function<void(int)>* job = m_job;
      lock.unlock();
      (*job)(index);
      lock.lock();
      if (--m_left == 0) m_done.notify_one();
    }
  }

  std::mutex m_runMutex;
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  std::vector<std::thread> m_threads;
  const std::function<void(int)>* m_job = nullptr;
  int m_parts = 0;
  int m_left = 0;
  uint64_t m_generation = 0;
  bool m_quit = false;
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

void RunBands(int parts, const std::function<void(int)>& job) {
  if (parts <= 1) {
    job(0);
    return;
  }
  g_banded.fetch_add(1, std::memory_order_relaxed);
  ThePool().Run(parts, job);
}

uint64_t BandedDraws() { return g_banded.load(std::memory_order_relaxed); }

}  // namespace kiv::platform::d3d
