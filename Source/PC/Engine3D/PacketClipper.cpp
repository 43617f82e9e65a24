// Body of PacketClipper.h.
//
// Vertices nearer than the limit were projected at 1 / g_NearZ a unit, so an
// edge to one of them is cut in camera space: multiplying back by the depth
// each end was projected with gives its camera x and y. The viewport clipper
// cuts a polygon edge by edge in a scratch copy and writes only the vertices
// the final polygon keeps, always interpolating from the inside end so that
// an edge two triangles share is cut at the same point in both. Every write
// is checked against the locked buffers: a triangle without room becomes the
// degenerate (0, 0, 0).
#include "PacketClipper.h"

#include <cmath>

#include "Dispx8.h"
#include "KelPrint.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "ShaderPasses.h"

float g_NearZ = 25.0f;
float g_NearRhw = 0.04f;

namespace {

// A triangle cut by the four viewport edges keeps at most 3 + 4 corners.
constexpr int MAX_POLYGON = 7;
// Perspective-correct attributes only where the two ends' rhw differ.
constexpr float RHW_EPSILON = 1e-8f;

// t limited to the edge; a NaN gives its first end.
float EdgeParameter(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

D3DCOLOR LerpColour(D3DCOLOR first, D3DCOLOR last, float t) {
  D3DCOLOR out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((first >> shift) & 0xFF);
    const float b = static_cast<float>((last >> shift) & 0xFF);
    const int value = static_cast<int>(a + t * (b - a));
    out |= static_cast<D3DCOLOR>(value < 0 ? 0 : value > 255 ? 255 : value) << shift;
  }
  return out;
}

// Colours and, with withUV, the texture coordinates (every set when the pass
// uses several); sets not interpolated are 0.
void LerpAttributes(const SPacketVertex& first, const SPacketVertex& last, float t, bool withUV, SPacketVertex* out) {
  out->m_Diffuse = LerpColour(first.m_Diffuse, last.m_Diffuse, t);
  out->m_Specular = LerpColour(first.m_Specular, last.m_Specular, t);
  const int sets = !withUV ? 0 : (g_PassFlags & PASS_LATER_UNIT_COORDS) ? 4 : 1;
  for (int set = 0; set < 4; ++set)
    for (int k = 0; k < 2; ++k)
      out->m_Uv[set][k] = set < sets ? first.m_Uv[set][k] + t * (last.m_Uv[set][k] - first.m_Uv[set][k]) : 0.0f;
}

// The next vertex of the open packet, or null when it has no room.
SPacketVertex* TakeVertex() {
  if (!PacketHasRoom(1, 0)) return nullptr;
  return g_Packet.m_VertexWrite++;
}

int WrittenVertices() { return g_Packet.m_Open ? static_cast<int>(g_Packet.m_VertexWrite - g_Packet.m_Vertices) : 0; }

void AppendTriangle(WORD a, WORD b, WORD c) {
  g_Packet.m_IndexWrite[0] = a;
  g_Packet.m_IndexWrite[1] = b;
  g_Packet.m_IndexWrite[2] = c;
  g_Packet.m_IndexWrite += 3;
  g_Packet.m_NumIndices += 3;
  ++g_FrameCounters.m_Triangles;
}

void Degenerate(WORD* triangle) {
  triangle[0] = triangle[1] = triangle[2] = 0;
  --g_FrameCounters.m_Triangles;
}

// The triangle lies in the locked index buffer.
bool InIndexBuffer(const WORD* triangle) {
  return g_Packet.m_Open && triangle >= g_Packet.m_Indices && triangle + 3 <= g_Packet.m_Indices + g_Packet.m_IndexCapacity;
}

bool InsideEdge(const SPacketVertex& v, DWORD edge) {
  switch (edge) {
    case CLIP_LEFT: return v.x >= g_Viewport[0];
    case CLIP_RIGHT: return v.x < g_Viewport[2];
    case CLIP_TOP: return v.y >= g_Viewport[1];
    default: return v.y < g_Viewport[3];
  }
}

void ScreenEdgeVertex(const SPacketVertex& first, const SPacketVertex& last, DWORD flags, SPacketVertex* out) {
  const bool vertical = (flags & (CLIP_LEFT | CLIP_RIGHT)) != 0;
  const float edge = (flags & CLIP_LEFT)    ? g_Viewport[0]
                     : (flags & CLIP_RIGHT) ? g_Viewport[2]
                     : (flags & CLIP_TOP)   ? g_Viewport[1]
                                            : g_Viewport[3];
  const float from = vertical ? first.x : first.y;
  const float to = vertical ? last.x : last.y;
  const float t = to != from ? EdgeParameter((edge - from) / (to - from)) : 0.0f;
  if (vertical) {
    out->x = edge;
    out->y = first.y + t * (last.y - first.y);
  } else {
    out->x = first.x + t * (last.x - first.x);
    out->y = edge;
  }
  out->z = first.z + t * (last.z - first.z);
  out->rhw = first.rhw + t * (last.rhw - first.rhw);
  float tp = t;
  if (std::fabs(first.rhw - last.rhw) > RHW_EPSILON && out->rhw != 0.0f)
    tp = EdgeParameter((first.rhw - out->rhw) * last.rhw / (out->rhw * (first.rhw - last.rhw)));
  LerpAttributes(first, last, tp, (flags & CLIP_UV) != 0, out);
}

// The near cut by the corners in front of the limit (bit 0 a, 1 b, 2 c): the
// edges N1 and N2 lie on (outside end first), the triangle that takes the
// face's place and the one appended, as corners 0-2 = a, b, c, 3 = N1, 4 = N2,
// and the edge markers of the face's triangle.
struct SNearCut {
  int m_Edges[2][2];
  int m_Triangle[3];
  bool m_TwoHalves;
  int m_Appended[3];
  DWORD m_Markers;
};
const SNearCut k_NearCuts[7] = {
    {},
    {{{1, 0}, {2, 0}}, {0, 3, 4}, false, {}, 0x200},         // a
    {{{0, 1}, {2, 1}}, {3, 1, 4}, false, {}, 0x20000},       // b
    {{{2, 1}, {2, 0}}, {0, 1, 3}, true, {0, 3, 4}, 0x20202}, // a and b
    {{{0, 2}, {1, 2}}, {3, 4, 2}, false, {}, 0x2},           // c
    {{{1, 0}, {1, 2}}, {0, 3, 2}, true, {2, 3, 4}, 0x20202}, // a and c
    {{{0, 2}, {0, 1}}, {3, 1, 2}, true, {1, 3, 4}, 0x20202}, // b and c
};

struct SPolygonCorner {
  SPacketVertex m_Vertex;
  int m_Index;  // in the packet, or -1 for a vertex the clipping made
};

// Cuts the polygon by one viewport edge (Sutherland-Hodgman); the corners left.
int CutPolygon(const SPolygonCorner* in, int count, DWORD edge, DWORD mask, SPolygonCorner* out) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const SPolygonCorner& current = in[i];
    const SPolygonCorner& next = in[(i + 1) % count];
    const bool currentInside = InsideEdge(current.m_Vertex, edge);
    const bool nextInside = InsideEdge(next.m_Vertex, edge);
    // A convex polygon gains at most one corner a cut; rounding on a sliver
    // may ask for more, which the table does not take.
    if (currentInside && kept < MAX_POLYGON) out[kept++] = current;
    if (currentInside != nextInside && kept < MAX_POLYGON) {
      const SPacketVertex& inside = currentInside ? current.m_Vertex : next.m_Vertex;
      const SPacketVertex& outside = currentInside ? next.m_Vertex : current.m_Vertex;
      ScreenEdgeVertex(inside, outside, edge | (mask & CLIP_UV), &out[kept].m_Vertex);
      out[kept++].m_Index = -1;
    }
  }
  return kept;
}

}  // namespace

void ClipEdgeZ(const SPacketVertex* first, const SPacketVertex* last, float zFirst, float zLast, int withUV) {
  if (!first || !last) return;
  SPacketVertex* out = TakeVertex();
  if (!out) return;
  // The near end was projected as if at the limit.
  const float zf = zFirst < g_NearZ ? g_NearZ : zFirst;
  const float zl = zFirst < g_NearZ ? zLast : (zLast < g_NearZ ? g_NearZ : zLast);
  const float t = zLast != zFirst ? EdgeParameter((g_NearZ - zFirst) / (zLast - zFirst)) : 0.0f;
  const float cx = g_ProjectionCenter.x, cy = g_ProjectionCenter.y;
  const float xf = (first->x - cx) * zf, xl = (last->x - cx) * zl;
  const float yf = (cy - first->y) * zf, yl = (cy - last->y) * zl;
  const float rhw = 1.0f / g_NearZ;
  out->rhw = rhw;
  out->x = cx + (xf + t * (xl - xf)) * rhw;
  out->y = cy - (yf + t * (yl - yf)) * rhw;
  out->z = 0.5f + g_DepthSign * rhw;
  LerpAttributes(*first, *last, t, withUV != 0, out);
}

void ClipEdgeScreen(const SPacketVertex* first, const SPacketVertex* last, DWORD flags) {
  if (!first || !last) return;
  if (SPacketVertex* out = TakeVertex()) ScreenEdgeVertex(*first, *last, flags, out);
}

void ClipByZ(WORD* triangle, const SPacketVertex* a, const SPacketVertex* b, const SPacketVertex* c, int withUV) {
  if (!a || !b || !c || !InIndexBuffer(triangle)) return;
  const SPacketVertex* v[3] = {a, b, c};
  float z[3];
  int below = 0, inside = 0;
  for (int i = 0; i < 3; ++i) {
    z[i] = 1.0f / v[i]->rhw;
    below += z[i] < g_NearZ;
    inside |= (z[i] > g_NearZ) << i;
  }
  if (below == 0) {
    KelPrint("Error: ClipByZ => all Z are > MinZ ! (%f %f %f)\n", double{z[0]}, double{z[1]}, double{z[2]});
    return;
  }
  if (below == 3) {
    KelPrint("Warning: ClipByZ => all Z are < MinZ ! (%f %f %f)\n", double{z[0]}, double{z[1]}, double{z[2]});
    return;
  }
  if (!inside) {
    // Only a corner on the limit is in front of it: nothing of the face shows.
    Degenerate(triangle);
    return;
  }
  const SNearCut& cut = k_NearCuts[inside];
  if (!PacketHasRoom(2, cut.m_TwoHalves ? 3 : 0)) {
    DropPacketFace();
    Degenerate(triangle);
    return;
  }

  const int first = WrittenVertices();
  // The corners a, b, c, then N1 and N2.
  const WORD corner[5] = {triangle[0], triangle[1], triangle[2], static_cast<WORD>(first),
                          static_cast<WORD>(first + 1)};
  for (const auto& edge : cut.m_Edges) ClipEdgeZ(v[edge[0]], v[edge[1]], z[edge[0]], z[edge[1]], withUV);
  g_Packet.m_NumVertices = WrittenVertices();
  for (int k = 0; k < 3; ++k) triangle[k] = corner[cut.m_Triangle[k]];
  WORD* appended = nullptr;
  if (cut.m_TwoHalves) {
    appended = g_Packet.m_IndexWrite;
    AppendTriangle(corner[cut.m_Appended[0]], corner[cut.m_Appended[1]], corner[cut.m_Appended[2]]);
  }

  const DWORD mask = CLIP_EDGES | (withUV ? DWORD{CLIP_UV} : DWORD{0});
  ClipToViewport(triangle, mask, cut.m_Markers);
  if (appended) ClipToViewport(appended, mask, 0x202);
}

void ClipToViewport(WORD* triangle, DWORD mask, DWORD edgeMarkers) {
  // The markers name the edges the near clip made; each polygon here is cut
  // on its own, so they are not needed.
  static_cast<void>(edgeMarkers);
  if (!InIndexBuffer(triangle)) return;
  const int written = WrittenVertices();
  SPolygonCorner corners[2][MAX_POLYGON];
  int count = 3;
  for (int i = 0; i < 3; ++i) {
    if (triangle[i] >= written) {
      Degenerate(triangle);
      return;
    }
    corners[0][i] = {g_Packet.m_Vertices[triangle[i]], triangle[i]};
  }
  int from = 0;
  for (DWORD edge : {CLIP_LEFT, CLIP_RIGHT, CLIP_TOP, CLIP_BOTTOM}) {
    if (!(mask & edge)) continue;
    count = CutPolygon(corners[from], count, edge, mask, corners[1 - from]);
    from = 1 - from;
    if (count < 3) break;
  }
  if (count < 3) {
    Degenerate(triangle);
    return;
  }

  const SPolygonCorner* polygon = corners[from];
  int made = 0;
  for (int i = 0; i < count; ++i) made += polygon[i].m_Index < 0;
  if (!PacketHasRoom(made, 3 * (count - 3))) {
    DropPacketFace();
    Degenerate(triangle);
    return;
  }
  WORD index[MAX_POLYGON];
  for (int i = 0; i < count; ++i) {
    if (polygon[i].m_Index >= 0) {
      index[i] = static_cast<WORD>(polygon[i].m_Index);
    } else {
      index[i] = static_cast<WORD>(WrittenVertices());
      *TakeVertex() = polygon[i].m_Vertex;
    }
  }
  g_Packet.m_NumVertices = WrittenVertices();
  for (int i = 0; i < 3; ++i) triangle[i] = index[i];
  // A fan from the first corner, in the polygon's own winding.
  for (int i = 3; i < count; ++i) AppendTriangle(index[0], index[i - 1], index[i]);
}
