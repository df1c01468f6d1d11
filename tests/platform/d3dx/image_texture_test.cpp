// Textures loaded from image files through D3DX: sizes, the colour key, the
// image information, the results that tell failures apart, and filtered
// copies between surfaces.
#include "d3d_fixture.h"
#include "kiv_test.h"

#include <kiv/platform/automation/faults.h>
#include <kiv/platform/d3dx8.h>

#include <SDL.h>
#include <SDL_image.h>

#include <fstream>
#include <functional>

using namespace d3dtest;

namespace {

// 5 x 3: opaque colours, magenta (the usual key) opaque and half
// transparent, a clear pixel and a translucent one.
constexpr uint32_t kMagenta = 0xFFFF00FF;
// Each row holds one opaque magenta pixel, at (1,0), (2,1) and (3,2). The half-transparent one is
// at (3,0), and (0,2) has magenta's colour with alpha 0, so three keys that differ in alpha alone
// clear different pixels.
const std::vector<uint32_t> kPicture = {
    0xFF102030, kMagenta,   0xFF405060, 0x80FF00FF, 0x00000000,  //
    0xFFA0B0C0, 0x40302010, kMagenta,   0xFF00FF00, 0xFF0000FF,  //
    0x00FF00FF, 0xFFFFFFFF, 0xFF808080, kMagenta,   0xC0123456};
// Neither side is a power of two, so an unstretched load into 8 x 4 leaves columns 5 to 7 and row
// 3 outside the picture. kPicture must keep kPw * kPh entries, since it is indexed as y * kPw + x.
constexpr int kPw = 5, kPh = 3;

// The tests write a file into dir, load it through Load and compare the texels with a function of
// x and y. Load and the tests put the objects they obtain into owned, which comes from the base
// class along with dev.
class ImageTextureTest : public DeviceTest {
 protected:
  // Saves a w x h picture as PNG, or as BMP when alpha is false, and returns its path. argb must
  // hold w * h values.
  std::string Write(const std::string& name, const std::vector<uint32_t>& argb, int w, int h,
                    bool alpha = true) {
    std::string path = (dir.path() / name).string();
    // The surface uses the vector's memory without copying it, so argb has to stay alive until the
    // surface is freed. SDL takes a non-const pointer, hence the cast.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb.data()), w, h,
                                                        32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    // Googletest's ASSERT macros return without a value, so helpers that return something have to
    // use EXPECT.
    EXPECT_NE(s, nullptr) << SDL_GetError();
    if (alpha) {
      EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0) << SDL_GetError();
    } else {  // a 24-bit bitmap: no alpha in the file at all
      // SDL_SaveBMP would keep the alpha of an ARGB surface. Converting first drops it, so
      // 0x80FF00FF reaches the file as plain magenta.
      SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
      EXPECT_EQ(SDL_SaveBMP(rgb, path.c_str()), 0) << SDL_GetError();
      SDL_FreeSurface(rgb);
    }
    SDL_FreeSurface(s);
    return path;
  }
  // Writes the bytes as they are, for files that no encoder would produce.
  std::string WriteBytes(const std::string& name, const std::string& bytes) {
    std::string path = (dir.path() / name).string();
    // Binary mode keeps "\n" from being translated on Windows. The temporary stream closes at the
    // end of this statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Loads with one level in the managed pool. The defaults mean no key, the file's size, no
  // stretching and a format chosen by the library. The result is returned unchecked, so that
  // failure tests can use this too.
  HRESULT Load(const std::string& path, IDirect3DTexture8** t, D3DCOLOR key = 0,
               D3DXIMAGE_INFO* info = nullptr, UINT w = 0, UINT h = 0,
               DWORD filter = D3DX_FILTER_NONE, D3DFORMAT format = D3DFMT_UNKNOWN) {
    HRESULT hr = D3DXCreateTextureFromFileExA(dev, path.c_str(), w, h, 1, 0, format,
                                              D3DPOOL_MANAGED, filter, D3DX_FILTER_NONE, key,
                                              info, nullptr, t);
    // *t is looked at after success alone. On failure the caller checks what was left in it.
    if (SUCCEEDED(hr) && *t) owned.push_back(*t);
    return hr;
  }

  // Level 0 as rows of ARGB, with its size.
  std::vector<uint32_t> Texels(IDirect3DTexture8* t, UINT* w, UINT* h) {
    // Works for 32-bit formats alone: each texel is copied as four bytes, whatever d.Format says.
    D3DSURFACE_DESC d{};
    EXPECT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    *w = d.Width;
    *h = d.Height;
    std::vector<uint32_t> out(size_t(d.Width) * d.Height);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are copied one at a time because Pitch may be larger than Width * 4.
    for (UINT y = 0; y < d.Height; ++y)
      std::memcpy(&out[size_t(y) * d.Width], static_cast<const char*>(lr.pBits) + y * lr.Pitch,
                  size_t(d.Width) * 4);
    t->UnlockRect(0);
    return out;
  }

  // Level 0 is w x h and holds want(x, y) everywhere.
  void ExpectLevel0(IDirect3DTexture8* t, UINT w, UINT h,
                    const std::function<uint32_t(UINT, UINT)>& want) {
    UINT tw, th;
    auto texels = Texels(t, &tw, &th);
    // The sizes are asserted before the loop, since texels is indexed with the expected width and
    // a smaller texture would be read past its end. A failure here leaves this helper, not the
    // calling test.
    ASSERT_EQ(tw, w);
    ASSERT_EQ(th, h);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        EXPECT_EQ(Hex(texels[y * w + x]), Hex(want(x, y))) << x << "," << y;
  }
  // The picture, keyed, in the top-left corner of an 8 x 4 texture.
  static uint32_t Keyed(const std::vector<uint32_t>& picture, uint32_t key, UINT x, UINT y) {
    // Texels beyond the picture are expected to be transparent black, not a repeat of the edge.
    if (x >= kPw || y >= kPh) return 0;
    // For example (3,2) is entry 2 * 5 + 3 = 13, an opaque magenta. With that key it becomes 0,
    // with key 0 it stays, because 0 means no key.
    uint32_t p = picture[y * kPw + x];
    return key != 0 && p == key ? 0u : p;
  }

  // Googletest builds a new fixture for each test, so the tests can reuse names such as p.png.
  kivtest::TempDir dir;
};

// Sizes 0 and D3DX_DEFAULT must both take the file's 5 x 3, rounded up to 8 x 4. With
// D3DX_FILTER_NONE the picture is placed without scaling.
TEST_F(ImageTextureTest, FileSizeGoesTopLeftOfAPowerOfTwoTexture) {
  const std::string png = Write("p.png", kPicture, kPw, kPh);
  for (UINT size : {0u, UINT(D3DX_DEFAULT)}) {
    IDirect3DTexture8* t = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(Load(png, &t, 0, &info, size, size), D3D_OK);
    // The information describes the file, so it stays 5 x 3 although level 0 is 8 x 4.
    EXPECT_EQ(info.Width, 5u);
    EXPECT_EQ(info.Height, 3u);
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    ExpectLevel0(t, 8, 4, [](UINT x, UINT y) { return Keyed(kPicture, 0, x, y); });
  }
}

// The key is compared with all 32 bits: a key without alpha does not match
// the opaque colour, and a half-transparent key only its own pixels.
TEST_F(ImageTextureTest, ColourKeyMatchesAllFourChannels) {
  const std::string png = Write("p.png", kPicture, kPw, kPh);
  // In turn these clear no pixel, the three opaque magentas, (3,0), (0,2), and the opaque green at
  // (3,1).
  for (uint32_t key : {0u, kMagenta, 0x80FF00FFu, 0x00FF00FFu, 0xFF00FF00u}) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(Load(png, &t, key), D3D_OK) << Hex(key);
    SCOPED_TRACE("key " + Hex(key));
    ExpectLevel0(t, 8, 4, [key](UINT x, UINT y) { return Keyed(kPicture, key, x, y); });
  }
}

// A file without alpha makes an opaque texture, unless a key needs alpha.
TEST_F(ImageTextureTest, FilesWithoutAlphaAreOpaqueUnlessKeyed) {
  // The expected picture gets the alpha that a file without alpha reads back with. 0x80FF00FF and
  // 0x00FF00FF turn into kMagenta, so the keyed load below clears five pixels instead of three.
  std::vector<uint32_t> opaque = kPicture;
  for (auto& p : opaque) p |= 0xFF000000u;
  const std::string bmp = Write("p.bmp", opaque, kPw, kPh, false);
  IDirect3DTexture8* t = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(Load(bmp, &t, 0, &info), D3D_OK);
  // The file's format is 24-bit R8G8B8, while the texture made from it is the 32-bit X8R8G8B8.
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
  D3DSURFACE_DESC d{};
  ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);

  // Cleared pixels need an alpha channel to be stored in, so the same file now gives A8R8G8B8. t
  // is overwritten here, but the first texture is still held in owned.
  ASSERT_EQ(Load(bmp, &t, kMagenta), D3D_OK);
  ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  ExpectLevel0(t, 8, 4, [&](UINT x, UINT y) { return Keyed(opaque, kMagenta, x, y); });
}

// 10 x 6 is twice the file's size and is itself rounded up, to 16 x 8. The picture is stretched to
// the size asked for, not to the whole texture: texel (3,5) takes picture pixel (1,2), and x from
// 10 or y from 6 is clear.
TEST_F(ImageTextureTest, OtherSizesStretchWithTheFilter) {
  const std::string png = Write("p.png", kPicture, kPw, kPh);
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(Load(png, &t, 0, nullptr, 10, 6, D3DX_FILTER_POINT), D3D_OK);
  ExpectLevel0(t, 16, 8, [](UINT x, UINT y) {
    return x < 10 && y < 6 ? kPicture[(y / 2) * kPw + x / 2] : 0u;
  });
}

// The library asks for the full chain: each level halves the one above,
// each texel the mean of the four above it (within rounding).
TEST_F(ImageTextureTest, MipLevelsAreBoxFilteredHalves) {
  const std::string png = Write("p.png", kPicture, kPw, kPh);
  IDirect3DTexture8* t = nullptr;
  // Called directly because Load asks for a single level. The first filter places the image in
  // level 0, the second makes the levels below it.
  ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, png.c_str(), 0, 0, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_BOX, 0,
                                         nullptr, nullptr, &t),
            D3D_OK);
  owned.push_back(t);
  ASSERT_EQ(t->GetLevelCount(), 4u);  // 8 x 4, 4 x 2, 2 x 1, 1 x 1
  // Starts as the expected level 0, 8 x 4 = 32 texels. From level 2 on it holds the texels read
  // from the level before.
  std::vector<uint32_t> above(32);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 8; ++x) above[y * 8 + x] = Keyed(kPicture, 0, x, y);
  UINT aw = 8, ah = 4;
  for (UINT level = 1; level < 4; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
    // A side that has reached 1 stays there, as the height does from 2 x 1 to 1 x 1.
    ASSERT_EQ(d.Width, std::max(1u, aw / 2));
    ASSERT_EQ(d.Height, std::max(1u, ah / 2));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> here(size_t(d.Width) * d.Height);
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x) {
        // Pitch counts bytes, so it is divided by 4 to step through 32-bit texels.
        here[y * d.Width + x] =
            static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x];
        // ch is a shift, not an index: 0 is blue, 8 green, 16 red and 24 alpha. Alpha is averaged
        // like the colours and does not weight them.
        for (int ch = 0; ch < 32; ch += 8) {
          int sum = 0, n = 0;
          // The bounds give the texels of the level above that this one covers: four as a rule,
          // two for the last level, where 2 x 1 becomes 1 x 1. n counts them, so the mean is right
          // in both cases.
          for (UINT sy = y * ah / d.Height; sy < (y + 1) * ah / d.Height; ++sy)
            for (UINT sx = x * aw / d.Width; sx < (x + 1) * aw / d.Width; ++sx, ++n)
              sum += int(above[sy * aw + sx] >> ch & 0xFF);
          const int got = int(here[y * d.Width + x] >> ch & 0xFF);
          // Blue of level 1's first texel averages 48, 255, 192 and 16, which is 127.75. A
          // tolerance of 1 accepts both 127 and 128.
          EXPECT_NEAR(got, double(sum) / n, 1.0) << x << "," << y << " channel " << ch / 8;
        }
      }
    t->UnlockRect(level);
    // The next level is compared with what was read, not with an ideal mean, so rounding does not
    // add up from level to level.
    above = here;
    aw = d.Width;
    ah = d.Height;
  }
}

namespace {
// A DDS file of 32-bit pixels with the levels given, each one colour; or,
// with dxt1, one DXT1 block per 4 x 4 of level 0 whose texels alternate
// red and transparent black.
std::string DdsFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& levelColours, bool dxt1 = false) {
  std::string s = "DDS ";
  // Appends a value low byte first, the order of DDS fields, whatever the host's byte order.
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The comma operator runs the calls from left to right, so their order here is the order in the
  // file. Height comes before width.
  put(124), put(0x21007), put(h), put(w), put(0), put(0), put(uint32_t(levelColours.size()));
  for (int i = 0; i < 11; ++i) put(0);
  put(32);
  if (dxt1) {
    put(0x4), put(0x31545844), put(0), put(0), put(0), put(0), put(0);
  } else {
    // 32 bits a pixel, then the masks of red, green, blue and alpha. Pixels can therefore be put
    // as 0xAARRGGBB values.
    put(0x41), put(0), put(32), put(0xFF0000), put(0xFF00), put(0xFF), put(0xFF000000);
  }
  put(0x1000), put(0), put(0), put(0), put(0);
  if (dxt1) {
    // Sides are rounded up to whole blocks. The low half of the first word is colour 0, blue, and
    // the high half is red. As colour 0 is the smaller, index 3 means transparent black. Each CC
    // byte gives a row the indices 0, 3, 0, 3.
    for (uint32_t b = 0; b < ((w + 3) / 4) * ((h + 3) / 4); ++b) put(0xF800001F), put(0xCCCCCCCC);
    return s;
  }
  // The levels follow each other without gaps. For 8 x 4 and three colours that is 32, 8 and 2
  // pixels, w and h being halved on the way but never below 1.
  for (uint32_t colour : levelColours) {
    for (uint32_t i = 0; i < w * h; ++i) put(colour);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return s;
}

// Like Texels, but for a chosen level and without returning the size. It also takes texels to be
// 32 bits wide.
std::vector<uint32_t> LevelTexels(IDirect3DTexture8* t, UINT level) {
  D3DSURFACE_DESC d{};
  EXPECT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<uint32_t> out;
  for (UINT y = 0; y < d.Height; ++y)
    for (UINT x = 0; x < d.Width; ++x)
      out.push_back(static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x]);
  t->UnlockRect(level);
  return out;
}
}  // namespace

TEST_F(ImageTextureTest, DdsFilesLoadWithTheirOwnLevels) {
  // Colours no box filter of the level above would give.
  const std::vector<uint32_t> colours = {0xFF102030, 0xFFC0B0A0, 0x80405060};
  // Three levels reach 2 x 1, one short of the full chain of four, so a full texture has to have
  // its 1 x 1 level filtered.
  const std::string file = WriteBytes("levels.dds", DdsFile(8, 4, colours));
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(info.MipLevels, 3u);
  // The number of entries in want is also the expected level count.
  struct Case {
    const char* what;
    UINT w, levels;
    std::vector<uint32_t> want;  // one colour a level; 0: filtered from the level above
  } cases[] = {
      {"the file's size: its own levels, the rest filtered", 8, D3DX_DEFAULT,
       {colours[0], colours[1], colours[2], 0}},
      {"fewer levels than the file's", 8, 2, {colours[0], colours[1]}},
      {"another size: every level filtered", 16, D3DX_DEFAULT, {colours[0], 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DTexture8* t = nullptr;
    // Height 0 takes the file's 4. Width 16 gives 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1, the five
    // levels of the last case.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, file.c_str(), c.w, 0, c.levels, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0,
                                           &info, nullptr, &t),
              D3D_OK);
    owned.push_back(t);
    ASSERT_EQ(t->GetLevelCount(), c.want.size());
    uint32_t above = colours[0];
    for (UINT level = 0; level < c.want.size(); ++level) {
      auto texels = LevelTexels(t, level);
      // A level filtered from a level of one colour is that colour.
      const uint32_t want = c.want[level] ? c.want[level] : above;
      for (uint32_t p : texels) ASSERT_EQ(Hex(p), Hex(want)) << "level " << level;
      // Carries the colour on through entries of 0. In the first case level 3 must be 0x80405060,
      // the colour of the file's last level, and in the last case every level must be colours[0].
      above = want;
    }
  }
  // DXT1's transparent texels keep their alpha: the texture gets one.
  const std::string dxt = WriteBytes("dxt1.dds", DdsFile(4, 4, {0}, true));
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(Load(dxt, &t, 0, &info), D3D_OK);
  // The information names the compressed format of the file, while the texture itself is
  // uncompressed.
  EXPECT_EQ(info.Format, D3DFMT_DXT1);
  D3DSURFACE_DESC d{};
  ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  auto texels = LevelTexels(t, 0);
  ASSERT_EQ(texels.size(), 16u);
  for (size_t i = 0; i < 16; ++i)  // indices 0 and 3 in turn: blue, then transparent black
    EXPECT_EQ(Hex(texels[i]), Hex(i % 2 ? 0u : 0xFF0000FFu)) << i;
}

TEST_F(ImageTextureTest, FailuresAreToldApart) {
  const std::string png = Write("p.png", kPicture, kPw, kPh);
  const std::string bytes = kivtest::ReadFile(png);
  // The name says PNG but the content does not, so the extension alone must not make it an image.
  const std::string text = WriteBytes("notes.png", "not a picture at all, only words\n");
  // Half of a valid file still begins like a PNG, so it fails later than the text does, yet with
  // the same result.
  const std::string cut = WriteBytes("cut.png", bytes.substr(0, bytes.size() / 2));
  // Width 4097 would need a texture 8192 wide. The file itself is valid, so the expected result is
  // about the call, not the data.
  const std::string wide = Write("wide.png", std::vector<uint32_t>(4097 * 2, 0xFF336699), 4097, 2);
  struct Case {
    const char* name;
    std::string path;
    UINT w, h;
    HRESULT want;
  } cases[] = {
      {"missing file", (dir.path() / "none.png").string(), 0, 0, D3DERR_NOTAVAILABLE},
      {"a folder", dir.path().string(), 0, 0, D3DERR_NOTAVAILABLE},
      {"not an image", text, 0, 0, D3DXERR_INVALIDDATA},
      {"cut short", cut, 0, 0, D3DXERR_INVALIDDATA},
      {"a file wider than the device", wide, 0, 0, D3DERR_INVALIDCALL},
      {"wider than the device", png, 5000, 0, D3DERR_INVALIDCALL},
      {"taller than the device", png, 0, 4097, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // t starts as its own address, a value that is not null. The check below then passes only if
    // the failed load itself wrote null.
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(&t);
    EXPECT_EQ(Load(c.path, &t, 0, nullptr, c.w, c.h), c.want) << c.name;
    EXPECT_EQ(t, nullptr) << c.name;
  }
  IDirect3DTexture8* t = nullptr;
  // Load cannot pass a null name or a null device, so these two calls are spelled out.
  EXPECT_EQ(D3DXCreateTextureFromFileExA(dev, nullptr, 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                         D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &t),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextureFromFileExA(nullptr, png.c_str(), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                         nullptr, nullptr, &t),
            D3DERR_INVALIDCALL);
  // The file is valid, so the failure comes from the fault alone. It must be used up by the next
  // load, since the last one expects a different result.
  kiv::automation::SetFault("D3DXCreateTextureFromFileExA", E_OUTOFMEMORY, 1);
  EXPECT_EQ(Load(png, &t), E_OUTOFMEMORY);
  EXPECT_EQ(t, nullptr);

  // No room left on the device for the 8 x 4 texture.
  kiv::automation::SetVideoMemoryBudget(8 * 4 * 4 - 1);
  // The texture needs 8 * 4 * 4 = 128 bytes and the budget is 127. It is set before the device is
  // made and raised again before the load, which must still fail: the device goes by the budget it
  // was created under.
  MakeDevice(DeviceOptions{});
  kiv::automation::SetVideoMemoryBudget(256u << 20);
  EXPECT_EQ(Load(png, &t), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(t, nullptr);
}

TEST_F(ImageTextureTest, ImageInfoReadsTheFileAlone) {
  const std::string bmp = Write("p.bmp", kPicture, kPw, kPh, false);
  D3DXIMAGE_INFO info{};
  // No device is passed: the size and format come from the file.
  ASSERT_EQ(D3DXGetImageInfoFromFileA(bmp.c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Width, 5u);
  EXPECT_EQ(info.Height, 3u);
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
  EXPECT_EQ(D3DXGetImageInfoFromFileA((dir.path() / "none.bmp").string().c_str(), &info),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(D3DXGetImageInfoFromFileA(bmp.c_str(), nullptr), D3DERR_INVALIDCALL);
}

// Copies between surfaces: rectangles, unscaled and stretched by points,
// the key applied to the source, and render targets on either side.
TEST_F(ImageTextureTest, SurfaceCopiesTakeRectanglesAndStretch) {
  std::vector<uint32_t> src(16);
  // Each channel grows by its own step and reaches at most 15 * 15 = 225, so nothing carries over
  // and all sixteen colours differ.
  for (int i = 0; i < 16; ++i) src[size_t(i)] = 0xFF000000u | uint32_t(i * 0x0F0B07);
  // Texel (1,1) lies in both source rectangles below, so it is copied once without a key and once
  // with it.
  src[5] = kMagenta;
  IDirect3DTexture8* from = MakeTexture(4, 4, src);
  IDirect3DTexture8* to = MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFF111111));
  IDirect3DSurface8 *s = nullptr, *d = nullptr;
  ASSERT_EQ(from->GetSurfaceLevel(0, &s), D3D_OK);
  ASSERT_EQ(to->GetSurfaceLevel(0, &d), D3D_OK);
  owned.push_back(s);
  owned.push_back(d);
  // Right and bottom are exclusive: 2 x 2 texels from (1,1) go to (4,5), unscaled. With key 0 the
  // magenta arrives unchanged.
  RECT sr{1, 1, 3, 3}, dr{4, 5, 6, 7};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, &dr, s, nullptr, &sr, D3DX_FILTER_POINT, 0),
            D3D_OK);
  // The top-left 2 x 2 is doubled to 4 x 4. The keyed texel (1,1) covers (2,2) to (3,3), which
  // must become 0 rather than keep the old destination colour.
  RECT whole{0, 0, 2, 2}, big{0, 0, 4, 4};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, &big, s, nullptr, &whole, D3DX_FILTER_POINT,
                                       kMagenta),
            D3D_OK);
  UINT w, h;
  auto got = Texels(to, &w, &h);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = 0xFF111111;
      // Undoes the move: destination (4,5) comes from source (1,1), so x loses 3 and y loses 4.
      if (x >= 4 && x < 6 && y >= 5 && y < 7) want = src[size_t(y - 4) * 4 + (x - 3)];
      if (x < 4 && y < 4) {
        want = src[size_t(y / 2) * 4 + x / 2];
        if (want == kMagenta) want = 0;
      }
      EXPECT_EQ(Hex(got[size_t(y) * 8 + x]), Hex(want)) << x << "," << y;
    }

  // Into the back buffer, whole surface to whole surface (4 x 4 to 64 x 48).
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  owned.push_back(back);
  // Null rectangles mean the whole of each surface, so each source texel covers 16 x 12 pixels.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, s, nullptr, nullptr,
                                       D3DX_FILTER_POINT, 0),
            D3D_OK);
  auto frame = PresentFrame();
  EXPECT_EQ(Hex(frame.At(0, 0)), Hex(src[0]));
  EXPECT_EQ(Hex(frame.At(63, 47)), Hex(src[15]));
  // 20 / 16 and 15 / 12 both round down to 1, so this pixel shows source texel (1,1). It is still
  // magenta, which shows that the keyed copy did not change its source.
  EXPECT_EQ(Hex(frame.At(20, 15)), Hex(src[1 * 4 + 1] | 0xFF000000u));

  // The first rectangle reaches x = 5 on a surface 4 wide. The second has its left edge right of
  // its right edge.
  RECT outside{2, 2, 5, 3}, inverted{3, 3, 1, 1};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, &outside,
                                       D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, &inverted, s, nullptr, nullptr,
                                       D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(nullptr, nullptr, nullptr, s, nullptr, nullptr,
                                       D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL);
}

}  // namespace
