// Window classes and windows over SDL windows.
#include "window_impl.h"

#include <kiv/platform/automation.h>

#include "platform/internal/faults_internal.h"

#include <cctype>
#include <chrono>

#include <time.h>

namespace kiv::platform::win {

namespace {

struct WindowClass {
  WNDCLASSEXA wc{};
  std::string name;
};

std::mutex g_classMutex;
std::map<std::string, WindowClass> g_classes;  // key: lower-case name
ATOM g_nextAtom = 0xC000;

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool FindClass(const char* name, WindowClass& out) {
  std::lock_guard lock(g_classMutex);
  auto it = g_classes.find(Lower(name));
  if (it == g_classes.end()) return false;
  out = it->second;
  return true;
}

// Sends a message straight to the window procedure on the calling thread.
LRESULT CallProc(Window& w, UINT msg, WPARAM wp, LPARAM lp) {
  return w.proc ? w.proc(w.hwnd, msg, wp, lp) : DefWindowProcA(w.hwnd, msg, wp, lp);
}

void DestroyOnOwner(const std::shared_ptr<Window>& w) {
  CallProc(*w, WM_DESTROY, 0, 0);
  {
    std::lock_guard lock(w->mutex);
    w->owner->timerCount.fetch_sub(static_cast<int>(w->timers.size()));
    w->timers.clear();
  }
  RemoveWindow(w->hwnd);
  if (w->sdl) SDL_DestroyWindow(w->sdl);
  w->sdl = nullptr;
  w->owner->windowCount.fetch_sub(1);
}

}  // namespace

void FrameMetrics(DWORD style, RECT& f) {
  // A fixed frame a little like the platform's classic look; only its
  // agreement between AdjustWindowRect and CreateWindowExA matters.
  int border = 0;
  if (style & WS_THICKFRAME)
    border = 4;
  else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
    border = 3;
  else if (style & WS_BORDER)
    border = 1;
  int caption = ((style & WS_CAPTION) == WS_CAPTION) ? 22 : 0;
  f = RECT{border, border + caption, border, border};
}

int64_t SteadyMs() {
  // Read on every message taken, for bounds of a quarter second and more: the
  // coarse clock is enough and costs no counter read.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kiv::platform::win

using namespace kiv::platform::win;
namespace kp = kiv::platform;

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (kp::TakeFault("RegisterClassExA")) return 0;
  std::lock_guard lock(g_classMutex);
  std::string key = Lower(wc->lpszClassName);
  if (g_classes.count(key)) return 0;  // already registered, as the platform answers
  WindowClass c;
  c.wc = *wc;
  c.name = wc->lpszClassName;
  c.wc.lpszClassName = nullptr;  // the copy keeps its own name
  g_classes[key] = c;
  return g_nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::lock_guard lock(g_classMutex);
  return g_classes.erase(Lower(className)) ? TRUE : FALSE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HCURSOR>(const_cast<char*>(name)); }
HICON LoadIconA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HICON>(const_cast<char*>(name)); }

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD) {
  if (!rect) return FALSE;
  if (kp::TakeFault("AdjustWindowRect")) return FALSE;
  RECT f;
  FrameMetrics(style, f);
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

HWND GetDesktopWindow() { return DesktopHandle(); }

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  WindowClass cls;
  if (!FindClass(className, cls)) return nullptr;
  if (kp::TakeFault("CreateWindowExA")) return nullptr;
  if (!kp::EnsureSdlVideo()) return nullptr;

  RECT f;
  FrameMetrics(style, f);
  int cw = width == CW_USEDEFAULT ? 640 : width - f.left - f.right;
  int ch = height == CW_USEDEFAULT ? 480 : height - f.top - f.bottom;
  if (cw < 1) cw = 1;
  if (ch < 1) ch = 1;
  bool defaultPos = x == CW_USEDEFAULT;

  auto w = std::make_shared<Window>();
  w->className = cls.name;
  w->proc = cls.wc.lpfnWndProc;
  w->style = style;
  w->exStyle = exStyle;
  w->owner = CurrentQueue();
  w->title = windowName ? windowName : "";
  w->clientX = defaultPos ? 0 : x + f.left;
  w->clientY = defaultPos ? 0 : y + f.top;
  w->clientW = cw;
  w->clientH = ch;
  w->visible = (style & WS_VISIBLE) != 0;

  Uint32 flags = w->visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  int sx = defaultPos ? SDL_WINDOWPOS_UNDEFINED : w->clientX;
  int sy = defaultPos ? SDL_WINDOWPOS_UNDEFINED : w->clientY;
  kiv::platform::NoteSdlThread();
  w->sdl = SDL_CreateWindow(w->title.c_str(), sx, sy, cw, ch, flags);
  if (!w->sdl) return nullptr;
  w->sdlId = SDL_GetWindowID(w->sdl);
  w->owner->windowCount.fetch_add(1);
  HWND hwnd = AddWindow(w);

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  if (CallProc(*w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyOnOwner(w);
    return nullptr;
  }
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  // Destroyed where it lives: its thread runs the call at its next pump. The
  // platform refuses the call from another thread outright; here it is done
  // for a thread that pumps, and refused (without waiting for good) for one
  // that does not.
  bool destroyed = RunOnThread(
      *w->owner, [w] { if (FindWindow(w->hwnd)) DestroyOnOwner(w); }, RunWait::kWhilePumping);
  if (!destroyed) SetLastError(ERROR_ACCESS_DENIED);
  return destroyed ? TRUE : FALSE;
}

BOOL IsWindow(HWND hwnd) { return FindWindow(hwnd) ? TRUE : FALSE; }

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  bool was;
  {
    std::lock_guard lock(w->mutex);
    was = w->visible;
    w->visible = cmdShow != SW_HIDE;
  }
  // On the owner's thread, as SDL wants; from elsewhere at its next pump.
  RunOnThread(
      *w->owner,
      [w, cmdShow] {
        if (!w->sdl) return;
        if (cmdShow == SW_HIDE)
          SDL_HideWindow(w->sdl);
        else if (cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINIMIZED || cmdShow == SW_SHOWMINNOACTIVE)
          SDL_MinimizeWindow(w->sdl);
        else
          SDL_ShowWindow(w->sdl);
      },
      RunWait::kNoWait);
  return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  if (w->owner->tid == std::this_thread::get_id()) ShowPendingFrame(*w);
  return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  {
    std::lock_guard lock(w->mutex);
    w->title = text ? text : "";
  }
  // SDL wants its window calls on the owner's thread; from elsewhere the
  // title goes there with the next pump.
  RunOnThread(
      *w->owner,
      [w] {
        std::string t;
        {
          std::lock_guard lock(w->mutex);
          t = w->title;
        }
        if (w->sdl) SDL_SetWindowTitle(w->sdl, t.c_str());
      },
      RunWait::kNoWait);
  return TRUE;
}

namespace kiv::platform {

bool SetWindowFullScreen(HWND hwnd, bool on, int width, int height) {
  auto w = FindWindow(hwnd);
  if (!w) {
    SDL_SetError("not a window");
    return false;
  }
  // The switch is made by the window's own thread, which SDL wants; the
  // caller waits for it while that thread pumps.
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<std::string>();
  bool ran = RunOnThread(
      *w->owner,
      [w, on, width, height, ok, error] {
        if (!w->sdl) {
          *error = "the window has no screen surface";
          return;
        }
        if (on) {
          SDL_DisplayMode mode{};
          mode.w = width;
          mode.h = height;
          SDL_SetWindowSize(w->sdl, width, height);
          SDL_SetWindowDisplayMode(w->sdl, &mode);
        }
        *ok = SDL_SetWindowFullscreen(w->sdl, on ? SDL_WINDOW_FULLSCREEN : 0) == 0;
        if (!*ok) *error = SDL_GetError();
      },
      RunWait::kWhilePumping);
  if (!ran) *error = "the window's thread does not pump";
  if (!*ok) SDL_SetError("%s", error->c_str());
  return *ok;
}

}  // namespace kiv::platform

int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount) {
  auto w = FindWindow(hwnd);
  if (!w || !buffer || maxCount <= 0) return 0;
  std::lock_guard lock(w->mutex);
  size_t n = std::min(w->title.size(), static_cast<size_t>(maxCount - 1));
  // A cut text never ends inside a UTF-8 sequence.
  while (n > 0 && n < w->title.size() && (static_cast<unsigned char>(w->title[n]) & 0xC0) == 0x80) --n;
  w->title.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  auto w = FindWindow(hwnd);
  if (!w || !rect) return FALSE;
  std::lock_guard lock(w->mutex);
  *rect = RECT{0, 0, w->clientW, w->clientH};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  auto w = FindWindow(hwnd);
  if (!w || !rect) return FALSE;
  RECT f;
  FrameMetrics(w->style, f);
  std::lock_guard lock(w->mutex);
  *rect = RECT{w->clientX - f.left, w->clientY - f.top, w->clientX + w->clientW + f.right,
               w->clientY + w->clientH + f.bottom};
  return TRUE;
}

HWND GetForegroundWindow() {
  for (auto& w : WindowsOf(CurrentQueue().get()))
    if (w->focused.load()) return w->hwnd;
  return nullptr;
}

HWND GetFocus() { return GetForegroundWindow(); }

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_CREATE:
      return 0;
    default:
      return 0;
  }
}
