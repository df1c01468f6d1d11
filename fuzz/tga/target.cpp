// The Targa reader of ours, on whatever the probe takes for a Targa header.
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
  if (FAILED(ProbeImage(bytes, header)) || header.fileFormat != FileFormat::Tga) return 0;
  if (FAILED(CheckLimits(header, DecodeLimits{}))) return 0;
  std::vector<uint32_t> pixels;
  if (SUCCEEDED(DecodeTga(bytes, header, pixels)) &&
      pixels.size() != size_t(header.width) * header.height)
    __builtin_trap();
  return 0;
}
