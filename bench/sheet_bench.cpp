// Sprite-sheet drawing and loading, against peers in the same run:
//   tips by name   256 tips of a 128 x 64 sheet (32 x 32 cells) a frame,
//                  CKivImageTips::Draw by name, alpha blended, into a
//                  640 x 480 back buffer
//   image by rect  the same draws through CKivImage::Draw with the rectangles
//                  at hand: what the name lookup costs
//   animator       the same draws through CKivImageAnimator::DrawEx
//   SDL blit       SDL_BlitSurface of the same rectangles, blended, between
//                  ARGB surfaces: the outside peer of the draws
//   load           CKivImageTips::Load of a description of 200 tips
//   profile keys   the same 200 rectangles read key by key through
//                  GetPrivateProfileStringA: what reading the table as one
//                  section saves
// Quote ours against the peer of the same workload as a ratio of times.
// Runs headless (KIV_HEADLESS=1 is set here).
#include <benchmark/benchmark.h>

#include <kiv/graphics/graphic_manager.h>
#include <kiv/image.h>
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kDraws = 256;
constexpr int kTableTips = 200;

uint32_t SheetPixel(int x, int y) {
  int dx = x % 32 - 16, dy = y % 32 - 16;
  int d2 = dx * dx + dy * dy;
  if (d2 > 225) return 0;  // clear outside a disc
  uint32_t a = d2 > 169 ? 128 : 255;
  return a << 24 | uint32_t(200 + x / 2) << 16 | uint32_t(100 + y) << 8 | 0x40;
}

// The sheet, its description and a 200-tip description, in a folder of
// their own for the run.
struct Files {
  fs::path dir = fs::temp_directory_path() / ("kiv-sheet-bench-" + std::to_string(getpid()));
  std::string sheet, ini, bigIni;
  Files() {
    fs::create_directories(dir);
    kiv::automation::PresentedFrame p;
    p.width = 128;
    p.height = 64;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) p.argb.push_back(SheetPixel(x, y));
    sheet = (dir / "sheet.png").string();
    kiv::automation::SavePng(p, sheet);
    std::string table = "[FILE]\nIMAGE_FILE=sheet.png\nCOLOR_KEY=FFFF00FF\n[RECT_TABLE]\n";
    for (int i = 0; i < 8; ++i)
      table += "c" + std::to_string(i) + "=" + std::to_string(i % 4 * 32) + "," + std::to_string(i / 4 * 32) +
               "," + std::to_string(i % 4 * 32 + 32) + "," + std::to_string(i / 4 * 32 + 32) + "\n";
    ini = (dir / "sheet.ini").string();
    std::ofstream(ini) << table;
    std::string big = "[FILE]\nIMAGE_FILE=sheet.png\nCOLOR_KEY=FFFF00FF\n[RECT_TABLE]\n";
    for (int i = 0; i < kTableTips; ++i)
      big += "tip" + std::to_string(i) + "=" + std::to_string(i % 4) + ",0,32,32\n";
    bigIni = (dir / "big.ini").string();
    std::ofstream(bigIni) << big;
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Files& TheFiles() {
  static Files f;
  return f;
}

struct Place {
  int cell;
  float x, y;
};

std::vector<Place> Places() {
  std::vector<Place> out;
  uint32_t seed = 12345;
  for (int i = 0; i < kDraws; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back({i % 8, float(seed >> 8 & 511) + 40, float(seed >> 20 & 383) + 40});
  }
  return out;
}

RECT CellRect(int cell) { return {cell % 4 * 32, cell / 4 * 32, cell % 4 * 32 + 32, cell / 4 * 32 + 32}; }

// A window and a graphic manager on it, as the game frame makes them.
struct Manager {
  HWND hwnd = nullptr;
  CKivGraphicManager gd;
  bool ok = false;
  Manager() {
    setenv("KIV_HEADLESS", "1", 0);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "kiv sheet bench";
    RegisterClassExA(&wc);
    hwnd = CreateWindowExA(0, wc.lpszClassName, "sheet", WS_CAPTION, 0, 0, kScreenW, kScreenH,
                           GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    if (!hwnd) return;
    try {
      gd.Init(hwnd, kScreenW, kScreenH, 0, D3DFMT_A8R8G8B8, D3D_DEVICE_MODE_AUTO, 0);
      gd.SetAlphaMode(KIV_ALPHA_OPT_TRANSLUCENT);
      gd.SpriteBegin();
      ok = true;
    } catch (...) {
    }
  }
  ~Manager() {
    if (ok) gd.SpriteEnd();
    gd.Release();
    if (hwnd) DestroyWindow(hwnd);
  }
};

const char* const kNames[8] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};

void BM_TipsByName(benchmark::State& state) {
  Manager m;
  if (!m.ok) return state.SkipWithError("no graphic manager");
  CKivImageTips tips;
  tips.Load(TheFiles().ini.c_str());
  auto places = Places();
  for (auto _ : state)
    for (const Place& p : places) tips.Draw(kNames[p.cell], p.x, p.y, 1, 1, 0xFFFFFFFF);
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_TipsByName);

void BM_ImageByRect(benchmark::State& state) {
  Manager m;
  if (!m.ok) return state.SkipWithError("no graphic manager");
  CKivImage image;
  image.Create(TheFiles().sheet.c_str(), 0, 0xFFFF00FF);
  auto places = Places();
  RECT rects[8];
  for (int i = 0; i < 8; ++i) rects[i] = CellRect(i);
  for (auto _ : state)
    for (const Place& p : places) image.Draw(p.x, p.y, &rects[p.cell], 0xFFFFFFFF, 1, 1, 0, 0, 0);
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_ImageByRect);

void BM_Animator(benchmark::State& state) {
  Manager m;
  if (!m.ok) return state.SkipWithError("no graphic manager");
  CKivImageAnimator animator;
  animator.Load(TheFiles().sheet.c_str(), 32, 32, 0);
  auto places = Places();
  for (auto _ : state)
    for (const Place& p : places) animator.DrawEx(p.cell, p.x, p.y, 0xFFFFFFFF, 1, 1, 0, 0, 0);
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Animator);

void BM_SdlBlit(benchmark::State& state) {
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 128, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!sheet || !screen) return state.SkipWithError("no SDL surfaces");
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      static_cast<uint32_t*>(sheet->pixels)[size_t(y) * size_t(sheet->pitch / 4) + size_t(x)] = SheetPixel(x, y);
  SDL_SetSurfaceBlendMode(sheet, SDL_BLENDMODE_BLEND);
  SDL_FillRect(screen, nullptr, 0xFF000000);
  auto places = Places();
  for (auto _ : state)
    for (const Place& p : places) {
      RECT r = CellRect(p.cell);
      SDL_Rect src{int(r.left), int(r.top), 32, 32};
      SDL_Rect dst{int(p.x), int(p.y), 32, 32};
      SDL_BlitSurface(sheet, &src, screen, &dst);
    }
  state.SetItemsProcessed(state.iterations() * kDraws);
  SDL_FreeSurface(sheet);
  SDL_FreeSurface(screen);
}
BENCHMARK(BM_SdlBlit);

void BM_Load(benchmark::State& state) {
  Manager m;
  if (!m.ok) return state.SkipWithError("no graphic manager");
  for (auto _ : state) {
    CKivImageTips tips;
    tips.Load(TheFiles().bigIni.c_str());
    benchmark::DoNotOptimize(tips.GetTipWidth("tip7"));
  }
}
BENCHMARK(BM_Load);

void BM_ProfileKeys(benchmark::State& state) {
  const std::string& ini = TheFiles().bigIni;
  for (auto _ : state)
    for (int i = 0; i < kTableTips; ++i) {
      char value[1024];
      std::string key = "tip" + std::to_string(i);
      benchmark::DoNotOptimize(
          GetPrivateProfileStringA("RECT_TABLE", key.c_str(), "", value, sizeof value, ini.c_str()));
    }
}
BENCHMARK(BM_ProfileKeys);

}  // namespace

BENCHMARK_MAIN();
