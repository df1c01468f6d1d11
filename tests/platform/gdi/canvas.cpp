/*
 * Draws text through the font engine into a memory picture and measures or compares the result.
 * MakeLogFont and Acquire supply a font, Draw renders it into a Canvas through a PixelTarget that
 * points at the canvas's own pixels, and the ink functions find what changed from the fill.
 * ExpectLikeGolden ties this together: it loads a stored PNG and checks the new picture against
 * it, or writes the PNG when asked to. Ink and differences are judged by the green channel alone.
 */
#include "canvas.h"

#include "kiv_test.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fonttest {

Canvas::Canvas(int w, int h, uint32_t f)
    : width(w), height(h), px(size_t(w) * size_t(h), f), fill(f) {}

kiv::platform::gdi::PixelTarget Canvas::target() {
  return kiv::platform::gdi::PixelTarget{px.data(), width, height, width * 4};
}

// Starts from an inverted box so that the first ink pixel sets every side: one at (3, 5) gives 3,
// 5, 4, 6. Without ink the box stays inverted and empty() is true.
Box Canvas::InkIn(const Box& a) const {
  Box b{a.right, a.bottom, a.left, a.top};
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x)
      if (((at(x, y) ^ fill) & 0x0000FF00) != 0) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

Box Canvas::Ink() const { return InkIn(Box{0, 0, width, height}); }

int Canvas::CountInk() const {
  int n = 0;
  for (uint32_t p : px) n += ((p ^ fill) & 0x0000FF00) != 0;
  return n;
}

bool Canvas::SavePng(const std::filesystem::path& p) const {
  // The surface borrows the canvas's pixels instead of copying them, so it must not outlive them;
  // saving only reads, hence the const_cast.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(px.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return false;
  const bool ok = IMG_SavePNG(s, p.string().c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

bool Canvas::LoadPng(const std::filesystem::path& p, Canvas& out) {
  SDL_Surface* s = IMG_Load(p.string().c_str());
  if (!s) return false;
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!c) return false;
  // Keeps the fill the caller gave, as a PNG carries none; ink in the loaded picture is judged
  // against it.
  out = Canvas(c->w, c->h, out.fill);
  // Copied row by row because a surface's pitch may be wider than its pixels.
  for (int y = 0; y < c->h; ++y)
    std::memcpy(&out.px[size_t(y) * size_t(c->w)],
                static_cast<const unsigned char*>(c->pixels) + y * c->pitch, size_t(c->w) * 4);
  SDL_FreeSurface(c);
  return true;
}

LOGFONTA MakeLogFont(int height, const char* face, int weight, int italic, int underline,
                     int strikeOut, int escapement, int quality) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfEscapement = lf.lfOrientation = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = BYTE(quality);
  // The last byte stays zero from the initialiser, so a name cut to fit is still terminated.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

std::shared_ptr<kiv::platform::gdi::Font> Acquire(const LOGFONTA& lf) { return kiv::platform::gdi::AcquireFont(lf); }

int Draw(kiv::platform::gdi::Font& f, Canvas& c, const char* text, RECT r, UINT format, uint32_t color,
         int count) {
  auto t = c.target();
  return kiv::platform::gdi::DrawTextUtf8(f, text, count, &r, format, color, &t);
}

RECT Measure(kiv::platform::gdi::Font& f, const char* text, UINT format, int width) {
  RECT r{0, 0, width, 10000};
  // DT_CALCRECT only adjusts the rectangle, so no target is needed.
  kiv::platform::gdi::DrawTextUtf8(f, text, -1, &r, format | DT_CALCRECT, 0xFFFFFFFF, nullptr);
  return r;
}

GoldenDiff CompareWithGolden(const Canvas& got, const Canvas& want) {
  GoldenDiff d;
  d.got = got.Ink();
  d.want = want.Ink();
  // Pictures of different size get the worst score and return before the loop, which would index
  // both by one size.
  if (got.width != want.width || got.height != want.height) {
    d.mean = 255;
    d.far = int(got.px.size());
    return d;
  }
  double sum = 0;
  for (size_t i = 0; i < got.px.size(); ++i) {
    const int diff = std::abs(int((got.px[i] >> 8) & 0xFF) - int((want.px[i] >> 8) & 0xFF));
    sum += diff;
    d.far += diff > 64;
  }
  d.mean = sum / double(got.px.size());
  return d;
}

void ExpectLikeGolden(const Canvas& got, const std::string& file) {
  const auto path = kivtest::DataDir() / "text" / file;
  // Only a value starting with 1 rewrites the stored picture, and then nothing is compared.
  if (const char* u = std::getenv("KIV_UPDATE_GOLDEN"); u && *u == '1') {
    ASSERT_TRUE(got.SavePng(path));
    return;
  }
  Canvas want(1, 1, 0xFF000000);
  ASSERT_TRUE(Canvas::LoadPng(path, want)) << path;
  ASSERT_EQ(want.width, got.width) << file;
  ASSERT_EQ(want.height, got.height) << file;
  const GoldenDiff d = CompareWithGolden(got, want);
  EXPECT_LE(d.mean, 3.0) << file;
  EXPECT_LE(d.far, kGoldenFarPixels) << file;
  EXPECT_NEAR(d.got.left, d.want.left, 1) << file;
  EXPECT_NEAR(d.got.right, d.want.right, 1) << file;
  EXPECT_NEAR(d.got.top, d.want.top, 1) << file;
  EXPECT_NEAR(d.got.bottom, d.want.bottom, 1) << file;
  if (::testing::Test::HasFailure()) got.SavePng(std::string("failed_") + file);
}

}  // namespace fonttest
