// Font files: added for the process with AddFontResourceExA, their families
// listed, then a font made from the face and text drawn with it at a cell
// height and at an em size.
#include "fuzz_support.h"

#include "platform/gdi/font_internal.h"

#include <kiv/platform/wingdi_font.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kivfuzz::WriteInput(data, size, ".ttf");
  if (AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr) > 0) {
    kiv::platform::gdi::RegisteredFamilies(path.c_str());
    RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr);
  }
  static uint32_t pixels[96 * 40];
  kiv::platform::gdi::PixelTarget target{pixels, 96, 40, 96 * 4};
  for (LONG height : {14, -20}) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = height < 0 ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = height < 0;
    kiv::platform::gdi::FaceChoice choice;
    choice.primary.path = path;
    kiv::platform::gdi::Font font(lf, std::move(choice));
    if (!font.ok()) return 0;
    RECT r{0, 0, 96, 40};
    kiv::platform::gdi::DrawTextUtf8(font, "Ag\xE6\xBC\xA2 y", -1, &r, DT_WORDBREAK, 0xFFFFFFFF, &target);
  }
  return 0;
}
