// Bitmap files and headerless DIBs: the whole decode, and our own reader of
// bit-field bitmaps on every such file.
#include "fuzz_support.h"

#include "platform/d3dx/image_decode.h"
#include "platform/d3dx/image_formats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kiv::platform::d3dx;
  std::span<const uint8_t> bytes(data, size);
  ImageHeader header;
  if (FAILED(ProbeImage(bytes, header))) return 0;
  if (header.fileFormat != FileFormat::Bmp && header.fileFormat != FileFormat::Dib) return 0;
  // A successful decode must give exactly one element per pixel. The size_t cast comes before the
  // multiplication, so the product is not formed in a narrower type.
  DecodedImage image;
  if (SUCCEEDED(DecodeImage(bytes, DecodeLimits{}, image)) &&
      image.pixels.size() != size_t(image.header.width) * image.header.height)
    __builtin_trap();
  // The reader is called directly here and gets no limits of its own, so the header's size is
  // checked first; otherwise a tiny input could ask for a huge pixel buffer.
  if (header.fileFormat == FileFormat::Bmp && SUCCEEDED(CheckLimits(header, DecodeLimits{}))) {
    std::vector<uint32_t> pixels;
    if (SUCCEEDED(DecodeBitfieldBmp(bytes, header, pixels)) &&
        pixels.size() != size_t(header.width) * header.height)
      __builtin_trap();
  }
  return 0;
}
