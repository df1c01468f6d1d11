// The cost of reading the input once a frame, headless, with two virtual
// joysticks attached.
//   InputUpdate      CKivInput::UpdateBuffer (keyboard and mouse) and one
//                    full read of each joystick
//   RawSdlPeer       the same reads made straight on SDL: the keyboard array,
//                    the relative mouse state, one joystick update and every
//                    axis and button of both joysticks
//   UpdateAndTwenty  UpdateBuffer and twenty IsOn queries, as a game asks its
//                    controls by name (each keyboard name reads the keyboard
//                    again); the goal is under 50 microseconds a frame
//   PressLatency     a key pressed just before UpdateBuffer; the counter
//                    "missed" counts updates that did not show it (must be 0)
// The ratio InputUpdate / RawSdlPeer is the price of the DirectInput layer.
#include <kiv/frame/window.h>
#include <kiv/input.h>
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr DWORD kCoop = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;

struct Rig {
  HWND hwnd = nullptr;
  std::unique_ptr<kiv::automation::VirtualJoystick> pads[2];
  std::unique_ptr<CKivInput> in;

  bool Open() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "kiv input bench";
    RegisterClassExA(&wc);
    hwnd = CreateWindowExA(0, wc.lpszClassName, "input bench", WS_CAPTION, 0, 0, 320, 240,
                           GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    if (!hwnd) return false;
    KivDefaultInitialize(hwnd);
    for (auto& p : pads) {
      p = std::make_unique<kiv::automation::VirtualJoystick>(6, 16, 1);
      if (!p->Ok()) return false;
    }
    in = std::make_unique<CKivInput>();
    in->Init(hwnd, kCoop);
    if (in->GetJoyCount() != 2) return false;
    for (int j = 0; j < 2; ++j) in->SetJoyStickInfo(j, 32767, 32767, 16000);
    return true;
  }
};

Rig* g_rig = nullptr;

void InputUpdate(benchmark::State& state) {
  CKivInput& in = *g_rig->in;
  DIJOYSTATE2 s;
  for (auto _ : state) {
    in.UpdateBuffer();
    for (int j = 0; j < 2; ++j) benchmark::DoNotOptimize(in.GetJoyRef(j).GetState(&s));
    benchmark::DoNotOptimize(in.IsPressKey(DIK_SPACE));
    benchmark::DoNotOptimize(in.m_mouse.GetXMoveCount());
  }
}

void RawSdlPeer(benchmark::State& state) {
  SDL_Joystick* joys[2] = {SDL_JoystickOpen(0), SDL_JoystickOpen(1)};
  if (!joys[0] || !joys[1]) {
    state.SkipWithError("the virtual joysticks cannot be opened");
    return;
  }
  Uint8 keys[SDL_NUM_SCANCODES];
  Sint16 axes[2][6];
  Uint8 buttons[2][16];
  for (auto _ : state) {
    int n = 0;
    const Uint8* k = SDL_GetKeyboardState(&n);
    std::copy(k, k + n, keys);
    int dx = 0, dy = 0;
    Uint32 mb = SDL_GetRelativeMouseState(&dx, &dy);
    SDL_JoystickUpdate();
    for (int j = 0; j < 2; ++j) {
      for (int a = 0; a < 6; ++a) axes[j][a] = SDL_JoystickGetAxis(joys[j], a);
      for (int b = 0; b < 16; ++b) buttons[j][b] = SDL_JoystickGetButton(joys[j], b);
    }
    benchmark::DoNotOptimize(keys[SDL_SCANCODE_SPACE]);
    benchmark::DoNotOptimize(dx + dy + static_cast<int>(mb));
    benchmark::DoNotOptimize(axes);
    benchmark::DoNotOptimize(buttons);
  }
  for (SDL_Joystick* j : joys) SDL_JoystickClose(j);
}

void UpdateAndTwenty(benchmark::State& state) {
  static const char* const kNames[20] = {
      "KBD-UP",   "KBD-DOWN", "KBD-LEFT", "KBD-RIGHT", "KBD-SPACE", "KBD-ENTER", "KBD-ESC",
      "KBD-Z",    "KBD-X",    "KBD-C",    "kb_a",      "kb_s",      "KBD-LCTRL", "KBD-1",
      "JOY0-UP",  "JOY0-LEFT", "JOY0-BTN0", "JOY0-BTN1", "JOY1-BTN0", "JOY1-RIGHT"};
  CKivInput& in = *g_rig->in;
  for (auto _ : state) {
    in.UpdateBuffer();
    int on = 0;
    for (const char* name : kNames) on += in.IsOn(name);
    benchmark::DoNotOptimize(on);
  }
}

void PressLatency(benchmark::State& state) {
  CKivInput& in = *g_rig->in;
  int missed = 0;
  for (auto _ : state) {
    kiv::automation::PressDik(DIK_Z);
    in.UpdateBuffer();
    if (in.GetOnKey('Z') != 'Z') ++missed;
    kiv::automation::ReleaseDik(DIK_Z);
    in.UpdateBuffer();
    if (in.IsPressKey(DIK_Z)) ++missed;
  }
  state.counters["missed"] = missed;
}

}  // namespace

BENCHMARK(InputUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSdlPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateAndTwenty)->Unit(benchmark::kMicrosecond);
BENCHMARK(PressLatency)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  setenv("KIV_HEADLESS", "1", 0);
  benchmark::Initialize(&argc, argv);
  Rig rig;
  if (!rig.Open()) {
    std::fprintf(stderr, "input bench: cannot set up the window, input and two joysticks\n");
    return 1;
  }
  g_rig = &rig;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_rig = nullptr;
  return 0;
}
