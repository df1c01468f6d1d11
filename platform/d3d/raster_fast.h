// The fast span fills' kernels, one table per instruction set. The SSE2,
// SSSE3 and AVX2 tables live in files compiled with their own flags, so this header
// holds declarations only: an inline function defined here and compiled with
// AVX2 could be picked by the linker for callers on processors without it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::platform::d3d {
struct PixelBuffer;
struct ClipRect;
struct RasterState;
struct Vertex;
struct TriangleSetup;
}  // namespace kiv::platform::d3d

namespace kiv::platform::d3d::fast {

// A fan of two triangles, (q[1], q[2], q[0]) and (q[2], q[3], q[0]), that is
// an axis-aligned rectangle of one colour whose halves have the same texture
// planes: drawn with one fast span a row instead of two, giving the pixels
// the two triangles give. False, with nothing drawn, for any other quad or
// a state no fast span covers. Sprites and images are drawn as such quads.
bool DrawAxisQuad(const PixelBuffer& target, const ClipRect& clip, const RasterState& state,
                  const Vertex q[4]);
// The same for any fan of two that is a strictly convex one-colour quad whose
// halves have the same texture planes (turned and scaled sprites too):
// DrawAxisQuad's rectangles, else one span a row between the outer edges.
bool DrawFanQuad(const PixelBuffer& target, const ClipRect& clip, const RasterState& state,
                 const Vertex q[4]);

// What a textured span samples from, resolved for one row.
struct FetchArgs {
  const uint32_t* pixels;
  int pitch;              // in texels
  int width, height;
  int wrapU, wrapV;       // 1: wrap (power-of-two size, masked), 0: clamp
  float fw, fh;           // width and height as floats
  float ub, udx, vb, vdx; // coordinate at pixel x of the row: ub + udx * x
};

// An untextured Gouraud span: channel values base + dx * x (b, g, r, a), then
// the channels the stage sets to white or-ed in.
struct ShadeArgs {
  float base[4];
  float dx[4];
  uint32_t orMask;
};

using ModulateFn = void (*)(uint32_t* out, const uint32_t* in, int n, uint32_t m);
using BlendFn = void (*)(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
using FetchFn = void (*)(const FetchArgs& a, int x, int n, uint32_t* out);
using ShadeFn = void (*)(const ShadeArgs& a, int x, int n, uint32_t* out);
// Where the source rows of a rows blend are: a table of one pointer a row,
// or, with no table, rows `pitch` texels apart from `first`.
struct SourceRows {
  const uint32_t* const* table;
  const uint32_t* first;
  ptrdiff_t pitch;
};
// Rows of n pixels, pitch apart in dst, each from its own source row, the
// source times m channel by channel first (m all ones: as it is); with
// keepClear, pixels whose source alpha is 0 are left as they are.
using BlendRowsFn = void (*)(uint32_t* dst, ptrdiff_t pitch, const SourceRows& src, int n,
                             int rows, uint32_t m, uint32_t alphaOr, bool keepClear);
// out[i] = FloorToInt((c + dy * float(y0 + i)) * scale), operation for
// operation: the texel rows of count pixel rows.
using RowFloorsFn = void (*)(float c, float dy, float scale, int y0, int count, int* out);
// The texel rows of count pixel rows (as RowFloorsFn, scale the texture's
// height), addressed (wrap: by mask, power-of-two height; else clamped) and
// made pointers: out[i] = base + row * pitch.
using RowPointersFn = void (*)(float c, float dy, int height, int wrap, int y0, int count,
                               const uint32_t* base, int pitch, const uint32_t** out);

// The rows of a turned or scaled quad, point sampled, times m and blended in
// one pass: row y0 + r covers target pixels [lo[r], hi[r]), its texture
// coordinates those the point span computes (base uc + udy * y and vc + vdy
// * y, then tex's steps; tex's ub and vb are not read). With keepClear,
// pixels whose source alpha is 0 are left as they are.
struct AffineRows {
  FetchArgs tex;
  float uc, udy, vc, vdy;
  uint32_t* target;  // row 0 of the target
  ptrdiff_t pitch;   // in pixels
  int width;         // of the target: its rows' pixels past the spans may be
                     // read and written back as they are
  int y0, rows;
  const int *lo, *hi;
  uint32_t m, alphaOr;
  bool keepClear;
};
using PointRowsFn = void (*)(const AffineRows& a);

// The blends the fast fills do, as the kernel tables index them:
// AdditiveAlpha adds the source times its own alpha (its alpha too).
enum class Blend { Opaque, Translucent, Additive, AdditiveAlpha, Count };
constexpr int kBlends = int(Blend::Count);

struct BlendKernels {
  BlendFn plain;
  // Under an alpha test that passes alpha above 0: pixels whose source alpha
  // is 0 are left as they are, alpha byte included.
  BlendFn keepClear;
  BlendRowsFn rows;  // null: row by row with the others
};

// The kernels of one instruction-set level.
struct Kernels {
  ModulateFn modulate;
  FetchFn point, bilinear;
  ShadeFn shade;
  BlendKernels blend[kBlends];  // by Blend
  RowFloorsFn rowFloors;
  RowPointersFn rowPointers;  // null: rowFloors, then row by row
  // By Blend; null: a point span a row. Last, with a default, so that a
  // table written before it need not name it.
  PointRowsFn pointRows[kBlends] = {};
};

// The level to start at: KIV_SIMD's (scalar, sse2, ssse3, avx2) when the processor
// has it, else the best it has.
int SimdLevelFromEnvironment();

extern const Kernels kScalar;
extern const Kernels kSse2;
extern const Kernels kSsse3;  // SSSE3 and SSE4.1
extern const Kernels kAvx2;

// The plain kernels, also used for the last pixels of the vector ones.
void ModulateC(uint32_t* out, const uint32_t* in, int n, uint32_t m);
void OpaqueC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void TranslucentC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void AdditiveC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void TranslucentKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void AdditiveKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void AdditiveAlphaC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void AdditiveAlphaKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void OpaqueKeepClearC(uint32_t* dst, const uint32_t* src, int n, uint32_t alphaOr);
void RowFloorsC(float c, float dy, float scale, int y0, int count, int* out);
void PointC(const FetchArgs& a, int x, int n, uint32_t* out);
void BilinearC(const FetchArgs& a, int x, int n, uint32_t* out);
void ShadeC(const ShadeArgs& a, int x, int n, uint32_t* out);

// The blend of the span, when it is the point-sampled one for turned and
// scaled textures; false for any other.
bool IsPointAffineSpan(void (*span)(const PixelBuffer&, const RasterState&, const TriangleSetup&,
                                    int, int, int),
                       Blend* blend);

// Which fast fill the triangles took, counted for the tests (which must see
// that the path they compare with the reference was really taken).
enum class Kind { Solid, Shaded, PointAxis, PointAffine, Bilinear, Sampled, Quad, Count };
uint64_t ChosenCount(Kind kind);
void ResetChosenCounts();

}  // namespace kiv::platform::d3d::fast
