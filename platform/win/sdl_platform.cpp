#include "sdl_platform.h"

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace kiv::platform {

bool IsHeadless() {
  const char* h = std::getenv("KIV_HEADLESS");
  if (h && std::strcmp(h, "0") != 0 && *h) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !((x && *x) || (w && *w));
}

bool EnsureSdlVideo() {
  NoteSdlThread();
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    if (IsHeadless()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Pictures come finished from our rasterizer: the window's own surface
    // takes them. A surface behind a GPU texture would make SDL create the
    // window anew on the first present (a new X window: it flickers, may lose
    // the focus, and its old id is gone).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    // A busy X server may refuse a connection for a moment (its queue of
    // waiting clients is full); the answer is kept for the process, so ask
    // again a few times before giving up.
    for (int attempt = 0; !ok && !IsHeadless() && attempt < 5; ++attempt) {
      SDL_Delay(100);
      ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
  });
  return ok;
}

namespace {
struct SdlThreadBuffers {
  ~SdlThreadBuffers() { SDL_TLSCleanup(); }
};
}  // namespace

void NoteSdlThread() {
  static thread_local SdlThreadBuffers buffers;
  (void)buffers;
}

std::shared_mutex& SdlPumpLock() {
  static std::shared_mutex lock;
  return lock;
}

namespace {
std::mutex g_listenerMutex;
// Replaced whole on every change, so that a dispatch takes the current set by
// one pointer copy and runs it without the lock (a listener may add or
// remove listeners).
using ListenerMap = std::map<int, EventListener>;
std::shared_ptr<const ListenerMap> g_listeners = std::make_shared<ListenerMap>();
int g_nextListener = 1;
std::atomic<uint64_t> g_presents{0};
EventFilter g_filter;
PresentHook g_presentHook;

void StartJournalOnce() {
  static std::once_flag once;
  std::call_once(once, StartInputJournalFromEnvironment);
}
}  // namespace

void SetEventFilter(EventFilter filter) {
  std::lock_guard lock(g_listenerMutex);
  g_filter = std::move(filter);
}

void SetPresentHook(PresentHook hook) {
  std::lock_guard lock(g_listenerMutex);
  g_presentHook = std::move(hook);
}

int AddEventListener(EventListener listener) {
  std::lock_guard lock(g_listenerMutex);
  int id = g_nextListener++;
  auto next = std::make_shared<ListenerMap>(*g_listeners);
  next->emplace(id, std::move(listener));
  g_listeners = std::move(next);
  return id;
}

void RemoveEventListener(int id) {
  std::lock_guard lock(g_listenerMutex);
  auto next = std::make_shared<ListenerMap>(*g_listeners);
  next->erase(id);
  g_listeners = std::move(next);
}

void DispatchEvent(const SDL_Event& event) {
  StartJournalOnce();
  std::shared_ptr<const ListenerMap> listeners;
  EventFilter filter;
  {
    std::lock_guard lock(g_listenerMutex);
    listeners = g_listeners;
    if (g_filter) filter = g_filter;
  }
  if (filter && !filter(event)) return;
  for (auto& [id, fn] : *listeners) fn(event);
}

uint64_t PresentCount() { return g_presents.load(); }
void NotePresent() {
  StartJournalOnce();
  uint64_t count = g_presents.fetch_add(1) + 1;
  PresentHook hook;
  {
    std::lock_guard lock(g_listenerMutex);
    hook = g_presentHook;
  }
  if (hook) hook(count);
}

}  // namespace kiv::platform
