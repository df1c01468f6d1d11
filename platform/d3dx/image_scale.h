// Stretching 32-bit ARGB pixels between rectangles for the D3DX loaders.
#pragma once

#include <kiv/platform/windef.h>

#include <cstdint>

namespace kiv::platform::d3dx {

struct ConstPixelView {
  const uint8_t* bits = nullptr;  // first pixel of the rectangle
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes from one line to the next
  uint32_t At(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(bits + ptrdiff_t(y) * pitch)[x];
  }
};

struct PixelView {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  uint32_t* Line(int y) const { return reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * pitch); }
};

enum class ScaleFilter { None, Point, Linear, Box };

// The filter of a D3DX_FILTER_* value (low byte; the dither and wrap bits do
// not change the picture here). Triangle is taken as box; D3DX_DEFAULT as box.
ScaleFilter ScaleFilterFromFlags(DWORD flags);

// Fills all of `dst` from all of `src`. None copies without scaling: the
// overlap at the top-left, transparent black beyond the source. The others
// stretch the source over the destination, sampling at pixel centres.
void StretchPixels(const ConstPixelView& src, const PixelView& dst, ScaleFilter filter);

}  // namespace kiv::platform::d3dx
