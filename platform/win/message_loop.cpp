// Per-thread message queues, the message loop and timers. SDL has one event
// queue for the process; the thread that owns windows pumps it, hands every
// event to the listeners of the event path and posts the window messages made
// from it to the queue of the window's thread.
#include "window_impl.h"

#include <algorithm>
#include <chrono>

namespace kiv::platform::win {

namespace {

// Carries an injection marker through a thread queue; never shown to callers.
constexpr UINT kMarkerMessage = 0xFFFF0001u;

thread_local std::map<UINT_PTR, Timer> t_threadTimers;
std::atomic<UINT_PTR> g_nextThreadTimer{0x7000};

std::mutex g_mouseMutex;
POINT g_mouse{0, 0};

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter && m.hwnd != filter) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

void RunSentCalls(ThreadQueue& q) {
  for (;;) {
    SentCall call;
    {
      std::lock_guard lock(q.mutex);
      if (q.sent.empty()) return;
      call = std::move(q.sent.front());
      q.sent.pop_front();
    }
    call.run();
    if (call.state) call.state->store(SentCall::kRan);
  }
}

// Takes a due timer of the calling thread, if any.
bool TakeTimer(ThreadQueue& q, MSG* out, HWND filter, bool remove) {
  if (q.timerCount.load() == 0 && t_threadTimers.empty()) return false;
  DWORD now = TimerNow();
  auto due = [now](const Timer& t) { return static_cast<int32_t>(now - t.due) >= 0; };
  for (auto& w : WindowsOf(&q)) {
    if (filter && w->hwnd != filter) continue;
    std::lock_guard lock(w->mutex);
    for (auto& [id, t] : w->timers) {
      if (!due(t)) continue;
      *out = MSG{w->hwnd, WM_TIMER, id, reinterpret_cast<LPARAM>(t.proc), now, TrackedMousePos()};
      // Ticks that fell due while nobody pumped make one message, as the
      // platform's timers do.
      if (remove) t.due = now + t.elapse;
      return true;
    }
  }
  if (filter) return false;
  for (auto& [id, t] : t_threadTimers) {
    if (!due(t)) continue;
    *out = MSG{nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(t.proc), now, TrackedMousePos()};
    if (remove) t.due = now + t.elapse;
    return true;
  }
  return false;
}

// Milliseconds until the next timer of the thread falls due (capped).
int NextTimerWait(ThreadQueue& q, int cap) {
  DWORD now = TimerNow();
  int wait = cap;
  auto consider = [&](const Timer& t) {
    int32_t left = static_cast<int32_t>(t.due - now);
    wait = std::min(wait, std::max(0, static_cast<int>(left)));
  };
  for (auto& w : WindowsOf(&q)) {
    std::lock_guard lock(w->mutex);
    for (auto& [id, t] : w->timers) consider(t);
  }
  for (auto& [id, t] : t_threadTimers) consider(t);
  return wait;
}

// Takes the first posted message that matches; injection markers at the
// front are noted as passed on the way.
bool TakePosted(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  std::lock_guard lock(q.mutex);
  while (!q.posted.empty() && q.posted.front().message == kMarkerMessage) {
    NoteMarkerDone(q.posted.front().wParam);
    q.posted.pop_front();
  }
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (it->message == kMarkerMessage || !Matches(*it, filter, lo, hi)) continue;
    *out = *it;
    if (remove) {
      if (it == q.posted.begin())
        q.posted.pop_front();
      else
        q.posted.erase(it);
      ModifierKeys::NoteTaken(*out);
    }
    return true;
  }
  return false;
}

bool TakeMessage(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  int64_t now = SteadyMs();
  q.lastPumpMs.store(now);
  RunSentCalls(q);
  // Posted messages come before new input. SDL is pumped when none is left
  // (a pump costs microseconds on a real display, once per message would
  // add up), and at least every few milliseconds so that a stream of posted
  // messages cannot starve input.
  bool pumpDue = now - q.lastSdlPumpMs >= 5;
  if (!pumpDue && TakePosted(q, out, filter, lo, hi, remove)) return true;
  if (q.windowCount.load() > 0) {
    PumpSdl();
    q.lastSdlPumpMs = now;
  }
  if (TakePosted(q, out, filter, lo, hi, remove)) return true;
  {
    std::lock_guard lock(q.mutex);
    if (q.quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, TimerNow(), TrackedMousePos()};
      if (remove) q.quit = false;
      return true;
    }
  }
  if (lo == 0 && hi == 0) return TakeTimer(q, out, filter, remove);
  if (WM_TIMER >= lo && WM_TIMER <= hi) return TakeTimer(q, out, filter, remove);
  return false;
}

}  // namespace

DWORD TimerNow() { return timeGetTime(); }

void NoteMousePos(int x, int y) {
  std::lock_guard lock(g_mouseMutex);
  g_mouse = POINT{x, y};
}

POINT TrackedMousePos() {
  std::lock_guard lock(g_mouseMutex);
  return g_mouse;
}

void PostToQueue(ThreadQueue& q, const MSG& m) {
  {
    std::lock_guard lock(q.mutex);
    q.posted.push_back(m);
  }
  if (q.tid != std::this_thread::get_id()) WakeThread(q);
}

// One SDL event through the event path: listeners first, then the messages.
void ProcessSdlEvent(const SDL_Event& e) {
  if (e.type == OwnEventType()) {
    if (e.user.code == kMarker) {
      uint64_t seq = reinterpret_cast<uintptr_t>(e.user.data1);
      auto w = FindWindow(static_cast<HWND>(e.user.data2));
      if (w)
        PostToQueue(*w->owner, MSG{w->hwnd, kMarkerMessage, static_cast<WPARAM>(seq), 0, 0, {}});
      else
        NoteMarkerDone(seq);
    }
    return;
  }
  DispatchEvent(e);
  std::vector<MSG> msgs;
  TranslateSdlEvent(e, msgs);
  for (auto& m : msgs)
    if (auto w = FindWindow(m.hwnd)) PostToQueue(*w->owner, m);
}

void PumpSdl() {
  NoteSdlThread();
  auto q = CurrentQueue();
  for (auto& w : WindowsOf(q.get())) ShowPendingFrame(*w);
  SDL_Event e;
  for (;;) {
    {
      std::shared_lock lock(SdlPumpLock());
      if (!SDL_PollEvent(&e)) break;
    }
    ProcessSdlEvent(e);
  }
}

}  // namespace kiv::platform::win

using namespace kiv::platform::win;

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT removeMsg) {
  if (!msg) return FALSE;
  auto q = CurrentQueue();
  return TakeMessage(*q, msg, hwnd, lo, hi, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) return -1;
  auto q = CurrentQueue();
  for (;;) {
    if (TakeMessage(*q, msg, hwnd, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Block, never spin: until an event, a posted message or the next timer.
    // The cap keeps a manual clock's jumps noticed soon enough.
    int wait = NextTimerWait(*q, 10);
    q->waiting.store(true);
    if (q->windowCount.load() > 0) {
      kiv::platform::NoteSdlThread();
      SDL_Event e;
      bool got;
      {
        std::shared_lock lock(kiv::platform::SdlPumpLock());
        got = SDL_WaitEventTimeout(&e, std::max(wait, 1)) != 0;
      }
      if (got) ProcessSdlEvent(e);
    } else {
      std::unique_lock lock(q->mutex);
      q->cv.wait_for(lock, std::chrono::milliseconds(std::max(wait, 1)),
                     [&] { return !q->posted.empty() || !q->sent.empty() || q->quit; });
    }
    q->waiting.store(false);
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  int vk = static_cast<int>(msg->wParam);
  int ch = 0;
  bool shift = ModifierKeys::ShiftTaken();
  if (vk >= 'A' && vk <= 'Z') ch = shift ? vk : vk - 'A' + 'a';
  else if (vk >= '0' && vk <= '9' && !shift) ch = vk;
  else if (vk == VK_SPACE) ch = ' ';
  else if (vk == VK_RETURN) ch = '\r';
  else if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB) ch = '\t';
  else if (vk == VK_ESCAPE) ch = 27;
  if (!ch) return FALSE;
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  // The character comes next, before anything posted later.
  q->posted.push_front(MSG{msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt});
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  auto w = FindWindow(msg->hwnd);
  if (!w) return 0;
  return w->proc ? w->proc(w->hwnd, msg->message, msg->wParam, msg->lParam)
                 : DefWindowProcA(w->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{hwnd, msg, wp, lp, TimerNow(), TrackedMousePos()};
  if (!hwnd) {
    PostToQueue(*CurrentQueue(), m);
    return TRUE;
  }
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PostToQueue(*w->owner, m);
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = FindWindow(hwnd);
  if (!w) return 0;
  auto call = [w, msg, wp, lp] {
    return w->proc ? w->proc(w->hwnd, msg, wp, lp) : DefWindowProcA(w->hwnd, msg, wp, lp);
  };
  // Across threads the owner runs it at its next pump; the sender waits.
  auto result = std::make_shared<LRESULT>(0);
  RunOnThread(*w->owner, [call, result] { *result = call(); }, RunWait::kUntilRun);
  return *result;
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  q->quit = true;
  q->quitCode = exitCode;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  elapse = std::max<UINT>(elapse, USER_TIMER_MINIMUM);
  Timer t{elapse, TimerNow() + elapse, proc};
  if (!hwnd) {
    // Without a window the id names a timer to replace; any other id is
    // ignored and a new one made, as the platform does.
    UINT_PTR tid = t_threadTimers.count(id) ? id : g_nextThreadTimer.fetch_add(1);
    t_threadTimers[tid] = t;
    return tid;
  }
  auto w = FindWindow(hwnd);
  if (!w) return 0;
  std::lock_guard lock(w->mutex);
  if (w->timers.insert_or_assign(id, t).second) w->owner->timerCount.fetch_add(1);
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (!hwnd) return t_threadTimers.erase(id) ? TRUE : FALSE;
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  std::lock_guard lock(w->mutex);
  if (!w->timers.erase(id)) return FALSE;
  w->owner->timerCount.fetch_sub(1);
  return TRUE;
}
