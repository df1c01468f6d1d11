// Surfaces apart from textures: image surfaces, render targets, copies
// between surfaces, and what a viewport does to clears.
#include "d3d_fixture.h"

#include <algorithm>

using namespace d3dtest;

namespace {

using Surfaces = DeviceTest;

// A 4 x 4 image surface whose pixel (x, y) holds `base + 16 y + x`.
IDirect3DSurface8* Numbered(IDirect3DDevice8* dev, uint32_t base) {
  // The caller owns the one reference returned and must release it. The checks here are EXPECT,
  // since ASSERT returns without a value and cannot be used in a function that returns one; a
  // failed creation gives null, which callers have to test.
  IDirect3DSurface8* s = nullptr;
  EXPECT_EQ(dev->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &s), D3D_OK);
  if (!s) return nullptr;
  D3DLOCKED_RECT lr;
  EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
  // Rows are found by stepping Pitch bytes from the start, because a row may be longer than its
  // pixels. With base 0x1000, pixel (3, 2) holds 0x1000 + 35 = 0x1023.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x] =
          base + uint32_t(16 * y + x);
  EXPECT_EQ(s->UnlockRect(), D3D_OK);
  return s;
}

uint32_t At(IDirect3DSurface8* s, int x, int y) {
  // Each read takes and gives back its own lock, so the surface must be lockable and not already
  // locked by the caller.
  D3DLOCKED_RECT lr;
  EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t v = reinterpret_cast<const uint32_t*>(static_cast<const char*>(lr.pBits) + y * lr.Pitch)[x];
  EXPECT_EQ(s->UnlockRect(), D3D_OK);
  return v;
}

TEST_F(Surfaces, CopyRectsMovesRectanglesToPoints) {
  struct Case {
    const char* what;
    std::vector<RECT> rects;    // empty: the whole source
    std::vector<POINT> points;  // empty: where the rectangles are
    // (x, y) of the destination -> (x, y) of the source, or (-1, -1): untouched
    int (*from)(int x, int y);
  } cases[] = {
      {"the whole surface", {}, {}, [](int x, int y) { return 16 * y + x; }},
      {"a rectangle in place", {{1, 1, 3, 2}}, {},
       [](int x, int y) { return x >= 1 && x < 3 && y == 1 ? 16 * y + x : -1; }},
      {"two rectangles moved", {{0, 0, 2, 2}, {3, 3, 4, 4}}, {{2, 2}, {0, 3}},
       [](int x, int y) {
         // The first rectangle moves by (2, 2): destination (3, 3) comes from source (1, 1), which
         // is 17.
         if (x >= 2 && y >= 2) return 16 * (y - 2) + (x - 2);
         // Right and bottom edges are exclusive, so the second rectangle is the single pixel (3,
         // 3), which lands on (0, 3).
         if (x == 0 && y == 3) return 16 * 3 + 3;
         return -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both surfaces are made anew for each case, so no earlier copy shows through. Offsets reach
    // only 51, so the two bases keep copied and untouched pixels apart.
    IDirect3DSurface8* src = Numbered(dev, 0x1000);
    IDirect3DSurface8* dst = Numbered(dev, 0x9000);
    ASSERT_TRUE(src && dst);
    // Empty lists must go in as null, which is the form under test; data() of an empty vector need
    // not be null.
    ASSERT_EQ(dev->CopyRects(src, c.rects.empty() ? nullptr : c.rects.data(), UINT(c.rects.size()),
                             dst, c.points.empty() ? nullptr : c.points.data()),
              D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // The source pixel comes packed as 16 y + x, the same offset Numbered adds to its base, so
        // adding 0x1000 gives the expected value directly. -1 means the pixel keeps its 0x9000
        // value.
        int from = c.from(x, y);
        EXPECT_EQ(Hex(At(dst, x, y)), Hex(from < 0 ? 0x9000u + uint32_t(16 * y + x) : 0x1000u + uint32_t(from)))
            << x << "," << y;
      }
    src->Release();
    dst->Release();
  }
  // The whole of a smaller surface goes to the first point.
  IDirect3DSurface8* src = Numbered(dev, 0x1000);
  IDirect3DSurface8* big = nullptr;
  ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &big), D3D_OK);
  // The 4 x 4 source then covers columns 3 to 6 and rows 2 to 5, which fits in 8 x 8.
  POINT at{3, 2};
  ASSERT_EQ(dev->CopyRects(src, nullptr, 0, big, &at), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Hex(At(big, 3 + x, 2 + y)), Hex(At(src, x, y)));
  // The pixel just left of the copy still has the zero a new image surface is expected to start
  // with.
  EXPECT_EQ(At(big, 2, 2), 0u);
  big->Release();
  src->Release();
}

TEST_F(Surfaces, CopyRectsRefusesWhatDoesNotFit) {
  IDirect3DSurface8* src = Numbered(dev, 0);
  IDirect3DSurface8* dst = Numbered(dev, 0);
  IDirect3DSurface8* other = nullptr;
  ASSERT_EQ(dev->CreateImageSurface(4, 4, D3DFMT_X8R8G8B8, &other), D3D_OK);
  // The first rectangle ends at column 5 of a surface 4 wide; the second has equal left and right
  // edges, so it holds no pixels.
  RECT outside{2, 2, 5, 4}, empty{1, 1, 1, 3};
  POINT far{3, 3};
  RECT two{0, 0, 2, 2};
  EXPECT_EQ(dev->CopyRects(src, &outside, 1, dst, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CopyRects(src, &empty, 1, dst, nullptr), D3DERR_INVALIDCALL);
  // The rectangle itself is valid, but 2 x 2 pixels placed at (3, 3) would end at (5, 5).
  EXPECT_EQ(dev->CopyRects(src, &two, 1, dst, &far), D3DERR_INVALIDCALL);  // past the edge
  EXPECT_EQ(dev->CopyRects(src, nullptr, 0, other, nullptr), D3DERR_INVALIDCALL);  // formats
  EXPECT_EQ(dev->CopyRects(src, nullptr, 0, src, nullptr), D3DERR_INVALIDCALL);    // itself
  EXPECT_EQ(dev->CopyRects(src, nullptr, 0, nullptr, nullptr), D3DERR_INVALIDCALL);
  other->Release();
  dst->Release();
  src->Release();
}

TEST_F(Surfaces, RenderTargetsLockOnlyWhenMadeLockable) {
  struct Case {
    BOOL lockable;
    HRESULT lock;
  } cases[] = {{TRUE, D3D_OK}, {FALSE, D3DERR_INVALIDCALL}};
  for (const Case& c : cases) {
    IDirect3DSurface8* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, c.lockable, &rt),
              D3D_OK);
    D3DSURFACE_DESC d;
    ASSERT_EQ(rt->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(d.Width, 16u);
    // Drawn into, and read back when lockable.
    ASSERT_EQ(dev->SetRenderTarget(rt, nullptr), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80123456, 1.0f, 0), D3D_OK);
    D3DLOCKED_RECT lr;
    // On the refused lock lr is never filled, so the pixel is read only in the case that expects
    // success.
    EXPECT_EQ(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY), c.lock);
    if (c.lock == D3D_OK) {
      EXPECT_EQ(*static_cast<const uint32_t*>(lr.pBits), 0x80123456u);
      ASSERT_EQ(rt->UnlockRect(), D3D_OK);
    }
    // The device holds a reference to its current target. Binding the back buffer again drops it,
    // and only then can the Release below bring the count to 0.
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    bb->Release();
    EXPECT_EQ(rt->Release(), 0u);
  }
  // Starts as a non-null value that is never dereferenced, so the last check proves the failed
  // call cleared the pointer.
  IDirect3DSurface8* rt = reinterpret_cast<IDirect3DSurface8*>(1);
  EXPECT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, TRUE, &rt),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(rt, nullptr);
}

TEST_F(Surfaces, TheBackBufferLocksWhenAskedFor) {
  IDirect3DSurface8* bb = nullptr;
  D3DLOCKED_RECT lr;
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
  // bb is filled again from the next device, so this reference has to be given back first.
  bb->Release();
  DeviceOptions o;
  o.flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  MakeDevice(o);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Index 63 is the last pixel of the first row of the 64-wide buffer.
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[63], 0xFF00FF00u);
  ASSERT_EQ(bb->UnlockRect(), D3D_OK);
  bb->Release();
}

TEST_F(Surfaces, ABackBufferOfFewerBitsDoesNotLock) {
  // Its pixels are kept at 32 bits, so a lock would not give the layout its
  // format tells; drawing and presenting are unchanged.
  kiv::automation::SetDesktopBitDepth(16);
  DeviceOptions o;
  o.flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  MakeDevice(o);
  // Set back before the first ASSERT in this body, which could return early and leave 16 bits in
  // force for later tests.
  kiv::automation::SetDesktopBitDepth(0);
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC d;
  ASSERT_EQ(bb->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Format, D3DFMT_R5G6B5);
  // The size follows the reported two-byte format, 6144 bytes, and not the 32 bits kept per pixel.
  EXPECT_EQ(d.Size, 64u * 48 * 2);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
  bb->Release();
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  // The exact colour shows the kept depth: 0x33 cut to five bits and widened again would come back
  // as 0x31.
  EXPECT_EQ(PresentFrame().At(5, 5), 0xFF336699u);
}

TEST_F(Surfaces, ATextureIsDrawnAsItsLastLockLeftIt) {
  // The device keeps what it derives from a texture (whether it is opaque)
  // only until a lock that can write: a texture turned translucent through a
  // lock blends at once.
  IDirect3DTexture8* t = MakeTexture(2, 1, {0xFFFFFFFF, 0xFFFFFFFF});
  SelectTexture();
  SetBlend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  struct Step {
    DWORD flags;
    uint32_t texel;  // written when the lock can write
    uint32_t drawn;  // over black
  } steps[] = {{0, 0xFFFFFFFF, 0xFFFFFFFF},
               {0, 0x80FFFFFF, 0xFF808080},
               {D3DLOCK_READONLY, 0, 0xFF808080},
               {0, 0xFFFFFFFF, 0xFFFFFFFF}};
  // The steps build on each other. The first draws the texture opaque, the second makes it half
  // transparent, so white over black gives 0x80, the third writes nothing and must draw the same,
  // and the last returns to opaque.
  for (const Step& s : steps) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, s.flags), D3D_OK);
    if (!(s.flags & D3DLOCK_READONLY))
      std::fill_n(static_cast<uint32_t*>(lr.pBits), 2, s.texel);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    DrawTexture(t, 2, 1);
    EXPECT_EQ(Hex(TargetPixels()[1]), Hex(s.drawn)) << "after writing " << Hex(s.texel);
  }
}

TEST_F(Surfaces, AViewportBoundsClearsAndDraws) {
  // This clear has to come before SetViewport, which would otherwise confine it and leave the rest
  // of the target unknown.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  // Covers columns 8 to 23 and rows 4 to 11.
  D3DVIEWPORT8 vp{8, 4, 16, 8, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  D3DRECT r{0, 0, 12, 6};  // reaches out of the viewport
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  // Starts above the viewport and runs past its right and bottom edges, so only columns 20 to 23
  // remain.
  Draw(D3DPT_TRIANGLEFAN, Quad(20, 0, 40, 40, 0xFF0000FF));
  auto px = TargetPixels();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t want = 0xFF000000;
      // The clear rectangle is in target coordinates, not relative to the viewport; cut to it,
      // columns 8 to 11 and rows 4 and 5 are left.
      if (x >= 8 && x < 12 && y >= 4 && y < 6) want = 0xFFFF0000;
      if (x >= 20 && x < 24 && y >= 4 && y < 12) want = 0xFF0000FF;
      // ASSERT stops at the first wrong pixel instead of reporting up to 3072 of them.
      ASSERT_EQ(Hex(px[size_t(y) * 64 + x]), Hex(want)) << x << "," << y;
    }
  // 60 + 8 reaches column 68 of a target 64 wide.
  D3DVIEWPORT8 outside{60, 0, 8, 8, 0.0f, 1.0f};
  EXPECT_EQ(dev->SetViewport(&outside), D3DERR_INVALIDCALL);
}

}  // namespace
