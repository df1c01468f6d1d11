// A small ARGB canvas for the font engine's tests: draw, then look at the ink.
#pragma once

#include <kiv/platform/wingdi_font.h>

#include "font_engine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fonttest {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right, bottom exclusive
  bool empty() const { return right <= left || bottom <= top; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Canvas {
  Canvas(int w, int h, uint32_t fill = 0xFF000000);
  int width, height;
  std::vector<uint32_t> px;
  kiv::platform::gdi::PixelTarget target();
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
  // Pixels whose green channel differs from the fill's (text is drawn white
  // or green in these tests).
  Box Ink() const;
  Box InkIn(const Box& area) const;
  int CountInk() const;
  bool SavePng(const std::filesystem::path& p) const;
  static bool LoadPng(const std::filesystem::path& p, Canvas& out);
  uint32_t fill;
};

LOGFONTA MakeLogFont(int height, const char* face = "", int weight = 0, int italic = 0,
                     int underline = 0, int strikeOut = 0, int escapement = 0,
                     int quality = ANTIALIASED_QUALITY);

std::shared_ptr<kiv::platform::gdi::Font> Acquire(const LOGFONTA& lf);

// Draws with the font into the canvas; returns DrawText's result.
int Draw(kiv::platform::gdi::Font& f, Canvas& c, const char* text, RECT r, UINT format,
         uint32_t color = 0xFFFFFFFF, int count = -1);

// The size DT_CALCRECT reports for the text.
RECT Measure(kiv::platform::gdi::Font& f, const char* text, UINT format = 0, int width = 10000);

// How a picture differs from a golden line of the same size, by the green
// channel (the lines are white or green on black).
struct GoldenDiff {
  double mean = 0;  // mean difference in levels a pixel
  int far = 0;      // pixels off by more than 64 levels
  Box got, want;    // the ink of each
};
GoldenDiff CompareWithGolden(const Canvas& got, const Canvas& want);

// Compares `got` with tests/data/text/<file> within the golden lines'
// tolerance (see golden_test.cpp); KIV_UPDATE_GOLDEN=1 writes it instead.
// A failing picture is written to failed_<file> in the working folder.
void ExpectLikeGolden(const Canvas& got, const std::string& file);
constexpr int kGoldenFarPixels = 16;

}  // namespace fonttest
