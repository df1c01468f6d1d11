// The device knows where each surface may hold pixels that are not zero and
// skips work elsewhere: memory of a surface gone is zeroed only where it was
// written, a clear to zero and a same-size copy touch only what may differ.
// Each shortcut against the same steps on a twin whose surfaces were all
// reached through a plain view (which may write anywhere, so the device
// assumes nothing of them), pixel for pixel.
#include "d3d_fixture.h"
#include "surface_noise.h"

#include <kiv/platform/d3dx8.h>

#include "d3d_internal.h"

#include <algorithm>

#include <functional>
#include <optional>

using namespace d3dtest;
namespace kd = kiv::platform::d3d;

namespace {

constexpr UINT kW = kNoiseW, kH = kNoiseH;
constexpr uint32_t kColour = kNoiseColour;

class SurfaceWrittenTest : public DeviceTest {
 public:
  using DeviceTest::Draw;
  using DeviceTest::SetStage;
  IDirect3DTexture8* Made(DWORD usage, D3DPOOL pool, UINT w = kW, UINT h = kH) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, usage, D3DFMT_A8R8G8B8, pool, &t), D3D_OK);
    if (t) owned.push_back(t);
    return t;
  }
  IDirect3DSurface8* Level0(IDirect3DTexture8* t) {
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    if (s) owned.push_back(s);
    return s;
  }
  static std::vector<uint32_t> Pixels(IDirect3DSurface8* s) {
    kd::SurfaceView v;
    EXPECT_TRUE(kd::GetSurfaceReadView(s, &v));
    std::vector<uint32_t> out(size_t(v.width) * size_t(v.height));
    for (int y = 0; y < v.height; ++y) std::memcpy(&out[size_t(y) * v.width], v.Row(y), size_t(v.width) * 4);
    return out;
  }
  // Makes the device forget what it knows of the surface's zeros.
  static void Forget(IDirect3DSurface8* s) {
    kd::SurfaceView v;
    EXPECT_TRUE(kd::GetSurfaceView(s, &v));
  }
  void LockWrite(IDirect3DSurface8* s, std::optional<RECT> r) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(s->LockRect(&lr, r ? &*r : nullptr, 0), D3D_OK);
    RECT a = r.value_or(RECT{0, 0, LONG(kW), LONG(kH)});
    for (LONG y = 0; y < a.bottom - a.top; ++y)
      for (LONG x = 0; x < a.right - a.left; ++x)
        reinterpret_cast<uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x] = Noise(int(y * 977 + x));
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
  }
  void AsTarget(IDirect3DSurface8* s) { ASSERT_EQ(dev->SetRenderTarget(s, nullptr), D3D_OK); }
  void Clear(std::optional<D3DRECT> r, uint32_t colour) {
    ASSERT_EQ(dev->Clear(r ? 1 : 0, r ? &*r : nullptr, D3DCLEAR_TARGET, colour, 1, 0), D3D_OK);
  }
  void Quad(float l, float t, float r, float b, uint32_t colour) {
    SetStage(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, d3dtest::Quad(l, t, r, b, colour));
  }
};

// Ways a render target may have been written before it goes.
struct Writing {
  const char* what;
  std::function<void(SurfaceWrittenTest&, IDirect3DSurface8*)> write;
};

TEST_F(SurfaceWrittenTest, NewSurfacesOnTheMemoryOfOnesGoneReadZero) {
  std::vector<Writing> writings = {
      {"a quad", [](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.AsTarget(s); t.Quad(30.5f, 20.25f, 90, 70, kColour); }},
      {"a turned quad near the edge",
       [](SurfaceWrittenTest& t, IDirect3DSurface8* s) {
         t.AsTarget(s);
         t.SetStage(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
         t.Draw(D3DPT_TRIANGLEFAN, {V(250, -10, kColour), V(270, 60, kColour), V(200, 140, kColour), V(180, 40, kColour)});
       }},
      {"a part cleared to a colour", [](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.AsTarget(s); t.Clear(D3DRECT{5, 6, 40, 100}, kColour); }},
      {"the whole cleared to a colour", [](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.AsTarget(s); t.Clear(std::nullopt, kColour); }},
      {"through a plain view", [](SurfaceWrittenTest&, IDirect3DSurface8* s) {
         kd::SurfaceView v;
         ASSERT_TRUE(kd::GetSurfaceView(s, &v));
         for (int y = 0; y < v.height; y += 7) v.Row(y)[(y * 13) % v.width] = kColour;
       }},
  };
  IDirect3DSurface8* screen = kd::CurrentRenderTarget(dev);
  for (const Writing& w : writings) {
    IDirect3DTexture8* gone = Made(D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DSurface8* s = Level0(gone);
    w.write(*this, s);
    AsTarget(screen);
    // Let it go (the fixture would release it at the end).
    owned.erase(std::remove(owned.begin(), owned.end(), static_cast<IUnknown*>(s)), owned.end());
    owned.erase(std::remove(owned.begin(), owned.end(), static_cast<IUnknown*>(gone)), owned.end());
    s->Release();
    ASSERT_EQ(gone->Release(), 0u);
    // Taken up by a render target and by a lockable texture, of its shape
    // and of the shape turned (as much memory in other rows), reached first
    // by a read, a draw or a lock.
    for (DWORD usage : {DWORD(D3DUSAGE_RENDERTARGET), DWORD(0)})
      for (bool turned : {true, false}) {
        IDirect3DTexture8* t = Made(usage, usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, turned ? kH : kW,
                                    turned ? kW : kH);
        for (uint32_t p : Pixels(Level0(t)))
          ASSERT_EQ(Hex(p), Hex(0)) << w.what << ", usage " << usage << (turned ? ", turned" : "");
      }
    IDirect3DTexture8* drawn = Made(D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    AsTarget(Level0(drawn));
    Quad(100, 100, 104, 104, kColour);
    AsTarget(screen);
    std::vector<uint32_t> px = Pixels(Level0(drawn));
    for (UINT y = 0; y < kH; ++y)
      for (UINT x = 0; x < kW; ++x)
        if (x < 99 || x > 104 || y < 99 || y > 104) ASSERT_EQ(Hex(px[y * kW + x]), Hex(0)) << w.what << " " << x << "," << y;
  }
}

// A clear to zero after writes of several kinds, on a target the device knows
// and on its twin that it knows nothing of.
TEST_F(SurfaceWrittenTest, ClearsToZeroLeaveWhatTheFullClearsLeave) {
  struct Case {
    const char* what;
    std::function<void(SurfaceWrittenTest&)> before;
    std::optional<D3DRECT> clear;
  } cases[] = {
      {"a quad, then the whole", [](SurfaceWrittenTest& t) { t.Quad(10, 10, 60, 50, kColour); }, std::nullopt},
      {"a quad, then a part of it", [](SurfaceWrittenTest& t) { t.Quad(10, 10, 60, 50, kColour); }, D3DRECT{20, 0, 40, 128}},
      {"a quad, then a part beside it", [](SurfaceWrittenTest& t) { t.Quad(10, 10, 60, 50, kColour); }, D3DRECT{100, 0, 200, 128}},
      {"two parts, then one of them",
       [](SurfaceWrittenTest& t) { t.Clear(D3DRECT{0, 0, 20, 20}, kColour); t.Clear(D3DRECT{200, 100, 256, 128}, kColour); },
       D3DRECT{0, 0, 30, 30}},
      {"a part, then one covering it, then a quad",
       [](SurfaceWrittenTest& t) { t.Clear(D3DRECT{3, 3, 9, 9}, kColour); t.Clear(D3DRECT{0, 0, 50, 50}, 0); t.Quad(5, 5, 7, 7, kColour); },
       D3DRECT{0, 0, 6, 6}},
  };
  IDirect3DSurface8* screen = kd::CurrentRenderTarget(dev);
  for (const Case& c : cases) {
    std::vector<uint32_t> got[2];
    for (int forget = 0; forget < 2; ++forget) {
      IDirect3DSurface8* s = Level0(Made(D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
      if (forget) Forget(s);
      AsTarget(s);
      c.before(*this);
      if (forget) Forget(s);
      Clear(c.clear, 0);
      AsTarget(screen);
      got[forget] = Pixels(s);
    }
    ASSERT_EQ(got[0].size(), got[1].size());
    for (size_t i = 0; i < got[0].size(); ++i)
      ASSERT_EQ(Hex(got[0][i]), Hex(got[1][i])) << c.what << " at " << i % kW << "," << i / kW;
    size_t lit = std::count(got[0].begin(), got[0].end(), kColour);
    if (!c.clear) EXPECT_EQ(lit, 0u) << c.what;
    else EXPECT_GT(lit, 0u) << c.what << ": the part outside the clear stays";
  }
}

// Same-size copies between surfaces in the states the pixel hit test and
// games leave them: the device's copy against the keyed copy (the general
// path) onto a twin destination it knows nothing of.
TEST_F(SurfaceWrittenTest, CopiesKnowingTheZerosAreWhatTheGeneralCopyMakes) {
  constexpr D3DCOLOR kAbsentKey = 0x00ABCDEF;  // no pixel of the tests has it
  using Prepare = std::function<void(SurfaceWrittenTest&, IDirect3DSurface8*)>;
  struct State {
    const char* what;
    DWORD usage;
    Prepare prepare;
  };
  IDirect3DSurface8* screen = kd::CurrentRenderTarget(dev);
  std::vector<State> sources = {
      {"new", D3DUSAGE_RENDERTARGET, [](SurfaceWrittenTest&, IDirect3DSurface8*) {}},
      {"a quad drawn", D3DUSAGE_RENDERTARGET,
       [screen](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.AsTarget(s); t.Quad(40, 30, 110, 90, kColour); t.AsTarget(screen); }},
      {"two parts cleared", D3DUSAGE_RENDERTARGET,
       [screen](SurfaceWrittenTest& t, IDirect3DSurface8* s) {
         t.AsTarget(s);
         t.Clear(D3DRECT{0, 0, 8, 8}, kColour);
         t.Clear(D3DRECT{240, 120, 256, 128}, 0xFF00FF00);
         t.AsTarget(screen);
       }},
      {"locked whole", 0, [](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.LockWrite(s, std::nullopt); }},
  };
  std::vector<State> destinations = {
      {"new", 0, [](SurfaceWrittenTest&, IDirect3DSurface8*) {}},
      {"locked whole", 0, [](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.LockWrite(s, std::nullopt); }},
      {"a part locked", 0, [](SurfaceWrittenTest& t, IDirect3DSurface8* s) { t.LockWrite(s, RECT{100, 50, 180, 120}); }},
      {"filled with zero by a lock", 0,
       [](SurfaceWrittenTest&, IDirect3DSurface8* s) {
         D3DLOCKED_RECT lr{};
         ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
         for (UINT y = 0; y < kH; ++y) std::memset(static_cast<char*>(lr.pBits) + y * lr.Pitch, 0, kW * 4);
         ASSERT_EQ(s->UnlockRect(), D3D_OK);
       }},
  };
  struct Rects {
    const char* what;
    std::optional<RECT> from, to;
  } rects[] = {
      {"whole", std::nullopt, std::nullopt},
      {"a part to another place", RECT{30, 20, 130, 100}, RECT{120, 40, 220, 120}},
      {"a part onto the same place", RECT{0, 0, 64, 64}, RECT{0, 0, 64, 64}},
  };
  for (const State& from : sources)
    for (const State& to : destinations)
      for (const Rects& r : rects) {
        IDirect3DSurface8* src = Level0(Made(from.usage, from.usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED));
        from.prepare(*this, src);
        IDirect3DSurface8* fast = Level0(Made(to.usage, D3DPOOL_MANAGED));
        IDirect3DSurface8* general = Level0(Made(to.usage, D3DPOOL_MANAGED));
        to.prepare(*this, fast);
        to.prepare(*this, general);
        Forget(general);
        const RECT* pf = r.from ? &*r.from : nullptr;
        const RECT* pt = r.to ? &*r.to : nullptr;
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(fast, nullptr, pt, src, nullptr, pf, D3DX_FILTER_POINT, 0), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(general, nullptr, pt, src, nullptr, pf, D3DX_FILTER_POINT, kAbsentKey),
                  D3D_OK);
        std::vector<uint32_t> a = Pixels(fast), b = Pixels(general);
        for (size_t i = 0; i < a.size(); ++i)
          ASSERT_EQ(Hex(a[i]), Hex(b[i])) << from.what << " onto " << to.what << ", " << r.what << " at "
                                          << i % kW << "," << i / kW;
        // What the device then knows of the copy holds for the next one: a
        // clear to zero as target, then a copy back from a new surface.
        IDirect3DSurface8* blank = Level0(Made(D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(fast, nullptr, nullptr, blank, nullptr, nullptr, D3DX_FILTER_POINT, 0),
                  D3D_OK);
        for (uint32_t p : Pixels(fast)) ASSERT_EQ(Hex(p), Hex(0)) << from.what << " onto " << to.what << ", " << r.what;
      }
}

}  // namespace
