// The capture writers: a bounded queue of frames and a few threads that
// encode them. The writers outlive every device; at exit the queue is
// written out before they stop.
#include "d3d_capture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::platform::d3d {
namespace {

struct Job {
  kiv::automation::PresentedFrame frame;
  std::string path;
};

class Writers {
 public:
  ~Writers() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_jobs.empty() && m_busy == 0; });
    m_stop = true;
    m_work.notify_all();
    lock.unlock();
    for (auto& t : m_threads) t.join();
  }

  void Push(Job job) {
    std::unique_lock lock(m_mutex);
    if (m_threads.empty()) Start();
    if (m_threads.empty()) {  // no thread to be had: written here, as it comes
      lock.unlock();
      std::string error;
      if (!Write(job, &error)) Said(job.path, error);
      return;
    }
    m_room.wait(lock, [&] { return m_jobs.size() < Limit(); });
    m_jobs.push_back(std::move(job));
    m_work.notify_one();
  }

  void Finish() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_jobs.empty() && m_busy == 0; });
  }

  void ResetFailure() {
    std::lock_guard lock(m_mutex);
    m_failSaid = false;
  }

 private:
  size_t Limit() const { return 2 * m_threads.size(); }

  void Start() {
    // Encoding takes several frame times; a few writers keep up with one
    // game, more would take the processor from it.
    unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    // SDL makes its per-thread error text and SDL_image its PNG writer on
    // first use, unguarded: both are made here, before any writer runs. The
    // pixel formats a frame and its PNG conversion use are kept for the
    // process, so that writers never make or free SDL's shared records of them.
    SDL_GetError();
    IMG_Init(IMG_INIT_PNG);
    for (Uint32 f : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB24,
                     SDL_PIXELFORMAT_BGR24})
      SDL_AllocFormat(f);
    try {
      for (unsigned i = 0; i < n; ++i) m_threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // Fewer writers, or none, as the system allows.
    }
  }

  // Says once that frames cannot be written; the caller holds no lock.
  void Said(const std::string& path, const std::string& error) {
    std::lock_guard lock(m_mutex);
    SaidLocked(path, error);
  }
  void SaidLocked(const std::string& path, const std::string& error) {
    if (m_failSaid) return;
    m_failSaid = true;
    std::fprintf(stderr, "kiv d3d: frames cannot be captured to %s: %s\n", path.c_str(),
                 error.c_str());
  }

  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
      if (m_jobs.empty()) {  // stopping
        // SDL keeps its error text per thread and frees it only for its own.
        SDL_TLSCleanup();
        return;
      }
      Job job = std::move(m_jobs.front());
      m_jobs.pop_front();
      ++m_busy;
      m_room.notify_one();
      lock.unlock();
      std::string error;
      bool written = Write(job, &error);
      lock.lock();
      --m_busy;
      if (!written) SaidLocked(job.path, error);
      m_idle.notify_all();
    }
  }

  static bool Write(const Job& job, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(job.path).parent_path(), ec);
    if (kiv::automation::SavePng(job.frame, job.path)) return true;
    *error = SDL_GetError();
    return false;
  }

  std::mutex m_mutex;
  std::condition_variable m_work, m_room, m_idle;
  std::deque<Job> m_jobs;
  std::vector<std::thread> m_threads;
  int m_busy = 0;
  bool m_stop = false;
  bool m_failSaid = false;
};

Writers& W() {
  static Writers w;
  return w;
}

}  // namespace

void QueueCapture(kiv::automation::PresentedFrame frame, std::string path) {
  W().Push(Job{std::move(frame), std::move(path)});
}

void FinishCaptures() { W().Finish(); }

void ResetCaptureFailure() { W().ResetFailure(); }

}  // namespace kiv::platform::d3d
