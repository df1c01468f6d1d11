// A short scripted run for the journal tests: each frame presents, takes the
// events that arrive while it waits, updates the input as the game frame does,
// answers a fixed set of questions, and then takes the events that arrive
// while the game works.
#pragma once

#include <kiv/input.h>
#include <kiv/platform/automation.h>

#include "sdl_platform.h"

#include <string>
#include <vector>

namespace kivtest::journal {

constexpr int kFrames = 10;

// Events of frame f that arrive before its input update.
inline void EarlyEvents(int f) {
  using namespace kiv::automation;
  switch (f) {
    case 1: PressDik(DIK_A); break;
    case 3: PressMouseButton(0); MoveMouse(5, 2); break;
    case 5: ReleaseDik(DIK_A); break;
    case 6: TurnWheel(1); break;
    default: break;
  }
}

// Events of frame f that arrive after its input update: the next frame's.
inline void LateEvents(int f) {
  using namespace kiv::automation;
  switch (f) {
    case 2: PressDik(DIK_SPACE); break;
    case 4: ReleaseDik(DIK_SPACE); ReleaseMouseButton(0); MoveMouse(-1, 0); break;
    case 6: PressDik(DIK_LEFT); break;
    case 7: ReleaseDik(DIK_LEFT); PressDik(DIK_9); break;
    case 8: ReleaseDik(DIK_9); break;
    default: break;
  }
}

// What the game sees in one frame, as one line.
inline std::string Answers(CKivInput& in) {
  std::string s;
  auto add = [&s](const char* name, long v) {
    s += name;
    s += '=';
    s += std::to_string(v);
    s += ' ';
  };
  add("key", in.GetOnKey());  // before the names re-read the keyboard
  add("A", in.IsOn("KBD-A"));
  add("SPACEev", in.GetIsOnEvent("KBD-SPACE"));
  add("LEFT", in.IsOn("KB_LEFT"));
  add("B", in.IsOn("KBD-B"));
  add("lb", in.m_mouse.IsPressLeftButton());
  add("lbup", in.m_mouse.IsOnUpLeftButton());
  add("dx", in.m_mouse.GetXMoveCount());
  add("dz", in.m_mouse.GetZMoveCount());
  return s;
}

// `live`: the script's events are sent; otherwise a stray B key is sent every
// frame, which a replay must not see.
inline std::vector<std::string> Run(CKivInput& in, bool live) {
  std::vector<std::string> frames;
  for (int f = 0; f < kFrames; ++f) {
    kiv::platform::NotePresent();
    if (live) EarlyEvents(f);
    else kiv::automation::PressDik(DIK_B);
    in.UpdateBuffer();
    frames.push_back(Answers(in));
    if (live) LateEvents(f);
  }
  return frames;
}

}  // namespace kivtest::journal
