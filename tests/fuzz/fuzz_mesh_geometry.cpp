// Any bytes as the meshes a converted file could give: points, faces with
// any corner indices, texture coordinates and top-level names, through the
// three post-passes and the mip and part linking, then deleted as the
// engine's shut-down deletes them. Finite positions give finite normals,
// frames and axes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzReader.h"
#include "Mesh.h"
#include "MeshGeometry.h"
#include "Mot3dInit.h"
#include "ShaderLibrary.h"

namespace {

constexpr int k_MaxPoints = 64;
constexpr int k_MaxFaces = 96;
constexpr int k_MaxMeshes = 24;

// A coordinate of at most a million units, or (rarely) a float as it is.
float Coordinate(CFuzzReader& in, bool* finite) {
  const std::uint8_t kind = in.Byte();
  if (kind == 0xFF) {
    const float raw = in.Float();
    if (!std::isfinite(raw)) *finite = false;
    return raw;
  }
  return static_cast<float>(static_cast<std::int16_t>(in.Dword() & 0xFFFF)) * (1.0f + kind) / 16.0f;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckVec(const float* v) { Check(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])); }

CMesh* MeshFrom(CFuzzReader& in, bool* finite) {
  static const char k_Firsts[] = "012AB";
  char name[8] = {k_Firsts[in.Byte() % 5], static_cast<char>('a' + in.Byte() % 3), 'x', '\0'};
  const int points = in.Byte() % (k_MaxPoints + 1);
  const int faces = in.Byte() % (k_MaxFaces + 1);
  CMesh* mesh = new CMesh(name, points, faces);
  for (int i = 0; i < points; ++i) {
    for (int a = 0; a < 3; ++a) mesh->m_Points[i][a] = Coordinate(in, finite);
    mesh->m_TexCoords[i][0] = Coordinate(in, finite);
    mesh->m_TexCoords[i][1] = Coordinate(in, finite);
  }
  for (int f = 0; f < faces; ++f) {
    SMeshFace& face = mesh->m_Faces[f];
    for (int c = 0; c < 3; ++c) {
      // Mostly in range, now and then anything.
      const std::uint8_t pick = in.Byte();
      face.m_Points[c] = pick < 0xF0 && points ? pick % points : static_cast<int>(in.Dword());
      face.m_Vertices[c] = static_cast<WORD>(pick < 0xF0 && points ? pick % points : in.Dword());
    }
  }
  return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitShaders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CFuzzReader in(data, size);
  g_MeshList = new CMesh(nullptr, nullptr);
  CMesh* meshes[k_MaxMeshes] = {};
  const int count = 1 + in.Byte() % k_MaxMeshes;
  for (int i = 0; i < count; ++i) {
    bool finite = true;
    CMesh* mesh = MeshFrom(in, &finite);
    ComputeMeshNormals(mesh);
    ComputeTangentFrames(mesh);
    ComputeMeshBounds(mesh);
    if (finite) {
      for (DWORD p = 0; p < mesh->m_NumPoints; ++p) {
        CheckVec(mesh->Normal(p));
        CheckVec(mesh->m_Frames[p].m_Tangent);
        CheckVec(mesh->m_Frames[p].m_Binormal);
        CheckVec(mesh->m_Frames[p].m_Normal);
      }
      CheckVec(mesh->m_MainAxis);
      CheckVec(mesh->m_SecondAxis);
    }
    // The first is the loaded mesh, the others the file's further objects
    // in the list; now and then one is the first's child instead.
    if (i > 0 && (in.Byte() & 7) == 0) {
      if (meshes[0]->m_Children) mesh->AppendTo(meshes[0]->m_Children);
      else meshes[0]->m_Children = mesh;
      continue;
    }
    if (g_MeshList->next) mesh->InsertBefore(g_MeshList->next);
    else mesh->AppendTo(g_MeshList);
    meshes[i] = mesh;
  }
  CMesh* candidates[k_MaxMeshes] = {};
  int n = 0;
  for (int i = 1; i < count; ++i)
    if (meshes[i]) candidates[n++] = meshes[i];
  LinkMipMeshes(meshes[0], candidates, n);
  // Some meshes deleted on their own first, in any order; then the rest.
  for (int i = 0; i < count; ++i) {
    const int pick = in.Byte() % (count + 4);
    if (pick < count && meshes[pick]) {
      for (CChainedList* m = g_MeshList->next; m; m = m->next)
        if (m == meshes[pick]) {
          delete meshes[pick];
          break;
        }
      meshes[pick] = nullptr;
    }
  }
  while (g_MeshList->next) delete static_cast<CMesh*>(g_MeshList->next);
  delete g_MeshList;
  g_MeshList = nullptr;
  return 0;
}
