// Windows for the tests: one registered class per window procedure and class
// style, shared by every test of the program, and windows made of it.
#pragma once

#include <kiv/platform/windows.h>

namespace kivtest {

// The name of the class of `proc` and `classStyle`, registered at the first
// call of the process; null when the platform refused the registration.
const char* WindowClass(WNDPROC proc = DefWindowProcA, UINT classStyle = 0);

struct WindowOptions {
  const char* title = "test";
  DWORD style = WS_CAPTION | WS_SYSMENU;
  int x = 0, y = 0;
  int width = 320, height = 240;
  // Width and height are the client area's: the window is made larger by its
  // frame (AdjustWindowRect).
  bool clientSize = false;
  WNDPROC proc = DefWindowProcA;
  UINT classStyle = 0;
  void* param = nullptr;  // lpParam of CreateWindowExA
};

// A top-level window (child of the desktop) as `options` says; null on failure.
HWND MakeWindow(const WindowOptions& options = {});

}  // namespace kivtest
