// Body of MeshGeometry.h. Normalising keeps a zero vector zero, so no normal,
// axis or frame is ever NaN; a tangent frame left without a direction is
// completed around the point's normal instead.
#include "MeshGeometry.h"

#include <cmath>
#include <cstring>

#include "KelPrint.h"
#include "KelString.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "SpecialFx.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"

namespace {

struct SVec {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

SVec Vec(const float* v) { return {v[0], v[1], v[2]}; }
SVec operator-(SVec a, SVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVec operator+(SVec a, SVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVec operator*(SVec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(SVec a, SVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVec Cross(SVec a, SVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool IsZero(SVec a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

// The unit vector of a, or zero for a zero vector.
SVec Normalised(SVec a) {
  const float length = std::sqrt(Dot(a, a));
  if (!(length > 0.0f) || !std::isfinite(length)) return {};
  return {a.x / length, a.y / length, a.z / length};
}

void Store(float* out, SVec v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

bool FaceInRange(const CMesh& mesh, const SMeshFace& face) {
  for (int c = 0; c < 3; ++c)
    if (face.m_Points[c] < 0 || static_cast<DWORD>(face.m_Points[c]) >= mesh.m_NumPoints) return false;
  return true;
}

// Where a mesh's texture coordinates for its tangent frames come from: its
// own, or two rows (u and v) applied to the positions.
struct SCoordSource {
  bool m_Generated = false;
  float m_Rows[2][4] = {};
};

// The record before a water shader is its "#Bak" copy (the water effect's).
bool IsWaterShader(const SShader* shader) {
  if (!shader || shader <= &g_Shaders[0] || shader >= &g_Shaders[MAX_SHADERS]) return false;
  const SShader& before = shader[-1];
  return StrNICmp(before.m_Name, "#Bak", 4) == 0 && (before.m_Flags & SHADER_WATER);
}

// The texture matrix the shader runtime gives a normal-map stage with a
// tcGen, in object space: the pass is run with identity object and view
// transforms and the hardware vertex-shader path forced on.
void NormalMapRows(SShader* shader, int stage, SCoordSource* source) {
  const DWORD engineFlags = g_EngineFlags;
  const D3DMATRIX view = g_ShaderScene.m_View, object = g_ShaderScene.m_ObjectMatrix;
  const STexMatrix unit0 = g_TextureMatrices[0];
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  g_ShaderScene.m_View = g_ShaderScene.m_ObjectMatrix = identity;
  g_EngineFlags = (g_EngineFlags | ENGINE_HW_TNL | ENGINE_HW_VERTEX_SHADERS) & ~ENGINE_NO_VERTEX_SHADERS;
  BeginShaderPass(shader, stage);
  ApplyShaderPass(shader, stage, 1);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) source->m_Rows[r][c] = g_TextureMatrices[0].m_Rows[r][c];
  source->m_Generated = true;
  g_EngineFlags = engineFlags;
  g_ShaderScene.m_View = view;
  g_ShaderScene.m_ObjectMatrix = object;
  g_TextureMatrices[0] = unit0;
}

SCoordSource TangentCoordSource(CMesh* mesh) {
  SCoordSource source;
  for (SShader* shader : {mesh->m_Shader, mesh->m_Shader ? mesh->m_Shader->m_Indirection : nullptr}) {
    if (!shader) continue;
    if (IsWaterShader(shader)) {
      // Without the water effect the mesh's own mapping stands.
      if (const float* rows = g_WaterFx ? WaterFxTextureRows() : nullptr) {
        std::memcpy(source.m_Rows, rows, sizeof source.m_Rows);
        source.m_Generated = true;
      }
      return source;
    }
    if (!shader->m_Stages) continue;
    for (int i = 0; i < shader->m_NumStages; ++i) {
      const DWORD flags = shader->m_Stages[i].m_Flags;
      if ((flags & STAGE_DOT3_NORMAL_MAP) && (flags & STAGE_TC_GEN)) {
        NormalMapRows(shader, i, &source);
        return source;
      }
    }
  }
  return source;
}

// The texture coordinate of one corner.
void CornerCoord(const CMesh& mesh, const SCoordSource& source, const SMeshFace& face, int corner, float* uv) {
  if (source.m_Generated) {
    const float* p = mesh.m_Points[face.m_Points[corner]];
    for (int r = 0; r < 2; ++r)
      uv[r] = source.m_Rows[r][0] * p[0] + source.m_Rows[r][1] * p[1] + source.m_Rows[r][2] * p[2] + source.m_Rows[r][3];
    return;
  }
  const WORD vertex = face.m_Vertices[corner];
  if (mesh.m_TexCoords && vertex < mesh.m_NumVertices) {
    uv[0] = mesh.m_TexCoords[vertex][0];
    uv[1] = mesh.m_TexCoords[vertex][1];
  } else {
    uv[0] = uv[1] = 0.0f;
  }
}

// A unit vector across n (n a unit vector): the axis least along n, made perpendicular.
SVec Across(SVec n) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const SVec axis = ax <= ay && ax <= az ? SVec{1, 0, 0} : ay <= az ? SVec{0, 1, 0} : SVec{0, 0, 1};
  return Normalised(axis - n * Dot(axis, n));
}

// Completes a frame whose tangent and binormal give no normal: a tangent
// across the point's normal (from the binormal when it has one), the binormal
// that makes tangent x binormal that normal.
void CompleteFrame(SVec normal, SVec* tangent, SVec* binormal) {
  const SVec n = IsZero(normal) ? SVec{0, 1, 0} : normal;
  SVec t = *tangent;
  if (IsZero(t) && !IsZero(*binormal)) t = Normalised(Cross(*binormal, n));
  t = Normalised(t - n * Dot(t, n));
  if (IsZero(t)) t = Across(n);
  *tangent = t;
  *binormal = Normalised(Cross(n, t));
}

}  // namespace

void ComputeMeshNormals(CMesh* mesh) {
  if (!mesh || !mesh->m_Points || mesh->m_NumPoints == 0) return;
  const DWORD points = mesh->m_NumPoints;
  if (mesh->m_NumFaces == 0 || !mesh->m_Faces) {
    for (DWORD i = 0; i < points; ++i) Store(mesh->Normal(i), Normalised(Vec(mesh->m_Points[i])));
    return;
  }
  // Summed face by face, in face order, as a scan of every face for every point would.
  for (DWORD i = 0; i < points; ++i) Store(mesh->Normal(i), {});
  for (DWORD f = 0; f < mesh->m_NumFaces; ++f) {
    const SMeshFace& face = mesh->m_Faces[f];
    if (!FaceInRange(*mesh, face)) continue;
    const SVec p0 = Vec(mesh->m_Points[face.m_Points[0]]);
    const SVec e1 = Vec(mesh->m_Points[face.m_Points[1]]) - p0;
    const SVec e2 = Vec(mesh->m_Points[face.m_Points[2]]) - p0;
    const SVec normal = Normalised(Cross(e1, e2)) * -1.0f;
    for (int c = 0; c < 3; ++c) {
      const int point = face.m_Points[c];
      bool counted = false;
      for (int d = 0; d < c; ++d) counted = counted || face.m_Points[d] == point;
      if (counted) continue;
      Store(mesh->Normal(point), Vec(mesh->Normal(point)) + normal);
    }
  }
  for (DWORD i = 0; i < points; ++i) Store(mesh->Normal(i), Normalised(Vec(mesh->Normal(i))));
}

void ComputeTangentFrames(CMesh* mesh) {
  if (!mesh) return;
  delete[] mesh->m_Frames;
  mesh->m_Frames = nullptr;
  if (!mesh->m_Points || mesh->m_NumPoints == 0) return;
  const DWORD points = mesh->m_NumPoints;
  mesh->m_Frames = new STangentFrame[points]();
  const SCoordSource source = TangentCoordSource(mesh);
  for (DWORD f = 0; mesh->m_Faces && f < mesh->m_NumFaces; ++f) {
    const SMeshFace& face = mesh->m_Faces[f];
    if (!FaceInRange(*mesh, face)) continue;
    float t[3][2];
    for (int c = 0; c < 3; ++c) CornerCoord(*mesh, source, face, c, t[c]);
    const float du1 = t[1][0] - t[0][0], dv1 = t[1][1] - t[0][1];
    const float du2 = t[2][0] - t[0][0], dv2 = t[2][1] - t[0][1];
    const float k = du1 * dv2 - dv1 * du2;
    if (!(std::fabs(k) > 0.00001f)) continue;  // a degenerate mapping gives no direction
    const float* p0 = mesh->m_Points[face.m_Points[0]];
    const float* p1 = mesh->m_Points[face.m_Points[1]];
    const float* p2 = mesh->m_Points[face.m_Points[2]];
    for (int axis = 0; axis < 3; ++axis) {
      const float d1 = p1[axis] - p0[axis], d2 = p2[axis] - p0[axis];
      const float tangent = (d1 * dv2 - d2 * dv1) / k, binormal = (du1 * d2 - du2 * d1) / k;
      for (int c = 0; c < 3; ++c) {
        STangentFrame& frame = mesh->m_Frames[face.m_Points[c]];
        frame.m_Tangent[axis] += tangent;
        frame.m_Binormal[axis] += binormal;
      }
    }
  }
  for (DWORD i = 0; i < points; ++i) {
    STangentFrame& frame = mesh->m_Frames[i];
    const SVec pointNormal = Vec(mesh->Normal(i));
    SVec tangent = Normalised(Vec(frame.m_Tangent));
    SVec binormal = Normalised(Vec(frame.m_Binormal));
    SVec normal = Normalised(Cross(tangent, binormal));
    if (IsZero(normal)) {
      CompleteFrame(Normalised(pointNormal), &tangent, &binormal);
      normal = Normalised(Cross(tangent, binormal));
    }
    if (Dot(normal, pointNormal) < 0.0f) normal = normal * -1.0f;
    Store(frame.m_Tangent, tangent);
    Store(frame.m_Binormal, binormal);
    Store(frame.m_Normal, normal);
  }
}

void ComputeMeshBounds(CMesh* mesh) {
  if (!mesh) return;
  const DWORD points = mesh->m_Points ? mesh->m_NumPoints : 0;
  float largest = 0.0f;
  SVec low, high;
  for (DWORD i = 0; i < points; ++i) {
    const SVec p = Vec(mesh->m_Points[i]);
    const float squared = Dot(p, p);
    if (squared > largest) largest = squared;
    if (i == 0) {
      low = high = p;
      continue;
    }
    low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
    high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
  }
  mesh->m_Radius = std::sqrt(largest);
  KelPrint("\tRadius: %g\n", mesh->m_Radius);
  Store(mesh->m_BoxMin, low);
  Store(mesh->m_BoxMax, high);
  Store(mesh->m_BoxCentre, (low + high) * 0.5f);

  // The main axis lies in the box's plane of its two kept extents.
  const SVec extent = high - low;
  const float ax = std::fabs(extent.x), ay = std::fabs(extent.y), az = std::fabs(extent.z);
  int drop;
  if (ay <= ax) drop = az <= ay ? 1 : az < ax ? 0 : 2;
  else drop = ax > az ? 0 : ay >= az ? 1 : 2;
  SVec main = extent;
  (drop == 0 ? main.x : drop == 1 ? main.y : main.z) = 0.0f;
  main = Normalised(main);
  SVec cross = Cross(extent, main);
  if (points && Dot(cross, Vec(mesh->Normal(0))) < 0.0f) cross = cross * -1.0f;
  Store(mesh->m_MainAxis, main);
  Store(mesh->m_SecondAxis, Normalised(Cross(main, cross)));
}
