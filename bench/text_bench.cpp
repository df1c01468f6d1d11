// A 40-character line (13 Japanese, 27 Latin characters) in IPA Gothic at
// height 14, drawn every frame into a 640x480 ARGB screen:
//   DrawTextA     - ID3DXFont::DrawTextA into a software device's back buffer,
//                   as games draw it (the line kept as coverage)
//   DrawTextA, changing - the same line with its score changing every frame,
//                   so that it is laid out and painted anew each time
//   text object   - CKivText::Draw of a text object kept by the game, and the
//                   game frame's one-off text: a text object created, drawn
//                   and released every frame
//   ours, cached  - the font engine's cached path alone, into plain memory
//   ours, uncached - glyphs cached, laid out and painted anew each time
//   ours, cold    - a font and height never used before: faces, glyphs, line
//   SDL2_ttf      - TTF_RenderUTF8_Blended of the line, then a blit
//   pixman        - OVER blit of the line rendered beforehand
// Quote ours against the peers of the same run as ratios.
#include <benchmark/benchmark.h>

#include <kiv/graphics/graphic_manager.h>
#include <kiv/text/text.h>
#include <kiv/platform/d3d8.h>
#include <kiv/platform/d3dx8core.h>
#include <kiv/platform/windows.h>
#include <kiv/platform/wingdi_font.h>

#include "font_engine.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<SDL_ttf.h>)
#include <SDL_ttf.h>
#define KIV_BENCH_TTF 1
#endif
#if __has_include(<pixman.h>)
#include <pixman.h>
#define KIV_BENCH_PIXMAN 1
#endif

namespace {

const char kLine[] = "Score 001234 ボス戦開始まで HP 99 残り時間六秒 Lv7 ok";
constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kX = 40, kY = 200;
constexpr uint32_t kWhite = 0xFFFFFFFF;

LOGFONTA Gothic(int height) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::strcpy(lf.lfFaceName, "IPAGothic");
  return lf;
}

struct Screen {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kScreenW) * kScreenH, 0xFF000000);
  kiv::platform::gdi::PixelTarget target() { return {px.data(), kScreenW, kScreenH, kScreenW * 4}; }
};

// A window and a software device with a 640x480 back buffer, headless unless
// the caller asked otherwise.
struct Device {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  HWND hwnd = nullptr;
  Device() {
    setenv("KIV_HEADLESS", "1", 0);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "kiv text bench";
    RegisterClassExA(&wc);
    hwnd = CreateWindowExA(0, wc.lpszClassName, "text", WS_CAPTION, 0, 0, kScreenW, kScreenH,
                           GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!hwnd || !d3d) return;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kScreenW;
    pp.BackBufferHeight = kScreenH;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                          &dev) != D3D_OK)
      dev = nullptr;
  }
  ~Device() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    if (hwnd) DestroyWindow(hwnd);
  }
};

void BM_DrawTextA(benchmark::State& state) {
  Device d;
  if (!d.dev) return state.SkipWithError("no device");
  const LOGFONTA lf = Gothic(14);
  ID3DXFont* font = nullptr;
  if (D3DXCreateFontIndirect(d.dev, &lf, &font) != D3D_OK)
    return state.SkipWithError("IPA Gothic is not installed");
  d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d.dev->BeginScene();
  for (auto _ : state) {
    RECT r{kX, kY, kScreenW, kScreenH};
    benchmark::DoNotOptimize(font->DrawTextA(kLine, -1, &r, DT_NOCLIP | DT_NOPREFIX, kWhite));
  }
  d.dev->EndScene();
  font->Release();
}
BENCHMARK(BM_DrawTextA);

void BM_DrawTextA_Changing(benchmark::State& state) {
  Device d;
  if (!d.dev) return state.SkipWithError("no device");
  const LOGFONTA lf = Gothic(14);
  ID3DXFont* font = nullptr;
  if (D3DXCreateFontIndirect(d.dev, &lf, &font) != D3D_OK)
    return state.SkipWithError("IPA Gothic is not installed");
  std::string line = kLine;
  const size_t digits = line.find("001234");
  int score = 0;
  for (auto _ : state) {
    std::snprintf(&line[digits], 7, "%06d", score++ % 1000000);
    line[digits + 6] = ' ';
    RECT r{kX, kY, kScreenW, kScreenH};
    benchmark::DoNotOptimize(
        font->DrawTextA(line.c_str(), -1, &r, DT_NOCLIP | DT_NOPREFIX, kWhite));
  }
  font->Release();
}
BENCHMARK(BM_DrawTextA_Changing);

// A graphic manager on the bench device's window, as the game frame makes it.
struct Manager {
  Device window;
  CKivGraphicManager gd;
  bool ok = false;
  Manager() {
    if (window.dev) window.dev->Release(), window.dev = nullptr;
    if (!window.hwnd) return;
    try {
      gd.Init(window.hwnd, kScreenW, kScreenH, 0, D3DFMT_A8R8G8B8, D3D_DEVICE_MODE_AUTO, 0);
      ok = true;
    } catch (...) {
    }
  }
};

void BM_TextObject_Kept(benchmark::State& state) {
  Manager m;
  if (!m.ok) return state.SkipWithError("no graphic manager");
  CKivText text(&m.gd);
  text.InitAndCreate(&m.gd, 14);
  for (auto _ : state) text.Draw(kLine, kX, kY, kWhite, 0);
}
BENCHMARK(BM_TextObject_Kept);

void BM_TextObject_OneOff(benchmark::State& state) {
  Manager m;
  if (!m.ok) return state.SkipWithError("no graphic manager");
  for (auto _ : state) {
    CKivText once;
    once.InitAndCreate(&m.gd, 14);
    once.Draw(kLine, kX, kY, kWhite, 0);
  }
}
BENCHMARK(BM_TextObject_OneOff);

void BM_Ours_Cached(benchmark::State& state) {
  auto font = kiv::platform::gdi::AcquireFont(Gothic(14));
  if (!font) return state.SkipWithError("IPA Gothic is not installed");
  Screen s;
  auto t = s.target();
  for (auto _ : state) {
    RECT r{kX, kY, kScreenW, kScreenH};
    benchmark::DoNotOptimize(
        kiv::platform::gdi::DrawTextCached(*font, kLine, -1, &r, DT_NOCLIP | DT_NOPREFIX, kWhite,
                                           &t));
  }
}
BENCHMARK(BM_Ours_Cached);

void BM_Ours_Uncached(benchmark::State& state) {
  auto font = kiv::platform::gdi::AcquireFont(Gothic(14));
  if (!font) return state.SkipWithError("IPA Gothic is not installed");
  Screen s;
  auto t = s.target();
  for (auto _ : state) {
    RECT r{kX, kY, kScreenW, kScreenH};
    benchmark::DoNotOptimize(
        kiv::platform::gdi::DrawTextUtf8(*font, kLine, -1, &r, DT_NOCLIP | DT_NOPREFIX, kWhite, &t));
  }
}
BENCHMARK(BM_Ours_Uncached);

// Every iteration forgets the fonts no one holds, so each draw starts with
// face matching, opening the face and rasterizing every glyph.
void BM_Ours_Cold(benchmark::State& state) {
  Screen s;
  auto t = s.target();
  for (auto _ : state) {
    kiv::platform::gdi::TrimFontCache();
    auto font = kiv::platform::gdi::AcquireFont(Gothic(14));
    if (!font) return state.SkipWithError("IPA Gothic is not installed");
    RECT r{kX, kY, kScreenW, kScreenH};
    benchmark::DoNotOptimize(
        kiv::platform::gdi::DrawTextCached(*font, kLine, -1, &r, DT_NOCLIP | DT_NOPREFIX, kWhite,
                                           &t));
  }
}
BENCHMARK(BM_Ours_Cold)->Iterations(50);

#ifdef KIV_BENCH_TTF
// The same face and em size as ours.
struct Ttf {
  TTF_Font* font = nullptr;
  Ttf() {
    auto ours = kiv::platform::gdi::AcquireFont(Gothic(14));
    if (!ours || (!TTF_WasInit() && TTF_Init() != 0)) return;
    const auto m = kiv::platform::gdi::GetMetrics(*ours);
    font = TTF_OpenFont(m.file.c_str(), int(std::lround(m.emPixels)));
  }
  ~Ttf() {
    if (font) TTF_CloseFont(font);
  }
};

SDL_Surface* MakeScreenSurface(Screen& s) {
  return SDL_CreateRGBSurfaceWithFormatFrom(s.px.data(), kScreenW, kScreenH, 32, kScreenW * 4,
                                            SDL_PIXELFORMAT_ARGB8888);
}

void BM_SDL2ttf_RenderAndBlit(benchmark::State& state) {
  Ttf ttf;
  if (!ttf.font) return state.SkipWithError("SDL2_ttf could not open the font");
  Screen s;
  SDL_Surface* screen = MakeScreenSurface(s);
  const SDL_Color white{255, 255, 255, 255};
  for (auto _ : state) {
    SDL_Surface* line = TTF_RenderUTF8_Blended(ttf.font, kLine, white);
    SDL_Rect at{kX, kY, 0, 0};
    SDL_BlitSurface(line, nullptr, screen, &at);
    SDL_FreeSurface(line);
  }
  SDL_FreeSurface(screen);
}
BENCHMARK(BM_SDL2ttf_RenderAndBlit);

#ifdef KIV_BENCH_PIXMAN
void BM_Pixman_BlitPrerendered(benchmark::State& state) {
  Ttf ttf;
  if (!ttf.font) return state.SkipWithError("SDL2_ttf could not open the font");
  SDL_Surface* line = TTF_RenderUTF8_Blended(ttf.font, kLine, SDL_Color{255, 255, 255, 255});
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(line, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(line);
  // pixman blends premultiplied colour.
  std::vector<uint32_t> pre(size_t(argb->w) * size_t(argb->h));
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                        y * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      const uint32_t p = row[x], a = p >> 24;
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      pre[size_t(y) * argb->w + x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) |
                                     (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
    }
  }
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, argb->w, argb->h, pre.data(),
                                                 argb->w * 4);
  Screen s;
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kScreenW, kScreenH, s.px.data(), kScreenW * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, kX, kY, argb->w,
                             argb->h);
    benchmark::ClobberMemory();
  }
  state.counters["line_w"] = argb->w;
  state.counters["line_h"] = argb->h;
  pixman_image_unref(src);
  pixman_image_unref(dst);
  SDL_FreeSurface(argb);
}
BENCHMARK(BM_Pixman_BlitPrerendered);
#endif
#endif

}  // namespace

BENCHMARK_MAIN();
