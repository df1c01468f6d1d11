// The rasterization rules the library's arithmetic relies on: where pixels
// and texels sit, how texture coordinates are addressed and filtered, the
// stage combiner, the alpha test and the blender, each against the plain
// model of its rule in raster_model.h.
#include "d3d_fixture.h"
#include "raster_model.h"

#include <kiv/platform/d3d8caps.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace d3dtest;

namespace {

using RasterRules = DeviceTest;

// Texels drawn over targets, both with every alpha the rounding cares about.
const std::vector<uint32_t> kSources = {0x80FF4020, 0xC0103070, 0x00FF00FF, 0xFF808080,
                                        0x3399CC66, 0x01FEFDFC, 0x7F000000, 0xFFFFFFFF};
// Entry x lies under kSources[x] in the blender tests, whose loops run to kSources.size() and
// index both lists. The two must therefore keep the same length, and eight is also the width of
// the 8 x 1 targets they are painted on.
const std::vector<uint32_t> kDests = {0x80FF8000, 0x00204060, 0xFF0000FF, 0x40C0C0C0,
                                      0xFF000000, 0x7F7F7F7F, 0xFFFFFFFF, 0xC0123456};

// ------------------------------------------------------------ texel mapping

TEST_F(RasterRules, TexelsMapOneToOneAtTheLibrarysOffsets) {
  // Pixel centres sit at integers and texel centres at half a texel, so a
  // quad moved by -0.5 puts every texel centre on a pixel centre; the -0.75
  // the library uses keeps point sampling exact too.
  std::mt19937 rng(7);
  std::vector<uint32_t> texels(64);
  // The generator's seed is fixed, so a failing texel is the same on each run. The alpha byte is
  // random too, which makes the comparison cover all four channels.
  for (auto& t : texels) t = rng();
  // The target is larger than the 8 x 8 texture drawn at (5, 3), which leaves a margin on all four
  // sides where a quad that covers one row or column too many would show.
  UseAlphaTarget(16, 16);
  IDirect3DTexture8* t = MakeTexture(8, 8, texels);
  SelectTexture();
  // The -0.75 offset goes with point sampling only. With it pixel 5 samples 0.75 texels into the
  // texture, still inside texel 0 (0 to 1), but a linear filter would mix in a quarter of texel 1,
  // since that point is 0.25 past the texel's centre at 0.5.
  struct Case {
    float offset;
    DWORD filter;
  } cases[] = {{-0.5f, D3DTEXF_POINT}, {-0.75f, D3DTEXF_POINT}, {-0.5f, D3DTEXF_LINEAR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " filter " << c.filter);
    SetFilter(c.filter);
    // Without a fresh clear, pixels left by the case before could pass for this one's, as all
    // three cases expect the same picture.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0), D3D_OK);
    DrawTexture(t, 8, 8, 5, 3, 0xFFFFFFFF, c.offset);
    auto px = TargetPixels();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        bool in = x >= 5 && x < 13 && y >= 3 && y < 11;
        // Subtracting the quad's origin gives the texel: pixel (5, 3) is texel 0 and pixel (12,
        // 10) is 7 * 8 + 7 = 63. Outside the quad the cleared zero must remain.
        uint32_t want = in ? texels[size_t(y - 3) * 8 + size_t(x - 5)] : 0u;
        ASSERT_EQ(Hex(px[size_t(y) * 16 + x]), Hex(want)) << x << "," << y;
      }
  }
}

TEST_F(RasterRules, BilinearStretchOfTwoByTwo) {
  // 2 x 2 texels stretched over 8 x 8 pixels: the weights fall on eighths,
  // so the model's value is exact before its one rounding.
  const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0x00FFFFFF};
  UseAlphaTarget(8, 8);
  IDirect3DTexture8* t = MakeTexture(2, 2, texels);
  SelectTexture();
  SetFilter(D3DTEXF_LINEAR);
  // The two address modes differ only in the outer two rows and columns on each side, where a
  // sample reaches a texel index of -1 or 2. Inside, from pixel 2 to 5, both give the same
  // colours.
  struct Case {
    DWORD address;
    const char* golden;
  } cases[] = {{D3DTADDRESS_CLAMP, "bilinear_2x2_clamp.png"},
               {D3DTADDRESS_WRAP, "bilinear_2x2_wrap.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    SetAddress(c.address, c.address);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, Quad(-0.5f, -0.5f, 7.5f, 7.5f));
    auto px = TargetPixels();
    // Fetches a texel by an index that may be one step outside, from -1 to 2. Clamping turns -1
    // into 0 and 2 into 1. Wrapping turns -1 into 1 and 2 into 0; the mask does this only because
    // the size, 2, is a power of two.
    auto texel = [&](int i, int j) {
      if (c.address == D3DTADDRESS_CLAMP) {
        i = std::clamp(i, 0, 1), j = std::clamp(j, 0, 1);
      } else {
        i &= 1, j &= 1;
      }
      return texels[size_t(j) * 2 + size_t(i)];
    };
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Pixel centre x samples at (x + 0.5) / 8 of the texture, that is
        // texel coordinate (x + 0.5) / 4 - 0.5 from the first texel's centre.
        double tx = (x + 0.5) / 4 - 0.5, ty = (y + 0.5) / 4 - 0.5;
        // The index must be floored, not truncated: pixel 0 has tx = -0.375, which gives i = -1
        // and a weight fx of 0.625 for texel 0. Truncation would give i = 0 and a negative weight.
        int i = int(std::floor(tx)), j = int(std::floor(ty));
        double fx = tx - i, fy = ty - j;
        uint32_t ch[4];
        // Channels are filtered one by one, alpha included, without premultiplying. Pixel (2, 0)
        // with clamping has fx = 0.125 and both rows on row 0: red 0.875 * 255 = 223.1, green
        // 0.125 * 255 = 31.9, hence FFDF2000.
        for (int k = 0; k < 4; ++k)
          ch[k] = Round255((1 - fy) * ((1 - fx) * Ch(texel(i, j), k) + fx * Ch(texel(i + 1, j), k)) +
                           fy * ((1 - fx) * Ch(texel(i, j + 1), k) + fx * Ch(texel(i + 1, j + 1), k)));
        ASSERT_EQ(Hex(px[size_t(y) * 8 + x]), Hex(Argb(ch))) << x << "," << y;
      }
    // The stored image is compared only after each pixel has met the model, because a failed
    // ASSERT above leaves the test first.
    ExpectGolden(c.golden, px, 8, 8);
  }
}

TEST_F(RasterRules, AddressModesPlaceTexelsOutsideTheTexture) {
  // Four texels across, two down, drawn over 12 x 4 pixels with u from -1
  // to 2 and v from -0.5 to 1.5: pixel column x samples texel column x - 4,
  // pixel row y texel row y - 1.
  const std::vector<uint32_t> texels = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004,
                                        0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
  // The border colour matches none of the texels, so a pixel that took the border by mistake, or
  // missed it, cannot look right.
  const uint32_t border = 0x80ABCDEF;
  UseAlphaTarget(16, 4);  // render-target textures too have power-of-two sizes
  IDirect3DTexture8* t = MakeTexture(4, 2, texels);
  SelectTexture();
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, border), D3D_OK);
  // Maps a texel index that may lie outside 0..n-1 to the stored texel the mode shows there.
  // Columns arrive here as -4 to 7 with n = 4, rows as -1 to 2 with n = 2.
  auto index = [](DWORD mode, int i, int n) {  // -1: the border colour
    switch (mode) {
      // The remainder of a negative number is negative in C++, so n is added before the second
      // remainder: i = -3 with n = 4 gives -3, then 1.
      case D3DTADDRESS_WRAP: return ((i % n) + n) % n;
      case D3DTADDRESS_MIRROR: {
        // Mirroring repeats every 2 * n texels, the second half running backwards. For n = 4, i =
        // -1 becomes 7 and then 8 - 1 - 7 = 0, while i = 4 stays 4 and becomes 3, so the edge
        // texel shows twice in a row.
        int p = ((i % (2 * n)) + 2 * n) % (2 * n);
        return p < n ? p : 2 * n - 1 - p;
      }
      case D3DTADDRESS_CLAMP: return std::clamp(i, 0, n - 1);
      case D3DTADDRESS_BORDER: return i >= 0 && i < n ? i : -1;
      // Mirroring once reflects about zero and then clamps: with n = 4, -1 becomes 0, -4 becomes
      // 3, and 7 is held at 3. As the default branch it also receives any mode not listed above,
      // so a mode added to the array below needs its own case.
      default: return std::min(i < 0 ? -i - 1 : i, n - 1);  // mirror once
    }
  };
  const DWORD modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP,
                         D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE};
  DWORD claimed = Caps().TextureAddressCaps;
  // U and V take each pair of modes, the mixed ones included, so an implementation that applied
  // one axis's mode to both would fail.
  for (DWORD u : modes)
    for (DWORD v : modes) {
      SCOPED_TRACE(testing::Message() << "U " << u << " V " << v);
      ASSERT_TRUE(claimed & (1u << (u - 1))) << "the caps leave out a mode the device draws";
      SetAddress(u, v);
      ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
      Draw(D3DPT_TRIANGLEFAN, Quad(-0.5f, -0.5f, 11.5f, 3.5f, 0xFFFFFFFF, -1, -0.5f, 2, 1.5f));
      auto px = TargetPixels();
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) {
          int i = index(u, x - 4, 4), j = index(v, y - 1, 2);
          // One axis outside under the border mode is enough for the border colour, whatever the
          // other axis's mode makes of its own index.
          uint32_t want = i < 0 || j < 0 ? border : texels[size_t(j) * 4 + size_t(i)];
          // Rows are 16 pixels apart, the target's width, although the quad covers only 12.
          // Columns 12 to 15 are not compared.
          ASSERT_EQ(Hex(px[size_t(y) * 16 + x]), Hex(want)) << x << "," << y;
        }
    }
}

TEST_F(RasterRules, WrappingStaysExactAsFarAsTheCapsRepeat) {
  // Texture coordinates near both ends of the repeat range the caps claim
  // still put every pixel on its own texel.
  const std::vector<uint32_t> texels = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  UseAlphaTarget(4, 1);
  IDirect3DTexture8* t = MakeTexture(4, 1, texels);
  SelectTexture();
  SetAddress(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  // Dividing by the texture's width of 4 turns texels into whole repeats. The result has to be a
  // whole number for pixel 0 to land on texel 0, so the cap must be a multiple of 4.
  const float repeats = float(Caps().MaxTextureRepeat) / 4;  // the repeat counts texels
  ASSERT_GE(repeats, 1.0f);
  // The quad spans one repeat, so starting at -repeats and at repeats - 1 covers the first and the
  // last unit of the range without leaving it.
  for (float u0 : {-repeats, repeats - 1}) {
    SCOPED_TRACE(u0);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, Quad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF, u0, 0, u0 + 1, 1));
    auto px = TargetPixels();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Hex(px[size_t(x)]), Hex(texels[size_t(x)])) << x;
  }
}

// ------------------------------------------------------------------ stage 0

TEST_F(RasterRules, EveryTextureOperationTheCapsClaim) {
  const std::vector<uint32_t> texels = {0x80FF4020, 0xC0103070, 0x00FF00FF, 0xFF808080,
                                        0x3399CC66, 0x01FEFDFC, 0x7F000000, 0xFFFFFFFF};
  const uint32_t diffuses[] = {0x80C08040, 0xFF7F7F7F, 0x10FFFFFF};
  // Its alpha, 0x60, occurs in none of the texels or diffuse colours, so a blend that took its
  // weight from the wrong source would show.
  const uint32_t factor = 0x60A0B0C0;
  UseAlphaTarget(8, 1);
  IDirect3DTexture8* t = MakeTexture(8, 1, texels);
  ASSERT_EQ(dev->SetRenderState(D3DRS_TEXTUREFACTOR, factor), D3D_OK);
  DWORD claimed = Caps().TextureOpCaps;
  ASSERT_NE(claimed, 0u);
  int tested = 0;
  // Operation n is claimed by bit n - 1: MODULATE is 4 and its bit is 8. Stopping at 31 keeps the
  // shift within the 32 bits of the mask.
  for (DWORD op = 1; op < 32; ++op) {
    if (!(claimed & (1u << (op - 1)))) continue;
    for (uint32_t diffuse : diffuses) {
      SCOPED_TRACE(testing::Message() << "operation " << op << " diffuse " << Hex(diffuse));
      // Colour and alpha get the same operation and arguments, so one model call per channel can
      // check all four alike.
      SetStage(op, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
      DrawTexture(t, 8, 1, 0, 0, diffuse);
      auto px = TargetPixels();
      for (int x = 0; x < 8; ++x) {
        uint32_t tex = texels[size_t(x)], ch[4];
        for (int k = 0; k < 4; ++k) {
          if (op == D3DTOP_DISABLE) {  // the stage passes the diffuse colour on
            ch[k] = Ch(diffuse, k);
            continue;
          }
          // Traced for MODULATE, texel 80FF4020 with diffuse 80C08040: alpha 128 * 128 / 255 =
          // 64.25, red 192, green 32.1, blue 8.03, hence 40C02008. The three alphas passed last
          // are weights that only the blending operations use.
          ch[k] = OpModel(op, Ch(tex, k), Ch(diffuse, k), diffuse >> 24, tex >> 24, factor >> 24);
          ASSERT_LE(ch[k], 255u) << "the caps claim an operation the model does not know";
        }
        ASSERT_EQ(Hex(px[size_t(x)]), Hex(Argb(ch))) << "pixel " << x;
      }
    }
    ++tested;
  }
  EXPECT_GE(tested, 3);  // at least MODULATE, SELECTARG1 and SELECTARG2
  EXPECT_TRUE(claimed & D3DTEXOPCAPS_MODULATE);
  EXPECT_TRUE(claimed & D3DTEXOPCAPS_SELECTARG1);
  EXPECT_TRUE(claimed & D3DTEXOPCAPS_SELECTARG2);
}

TEST_F(RasterRules, StageArgumentsAndTheirModifiers) {
  // The three colours differ from each other in each channel, so reading the wrong source cannot
  // give the right byte by chance.
  const uint32_t tex = 0x40806020, diffuse = 0xC0112233, factor = 0x99AABBCC;
  // Copies the alpha byte into all four channels: C0112233 becomes C0C0C0C0. With the complement
  // added, the factor's 99 gives 99999999 and then 66666666.
  auto replicate = [](uint32_t c) { return (c >> 24) * 0x01010101u; };
  struct Case {
    DWORD arg;
    uint32_t want;
  } cases[] = {
      {D3DTA_TEXTURE, tex},
      {D3DTA_DIFFUSE, diffuse},
      {D3DTA_CURRENT, diffuse},  // stage 0 starts from the diffuse colour
      {D3DTA_TFACTOR, factor},
      {D3DTA_TEXTURE | D3DTA_COMPLEMENT, ~tex},
      {D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, replicate(diffuse)},
      {D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, ~replicate(factor)},
  };
  UseAlphaTarget(1, 1);
  IDirect3DTexture8* t = MakeTexture(1, 1, {tex});
  ASSERT_EQ(dev->SetRenderState(D3DRS_TEXTUREFACTOR, factor), D3D_OK);
  for (const Case& c : cases) {
    for (int which = 1; which <= 2; ++which) {  // as the first and as the second argument
      SCOPED_TRACE(testing::Message() << "argument " << Hex(c.arg) << " as " << which);
      DWORD op = which == 1 ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2;
      // This is 66554433, the factor inverted. It fills the argument the operation should not
      // select, so picking the wrong one is noticed.
      DWORD other = D3DTA_TFACTOR | D3DTA_COMPLEMENT;  // never the wanted value here
      DWORD a1 = which == 1 ? c.arg : other, a2 = which == 1 ? other : c.arg;
      SetStage(op, a1, a2, op, a1, a2);
      DrawTexture(t, 1, 1, 0, 0, diffuse);
      EXPECT_EQ(Hex(TargetPixels()[0]), Hex(c.want));
    }
  }
}

// A stage with no texture passes the current colour and alpha (on stage 0,
// the diffuse ones) wherever its operation reads the texture; operations
// that do not read it work as ever.
TEST_F(RasterRules, AStageWithoutATexturePassesTheDiffuseColourOn) {
  const uint32_t diffuse = 0x80C08040, factor = 0x60A0B0C0;
  // Applies the model to whole colours. Only the case that reads no texture uses it, with ADD and
  // MODULATE, so the texture alpha passed as 0xFF has no effect on the result.
  auto op = [&](DWORD o, uint32_t a1, uint32_t a2) {
    uint32_t ch[4];
    for (int k = 0; k < 4; ++k)
      ch[k] = OpModel(o, Ch(a1, k), Ch(a2, k), diffuse >> 24, 0xFF, factor >> 24);
    return Argb(ch);
  };
  // Takes red, green and blue from the first colour and alpha from the second, because the colour
  // and alpha operations are judged separately.
  auto mix = [](uint32_t rgb, uint32_t alpha) { return (rgb & 0x00FFFFFF) | (alpha & 0xFF000000); };
  // The wanted value is what the stage passes on before any blending. Where an operation reads the
  // texture, the diffuse value comes out whole, not as the operation's result: the complemented
  // texture modulated still gives 80C08040. SELECTARG2 with the texture as first argument does not
  // read it and gives the factor. The case without a texture adds up to FF in each colour channel
  // and modulates alpha to 0x30: 30FFFFFF.
  struct Case {
    const char* what;
    DWORD colorOp, c1, c2, alphaOp, a1, a2;
    uint32_t want;
  } cases[] = {
      {"the default stage", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
       D3DTA_TEXTURE, D3DTA_CURRENT, diffuse},
      {"the texture selected", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
       D3DTA_TEXTURE, D3DTA_TFACTOR, diffuse},
      {"the library's translucent option", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, diffuse},
      {"the complemented texture modulated", D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT,
       D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_TEXTURE, diffuse},
      {"a blend by the texture's alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR,
       D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_TFACTOR, D3DTA_DIFFUSE, diffuse},
      {"the second argument, the texture first", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR,
       D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, factor},
      {"no texture read", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TFACTOR,
       D3DTA_DIFFUSE, mix(op(D3DTOP_ADD, factor, diffuse), op(D3DTOP_MODULATE, factor, diffuse))},
      {"texture colour, factor alpha", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, mix(diffuse, factor)},
  };
  UseAlphaTarget(8, 1);
  ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_TEXTUREFACTOR, factor), D3D_OK);
  for (bool translucent : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (translucent ? ", blended" : ""));
      PaintRow(kDests);
      SetStage(c.colorOp, c.c1, c.c2, c.alphaOp, c.a1, c.a2);
      if (translucent)
        SetBlend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      else
        SetBlend(false);
      // Flat and Gouraud fills take different paths: both are checked.
      for (DWORD shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
        ASSERT_EQ(dev->SetRenderState(D3DRS_SHADEMODE, shade), D3D_OK);
        // A blended draw reads the target, so the row is painted again for each shade mode.
        // Otherwise the Gouraud pass would blend over the flat pass's result.
        PaintRow(kDests);
        // The edges lie exactly on pixel centres here. The top-left fill rule keeps the left and
        // top edges and drops the right and bottom ones, which leaves pixels 0 to 7 of row 0.
        Draw(D3DPT_TRIANGLEFAN, Quad(0, 0, 8, 1, diffuse));
        auto px = TargetPixels();
        for (size_t x = 0; x < kDests.size(); ++x) {
          // With blending, the diffuse 80C08040 over the first target 80FF8000 gives red (192 *
          // 128 + 255 * 127) / 255 = 223.4, and 80DF8020 in all.
          uint32_t want = translucent ? BlendModel(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, c.want, kDests[x])
                                      : c.want;
          ASSERT_EQ(Hex(px[x]), Hex(want)) << "pixel " << x << " shade " << shade;
        }
      }
    }
  }
  // The alpha test sees the diffuse alpha, not an opaque texel.
  SetBlend(false);
  SetStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
           D3DTA_DIFFUSE);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
  // One below, equal to and one above the reference. GREATER lets only 0x81 through; if the absent
  // texture counted as opaque, all three would be drawn.
  for (uint32_t alpha : {0x7Fu, 0x80u, 0x81u}) {
    SCOPED_TRACE(alpha);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    PaintRow(kDests);
    uint32_t colour = alpha << 24 | 0x00336699;
    Draw(D3DPT_TRIANGLEFAN, Quad(0, 0, 8, 1, colour));
    auto px = TargetPixels();
    for (size_t x = 0; x < kDests.size(); ++x)
      ASSERT_EQ(Hex(px[x]), Hex(alpha > 0x80 ? colour : kDests[x])) << x;
  }
}

// ----------------------------------------------------------- the alpha test

TEST_F(RasterRules, AlphaTestComparesTheStageAlphaWithTheReference) {
  // The values sit on and beside the references 0, 1, 128 and 255 used below, so less, equal and
  // greater are each met and an off-by-one comparison shows.
  const uint32_t alphas[] = {0, 1, 2, 127, 128, 254, 255};
  std::vector<uint32_t> texels;
  for (uint32_t a : alphas) texels.push_back(a << 24 | 0x00FFFFFF);
  texels.push_back(0x00FFFFFF);  // the texture's width must be a power of two
  const uint32_t background = 0x12345678;
  UseAlphaTarget(8, 1);
  IDirect3DTexture8* t = MakeTexture(8, 1, texels);
  SelectTexture();
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
  // NEVER through ALWAYS are 1 + the sum of LESS (1), EQUAL (2) and GREATER (4).
  auto passes = [](DWORD f, uint32_t a, uint32_t ref) {
    // GREATEREQUAL is 7, so m is 6: the bits for equal (2) and greater (4) are set and the one for
    // less (1) is not. NEVER gives 0 and ALWAYS gives 7.
    DWORD m = f - 1;
    return (a < ref && (m & 1)) || (a == ref && (m & 2)) || (a > ref && (m & 4));
  };
  DWORD claimed = Caps().AlphaCmpCaps;
  for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
    EXPECT_TRUE(claimed & (1u << (func - 1))) << "comparison " << func;
    for (DWORD ref : {0u, 1u, 128u, 255u}) {
      SCOPED_TRACE(testing::Message() << "function " << func << " reference " << ref);
      ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAFUNC, func), D3D_OK);
      ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, ref), D3D_OK);
      // Refused pixels are recognised by the background they keep, so it has to be restored before
      // each function and reference.
      ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
      DrawTexture(t, 8, 1);
      auto px = TargetPixels();
      for (size_t x = 0; x < texels.size(); ++x) {
        bool drawn = passes(func, texels[x] >> 24, ref);
        EXPECT_EQ(Hex(px[x]), Hex(drawn ? texels[x] : background)) << "alpha " << (texels[x] >> 24);
      }
    }
  }
}

// --------------------------------------------------------------- the blender


TEST_F(RasterRules, EveryBlendFactorPairTheCapsClaim) {
  UseAlphaTarget(8, 1);
  IDirect3DTexture8* t = MakeTexture(8, 1, kSources);
  SelectTexture();
  D3DCAPS8 caps = Caps();
  int pairs = 0;
  for (DWORD sb = 1; sb < 32; ++sb) {
    if (!(caps.SrcBlendCaps & (1u << (sb - 1)))) continue;
    // The model replaces the destination factor when the source is one of the two "both" modes, so
    // pairing those with each claimed destination also checks that the device ignores it.
    for (DWORD db = 1; db < 32; ++db) {
      if (!(caps.DestBlendCaps & (1u << (db - 1)))) continue;
      SCOPED_TRACE(testing::Message() << "source " << sb << " destination " << db);
      // Each draw overwrites the row it blends with, so the targets are painted anew for each
      // pair.
      PaintRow(kDests);
      SetBlend(true, sb, db);
      DrawTexture(t, 8, 1);
      auto px = TargetPixels();
      for (size_t x = 0; x < kSources.size(); ++x) {
        // For source alpha with its inverse, the first pair is 80FF4020 over 80FF8000: green (64 *
        // 128 + 128 * 127) / 255 = 95.9 and blue 32 * 128 / 255 = 16.1, hence 80FF6010.
        uint32_t want = BlendModel(sb, db, kSources[x], kDests[x]);
        ASSERT_NE(want, 0xDEADBEEFu) << "the caps claim a factor the model does not know";
        ASSERT_EQ(Hex(px[x]), Hex(want)) << "source " << Hex(kSources[x]) << " over "
                                         << Hex(kDests[x]);
      }
      ++pairs;
    }
  }
  EXPECT_GE(pairs, 100);  // the ten factors the library's games use, both ways
}

TEST_F(RasterRules, BlendOperations) {
  UseAlphaTarget(8, 1);
  IDirect3DTexture8* t = MakeTexture(8, 1, kSources);
  SelectTexture();
  ASSERT_TRUE(Caps().PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
  struct Case {
    DWORD op;
    double (*model)(double s, double d);  // s and d already times their factors
    bool factors;                         // MIN and MAX ignore the factors
  } cases[] = {
      {D3DBLENDOP_ADD, [](double s, double d) { return s + d; }, true},
      {D3DBLENDOP_SUBTRACT, [](double s, double d) { return s - d; }, true},
      {D3DBLENDOP_REVSUBTRACT, [](double s, double d) { return d - s; }, true},
      {D3DBLENDOP_MIN, [](double s, double d) { return std::min(s, d); }, false},
      {D3DBLENDOP_MAX, [](double s, double d) { return std::max(s, d); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.op);
    PaintRow(kDests);
    // MIN and MAX run with these factors set as well, which is what proves that they ignore them.
    SetBlend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    ASSERT_EQ(dev->SetRenderState(D3DRS_BLENDOP, c.op), D3D_OK);
    DrawTexture(t, 8, 1);
    auto px = TargetPixels();
    for (size_t x = 0; x < kSources.size(); ++x) {
      uint32_t s = kSources[x], d = kDests[x], ch[4];
      for (int k = 0; k < 4; ++k) {
        double fs = c.factors ? (s >> 24) / 255.0 : 1, fd = c.factors ? 1 - (s >> 24) / 255.0 : 1;
        // The rounding also clamps, so a negative difference becomes 0. For the first pair's
        // green, 64 and 128 become 32.1 and 63.7 after their factors: SUBTRACT gives 0 and
        // REVSUBTRACT 32, while MIN takes the plain 64.
        ch[k] = Round255(c.model(Ch(s, k) * fs, Ch(d, k) * fd));
      }
      ASSERT_EQ(Hex(px[x]), Hex(Argb(ch))) << "source " << Hex(s) << " over " << Hex(d);
    }
  }
}

TEST_F(RasterRules, TargetsWithoutAlphaBlendAsOpaque) {
  // The back buffer is X8R8G8B8: its alpha reads as 255 and stays 255.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00406080, 1.0f, 0), D3D_OK);
  IDirect3DTexture8* t = MakeTexture(1, 1, {0x80FFFFFF});
  SelectTexture();
  // These factors depend on the target's alpha alone. Read as 255, it gives the source a weight of
  // 0 and the target a weight of 1, so nothing changes. Read as the 00 it was cleared with, it
  // would let the source replace the target.
  SetBlend(true, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA);
  DrawTexture(t, 1, 1);
  EXPECT_EQ(Hex(TargetPixels()[0]), Hex(BlendModel(D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA,
                                                   0x80FFFFFF, 0xFF406080)));
  // The literal value checks the same pixel without the model, so an error in the model's alpha
  // factors could not hide one in the device.
  EXPECT_EQ(TargetPixels()[0], 0xFF406080u);
}

TEST_F(RasterRules, ColorWriteEnableKeepsMaskedChannels) {
  UseAlphaTarget(1, 1);
  ASSERT_TRUE(Caps().PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE);
  IDirect3DTexture8* t = MakeTexture(1, 1, {0x11223344});
  SelectTexture();
  // The channels named in the mask come from the texel 11223344 and the rest from the clear colour
  // AABBCCDD. Red alone therefore gives AA22CCDD, and a mask of 0 leaves the target as it was.
  struct Case {
    DWORD mask;
    uint32_t want;
  } cases[] = {{D3DCOLORWRITEENABLE_RED, 0xAA22CCDD},
               {D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE, 0xAABB3344},
               {D3DCOLORWRITEENABLE_ALPHA, 0x11BBCCDD},
               {0, 0xAABBCCDD}};
  for (const Case& c : cases) {
    // The mask of the case before is still set during this clear. It covers just the channels that
    // case wrote, so the target returns to AABBCCDD whether or not the clear obeys it.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xAABBCCDD, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORWRITEENABLE, c.mask), D3D_OK);
    DrawTexture(t, 1, 1);
    EXPECT_EQ(Hex(TargetPixels()[0]), Hex(c.want)) << "mask " << c.mask;
  }
}

}  // namespace
