// The device's life cycle, resources, clears and presentation.
#include "d3d_fixture.h"

#include "d3d_internal.h"
#include "platform/d3d/d3d_objects.h"

#include <algorithm>
#include <functional>

using namespace d3dtest;

namespace {

// The version passed must be the one the interface was built for; another number gives null
// instead of an object. The final count of zero shows that creation handed out a single reference.
TEST(Direct3D, CreateRefusesOtherVersions) {
  EXPECT_EQ(Direct3DCreate8(120), nullptr);
  IDirect3D8* d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetAdapterCount(), 1u);
  EXPECT_EQ(d->Release(), 0u);
}

TEST_F(DeviceTest, ClearFillsRectanglesClippedToTheTarget) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  // Right and bottom are exclusive; rectangles reaching outside are cut;
  // empty and inverted ones change nothing.
  D3DRECT rects[] = {{2, 3, 6, 5}, {60, 40, 100, 100}, {-5, -5, 1, 1}, {10, 10, 10, 20},
                     {30, 30, 20, 20}};
  // Of the five, {60, 40, 100, 100} is cut to x 60 to 63 and y 40 to 47, and {-5, -5, 1, 1} leaves
  // just pixel (0, 0). The fourth has no width and the fifth runs backwards, so neither appears in
  // the expected picture below.
  ASSERT_EQ(dev->Clear(5, rects, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  auto f = PresentFrame();
  ASSERT_EQ(f.width, 64);
  ASSERT_EQ(f.height, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool red = (x >= 2 && x < 6 && y >= 3 && y < 5) || (x >= 60 && y >= 40) || (x < 1 && y < 1);
      ASSERT_EQ(f.At(x, y), red ? 0xFFFF0000u : 0xFF102030u) << x << "," << y;
    }
  // The loop has already proved the pixels against the rule; the golden picture holds the same
  // result to a stored file.
  ExpectGolden("clear_rects.png", f.argb, f.width, f.height);
}

TEST_F(DeviceTest, ClearRejectsWrongArguments) {
  D3DRECT r{0, 0, 1, 1};
  struct Case {
    DWORD count;
    const D3DRECT* rects;
    DWORD flags;
  } cases[] = {
      {0, nullptr, D3DCLEAR_ZBUFFER},    // no depth buffer on this device
      {0, nullptr, D3DCLEAR_STENCIL},
      {0, nullptr, 0},
      {0, nullptr, 0x100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dev->Clear(c.count, c.rects, c.flags, 0, 1.0f, 0), D3DERR_INVALIDCALL)
        << c.count << " " << c.flags;
  // A valid target flag does not rescue the call: asking for the missing depth buffer as well
  // refuses the whole clear, even with a proper rectangle.
  EXPECT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ClearCountsAndRectanglesAsDriversTakeThem) {
  // Rectangles without a count clear nothing; a count without rectangles
  // clears the whole viewport, as no count does.
  D3DRECT r[2] = {{1, 1, 3, 2}, {5, 0, 6, 4}};
  struct Case {
    const char* what;
    DWORD count;
    const D3DRECT* rects;
    bool whole;                    // the viewport cleared
    std::vector<D3DRECT> cleared;  // else these
  } cases[] = {
      {"no count, no rectangles", 0, nullptr, true, {}},
      {"a count without rectangles", 1, nullptr, true, {}},
      {"three without rectangles", 3, nullptr, true, {}},
      {"rectangles without a count", 0, r, false, {}},
      {"one of two", 1, r, false, {r[0]}},
      {"both", 2, r, false, {r[0], r[1]}},
  };
  // Covers x 2 to 9 and y 1 to 6. Both rectangles reach outside it: r[0] is cut to the single
  // pixel (2, 1), and r[1] to x = 5 with y 1 to 3.
  D3DVIEWPORT8 vp{2, 1, 8, 6, 0, 1};  // a viewport, so that "whole" is told from the target
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clear is limited to the viewport, so the black background needs the full 64 x 48 one first.
    // Without this step, white pixels from the previous case would survive outside the small
    // viewport.
    D3DVIEWPORT8 all{0, 0, 64, 48, 0, 1};
    ASSERT_EQ(dev->SetViewport(&all), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(dev->Clear(c.count, c.rects, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    int w, h;
    auto px = TargetPixels(&w, &h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool inView = x >= 2 && x < 10 && y >= 1 && y < 7;
        bool white = c.whole && inView;
        // For the row with a count of 0 and rectangles given, this list is empty and whole is
        // false, so the expected picture stays black.
        for (const D3DRECT& k : c.cleared)
          white |= inView && x >= k.x1 && x < k.x2 && y >= k.y1 && y < k.y2;
        ASSERT_EQ(px[size_t(y) * size_t(w) + size_t(x)], white ? 0xFFFFFFFFu : 0xFF000000u)
            << x << "," << y;
      }
  }
}

TEST_F(DeviceTest, QuadDrawnUpIsPresentedIntoTheFrame) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  // Pixel centres at integers: the quad [10, 20) x [5, 9) covers exactly
  // the pixels whose centres fall inside it, edges on the top-left.
  Draw(D3DPT_TRIANGLEFAN, Quad(10, 5, 20, 9, 0xFF00FF00));
  auto f = PresentFrame();
  int covered = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool in = x >= 10 && x < 20 && y >= 5 && y < 9;
      covered += in;
      ASSERT_EQ(f.At(x, y), in ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
  // 10 columns by 4 rows. The total checks the expected region itself, so that the loop cannot
  // pass with an empty one.
  EXPECT_EQ(covered, 40);
  EXPECT_GE(f.number, 1u);
}

TEST_F(DeviceTest, PresentedFramesAreNumberedAndCountIt) {
  auto a = PresentFrame();
  auto b = PresentFrame();
  // PresentFrame presents once per call, so consecutive frames differ by exactly one, and the
  // running count equals the number of the newest frame. Comparing with a.number rather than a
  // constant keeps the test independent of frames presented earlier in the process.
  EXPECT_EQ(b.number, a.number + 1);
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), b.number);
}

TEST_F(DeviceTest, SceneOrderIsEnforced) {
  // The refused call must leave the open scene alone: the EndScene two lines below still has to
  // succeed.
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);  // the fixture's scene is open
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  auto q = Quad(0, 0, 4, 4);
  // The same arguments draw normally inside a scene, so the refusal comes from the closed scene
  // alone.
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(Vtx)), D3DERR_INVALIDCALL);
  // Leaves a scene open again, as SetUp did.
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
}

TEST_F(DeviceTest, TexturesLockAndReportTheirLevels) {
  IDirect3DTexture8* t = nullptr;
  // Zero levels asks for the full chain. Both sides are halved, stopping at 1, until the level is
  // 1x1; for 8x4 that makes four levels, so index 4 below is the first one refused.
  ASSERT_EQ(dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  owned.push_back(t);
  EXPECT_EQ(t->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
  struct Level {
    UINT w, h;
  } levels[] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (UINT i = 0; i < 4; ++i) {
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->GetLevelDesc(i, &d), D3D_OK);
    EXPECT_EQ(d.Width, levels[i].w);
    EXPECT_EQ(d.Height, levels[i].h);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(d.Usage, 0u);
  }
  D3DSURFACE_DESC d;
  EXPECT_EQ(t->GetLevelDesc(4, &d), D3DERR_INVALIDCALL);

  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  D3DLOCKED_RECT lr;
  // Three texels wide and two high. The pointer returned by the lock is for texel (2, 1), not for
  // the start of the surface, while Pitch still steps one full row.
  RECT r{2, 1, 5, 3};
  ASSERT_EQ(s->LockRect(&lr, &r, 0), D3D_OK);
  // Already locked: a refused lock clears what it was given.
  D3DLOCKED_RECT again{123, &lr};
  // The structure was filled with a false pitch and pointer, so zeros afterwards can come only
  // from the refused call. The first lock stays valid, and lr is still written through below.
  EXPECT_EQ(s->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(again.pBits, nullptr);
  EXPECT_EQ(again.Pitch, 0);
  static_cast<uint32_t*>(lr.pBits)[0] = 0x11223344;
  // One pitch down and two texels along from (2, 1) is texel (4, 2), the last one inside the
  // locked rectangle.
  static_cast<uint32_t*>(static_cast<void*>(static_cast<char*>(lr.pBits) + lr.Pitch))[2] = 0x55667788;
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);
  // Locks the whole level through the texture to show that the surface from GetSurfaceLevel shares
  // its storage. The lambda reads lr when called, so it must run before the unlock.
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto px = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x];
  };
  EXPECT_EQ(px(2, 1), 0x11223344u);
  EXPECT_EQ(px(4, 2), 0x55667788u);
  EXPECT_EQ(px(0, 0), 0u);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  // In order: right edge 9 on a width of 8, a negative left edge, no width, and right less than
  // left. Unlike Clear, which cuts or skips such rectangles, LockRect refuses them.
  RECT outside[] = {{0, 0, 9, 4}, {-1, 0, 2, 2}, {3, 3, 3, 4}, {4, 2, 2, 3}};
  for (const RECT& o : outside) {
    // Filled again on every pass, because the previous refused lock has already zeroed it.
    lr = D3DLOCKED_RECT{32, &lr};
    EXPECT_EQ(s->LockRect(&lr, &o, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(lr.pBits, nullptr);
    EXPECT_EQ(lr.Pitch, 0);
  }
  // A surface of a texture counts on the texture, so this reference must go before TearDown
  // releases the texture and expects the device's count to be zero.
  s->Release();
}

TEST_F(DeviceTest, RenderTargetTexturesAreNotLockable) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
            D3D_OK);
  owned.push_back(t);
  D3DSURFACE_DESC d;
  ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  D3DLOCKED_RECT lr;
  // A default-pool texture made as a render target gives no direct access to its texels, which is
  // why the fixture reads such targets through TargetPixels instead.
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DTexture8* managedTarget = nullptr;
  EXPECT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                               &managedTarget),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(managedTarget, nullptr);
}

TEST_F(DeviceTest, CreateTextureRefusesWhatTheCapsRuleOut) {
  struct Case {
    UINT w, h, levels;
    D3DFORMAT format;
  } cases[] = {
      {0, 8, 1, D3DFMT_A8R8G8B8},    {8, 0, 1, D3DFMT_A8R8G8B8},
      {12, 8, 1, D3DFMT_A8R8G8B8},   // not a power of two
      {8192, 8, 1, D3DFMT_A8R8G8B8}, // beyond MaxTextureWidth
      {8, 8, 5, D3DFMT_A8R8G8B8},    // more levels than the chain has
      {8, 8, 1, D3DFMT_R5G6B5},      // only 32-bit textures
  };
  for (const Case& c : cases) {
    // A pointer value that is not null, so that the null check after the call shows that a refused
    // creation clears its output. The 8x8 case with 5 levels fails because the chain ends at four:
    // 8, 4, 2, 1.
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(dev->CreateTexture(c.w, c.h, c.levels, 0, c.format, D3DPOOL_MANAGED, &t),
              D3DERR_INVALIDCALL)
        << c.w << "x" << c.h;
    EXPECT_EQ(t, nullptr);
  }
}

TEST_F(DeviceTest, TextureCreationFormsByPoolAndUsage) {
  // The refusals of 12 x 8 in the table hold only for a device that reports this limit, so it is
  // checked first.
  ASSERT_TRUE(Caps().TextureCaps & D3DPTEXTURECAPS_POW2);
  struct Case {
    UINT w, h;
    DWORD usage;
    D3DPOOL pool;
    HRESULT result;
    // Rows that are refused leave these two out. They become false and are not read, as the loop
    // moves on before using them.
    bool lockable, bindable;
  } cases[] = {
      {16, 8, 0, D3DPOOL_MANAGED, D3D_OK, true, true},
      {12, 8, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},  // the device samples powers of two only
      {12, 8, 0, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
      {12, 8, 0, D3DPOOL_SYSTEMMEM, D3D_OK, true, true},  // copied from, any size
      {12, 8, 0, D3DPOOL_SCRATCH, D3D_OK, true, false},   // never sampled
      {16, 8, 0, D3DPOOL_SCRATCH, D3D_OK, true, false},
      {16, 8, 0, D3DPOOL_DEFAULT, D3D_OK, false, true},
      {16, 8, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3D_OK, true, true},
      {16, 8, D3DUSAGE_DYNAMIC, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {16, 8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3D_OK, false, true},
      {16, 8, D3DUSAGE_RENDERTARGET, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {16, 8, D3DUSAGE_RENDERTARGET, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL},
      {16, 8, D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
      {16, 8, 0, D3DPOOL(4), D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " usage " << c.usage << " pool " << c.pool);
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    // ASSERT rather than EXPECT: after an unexpected result, t could be null or a live texture,
    // and the steps below would use it wrongly.
    ASSERT_EQ(dev->CreateTexture(c.w, c.h, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &t), c.result);
    if (FAILED(c.result)) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Width, c.w);
    EXPECT_EQ(d.Pool, c.pool);
    D3DLOCKED_RECT lr;
    // Compares whether the lock worked with what the row expects, so both outcomes are tested in
    // one line. The unlock follows only where a lock is expected, since unlocking an unlocked
    // level is itself an error.
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0) == D3D_OK, c.lockable);
    if (c.lockable) EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(dev->SetTexture(0, t), c.bindable ? D3D_OK : D3DERR_INVALIDCALL);
    // Without this, a bound texture would be kept alive by the device after its count reached
    // zero, and would be carried into the next case.
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(t->Release(), 0u);
  }
  // A system-memory texture of any size is drawn with its own texels.
  IDirect3DTexture8* odd = nullptr;
  ASSERT_EQ(dev->CreateTexture(3, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &odd), D3D_OK);
  owned.push_back(odd);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(odd->LockRect(0, &lr, nullptr, 0), D3D_OK);
  const uint32_t texels[3] = {0xFF102030, 0xFF405060, 0xFF708090};
  // One copy is enough because the texture has a single row; a taller one would have to step by
  // Pitch.
  std::memcpy(lr.pBits, texels, sizeof texels);
  ASSERT_EQ(odd->UnlockRect(0), D3D_OK);
  SelectTexture();
  // The quad runs from -0.5 to 2.5, which puts the three texel centres on pixels 0, 1 and 2.
  // Texels stretched to a power of two would show up as wrong values here.
  DrawTexture(odd, 3, 1);
  auto px = TargetPixels();
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Hex(px[size_t(x)]), Hex(texels[x])) << x;
}

TEST_F(DeviceTest, EmptyDrawsAndStreamsAsDriversTakeThem) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  auto q = Quad(0, 0, 64, 48, 0xFFFFFFFF);
  // No primitives: D3D_OK, nothing drawn and nothing read (even from null).
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 0, q.data(), sizeof(Vtx)), D3D_OK);
  // Pairs a null pointer with a count of 0, which shows that the vertices are not looked at before
  // the count.
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, nullptr, sizeof(Vtx)), D3D_OK);
  for (uint32_t p : TargetPixels()) ASSERT_EQ(p, 0xFF000000u);
  // Letting go of the stream keeps the stride it had.
  IDirect3DVertexBuffer8* vb = nullptr;
  // 112 bytes hold four vertices of 28 bytes.
  ASSERT_EQ(dev->CreateVertexBuffer(112, 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  owned.push_back(vb);
  ASSERT_EQ(dev->SetStreamSource(0, vb, 28), D3D_OK);
  // Passes a stride of 0 on purpose: the 28 read back below must then come from the earlier call
  // and not from this one.
  ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0), D3D_OK);
  IDirect3DVertexBuffer8* got = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
  UINT stride = 0;
  ASSERT_EQ(dev->GetStreamSource(0, &got, &stride), D3D_OK);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(stride, 28u);
}

TEST_F(DeviceTest, TextureMemoryShrinksAndRunsOut) {
  UINT before = dev->GetAvailableTextureMem();
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  // Four bytes per texel: 64 * 64 * 4 = 16384 bytes, with nothing added for bookkeeping. Releasing
  // the texture gives back the same amount.
  EXPECT_EQ(dev->GetAvailableTextureMem(), before - 64 * 64 * 4);
  t->Release();
  EXPECT_EQ(dev->GetAvailableTextureMem(), before);

  // The budget is set before MakeDevice because a device takes its share when it is created. It is
  // put back straight afterwards for later devices, and the next check shows that the existing
  // device keeps the small one, 16384 + 100 bytes.
  kiv::automation::SetVideoMemoryBudget(64 * 64 * 4 + 100);
  MakeDevice(DeviceOptions{});
  kiv::automation::SetVideoMemoryBudget(256u << 20);
  EXPECT_EQ(dev->GetAvailableTextureMem(), 64u * 64 * 4 + 100);
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  owned.push_back(t);
  IDirect3DTexture8* more = nullptr;
  // Needs 8 * 8 * 4 = 256 bytes where 100 are left. The refusal must not use up any of them, as
  // the check below confirms.
  EXPECT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &more),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dev->GetAvailableTextureMem(), 100u);
  // System-memory textures do not use video memory.
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &more), D3D_OK);
  owned.push_back(more);
}

namespace {
// An object's count as the application sees it, left as it was.
ULONG Count(IUnknown* o) {
  // Release answers with the count that remains, so after one AddRef this is the count from before
  // the call. The object must still be alive.
  o->AddRef();
  return o->Release();
}
}  // namespace

TEST_F(DeviceTest, ReferenceCountsFollowComAfterEachCall) {
  // A device of the test's own, so that no fixture object counts.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferCount = 1, pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.Windowed = TRUE;
  pp.hDeviceWindow = TestWindow(64, 48);
  IDirect3DDevice8* d = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &pp, &d),
            D3D_OK);
  IDirect3DTexture8* t = nullptr;
  IDirect3DSurface8 *level = nullptr, *bb = nullptr, *rt = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DBaseTexture8* bound = nullptr;
  IDirect3DVertexBuffer8* streamed = nullptr;
  UINT stride = 0;
  // Each call, then the counts it leaves: the device's, the texture's, the
  // vertex buffer's (0: not alive or not asked).
  struct Step {
    // The steps run in table order and build on each other. The lambdas capture by reference, so
    // t, vb and the other pointers are read when a step runs, after earlier steps have filled
    // them; capturing by value would keep the nulls.
    const char* call;
    std::function<ULONG()> run;  // its own answer, where it gives a count
    ULONG answer;                // expected answer, ~0u when it gives none
    ULONG device, texture, buffer;
  } steps[] = {
      {"CreateTexture", [&] { return ULONG(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t)); },
       0, 2, 1, 0},
      {"CreateVertexBuffer", [&] { return ULONG(d->CreateVertexBuffer(112, 0, kFvf, D3DPOOL_MANAGED, &vb)); },
       0, 3, 1, 1},
      {"SetTexture", [&] { return ULONG(d->SetTexture(0, t)); }, 0, 3, 1, 1},
      {"SetStreamSource", [&] { return ULONG(d->SetStreamSource(0, vb, 28)); }, 0, 3, 1, 1},
      {"GetTexture", [&] { return ULONG(d->GetTexture(0, &bound)); }, 0, 3, 2, 1},
      {"its Release", [&] { return bound->Release(); }, 1, 3, 1, 1},
      {"GetStreamSource", [&] { return ULONG(d->GetStreamSource(0, &streamed, &stride)); }, 0, 3, 1, 2},
      {"its Release", [&] { return streamed->Release(); }, 1, 3, 1, 1},
      {"GetSurfaceLevel", [&] { return ULONG(t->GetSurfaceLevel(0, &level)); }, 0, 3, 2, 1},
      {"the level's Release", [&] { return level->Release(); }, 1, 3, 1, 1},
      {"GetBackBuffer", [&] { return ULONG(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)); }, 0, 4, 1, 1},
      {"GetRenderTarget", [&] { return ULONG(d->GetRenderTarget(&rt)); }, 0, 4, 1, 1},
      {"the target's Release", [&] { return rt->Release(); }, 1, 4, 1, 1},
      {"the back buffer's Release", [&] { return bb->Release(); }, 0, 3, 1, 1},
      // Released while bound: the binding keeps it, not the count.
      {"the texture's Release", [&] { return t->Release(); }, 0, 2, 0, 1},
      {"the device's Release while a buffer lives", [&] { return d->Release(); }, 1, 1, 0, 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.call);
    EXPECT_EQ(st.run(), st.answer);
    // The device counts its own pointer, one for the texture, one for the buffer and one for a
    // back buffer the application holds. After GetBackBuffer that makes 1 + 1 + 1 + 1 = 4.
    // GetRenderTarget hands out the same surface again and adds nothing to it.
    EXPECT_EQ(Count(d), st.device);
    // A 0 in the table skips the check, which matters once t has been released: the pointer is no
    // longer the application's to use.
    if (st.texture) EXPECT_EQ(Count(t), st.texture);
    if (st.buffer) EXPECT_EQ(Count(vb), st.buffer);
  }
  // Compares addresses only, as both references were released in the steps above.
  EXPECT_EQ(rt, bb);
  // The device is still whole: its buffer is usable and knows it.
  IDirect3DDevice8* of = nullptr;
  ASSERT_EQ(vb->GetDevice(&of), D3D_OK);
  EXPECT_EQ(of, d);
  // GetDevice added a reference for the caller. Giving it back leaves 1, the one the vertex buffer
  // holds, since the application has already released its own.
  EXPECT_EQ(of->Release(), 1u);
  // The last reference to the buffer takes the device, its bindings and
  // back buffer along.
  const int alive = kiv::platform::d3d::LiveObjects();
  // Releasing the buffer drops the device's last reference. The device then lets go of the texture
  // it had bound and of its back buffer, which is why a single call ends four objects.
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(kiv::platform::d3d::LiveObjects(), alive - 4);  // buffer, device, texture, back buffer
}

TEST_F(DeviceTest, RenderTargetsSwitchAndDrawIntoTextures) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
            D3D_OK);
  owned.push_back(t);
  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(&old), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(s, nullptr), D3D_OK);
  D3DVIEWPORT8 vp;
  // SetRenderTarget also sets the viewport to the full size of the new target. The later check for
  // 64 shows the same on the way back, so a viewport set before a switch does not survive it.
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 8u);
  EXPECT_EQ(vp.Height, 8u);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0), D3D_OK);
  // The diffuse colour and alpha go into the target (untextured, the
  // default stage passes them on); the texture factor's alpha too.
  Draw(D3DPT_TRIANGLEFAN, Quad(0, 0, 2, 2, 0x01020304));
  ASSERT_EQ(dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFE000000), D3D_OK);
  // Takes alpha from the texture factor while colour still comes from the diffuse value, so
  // 0x01020304 should land as 0xFE020304.
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR), D3D_OK);
  Draw(D3DPT_TRIANGLEFAN, Quad(0, 2, 2, 4, 0x01020304));
  int w, h;
  auto px = TargetPixels(&w, &h);
  ASSERT_EQ(w, 8);
  // Index 0 lies in the first quad, 2 * 8 is column 0 of row 2 in the second, and index 2 is just
  // right of the first quad, where the cleared value must remain.
  EXPECT_EQ(px[0], 0x01020304u);  // an A8R8G8B8 target keeps alpha
  EXPECT_EQ(px[2 * 8], 0xFE020304u);
  EXPECT_EQ(px[2], 0x80402010u);
  ASSERT_EQ(dev->SetRenderTarget(old, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 64u);
  // The first argument is a valid target, so the refusal is due to the second, the depth surface.
  EXPECT_EQ(dev->SetRenderTarget(s, s), D3DERR_INVALIDCALL);  // no depth surfaces

  IDirect3DTexture8* plain = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
  owned.push_back(plain);
  IDirect3DSurface8* ps = nullptr;
  ASSERT_EQ(plain->GetSurfaceLevel(0, &ps), D3D_OK);
  EXPECT_EQ(dev->SetRenderTarget(ps, nullptr), D3DERR_INVALIDCALL);  // not a render target
  ps->Release();
  old->Release();
  s->Release();
}

TEST_F(DeviceTest, StatesTheDeviceDoesNotUseAreKeptAndSaidOnce) {
  // Messages go to stderr, so the capture has to start before the first state is set. It ends
  // after the two states that should be silent, which means an unwanted message from them would
  // raise the line count.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dev->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    EXPECT_EQ(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
  }
  // What the device draws with says nothing.
  EXPECT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  EXPECT_EQ(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
  std::string err = testing::internal::GetCapturedStderr();
  auto lines = std::count(err.begin(), err.end(), '\n');
  // Three rounds set two unused states, six calls in all, yet one line per state is expected.
  // Counting newlines relies on each message being a single line.
  EXPECT_EQ(lines, 2) << err;
  EXPECT_NE(err.find("render state 28"), std::string::npos) << err;  // FOGENABLE
  DWORD v = 0;
  // Although unused, the values must read back, since a program may save and restore them.
  ASSERT_EQ(dev->GetRenderState(D3DRS_FOGENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(TRUE));
  ASSERT_EQ(dev->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  // Render state 0 does not exist, and stage 8 is one past the last, as stages run from 0 to 7.
  // Such calls are refused, in contrast to the unused but real states above.
  EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(0), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_MODULATE), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, WrongArgumentsAnswerInvalidCall) {
  IDirect3DTexture8* tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0));
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(112, 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  // Objects of another device are not this one's to use.
  D3DPRESENT_PARAMETERS pp{};
  // A small second device on the same window, made beside the fixture's and not in place of it, so
  // that objects from both exist at the same time.
  pp.BackBufferWidth = 8, pp.BackBufferHeight = 8, pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.Windowed = TRUE;
  HWND w = TestWindow(64, 48);
  pp.hDeviceWindow = w;
  IDirect3DDevice8* other = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &other),
            D3D_OK);
  IDirect3DTexture8* foreign = nullptr;
  // Made as a render target in the default pool, so that its surface would be acceptable to its
  // own device. SetRenderTarget below can then object only to the owner.
  ASSERT_EQ(other->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &foreign),
            D3D_OK);
  IDirect3DSurface8* foreignSurface = nullptr;
  ASSERT_EQ(foreign->GetSurfaceLevel(0, &foreignSurface), D3D_OK);
  D3DLOCKED_RECT lr;
  BYTE* bytes = nullptr;
  DWORD value;
  UINT stride;
  D3DVIEWPORT8 vp;
  D3DMATRIX m;
  // Each case breaks one rule while its other arguments stay valid, so a refusal points to that
  // rule. The names say what is wrong and are printed on failure.
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
  } cases[] = {
      {"GetDirect3D(null)", [&] { return dev->GetDirect3D(nullptr); }},
      {"GetDeviceCaps(null)", [&] { return dev->GetDeviceCaps(nullptr); }},
      {"GetDisplayMode(null)", [&] { return dev->GetDisplayMode(nullptr); }},
      {"GetCreationParameters(null)", [&] { return dev->GetCreationParameters(nullptr); }},
      {"SetViewport(null)", [&] { return dev->SetViewport(nullptr); }},
      {"GetViewport(null)", [&] { return dev->GetViewport(nullptr); }},
      {"SetTransform(view, null)", [&] { return dev->SetTransform(D3DTS_VIEW, nullptr); }},
      {"GetTransform(unknown)", [&] { return dev->GetTransform(D3DTRANSFORMSTATETYPE(1), &m); }},
      {"GetRenderState(null)", [&] { return dev->GetRenderState(D3DRS_ZENABLE, nullptr); }},
      {"GetRenderState(256)", [&] { return dev->GetRenderState(D3DRENDERSTATETYPE(256), &value); }},
      {"GetTextureStageState(null)",
       [&] { return dev->GetTextureStageState(0, D3DTSS_COLOROP, nullptr); }},
      {"GetTexture(8)", [&] {
         // Output pointers local to a case are not released, because a refused call creates
         // nothing and hands out no reference.
         IDirect3DBaseTexture8* t;
         return dev->GetTexture(8, &t);
       }},
      {"GetTexture(null)", [&] { return dev->GetTexture(0, nullptr); }},
      {"SetTexture(8)", [&] { return dev->SetTexture(8, tex); }},
      {"SetTexture(another device's)", [&] { return dev->SetTexture(0, foreign); }},
      {"SetRenderTarget(another device's)",
       [&] { return dev->SetRenderTarget(foreignSurface, nullptr); }},
      {"CopyRects(another device's)",
       [&] { return dev->CopyRects(foreignSurface, nullptr, 0, level, nullptr); }},
      {"GetStreamSource(null)", [&] { return dev->GetStreamSource(0, nullptr, &stride); }},
      {"GetVertexShader(null)", [&] { return dev->GetVertexShader(nullptr); }},
      {"ValidateDevice(null)", [&] { return dev->ValidateDevice(nullptr); }},
      {"CreateTexture(null)",
       [&] { return dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr); }},
      {"CreateVertexBuffer(0 bytes)", [&] {
         IDirect3DVertexBuffer8* b;
         return dev->CreateVertexBuffer(0, 0, kFvf, D3DPOOL_MANAGED, &b);
       }},
      {"CreateRenderTarget(0 x 8)", [&] {
         IDirect3DSurface8* s;
         return dev->CreateRenderTarget(0, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &s);
       }},
      {"CreateImageSurface(R5G6B5)", [&] {
         IDirect3DSurface8* s;
         return dev->CreateImageSurface(4, 4, D3DFMT_R5G6B5, &s);
       }},
      {"GetBackBuffer(null)",
       [&] { return dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, nullptr); }},
      {"GetRenderTarget(null)", [&] { return dev->GetRenderTarget(nullptr); }},
      {"texture GetSurfaceLevel(9)", [&] {
         IDirect3DSurface8* s;
         return tex->GetSurfaceLevel(9, &s);
       }},
      {"texture GetSurfaceLevel(null)", [&] { return tex->GetSurfaceLevel(0, nullptr); }},
      {"texture GetLevelDesc(null)", [&] { return tex->GetLevelDesc(0, nullptr); }},
      {"texture LockRect(9)", [&] { return tex->LockRect(9, &lr, nullptr, 0); }},
      {"texture UnlockRect(9)", [&] { return tex->UnlockRect(9); }},
      {"surface GetDesc(null)", [&] { return level->GetDesc(nullptr); }},
      {"surface LockRect(null)", [&] { return level->LockRect(nullptr, nullptr, 0); }},
      {"surface GetContainer(null)", [&] { return level->GetContainer(IID_IUnknown, nullptr); }},
      {"vertex buffer Lock past the end", [&] { return vb->Lock(100, 16, &bytes, 0); }},
      {"vertex buffer Lock(null)", [&] { return vb->Lock(0, 0, nullptr, 0); }},
      {"vertex buffer Unlock unlocked", [&] { return vb->Unlock(); }},
      {"vertex buffer GetDesc(null)", [&] { return vb->GetDesc(nullptr); }},
      {"adapter 1 display mode", [&] {
         D3DDISPLAYMODE mode;
         return d3d->GetAdapterDisplayMode(1, &mode);
       }},
      {"adapter mode 99", [&] {
         D3DDISPLAYMODE mode;
         return d3d->EnumAdapterModes(0, 99, &mode);
       }},
      {"caps of adapter 1", [&] {
         D3DCAPS8 c;
         return d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &c);
       }},
  };
  // The vertex buffer must still be unlocked when its Unlock case runs, which depends on the two
  // Lock cases before it being refused. Lock(100, 16) would end at byte 116 of a buffer of 112.
  for (const Case& c : cases) EXPECT_EQ(c.run(), D3DERR_INVALIDCALL) << c.call;
  // This call answers with a number and not a result code, so it stands outside the table; an
  // adapter that does not exist has no modes.
  EXPECT_EQ(d3d->GetAdapterModeCount(1), 0u);
  IDirect3DSurface8* depth = reinterpret_cast<IDirect3DSurface8*>(1);
  // The arguments are right but the device has no depth buffer, hence a different error from the
  // table's. The output is still set to null.
  EXPECT_EQ(dev->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
  EXPECT_EQ(depth, nullptr);
  // Surface, texture, then device: the other device can reach a count of zero only after its own
  // objects are gone. The fixture's texture is in owned and is left to TearDown, but vb and level
  // have to be released here.
  foreignSurface->Release();
  foreign->Release();
  EXPECT_EQ(other->Release(), 0u);
  vb->Release();
  level->Release();
}

TEST_F(DeviceTest, XrgbTargetsReadAsOpaque) {
  // Clears with an alpha of 0 on the fixture's back buffer. It must read back as FF, in contrast
  // to an A8R8G8B8 target, which keeps the alpha it is given; tests that need alpha call
  // UseAlphaTarget first.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0), D3D_OK);
  auto px = TargetPixels();
  EXPECT_EQ(px[0], 0xFF123456u);
}

}  // namespace
