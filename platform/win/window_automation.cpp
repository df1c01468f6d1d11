// Injection of events into a window's event path.
#include <kiv/platform/automation/window.h>

#include "window_impl.h"

#include <set>

namespace kiv::platform::win {

namespace {
// Turns requests such as a key press or a wheel step into SDL events and returns once the window's
// thread has worked through them. Inject pushes the event and PassMarker a numbered marker behind
// it; when NoteMarkerDone reports that number, the wait is over. A caller that owns the window
// pumps its own messages meanwhile, while another thread sleeps on g_markCv. If the owner is not
// pumping, the caller dispatches the event itself and no marker is used. g_markMutex guards
// g_marksDone.
std::mutex g_markMutex;
std::condition_variable g_markCv;
std::set<uint64_t> g_marksDone;
std::atomic<uint64_t> g_nextMark{1};

bool MarkDone(uint64_t seq) {
  std::lock_guard lock(g_markMutex);
  return g_marksDone.count(seq) != 0;
}

void ForgetMark(uint64_t seq) {
  std::lock_guard lock(g_markMutex);
  g_marksDone.erase(seq);
}
}  // namespace

void NoteMarkerDone(uint64_t seq) {
  {
    std::lock_guard lock(g_markMutex);
    g_marksDone.insert(seq);
  }
  // Waiters for different numbers share this condition variable, so all are woken and each looks
  // for its own number.
  g_markCv.notify_all();
}

namespace {

// Pumps the calling thread's queue until the marker has come through.
bool PumpUntil(uint64_t seq, int timeoutMs) {
  int64_t end = SteadyMs() + timeoutMs;
  while (!MarkDone(seq)) {
    MSG m;
    bool any = false;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Not ours to take: leave it for the thread's own loop.
        PostQuitMessage(static_cast<int>(m.wParam));
        // The quit ends the wait early; the result still tells whether the marker had already
        // come.
        return MarkDone(seq);
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
      any = true;
      // Messages behind the marker stay queued for the thread's own loop.
      if (MarkDone(seq)) break;
    }
    if (SteadyMs() > end) return false;
    if (!any) std::this_thread::yield();
  }
  return true;
}

bool WaitMark(uint64_t seq, int timeoutMs) {
  std::unique_lock lock(g_markMutex);
  // The predicate is tested before sleeping, so a marker that came between the push and this call
  // is not missed.
  return g_markCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return g_marksDone.count(seq) != 0; });
}

// Sends a marker down the path behind what is pending and waits for it.
bool PassMarker(HWND hwnd, bool self, int timeoutMs) {
  uint64_t seq = g_nextMark.fetch_add(1);
  SDL_Event mark{};
  mark.type = OwnEventType();
  mark.user.code = kMarker;
  mark.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(seq));
  mark.user.data2 = hwnd;
  if (SDL_PushEvent(&mark) < 0) return false;
  bool ok = self ? PumpUntil(seq, timeoutMs) : WaitMark(seq, timeoutMs);
  ForgetMark(seq);
  return ok;
}

bool Inject(HWND hwnd, SDL_Event e) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  auto q = w->owner;
  // An owner asleep on g_markCv would hold up the very queue its marker has to come through, so it
  // pumps instead.
  bool self = q->tid == std::this_thread::get_id();
  if (!self && !Pumping(*q)) {
    // Nobody pumps this window: the caller's thread does the dispatching.
    DispatchEvent(e);
    std::vector<MSG> msgs;
    TranslateSdlEvent(e, msgs);
    for (auto& m : msgs) DispatchMessageA(&m);
    return true;
  }
  // The event must go in ahead of the marker: only then does the marker's arrival say anything
  // about the event.
  if (SDL_PushEvent(&e) < 0) return false;
  return PassMarker(hwnd, self, 2000);
}

// Zeroes the whole event first, so fields a caller leaves unset read as 0.
SDL_Event Make(uint32_t type) {
  SDL_Event e{};
  e.type = type;
  e.common.timestamp = SDL_GetTicks();
  return e;
}

std::mutex g_posMutex;
// Last injected position by window. Handles count upwards and are not reused, so a new window
// cannot inherit an old one's entry.
std::map<HWND, POINT> g_lastPos;

}  // namespace
}  // namespace kiv::platform::win

namespace kiv::automation {

using namespace kiv::platform::win;

bool InjectKey(HWND hwnd, int scancode, bool down, bool repeat) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  SDL_Event e = Make(down ? SDL_KEYDOWN : SDL_KEYUP);
  e.key.windowID = w->sdlId;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
  return Inject(hwnd, e);
}

bool InjectMouseMove(HWND hwnd, int x, int y) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  // A first move has no predecessor and reports no relative motion; after (10, 10), a move to (14,
  // 7) gives xrel 4 and yrel -3.
  POINT last{x, y};
  {
    std::lock_guard lock(g_posMutex);
    auto it = g_lastPos.find(hwnd);
    if (it != g_lastPos.end()) last = it->second;
    g_lastPos[hwnd] = POINT{x, y};
  }
  uint32_t held;
  {
    // Released before Inject, which may run the window's handlers on this very thread; the mutex
    // is not recursive.
    std::lock_guard lock(w->mutex);
    held = w->buttons;
  }
  SDL_Event e = Make(SDL_MOUSEMOTION);
  e.motion.windowID = w->sdlId;
  e.motion.state = held;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = x - last.x;
  e.motion.yrel = y - last.y;
  return Inject(hwnd, e);
}

bool InjectMouseButton(HWND hwnd, int button, bool down, int x, int y) {
  auto w = FindWindow(hwnd);
  // SDL numbers the buttons 1 left, 2 middle, 3 right, 4 and 5 the extra ones.
  if (!w || button < 1 || button > 5) return false;
  SDL_Event e = Make(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
  e.button.windowID = w->sdlId;
  e.button.button = static_cast<Uint8>(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return Inject(hwnd, e);
}

bool InjectMouseWheel(HWND hwnd, int dx, int dy) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  SDL_Event e = Make(SDL_MOUSEWHEEL);
  e.wheel.windowID = w->sdlId;
  e.wheel.x = dx;
  e.wheel.y = dy;
  e.wheel.preciseX = static_cast<float>(dx);
  e.wheel.preciseY = static_cast<float>(dy);
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  return Inject(hwnd, e);
}

bool InjectFocus(HWND hwnd, bool gained) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  SDL_Event e = Make(SDL_WINDOWEVENT);
  e.window.windowID = w->sdlId;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return Inject(hwnd, e);
}

bool InjectClose(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  SDL_Event e = Make(SDL_WINDOWEVENT);
  e.window.windowID = w->sdlId;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  return Inject(hwnd, e);
}

// Adds no input, only a marker, and so waits for what is already pending. Unlike Inject it does
// not ask whether the owner pumps: with an owner that takes no messages it returns false after
// timeoutMs.
bool WaitWindowIdle(HWND hwnd, int timeoutMs) {
  auto w = FindWindow(hwnd);
  if (!w) return false;
  auto q = w->owner;
  return PassMarker(hwnd, q->tid == std::this_thread::get_id(), timeoutMs);
}

}  // namespace kiv::automation
