// New surfaces read as zero wherever nothing was written, however they are
// first reached; copies at the same size are pixel for pixel what the keyed
// (general) copy makes, also between overlapping parts of one surface.
#include "d3d_fixture.h"

#include <kiv/platform/d3dx8.h>

#include <functional>
#include <optional>

using namespace d3dtest;

namespace {

// Each test sets up textures through the fixture's device, reads their pixels back and compares
// them one by one with values worked out in the test. The helpers pass what they make to the
// fixture's owned list and strip row padding, so a test can index pixels by width alone. The copy
// test makes each copy twice onto identically filled twins, once with colour key 0 and once with a
// key that matches nothing, then compares the twins whole. It also checks corner pixels against
// the source, because two equally wrong twins would still agree.
class FreshCopyTest : public DeviceTest {
 protected:
  // Level `level` of a lockable texture, row by row.
  std::vector<uint32_t> Level(IDirect3DTexture8* t, UINT level) {
    D3DSURFACE_DESC d{};
    EXPECT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
    std::vector<uint32_t> out(size_t(d.Width) * d.Height);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch is in bytes and may be larger than Width * 4, so rows are copied singly. In the
    // result, pixel (x, y) sits at y * Width + x. This holds for 32-bit formats only.
    for (UINT y = 0; y < d.Height; ++y)
      std::memcpy(&out[size_t(y) * d.Width], static_cast<const char*>(lr.pBits) + y * lr.Pitch,
                  size_t(d.Width) * 4);
    t->UnlockRect(level);
    return out;
  }
  // GetSurfaceLevel hands out a reference of its own, so every call adds one entry to owned, even
  // for a surface already listed there.
  IDirect3DSurface8* Surface(IDirect3DTexture8* t) {
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    owned.push_back(s);
    return s;
  }
  IDirect3DTexture8* Made(UINT w, UINT h, UINT levels, DWORD usage, D3DPOOL pool) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, levels, usage, D3DFMT_A8R8G8B8, pool, &t), D3D_OK);
    if (t) owned.push_back(t);
    return t;
  }
};

// Repeatable noise: unsigned multiplication wraps, and the shift folds high bits into low ones.
// Both steps are reversible, so different indices give different values and a misplaced pixel
// shows. Noise(0) is 0 and Noise(1) is 0x9E33880A.
uint32_t Noise(int i) {
  uint32_t v = uint32_t(i) * 2654435761u;
  return v ^ (v >> 13);
}

// Asking for 0 levels gives the full chain: 64 x 8 has 7 levels and 1 x 8 has 4, so the smallest
// levels, down to a single pixel, are read too.
TEST_F(FreshCopyTest, NewTexturesReadZeroAtEveryLevel) {
  for (UINT w : {1u, 4u, 16u, 64u}) {
    IDirect3DTexture8* t = Made(w, 8, 0, 0, D3DPOOL_MANAGED);
    ASSERT_NE(t, nullptr);
    for (UINT level = 0; level < t->GetLevelCount(); ++level)
      for (uint32_t p : Level(t, level)) ASSERT_EQ(Hex(p), Hex(0)) << w << " wide, level " << level;
  }
}

// The clears a render target may first see; what it holds afterwards.
TEST_F(FreshCopyTest, ANewRenderTargetHoldsWhatItsFirstClearsLeave) {
  constexpr uint32_t kC = 0x80402010;
  // The clears run in order, and an empty rectangle means the whole target. Right and bottom edges
  // are exclusive: {2, 1, 5, 7} covers x 2 to 4 and y 1 to 6, which is 18 pixels.
  struct Case {
    const char* what;
    UINT w, h;
    std::vector<std::pair<std::optional<D3DRECT>, uint32_t>> clears;
    std::function<uint32_t(int, int)> want;
  } cases[] = {
      {"nothing", 16, 8, {}, [](int, int) { return 0u; }},
      {"whole to zero", 16, 8, {{std::nullopt, 0}}, [](int, int) { return 0u; }},
      {"whole to a colour", 16, 8, {{std::nullopt, kC}}, [](int, int) { return kC; }},
      {"whole by a rectangle past its edges", 16, 8, {{D3DRECT{-4, -4, 40, 40}, kC}},
       [](int, int) { return kC; }},
      {"a part", 16, 8, {{D3DRECT{2, 1, 5, 7}, kC}},
       [](int x, int y) { return x >= 2 && x < 5 && y >= 1 && y < 7 ? kC : 0u; }},
      {"whole to zero, then a part", 16, 8, {{std::nullopt, 0}, {D3DRECT{0, 0, 3, 2}, kC}},
       [](int x, int y) { return x < 3 && y < 2 ? kC : 0u; }},
      {"rows with padding, whole", 4, 2, {{std::nullopt, kC}}, [](int, int) { return kC; }},
      {"rows with padding, a part", 4, 2, {{D3DRECT{3, 0, 4, 2}, kC}},
       [](int x, int) { return x == 3 ? kC : 0u; }},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* t = Made(c.w, c.h, 1, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(dev->SetRenderTarget(Surface(t), nullptr), D3D_OK);
    // Clear takes a count of 0 with a null pointer for the whole target, or 1 with a rectangle.
    // With an empty list nothing is cleared, and the readback below is the first to reach the
    // pixels.
    for (const auto& [rect, colour] : c.clears)
      ASSERT_EQ(dev->Clear(rect ? 1 : 0, rect ? &*rect : nullptr, D3DCLEAR_TARGET, colour, 1, 0), D3D_OK);
    int w = 0, h = 0;
    std::vector<uint32_t> got = TargetPixels(&w, &h);
    ASSERT_EQ(w, int(c.w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(Hex(got[size_t(y) * w + x]), Hex(c.want(x, y))) << c.what << " at " << x << "," << y;
  }
}

TEST_F(FreshCopyTest, SameSizeCopiesAreWhatTheGeneralCopyMakes) {
  // A key no source pixel has sends the copy down the general path.
  constexpr D3DCOLOR kAbsentKey = 0x00ABCDEF;
  struct Case {
    const char* what;
    int w, h;
    std::optional<RECT> from, to;
  } cases[] = {
      {"one pixel", 1, 1, std::nullopt, std::nullopt},
      {"rows with padding", 4, 2, std::nullopt, std::nullopt},
      {"whole", 64, 32, std::nullopt, std::nullopt},
      {"a part to another place", 64, 32, RECT{3, 5, 40, 30}, RECT{20, 1, 57, 26}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> src(size_t(c.w) * size_t(c.h));
    // The comparison yields 1 only for a pixel equal to the key, and the XOR then flips its lowest
    // bit: 0x00ABCDEF becomes 0x00ABCDEE. Other pixels are unchanged, so the key is sure to be
    // absent.
    for (size_t i = 0; i < src.size(); ++i) src[i] = Noise(int(i)) ^ uint32_t(Noise(int(i)) == kAbsentKey);
    IDirect3DSurface8* s = Surface(MakeTexture(c.w, c.h, src));
    // Both twins start with the same nonzero fill, so comparing whole levels also shows a copy
    // that writes outside its destination rectangle.
    IDirect3DTexture8* fast = MakeTexture(c.w, c.h, std::vector<uint32_t>(src.size(), 0xFF123456));
    IDirect3DTexture8* general = MakeTexture(c.w, c.h, std::vector<uint32_t>(src.size(), 0xFF123456));
    const RECT* from = c.from ? &*c.from : nullptr;
    const RECT* to = c.to ? &*c.to : nullptr;
    // A colour key of 0 turns keying off, which is the one difference from the call below.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Surface(fast), nullptr, to, s, nullptr, from, D3DX_FILTER_POINT, 0), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Surface(general), nullptr, to, s, nullptr, from, D3DX_FILTER_POINT, kAbsentKey),
              D3D_OK);
    std::vector<uint32_t> a = Level(fast, 0), b = Level(general, 0);
    EXPECT_EQ(a, b) << c.what;
    // And the source's pixels are where they belong.
    RECT f = c.from.value_or(RECT{0, 0, c.w, c.h}), t = c.to.value_or(RECT{0, 0, c.w, c.h});
    // For the moved part, the top left pixel (20, 1) at index 84 must equal source pixel (3, 5) at
    // index 323. The last pixel is one inside right and bottom: (56, 25) must equal (39, 29).
    EXPECT_EQ(Hex(a[size_t(t.top) * c.w + t.left]), Hex(src[size_t(f.top) * c.w + f.left])) << c.what;
    EXPECT_EQ(Hex(a[size_t(t.bottom - 1) * c.w + t.right - 1]), Hex(src[size_t(f.bottom - 1) * c.w + f.right - 1]))
        << c.what;
  }

  // Overlapping parts of one surface: the source as it was before the copy.
  std::vector<uint32_t> src(64 * 64);
  for (size_t i = 0; i < src.size(); ++i) src[i] = Noise(int(i));
  IDirect3DTexture8* t = MakeTexture(64, 64, src);
  // The 40 x 30 block moves by (4, 3) onto itself. Copied in place from the top down, source row 3
  // would be overwritten by row 0 before it was read.
  RECT from{0, 0, 40, 30}, to{4, 3, 44, 33};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(Surface(t), nullptr, &to, Surface(t), nullptr, &from, D3DX_FILTER_POINT, 0),
            D3D_OK);
  std::vector<uint32_t> got = Level(t, 0);
  // The loop runs over the destination rectangle and looks up the untouched src vector, not the
  // texture, whose source area has partly been overwritten by now.
  for (int y = 3; y < 33; ++y)
    for (int x = 4; x < 44; ++x)
      ASSERT_EQ(Hex(got[size_t(y) * 64 + x]), Hex(src[size_t(y - 3) * 64 + (x - 4)])) << x << "," << y;
}

}  // namespace
