// Message boxes: a real dialog with a display, a line on standard error when
// headless, and always a record the automation can read and answer.
#include "window_impl.h"

#include <kiv/platform/automation/window.h>

#include <cstdio>

namespace kiv::platform::win {
namespace {

// Guards the records, the queued answers and the capture flag. It is not held while a dialog is
// open.
std::mutex g_boxMutex;
std::condition_variable g_boxCv;
std::vector<kiv::automation::MessageBoxRecord> g_boxes;
// Used up front first, one for each box raised while capture is on.
std::deque<int> g_answers;
bool g_capture = false;

struct Button {
  int id;
  const char* label;
};

// The order matters beyond layout: DefaultAnswer picks its button by position in this list.
std::vector<Button> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}};
    default: return {{IDOK, "OK"}};
  }
}

int DefaultAnswer(UINT type) {
  auto buttons = ButtonsOf(type);
  // The default button is stored as a zero-based index in the bits from 8 up. MB_YESNO with
  // MB_DEFBUTTON2 (0x100) gives index 1, IDNO; an index past the last button falls back to the
  // first.
  size_t index = (type & MB_DEFMASK) >> 8;
  return buttons[index < buttons.size() ? index : 0].id;
}

std::string WithoutCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

int ShowDialog(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  auto buttons = ButtonsOf(type);
  int def = DefaultAnswer(type);
  std::vector<SDL_MessageBoxButtonData> data;
  // SDL lays the buttons out in reverse on some systems; the order we give
  // is the platform's reading order.
  for (auto& b : buttons) {
    SDL_MessageBoxButtonData d{};
    d.buttonid = b.id;
    d.text = b.label;
    if (b.id == def) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // Escape answers Cancel, or the only button there is. Yes/No and Abort/Retry/Ignore boxes get
    // no Escape button.
    if (b.id == IDCANCEL || (buttons.size() == 1)) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(d);
  }
  SDL_MessageBoxData box{};
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: box.flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONWARNING: box.flags = SDL_MESSAGEBOX_WARNING; break;
    default: box.flags = SDL_MESSAGEBOX_INFORMATION; break;
  }
  auto w = FindWindow(owner);
  // The dialog gets a parent only when the calling thread owns that window; otherwise it is shown
  // without one.
  box.window = (w && w->owner->tid == std::this_thread::get_id()) ? w->sdl : nullptr;
  std::string shown = WithoutCr(text);
  box.title = caption.c_str();
  // SDL gets bare pointers here, so `shown`, `caption` and `data` must stay alive until the call
  // returns.
  box.message = shown.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int answer = def;
  // A failed call or a negative id, which no button has, counts as the default answer, and the
  // text goes to standard error instead.
  if (SDL_ShowMessageBox(&box, &answer) != 0 || answer < 0) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), shown.c_str());
    return def;
  }
  return answer;
}

}  // namespace
}  // namespace kiv::platform::win

using namespace kiv::platform::win;
namespace kp = kiv::platform;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  kiv::automation::MessageBoxRecord rec;
  rec.owner = owner;
  rec.text = text ? text : "";
  // The record keeps a null caption apart from an empty one; the substituted "Error" is shown but
  // not recorded.
  rec.hasCaption = caption != nullptr;
  rec.caption = caption ? caption : "";
  rec.type = type;
  // The platform's caption when none is given.
  std::string shownCaption = caption ? caption : "Error";
  bool capture;
  int answer = DefaultAnswer(type);
  {
    // The flag and the answer are taken in one step and the lock is dropped, so other threads can
    // use the functions below while a dialog blocks this one.
    std::lock_guard lock(g_boxMutex);
    capture = g_capture;
    if (capture && !g_answers.empty()) {
      answer = g_answers.front();
      g_answers.pop_front();
    }
  }
  // Under capture nothing is shown or printed; with no answer queued, the default button stands.
  if (!capture) {
    if (kp::IsHeadless() || !kp::EnsureSdlVideo()) {
      std::fprintf(stderr, "%s: %s\n", shownCaption.c_str(), WithoutCr(rec.text).c_str());
      std::fflush(stderr);
    } else {
      answer = ShowDialog(owner, rec.text, shownCaption, type);
    }
  }
  rec.answer = answer;
  {
    std::lock_guard lock(g_boxMutex);
    // Added only once the answer is known, so a dialog still open is not in the list yet.
    g_boxes.push_back(rec);
  }
  g_boxCv.notify_all();
  return answer;
}

namespace kiv::automation {

void CaptureMessageBoxes(bool on) {
  std::lock_guard lock(g_boxMutex);
  g_capture = on;
  // Leftover answers must not reach the boxes of a later capture. The records stay until
  // ClearMessageBoxes.
  if (!on) g_answers.clear();
}

void QueueMessageBoxAnswer(int answer) {
  std::lock_guard lock(g_boxMutex);
  g_answers.push_back(answer);
}

std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard lock(g_boxMutex);
  return g_boxes;
}

void ClearMessageBoxes() {
  std::lock_guard lock(g_boxMutex);
  g_boxes.clear();
}

bool WaitForMessageBoxes(size_t count, int timeoutMs) {
  std::unique_lock lock(g_boxMutex);
  // `count` is the total since the last clear, not the number of new boxes: with two recorded,
  // waiting for one more takes 3. False means the time ran out.
  return g_boxCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return g_boxes.size() >= count; });
}

}  // namespace kiv::automation
