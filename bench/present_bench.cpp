// The fixed cost of a frame: clear a 640 x 480 back buffer and present it,
// in processor time per frame of the whole process (the window's own work
// included). Headless unless DISPLAY is set and KIV_HEADLESS is not.
//
// Peer in the same run: the SDL2 software renderer clearing a 640 x 480
// surface of a window and presenting it (SDL_UpdateWindowSurface), headless
// as a plain surface.
//
//   taskset -c 2 bench_present_bench
//   KIV_HEADLESS=1 taskset -c 2 bench_present_bench
#include <kiv/platform/d3d8.h>
#include <kiv/platform/windows.h>
#include "sdl_platform.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr int kW = 640, kH = 480;

bool Headless() {
  const char* h = std::getenv("KIV_HEADLESS");
  return (h && *h && std::string(h) != "0") || !std::getenv("DISPLAY");
}

double ProcessCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void Drain() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

void ClearAndPresent(benchmark::State& state) {
  if (Headless()) setenv("KIV_HEADLESS", "1", 1);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "kiv clear present bench";
  RegisterClassExA(&wc);
  RECT r{0, 0, kW, kH};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* dev = nullptr;
  if (hwnd && d3d) {
    D3DDISPLAYMODE mode;
    d3d->GetAdapterDisplayMode(0, &mode);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
  }
  if (!dev) {
    state.SkipWithError("no device");
  } else {
    DWORD colour = 0xFF102040;
    double cpu = ProcessCpuMs();
    for (auto _ : state) {
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour ^= 1, 1.0f, 0);
      dev->BeginScene();
      dev->EndScene();
      dev->Present(nullptr, nullptr, nullptr, nullptr);
      Drain();
    }
    state.counters["cpu_ms_per_frame"] = (ProcessCpuMs() - cpu) / double(state.iterations());
    dev->Release();
  }
  if (d3d) d3d->Release();
  if (hwnd) DestroyWindow(hwnd);
  UnregisterClassA(wc.lpszClassName, nullptr);
  state.SetLabel(Headless() ? "headless" : "X");
}

void SdlSoftwarePeer(benchmark::State& state) {
  if (!kiv::platform::EnsureSdlVideo()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* w = Headless() ? nullptr : SDL_CreateWindow("peer", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  SDL_Surface* plain = w ? nullptr : SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer =
      SDL_CreateSoftwareRenderer(w ? SDL_GetWindowSurface(w) : plain);
  Uint8 c = 0;
  double cpu = ProcessCpuMs();
  for (auto _ : state) {
    SDL_SetRenderDrawColor(renderer, 0x10, 0x20, c ^= 1, 0xFF);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    if (w) SDL_UpdateWindowSurface(w);
    SDL_PumpEvents();
  }
  state.counters["cpu_ms_per_frame"] = (ProcessCpuMs() - cpu) / double(state.iterations());
  SDL_DestroyRenderer(renderer);
  if (plain) SDL_FreeSurface(plain);
  if (w) SDL_DestroyWindow(w);
  state.SetLabel(Headless() ? "headless" : "X");
}

}  // namespace

BENCHMARK(ClearAndPresent)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(SdlSoftwarePeer)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
