// The layer list against the same work done without it, on a 640 x 480
// software device, headless:
//   sprites, direct   1000 images 32 x 32 drawn by CKivImage::Draw at fixed
//                     pseudo-random places, one frame per iteration
//   sprites, list     the same 1000 as shown image layers of one CKivLayers4,
//                     drawn by DrawAll (goal: at most 10 % over direct)
//   HitTest3 x20      the pixel hit test through 20 shown 64 x 64 layers at a
//                     point none of them covers, so that every entry makes,
//                     clears, draws into, copies and frees its two
//                     screen-sized images (goal: under 1 ms), with the debug
//                     log on (as a game has it) and off
//   HitTest x20       the rectangle hit test through the same list
//   bare steps x20    the peer of HitTest3: per entry, two 640 x 480 buffers
//                     allocated, cleared, one copied into the other and one
//                     pixel read, in plain memory
// Quote each against its peer of the same run as a ratio of times. The
// screen-sized blocks freed and allocated again make the C library's heap
// shrink and grow in turns after a while (page faults on every block, ten
// times slower, in whichever benchmark comes next); for figures that do not
// depend on the order, run with a fixed heap policy:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456
#include <benchmark/benchmark.h>

#include <kiv/core/debug_log.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/image/bitmap_data.h>
#include <kiv/image/image.h>
#include <kiv/layer.h>
#include <kiv/platform/windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480, kSprites = 1000, kSide = 32;
constexpr int kHitLayers = 20, kHitSide = 64;

// A window, a manager on it and the sprite batch begun, as the game frame
// leaves them for the game's main method.
struct Stage {
  HWND hwnd = nullptr;
  std::unique_ptr<CKivGraphicManager> gd;
  Stage() {
    setenv("KIV_HEADLESS", "1", 0);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "kiv layer bench";
    RegisterClassExA(&wc);
    hwnd = CreateWindowExA(0, wc.lpszClassName, "layers", WS_CAPTION, 0, 0, kW, kH,
                           GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    gd = std::make_unique<CKivGraphicManager>();
    gd->Init(hwnd, kW, kH, 0, D3DFMT_A8R8G8B8, D3D_DEVICE_MODE_AUTO, 0);
    gd->SpriteBegin();
  }
  ~Stage() {
    gd->SpriteEnd();
    gd.reset();
    if (hwnd) DestroyWindow(hwnd);
  }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

// A soft-edged disc: clear corners, partial rim, opaque middle.
void MakeDisc(CKivImage& image, int side) {
  image.Create(TheStage().gd.get(), side, side, 0);
  CKivBitmapData* data = image.GetIternalBitmapData();
  for (int y = 0; y < side; ++y) {
    DWORD* line = data->GetLine(y, 0);
    for (int x = 0; x < side; ++x) {
      float dx = x + 0.5f - side / 2.0f, dy = y + 0.5f - side / 2.0f;
      float d = (side / 2.0f - 0.5f - std::sqrt(dx * dx + dy * dy)) / 4.0f;
      float a = d < 0 ? 0 : d > 1 ? 1 : d;
      line[x] = DWORD(a * 255 + 0.5f) << 24 | 0x00FFC040;
    }
  }
  data->Unlock();
}

struct Place {
  float x, y;
};

std::vector<Place> Places() {
  std::vector<Place> out;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < kSprites; ++i)
    out.push_back({float(next() % (kW - kSide)), float(next() % (kH - kSide))});
  return out;
}

void BM_SpritesDirect(benchmark::State& state) {
  Stage& s = TheStage();
  CKivImage disc;
  MakeDisc(disc, kSide);
  std::vector<Place> places = Places();
  for (auto _ : state) {
    for (const Place& p : places) disc.Draw(p.x, p.y, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpritesDirect)->Unit(benchmark::kMicrosecond);

void BM_SpritesList(benchmark::State& state) {
  Stage& s = TheStage();
  CKivImage disc;
  MakeDisc(disc, kSide);
  std::vector<Place> places = Places();
  std::vector<CKivImageLayer> layers(kSprites, CKivImageLayer(&disc));
  CKivLayers4 list;
  list.Init(s.gd.get());
  for (int i = 0; i < kSprites; ++i) list.PushBack(&layers[size_t(i)], false, places[i].x, places[i].y);
  for (auto _ : state) {
    list.DrawAll();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpritesList)->Unit(benchmark::kMicrosecond);

// 20 layers in a 5 x 4 grid over the left of the screen; the point tested
// lies right of all of them.
struct HitScene {
  CKivImage disc;
  std::vector<CKivImageLayer> layers;
  CKivLayers4 list;
  HitScene() {
    MakeDisc(disc, kHitSide);
    layers.assign(kHitLayers, CKivImageLayer(&disc));
    list.Init(TheStage().gd.get());
    for (int i = 0; i < kHitLayers; ++i)
      list.PushBack(&layers[size_t(i)], false, float(i % 5 * 70), float(i / 5 * 70));
  }
};
constexpr int kMissX = 600, kMissY = 400;

void BM_HitTest3(benchmark::State& state) {
  TheStage();
  if (state.range(0) == 0)
    KivManager::DisableDebugLog();
  HitScene scene;
  for (auto _ : state) {
    auto it = scene.list.HitTest3(kMissX, kMissY);
    if (it != scene.list.end()) return state.SkipWithError("a layer was hit");
  }
  KivManager::EnableDebugLog();
  state.SetItemsProcessed(state.iterations() * kHitLayers);
  state.SetLabel(state.range(0) ? "debug log on" : "debug log off");
}
BENCHMARK(BM_HitTest3)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HitTestRect(benchmark::State& state) {
  TheStage();
  HitScene scene;
  for (auto _ : state) benchmark::DoNotOptimize(scene.list.HitTest(kMissX, kMissY));
  state.SetItemsProcessed(state.iterations() * kHitLayers);
}
BENCHMARK(BM_HitTestRect)->Unit(benchmark::kMicrosecond);

void BM_BareSteps(benchmark::State& state) {
  const size_t n = size_t(kW) * kH;
  for (auto _ : state) {
    uint32_t acc = 0;
    for (int i = 0; i < kHitLayers; ++i) {
      std::unique_ptr<uint32_t[]> target(new uint32_t[n]), readable(new uint32_t[n]);
      std::memset(target.get(), 0, n * 4);
      std::memset(readable.get(), 0, n * 4);
      benchmark::DoNotOptimize(target.get());
      std::memcpy(readable.get(), target.get(), n * 4);
      benchmark::DoNotOptimize(readable.get());
      acc += readable[size_t(kMissY) * kW + kMissX];
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kHitLayers);
}
BENCHMARK(BM_BareSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
