/*
 * Turns transformed vertices into a list of screen-space primitives cut to the near and far
 * planes. Assemble classifies each output once, places those inside at their own index, then hands
 * corners to Point, Line or Triangle. A primitive wholly inside reuses those placed vertices; one
 * that crosses a plane is cut and its new corners are appended by AddClipped. The cut happens
 * before the divide by w, where the outputs still interpolate linearly. Slots of outputs outside
 * are never placed, and no index refers to them.
 */
#include "SoftVertexClip.h"

#include <cmath>

namespace {

// Separate bits because both can hold at once: z = -1 with w = -2 is below 0 and also above w.
constexpr std::uint8_t NEAR_OUT = 1, FAR_OUT = 2;
// A triangle clipped by two planes has at most five corners.
constexpr int MAX_CLIPPED = 5;

// A negative w always sets a bit, since z cannot be both at least 0 and at most w.
std::uint8_t Outside(const SSoftVsOutput& o) {
  // A NaN compares false both ways and stays inside: the rasterizer drops it.
  return (o.m_Pos[2] < 0.0f ? NEAR_OUT : 0) | (o.m_Pos[2] > o.m_Pos[3] ? FAR_OUT : 0);
}

// Signed distance to the plane: >= 0 inside.
float PlaneDistance(const SSoftVsOutput& o, int plane) { return plane == 0 ? o.m_Pos[2] : o.m_Pos[3] - o.m_Pos[2]; }

// Clamps before the cast, as converting an out-of-range float to an integer is undefined. Rounds
// to nearest: 0.5 gives 127.5 and so 128.
std::uint32_t ToByte(float v) {
  const float s = v * 255.0f;
  return s > 0.0f ? (s < 255.0f ? static_cast<std::uint32_t>(s + 0.5f) : 255u) : 0u;  // NaN reads 0
}

// Registers hold r g b a while D3DCOLOR has alpha on top: (1, 0.5, 0, 1) becomes 0xFFFF8000.
D3DCOLOR PackColour(const float c[4]) {
  return (ToByte(c[3]) << 24) | (ToByte(c[0]) << 16) | (ToByte(c[1]) << 8) | ToByte(c[2]);
}

}  // namespace

void SoftLerpOutput(const SSoftVsOutput& a, const SSoftVsOutput& b, float t, SSoftVsOutput* out) {
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  for (int c = 0; c < 4; ++c) {
    out->m_Pos[c] = mix(a.m_Pos[c], b.m_Pos[c]);
    out->m_Diffuse[c] = mix(a.m_Diffuse[c], b.m_Diffuse[c]);
    out->m_Specular[c] = mix(a.m_Specular[c], b.m_Specular[c]);
    for (int s = 0; s < SOFT_VS_TEX_OUT; ++s) out->m_Tex[s][c] = mix(a.m_Tex[s][c], b.m_Tex[s][c]);
  }
  out->m_PointSize = mix(a.m_PointSize, b.m_PointSize);
  out->m_Fog = mix(a.m_Fog, b.m_Fog);
}

// Needs a non-zero w. Clip x from -w to w spans the viewport's width, and y is flipped because
// screen rows run downwards. In a 640 x 480 viewport at 0, 0, x = 1, y = 1, w = 2 lands at 480,
// 120.
void CSoftVertexClipper::Place(const SSoftVsOutput& o, SSoftVertex* v) const {
  const SSoftViewportMap& vp = m_Viewport;
  const float rhw = 1.0f / o.m_Pos[3];
  v->m_X = vp.m_X + (1.0f + o.m_Pos[0] * rhw) * (vp.m_Width * 0.5f);
  v->m_Y = vp.m_Y + (1.0f - o.m_Pos[1] * rhw) * (vp.m_Height * 0.5f);
  v->m_Z = vp.m_MinZ + o.m_Pos[2] * rhw * (vp.m_MaxZ - vp.m_MinZ);
  v->m_Rhw = rhw;
  v->m_Diffuse = PackColour(o.m_Diffuse);
  v->m_Specular = PackColour(o.m_Specular);
  // 0 is the POINTSIZE state's; a size that came out 0 or less is the smallest.
  v->m_PointSize = o.m_PointSize > 0.0f ? o.m_PointSize : (o.m_PointSize < 0.0f ? 1e-6f : 0.0f);
  static_assert(SOFT_VS_TEX_OUT == SOFT_MAX_TEX_SETS, "one texture set per output");
  for (int s = 0; s < SOFT_VS_TEX_OUT; ++s)
    for (int c = 0; c < 4; ++c) v->m_Tex[s][c] = o.m_Tex[s][c];
}

// The append may move the vector's storage, so callers keep the returned index, never a pointer
// into m_Vertices.
std::uint32_t CSoftVertexClipper::AddClipped(const SSoftVsOutput& o) {
  m_Vertices.emplace_back();
  Place(o, &m_Vertices.back());
  return static_cast<std::uint32_t>(m_Vertices.size() - 1);
}

void CSoftVertexClipper::Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  if (a >= m_OutputCount || b >= m_OutputCount || c >= m_OutputCount) return;
  const std::uint8_t oa = m_Outside[a], ob = m_Outside[b], oc = m_Outside[c];
  // All corners beyond the same plane: nothing can be visible. Corners that fail different planes
  // go on, as the middle of the triangle may still lie inside.
  if (oa & ob & oc) return;
  if (!(oa | ob | oc)) {
    m_Indices.insert(m_Indices.end(), {a, b, c});
    ++m_Primitives;
    return;
  }
  // Sutherland-Hodgman on the planes the corners cross, in clip space.
  SSoftVsOutput poly[2][MAX_CLIPPED];
  // The two buffers take turns as input and output; cur names the one holding the current polygon.
  int n = 3, cur = 0;
  poly[0][0] = m_Outputs[a];
  poly[0][1] = m_Outputs[b];
  poly[0][2] = m_Outputs[c];
  for (int plane = 0; plane < 2; ++plane) {
    // A plane no original corner crosses needs no pass: interpolated corners lie between the
    // originals and cannot newly cross it. A skipped pass leaves cur alone.
    if (!((oa | ob | oc) & (plane == 0 ? NEAR_OUT : FAR_OUT))) continue;
    const SSoftVsOutput* in = poly[cur];
    SSoftVsOutput* out = poly[cur ^ 1];
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const SSoftVsOutput& p = in[k];
      const SSoftVsOutput& q = in[(k + 1) % n];
      const float dp = PlaneDistance(p, plane), dq = PlaneDistance(q, plane);
      if (dp >= 0.0f && m < MAX_CLIPPED) out[m++] = p;
      // The two distances differ in sign here, so the divisor is not 0. With dp = 3 and dq = -1, t
      // is 0.75, where the distance reaches 0. Going round the edges in order keeps the winding.
      if ((dp >= 0.0f) != (dq >= 0.0f) && m < MAX_CLIPPED) SoftLerpOutput(p, q, dp / (dp - dq), &out[m++]);
    }
    n = m;
    cur ^= 1;
  }
  // Corners that fail different planes can still leave nothing between them.
  if (n < 3) return;
  const std::uint32_t first = AddClipped(poly[cur][0]);
  std::uint32_t last = AddClipped(poly[cur][1]);
  // Fans the convex polygon out from its first corner: n corners make n - 2 triangles, so five
  // make three, each counted as a primitive.
  for (int k = 2; k < n; ++k) {
    const std::uint32_t next = AddClipped(poly[cur][k]);
    m_Indices.insert(m_Indices.end(), {first, last, next});
    ++m_Primitives;
    last = next;
  }
}

void CSoftVertexClipper::Line(std::uint32_t a, std::uint32_t b) {
  if (a >= m_OutputCount || b >= m_OutputCount) return;
  const std::uint8_t oa = m_Outside[a], ob = m_Outside[b];
  if (oa & ob) return;
  if (!(oa | ob)) {
    m_Indices.insert(m_Indices.end(), {a, b});
    ++m_Primitives;
    return;
  }
  // The visible part of the line as a range of t from a to b, narrowed by each plane in turn.
  float t0 = 0.0f, t1 = 1.0f;
  const SSoftVsOutput& p = m_Outputs[a];
  const SSoftVsOutput& q = m_Outputs[b];
  for (int plane = 0; plane < 2; ++plane) {
    const float dp = PlaneDistance(p, plane), dq = PlaneDistance(q, plane);
    if (dp < 0.0f && dq < 0.0f) return;
    // An outside start raises t0 and an outside end lowers t1. With w = 2 throughout and z going
    // from -1 to 3, the near plane gives t0 = 0.25 and the far plane t1 = 0.75.
    if (dp < 0.0f) t0 = std::fmax(t0, dp / (dp - dq));
    else if (dq < 0.0f) t1 = std::fmin(t1, dp / (dp - dq));
  }
  // A line that only touches the volume at one point, or misses it between the planes, is dropped.
  if (!(t0 < t1)) return;
  SSoftVsOutput ends[2];
  // Both ends become new vertices, even one that was inside and already placed.
  SoftLerpOutput(p, q, t0, &ends[0]);
  SoftLerpOutput(p, q, t1, &ends[1]);
  const std::uint32_t first = AddClipped(ends[0]);
  m_Indices.insert(m_Indices.end(), {first, AddClipped(ends[1])});
  ++m_Primitives;
}

// A point is not cut: its centre alone decides whether it is kept whole.
void CSoftVertexClipper::Point(std::uint32_t a) {
  if (a >= m_OutputCount || m_Outside[a]) return;
  m_Indices.push_back(a);
  ++m_Primitives;
}

void CSoftVertexClipper::Assemble(D3DPRIMITIVETYPE type, const SSoftVsOutput* outputs, std::uint32_t outputCount,
                                  const std::uint32_t* indices, std::uint32_t indexCount,
                                  std::uint32_t primitiveCount, const SSoftViewportMap& viewport) {
  // Borrowed, not copied: the outputs must stay alive until this call returns, since Triangle and
  // Line read them for cutting.
  m_Outputs = outputs;
  m_OutputCount = outputCount;
  m_Viewport = viewport;
  m_Primitives = 0;
  m_Indices.clear();
  // Also drops the last draw's clipped vertices. Slot i must belong to output i before anything is
  // appended, because unclipped primitives use the caller's indices directly.
  m_Vertices.resize(outputCount);
  m_Outside.resize(outputCount);
  for (std::uint32_t i = 0; i < outputCount; ++i) {
    m_Outside[i] = Outside(outputs[i]);
    if (!m_Outside[i]) Place(outputs[i], &m_Vertices[i]);
  }
  const std::uint64_t need = SoftPrimitiveVertexCount(type, primitiveCount);
  // Too few vertices or indices for the count refuses the whole draw: the lists of indices and
  // primitives stay empty. Past this check, at() never reads beyond the index array.
  if (need == 0 || need > (indices ? indexCount : outputCount)) {
    m_Type = D3DPT_TRIANGLELIST;
    return;
  }
  auto at = [&](std::uint64_t i) -> std::uint32_t { return indices ? indices[i] : static_cast<std::uint32_t>(i); };
  switch (type) {
    case D3DPT_POINTLIST: m_Type = D3DPT_POINTLIST; break;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP: m_Type = D3DPT_LINELIST; break;
    default: m_Type = D3DPT_TRIANGLELIST; break;
  }
  // The 64-bit counter keeps 3 * i + 2 from wrapping for large counts.
  for (std::uint64_t i = 0; i < primitiveCount; ++i) {
    switch (type) {
      case D3DPT_POINTLIST: Point(at(i)); break;
      case D3DPT_LINELIST: Line(at(2 * i), at(2 * i + 1)); break;
      case D3DPT_LINESTRIP: Line(at(i), at(i + 1)); break;
      case D3DPT_TRIANGLELIST: Triangle(at(3 * i), at(3 * i + 1), at(3 * i + 2)); break;
      // Every second triangle of a strip turned back to the strip's winding,
      // rotated so that its flat vertex (the i-th) comes first.
      case D3DPT_TRIANGLESTRIP:
        // For vertices 0 1 2 3, the second triangle comes out as 1 3 2.
        if (i & 1) Triangle(at(i), at(i + 2), at(i + 1));
        else Triangle(at(i), at(i + 1), at(i + 2));
        break;
      // A fan's flat vertex is the i+1-th.
      case D3DPT_TRIANGLEFAN: Triangle(at(i + 1), at(i + 2), at(0)); break;
      default: return;
    }
  }
}
