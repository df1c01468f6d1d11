// Text layout and drawing with random text, rectangles, formats and fonts:
// the direct draw, the kept-line draw and the measuring pass.
#include "fuzz_support.h"

#include "font_engine.h"

#include <kiv/platform/wingdi_font.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivfuzz::Reader in(data, size);
  static const char* const kFaces[] = {"MS Gothic", "Arial", "Times New Roman", "MS Mincho"};
  LOGFONTA lf{};
  uint8_t face = in.Take<uint8_t>();
  std::strcpy(lf.lfFaceName, kFaces[face % 4]);
  // Sizes within a screen's reach keep each run fast; larger ones are cut
  // to the same bound by the engine anyway.
  lf.lfHeight = in.Take<int8_t>();
  lf.lfEscapement = in.Take<int16_t>();
  uint8_t style = in.Take<uint8_t>();
  lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style >> 1) & 1;
  lf.lfUnderline = (style >> 2) & 1;
  lf.lfStrikeOut = (style >> 3) & 1;
  lf.lfQuality = (style & 16) ? NONANTIALIASED_QUALITY : ANTIALIASED_QUALITY;
  UINT format = in.Take<uint32_t>();
  RECT r;
  r.left = in.Take<int32_t>();
  r.top = in.Take<int32_t>();
  r.right = in.Take<int32_t>();
  r.bottom = in.Take<int32_t>();
  int count = in.Take<int16_t>();
  bool cached = (style & 32) != 0;
  std::string text = in.Rest();
  auto font = kiv::platform::gdi::AcquireFont(lf);
  if (!font) return 0;
  static uint32_t pixels[80 * 60];
  kiv::platform::gdi::PixelTarget target{pixels, 80, 60, 80 * 4};
  if (count >= 0 && size_t(count) > text.size()) count = int(text.size());
  RECT a = r, b = r, c = r;
  kiv::platform::gdi::DrawTextUtf8(*font, text.c_str(), count, &a, format, 0xFFFFFFFF, &target);
  kiv::platform::gdi::DrawTextUtf8(*font, text.c_str(), count, &b, format | DT_CALCRECT, 0xFFFFFFFF, &target);
  if (cached) {
    // Twice: the second draw is the one that keeps the line.
    kiv::platform::gdi::DrawTextCached(*font, text.c_str(), count, &c, format, 0x80FF8000, &target);
    c = r;
    kiv::platform::gdi::DrawTextCached(*font, text.c_str(), count, &c, format, 0x80FF8000, &target);
  }
  return 0;
}
