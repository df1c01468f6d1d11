// The registry of live windows and the presentation of pictures into them.
#include "window_impl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kiv::platform::win {

namespace {
// Made once and never destroyed: threads that end during the process's exit
// still give their windows back here.
struct Registry {
  std::mutex mutex;
  std::map<uintptr_t, std::shared_ptr<Window>> windows;
};
Registry& Reg() {
  static Registry* reg = new Registry;
  return *reg;
}
// Handles are numbers of our own, never pointers, so a stale handle cannot
// reach freed memory; they start high and step by 4 like the platform's.
uintptr_t g_nextHandle = 0x10020;
constexpr uintptr_t kDesktop = 0x10010;

// Ends a thread's queue with the thread: its windows are destroyed without
// messages (the thread's own state is being torn down) and the calls others
// wait on are let go.
void EndQueue(ThreadQueue& q) {
  std::deque<SentCall> pending;
  {
    std::lock_guard lock(q.mutex);
    q.ended = true;
    pending.swap(q.sent);
  }
  for (auto& call : pending)
    if (call.state) call.state->store(SentCall::kDropped);
  for (auto& w : WindowsOf(&q)) {
    RemoveWindow(w->hwnd);
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    w->sdl = nullptr;
    q.windowCount.fetch_sub(1);
  }
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) EndQueue(*queue);
  }
};
}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local QueueHolder mine;
  if (!mine.queue) {
    mine.queue = std::make_shared<ThreadQueue>();
    mine.queue->tid = std::this_thread::get_id();
  }
  return mine.queue;
}

bool Pumping(const ThreadQueue& q) {
  return q.waiting.load() || SteadyMs() - q.lastPumpMs.load() < 250;
}

bool RunOnThread(ThreadQueue& q, std::function<void()> run, RunWait wait) {
  if (q.tid == std::this_thread::get_id()) {
    run();
    return true;
  }
  auto state = wait != RunWait::kNoWait ? std::make_shared<std::atomic<int>>(SentCall::kPending)
                                        : nullptr;
  {
    std::lock_guard lock(q.mutex);
    if (q.ended) return false;
    q.sent.push_back(SentCall{std::move(run), state});
  }
  WakeThread(q);
  if (!state) return true;
  while (state->load() == SentCall::kPending) {
    if (wait == RunWait::kWhilePumping && !Pumping(q)) {
      // Withdrawn, unless the thread has taken it already (then it runs now).
      std::lock_guard lock(q.mutex);
      auto it = std::find_if(q.sent.begin(), q.sent.end(),
                             [&](const SentCall& c) { return c.state == state; });
      if (it != q.sent.end()) {
        q.sent.erase(it);
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return state->load() == SentCall::kRan;
}

HWND AddWindow(const std::shared_ptr<Window>& w) {
  std::lock_guard lock(Reg().mutex);
  uintptr_t h = g_nextHandle;
  g_nextHandle += 4;
  w->hwnd = reinterpret_cast<HWND>(h);
  Reg().windows[h] = w;
  return w->hwnd;
}

void RemoveWindow(HWND hwnd) {
  std::lock_guard lock(Reg().mutex);
  Reg().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

std::shared_ptr<Window> FindWindow(HWND hwnd) {
  std::lock_guard lock(Reg().mutex);
  auto it = Reg().windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == Reg().windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> FindWindowBySdlId(uint32_t id) {
  if (id == 0) return nullptr;
  std::lock_guard lock(Reg().mutex);
  for (auto& [h, w] : Reg().windows)
    if (w->sdlId == id) return w;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> WindowsOf(const ThreadQueue* q) {
  std::vector<std::shared_ptr<Window>> out;
  std::lock_guard lock(Reg().mutex);
  for (auto& [h, w] : Reg().windows)
    if (w->owner.get() == q) out.push_back(w);
  return out;
}

HWND NewestWindow() {
  std::lock_guard lock(Reg().mutex);
  auto& all = Reg().windows;
  return all.empty() ? nullptr : all.rbegin()->second->hwnd;
}

HWND DesktopHandle() { return reinterpret_cast<HWND>(kDesktop); }

uint32_t OwnEventType() {
  static const uint32_t type = [] {
    EnsureSdlVideo();
    return SDL_RegisterEvents(1);
  }();
  return type;
}

void WakeThread(ThreadQueue& q) {
  q.cv.notify_all();
  if (q.windowCount.load() > 0) {
    SDL_Event e{};
    e.type = OwnEventType();
    e.user.code = kWake;
    SDL_PushEvent(&e);
  }
}

void ShowPendingFrame(Window& w) {
  SharedPixels pixels;
  int fw, fh;
  {
    std::lock_guard lock(w.mutex);
    if (!w.framePending || !w.sdl) return;
    w.framePending = false;
    // Shared, not copied: the presenter never writes a picture it handed over.
    pixels = w.frame;
    fw = w.frameW;
    fh = w.frameH;
  }
  SDL_Surface* target = SDL_GetWindowSurface(w.sdl);
  if (!target || !pixels || fw <= 0 || fh <= 0) return;
  // Pictures come opaque, so to a window without alpha they are already in
  // its own layout: told so, SDL copies rows instead of converting pixels.
  Uint32 format = target->format->format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888
                                                                    : SDL_PIXELFORMAT_ARGB8888;
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels->data()), fw, fh,
                                                        32, fw * 4, format);
  if (!src) return;
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (fw == target->w && fh == target->h)
    SDL_BlitSurface(src, nullptr, target, nullptr);
  else
    SDL_BlitScaled(src, nullptr, target, nullptr);
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(w.sdl);
}

}  // namespace kiv::platform::win

namespace kiv::platform {

using namespace kiv::platform::win;

void PresentToWindow(HWND hwnd, const uint32_t* argb, int width, int height, int pitchBytes) {
  if (!argb || width <= 0 || height <= 0 || pitchBytes < width * 4) return;
  if (!FindWindow(hwnd)) return;
  auto copy = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width) * height);
  size_t row = static_cast<size_t>(width) * 4;
  if (static_cast<size_t>(pitchBytes) == row) {
    // One copy of the whole picture: the library's copy is far quicker on
    // one large block than on many rows of a few kilobytes each.
    std::memcpy(copy->data(), argb, row * height);
  } else {
    for (int y = 0; y < height; ++y)
      std::memcpy(copy->data() + static_cast<size_t>(y) * width,
                  reinterpret_cast<const char*>(argb) + static_cast<size_t>(y) * pitchBytes, row);
  }
  PresentToWindow(hwnd, SharedPixels(std::move(copy)), width, height);
}

void PresentToWindow(HWND hwnd, SharedPixels argb, int width, int height) {
  auto w = FindWindow(hwnd);
  if (!w || !argb || width <= 0 || height <= 0 || argb->size() < size_t(width) * size_t(height)) return;
  SharedPixels old;  // let go of outside the lock: its storage may go back to a pool
  {
    std::lock_guard lock(w->mutex);
    old = std::move(w->frame);
    w->frame = std::move(argb);
    w->frameW = width;
    w->frameH = height;
    w->framePending = true;
  }
  if (w->owner->tid == std::this_thread::get_id())
    ShowPendingFrame(*w);
  else
    WakeThread(*w->owner);
}

HWND HwndFromSdlWindowId(uint32_t windowId) {
  auto w = FindWindowBySdlId(windowId);
  return w ? w->hwnd : nullptr;
}

SDL_Window* SdlWindowFromHwnd(HWND hwnd) {
  auto w = FindWindow(hwnd);
  return w ? w->sdl : nullptr;
}

bool WindowHasFocus(HWND hwnd) {
  auto w = FindWindow(hwnd);
  return w && w->focused.load();
}

}  // namespace kiv::platform
