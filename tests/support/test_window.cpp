/*
 * Creates test windows on window classes that are registered on demand and kept for the whole
 * process. MakeWindow asks WindowClass for the name first and gives up when there is none.
 */
#include "test_window.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kivtest {

const char* WindowClass(WNDPROC proc, UINT classStyle) {
  static std::mutex mutex;
  static std::map<std::pair<WNDPROC, UINT>, std::string> names;
  std::lock_guard lock(mutex);
  auto [it, fresh] = names.try_emplace({proc, classStyle});
  if (fresh) {
    // The new entry is already counted, so the first class gets number 1.
    std::string name = "kiv test class " + std::to_string(names.size());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name.c_str();
    // The name moves only after registration has read it; map entries stay put, so returned
    // pointers outlive later insertions.
    if (RegisterClassExA(&wc) != 0) it->second = std::move(name);
  }
  // An empty name marks a refused registration; it is not tried again.
  return it->second.empty() ? nullptr : it->second.c_str();
}

HWND MakeWindow(const WindowOptions& options) {
  const char* cls = WindowClass(options.proc, options.classStyle);
  if (!cls) return nullptr;
  int w = options.width, h = options.height;
  if (options.clientSize) {
    RECT r{0, 0, w, h};
    if (!AdjustWindowRect(&r, options.style, FALSE)) return nullptr;
    // The adjusted left and top are usually negative, so the size is a difference.
    w = r.right - r.left;
    h = r.bottom - r.top;
  }
  return CreateWindowExA(0, cls, options.title, options.style, options.x, options.y, w, h,
                         GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), options.param);
}

}  // namespace kivtest
