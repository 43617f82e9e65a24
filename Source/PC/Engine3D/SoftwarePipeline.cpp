// The software mesh pipeline. An entry of the transformed-vertex table is used
// as a work record while a mesh is drawn: x and y the screen position, z the
// view depth until the colours are packed (then the depth-buffer value), the
// alpha byte of the diffuse colour the point's state flags, the first three
// texture pairs the lighting accumulators (diffuse blue, green, red, specular
// blue, green, red) and the fourth pair, addressed by vertex index, the packet
// index and stamp of the vertex's last emission. Meshes of more than 5000 faces
// are culled and emitted in runs of 5000 faces over the same points, so the
// visibility and bucket tables always describe the current run. A draw from
// step 0 culls every run before the lighting (which needs the used flags of
// all of them); it keeps the visibility of the later runs so that their
// emission restores it rather than culling them again.
#include "SoftwarePipeline.h"
#include "SoftwarePipelineLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "KelPrint.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"
#include "Dispx8.h"

SPacketVertex g_TransformedPoints[MAX_PIPELINE_POINTS];
BYTE g_FaceVisibility[MAX_PIPELINE_FACES];
int g_FaceBuckets[NUM_FACE_BUCKETS];
int g_NumFaceBuckets = 0;
int g_EmissionStamp = 0;
int g_NumLitPoints = 0;

using namespace swpipe;

namespace {

// A shader whose points all lie on the far plane (drawn behind everything).
constexpr DWORD SHADER_FAR_DEPTH = 0x4;
constexpr float NEAR_DEPTH = 25.0f;
constexpr float NEAR_SCALE = 0.04f;  // the near points' projection: 1 / NEAR_DEPTH
constexpr WORD END_OF_CHAIN = 0xFFFF;
// What one face adds to a packet before any clipping.
constexpr int FACE_VERTICES = 3, FACE_INDICES = 3;
// The emitters flush when so few vertices or indices stay free.
constexpr int FLUSH_INDEX_MARGIN = 9, FLUSH_VERTEX_MARGIN = 18;

// The run of faces being culled and emitted, and the view of the instance.
struct SRun {
  const CMesh* m_Mesh = nullptr;
  DWORD m_MeshFaces = 0;
  int m_Index = 0;
  DWORD m_First = 0;
  int m_Count = 0;
};
SRun s_Run;
void EnsureRun(const CMesh* mesh);
float s_ViewOffset[3];
int s_SortedCull = 0;               // the visibility of the run came from a sorting cull
const CMesh* s_LastMesh = nullptr;  // whose points the table holds
DWORD s_LastPoints = 0;
int s_TooLargeWarned = 0;
// The later runs' visibility from the cull of a step-0 draw (runs 1 to
// MAX_KEPT_RUNS; a run beyond is culled again). Unsorted draws only: a
// sorting cull at emission sees the packed depths, so it is not the same.
constexpr int MAX_KEPT_RUNS = 3;
BYTE s_KeptVisibility[MAX_KEPT_RUNS][MAX_PIPELINE_FACES];
// The cull's own copy of the points' screen positions (written beside the
// table's by the transforms) and the points its drawn faces use, merged into
// the table's flags after each run: the faces' corners then hit these small
// arrays rather than scattered 56-byte entries. bool, not BYTE, so that its
// stores cannot alias the faces and positions the loop reads.
float s_ScreenPositions[MAX_PIPELINE_POINTS][2];
bool s_UsedPoints[MAX_PIPELINE_POINTS];

// The screen winding of three positions: true when front-facing before the cull sign.
inline bool ScreenFront(float x0, float y0, float x1, float y1, float x2, float y2) {
  return (y1 - y0) * (x2 - x0) > (y2 - y0) * (x1 - x0);
}
bool ScreenFront(const SPacketVertex& e0, const SPacketVertex& e1, const SPacketVertex& e2) {
  return ScreenFront(e0.x, e0.y, e1.x, e1.y, e2.x, e2.y);
}

// The point of a vertex: itself, or through the ghost map; -1 when the mesh
// says something impossible.
int PointOfVertex(const CMesh* mesh, int vertex) {
  if (vertex < static_cast<int>(mesh->m_NumPoints)) return vertex;
  const DWORD ghost = static_cast<DWORD>(vertex) - mesh->m_NumPoints;
  if (!mesh->m_GhostMap || ghost >= mesh->m_NumGhosts) return -1;
  const int point = mesh->m_GhostMap[ghost];
  return point < static_cast<int>(mesh->m_NumPoints) ? point : -1;
}

// What the cull of a run reads for every face.
struct SCullRun {
  const SMeshFace* m_Faces;  // the run's first face
  DWORD m_Points, m_Vertices;
  bool m_Reversed;
  BYTE m_BackFaceMask;
};
SCullRun CullRunOf(const CMesh* mesh) {
  return {mesh->m_Faces + s_Run.m_First, mesh->m_NumPoints, mesh->m_NumVertices, mesh->m_CullSign < 0.0f,
          g_Instance.m_BackFaceMask};
}

// The visibility of one face of the run (without the near case unless
// clipped), and the used flag on the corners of a drawn face. A face naming
// points or vertices the mesh lacks is not drawn.
template <bool clipped>
inline __attribute__((always_inline)) BYTE CullFace(const SCullRun& run, int f) {
  const SMeshFace& face = run.m_Faces[f];
  const DWORD p0 = static_cast<DWORD>(face.m_Points[0]), p1 = static_cast<DWORD>(face.m_Points[1]),
              p2 = static_cast<DWORD>(face.m_Points[2]);
  if ((p0 >= run.m_Points) | (p1 >= run.m_Points) | (p2 >= run.m_Points) | (face.m_Vertices[0] >= run.m_Vertices) |
      (face.m_Vertices[1] >= run.m_Vertices) | (face.m_Vertices[2] >= run.m_Vertices))
    return FACE_HIDDEN;
  BYTE f0 = 0, f1 = 0, f2 = 0;
  if (clipped) {
    f0 = Flags(g_TransformedPoints[p0]);
    f1 = Flags(g_TransformedPoints[p1]);
    f2 = Flags(g_TransformedPoints[p2]);
    if (f0 & f1 & f2 & POINT_ANY_CLIP) return FACE_HIDDEN;
  }
  const float* s0 = s_ScreenPositions[p0];
  const float* s1 = s_ScreenPositions[p1];
  const float* s2 = s_ScreenPositions[p2];
  BYTE visibility = FACE_HIDDEN;
  if (ScreenFront(s0[0], s0[1], s1[0], s1[1], s2[0], s2[1]) != run.m_Reversed) visibility = FACE_FRONT;
  else if (face.m_Flags & run.m_BackFaceMask) visibility = FACE_BACK_DRAWN;
  else if (clipped && ((f0 | f1 | f2) & POINT_NEAR)) visibility = FACE_DECIDE_AFTER_CLIP;
  else return FACE_HIDDEN;
  s_UsedPoints[p0] = true;
  s_UsedPoints[p1] = true;
  s_UsedPoints[p2] = true;
  return visibility;
}

// Before a run's cull: no point used yet.
void ClearUsedPoints(const CMesh* mesh) { std::fill(s_UsedPoints, s_UsedPoints + mesh->m_NumPoints, false); }
// After it: the used flag on the corners of its drawn faces.
void MergeUsedPoints(const CMesh* mesh) {
  const DWORD count = mesh->m_NumPoints;
  for (DWORD i = 0; i < count; ++i)
    g_TransformedPoints[i].m_Diffuse |= DWORD(s_UsedPoints[i]) << 24 << 6;  // POINT_USED
}
static_assert(POINT_USED == 1 << 6, "the merge shifts the used flag into place");

template <bool clipped>
void CullRunFaces(const CMesh* mesh) {
  const SCullRun run = CullRunOf(mesh);
  const int count = s_Run.m_Count;
  for (int f = 0; f < count; ++f) g_FaceVisibility[f] = CullFace<clipped>(run, f);
}

void CullRun(CMesh* mesh, bool clipped) {
  EnsureRun(mesh);
  ClearUsedPoints(mesh);
  if (clipped) CullRunFaces<true>(mesh);
  else CullRunFaces<false>(mesh);
  MergeUsedPoints(mesh);
  s_SortedCull = 0;
}

// The cull, then every drawn face into its depth bucket (nearest in bucket 0).
void CullAndSortRun(CMesh* mesh, const float* offset, bool clipped) {
  EnsureRun(mesh);
  const int buckets = std::min((s_Run.m_Count + 1) / 2, NUM_FACE_BUCKETS);
  g_NumFaceBuckets = buckets;
  std::fill(g_FaceBuckets, g_FaceBuckets + NUM_FACE_BUCKETS, -1);
  const float r = g_Instance.m_CullRadius;
  const float scale = (static_cast<float>(buckets) - 0.51f) / (6.0f * r);
  const float base = 3.0f * (offset[2] - r);
  const SCullRun run = CullRunOf(mesh);
  ClearUsedPoints(mesh);
  for (int f = 0; f < s_Run.m_Count; ++f) {
    g_FaceVisibility[f] = clipped ? CullFace<true>(run, f) : CullFace<false>(run, f);
    if (g_FaceVisibility[f] == FACE_HIDDEN) continue;
    SMeshFace& face = mesh->m_Faces[s_Run.m_First + f];
    const float depths = g_TransformedPoints[face.m_Points[0]].z + g_TransformedPoints[face.m_Points[1]].z +
                         g_TransformedPoints[face.m_Points[2]].z;
    // Checked as a float: a face outside the sphere (a radius of 0) gives any value.
    const float position = scale * (depths - base);
    int j = 0;
    if (position > -1.0f && position < static_cast<float>(buckets)) {
      j = static_cast<int>(position);
    } else {
      const int shown = std::isnan(position) ? 0 : static_cast<int>(std::clamp(position, -2.0e9f, 2.0e9f));
      if (clipped) KelPrint("Error: FaceList (clip) sorting doesn't work (j = %d) !!\n", shown);
      else KelPrint("Error: FaceList (no clip) sorting doesn't work (j = %d; Max = %d) !!\n", shown, NUM_FACE_BUCKETS);
    }
    face.m_PageOrLink = g_FaceBuckets[j] < 0 ? END_OF_CHAIN : static_cast<WORD>(g_FaceBuckets[j]);
    g_FaceBuckets[j] = f;
  }
  MergeUsedPoints(mesh);
  s_SortedCull = 1;
}

// The view of one transform in locals, so the loop keeps them in registers
// while it writes the table.
struct SViewTransform {
  float m[3][3];
  float o[3];
  float cx, cy;
  SViewTransform(const float (*view)[3], const float* offset) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] = view[i][j];
      o[i] = offset[i];
    }
    cx = g_ProjectionCenter.x;
    cy = g_ProjectionCenter.y;
  }
};

// Writes the entry of one point: screen position, view depth, rhw; the near
// case projected at 0.04 a unit. True when it is the near case.
template <bool clipped>
bool TransformPoint(const SViewTransform& t, const float* p, SPacketVertex& e) {
  const float x = t.m[0][0] * p[0] + t.m[0][1] * p[1] + t.m[0][2] * p[2] + t.o[0];
  const float y = t.m[1][0] * p[0] + t.m[1][1] * p[1] + t.m[1][2] * p[2] + t.o[1];
  const float z = t.m[2][0] * p[0] + t.m[2][1] * p[1] + t.m[2][2] * p[2] + t.o[2];
  const float rhw = 1.0f / (z != 0.0f ? z : 1e-30f);
  e.z = z;
  e.rhw = rhw;
  e.m_Diffuse = 0;
  const bool nearPoint = clipped && z < NEAR_DEPTH;
  const float scale = nearPoint ? NEAR_SCALE : rhw;
  e.x = t.cx + x * scale;
  e.y = t.cy - y * scale;
  return nearPoint;
}

// The fade of a transparent face's vertex: face alpha, or face alpha scaled
// from 0 at the near limit to 1 where the material's fade distance begins.
int FadedAlpha(const CMesh* mesh, const SMeshFace& face, float rhw) {
  if (mesh->m_FadeFactor == 0.0f) return face.m_Alpha;
  const float fade = mesh->m_FadeFactor * (NEAR_SCALE - rhw);
  const float clamped = fade > 0.0f ? (fade < 1.0f ? fade : 1.0f) : 0.0f;
  return static_cast<int>(face.m_Alpha * clamped);
}

// Corner k of a face in emission order.
int Corner(BYTE visibility, int k) {
  static const int k_Reversed[3] = {0, 2, 1};
  return visibility == FACE_BACK_DRAWN ? k_Reversed[k] : k;
}

// The faces of the run in emission order: in face order, or the buckets from
// the farthest down to the nearest, each chain as linked.
template <typename Emit>
void WalkFaces(const CMesh* mesh, bool sorted, Emit emit) {
  if (!sorted) {
    for (int f = 0; f < s_Run.m_Count; ++f)
      if (g_FaceVisibility[f] != FACE_HIDDEN) emit(f);
    return;
  }
  for (int b = g_NumFaceBuckets - 1; b >= 0; --b) {
    for (int f = g_FaceBuckets[b]; f >= 0 && f < s_Run.m_Count;) {
      const WORD next = mesh->m_Faces[s_Run.m_First + f].m_PageOrLink;
      if (g_FaceVisibility[f] != FACE_HIDDEN) emit(f);
      f = next == END_OF_CHAIN ? -1 : next;
    }
  }
}

// The stamp wraps after 2^32 raises rather than overflowing.
void RaiseStamp() { g_EmissionStamp = static_cast<int>(static_cast<unsigned>(g_EmissionStamp) + 1u); }

void IntermediateFlush() {
  FlushPacket(1);
  RaiseStamp();
}

// Makes room for a face that needs so many vertices and indices: a flush when
// the packet is too full; false (the face counted as dropped) when not even an
// empty packet holds it.
bool RoomFor(int vertices, int indices) {
  if (PacketHasRoom(vertices, indices)) return true;
  if (g_Packet.m_Open && g_Packet.m_NumIndices > 0) {
    IntermediateFlush();
    if (PacketHasRoom(vertices, indices)) return true;
  }
  DropPacketFace();
  return false;
}

// The flush after a clipped face: when fewer indices or vertices stay free
// than the clippers may need (the sharing emitter checks its indices alone).
bool ClippedPacketFull() {
  return g_Packet.m_NumIndices >= g_Packet.m_IndexCapacity - FLUSH_INDEX_MARGIN ||
         g_Packet.m_NumVertices >= g_Packet.m_VertexCapacity - FLUSH_VERTEX_MARGIN;
}

void EmitClippedRun(CMesh* mesh, bool sorted) {
  EnsureRun(mesh);
  const int withUV = ActiveShader(mesh) != &g_Shaders[0];
  WalkFaces(mesh, sorted, [&](int f) {
    const SMeshFace& face = mesh->m_Faces[s_Run.m_First + f];
    const BYTE visibility = g_FaceVisibility[f];
    const BYTE all = Flags(g_TransformedPoints[face.m_Points[0]]) | Flags(g_TransformedPoints[face.m_Points[1]]) |
                     Flags(g_TransformedPoints[face.m_Points[2]]);
    const bool cut = (all & (POINT_NEAR | POINT_OUTSIDE)) != 0;
    if (!RoomFor(cut ? MAX_CLIPPED_FACE_VERTICES : FACE_VERTICES, cut ? MAX_CLIPPED_FACE_INDICES : FACE_INDICES))
      return;
    const SPacket saved = g_Packet;
    const int savedTriangles = g_FrameCounters.m_Triangles;
    SPacketVertex* written = g_Packet.m_VertexWrite;
    WORD* triangle = g_Packet.m_IndexWrite;
    for (int k = 0; k < 3; ++k) {
      const int c = Corner(visibility, k);
      SPacketVertex& out = written[k];
      out = g_TransformedPoints[face.m_Points[c]];
      EmitTexCoords(mesh, face.m_Vertices[c], &out);
      if (sorted && (face.m_Flags & FACE_TRANSPARENT)) SetAlpha(out, FadedAlpha(mesh, face, out.rhw));
      triangle[k] = static_cast<WORD>(g_Packet.m_NumVertices + k);
    }
    g_Packet.m_VertexWrite += 3;
    g_Packet.m_NumVertices += 3;
    g_Packet.m_IndexWrite += 3;
    g_Packet.m_NumIndices += 3;
    ++g_FrameCounters.m_Triangles;
    if (all & POINT_NEAR) {
      ClipByZ(triangle, &written[0], &written[1], &written[2], withUV);
      if (visibility == FACE_DECIDE_AFTER_CLIP &&
          !ScreenFront(g_Packet.m_Vertices[triangle[0]], g_Packet.m_Vertices[triangle[1]],
                       g_Packet.m_Vertices[triangle[2]])) {
        g_Packet = saved;
        g_FrameCounters.m_Triangles = savedTriangles;
        return;
      }
    } else if (all & POINT_OUTSIDE) {
      ClipToViewport(triangle, DWORD(all & POINT_OUTSIDE) | (withUV ? DWORD(CLIP_UV) : 0u), 0);
    }
    ++g_FrameCounters.m_Faces;
    if (ClippedPacketFull()) IntermediateFlush();
  });
}

void EmitSharedRun(CMesh* mesh, bool sorted) {
  EnsureRun(mesh);
  RaiseStamp();
  // The packet's write state in locals while faces go out; back in g_Packet
  // before anything else may look at it (a flush, the room check).
  SPacketVertex* vertexWrite = g_Packet.m_VertexWrite;
  WORD* indexWrite = g_Packet.m_IndexWrite;
  int numVertices = g_Packet.m_NumVertices, numIndices = g_Packet.m_NumIndices;
  auto store = [&] {
    g_Packet.m_VertexWrite = vertexWrite;
    g_Packet.m_IndexWrite = indexWrite;
    g_Packet.m_NumVertices = numVertices;
    g_Packet.m_NumIndices = numIndices;
  };
  auto load = [&] {
    vertexWrite = g_Packet.m_VertexWrite;
    indexWrite = g_Packet.m_IndexWrite;
    numVertices = g_Packet.m_NumVertices;
    numIndices = g_Packet.m_NumIndices;
  };
  const bool plainCoords = !(g_PassFlags & PASS_TEXTURE_TRANSFORM) && mesh->m_TexCoords;
  const float(*texCoords)[2] = mesh->m_TexCoords;
  SPacketVertex* const table = g_TransformedPoints;
  const SMeshFace* faces = mesh->m_Faces + s_Run.m_First;
  int emitted = 0;
  // Inlined into the walk, so that the packet's write state stays in registers.
  WalkFaces(mesh, sorted, [&](int f) __attribute__((always_inline)) {
    if (!g_Packet.m_Open || numVertices + FACE_VERTICES > g_Packet.m_VertexCapacity ||
        numIndices + FACE_INDICES > g_Packet.m_IndexCapacity) {
      store();
      const bool room = RoomFor(FACE_VERTICES, FACE_INDICES);
      load();
      if (!room) return;
    }
    const SMeshFace& face = faces[f];
    const bool back = g_FaceVisibility[f] == FACE_BACK_DRAWN;
    const int corners[3] = {0, back ? 2 : 1, back ? 1 : 2};
    const bool faded = sorted && (face.m_Flags & FACE_TRANSPARENT);
    const int stamp = g_EmissionStamp;
    for (int c : corners) {
      const WORD vertex = face.m_Vertices[c];
      SPacketVertex& record = table[vertex];
      if (EmittedStamp(record) != stamp) {
        SPacketVertex& out = *vertexWrite;
        std::memcpy(&out, &table[face.m_Points[c]], sizeof out);
        if (plainCoords) {
          out.m_Uv[0][0] = texCoords[vertex][0];
          out.m_Uv[0][1] = texCoords[vertex][1];
        } else {
          EmitTexCoords(mesh, vertex, &out);
        }
        if (faded) SetAlpha(out, FadedAlpha(mesh, face, out.rhw));
        SetEmitted(record, numVertices, stamp);
        ++vertexWrite;
        ++numVertices;
      }
      *indexWrite++ = static_cast<WORD>(EmittedIndex(record));
      ++numIndices;
    }
    ++emitted;
    if (numIndices >= g_Packet.m_IndexCapacity - FLUSH_INDEX_MARGIN) {
      store();
      IntermediateFlush();
      load();
    }
  });
  store();
  g_FrameCounters.m_Triangles += emitted;
  g_FrameCounters.m_Faces += emitted;
}

// The runs of a mesh's faces: one of all faces up to the table's size.
int NumRuns(const CMesh* mesh) {
  return static_cast<int>((mesh->m_NumFaces + MAX_PIPELINE_FACES - 1) / MAX_PIPELINE_FACES);
}
void SelectRun(const CMesh* mesh, int run) {
  s_Run.m_Mesh = mesh;
  s_Run.m_MeshFaces = mesh->m_NumFaces;
  s_Run.m_Index = run;
  s_Run.m_First = static_cast<DWORD>(run) * MAX_PIPELINE_FACES;
  s_Run.m_Count = static_cast<int>(std::min<DWORD>(mesh->m_NumFaces - s_Run.m_First, MAX_PIPELINE_FACES));
}
// A step called on its own works on the mesh's first run.
void EnsureRun(const CMesh* mesh) {
  if (s_Run.m_Mesh != mesh || s_Run.m_MeshFaces != mesh->m_NumFaces) SelectRun(mesh, 0);
}

void Cull(CMesh* mesh, bool sorted) {
  const bool clipped = g_Instance.m_ClipState != 0;
  if (sorted) {
    if (clipped) CullAndSortFacesClipped(mesh, s_ViewOffset);
    else CullAndSortFaces(mesh, s_ViewOffset);
  } else if (clipped) {
    CullFacesClipped(mesh);
  } else {
    CullFaces(mesh);
  }
}

}  // namespace

int TransformMeshPointsClipped(CMesh* mesh, const float (*view)[3], const float* offset) {
  const SViewTransform t(view, offset);
  const float left = g_Viewport[0], top = g_Viewport[1], right = g_Viewport[2], bottom = g_Viewport[3];
  const float(*points)[3] = mesh->m_Points;
  const DWORD count = mesh->m_NumPoints;
  DWORD unflagged = 0;
  for (DWORD i = 0; i < count; ++i) {
    SPacketVertex& e = g_TransformedPoints[i];
    BYTE flags = TransformPoint<true>(t, points[i], e) ? POINT_NEAR : 0;
    s_ScreenPositions[i][0] = e.x;
    s_ScreenPositions[i][1] = e.y;
    if (e.x < left) flags |= POINT_LEFT;
    else if (e.x >= right) flags |= POINT_RIGHT;
    if (e.y < top) flags |= POINT_ABOVE;
    else if (e.y >= bottom) flags |= POINT_BELOW;
    e.m_Diffuse = DWORD(flags) << 24;
    unflagged += flags == 0;
  }
  return unflagged < count ? 1 : 0;
}

void TransformMeshPoints(CMesh* mesh, const float (*view)[3], const float* offset) {
  const SViewTransform t(view, offset);
  const float(*points)[3] = mesh->m_Points;
  const DWORD count = mesh->m_NumPoints;
  for (DWORD i = 0; i < count; ++i) {
    SPacketVertex& e = g_TransformedPoints[i];
    TransformPoint<false>(t, points[i], e);
    s_ScreenPositions[i][0] = e.x;
    s_ScreenPositions[i][1] = e.y;
  }
}

void CullFacesClipped(CMesh* mesh) { CullRun(mesh, true); }
void CullFaces(CMesh* mesh) { CullRun(mesh, false); }
void CullAndSortFacesClipped(CMesh* mesh, const float* offset) { CullAndSortRun(mesh, offset, true); }
void CullAndSortFaces(CMesh* mesh, const float* offset) { CullAndSortRun(mesh, offset, false); }

void TransformTexCoord(int stage, float* out, float a, float b, float c) {
  if (stage < 0 || stage >= MAX_TEXTURE_MATRICES) stage = 0;
  const float(*m)[4] = g_TextureMatrices[stage].m_Rows;
  out[0] = m[0][0] * a + m[0][1] * b + m[0][2] * c + m[0][3];
  out[1] = m[1][0] * a + m[1][1] * b + m[1][2] * c + m[1][3];
}

void EmitTexCoords(CMesh* mesh, int vertex, SPacketVertex* out) {
  float u = 0.0f, v = 0.0f;
  if (mesh->m_TexCoords && vertex >= 0 && static_cast<DWORD>(vertex) < mesh->m_NumVertices) {
    u = mesh->m_TexCoords[vertex][0];
    v = mesh->m_TexCoords[vertex][1];
  }
  if (!(g_PassFlags & PASS_TEXTURE_TRANSFORM)) {
    out->m_Uv[0][0] = u;
    out->m_Uv[0][1] = v;
    return;
  }
  const int point = PointOfVertex(mesh, vertex);
  static const float k_Origin[3] = {};
  const float* position = point >= 0 ? mesh->m_Points[point] : k_Origin;
  const float* normal = point >= 0 ? mesh->Normal(static_cast<DWORD>(point)) : k_Origin;
  const DWORD mask = g_TexGenMask;
  if (mask & TEXGEN_NORMAL) TransformTexCoord(0, out->m_Uv[0], normal[0], normal[1], normal[2]);
  else if (mask & TEXGEN_POSITION) TransformTexCoord(0, out->m_Uv[0], position[0], position[1], position[2]);
  else if (mask & 0x1) TransformTexCoord(0, out->m_Uv[0], u, v, 0.0f);
  else {
    out->m_Uv[0][0] = u;
    out->m_Uv[0][1] = v;
  }
  if (!(g_PassFlags & PASS_LATER_UNIT_COORDS)) return;
  for (int k = 1; k < 4; ++k) {
    float* set = out->m_Uv[k];
    if (mask & (TEXGEN_NORMAL << k)) TransformTexCoord(k, set, normal[0], normal[1], normal[2]);
    else if (mask & (TEXGEN_POSITION << k)) TransformTexCoord(k, set, position[0], position[1], position[2]);
    else if (mask & (0x1u << k)) TransformTexCoord(k, set, u, v, 0.0f);
    else if (mask & (TEXGEN_SET1_UNTRANSFORMED << (k - 1))) {
      set[0] = u;
      set[1] = v;
    }
  }
}

void EmitFaces(CMesh* mesh) { EmitSharedRun(mesh, false); }
void EmitSortedFaces(CMesh* mesh) { EmitSharedRun(mesh, true); }
void EmitFacesClipped(CMesh* mesh) { EmitClippedRun(mesh, false); }
void EmitSortedFacesClipped(CMesh* mesh) { EmitClippedRun(mesh, true); }

int DrawMeshNode(CMesh* mesh, int step, const float (*rotation)[3], const float (*inverseRotation)[3]) {
  SShader* shader = mesh ? ActiveShader(mesh) : nullptr;
  if (!shader || (shader->m_Flags & SHADER_POINT_SPRITE) || !g_CurrentCamera || !rotation) return 0;
  if (mesh->m_NumPoints > MAX_PIPELINE_POINTS || mesh->m_NumVertices > MAX_PIPELINE_POINTS) {
    if (!s_TooLargeWarned) {
      s_TooLargeWarned = 1;
      std::printf("Warning: mesh '%s' has %u points and %u vertices; the software path draws at most %d: not drawn\n",
                  mesh->m_Name, static_cast<unsigned>(mesh->m_NumPoints), static_cast<unsigned>(mesh->m_NumVertices),
                  MAX_PIPELINE_POINTS);
    }
    return 0;
  }
  if (!mesh->m_Points || !mesh->m_Faces || !mesh->m_NumFaces) return 0;
  // Reuse needs the table to hold this mesh's points.
  if (step != 0 && (s_LastMesh != mesh || s_LastPoints != mesh->m_NumPoints)) step = 0;
  // 2D geometry lies flat at one depth and overlaps in the order of its
  // faces (as on the transform path): it is never depth-sorted.
  const bool sorted = (g_PassFlags & PASS_FIRST_BLENDS) && !(shader->m_Flags & SHADER_2D);
  const int runs = NumRuns(mesh);
  int keptRuns = 0;  // the later runs whose visibility this draw kept

  if (step == 0) {
    s_LastMesh = nullptr;
    if (shader->m_Flags & SHADER_2D) {
      g_Instance.m_ClipState = 1;
    } else {
      const int visibility = TestMeshVisibility(g_Instance.m_Position, mesh);
      if (visibility < 0) return 0;
      g_Instance.m_ClipState = visibility;
    }
    const CCam& camera = *g_CurrentCamera;
    float view[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        view[i][j] = camera.m_Orientation[i][0] * rotation[0][j] + camera.m_Orientation[i][1] * rotation[1][j] +
                     camera.m_Orientation[i][2] * rotation[2][j];
    Turn(camera.m_Orientation, g_Instance.m_Position, s_ViewOffset);
    for (int i = 0; i < 3; ++i) s_ViewOffset[i] -= camera.m_ViewPosition[i];
    if (g_Instance.m_ClipState) g_Instance.m_ClipState = TransformMeshPointsClipped(mesh, view, s_ViewOffset);
    else TransformMeshPoints(mesh, view, s_ViewOffset);
    // Last run first, so that the tables hold the first run to emit.
    for (int run = runs - 1; run >= 0; --run) {
      SelectRun(mesh, run);
      Cull(mesh, sorted);
      if (!sorted && run >= 1 && run <= MAX_KEPT_RUNS)
        std::memcpy(s_KeptVisibility[run - 1], g_FaceVisibility, static_cast<std::size_t>(s_Run.m_Count));
    }
    if (!sorted) keptRuns = std::min(runs - 1, MAX_KEPT_RUNS);
    s_LastMesh = mesh;
    s_LastPoints = mesh->m_NumPoints;
  }

  if (step <= 1) {
    g_NumLitPoints = 0;
    const int lit = (g_PassFlags & PASS_PER_PIXEL) ? LightMeshPointsTangent(mesh, inverseRotation)
                                                   : LightMeshPoints(mesh, inverseRotation, g_Instance.m_Position);
    if (!lit) return 0;
    PackPointColours(mesh, g_Instance.m_ClipState);
    if (shader->m_Flags & SHADER_FAR_DEPTH) {
      for (DWORD i = 0; i < mesh->m_NumPoints; ++i) {
        SPacketVertex& e = g_TransformedPoints[i];
        if (!(Flags(e) & POINT_USED)) continue;
        e.rhw *= 1000.0f;
        e.z = g_DepthOffsetFar;
      }
    }
  }

  g_Instance.m_PassIndex = ApplyShaderPass(shader, g_Instance.m_PassIndex, 1);
  LockPacketBuffers();
  const bool clipped = g_Instance.m_ClipState != 0;
  if (clipped) ++g_FrameCounters.m_Clipped;
  else ++g_FrameCounters.m_Unclipped;
  for (int run = 0; run < runs; ++run) {
    // The tables hold one run, and buckets only after a sorting cull.
    const bool held = s_Run.m_Mesh == mesh && s_Run.m_MeshFaces == mesh->m_NumFaces && s_Run.m_Index == run;
    SelectRun(mesh, run);
    if (!held && run >= 1 && run <= keptRuns) {
      std::memcpy(g_FaceVisibility, s_KeptVisibility[run - 1], static_cast<std::size_t>(s_Run.m_Count));
      s_SortedCull = 0;
    } else if (!held || (sorted && !s_SortedCull)) {
      Cull(mesh, sorted);
    }
    if (sorted) {
      if (clipped) EmitSortedFacesClipped(mesh);
      else EmitSortedFaces(mesh);
    } else if (clipped) {
      EmitFacesClipped(mesh);
    } else {
      EmitFaces(mesh);
    }
  }
  if (g_Packet.m_NumIndices > 0) FlushPacket(0);
  else ReleasePacketBuffers();
  return 1;
}
