// Threads, waits and handles over pthreads.
#include "kernel_internal.h"

#include "platform/internal/faults_internal.h"
#include "platform/internal/sdl_platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::platform::win {

namespace {

std::mutex g_handleMutex;
std::map<uintptr_t, std::shared_ptr<KernelObject>> g_handles;
uintptr_t g_nextHandle = 0x50010;

thread_local DWORD t_lastError = 0;

struct ThreadObject : KernelObject {
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  pthread_t thread{};
  std::mutex mutex;  // orders the end of the thread against TerminateThread
  std::condition_variable cv;
  std::atomic<bool> ended{false};
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::atomic<DWORD> terminateCode{0};
  DWORD tid = 0;  // the system's id of the thread, once it runs (guarded by mutex)
  bool finishing = false;
  bool suspended = false;

  DWORD Wait(DWORD ms) override {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex);
    while (!ended.load()) {
      if (ms != INFINITE && std::chrono::steady_clock::now() >= end) return WAIT_TIMEOUT;
      // Short slices: a terminated thread signals from a signal handler,
      // which cannot notify a condition variable.
      cv.wait_for(lock, std::chrono::milliseconds(2));
    }
    return WAIT_OBJECT_0;
  }
};

thread_local ThreadObject* t_self = nullptr;

int TerminateSignal() { return SIGRTMIN + 6; }

// Runs on the thread being terminated: it records its end and then parks for
// good, with every signal blocked. Nothing unwinds, so no handler of the
// game's can catch the termination, as on the platform.
void OnTerminate(int) {
  ThreadObject* self = t_self;
  if (self) {
    self->exitCode.store(self->terminateCode.load());
    self->ended.store(true);
  }
  sigset_t all;
  sigfillset(&all);
  for (;;) sigsuspend(&all);
}

void InstallTerminateHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigfillset(&sa.sa_mask);
    sigaction(TerminateSignal(), &sa, nullptr);
  });
}

void* ThreadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(arg);
  std::shared_ptr<ThreadObject> self = *holder;
  delete holder;
  t_self = self.get();
  {
    std::unique_lock lock(self->mutex);
    self->tid = GetCurrentThreadId();
    self->cv.notify_all();
    self->cv.wait(lock, [&] { return !self->suspended; });
    // Terminated while suspended: the procedure never runs.
    if (self->ended.load()) {
      t_self = nullptr;
      return nullptr;
    }
  }
  // Threads of ours may call into SDL (windows, images, input).
  kiv::platform::NoteSdlThread();
  DWORD code = self->start(self->parameter);
  {
    std::lock_guard lock(self->mutex);
    self->finishing = true;
    self->exitCode.store(code);
    self->ended.store(true);
  }
  self->cv.notify_all();
  t_self = nullptr;
  return nullptr;
}

std::shared_ptr<ThreadObject> FindThread(HANDLE h) {
  return std::dynamic_pointer_cast<ThreadObject>(FindHandle(h));
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(g_handleMutex);
  uintptr_t h = g_nextHandle;
  g_nextHandle += 4;
  g_handles[h] = std::move(object);
  return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE h) {
  std::lock_guard lock(g_handleMutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
  return it == g_handles.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
  std::lock_guard lock(g_handleMutex);
  return g_handles.erase(reinterpret_cast<uintptr_t>(h)) != 0;
}

}  // namespace kiv::platform::win

using namespace kiv::platform::win;
namespace kp = kiv::platform;

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (kp::TakeFault("CreateThread")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  InstallTerminateHandler();
  auto obj = std::make_shared<ThreadObject>();
  obj->start = start;
  obj->parameter = parameter;
  obj->suspended = (flags & CREATE_SUSPENDED) != 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize >= static_cast<size_t>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attr, stackSize);
  auto* holder = new std::shared_ptr<ThreadObject>(obj);
  int rc = pthread_create(&obj->thread, &attr, ThreadMain, holder);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete holder;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) {
    // The id GetCurrentThreadId gives on the new thread: it tells it once it runs.
    std::unique_lock lock(obj->mutex);
    obj->cv.wait(lock, [&] { return obj->tid != 0; });
    *threadId = obj->tid;
  }
  return AddHandle(obj);
}

DWORD ResumeThread(HANDLE h) {
  auto t = FindThread(h);
  if (!t) return static_cast<DWORD>(-1);
  bool was;
  {
    std::lock_guard lock(t->mutex);
    was = t->suspended;
    t->suspended = false;
  }
  t->cv.notify_all();
  return was ? 1 : 0;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  if (kp::TakeFault("GetExitCodeThread")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto t = FindThread(h);
  if (!t || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = t->exitCode.load();
  return TRUE;
}

// POSIX threads cannot be ended from outside, so the thread is signalled and
// parks itself for good (see OnTerminate). What remains of it: its stack and
// every lock it held at that moment, as on the platform; a thread ended
// inside the allocator or holding a lock of the game's leaves that lock taken.
// A thread that blocks the signal cannot be ended now: the call fails, the
// signal stays pending and ends the thread when it unblocks it. Threads are
// made detached, so nothing waits to be joined either way.
BOOL TerminateThread(HANDLE h, DWORD exitCode) {
  auto t = FindThread(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (t.get() == t_self) {
    t->terminateCode.store(exitCode);
    OnTerminate(0);
  }
  {
    std::lock_guard lock(t->mutex);
    if (t->ended.load() || t->finishing) return TRUE;
    t->terminateCode.store(exitCode);
    // A suspended thread has not started its procedure yet; it never will.
    if (t->suspended) {
      t->exitCode.store(exitCode);
      t->ended.store(true);
      t->cv.notify_all();
      return TRUE;
    }
    if (pthread_kill(t->thread, TerminateSignal()) != 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  if (t->Wait(1000) != WAIT_OBJECT_0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  auto obj = FindHandle(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return obj->Wait(ms);
}

BOOL CloseHandle(HANDLE h) {
  if (RemoveHandle(h)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
