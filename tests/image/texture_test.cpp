/*
 * Tests of the texture image: how it is created or loaded, locked, cleared, painted, drawn as a
 * quad and used as a render target. Results are checked through the level description, through the
 * pixels of the texture or the presented frame, and through the vertices handed to the device.
 * Failures are provoked with bad files or with one-shot faults set on a named device call, and
 * compared by code and full message. Tests that switch the render target must have the back buffer
 * set again before they look at the screen.
 */
#include "gfx_fixture.h"

#include <filesystem>
#include <fstream>

using gfxtest::Catch;
using gfxtest::CountPixels;
using gfxtest::DeviceTest;
using gfxtest::ReadPixels;

namespace {

const std::string kNotCreated =
    "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。";
const std::string kLocked =
    "CKivTexture ロックされています。ロックを開放してください。\r\n\r\n考えられる可能性 :\r\n"
    "  CKivInternalBitmapData::Release() の呼び出し漏れ。";

// Describes level 0, the allocated texture, whose size can be larger than the image's. The
// description starts zeroed, so a failed call leaves zeros to compare and not random values.
D3DSURFACE_DESC LevelDesc(CKivTexture& t) {
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(t.GetDirect3dTexturePtr()->GetLevelDesc(0, &desc), D3D_OK);
  return desc;
}

// A 64 x 64 image of 16 x 16 cells, each of its own colour.
DWORD Cell(int x, int y) { return 0xFF000000u | DWORD(x / 16 * 0x40) << 16 | DWORD(y / 16 * 0x40) << 8 | 0x11; }

}  // namespace

TEST_F(DeviceTest, CreatedTexturesTheirPoolsSizesAndCoordinates) {
  struct Case {
    int w, h, bRenderTarget;
    UINT bmpW, bmpH;      // the image's size
    UINT allocW, allocH;  // the allocated texture, in powers of two
    bool renderTarget;
  };
  // A size of zero or less is replaced by the screen's, each side on its own: (-3, 7) becomes 320
  // x 7. Each side is then rounded up to a power of two, so 320 x 240 takes 512 x 256 and 320 x 7
  // takes 512 x 8.
  const Case cases[] = {
      {0, 0, 1, 320, 240, 512, 256, true},   // screen-sized
      {100, 50, 0, 100, 50, 128, 64, false},
      {100, 50, 2, 100, 50, 128, 64, false},  // only 1 selects video memory
      {-3, 7, 0, 320, 7, 512, 8, false},
      {64, 64, 1, 64, 64, 64, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << ", " << c.bRenderTarget);
    CKivImage image;
    image.Create(c.w, c.h, c.bRenderTarget);
    EXPECT_EQ(image.GetBmpWidth(), c.bmpW);
    EXPECT_EQ(image.GetBmpHeight(), c.bmpH);
    D3DSURFACE_DESC desc = LevelDesc(image);
    EXPECT_EQ(desc.Width, c.allocW);
    EXPECT_EQ(desc.Height, c.allocH);
    EXPECT_EQ(desc.Usage, c.renderTarget ? DWORD(D3DUSAGE_RENDERTARGET) : 0u);
    EXPECT_EQ(desc.Pool, c.renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);

    KIV_SQUARE_VERTEXS q;
    image.GetBmpVertexs(&q);
    const float w = float(c.bmpW), h = float(c.bmpH);
    // Texture coordinates end at the image's edge and not at the texture's. For 320 x 240 in 512 x
    // 256 that is 320 / 512 = 0.625 and 240 / 256 = 0.9375; with 1 the unused margin would be
    // drawn as well.
    const float umax = w / float(c.allocW), vmax = h / float(c.allocH);
    // Corners run clockwise from the top left, the order a triangle fan needs.
    const float expected[4][4] = {{0, 0, 0, 0}, {w, 0, umax, 0}, {w, h, umax, vmax}, {0, h, 0, vmax}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(q.v[i].x, expected[i][0]) << i;
      EXPECT_EQ(q.v[i].y, expected[i][1]) << i;
      EXPECT_FLOAT_EQ(q.v[i].tu, expected[i][2]) << i;
      EXPECT_FLOAT_EQ(q.v[i].tv, expected[i][3]) << i;
      EXPECT_EQ(q.v[i].color, 0xFFFFFFFFu);
      EXPECT_EQ(q.v[i].z, 0.0f);
      EXPECT_EQ(q.v[i].rhw, 1.0f);
    }
    // Every new texture starts transparent black.
    auto pixels = ReadPixels(image);
    // The right and bottom bounds are exclusive, so the full size covers the whole image.
    EXPECT_EQ(CountPixels(pixels, int(c.bmpW), 0, 0, 0, int(c.bmpW), int(c.bmpH)),
              int(c.bmpW * c.bmpH));
  }
  // 100 / 128 and 50 / 64, as the device rounds to powers of two.
  CKivImage image;
  image.Create(100, 50, 0);
  KIV_SQUARE_VERTEXS q;
  image.GetBmpVertexs(&q);
  EXPECT_FLOAT_EQ(q.v[2].tu, 0.78125f);
  EXPECT_FLOAT_EQ(q.v[2].tv, 0.78125f);
}

TEST_F(DeviceTest, LoadedTexturesKeepTheFileSizeAndTheirPool) {
  const std::string file = gfxtest::DataFile("bar100x40.png");
  // Flag 2 tells the two ways of creation apart: an image created by size stays in the managed
  // pool with it, a loaded one goes to video memory.
  for (int bRenderTarget : {0, 1, 2}) {
    SCOPED_TRACE(bRenderTarget);
    CKivImage image;
    image.Create(file.c_str(), bRenderTarget, 0xFFFF00FF);
    EXPECT_EQ(image.GetBmpWidth(), 100u);
    EXPECT_EQ(image.GetBmpHeight(), 40u);
    D3DSURFACE_DESC desc = LevelDesc(image);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 64u);
    // Any non-zero flag loads into video memory as a render target.
    EXPECT_EQ(desc.Pool, bRenderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, bRenderTarget ? DWORD(D3DUSAGE_RENDERTARGET) : 0u);
  }
}

TEST_F(DeviceTest, FailedLoadsRaiseTheMessageOfTheirResult) {
  kivtest::TempDir dir;
  const std::string missing = (dir.path() / "missing.png").string();
  const std::string garbage = (dir.path() / "garbage.png").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load reads it.
  std::ofstream(garbage) << "not a picture at all";
  struct Case {
    std::string file;
    HRESULT fault;  // 0: the file's own failure
    HRESULT result;
    std::string message;
  };
  const std::string bar = gfxtest::DataFile("bar100x40.png");
  // The first two files fail by themselves, the others through a fault on a good file. The two
  // out-of-memory results have their own wording, results with a known name show that name, and
  // E_FAIL falls back to a text naming the failed call.
  const Case cases[] = {
      {missing, 0, D3DERR_NOTAVAILABLE, missing + " の読み込みに失敗。(DxErr=D3DERR_NOTAVAILABLE)"},
      {garbage, 0, D3DXERR_INVALIDDATA, garbage + " の読み込みに失敗。(DxErr=D3DXERR_INVALIDDATA)"},
      {bar, E_OUTOFMEMORY, E_OUTOFMEMORY, bar + " の読み込みに失敗。VRAMまたはメモリが不足しています。"},
      {bar, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, bar + " の読み込みに失敗。VRAMが不足しています。"},
      {bar, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL, bar + " の読み込みに失敗。(DxErr=D3DERR_INVALIDCALL)"},
      {bar, E_FAIL, E_FAIL, "CKivImage::CreateFromFile()  D3DXCreateTextureFromFileEx(" + bar + ")に失敗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CKivImage image;
    // Gives the image a texture to lose, so that the check after the failed load means something.
    image.Create(16, 16, 0);
    // Armed for one call only, so that the next case starts without it.
    if (c.fault) kiv::automation::SetFault("D3DXCreateTextureFromFileExA", c.fault, 1);
    auto r = Catch([&] { image.CreateFromFile(c.file.c_str(), 0, 0xFFFF00FF); });
    EXPECT_EQ(r.code, c.result);
    EXPECT_EQ(r.message, c.message);
    // The earlier texture is gone and nothing took its place.
    EXPECT_EQ(Catch([&] { image.GetDirect3dTexturePtr(); }).message, kNotCreated);
  }
  // The constructor that takes a file name raises in the same way.
  auto r = Catch([&] { CKivImage image(missing.c_str()); });
  EXPECT_EQ(r.code, D3DERR_NOTAVAILABLE);
}

// Every operation runs twice, first locked, where it must raise, then unlocked, where it must
// pass. The second run shows that the lock alone was the reason for the refusal.
TEST_F(DeviceTest, LockedTextureRefusesToDrawUntilUnlocked) {
  CKivImage image, target;
  gfxtest::FillImage(image, 16, 16, [](int, int) { return 0xFFFFFFFFu; });
  target.Create(16, 16, 1);
  KIV_SQUARE_VERTEXS square;
  struct Operation {
    const char* name;
    // The image to lock, which need not be the one whose method is called: "Draw into it" locks
    // the target while another image draws.
    CKivImage* locked;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"Draw at a place", &image, [&] { image.Draw(1, 2, 0xFFFFFFFF); }},
      {"Draw a square", &image, [&] { image.GetBmpVertexs(&square); image.Draw(&square, 0); }},
      {"DrawPrimitiveUP", &image,
       [&] { image.GetBmpVertexs(&square); image.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, square.v, 28); }},
      {"TextureDraw", &image, [&] { image.TextureDraw(0, 0, nullptr, 1, 1, 0xFFFFFFFF, 1); }},
      {"sprite Draw", &image, [&] { image.Draw(); }},
      {"Paint", &image, [&] { image.Paint(nullptr, 0xFF000000); }},
      {"Clear", &image, [&] { image.Clear(); }},
      {"SetRender", &target, [&] { target.SetRender(); m_gd->SetRenderBackBuffer(); }},
      {"Paint of a render target", &target, [&] { target.Paint(nullptr, 0xFF000000); }},
      {"Draw into it", &target, [&] { image.Draw(&target, 0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); }},
  };
  for (const Operation& o : operations) {
    SCOPED_TRACE(o.name);
    o.locked->Lock();
    auto r = Catch(o.run);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, kLocked);
    // `image` and `target` are shared by the operations, so a lock left on would make later ones
    // fail.
    o.locked->Unlock();
    EXPECT_NO_THROW(o.run());
  }
  // The creation check comes first.
  CKivImage never;
  // Locking an image without a texture must not raise; the draw after it reports the missing
  // texture and not the lock.
  never.Lock();
  EXPECT_EQ(Catch([&] { never.Draw(0, 0, 0xFFFFFFFF); }).message, kNotCreated);
}

// Clear() without a colour takes the RGB of the colour key and sets alpha to 0, whatever alpha the
// key had: 0x80123456 fills with 0x00123456.
TEST_F(DeviceTest, ClearFillsWithTheColourKeyAtAlphaZero) {
  const std::string file = gfxtest::DataFile("bar100x40.png");
  struct Case {
    std::function<void(CKivImage&)> create;
    DWORD expected;
  };
  const Case cases[] = {
      {[&](CKivImage& i) { i.Create(file.c_str(), 0, 0xFFFF00FF); }, 0x00FF00FF},
      {[&](CKivImage& i) { i.Create(file.c_str(), 0, 0x80123456); }, 0x00123456},
      // Never loaded: the key after construction, through the device.
      {[&](CKivImage& i) { i.Create(30, 20, 1); }, 0x00FF00FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    CKivImage image;
    c.create(image);
    image.Clear();
    auto pixels = ReadPixels(image);
    int w = int(image.GetBmpWidth()), h = int(image.GetBmpHeight());
    EXPECT_EQ(CountPixels(pixels, w, c.expected, 0, 0, w, h), w * h);
  }
}

// The rectangle's right and bottom edges are exclusive: (7 - 2) * (5 - 3) = 10 pixels. Ten red
// pixels in the whole image and ten inside the rectangle together prove that none lies outside it.
TEST_F(DeviceTest, PaintFillsOneRectangleOfManagedAndRenderTargetTextures) {
  for (int bRenderTarget : {0, 1, 2}) {
    SCOPED_TRACE(bRenderTarget);
    CKivImage image;
    image.Create(20, 12, bRenderTarget);
    image.Clear(0xFF0000FF);
    RECT r = {2, 3, 7, 5};
    image.Paint(&r, 0xFFFF0000);
    auto pixels = ReadPixels(image);
    EXPECT_EQ(CountPixels(pixels, 20, 0xFFFF0000, 0, 0, 20, 12), 10);
    EXPECT_EQ(CountPixels(pixels, 20, 0xFFFF0000, 2, 3, 7, 5), 10);
    EXPECT_EQ(CountPixels(pixels, 20, 0xFF0000FF, 0, 0, 20, 12), 20 * 12 - 10);
    image.Clear__(0xFF00FF00);
    EXPECT_EQ(CountPixels(ReadPixels(image), 20, 0xFF00FF00, 0, 0, 20, 12), 20 * 12);
  }
}

// Clearing a render target texture must not leave it as the device's target. If it did, the red
// square would land in the image, which would then have fewer than 64 white pixels, and the screen
// would show no red.
TEST_F(DeviceTest, PaintingTheRenderTargetPutsTheEarlierTargetBack) {
  CKivImage image;
  image.Create(8, 8, 1);
  m_gd->Clear(0xFF102030);
  image.Clear(0xFFFFFFFF);
  m_gd->Paint(0, 0, 4, 4, 0xFFFF0000);  // still the screen
  auto frame = Present();
  EXPECT_EQ(frame.At(1, 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(frame.At(6, 6) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(CountPixels(ReadPixels(image), 8, 0xFFFFFFFF, 0, 0, 8, 8), 64);
}

// The quad is moved by -0.75 both ways, so (10, 20) becomes (9.25, 19.25). Pixel centres lie on
// whole coordinates, so the span from 9.25 to 17.25 covers columns 10 to 17, eight of them for
// eight texels.
TEST_F(DeviceTest, DrawAtAPlaceMovesTheQuadByTheRevision) {
  CKivImage image;
  gfxtest::FillImage(image, 8, 6, [](int x, int y) { return x == 0 || y == 0 ? gfxtest::kRed : gfxtest::kWhite; });
  m_gd->Clear(0xFF000000);
  image.Draw(10, 20, 0xFFFFFFFF);
  image.Draw(40, 20, 0x80FFFFFF);
  auto frame = Present();
  // Corners at (9.25, 19.25): the pixels whose centres it covers are those
  // of the image at (10, 20), texel for texel.
  int drawn = gfxtest::kWidth * gfxtest::kHeight;
  drawn -= gfxtest::CountColour(frame, 0xFF000000, 0, 0, gfxtest::kWidth, gfxtest::kHeight);
  // The half-transparent copy counts too, since none of its pixels stays pure black.
  EXPECT_EQ(drawn, 2 * 8 * 6);
  for (int x0 : {10, 40})
    EXPECT_EQ(gfxtest::CountColour(frame, 0xFF000000, x0, 20, x0 + 8, 26), 0) << x0;
  EXPECT_EQ(frame.At(10, 20) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(frame.At(11, 21) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(frame.At(17, 25) & 0xFFFFFF, 0xFFFFFFu);
  // Half-transparent white over black. The translucent option's stage blends
  // texture and vertex alpha by the vertex alpha d: t d + d (1 - d), 3/4
  // for an opaque texel at d = 1/2.
  EXPECT_NEAR(int(frame.At(40, 20) >> 16 & 255), 191, 1);
  // The texel is pure red and the background black, so blending must leave green and blue at zero.
  EXPECT_EQ(frame.At(40, 20) & 0xFFFF, 0u);
  EXPECT_NEAR(int(frame.At(41, 21) & 255), 191, 1);
}

// With a non-zero flag the shift is written into the caller's own array, so drawing the same
// vertices again with the flag would move them again. The flag is a switch and no factor: 1 and 5
// both shift by -0.75.
TEST_F(DeviceTest, DrawOfVerticesRevisesTheCallersVerticesOnlyWhenAsked) {
  CKivImage image;
  gfxtest::FillImage(image, 4, 4, [](int, int) { return 0xFFFFFFFFu; });
  for (int revise : {0, 1, 5}) {
    SCOPED_TRACE(revise);
    KIV_SQUARE_VERTEXS q;
    image.GetBmpVertexs(&q);
    KivMoveVertexs(q.v, 10, 20, 4);
    image.Draw(q.v, 2, revise);
    const float d = revise ? -0.75f : 0.0f;
    const float x[4] = {10, 14, 14, 10}, y[4] = {20, 20, 24, 24};
    for (int i = 0; i < 4; ++i) {
      // Exact comparison works because multiples of 0.75 this small have no rounding in a float.
      EXPECT_EQ(q.v[i].x, x[i] + d);
      EXPECT_EQ(q.v[i].y, y[i] + d);
    }
  }
}

TEST_F(DeviceTest, TextureDrawOfAPieceScaledWithItsAlphaOption) {
  CKivImage image;
  gfxtest::FillImage(image, 64, 64, Cell);
  struct Case {
    RECT rect;
    DWORD option;
  };
  const Case cases[] = {{{0, 0, 16, 16}, KIV_ALPHA_OPT_NONE}, {{16, 32, 32, 48}, KIV_ALPHA_OPT_TRANSLUCENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.left);
    // Starts from a mode that neither case asks for, so the mode read after the draw can only come
    // from the option passed. It also shows that the draw does not put the earlier mode back.
    m_gd->SetAlphaMode(KIV_ALPHA_OPT_ADD);
    m_gd->Clear(0xFF000000);
    RECT rect = c.rect;
    image.TextureDraw(40, 50, &rect, 2, 2, 0xFFFFFFFF, c.option);
    EXPECT_EQ(m_gd->GetAlphaMode(), c.option);
    auto frame = Present();
    // Corners at (38.5, 48.5) and (70.5, 80.5): pixels 39 ... 70 and 49 ... 80.
    const DWORD piece = Cell(rect.left, rect.top);
    // The piece is one cell, so a single colour fills the square. For (16, 32) that is red 0x40,
    // green 0x80 and blue 0x11. The constant blue keeps even the first cell apart from the black
    // background counted next.
    EXPECT_EQ(gfxtest::CountColour(frame, piece, 39, 49, 71, 81), 32 * 32);
    EXPECT_EQ(gfxtest::CountColour(frame, 0xFF000000, 0, 0, gfxtest::kWidth, gfxtest::kHeight),
              gfxtest::kWidth * gfxtest::kHeight - 32 * 32);
  }
}

// Checks the numbers handed to the device, where a pixel test could miss a small shift. Texture
// coordinates are relative to the allocated size: 6 rows of 8 give 0.75, and a 16-pixel piece of
// 64 gives 0.25.
TEST_F(DeviceTest, QuadVerticesAsTheDeviceReadsThem) {
  CKivImage small, cells;
  gfxtest::FillImage(small, 8, 6, [](int, int) { return 0xFFFFFFFFu; });  // allocated 8 x 8
  gfxtest::FillImage(cells, 64, 64, Cell);
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<gfxtest::FlatVertex> fan;
  };
  RECT quarter = {0, 0, 16, 16};
  constexpr DWORD half = 0x80FFFFFF, green = 0xFF00FF00;
  const Case cases[] = {
      {"Draw at (10, 20)", [&] { small.Draw(10, 20, half); },
       {{9.25f, 19.25f, half, 0, 0}, {17.25f, 19.25f, half, 1, 0}, {17.25f, 25.25f, half, 1, 0.75f},
        {9.25f, 25.25f, half, 0, 0.75f}}},
      {"TextureDraw of a quarter, scale 2",
       [&] { cells.TextureDraw(40, 50, &quarter, 2, 2, green, KIV_ALPHA_OPT_TRANSLUCENT); },
       {{38.5f, 48.5f, green, 0, 0}, {70.5f, 48.5f, green, 0.25f, 0}, {70.5f, 80.5f, green, 0.25f, 0.25f},
        {38.5f, 80.5f, green, 0, 0.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Primitive type 6 is the triangle fan, and 2 is its number of triangles.
    gfxtest::ExpectOneDraw(gfxtest::DrawsOf(c.draw), "DrawPrimitiveUP(6, 2)", c.fan);
  }
}

// The image at scale 2 is 64 pixels wide and starts at 98.5, so its corner pixels are 99 and 162.
// The texture is white, which leaves the corner colours as they are.
TEST_F(DeviceTest, TextureDrawColoursEachCorner) {
  CKivImage image;
  gfxtest::FillImage(image, 32, 32, [](int, int) { return 0xFFFFFFFFu; });
  VERTEX_COLORS colors;
  colors.leftTop = gfxtest::kRed;
  colors.rightTop = gfxtest::kGreen;
  colors.rightBottom = gfxtest::kBlue;
  colors.leftBottom = 0xFF000000;
  // Grey is far from 0 and 255 in each channel, so a corner that was not drawn fails the
  // comparison.
  m_gd->Clear(0xFF808080);
  image.TextureDraw(100, 100, nullptr, 2, 2, 0.5f, 0.5f, 0, &colors, KIV_ALPHA_OPT_NONE);
  auto frame = Present();
  // The centre of a corner pixel lies half a pixel inside the quad, where the colours have already
  // begun to mix; hence the tolerance of 12 steps.
  auto near = [](DWORD got, DWORD want) {
    for (int shift : {16, 8, 0})
      if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > 12) return false;
    return true;
  };
  EXPECT_TRUE(near(frame.At(99, 99), gfxtest::kRed)) << std::hex << frame.At(99, 99);
  EXPECT_TRUE(near(frame.At(162, 99), gfxtest::kGreen)) << std::hex << frame.At(162, 99);
  EXPECT_TRUE(near(frame.At(162, 162), gfxtest::kBlue)) << std::hex << frame.At(162, 162);
  EXPECT_TRUE(near(frame.At(99, 162), 0xFF000000)) << std::hex << frame.At(99, 162);
}

// Positive angles turn counter-clockwise: at 90 degrees the green top-right quadrant comes to the
// top left. At 180 degrees about the corner (98.5, 98.5) a point p goes to 197 - p, so pixel (93,
// 93) shows what was at (104, 104), which is red, and the old place is background.
TEST_F(DeviceTest, TextureDrawTurnsAboutItsRotationCentre) {
  CKivImage image;
  gfxtest::FillImage(image, 32, 32, [](int x, int y) { return gfxtest::Quadrant(x, y, 32, 32); });
  VERTEX_COLORS white;
  // White corners leave the texture's colours unchanged.
  white.leftTop = white.rightTop = white.rightBottom = white.leftBottom = 0xFFFFFFFF;
  struct Probe {
    int x, y;
    DWORD colour;
  };
  struct Case {
    const char* name;
    float cx, cy, angle;
    std::vector<Probe> probes;
  };
  // The quad spans (98.5, 98.5) to (130.5, 130.5) before turning.
  const Case cases[] = {
      {"no angle", 0.5f, 0.5f, 0,
       {{103, 103, gfxtest::kRed}, {125, 103, gfxtest::kGreen}, {103, 125, gfxtest::kBlue},
        {125, 125, gfxtest::kWhite}}},
      {"90 degrees about the middle", 0.5f, 0.5f, 90,
       {{103, 103, gfxtest::kGreen}, {125, 103, gfxtest::kWhite}, {103, 125, gfxtest::kRed},
        {125, 125, gfxtest::kBlue}}},
      {"180 degrees about the top-left corner", 0, 0, 180,
       {{93, 93, gfxtest::kRed}, {71, 93, gfxtest::kGreen}, {93, 71, gfxtest::kBlue},
        {71, 71, gfxtest::kWhite}, {103, 103, 0xFF404040}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gd->Clear(0xFF404040);
    image.TextureDraw(100, 100, nullptr, 1, 1, c.cx, c.cy, c.angle, &white, KIV_ALPHA_OPT_NONE);
    auto frame = Present();
    for (const Probe& p : c.probes)
      EXPECT_EQ(frame.At(p.x, p.y) & 0xFFFFFF, p.colour & 0xFFFFFF) << p.x << ", " << p.y;
    int drawn = gfxtest::kWidth * gfxtest::kHeight;
    drawn -= gfxtest::CountColour(frame, 0xFF404040, 0, 0, gfxtest::kWidth, gfxtest::kHeight);
    // Quarter turns of a square whose edges lie halfway between pixel centres cover the same
    // number of pixels, so one count serves all cases.
    EXPECT_EQ(drawn, 32 * 32);
  }
}

// Drawing into an image ends with the back buffer as target, even if another image was the target
// before. Callers that were drawing into a texture must set it again.
TEST_F(DeviceTest, DrawIntoAnImageLeavesTheScreenAsRenderTarget) {
  CKivImage source, dest, other;
  gfxtest::FillImage(source, 8, 8, [](int, int) { return gfxtest::kRed; });
  dest.Create(32, 32, 1);
  other.Create(32, 32, 1);
  other.SetRender();  // another image was the target before
  source.Draw(&dest, 4, 6, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  // No target is set here on purpose: the clear and the next draw must reach the screen by
  // themselves.
  m_gd->Clear(0xFF000000);
  source.Draw(100, 100, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto frame = Present();
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kRed, 100, 100, 108, 108), 64);
  auto pixels = ReadPixels(dest);
  EXPECT_EQ(CountPixels(pixels, 32, gfxtest::kRed, 4, 6, 12, 14), 64);
  EXPECT_EQ(CountPixels(pixels, 32, gfxtest::kRed, 0, 0, 32, 32), 64);
  // Still transparent black all over, so neither the clear nor a draw went to the earlier target.
  EXPECT_EQ(CountPixels(ReadPixels(other), 32, 0, 0, 0, 32, 32), 32 * 32);
}

// The sprite must land in the texture alone: 4 x 4 = 16 green pixels there from (2, 2), and none
// on the screen.
TEST_F(DeviceTest, DrawnIntoTextureThroughSetRenderUntilTheBackBufferReturns) {
  CKivImage source, target;
  gfxtest::FillImage(source, 4, 4, [](int, int) { return gfxtest::kGreen; });
  target.Create(16, 16, 1);
  m_gd->Clear(0xFF000000);
  target.SetRender();
  source.Draw(2, 2, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  m_gd->SetRenderBackBuffer();
  auto frame = Present();
  EXPECT_EQ(gfxtest::CountColour(frame, gfxtest::kGreen, 0, 0, gfxtest::kWidth, gfxtest::kHeight), 0);
  EXPECT_EQ(CountPixels(ReadPixels(target), 16, gfxtest::kGreen, 2, 2, 6, 6), 16);
}

TEST_F(DeviceTest, ReleasedTextureIsNotCreatedAndReleasesTwiceSafely) {
  CKivImage image;
  image.Create(8, 8, 0);
  // Left locked on purpose, so that Release has a lock to dispose of.
  image.GetIternalBitmapData()->Lock(0);
  image.Release();
  image.Release();
  EXPECT_EQ(Catch([&] { image.GetSurfacePtr(); }).message, kNotCreated);
  // The accessor went with the texture, so the new texture is not locked.
  image.Create(8, 8, 0);
  EXPECT_NO_THROW(image.Draw(0, 0, 0xFFFFFFFF));
}

// Each case arms one device call to fail once and expects the fault's code along with a message
// naming the method and the call. For texture creation the text also depends on the flag, VRAM for
// 1 and SYSMEM for 0.
TEST_F(DeviceTest, FailedDeviceCallsRaiseTheirMessages) {
  CKivImage image, target;
  gfxtest::FillImage(image, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  target.Create(8, 8, 1);
  struct Case {
    const char* fault;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"CreateTexture", [] { CKivImage().Create(8, 8, 1); }, "CKivTexture::Create()  D3DXCreateTexture(VRAM)に失敗"},
      {"CreateTexture", [] { CKivImage().Create(8, 8, 0); }, "CKivTexture::Create()  D3DXCreateTexture(SYSMEM)に失敗"},
      {"SetTexture", [&] { image.Draw(0, 0, 0xFFFFFFFF); }, "CKivImage::TextureDrawPrimitive()  SetTexture()に失敗"},
      {"DrawPrimitiveUP", [&] { image.Draw(0, 0, 0xFFFFFFFF); },
       "CKivImage::TextureDrawPrimitive()  DrawPrimitiveUP()に失敗"},
      {"SetRenderTarget", [&] { target.SetRender(); }, "CKivTexture::SetRender()  SetRenderTarget()に失敗"},
      {"GetBackBuffer", [&] { image.Draw(&target, 0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); },
       "CKivGraphicManager::GetBackBuffer()  GetBackBuffer()に失敗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    kiv::automation::SetFault(c.fault, D3DERR_INVALIDCALL, 1);
    auto r = Catch(c.run);
    EXPECT_EQ(r.code, D3DERR_INVALIDCALL);
    EXPECT_EQ(r.message, c.message);
    // Drops a fault that the case did not use up, which would otherwise strike the next one.
    kiv::automation::ClearFaults();
    // A case can stop halfway through a change of target, so the back buffer is set before the
    // next case draws.
    m_gd->SetRenderBackBuffer();
  }
}
