// What the GUI tests share: pictures written as PNG files, controls and a
// window that write down every event they hear, and a script of mouse input
// played from inside the loop, one step a frame.
#pragma once

#include <kiv/gui.h>
#include <kiv/platform/automation.h>

#include "kiv_test.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guitest {

// A w x h picture of one colour (its left half magenta, the colour key, when
// keyHalf) written to `path`.
void WritePng(const std::string& path, int w, int h, uint32_t argb, bool keyHalf = false);

// Events heard, one line each: "<who>:<on|out|screen|after>:<event>(args)".
struct EventLog {
  std::vector<std::string> lines;
  void Add(const std::string& line) { lines.push_back(line); }
};

// An image control that writes down the events of the seven kinds the screen
// raises and still drags as the library's control does.
class LoggedImage : public CKivZelImage {
 public:
  LoggedImage(std::string name, EventLog* log) : m_name(std::move(name)), m_log(log) {}
  const std::string& Name() const { return m_name; }
  std::function<void()> onDraw;  // run before the control draws itself

#define GUITEST_LOG2(ev)                                                         \
  void On##ev(int x, int y) override {                                          \
    Note("on", #ev, x, y);                                                       \
    CKivZelImage::On##ev(x, y);                                                  \
  }                                                                              \
  void OnOut##ev(int x, int y) override {                                       \
    Note("out", #ev, x, y);                                                      \
    CKivZelImage::OnOut##ev(x, y);                                               \
  }
  GUITEST_LOG2(LButtonDown)
  GUITEST_LOG2(LButtonUp)
  GUITEST_LOG2(RButtonDown)
  GUITEST_LOG2(RButtonUp)
  GUITEST_LOG2(MButtonDown)
  GUITEST_LOG2(MButtonUp)
  void OnMouseMove(int x, int y, int dx, int dy) override;
  void OnOutMouseMove(int x, int y, int dx, int dy) override;
  void OnEvent17(int value) override;

 protected:
  void OnDraw() override;

 private:
  void Note(const char* kind, const char* ev, int x, int y);
  std::string m_name;
  EventLog* m_log;
  bool m_inOutMove = false;
};

// One step of a script: run at the frame it is given to (counted from 1 by
// the window's OnFrameMouse), e.g. an injection seen at the next frame.
using Step = std::function<void(class ScriptedWindow&)>;

// A GUI window whose loop plays `script` (one step a frame, from its first
// frame on) and writes down the screen's own events. When the script is
// over, the window closes itself.
class ScriptedWindow : public CKivguiWindow {
 public:
  EventLog log;
  std::vector<Step> script;
  std::function<void(ScriptedWindow&)> onInit;  // in the loop's set-up
  zel::WindowSetting seenSetting;               // what the hook was given
  std::function<void(zel::WindowSetting*)> settingHook;
  int frame = 0;  // frames begun
  bool logFrames = false;

  HWND Window() { return m_hScreenWnd; }
  CKivImageCacher& Cacher() { return m_imgCacher; }
  int Fullscreen() const { return m_bFullscreen; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  zel::_ZEL_POINT CurPos() { return GetCurPos(); }

  // Injections addressed to this window; seen by the next frame.
  void MoveTo(int x, int y);
  void Press(int sdlButton);
  void Release(int sdlButton);
  void Close();

  bool OnFrameMouse(zel::CControlBase* pUnder, int x, int y, int dx, int dy) override;
  void OnInit() override;
  void OnWindowSetting(zel::WindowSetting* pSetting) override;

#define GUITEST_SCREEN2(ev)                                                        \
  void OnScreen##ev(int x, int y) override { Note("screen", #ev, x, y); }           \
  void OnScreenAfterControl##ev(int x, int y) override { Note("after", #ev, x, y); }
  GUITEST_SCREEN2(LButtonDown)
  GUITEST_SCREEN2(LButtonUp)
  GUITEST_SCREEN2(RButtonDown)
  GUITEST_SCREEN2(RButtonUp)
  GUITEST_SCREEN2(MButtonDown)
  GUITEST_SCREEN2(MButtonUp)
  void OnScreenMouseMove(int x, int y, int dx, int dy) override;
  void OnScreenAfterControlMouseMove(int x, int y, int dx, int dy) override;
  void OnScreenEvent17(int value) override;

 private:
  void Note(const char* kind, const char* ev, int x, int y);
  int m_lastX = 0, m_lastY = 0;
};

}  // namespace guitest
