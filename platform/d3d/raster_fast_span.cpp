// The fast span fills and their choice. A triangle's state gives a key, the
// fetch (a texture point sampled along the axes, point sampled at any angle,
// bilinear or sampled as the reference samples; a flat or a Gouraud colour)
// and the blend mode; the key picks the span from a table, and the span
// takes its kernels from the table of the instruction-set level in use. Each
// gives exactly the reference's pixels; the tests hold them to that on
// random cases at every level.
#include "raster_fast_choice.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv::platform::d3d::fast {

// ------------------------------------------------------------ level in use

namespace {
int BestLevel() {
  __builtin_cpu_init();
  // The levels are in order: each one's processors have every set below it.
  if (__builtin_cpu_supports("avx2")) return 3;
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") ? 2 : 1;
}
}  // namespace

std::atomic<int> g_level{-1};

// KIV_SIMD=scalar|sse2|ssse3|avx2 holds the fills to one level (for tests and
// benchmarks); a level the processor lacks, or any other word, is ignored.
int SimdLevelFromEnvironment() {
  const int best = BestLevel();
  const char* env = std::getenv("KIV_SIMD");
  if (!env) return best;
  const std::string want = env;
  const char* const names[] = {"scalar", "sse2", "ssse3", "avx2"};
  int level = -1;
  for (int i = 0; i <= kTopSimdLevel; ++i)
    if (want == names[i]) level = i;
  return level >= 0 && level <= best ? level : best;
}

const Kernels& FirstKernels() {
  int expected = -1;
  g_level.compare_exchange_strong(expected, SimdLevelFromEnvironment(), std::memory_order_relaxed);
  return K();
}

// ------------------------------------------------------------ counts

// Bands of one draw are filled by several threads at once, and a fill is
// counted once a quad: each thread counts in its own counters, which only
// it writes (a plain load and store, no locked add on a line the threads
// share), and the counts are summed when asked for.
namespace {
struct ThreadCounts;
struct AllCounts {
  std::mutex mutex;
  std::vector<ThreadCounts*> live;
  uint64_t ended[int(Kind::Count)] = {};  // of the threads that have ended
};
AllCounts& All() {
  static AllCounts* all = new AllCounts;  // never destroyed: threads may end after exit
  return *all;
}
struct ThreadCounts {
  std::atomic<uint64_t> n[int(Kind::Count)] = {};
  ThreadCounts() {
    std::lock_guard<std::mutex> lock(All().mutex);
    All().live.push_back(this);
  }
  ~ThreadCounts() {
    AllCounts& all = All();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (int k = 0; k < int(Kind::Count); ++k) all.ended[k] += n[k].load(std::memory_order_relaxed);
    all.live.erase(std::find(all.live.begin(), all.live.end(), this));
  }
};
thread_local ThreadCounts t_counts;
}  // namespace

void NoteChosen(Kind kind) {
  std::atomic<uint64_t>& c = t_counts.n[int(kind)];
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
uint64_t ChosenCount(Kind kind) {
  AllCounts& all = All();
  std::lock_guard<std::mutex> lock(all.mutex);
  uint64_t sum = all.ended[int(kind)];
  for (const ThreadCounts* t : all.live) sum += t->n[int(kind)].load(std::memory_order_relaxed);
  return sum;
}
// Between draws, when no thread is counting.
void ResetChosenCounts() {
  AllCounts& all = All();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (uint64_t& e : all.ended) e = 0;
  for (ThreadCounts* t : all.live)
    for (auto& c : t->n) c.store(0, std::memory_order_relaxed);
}

namespace {

// ------------------------------------------------------------ the span

// Without a texture the texture argument reads white: true when every
// channel of the stage's result is either the diffuse channel or white;
// *white gets the channels that are white.
bool ShadeForm(const StageState& s, uint32_t* white) {
  auto channel = [](DWORD op, DWORD a1, DWORD a2, bool* isWhite) {
    if (op == D3DTOP_DISABLE || (op == D3DTOP_MODULATE && TakesTextureAndDiffuse(a1, a2)) ||
        Selects(op, a1, a2, IsDiffuse)) {
      *isWhite = false;
      return true;
    }
    if (Selects(op, a1, a2, IsTexture)) {
      *isWhite = true;
      return true;
    }
    return false;
  };
  bool rgbWhite, alphaWhite;
  if (!channel(s.colorOp, s.colorArg1, s.colorArg2, &rgbWhite)) return false;
  if (s.colorOp == D3DTOP_DISABLE) {
    alphaWhite = false;  // a disabled colour stage passes the diffuse alpha too
  } else if (!channel(s.alphaOp, s.alphaArg1, s.alphaArg2, &alphaWhite)) {
    return false;
  }
  *white = (rgbWhite ? 0x00FFFFFFu : 0u) | (alphaWhite ? 0xFF000000u : 0u);
  return true;
}

FetchArgs MakeFetch(const RasterState& st, const TriangleSetup& s, int y) {
  const TextureImage& t = *st.texture;
  FetchArgs a;
  a.pixels = t.pixels;
  a.pitch = t.pitch;
  a.width = t.width;
  a.height = t.height;
  a.wrapU = FetchAddress(st.stage.addressU, t.width);
  a.wrapV = FetchAddress(st.stage.addressV, t.height);
  a.fw = float(t.width);
  a.fh = float(t.height);
  a.ub = s.u.RowBase(y);
  a.udx = s.u.dx;
  a.vb = s.v.RowBase(y);
  a.vdx = s.v.dx;
  return a;
}

// FloorToInt without the library call: the same value for every float,
// NaN and the clamp included.
inline int Floor(float f) {
  if (!(f == f)) return 0;
  f = std::clamp(f, -kMaxTexCoord, kMaxTexCoord);
  const int t = int(f);
  return t - (float(t) > f);
}

// Address() for one axis, by mask when the mode wraps a power-of-two size.
inline int AddressAxis(int i, int n, DWORD mode) {
  if (mode == D3DTADDRESS_WRAP && PowerOfTwo(n)) return i & (n - 1);
  return Address(i, n, mode);
}

// What the fetch F tells of its source pixels before reading them.
template <Kind F>
SourcePixels SourceOf(const RasterState& st, const TriangleSetup& s) {
  if constexpr (F == Kind::Solid || F == Kind::Shaded) {
    return {};
  } else {
    return TextureSource(*st.texture, s.fastModulate, F == Kind::PointAxis || F == Kind::PointAffine);
  }
}

template <Kind F, Blend B>
void FastSpan(const PixelBuffer& target, const RasterState& st, const TriangleSetup& s, int y,
              int x0, int x1) {
  const Kernels& k = K();
  const BlendKernels& kb = k.blend[int(B)];
  uint32_t* row = target.pixels + ptrdiff_t(y) * target.pitch;
  const uint32_t alphaOr = target.hasAlpha ? 0u : 0xFF000000u;
  const bool modulate = s.fastModulate != 0xFFFFFFFFu;
  const uint32_t* texRow = nullptr;
  int tw = 0, firstTexel = 0;
  bool unitSteps = false;  // texels read one to one along the row
  float ub = 0, vb = 0;
  FetchArgs fa{};
  ShadeArgs sa{};
  if constexpr (F == Kind::PointAxis) {
    const TextureImage& t = *st.texture;
    tw = t.width;
    ub = s.u.RowBase(y);
    int iy = AddressAxis(Floor(s.v.RowBase(y) * float(t.height)), t.height, st.stage.addressV);
    texRow = t.pixels + ptrdiff_t(iy) * t.pitch;
    unitSteps = s.fastAddress && UnitSteps(ub, s.u.dx, tw, x0, x1, &firstTexel);
  } else if constexpr (F == Kind::PointAffine || F == Kind::Bilinear) {
    fa = MakeFetch(st, s, y);
  } else if constexpr (F == Kind::Sampled) {
    ub = s.u.RowBase(y);
    vb = s.v.RowBase(y);
  } else if constexpr (F == Kind::Shaded) {
    for (int ch = 0; ch < 4; ++ch) {
      sa.base[ch] = s.col[ch].RowBase(y);
      sa.dx[ch] = s.col[ch].dx;
    }
    sa.orMask = s.fastSolid;
  }
  const uint32_t ref = st.alphaRef & 0xFF;
  const bool aboveZero = st.alphaTest && PassesAboveZero(st.alphaFunc, ref);
  const BlendFn aboveZeroFn =
      aboveZero && NeedsKeepClear(B, SourceOf<F>(st, s), alphaOr) ? kb.keepClear : kb.plain;
  alignas(32) uint32_t buf[kChunk];
  for (int start = x0; start < x1; start += kChunk) {
    const int n = std::min(kChunk, x1 - start);
    const uint32_t* src = buf;
    if constexpr (F == Kind::Solid) {
      std::fill_n(buf, n, s.fastSolid);
    } else if constexpr (F == Kind::Shaded) {
      k.shade(sa, start, n, buf);
    } else if constexpr (F == Kind::PointAxis) {
      bool direct = false;
      if (unitSteps) {
        const int i0 = firstTexel + (start - x0);
        if (i0 >= 0 && i0 + n <= tw) {
          src = texRow + i0;
          direct = true;
        }
      }
      if (!direct) {
        for (int i = 0; i < n; ++i) {
          float u = ub + s.u.dx * float(start + i);
          buf[i] = texRow[AddressAxis(Floor(u * float(tw)), tw, st.stage.addressU)];
        }
      }
    } else if constexpr (F == Kind::PointAffine) {
      k.point(fa, start, n, buf);
    } else if constexpr (F == Kind::Bilinear) {
      k.bilinear(fa, start, n, buf);
    } else {
      for (int i = 0; i < n; ++i) {
        float u = ub + s.u.dx * float(start + i);
        float v = vb + s.v.dx * float(start + i);
        buf[i] = SampleTexture(st, s, u, v);
      }
    }
    if (F != Kind::Solid && F != Kind::Shaded && modulate) {
      k.modulate(buf, src, n, s.fastModulate);
      src = buf;
    }
    uint32_t* dst = row + start;
    if (aboveZero) {
      aboveZeroFn(dst, src, n, alphaOr);
      continue;
    }
    if (st.alphaTest) {
      if (ModeOf(B).clear == ClearEffect::Overwrites) {
        for (int i = 0; i < n; ++i)
          if (AlphaTestPasses(st.alphaFunc, src[i] >> 24, ref)) dst[i] = src[i] | alphaOr;
        continue;
      }
      if (alphaOr) {
        // A pixel that fails keeps its alpha byte too, so blend aside and
        // copy back only the pixels that pass.
        alignas(32) uint32_t mixed[kChunk];
        std::memcpy(mixed, dst, size_t(n) * 4);
        kb.plain(mixed, src, n, alphaOr);
        for (int i = 0; i < n; ++i)
          if (AlphaTestPasses(st.alphaFunc, src[i] >> 24, ref)) dst[i] = mixed[i];
        continue;
      }
      // Transparent black leaves the target as it is under the other modes.
      if (src != buf) {
        std::memcpy(buf, src, size_t(n) * 4);
        src = buf;
      }
      for (int i = 0; i < n; ++i)
        if (!AlphaTestPasses(st.alphaFunc, buf[i] >> 24, ref)) buf[i] = 0;
    }
    kb.plain(dst, src, n, alphaOr);
  }
}

// ------------------------------------------------------------ the table

// The spans by key: [fetch][blend]. The fetch kinds are the first of Kind.
template <Kind F, size_t... B>
constexpr std::array<SpanFn, kBlends> SpansOf(std::index_sequence<B...>) {
  return {FastSpan<F, Blend(B)>...};
}
template <Kind F>
constexpr std::array<SpanFn, kBlends> kSpansOf = SpansOf<F>(std::make_index_sequence<kBlends>());
constexpr std::array<SpanFn, kBlends> kSpans[] = {
    kSpansOf<Kind::Solid>,       kSpansOf<Kind::Shaded>,   kSpansOf<Kind::PointAxis>,
    kSpansOf<Kind::PointAffine>, kSpansOf<Kind::Bilinear>, kSpansOf<Kind::Sampled>,
};
static_assert(std::size(kSpans) == size_t(Kind::Quad), "one row of spans per fetch kind");

}  // namespace

bool IsPointAffineSpan(SpanFn span, Blend* blend) {
  for (int b = 0; b < kBlends; ++b) {
    if (kSpans[int(Kind::PointAffine)][size_t(b)] == span) {
      *blend = Blend(b);
      return true;
    }
  }
  return false;
}

namespace {

SpanFn Span(Kind fetch, Blend blend) {
  NoteChosen(fetch);
  return kSpans[int(fetch)][int(blend)];
}

// The fetch of a textured triangle: [linear filter][steps along the axes]
// [address modes the vector fetches do].
constexpr Kind kTexturedFetch[2][2][2] = {
    {{Kind::Sampled, Kind::PointAffine}, {Kind::PointAxis, Kind::PointAxis}},
    {{Kind::Sampled, Kind::Bilinear}, {Kind::Sampled, Kind::Bilinear}},
};

// A blend that an opaque source turns into a copy, without an alpha test to
// keep it from that, is drawn as one.
Blend AsDrawn(Blend blend, bool sourceOpaque, const RasterState& st) {
  return sourceOpaque && !st.alphaTest && ModeOf(blend).opaqueReplaces ? Blend::Opaque : blend;
}

}  // namespace
}  // namespace kiv::platform::d3d::fast

namespace kiv::platform::d3d {

void SetSimdLevel(int level) { fast::g_level.store(std::clamp(level, 0, fast::BestLevel())); }
int SimdLevel() {
  fast::K();
  return fast::g_level.load();
}

SpanFn ChooseFastSpan(const PixelBuffer& target, const RasterState& st, TriangleSetup& s) {
  using namespace fast;
  (void)target;
  Blend blend;
  if (!BlendOf(st, &blend)) return nullptr;
  s.fastModulate = 0xFFFFFFFFu;
  if (!st.texture) {
    // Untextured triangles: a flat colour, or the diffuse colour interpolated.
    if (s.flatColor) {
      s.fastSolid = CombineStage(st, s.color, 0xFFFFFFFFu);
      return Span(Kind::Solid, AsDrawn(blend, (s.fastSolid >> 24) == 255, st));
    }
    if (!ShadeForm(st.stage, &s.fastSolid)) return nullptr;
    return Span(Kind::Shaded, blend);
  }
  if (!s.flatColor) return nullptr;
  if (!ModulateForm(st.stage, s.color, &s.fastModulate)) return nullptr;
  if (!NoBorder(st.stage)) return nullptr;
  const TextureImage& t = *st.texture;
  blend = AsDrawn(blend, TextureSource(t, s.fastModulate, false).opaque, st);
  const bool axis = s.u.dy == 0.0f && s.v.dx == 0.0f;
  const bool addressable = FetchAddress(st.stage.addressU, t.width) >= 0 &&
                           FetchAddress(st.stage.addressV, t.height) >= 0;
  const Kind fetch = kTexturedFetch[s.filter == D3DTEXF_LINEAR][axis][addressable];
  if (fetch == Kind::PointAxis) {
    const float step = s.u.dx * float(t.width);
    s.fastAddress = step > 0.9999f && step < 1.0001f;
  }
  return Span(fetch, blend);
}

}  // namespace kiv::platform::d3d
