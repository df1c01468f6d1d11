/*
 * Implements the recording and playback behind the GUI tests. Events reach the overrides, which
 * append a line to a shared log; the image control then passes them on to the library so that its
 * normal behaviour continues. Input flows the other way: once a frame the window runs a script
 * step, which injects mouse actions for a later frame to see.
 */
#include "gui_fixture.h"

#include <cstdio>

namespace ka = kiv::automation;

namespace guitest {

// The magenta part covers w / 2 columns rounded down, so a width of 5 gives columns 0 and 1. A
// failed save is only reported on stderr, and the caller carries on.
void WritePng(const std::string& path, int w, int h, uint32_t argb, bool keyHalf) {
  ka::PresentedFrame f;
  f.width = w;
  f.height = h;
  f.argb.assign(size_t(w) * size_t(h), argb);
  if (keyHalf)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) f.argb[size_t(y) * size_t(w) + size_t(x)] = 0xFFFF00FF;
  if (!ka::SavePng(f, path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

namespace {
std::string Args(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
std::string Args(int x, int y, int dx, int dy) {
  return "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(dx) + "," +
         std::to_string(dy) + ")";
}
}  // namespace

// For a control named P this yields lines such as "P:on:LButtonDown(2,2)".
void LoggedImage::Note(const char* kind, const char* ev, int x, int y) {
  m_log->Add(m_name + ":" + kind + ":" + ev + Args(x, y));
}

void LoggedImage::OnMouseMove(int x, int y, int dx, int dy) {
  // The outside default calls this one: it is written down once, as "out".
  if (!m_inOutMove) m_log->Add(m_name + ":on:MouseMove" + Args(x, y, dx, dy));
  CKivZelImage::OnMouseMove(x, y, dx, dy);
}

void LoggedImage::OnOutMouseMove(int x, int y, int dx, int dy) {
  m_log->Add(m_name + ":out:MouseMove" + Args(x, y, dx, dy));
  // Set only around the base call, so that the nested OnMouseMove stays silent while direct moves
  // are still logged.
  m_inOutMove = true;
  CKivZelImage::OnOutMouseMove(x, y, dx, dy);
  m_inOutMove = false;
}

void LoggedImage::OnEvent17(int value) { m_log->Add(m_name + ":on:Event17(" + std::to_string(value) + ")"); }

void LoggedImage::OnDraw() {
  // Runs first, so a hook that throws leaves neither a draw line nor a drawn control.
  if (onDraw) onDraw();
  m_log->Add(m_name + ":draw");
  CKivZelImage::OnDraw();
}

void ScriptedWindow::Note(const char* kind, const char* ev, int x, int y) {
  log.Add(std::string("screen:") + kind + ":" + ev + Args(x, y));
}

void ScriptedWindow::OnScreenMouseMove(int x, int y, int dx, int dy) {
  log.Add("screen:screen:MouseMove" + Args(x, y, dx, dy));
}

void ScriptedWindow::OnScreenAfterControlMouseMove(int x, int y, int dx, int dy) {
  log.Add("screen:after:MouseMove" + Args(x, y, dx, dy));
}

void ScriptedWindow::OnScreenEvent17(int value) {
  log.Add("screen:screen:Event17(" + std::to_string(value) + ")");
}

void ScriptedWindow::MoveTo(int x, int y) {
  // Remembered because button injections need coordinates too; before any move they use 0,0.
  m_lastX = x;
  m_lastY = y;
  ka::InjectMouseMove(m_hScreenWnd, x, y);
}

void ScriptedWindow::Press(int sdlButton) {
  ka::InjectMouseButton(m_hScreenWnd, sdlButton, true, m_lastX, m_lastY);
}

void ScriptedWindow::Release(int sdlButton) {
  ka::InjectMouseButton(m_hScreenWnd, sdlButton, false, m_lastX, m_lastY);
}

void ScriptedWindow::Close() { ka::InjectClose(m_hScreenWnd); }

bool ScriptedWindow::OnFrameMouse(zel::CControlBase* pUnder, int x, int y, int dx, int dy) {
  ++frame;
  if (logFrames) {
    // The cast gives null for anything but a LoggedImage, and the log then says "screen" for this
    // window or "?" for the rest.
    auto* image = dynamic_cast<LoggedImage*>(pUnder);
    log.Add("frame " + std::to_string(frame) + " under " +
            (image ? image->Name() : pUnder == this ? std::string("screen") : std::string("?")));
  }
  // Frames count from 1 and steps from 0. With six steps, frames 1 to 6 play them and frame 7
  // injects the close; frames after that inject nothing.
  size_t at = size_t(frame - 1);
  if (at < script.size()) {
    // An empty step is an idle frame, useful for letting earlier input take effect.
    if (script[at]) script[at](*this);
  } else if (at == script.size()) {
    Close();
  }
  return CKivguiWindow::OnFrameMouse(pUnder, x, y, dx, dy);
}

void ScriptedWindow::OnInit() {
  if (onInit) onInit(*this);
}

void ScriptedWindow::OnWindowSetting(zel::WindowSetting* pSetting) {
  // Copied before the hook runs, so it holds the settings as they were handed over, without the
  // test's changes.
  seenSetting = *pSetting;
  if (settingHook) settingHook(pSetting);
}

}  // namespace guitest
