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

// The shift keys as of the last key messages this thread took from its
// queue, left and right apart (told by the scan code a message carries). A
// character is made by the state its key message was sent in, not by the
// keyboard's state when it is translated: all of a quick "shift+b" may be
// pumped before its first message is translated.
thread_local unsigned t_shiftTaken = 0;

void NoteKeyTaken(const MSG& m) {
  if ((m.message != WM_KEYDOWN && m.message != WM_KEYUP) || m.wParam != VK_SHIFT) return;
  unsigned scan = (static_cast<uint32_t>(m.lParam) >> 16) & 0xFF;
  unsigned bit = scan == (SDL_SCANCODE_RSHIFT & 0xFF) ? 2u : 1u;
  if (m.message == WM_KEYDOWN)
    t_shiftTaken |= bit;
  else
    t_shiftTaken &= ~bit;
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
      NoteKeyTaken(*out);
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

int VirtualKey(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: return 0;
  }
}

// The shift and control keys now held, one bit a key (left and right apart,
// so that letting go of one while the other is held keeps the state).
std::atomic<unsigned> g_modsHeld{0};
constexpr unsigned kShiftBits = 1u | 2u, kControlBits = 4u | 8u;

unsigned ModBit(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_LSHIFT: return 1u;
    case SDL_SCANCODE_RSHIFT: return 2u;
    case SDL_SCANCODE_LCTRL: return 4u;
    case SDL_SCANCODE_RCTRL: return 8u;
    default: return 0;
  }
}

WPARAM MouseKeys(uint32_t sdlState) {
  WPARAM mk = 0;
  if (sdlState & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
  if (sdlState & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
  if (sdlState & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
  if (sdlState & SDL_BUTTON_X1MASK) mk |= MK_XBUTTON1;
  if (sdlState & SDL_BUTTON_X2MASK) mk |= MK_XBUTTON2;
  unsigned mods = g_modsHeld.load();
  if (mods & kShiftBits) mk |= MK_SHIFT;
  if (mods & kControlBits) mk |= MK_CONTROL;
  return mk;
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

void TranslateSdlEvent(const SDL_Event& e, std::vector<MSG>& out) {
  uint32_t id = 0;
  switch (e.type) {
    case SDL_WINDOWEVENT: id = e.window.windowID; break;
    case SDL_KEYDOWN: case SDL_KEYUP: id = e.key.windowID; break;
    case SDL_MOUSEMOTION: id = e.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
    case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
    default: return;
  }
  auto w = FindWindowBySdlId(id);
  if (!w) return;
  HWND h = w->hwnd;
  DWORD now = TimerNow();
  auto add = [&](UINT msg, WPARAM wp, LPARAM lp) {
    out.push_back(MSG{h, msg, wp, lp, now, TrackedMousePos()});
  };
  int cx, cy;
  {
    std::lock_guard lock(w->mutex);
    cx = w->clientX;
    cy = w->clientY;
  }
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: add(WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          w->focused.store(true);
          add(WM_ACTIVATE, WA_ACTIVE, 0);
          add(WM_SETFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          w->focused.store(false);
          add(WM_ACTIVATE, WA_INACTIVE, 0);
          add(WM_KILLFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_MOVED: {
          std::lock_guard lock(w->mutex);
          w->clientX = e.window.data1;
          w->clientY = e.window.data2;
          add(WM_MOVE, 0, MAKELPARAM(e.window.data1, e.window.data2));
          break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          std::lock_guard lock(w->mutex);
          w->clientW = e.window.data1;
          w->clientH = e.window.data2;
          add(WM_SIZE, 0, MAKELPARAM(e.window.data1, e.window.data2));
          break;
        }
        case SDL_WINDOWEVENT_EXPOSED: {
          std::lock_guard lock(w->mutex);
          if (!w->frame.empty()) w->framePending = true;
          break;
        }
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = e.type == SDL_KEYDOWN;
      SDL_Scancode sc = e.key.keysym.scancode;
      if (unsigned bit = ModBit(sc)) {
        if (down)
          g_modsHeld.fetch_or(bit);
        else
          g_modsHeld.fetch_and(~bit);
      }
      int vk = VirtualKey(sc);
      if (vk == 0) break;
      // Repeat count 1; bit 30 the previous state, bit 31 the transition.
      LPARAM lp = 1 | ((static_cast<LPARAM>(sc) & 0xFF) << 16);
      if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
      else if (e.key.repeat) lp |= static_cast<LPARAM>(0x40000000u);
      add(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), lp);
      break;
    }
    case SDL_MOUSEMOTION:
      NoteMousePos(cx + e.motion.x, cy + e.motion.y);
      add(WM_MOUSEMOVE, MouseKeys(e.motion.state), MAKELPARAM(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      NoteMousePos(cx + e.button.x, cy + e.button.y);
      uint32_t mask = SDL_BUTTON(e.button.button);
      {
        std::lock_guard lock(w->mutex);
        if (down) w->buttons |= mask; else w->buttons &= ~mask;
      }
      UINT msg = 0;
      WPARAM extra = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case SDL_BUTTON_X1: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 1u << 16; break;
        case SDL_BUTTON_X2: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 2u << 16; break;
        default: break;
      }
      uint32_t held;
      {
        std::lock_guard lock(w->mutex);
        held = w->buttons;
      }
      if (msg) add(msg, MouseKeys(held) | extra, MAKELPARAM(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      int64_t dy = e.wheel.y;  // wide enough to negate any int
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
      uint32_t held;
      {
        std::lock_guard lock(w->mutex);
        held = w->buttons;
      }
      POINT p = TrackedMousePos();
      WPARAM wp = (MouseKeys(held) & 0xFFFF) |
                  (static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(int32_t(dy * WHEEL_DELTA)))) << 16);
      add(WM_MOUSEWHEEL, wp, MAKELPARAM(p.x, p.y));
      break;
    }
    default: break;
  }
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
  bool shift = t_shiftTaken != 0;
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
