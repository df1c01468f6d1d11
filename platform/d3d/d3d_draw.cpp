// What the device draws: clears, primitives of pre-transformed vertices, the
// sprite's quads and presentation into the window.
#include "d3d_device.h"

#include "faults_internal.h"
#include "raster_fast.h"
#include "raster_workers.h"
#include "sdl_platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kiv::platform::d3d {

namespace {

// Clears and presents touch every pixel of the frame: four at a time (the
// compiler leaves these loops scalar at the build's optimisation level).
void FillRow(uint32_t* out, int n, uint32_t colour) {
  int x = 0;
#if defined(__SSE2__)
  __m128i c = _mm_set1_epi32(int(colour));
  for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), c);
#endif
  for (; x < n; ++x) out[x] = colour;
}

void CopyOpaqueRow(uint32_t* out, const uint32_t* in, int n) {
  int x = 0;
#if defined(__SSE2__)
  __m128i a = _mm_set1_epi32(int(0xFF000000u));
  for (; x + 4 <= n; x += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(p, a));
  }
#endif
  for (; x < n; ++x) out[x] = in[x] | 0xFF000000u;
}

}  // namespace
namespace {

constexpr UINT kMaxPrimitives = 0xFFFFF;

bool VertexCount(D3DPRIMITIVETYPE type, UINT prims, UINT* out) {
  switch (type) {
    case D3DPT_TRIANGLELIST: *out = prims * 3; return true;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: *out = prims + 2; return true;
    case D3DPT_POINTLIST: *out = prims; return true;
    case D3DPT_LINELIST: *out = prims * 2; return true;
    case D3DPT_LINESTRIP: *out = prims + 1; return true;
    default: return false;
  }
}

// What a draw reads: every vertex but the last `stride` apart, of the last
// what the format holds.
size_t BytesRead(D3DPRIMITIVETYPE type, UINT count, UINT stride, const VertexLayout& layout) {
  UINT n = 0;
  VertexCount(type, count, &n);
  return size_t(n - 1) * stride + layout.size;
}

float ReadFloat(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

uint32_t ReadWord(const BYTE* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

}  // namespace

RasterState Device::ResolveState(TextureImage* image) const {
  RasterState st;
  st.blend = m_rs[D3DRS_ALPHABLENDENABLE] != 0;
  st.srcBlend = m_rs[D3DRS_SRCBLEND];
  st.destBlend = m_rs[D3DRS_DESTBLEND];
  st.blendOp = m_rs[D3DRS_BLENDOP];
  st.alphaTest = m_rs[D3DRS_ALPHATESTENABLE] != 0;
  st.alphaRef = m_rs[D3DRS_ALPHAREF];
  st.alphaFunc = m_rs[D3DRS_ALPHAFUNC];
  st.cullMode = m_rs[D3DRS_CULLMODE];
  st.shadeMode = m_rs[D3DRS_SHADEMODE];
  st.colorWrite = m_rs[D3DRS_COLORWRITEENABLE] & 0xF;
  st.textureFactor = m_rs[D3DRS_TEXTUREFACTOR];
  const auto& t = m_tss[0];
  st.stage.colorOp = t[D3DTSS_COLOROP];
  st.stage.colorArg1 = t[D3DTSS_COLORARG1];
  st.stage.colorArg2 = t[D3DTSS_COLORARG2];
  st.stage.alphaOp = t[D3DTSS_ALPHAOP];
  st.stage.alphaArg1 = t[D3DTSS_ALPHAARG1];
  st.stage.alphaArg2 = t[D3DTSS_ALPHAARG2];
  st.stage.addressU = t[D3DTSS_ADDRESSU];
  st.stage.addressV = t[D3DTSS_ADDRESSV];
  st.stage.borderColor = t[D3DTSS_BORDERCOLOR];
  st.stage.magFilter = t[D3DTSS_MAGFILTER];
  st.stage.minFilter = t[D3DTSS_MINFILTER];
  if (image && m_textures[0]) {
    *image = m_textures[0]->Level(0)->Image();
    st.texture = image;
  } else if (image) {
    // A stage with no texture passes the current colour and alpha on (on
    // stage 0 the diffuse ones) wherever its operation would read the
    // texture; the fills then see no texture argument.
    auto untextured = [](DWORD& op, DWORD& a1, DWORD& a2) {
      auto texture = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
      bool reads = op == D3DTOP_SELECTARG1   ? texture(a1)
                   : op == D3DTOP_SELECTARG2 ? texture(a2)
                   : op == D3DTOP_DISABLE    ? false
                                             : texture(a1) || texture(a2) ||
                                                   op == D3DTOP_BLENDTEXTUREALPHA ||
                                                   op == D3DTOP_BLENDTEXTUREALPHAPM;
      if (reads) op = D3DTOP_SELECTARG1, a1 = D3DTA_CURRENT;
    };
    untextured(st.stage.colorOp, st.stage.colorArg1, st.stage.colorArg2);
    untextured(st.stage.alphaOp, st.stage.alphaArg1, st.stage.alphaArg2);
  }
  return st;
}

ClipRect Device::Clip() const {
  ClipRect c{int(m_viewport.X), int(m_viewport.Y), int(m_viewport.X + m_viewport.Width),
             int(m_viewport.Y + m_viewport.Height)};
  c.right = std::min(c.right, int(m_renderTarget->Width()));
  c.bottom = std::min(c.bottom, int(m_renderTarget->Height()));
  return c;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float,
                      DWORD) {
  if (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
  if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;  // no depth buffer
  if (!(flags & D3DCLEAR_TARGET)) return D3DERR_INVALIDCALL;
  std::lock_guard lock(m_shared->mutex);
  // Rectangles without a count clear nothing; a count without rectangles
  // clears the whole viewport.
  if (m_lost || (rects && count == 0)) return D3D_OK;
  if (!FormatHasAlpha(m_renderTarget->Format())) color |= 0xFF000000u;
  ClipRect vp = Clip();
  UINT n = rects ? count : 1;
  // A clear of the whole target: a new target stays as it is (all zero, to
  // be written when first reached) when cleared to zero, and is not zeroed
  // first when cleared to another colour.
  bool whole = vp.left == 0 && vp.top == 0 && vp.right == int(m_renderTarget->Width()) &&
               vp.bottom == int(m_renderTarget->Height()) &&
               (!rects || (n == 1 && rects[0].x1 <= 0 && rects[0].y1 <= 0 &&
                           rects[0].x2 >= vp.right && rects[0].y2 >= vp.bottom));
  if (whole && m_renderTarget->ZeroPending()) {
    if (color == 0) return D3D_OK;
    m_renderTarget->WillOverwrite();
  }
  PixelBuffer t = m_renderTarget->BufferKeepingBounds();
  // With several threads the clear is recorded with the draws after it.
  const bool defer = RasterThreads() > 1;
  // A clear to zero has only the part that is not zero yet to write; one
  // that takes in all of that part leaves the whole target zero.
  const RECT written = m_renderTarget->Written();
  bool allZero = false;
  for (UINT i = 0; i < n; ++i) {
    ClipRect r = vp;
    if (rects) {
      // Compared in 64 bits: rectangles far outside the target must not wrap.
      r.left = int(std::max<int64_t>(rects[i].x1, vp.left));
      r.top = int(std::max<int64_t>(rects[i].y1, vp.top));
      r.right = int(std::min<int64_t>(rects[i].x2, vp.right));
      r.bottom = int(std::min<int64_t>(rects[i].y2, vp.bottom));
    }
    if (r.left >= r.right || r.top >= r.bottom) continue;
    if (color == 0) {
      allZero = allZero || (r.left <= written.left && r.top <= written.top &&
                            r.right >= written.right && r.bottom >= written.bottom);
      r.left = std::max(r.left, int(written.left));
      r.top = std::max(r.top, int(written.top));
      r.right = std::min(r.right, int(written.right));
      r.bottom = std::min(r.bottom, int(written.bottom));
      if (r.left >= r.right || r.top >= r.bottom) continue;
    } else {
      m_renderTarget->AddWritten(RECT{r.left, r.top, r.right, r.bottom});
    }
    if (defer && DeferFill(r, uint32_t(color), t)) continue;
    FinishDrawsBeforeImmediate();
    for (int y = r.top; y < r.bottom; ++y)
      FillRow(t.pixels + ptrdiff_t(y) * t.pitch + r.left, r.right - r.left, uint32_t(color));
  }
  if (allZero) m_renderTarget->SetWritten(RECT{});
  m_renderTarget->MarkModified();
  return D3D_OK;
}

HRESULT Device::CheckDraw(D3DPRIMITIVETYPE type, UINT count) {
  UINT vertices;
  if (count == 0 || count > kMaxPrimitives || !VertexCount(type, count, &vertices))
    return D3DERR_INVALIDCALL;
  if (!m_inScene) return D3DERR_INVALIDCALL;
  if (m_fvf == 0) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  if (auto hr = kiv::platform::TakeFault("DrawPrimitiveUP")) return *hr;
  std::lock_guard lock(m_shared->mutex);
  HRESULT hr = D3D_OK;
  // No primitives: nothing drawn, and no vertex read.
  if (count != 0) {
    if (hr = CheckDraw(type, count); FAILED(hr)) return hr;
    VertexLayout layout;
    LayoutOf(m_fvf, &layout);
    if (!data || stride < layout.size) return D3DERR_INVALIDCALL;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    TraceDraw("DrawPrimitiveUP", type, count, bytes, BytesRead(type, count, stride, layout), stride);
    if (!m_lost) hr = DrawVertices(type, count, bytes, stride, layout);
  }
  // A draw from memory takes stream 0's place, which is left empty after it.
  if (m_stream) m_stream->Unhold(), m_stream = nullptr;
  m_streamStride = 0;
  return hr;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  if (auto hr = kiv::platform::TakeFault("DrawPrimitive")) return *hr;
  std::lock_guard lock(m_shared->mutex);
  if (HRESULT hr = CheckDraw(type, count); FAILED(hr)) return hr;
  VertexLayout layout;
  LayoutOf(m_fvf, &layout);
  if (!m_stream || m_stream->Locked() || m_streamStride < layout.size) return D3DERR_INVALIDCALL;
  UINT vertices = 0;
  VertexCount(type, count, &vertices);
  uint64_t end = (uint64_t(start) + vertices - 1) * m_streamStride + layout.size;
  if (end > m_stream->Length()) return D3DERR_INVALIDCALL;
  const BYTE* bytes = m_stream->Data() + uint64_t(start) * m_streamStride;
  TraceDraw("DrawPrimitive", type, count, bytes, BytesRead(type, count, m_streamStride, layout),
            m_streamStride);
  if (m_lost) return D3D_OK;
  return DrawVertices(type, count, bytes, m_streamStride, layout);
}

HRESULT Device::DrawVertices(D3DPRIMITIVETYPE type, UINT count, const BYTE* data, UINT stride,
                             const VertexLayout& layout) {
  if (!layout.transformed) {
    try {
      DrawUntransformed(type, count, data, stride, layout);
    } catch (const std::bad_alloc&) {  // the clip-space copy of a very large draw
      return E_OUTOFMEMORY;
    }
    return D3D_OK;
  }
  UINT n = 0;
  VertexCount(type, count, &n);
  UINT texIndex = m_tss[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
  // Sprites and quads, most draws, need no allocation.
  Vertex few[16];
  std::vector<Vertex> many;
  Vertex* v = few;
  if (n > std::size(few)) {
    many.resize(n);
    v = many.data();
  }
  for (UINT i = 0; i < n; ++i) {
    const BYTE* p = data + size_t(i) * stride;
    Vertex& o = v[i];
    o.x = ReadFloat(p);
    o.y = ReadFloat(p + 4);
    o.z = ReadFloat(p + 8);
    o.rhw = ReadFloat(p + 12);
    o.color = layout.diffuse >= 0 ? ReadWord(p + layout.diffuse) : 0xFFFFFFFFu;
    if (texIndex < layout.texCount) {
      o.u = ReadFloat(p + layout.texcoords + 8 * texIndex);
      o.v = ReadFloat(p + layout.texcoords + 8 * texIndex + 4);
    } else {
      o.u = o.v = 0.0f;
    }
  }
  TextureImage image;
  RasterState st = ResolveState(&image);
  DrawTriangles(type, count, v, st);
  return D3D_OK;
}

namespace {

// DrawBounds for a fan of two (a sprite's quad), its four corners at once:
// the same box, in integers. False, for the general way, when a corner is
// not finite or lies 2^22 or more out, where the float steps might round.
bool QuadBounds(const Vertex* v, const ClipRect& clip, RECT* out) {
#if defined(__SSE2__)
  const __m128 x = _mm_setr_ps(v[0].x, v[1].x, v[2].x, v[3].x);
  const __m128 y = _mm_setr_ps(v[0].y, v[1].y, v[2].y, v[3].y);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 limit = _mm_set1_ps(4194304.0f);
  // Not below the limit: too far out, infinite or not a number.
  const __m128 near = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x, magnitude), limit),
                                 _mm_cmplt_ps(_mm_and_ps(y, magnitude), limit));
  if (_mm_movemask_ps(near) != 0xF) return false;
  // Lows and highs of x and y, then (min x, min y, max x, max y).
  const __m128 xy01 = _mm_unpacklo_ps(x, y), xy23 = _mm_unpackhi_ps(x, y);  // x0 y0 x1 y1, x2 y2 x3 y3
  __m128 lo = _mm_min_ps(xy01, xy23), hi = _mm_max_ps(xy01, xy23);
  lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
  hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
  const __m128 box = _mm_movelh_ps(lo, hi);
  // Floor of the lows, ceiling of the highs: truncated, then a step down
  // where that went up, or up where it went down.
  const __m128i t = _mm_cvttps_epi32(box);
  const __m128 tf = _mm_cvtepi32_ps(t);
  const __m128i up = _mm_castps_si128(_mm_cmpgt_ps(tf, box)), down = _mm_castps_si128(_mm_cmplt_ps(tf, box));
  const __m128i lowLanes = _mm_setr_epi32(-1, -1, 0, 0);
  const __m128i rounded = _mm_add_epi32(_mm_add_epi32(t, _mm_and_si128(up, lowLanes)),
                                        _mm_andnot_si128(lowLanes, _mm_sub_epi32(_mm_setzero_si128(), down)));
  const __m128i edge = _mm_add_epi32(rounded, _mm_setr_epi32(-1, -1, 2, 2));
  alignas(16) int e[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(e), edge);
  // Within the clip as DrawBounds cuts: its low end below, its high end past.
  auto cut = [](int f, int low, int high) { return f < low ? low : f > high ? high : f; };
  *out = RECT{cut(e[0], clip.left, clip.right), cut(e[1], clip.top, clip.bottom), cut(e[2], clip.left, clip.right),
              cut(e[3], clip.top, clip.bottom)};
  return true;
#else
  (void)v, (void)clip, (void)out;
  return false;
#endif
}

}  // namespace

// Where a draw may write: the box round the vertices it uses, a pixel wider
// each way (filled triangles never leave it), within the clip; the whole clip
// for lines and points, and for vertices that are not finite.
RECT Device::DrawBounds(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const ClipRect& clip) const {
  if (type == D3DPT_TRIANGLEFAN && count == 2 && m_rs[D3DRS_FILLMODE] == D3DFILL_SOLID) {
    RECT quad;
    if (QuadBounds(v, clip, &quad)) return quad;
  }
  RECT all{clip.left, clip.top, clip.right, clip.bottom};
  bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
  if (!triangles || m_rs[D3DRS_FILLMODE] != D3DFILL_SOLID) return all;
  UINT n = 0;
  if (!VertexCount(type, count, &n) || n == 0) return all;
  float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
  for (UINT i = 1; i < n; ++i) {
    x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
    y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
  }
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) return all;
  auto cut = [](float f, int lo, int hi) { return f < float(lo) ? lo : f > float(hi) ? hi : int(f); };
  return RECT{cut(std::floor(x0) - 1, clip.left, clip.right), cut(std::floor(y0) - 1, clip.top, clip.bottom),
              cut(std::ceil(x1) + 2, clip.left, clip.right), cut(std::ceil(y1) + 2, clip.top, clip.bottom)};
}

namespace {

// Draws `count` primitives of `type` within one clip (for a recorded draw, a
// band of rows of the whole draw's).
void DrawPrimitivesIn(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const RasterState& st,
                      DWORD fill, bool lastPixel, const PixelBuffer& target, const ClipRect& clip) {
  // Sprites and images are fans of two: one span a row.
  if (fill == D3DFILL_SOLID && type == D3DPT_TRIANGLEFAN && count == 2 &&
      fast::DrawFanQuad(target, clip, st, v))
    return;
  // A triangle in the fill mode: solid, its edges, or its corners; culled
  // before either of the last two as before filling.
  auto triangle = [&](const Vertex& a, const Vertex& b, const Vertex& c) {
    if (fill != D3DFILL_POINT && fill != D3DFILL_WIREFRAME) {
      DrawTriangle(target, clip, st, a, b, c);
      return;
    }
    double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    if ((st.cullMode == D3DCULL_CCW && area < 0) || (st.cullMode == D3DCULL_CW && area > 0)) return;
    if (fill == D3DFILL_POINT) {
      for (const Vertex* p : {&a, &b, &c}) DrawPoint(target, clip, st, *p);
    } else {
      DrawLine(target, clip, st, a, b, lastPixel);
      DrawLine(target, clip, st, b, c, lastPixel);
      DrawLine(target, clip, st, c, a, lastPixel);
    }
  };
  for (UINT i = 0; i < count; ++i) {
    // Each triangle keeps the vertex whose colour flat shading uses first,
    // and strips alternate their order so that all keep one winding.
    switch (type) {
      case D3DPT_TRIANGLELIST:
        triangle(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        break;
      case D3DPT_TRIANGLESTRIP:
        if (i % 2 == 0)
          triangle(v[i], v[i + 1], v[i + 2]);
        else
          triangle(v[i], v[i + 2], v[i + 1]);
        break;
      case D3DPT_TRIANGLEFAN:
        triangle(v[i + 1], v[i + 2], v[0]);
        break;
      case D3DPT_LINELIST:
        DrawLine(target, clip, st, v[2 * i], v[2 * i + 1], lastPixel);
        break;
      case D3DPT_LINESTRIP:
        DrawLine(target, clip, st, v[i], v[i + 1], lastPixel);
        break;
      default:  // point list
        DrawPoint(target, clip, st, v[i]);
        break;
    }
  }
}

// A recorded draw or fill, within the rows [top, bottom).
void RunDeferred(const DeferredDraws& d, const DeferredDraw& op, int top, int bottom) {
  if (op.bounds.top >= bottom || op.bounds.bottom <= top || op.bounds.left >= op.bounds.right) return;
  ClipRect c = op.clip;
  c.top = std::max(c.top, top);
  c.bottom = std::min(c.bottom, bottom);
  if (c.top >= c.bottom) return;
  if (op.kind == DeferredDraw::kFill) {
    for (int y = c.top; y < c.bottom; ++y)
      FillRow(d.buffer.pixels + ptrdiff_t(y) * d.buffer.pitch + c.left, c.right - c.left, op.colour);
    return;
  }
  DrawPrimitivesIn(D3DPRIMITIVETYPE(op.type), op.count, d.vertices.data() + op.first, d.states[op.state].state,
                   op.fill, op.lastPixel, d.buffer, c);
}

// What a list costs one thread, roughly, in nanoseconds: a draw's set-up
// and each pixel it may touch (a filtered one several times over), as
// measured on the sprite and full-screen fills. It decides how many threads
// a list is worth: each must have enough to pay for being woken and for
// the draws it sets up again where bands meet.
constexpr int64_t kDrawNs = 100;
constexpr int64_t kPixelsPerNs = 6;  // pixels of plain blending a nanosecond, a little over
constexpr int kFilteredWeight = 4;
// Below this a list runs on the caller; above it a thread for each
// kThreadNs of it.
constexpr int64_t kSplitNs = 100'000;
constexpr int64_t kThreadNs = 25'000;

// Threads for a list of `draws` draws and this work into a target of these
// rows, a band each; none but the caller for a list that does not pay for
// waking the others. A list of many small draws gets few: each draw is set
// up again in every band it reaches, and its record and the target rows
// round it pass between processors, which costs about what a small draw
// does; so a thread more only for every kDrawNsPerThread of the average
// draw's work.
constexpr int64_t kDrawNsPerThread = 75;
int BandsFor(int64_t work, int64_t draws, int rows) {
  constexpr int kRowsPerBand = 8;
  if (work < kSplitNs) return 1;
  const int64_t byDraws = std::max<int64_t>(2, work / std::max<int64_t>(draws, 1) / kDrawNsPerThread);
  return int(std::min<int64_t>({int64_t(RasterThreads()), work / kThreadNs, byDraws, rows / kRowsPerBand, kMaxBands}));
}

// Asks for the line at p to be brought in to be written (to a processor
// without the instruction, a no-op).
inline void PrefetchForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

// How many draws and vertices wait at most: past that they run, so that a
// frame of very many draws keeps its memory bounded.
constexpr size_t kMaxDeferredDraws = 16384;
constexpr size_t kMaxDeferredVertices = size_t(1) << 20;

}  // namespace

void Device::DrawTriangles(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const RasterState& st,
                           Surface* source) {
  PixelBuffer target = m_renderTarget->BufferKeepingBounds();
  ClipRect clip = Clip();
  const RECT bounds = DrawBounds(type, count, v, clip);
  m_renderTarget->AddWritten(bounds);
  m_renderTarget->MarkModified();
  if (count == 0) return;  // all clipped away: nothing to draw, nothing to wait for
  const DWORD fill = m_rs[D3DRS_FILLMODE];
  const bool lastPixel = m_rs[D3DRS_LASTPIXEL] != 0;
  // With several threads the draw waits for the next read of the pixels,
  // and then runs in bands with the draws around it; a draw reading its own
  // target runs at once, on one thread, as it would alone.
  if (RasterThreads() > 1 && !(st.texture && st.texture->pixels == target.pixels)) {
    if (!source && st.texture && m_textures[0]) source = m_textures[0]->Level(0);
    if (DeferDraw(type, count, v, st, source, fill, lastPixel, clip, bounds, target)) return;
  }
  FinishDrawsBeforeImmediate();
  DrawPrimitivesIn(type, count, v, st, fill, lastPixel, target, clip);
}

void Device::FinishDrawsBeforeImmediate() {
  if (!m_shared->deferred.draws.empty()) m_shared->FinishDraws();
}

DeferredDraw* Device::DeferSlot(UINT vertices, const PixelBuffer& target, const RECT& bounds, int weight) {
  DeferredDraws& d = m_shared->deferred;
  if (!d.draws.empty() &&
      (d.target != m_renderTarget || d.draws.size() >= kMaxDeferredDraws ||
       d.vertices.size() + vertices > kMaxDeferredVertices))
    m_shared->FinishDraws();
  if (vertices > kMaxDeferredVertices) return nullptr;
  try {
    d.draws.emplace_back();
    d.rows.push_back(DeferredRows{int(bounds.top), int(bounds.bottom)});
  } catch (const std::bad_alloc&) {
    if (d.draws.size() > d.rows.size()) d.draws.pop_back();
    return nullptr;
  }
  // The workers read the records of the last list, so the lines the next
  // ones go to are in their caches: asked for some draws ahead (a transfer
  // takes longer than recording a draw), their transfers overlap rather
  // than hold up each record in turn.
  const size_t next = d.draws.size() + 8;
  if (next < d.draws.capacity()) PrefetchForWrite(d.draws.data() + next);
  const size_t ahead = d.vertices.size() + 8 * size_t(vertices);
  for (size_t i = ahead; i < ahead + vertices && i < d.vertices.capacity(); i += 2)
    PrefetchForWrite(d.vertices.data() + i);
  d.target = m_renderTarget;
  d.buffer = target;
  m_renderTarget->NoteDeferred();
  const int64_t area =
      int64_t(std::max<LONG>(bounds.right - bounds.left, 0)) * std::max<LONG>(bounds.bottom - bounds.top, 0);
  d.work += kDrawNs + area * weight / kPixelsPerNs;
  // Worth splitting already: the threads it wants are woken now, and are
  // up when it runs; again each time it doubles.
  if (d.work >= std::max(d.prepareAt, kSplitNs)) {
    PrepareBands(BandsFor(d.work, int64_t(d.draws.size()), target.height));
    d.prepareAt = 2 * d.work;
  }
  DeferredDraw& op = d.draws.back();
  op.bounds = bounds;
  return &op;
}

bool Device::DeferDraw(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const RasterState& st,
                       Surface* source, DWORD fill, bool lastPixel, const ClipRect& clip,
                       const RECT& bounds, const PixelBuffer& target) {
  UINT n = 0;
  VertexCount(type, count, &n);
  const bool filtered = st.texture && (st.stage.magFilter == D3DTEXF_LINEAR || st.stage.minFilter == D3DTEXF_LINEAR);
  DeferredDraw* op = DeferSlot(n, target, bounds, filtered ? kFilteredWeight : 1);
  if (!op) return false;
  DeferredDraws& d = m_shared->deferred;
  // The state goes in once for the draws in a row that share it (most do:
  // a game draws its sprites in runs of one state).
  DeferredState next;
  next.state = st;
  next.state.texture = nullptr;  // pointed at `image` when the list runs
  next.textured = st.texture != nullptr;
  if (next.textured) next.image = *st.texture;
  try {
    if (d.states.empty() || d.states.back().textured != next.textured || !(d.states.back().state == next.state) ||
        !(d.states.back().image == next.image))
      d.states.push_back(next);
    op->first = uint32_t(d.vertices.size());
    d.vertices.insert(d.vertices.end(), v, v + n);
  } catch (const std::bad_alloc&) {
    d.draws.pop_back();
    d.rows.pop_back();
    return false;
  }
  op->kind = DeferredDraw::kPrimitives;
  op->type = uint8_t(type);
  op->count = count;
  op->fill = uint8_t(fill);
  op->lastPixel = lastPixel;
  op->clip = clip;
  op->state = uint32_t(d.states.size() - 1);
  if (source) source->NoteDeferred();
  return true;
}

bool Device::DeferFill(const ClipRect& r, uint32_t colour, const PixelBuffer& target) {
  DeferredDraw* op = DeferSlot(0, target, RECT{r.left, r.top, r.right, r.bottom}, 1);
  if (!op) return false;
  op->kind = DeferredDraw::kFill;
  op->clip = r;
  op->colour = colour;
  return true;
}

void DeviceShared::FinishDraws() {
  DeferredDraws& d = deferred;
  if (d.draws.empty()) return;
  // The texture each state reads, where the list now keeps it.
  for (DeferredState& s : d.states)
    if (s.textured) s.state.texture = &s.image;
  const int rows = d.buffer.height;
  const int bands = BandsFor(d.work, int64_t(d.draws.size()), rows);
  if (bands <= 1) {
    for (const DeferredDraw& op : d.draws) RunDeferred(d, op, 0, rows);
  } else {
    // Bands of about equal work: each draw's pixels spread evenly over its
    // rows, and a little for each row a draw crosses.
    d.rowWork.assign(size_t(rows) + 1, 0);
    for (const DeferredDraw& op : d.draws) {
      const RECT& b = op.bounds;
      if (b.left >= b.right || b.top >= b.bottom) continue;
      const int64_t w = int64_t(b.right - b.left) + 16;
      d.rowWork[size_t(b.top)] += w;
      d.rowWork[size_t(b.bottom)] -= w;
    }
    int64_t total = 0, run = 0;
    for (int y = 0; y < rows; ++y) total += (run += d.rowWork[size_t(y)]);
    d.edges.assign(size_t(bands) + 1, rows);
    d.edges[0] = 0;
    int64_t done = 0;
    run = 0;
    for (int y = 0, b = 1; y < rows && b < bands; ++y) {
      done += (run += d.rowWork[size_t(y)]);
      while (b < bands && done * bands >= total * b) d.edges[size_t(b++)] = y + 1;
    }
    // A band's thread goes through the rows of every draw, side by side in
    // memory, and sets up only the draws that reach its own.
    RunBands(bands, [&d](int band) {
      const int top = d.edges[size_t(band)], bottom = d.edges[size_t(band) + 1];
      if (top >= bottom) return;
      // The band's own draws first, then drawn in order with the records
      // and vertices of those a few ahead asked for: the caller wrote
      // them, so each is a transfer from its cache, which the pixels of
      // the draws between then overlap.
      thread_local std::vector<uint32_t> own;
      own.clear();
      const DeferredRows* r = d.rows.data();
      for (size_t i = 0, n = d.rows.size(); i < n; ++i)
        if (r[i].top < bottom && r[i].bottom > top) own.push_back(uint32_t(i));
      constexpr size_t kRecordsAhead = 8, kVerticesAhead = 4;
      for (size_t k = 0, n = own.size(); k < n; ++k) {
        if (k + kRecordsAhead < n) __builtin_prefetch(&d.draws[own[k + kRecordsAhead]]);
        if (k + kVerticesAhead < n) {
          const DeferredDraw& soon = d.draws[own[k + kVerticesAhead]];
          if (soon.kind == DeferredDraw::kPrimitives) {
            const Vertex* v = d.vertices.data() + soon.first;
            __builtin_prefetch(v);
            __builtin_prefetch(v + 3);
          }
        }
        RunDeferred(d, d.draws[own[k]], top, bottom);
      }
    });
  }
  d.draws.clear();
  d.rows.clear();
  d.states.clear();
  d.vertices.clear();
  d.work = 0;
  d.prepareAt = 0;
  d.target = nullptr;
  ++d.epoch;
}

void FinishDeviceDraws(IDirect3DDevice8* device) {
  Device* d = Device::From(device);
  if (!d) return;
  std::lock_guard lock(d->Mutex());
  d->FinishDrawsBeforeImmediate();
}

const RasterState& Device::SpriteState() {
  if (m_spriteStateAt == m_stateChanges) return m_spriteState;
  RasterState st = ResolveState(nullptr);  // the sprite's own texture, not the one set
  st.cullMode = D3DCULL_NONE;
  st.shadeMode = D3DSHADE_GOURAUD;
  // The sprite draws no texel that ends up fully transparent: its alpha test
  // is on, with the game's function and reference once the game has set a
  // function, else "above 0".
  st.alphaTest = true;
  if (st.alphaFunc == D3DCMP_ALWAYS) {
    st.alphaFunc = D3DCMP_GREATER;
    st.alphaRef = 0;
  }
  st.stage.colorOp = D3DTOP_MODULATE;
  st.stage.colorArg1 = D3DTA_TEXTURE;
  st.stage.colorArg2 = D3DTA_DIFFUSE;
  st.stage.alphaOp = D3DTOP_MODULATE;
  st.stage.alphaArg1 = D3DTA_TEXTURE;
  st.stage.alphaArg2 = D3DTA_DIFFUSE;
  m_spriteState = st;
  m_spriteStateAt = m_stateChanges;
  return m_spriteState;
}

HRESULT Device::DrawQuadForSprite(IDirect3DTexture8* texI, const Vertex quad[4]) {
  Texture* tex = Texture::From(texI);
  if (!tex) return D3DERR_INVALIDCALL;
  return DrawQuadForSprite(tex, quad);
}

HRESULT Device::DrawQuadForSprite(Texture* tex, const Vertex quad[4]) {
  std::lock_guard lock(m_shared->mutex);
  if (tex->Shared() != m_shared.get() || !quad) return D3DERR_INVALIDCALL;
  if (!m_inScene) return D3DERR_INVALIDCALL;
  if (m_lost) return D3D_OK;
  Surface* level = tex->Level(0);
  TextureImage image = level->Image();
  RasterState st = SpriteState();
  st.texture = &image;
  DrawTriangles(D3DPT_TRIANGLEFAN, 2, quad, st, level);
  return D3D_OK;
}

HRESULT Device::Present(const RECT* src, const RECT* dst, HWND overrideWindow,
                        const RGNDATA* dirty) {
  if (auto hr = kiv::platform::TakeFault("Present")) return *hr;
  // Part-screen presentation is not done: only the whole back buffer is shown.
  if (src || dst || dirty) return D3DERR_INVALIDCALL;
  HWND window = overrideWindow ? overrideWindow : m_presentWindow;
  // One copy of the back buffer, handed over to the window and the frame
  // record alike; its storage comes back to the pool when both let it go.
  if (!m_framePool) m_framePool = std::make_shared<FramePool>();
  std::shared_ptr<std::vector<uint32_t>> pixels;
  int width, height;
  {
    std::lock_guard lock(m_shared->mutex);
    if (m_inScene || m_lost) return m_lost ? D3DERR_DEVICELOST : D3DERR_INVALIDCALL;
    m_shared->FinishDraws();
    PixelBuffer b = m_backBuffers[0]->BufferKeepingBounds();  // read only
    width = b.width;
    height = b.height;
    pixels = m_framePool->Take(size_t(b.width) * size_t(b.height));
    for (int y = 0; y < b.height; ++y) {
      const uint32_t* row = b.pixels + ptrdiff_t(y) * b.pitch;
      // The screen has no alpha.
      CopyOpaqueRow(pixels->data() + size_t(y) * size_t(b.width), row, b.width);
    }
    // A flip: back buffer 0 takes the pixels of back buffer 1, and so on
    // along the chain; the one just shown goes last. The surfaces the game
    // holds stay the same objects.
    for (size_t i = 1; i < m_backBuffers.size(); ++i) m_backBuffers[i - 1]->SwapContents(*m_backBuffers[i]);
  }
  kiv::platform::PresentToWindow(window, pixels, width, height);
  NotePresentedFrame(std::move(pixels), width, height);
  kiv::platform::NotePresent();
  return D3D_OK;
}

std::shared_ptr<std::vector<uint32_t>> FramePool::Take(size_t count) {
  std::unique_ptr<std::vector<uint32_t>> v;
  {
    std::lock_guard lock(m_mutex);
    if (!m_free.empty()) {
      v = std::move(m_free.back());
      m_free.pop_back();
    }
  }
  if (!v) v = std::make_unique<std::vector<uint32_t>>();
  v->resize(count);
  // The deleter holds the pool, so a picture outliving its device is freed
  // with the pool rather than left dangling.
  return std::shared_ptr<std::vector<uint32_t>>(v.release(), [pool = shared_from_this()](std::vector<uint32_t>* p) {
    std::lock_guard lock(pool->m_mutex);
    if (pool->m_free.size() < 4) {
      pool->m_free.emplace_back(p);
    } else {
      delete p;
    }
  });
}

HRESULT DrawSpriteQuad(IDirect3DDevice8* device, IDirect3DTexture8* texture, const Vertex quad[4]) {
  Device* d = Device::From(device);
  if (!d) return D3DERR_INVALIDCALL;
  return d->DrawQuadForSprite(texture, quad);
}

namespace {

// 1 / n exactly, without a division, for a power of two n (a texture's size
// nearly always): multiplying by it is dividing by n. 0 for any other n.
float Inverse(LONG n) {
  if (n <= 0 || (n & (n - 1)) != 0 || n > (1 << 20)) return 0.0f;
  const float f = float(n);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  bits = 0x7F000000u - bits;  // the exponent negated
  float inverse;
  std::memcpy(&inverse, &bits, 4);
  return inverse;
}

}  // namespace

HRESULT DrawSprite(IDirect3DDevice8* device, IDirect3DTexture8* texture, const RECT* srcRect,
                   const SpriteAffine& m, D3DCOLOR color) {
  // Only the device's own textures can be drawn by it.
  Texture* tex = Texture::From(texture);
  Surface* level = tex ? tex->Level(0) : nullptr;
  if (!level) return D3DERR_INVALIDCALL;
  const LONG texW = LONG(level->Width()), texH = LONG(level->Height());
  const RECT r = srcRect ? *srcRect : RECT{0, 0, texW, texH};
  const float w = float(r.right - r.left), h = float(r.bottom - r.top);
  if (w == 0.0f || h == 0.0f) return D3D_OK;  // nothing to draw
  Device* d = Device::From(device);
  if (!d) return D3DERR_INVALIDCALL;
  const float iw = Inverse(texW), ih = Inverse(texH);
  const float u0 = iw ? float(r.left) * iw : float(r.left) / float(texW);
  const float u1 = iw ? float(r.right) * iw : float(r.right) / float(texW);
  const float v0 = ih ? float(r.top) * ih : float(r.top) / float(texH);
  const float v1 = ih ? float(r.bottom) * ih : float(r.bottom) / float(texH);
  // Half a pixel back, so that pixel centres fall on texel centres and a
  // sprite at an integer position shows its texels one to one.
  auto corner = [&](Vertex& out, float lx, float ly, float u, float v) {
    out.x = lx * m.m00 + ly * m.m10 + m.tx - 0.5f;
    out.y = lx * m.m01 + ly * m.m11 + m.ty - 0.5f;
    out.z = 0.0f;
    out.rhw = 1.0f;
    out.color = color;
    out.u = u;
    out.v = v;
  };
  Vertex quad[4];
  corner(quad[0], 0.0f, 0.0f, u0, v0);
  corner(quad[1], w, 0.0f, u1, v0);
  corner(quad[2], w, h, u1, v1);
  corner(quad[3], 0.0f, h, u0, v1);
  return d->DrawQuadForSprite(tex, quad);
}

}  // namespace kiv::platform::d3d
