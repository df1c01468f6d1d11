// SDL events made into window messages, one helper per kind of event, and
// the modifier keys as the messages see them.
#include "input_codes.h"
#include "window_impl.h"

namespace kiv::platform::win {

// ---------------------------------------------------------------- modifiers

namespace {

// The shift and control keys now held, one bit a key (left and right apart,
// so that letting go of one while the other is held keeps the state).
std::atomic<unsigned> g_modsHeld{0};
constexpr unsigned kShiftBits = 1u | 2u, kControlBits = 4u | 8u;

// The shift keys as of the last key messages this thread took from its
// queue, left and right apart (told by the scan code a message carries). A
// character is made by the state its key message was sent in, not by the
// keyboard's state when it is translated: all of a quick "shift+b" may be
// pumped before its first message is translated.
thread_local unsigned t_shiftTaken = 0;

unsigned ModBit(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_LSHIFT: return 1u;
    case SDL_SCANCODE_RSHIFT: return 2u;
    case SDL_SCANCODE_LCTRL: return 4u;
    case SDL_SCANCODE_RCTRL: return 8u;
    default: return 0;
  }
}

}  // namespace

void ModifierKeys::NoteEvent(SDL_Scancode sc, bool down) {
  if (unsigned bit = ModBit(sc)) {
    if (down)
      g_modsHeld.fetch_or(bit);
    else
      g_modsHeld.fetch_and(~bit);
  }
}

WPARAM ModifierKeys::HeldFlags() {
  unsigned mods = g_modsHeld.load();
  WPARAM mk = 0;
  if (mods & kShiftBits) mk |= MK_SHIFT;
  if (mods & kControlBits) mk |= MK_CONTROL;
  return mk;
}

void ModifierKeys::NoteTaken(const MSG& m) {
  if ((m.message != WM_KEYDOWN && m.message != WM_KEYUP) || m.wParam != VK_SHIFT) return;
  unsigned scan = (static_cast<uint32_t>(m.lParam) >> 16) & 0xFF;
  unsigned bit = scan == (SDL_SCANCODE_RSHIFT & 0xFF) ? 2u : 1u;
  if (m.message == WM_KEYDOWN)
    t_shiftTaken |= bit;
  else
    t_shiftTaken &= ~bit;
}

bool ModifierKeys::ShiftTaken() { return t_shiftTaken != 0; }

// ---------------------------------------------------------------- events

namespace {

// The window an event is for, as far as it makes messages at all.
uint32_t SdlWindowIdOf(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN: case SDL_KEYUP: return e.key.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

// The messages of one event for one window.
class Messages {
 public:
  Messages(Window& w, std::vector<MSG>& out) : w(w), m_out(out), m_now(TimerNow()) {
    std::lock_guard lock(w.mutex);
    clientX = w.clientX;
    clientY = w.clientY;
  }
  // Each message carries the pointer's place as of its making.
  void Add(UINT msg, WPARAM wp, LPARAM lp) {
    m_out.push_back(MSG{w.hwnd, msg, wp, lp, m_now, TrackedMousePos()});
  }
  uint32_t HeldButtons() {
    std::lock_guard lock(w.mutex);
    return w.buttons;
  }

  Window& w;
  int clientX = 0, clientY = 0;  // the client area's origin when the event came

 private:
  std::vector<MSG>& m_out;
  DWORD m_now;
};

WPARAM MouseKeys(uint32_t sdlButtons) {
  WPARAM mk = 0;
  if (sdlButtons & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
  if (sdlButtons & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
  if (sdlButtons & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
  if (sdlButtons & SDL_BUTTON_X1MASK) mk |= MK_XBUTTON1;
  if (sdlButtons & SDL_BUTTON_X2MASK) mk |= MK_XBUTTON2;
  return mk | ModifierKeys::HeldFlags();
}

void TranslateWindowEvent(const SDL_WindowEvent& e, Messages& m) {
  Window& w = m.w;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: m.Add(WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      w.focused.store(true);
      m.Add(WM_ACTIVATE, WA_ACTIVE, 0);
      m.Add(WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      w.focused.store(false);
      m.Add(WM_ACTIVATE, WA_INACTIVE, 0);
      m.Add(WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      std::lock_guard lock(w.mutex);
      w.clientX = e.data1;
      w.clientY = e.data2;
      m.Add(WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      std::lock_guard lock(w.mutex);
      w.clientW = e.data1;
      w.clientH = e.data2;
      m.Add(WM_SIZE, 0, MAKELPARAM(e.data1, e.data2));
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED: {
      std::lock_guard lock(w.mutex);
      if (w.frame) w.framePending = true;
      break;
    }
    default: break;
  }
}

void TranslateKey(const SDL_KeyboardEvent& e, Messages& m) {
  bool down = e.type == SDL_KEYDOWN;
  SDL_Scancode sc = e.keysym.scancode;
  ModifierKeys::NoteEvent(sc, down);
  int vk = dinput::VirtualKeyFromScancode(sc);
  if (vk == 0) return;
  // Repeat count 1; bit 30 the previous state, bit 31 the transition.
  LPARAM lp = 1 | ((static_cast<LPARAM>(sc) & 0xFF) << 16);
  if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
  else if (e.repeat) lp |= static_cast<LPARAM>(0x40000000u);
  m.Add(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), lp);
}

void TranslateMotion(const SDL_MouseMotionEvent& e, Messages& m) {
  NoteMousePos(m.clientX + e.x, m.clientY + e.y);
  m.Add(WM_MOUSEMOVE, MouseKeys(e.state), MAKELPARAM(e.x, e.y));
}

void TranslateButton(const SDL_MouseButtonEvent& e, Messages& m) {
  bool down = e.type == SDL_MOUSEBUTTONDOWN;
  NoteMousePos(m.clientX + e.x, m.clientY + e.y);
  uint32_t mask = SDL_BUTTON(e.button);
  {
    std::lock_guard lock(m.w.mutex);
    if (down) m.w.buttons |= mask; else m.w.buttons &= ~mask;
  }
  UINT msg = 0;
  WPARAM extra = 0;
  switch (e.button) {
    case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 1u << 16; break;
    case SDL_BUTTON_X2: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 2u << 16; break;
    default: break;
  }
  uint32_t held = m.HeldButtons();
  if (msg) m.Add(msg, MouseKeys(held) | extra, MAKELPARAM(e.x, e.y));
}

void TranslateWheel(const SDL_MouseWheelEvent& e, Messages& m) {
  int64_t notches = dinput::WheelNotches(e);
  uint32_t held = m.HeldButtons();
  POINT p = TrackedMousePos();
  WPARAM wp = (MouseKeys(held) & 0xFFFF) |
              (static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(int32_t(notches * WHEEL_DELTA))))
               << 16);
  m.Add(WM_MOUSEWHEEL, wp, MAKELPARAM(p.x, p.y));
}

}  // namespace

void TranslateSdlEvent(const SDL_Event& e, std::vector<MSG>& out) {
  uint32_t id = SdlWindowIdOf(e);
  if (id == 0) return;
  auto w = FindWindowBySdlId(id);
  if (!w) return;
  Messages m(*w, out);
  switch (e.type) {
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window, m); break;
    case SDL_KEYDOWN: case SDL_KEYUP: TranslateKey(e.key, m); break;
    case SDL_MOUSEMOTION: TranslateMotion(e.motion, m); break;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: TranslateButton(e.button, m); break;
    case SDL_MOUSEWHEEL: TranslateWheel(e.wheel, m); break;
    default: break;
  }
}

}  // namespace kiv::platform::win
