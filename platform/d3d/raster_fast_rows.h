// The loops over the rows of a rows blend, shared by the vector levels'
// kernels: included only by their files, each of which is built with its own
// instruction set, so everything here is in an unnamed namespace (each
// file's copy is its own and no linker can pick another level's) and is
// inlined into the level's own kernels.
#pragma once

#include "raster_fast.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kiv::platform::d3d::fast {
namespace {

// body(out, in) for each row: the target row and its source row.
template <class Body>
[[gnu::always_inline]] inline void ForEachRow(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src,
                                              int rows, Body body) {
  // Held here: the stores to the target could otherwise be the source
  // rows' description, to be read again every row.
  const uint32_t* const* table = src.table;
  const uint32_t* from = src.first;
  const ptrdiff_t step = src.pitch;
  for (int r = 0; r < rows; ++r, from += step) body(dst + r * pitch, table ? table[r] : from);
}

// Rows of 16, 32 or 64 pixels, the sprites' usual widths, by a loop of a
// known length of group8(out, in), eight pixels each; rows of any other
// width by row(out, in, n). For a light blend the row's own loop is much of
// its cost.
template <class Group8, class Row>
[[gnu::always_inline]] inline void RowsBySpriteWidth(uint32_t* dst, ptrdiff_t pitch,
                                                     const SourceRows& src, int n, int rows,
                                                     Group8 group8, Row row) {
  auto fixed = [&](auto groups) {
    ForEachRow(dst, pitch, src, rows, [&](uint32_t* out, const uint32_t* in) {
#pragma GCC unroll 8
      for (int g = 0; g < decltype(groups)::value; ++g) group8(out + 8 * g, in + 8 * g);
    });
  };
  switch (n) {
    case 16: return fixed(std::integral_constant<int, 2>());
    case 32: return fixed(std::integral_constant<int, 4>());
    case 64: return fixed(std::integral_constant<int, 8>());
    default:
      return ForEachRow(dst, pitch, src, rows,
                        [&](uint32_t* out, const uint32_t* in) { row(out, in, n); });
  }
}

// A rows blend picked by its form: Of<kMod, kOr, kKeep>::Run for the source
// times a colour or not, the target's missing alpha set or not, clear
// pixels kept or not.
using FormRowsFn = void (*)(uint32_t*, ptrdiff_t, const SourceRows&, int, int, uint32_t, uint32_t);
template <template <bool, bool, bool> class Of>
void RowsByForm(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n, int rows, uint32_t m,
                uint32_t alphaOr, bool keepClear) {
  static constexpr FormRowsFn table[8] = {
      Of<false, false, false>::Run, Of<false, false, true>::Run, Of<false, true, false>::Run,
      Of<false, true, true>::Run,   Of<true, false, false>::Run, Of<true, false, true>::Run,
      Of<true, true, false>::Run,   Of<true, true, true>::Run};
  const int form = (m != 0xFFFFFFFFu) * 4 + (alphaOr != 0) * 2 + keepClear;
  table[form](dst, pitch, src, n, rows, m, alphaOr);
}

}  // namespace
}  // namespace kiv::platform::d3d::fast
