// Untransformed vertices: the world, view and projection matrices, the
// lighting the caps allow (no lights: emissive plus ambient), clipping to
// the view volume in homogeneous coordinates, and the viewport's mapping to
// the pixels the rasterizer fills.
#include "d3d_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kiv::platform::d3d {
namespace {

// Where a material property comes from (the values of the
// *MATERIALSOURCE render states).
constexpr DWORD kFromMaterial = 0, kFromColor1 = 1, kFromColor2 = 2;

struct ClipVertex {  // a vertex in clip space with what it carries
  double p[4];  // x, y, z, w
  double c[4];  // b, g, r, a of its colour, 0..255
  double u, v;
};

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

// Signed distances to the planes of the view volume, 0 <= z <= w and
// |x|, |y| <= w; a vertex is inside where all are at least 0. The last keeps
// w away from 0 for the division.
constexpr int kPlanes = 7;
double Distance(const ClipVertex& v, int plane) {
  const double x = v.p[0], y = v.p[1], z = v.p[2], w = v.p[3];
  switch (plane) {
    case 0: return w + x;
    case 1: return w - x;
    case 2: return w + y;
    case 3: return w - y;
    case 4: return z;
    case 5: return w - z;
    default: return w - 1e-9;
  }
}

ClipVertex Between(const ClipVertex& a, const ClipVertex& b, double t) {
  ClipVertex r;
  for (int i = 0; i < 4; ++i) r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
  for (int i = 0; i < 4; ++i) r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  r.u = a.u + (b.u - a.u) * t;
  r.v = a.v + (b.v - a.v) * t;
  return r;
}

// The polygon left of a triangle inside the view volume (Sutherland and
// Hodgman, plane by plane), in the triangle's order.
std::vector<ClipVertex> ClipPolygon(std::vector<ClipVertex> poly) {
  std::vector<ClipVertex> next;
  for (int plane = 0; plane < kPlanes && !poly.empty(); ++plane) {
    next.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const ClipVertex& a = poly[i];
      const ClipVertex& b = poly[(i + 1) % poly.size()];
      const double da = Distance(a, plane), db = Distance(b, plane);
      if (da >= 0) next.push_back(a);
      if ((da >= 0) != (db >= 0)) next.push_back(Between(a, b, da / (da - db)));
    }
    poly.swap(next);
  }
  return poly;
}

// The part of a segment inside the view volume; false when none is.
bool ClipSegment(ClipVertex& a, ClipVertex& b) {
  double t0 = 0, t1 = 1;
  for (int plane = 0; plane < kPlanes; ++plane) {
    const double da = Distance(a, plane), db = Distance(b, plane);
    if (da < 0 && db < 0) return false;
    if (da < 0) t0 = std::max(t0, da / (da - db));
    if (db < 0) t1 = std::min(t1, da / (da - db));
  }
  if (t0 > t1) return false;
  const ClipVertex from = a, to = b;
  a = Between(from, to, t0);
  b = Between(from, to, t1);
  return true;
}

uint32_t Channel(double v) {
  return !(v > 0) ? 0u : v >= 255 ? 255u : uint32_t(v + 0.5);
}

}  // namespace

// Without lights the lit colour is the emissive colour plus the ambient
// light times the ambient colour, and its alpha the diffuse colour's; each
// comes from the vertex or from the material (all zero: the device has no
// material to set) as the material-source states say.
uint32_t Device::LitColor(const BYTE* p, const VertexLayout& layout) const {
  const bool hasDiffuse = layout.diffuse >= 0, hasSpecular = layout.specular >= 0;
  const uint32_t diffuse = hasDiffuse ? ReadWord(p + layout.diffuse) : 0xFFFFFFFFu;
  if (!m_rs[D3DRS_LIGHTING]) return diffuse;
  auto source = [&](D3DRENDERSTATETYPE state) -> uint32_t {
    const DWORD from = m_rs[D3DRS_COLORVERTEX] ? m_rs[state] : kFromMaterial;
    if (from == kFromColor1 && hasDiffuse) return diffuse;
    if (from == kFromColor2 && hasSpecular) return ReadWord(p + layout.specular);
    return 0;  // the material's
  };
  const uint32_t emissive = source(D3DRS_EMISSIVEMATERIALSOURCE);
  const uint32_t ambient = source(D3DRS_AMBIENTMATERIALSOURCE);
  const uint32_t alpha = source(D3DRS_DIFFUSEMATERIALSOURCE) >> 24;
  const uint32_t light = m_rs[D3DRS_AMBIENT];
  uint32_t out = alpha << 24;
  for (int s = 0; s < 24; s += 8) {
    const double e = emissive >> s & 0xFF, a = ambient >> s & 0xFF, l = light >> s & 0xFF;
    out |= Channel(e + l * a / 255.0) << s;
  }
  return out;
}

void Device::DrawUntransformed(D3DPRIMITIVETYPE type, UINT count, const BYTE* data, UINT stride,
                               const VertexLayout& layout) {
  // m_transforms: view, projection, world; a vertex goes through the world
  // matrix first. Each product in double, one matrix at a time.
  const D3DMATRIX* chain[3] = {&m_transforms[2], &m_transforms[0], &m_transforms[1]};
  UINT n = 0;
  switch (type) {
    case D3DPT_TRIANGLELIST: n = count * 3; break;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: n = count + 2; break;
    case D3DPT_LINELIST: n = count * 2; break;
    case D3DPT_LINESTRIP: n = count + 1; break;
    default: n = count; break;
  }
  const UINT texIndex = m_tss[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
  std::vector<ClipVertex> in(n);
  for (UINT i = 0; i < n; ++i) {
    const BYTE* p = data + size_t(i) * stride;
    ClipVertex& o = in[i];
    double v[4] = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), 1};
    for (const D3DMATRIX* m : chain) {
      double r[4] = {};
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r[j] += v[k] * m->m[k][j];
      std::copy(r, r + 4, v);
    }
    std::copy(v, v + 4, o.p);
    const uint32_t colour = LitColor(p, layout);
    for (int k = 0; k < 4; ++k) o.c[k] = colour >> (8 * k) & 0xFF;
    if (texIndex < layout.texCount) {
      o.u = ReadFloat(p + layout.texcoords + 8 * texIndex);
      o.v = ReadFloat(p + layout.texcoords + 8 * texIndex + 4);
    } else {
      o.u = o.v = 0;
    }
  }
  // The viewport's mapping: x and y from -1..1 across it (y upwards), z
  // into MinZ..MaxZ.
  const D3DVIEWPORT8& vp = m_viewport;
  auto screen = [&](const ClipVertex& c) {
    const double w = c.p[3];
    Vertex s;
    s.x = float(vp.X + (1 + c.p[0] / w) * vp.Width / 2);
    s.y = float(vp.Y + (1 - c.p[1] / w) * vp.Height / 2);
    s.z = float(vp.MinZ + c.p[2] / w * (vp.MaxZ - vp.MinZ));
    s.rhw = float(1 / w);
    uint32_t ch[4];
    for (int k = 0; k < 4; ++k) ch[k] = Channel(c.c[k]);
    s.color = ch[0] | ch[1] << 8 | ch[2] << 16 | ch[3] << 24;
    s.u = float(c.u);
    s.v = float(c.v);
    return s;
  };
  std::vector<Vertex> out;
  const bool flat = m_rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  auto triangle = [&](const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    std::vector<ClipVertex> poly = ClipPolygon({a, b, c});
    if (poly.size() < 3) return;
    // Flat shading keeps the colour of the triangle's first vertex on every
    // piece clipping leaves.
    if (flat)
      for (ClipVertex& v : poly) std::copy(a.c, a.c + 4, v.c);
    const Vertex first = screen(poly[0]);
    for (size_t k = 1; k + 1 < poly.size(); ++k) {
      out.push_back(first);
      out.push_back(screen(poly[k]));
      out.push_back(screen(poly[k + 1]));
    }
  };
  auto segment = [&](ClipVertex a, ClipVertex b) {
    if (!ClipSegment(a, b)) return;
    out.push_back(screen(a));
    out.push_back(screen(b));
  };
  // The same assembly, winding and first vertices as pre-transformed draws.
  for (UINT i = 0; i < count; ++i) {
    switch (type) {
      case D3DPT_TRIANGLELIST: triangle(in[3 * i], in[3 * i + 1], in[3 * i + 2]); break;
      case D3DPT_TRIANGLESTRIP:
        if (i % 2 == 0)
          triangle(in[i], in[i + 1], in[i + 2]);
        else
          triangle(in[i], in[i + 2], in[i + 1]);
        break;
      case D3DPT_TRIANGLEFAN: triangle(in[i + 1], in[i + 2], in[0]); break;
      case D3DPT_LINELIST: segment(in[2 * i], in[2 * i + 1]); break;
      case D3DPT_LINESTRIP: segment(in[i], in[i + 1]); break;
      default: {
        const ClipVertex& v = in[i];
        bool inside = true;
        for (int plane = 0; plane < kPlanes; ++plane) inside &= Distance(v, plane) >= 0;
        if (inside) out.push_back(screen(v));
        break;
      }
    }
  }
  if (out.empty()) return;
  TextureImage image;
  const RasterState st = ResolveState(&image);
  const bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP ||
                         type == D3DPT_TRIANGLEFAN;
  const bool lines = type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
  const D3DPRIMITIVETYPE as = triangles ? D3DPT_TRIANGLELIST : lines ? D3DPT_LINELIST : D3DPT_POINTLIST;
  const UINT pieces = UINT(out.size() / (triangles ? 3 : lines ? 2 : 1));
  DrawTriangles(as, pieces, out.data(), st);
}

}  // namespace kiv::platform::d3d
