// Texture requests rounded to what the device makes, and empty textures made
// from them in each pool.
#include "d3d_fixture.h"

#include <kiv/platform/automation/faults.h>
#include <kiv/platform/d3dx8.h>

#include <algorithm>

using namespace d3dtest;

namespace {

using TextureCreateTest = DeviceTest;

// Sizes, level count and format go in through pointers as a request and come back as what the
// device would make. No texture is created here.
TEST_F(TextureCreateTest, RequirementsRoundToTheDevice) {
  const UINT D = D3DX_DEFAULT;
  // The first row reads: 100 x 60 rounds up to 128 x 64, and halving 128 down to 1 gives 8 levels.
  // In the 513 x 1 row the width becomes 1024, whose chain has 11 levels, so the 20 asked for come
  // back as 11.
  struct Case {
    UINT w, h, levels;
    D3DFORMAT format;
    UINT wantW, wantH, wantLevels;
    D3DFORMAT wantFormat;
  };
  const Case cases[] = {
      {100, 60, D, D3DFMT_A8R8G8B8, 128, 64, 8, D3DFMT_A8R8G8B8},  // powers of two, full chain
      {128, 64, 0, D3DFMT_X8R8G8B8, 128, 64, 8, D3DFMT_X8R8G8B8},  // 0 levels: full chain too
      {0, 0, 1, D3DFMT_A8R8G8B8, 256, 256, 1, D3DFMT_A8R8G8B8},    // no size: 256
      {D, 3, 3, D3DFMT_A8R8G8B8, 256, 4, 3, D3DFMT_A8R8G8B8},
      {1, 1, D, D3DFMT_A8R8G8B8, 1, 1, 1, D3DFMT_A8R8G8B8},
      {513, 1, 20, D3DFMT_A8R8G8B8, 1024, 1, 11, D3DFMT_A8R8G8B8},  // no more levels than a chain
      {5000, 10, D, D3DFMT_A8R8G8B8, 4096, 16, 13, D3DFMT_A8R8G8B8},  // cut to the largest
      {32, 32, 1, D3DFMT_R5G6B5, 32, 32, 1, D3DFMT_X8R8G8B8},  // every texture holds 32 bits
      {32, 32, 1, D3DFMT_A4R4G4B4, 32, 32, 1, D3DFMT_A8R8G8B8},
      {32, 32, 1, D3DFMT_A1R5G5B5, 32, 32, 1, D3DFMT_A8R8G8B8},
      {32, 32, 1, D3DFMT_X1R5G5B5, 32, 32, 1, D3DFMT_X8R8G8B8},
      {32, 32, 1, D3DFMT_UNKNOWN, 32, 32, 1, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    // The call overwrites its arguments, so it gets copies, and the failure messages can still
    // print the request.
    UINT w = c.w, h = c.h, levels = c.levels;
    D3DFORMAT f = c.format;
    ASSERT_EQ(D3DXCheckTextureRequirements(dev, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    EXPECT_EQ(levels, c.wantLevels) << c.w << "x" << c.h << " levels " << c.levels;
    EXPECT_EQ(f, c.wantFormat) << "format " << c.format;
  }
  // Any of the pointers may be left out.
  UINT w = 3;
  EXPECT_EQ(D3DXCheckTextureRequirements(dev, &w, nullptr, nullptr, 0, nullptr, D3DPOOL_MANAGED),
            D3D_OK);
  EXPECT_EQ(w, 4u);
  // Without a device the same request is refused, although its width is valid.
  EXPECT_EQ(D3DXCheckTextureRequirements(nullptr, &w, nullptr, nullptr, 0, nullptr,
                                         D3DPOOL_MANAGED),
            D3DERR_INVALIDCALL);
}

// Only size, level count and format may be changed on the way to the device. Pool and usage must
// read back from every level exactly as given.
TEST_F(TextureCreateTest, TexturesAreMadeInTheRoundedSizeAndTheGivenPool) {
  // The last field says whether the pool counts against the device's available texture memory:
  // managed and default do, system memory and scratch do not.
  struct Case {
    const char* name;
    UINT w, h, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    UINT wantW, wantH, wantLevels;
    D3DFORMAT wantFormat;
    bool usesVideoMemory;
  };
  const Case cases[] = {
      {"managed, full chain", 100, 60, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 128, 64,
       8, D3DFMT_A8R8G8B8, true},
      {"render target", 640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
       1024, 512, 1, D3DFMT_A8R8G8B8, true},
      {"system memory, 16-bit asked", 20, 20, 2, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, 32, 32, 2,
       D3DFMT_X8R8G8B8, false},
      {"scratch", 8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, 8, 8, 1, D3DFMT_X8R8G8B8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Textures of earlier cases are still alive in owned, so the reading is taken afresh for each
    // case and the difference below belongs to this texture alone.
    const UINT before = dev->GetAvailableTextureMem();
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(dev, c.w, c.h, c.levels, c.usage, c.format, c.pool, &t), D3D_OK);
    ASSERT_NE(t, nullptr);
    owned.push_back(t);
    EXPECT_EQ(t->GetLevelCount(), c.wantLevels);
    UINT bytes = 0;
    for (UINT level = 0; level < c.wantLevels; ++level) {
      D3DSURFACE_DESC d{};
      ASSERT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
      // Each level halves the one above but never drops below 1. At level 7 of 128 x 64, the
      // height 64 >> 7 is 0 and is held at 1.
      EXPECT_EQ(d.Width, std::max(1u, c.wantW >> level)) << "level " << level;
      EXPECT_EQ(d.Height, std::max(1u, c.wantH >> level)) << "level " << level;
      EXPECT_EQ(d.Format, c.wantFormat);
      EXPECT_EQ(d.Pool, c.pool);
      EXPECT_EQ(d.Usage, c.usage);
      bytes += d.Width * d.Height * 4;
    }
    // The drop must match the sum over all levels at 4 bytes a pixel. The managed case has 10923
    // pixels in 8 levels, so 43692 bytes.
    EXPECT_EQ(before - dev->GetAvailableTextureMem(), c.usesVideoMemory ? bytes : 0u);
  }
}

TEST_F(TextureCreateTest, NewTexturesAreTransparentBlack) {
  IDirect3DTexture8* t = nullptr;
  // A request of 5 x 3 is made as 8 x 4, and the loops below cover that full size, including the
  // pixels beyond what was asked for.
  ASSERT_EQ(D3DXCreateTexture(dev, 5, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  owned.push_back(t);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Pitch counts bytes while the pointer steps in 32-bit pixels, hence the division by 4.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x], 0u) << x << "," << y;
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
}

TEST_F(TextureCreateTest, FailuresAreToldApart) {
  // The pointer starts as its own address, a non-null value that is never dereferenced, so finding
  // null after the first failure proves that the call wrote it.
  IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(&t);  // must come back null
  // Beyond the largest texture: refused, not quietly cut down.
  EXPECT_EQ(D3DXCreateTexture(dev, 4097, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(t, nullptr);
  // The limit holds for height as well as width. D3DXCheckTextureRequirements, by contrast, cuts
  // 5000 down to 4096 and succeeds.
  EXPECT_EQ(D3DXCreateTexture(dev, 16, 8192, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);
  // A render target can only live in the default pool.
  EXPECT_EQ(D3DXCreateTexture(dev, 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                              D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTexture(nullptr, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTexture(dev, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr),
            D3DERR_INVALIDCALL);
  // The device's own refusals come through as they are.
  kiv::automation::SetFault("CreateTexture", E_OUTOFMEMORY, 1);
  EXPECT_EQ(D3DXCreateTexture(dev, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            E_OUTOFMEMORY);
  EXPECT_EQ(t, nullptr);

  // The small budget, 4096 bytes, must be set before MakeDevice and can be raised again straight
  // after it: the device made in between keeps the small one, as the zero left below shows.
  kiv::automation::SetVideoMemoryBudget(32 * 32 * 4);
  MakeDevice(DeviceOptions{});
  kiv::automation::SetVideoMemoryBudget(256u << 20);
  // 20 x 20 is made 32 x 32, which fills the budget exactly; one more byte does not fit.
  ASSERT_EQ(D3DXCreateTexture(dev, 20, 20, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  owned.push_back(t);
  EXPECT_EQ(dev->GetAvailableTextureMem(), 0u);
  // Even a 1 x 1 texture needs 4 bytes. Running out of video memory has its own code, distinct
  // from the injected E_OUTOFMEMORY and from a bad request.
  EXPECT_EQ(D3DXCreateTexture(dev, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_OUTOFVIDEOMEMORY);
}

}  // namespace
