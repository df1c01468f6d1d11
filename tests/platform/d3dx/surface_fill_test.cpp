// Fills from one pixel in memory (D3DXLoadSurfaceFromMemory) leave the device
// knowing where a surface is still zero, and a fill to zero writes only where
// pixels may not be zero yet. Every state such a fill leaves is checked
// against a plain model of the pixels: through reads, locks of a part, copies
// out of it, further writes and fills, and the memory handed on once the
// surface is gone.
#include "d3d_fixture.h"
#include "surface_noise.h"

#include <kiv/platform/automation/faults.h>
#include <kiv/platform/d3dx8.h>

#include "d3d_internal.h"

#include <functional>
#include <optional>

using namespace d3dtest;
namespace kd = kiv::platform::d3d;

namespace {

constexpr UINT kW = kNoiseW, kH = kNoiseH;
constexpr uint32_t kColour = kNoiseColour;

// What the pixels of one surface should be.
struct Model {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kW) * kH, 0);
  void Fill(const RECT& r, uint32_t c) {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) px[size_t(y) * kW + size_t(x)] = c;
  }
  void Noisy(const RECT& r, int seed) {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) px[size_t(y) * kW + size_t(x)] = Noise(seed + int(y * 977 + x));
  }
};

constexpr RECT kWhole{0, 0, LONG(kW), LONG(kH)};

class SurfaceFillTest : public DeviceTest {
 public:
  IDirect3DSurface8* Made(std::vector<IUnknown*>* keep = nullptr) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    t->Release();  // the surface holds the texture
    (keep ? *keep : owned).push_back(s);
    return s;
  }
  static HRESULT Fill(IDirect3DSurface8* s, std::optional<RECT> r, uint32_t colour) {
    const RECT one{0, 0, 1, 1};
    return D3DXLoadSurfaceFromMemory(s, nullptr, r ? &*r : nullptr, &colour, D3DFMT_A8R8G8B8, 4, nullptr,
                                     &one, D3DX_FILTER_POINT, 0);
  }
  static void LockWrite(IDirect3DSurface8* s, const RECT& r, int seed, Model* m) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(s->LockRect(&lr, &r, 0), D3D_OK);
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x)
        reinterpret_cast<uint32_t*>(static_cast<char*>(lr.pBits) + (y - r.top) * lr.Pitch)[x - r.left] =
            Noise(seed + int(y * 977 + x));
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
    if (m) m->Noisy(r, seed);
  }
  // The pixels of `r` through a read-only lock.
  static std::vector<uint32_t> LockRead(IDirect3DSurface8* s, const RECT& r) {
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(s->LockRect(&lr, &r, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> out;
    for (LONG y = 0; y < r.bottom - r.top; ++y)
      for (LONG x = 0; x < r.right - r.left; ++x)
        out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const char*>(lr.pBits) + y * lr.Pitch)[x]);
    EXPECT_EQ(s->UnlockRect(), D3D_OK);
    return out;
  }
  static std::vector<uint32_t> Part(const Model& m, const RECT& r) {
    std::vector<uint32_t> out;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) out.push_back(m.px[size_t(y) * kW + size_t(x)]);
    return out;
  }
  // Compares the whole surface with the model, through a read-only lock.
  static void Expect(IDirect3DSurface8* s, const Model& m, const std::string& what) {
    std::vector<uint32_t> got = LockRead(s, kWhole);
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(Hex(got[i]), Hex(m.px[i])) << what << " at " << i % kW << "," << i / kW;
  }
};

struct Prior {
  const char* what;
  std::function<void(SurfaceFillTest&, IDirect3DSurface8*, Model&)> make;
};

struct FillCase {
  const char* what;
  std::optional<RECT> rect;
  uint32_t colour;
};

TEST_F(SurfaceFillTest, FillsLeaveWhatAFillByLockLeaves) {
  const RECT part{100, 50, 180, 120};
  const Prior priors[] = {
      {"new", [](SurfaceFillTest&, IDirect3DSurface8*, Model&) {}},
      {"noise locked whole", [](SurfaceFillTest&, IDirect3DSurface8* s, Model& m) { LockWrite(s, kWhole, 1, &m); }},
      {"noise in a part", [part](SurfaceFillTest&, IDirect3DSurface8* s, Model& m) { LockWrite(s, part, 2, &m); }},
      {"filled with a colour",
       [](SurfaceFillTest&, IDirect3DSurface8* s, Model& m) {
         ASSERT_EQ(Fill(s, std::nullopt, 0xFF00FF00), D3D_OK);
         m.Fill(kWhole, 0xFF00FF00);
       }},
      {"noise, then filled with zero",
       [](SurfaceFillTest&, IDirect3DSurface8* s, Model& m) {
         LockWrite(s, kWhole, 3, &m);
         ASSERT_EQ(Fill(s, std::nullopt, 0), D3D_OK);
         m.Fill(kWhole, 0);
       }},
  };
  const FillCase fills[] = {
      {"zero, whole", std::nullopt, 0},
      {"zero, over the noisy part", RECT{90, 40, 200, 128}, 0},
      {"zero, inside the noisy part", RECT{120, 60, 140, 80}, 0},
      {"colour, whole", std::nullopt, kColour},
      {"colour, a part", RECT{3, 5, 70, 9}, kColour},
      {"colour, the last pixel", RECT{255, 127, 256, 128}, kColour},
  };
  for (bool reused : {false, true})
    for (const Prior& p : priors)
      for (const FillCase& f : fills) {
        std::string what = std::string(reused ? "on memory of a surface gone, " : "") + p.what + "; " + f.what;
        if (reused) {
          // Memory written all over, handed on to the surface made next.
          std::vector<IUnknown*> gone;
          LockWrite(Made(&gone), kWhole, 9, nullptr);
          gone[0]->Release();
        }
        Model m;
        IDirect3DSurface8* s = Made();
        p.make(*this, s, m);
        ASSERT_EQ(Fill(s, f.rect, f.colour), D3D_OK) << what;
        m.Fill(f.rect.value_or(kWhole), f.colour);
        Expect(s, m, what);
        // A lock of a part sees the same.
        const RECT some{95, 30, 210, 100};
        EXPECT_EQ(LockRead(s, some), Part(m, some)) << what << ", a part locked";
        // Copied out, whole and in part, onto a surface full of noise.
        Model whole, piece;
        IDirect3DSurface8* to = Made();
        LockWrite(to, kWhole, 4, &whole);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
        Expect(to, m, what + ", copied whole");
        IDirect3DSurface8* into = Made();
        LockWrite(into, kWhole, 5, &piece);
        const RECT from{90, 30, 150, 90}, dest{10, 10, 70, 70};
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(into, nullptr, &dest, s, nullptr, &from, D3DX_FILTER_POINT, 0), D3D_OK);
        for (LONG y = 0; y < 60; ++y)
          for (LONG x = 0; x < 60; ++x)
            piece.px[size_t(dest.top + y) * kW + size_t(dest.left + x)] = m.px[size_t(from.top + y) * kW + size_t(from.left + x)];
        Expect(into, piece, what + ", a part copied");
        // Written again in part, then filled with zero whole: all zero, also
        // for a copy out of it.
        LockWrite(s, RECT{0, 0, 40, 128}, 6, &m);
        Expect(s, m, what + ", then written in part");
        ASSERT_EQ(Fill(s, std::nullopt, 0), D3D_OK);
        Expect(s, Model{}, what + ", then filled with zero");
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
        Expect(to, Model{}, what + ", then copied out");
      }
}

// A surface let go of while all its pixels are owed as zero, or right after
// a fill to a colour: the surface made next on its memory reads zero.
TEST_F(SurfaceFillTest, MemoryOfAFilledSurfaceGoneReadsZero) {
  for (uint32_t colour : {uint32_t(0), kColour})
    for (bool writtenFirst : {false, true}) {
      std::vector<IUnknown*> gone;
      IDirect3DSurface8* s = Made(&gone);
      if (writtenFirst) LockWrite(s, kWhole, 7, nullptr);
      ASSERT_EQ(Fill(s, RECT{10, 10, 200, 100}, colour), D3D_OK);
      gone[0]->Release();
      Expect(Made(), Model{}, std::string("colour ") + Hex(colour) + (writtenFirst ? ", written first" : ""));
    }
}

TEST_F(SurfaceFillTest, RefusedFillsWriteNothing) {
  IDirect3DSurface8* s = Made();
  Model m;
  LockWrite(s, kWhole, 8, &m);
  const uint32_t colour = kColour;
  const RECT one{0, 0, 1, 1};
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(Fill(s, std::nullopt, 0), D3DERR_INVALIDCALL) << "while locked";
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(Fill(s, RECT{200, 0, 300, 10}, 0), D3DERR_INVALIDCALL) << "reaching outside";
  EXPECT_EQ(Fill(s, RECT{20, 10, 10, 20}, 0), D3DERR_INVALIDCALL) << "turned round";
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, &colour, D3DFMT_A8R8G8B8, 4, nullptr, nullptr,
                                      D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL)
      << "no source rectangle";
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, &colour, D3DFMT_R5G6B5, 2, nullptr, &one,
                                      D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL)
      << "a source format other than 32 bits";
  // The fill writes through the surface's lock, which a fault refuses.
  kiv::automation::SetFault("LockRect", E_OUTOFMEMORY, 1);
  EXPECT_EQ(Fill(s, std::nullopt, 0), E_OUTOFMEMORY);
  Expect(s, m, "after the refusals");
}

// More than one source pixel goes the general way: stretched by the filter,
// keyed, an X8R8G8B8 source made opaque.
TEST_F(SurfaceFillTest, SourcesOfMorePixelsAreStretched) {
  IDirect3DSurface8* s = Made();
  const uint32_t src[4] = {0x00102030, 0xFF0000FF, 0x80FF0000, 0x00ABCDEF};
  const RECT all{0, 0, 2, 2}, dest{10, 20, 14, 24};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, &dest, src, D3DFMT_X8R8G8B8, 8, nullptr, &all,
                                      D3DX_FILTER_POINT, 0xFFABCDEF),
            D3D_OK);
  Model m;
  // Opaque first, then keyed: the last pixel, made 0xFFABCDEF, is the key.
  const uint32_t want[4] = {0xFF102030, 0xFF0000FF, 0xFFFF0000, 0};
  for (int q = 0; q < 4; ++q)
    m.Fill(RECT{dest.left + q % 2 * 2, dest.top + q / 2 * 2, dest.left + q % 2 * 2 + 2, dest.top + q / 2 * 2 + 2},
           want[q]);
  Expect(s, m, "two by two onto four by four");
}

}  // namespace
