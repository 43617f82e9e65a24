// Body of MeshConvert.h.
//
// Welding is quadratic on purpose: each point looks back for the nearest
// earlier point within Snap on every axis, which keeps the result independent
// of any spatial sort; the vertex limit bounds the cost. A welded point keeps
// a vertex of its own (a ghost) when its texture coordinates differ from its
// root's. With a packed page the faces carry their own page coordinates, so
// a corner whose vertex already has other coordinates gets a ghost too: two
// materials meeting at an edge each show their own texture. Everything is
// counted before anything is written, so a mesh past the limit stays empty.
#include "MeshConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <NvTriStrip.h>

#include "KelPrint.h"
#include "KelString.h"
#include "Materials.h"
#include "Mesh.h"
#include "MeshGeometry.h"
#include "Mot3dInit.h"
#include "Object.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "TexPacker.h"
#include "TexturePages.h"

namespace {

constexpr double k_DefaultSnap = 0.4;
constexpr double k_DefaultTexSnap = 0.001;
constexpr int k_DefaultCacheSize = 12;
// 2.55 as the single-precision value it always was: 40 % gives 152.
constexpr double k_AlphaPerPercent = static_cast<double>(2.55f);

struct SConvertSettings {
  double m_Snap = -1.0;
  double m_TexSnap = -1.0;
};
SConvertSettings g_ConvertSettings;

// Source and destination of the blending kinds 1 to 7.
struct SBlendKind {
  DWORD m_Source, m_Destination;
};
constexpr SBlendKind k_BlendKinds[8] = {
    {0, 0},
    {D3DBLEND_ONE, D3DBLEND_ONE},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
};

void SetMeshShader(CMesh* mesh, SShader* shader) {
  SShader* previous = mesh->m_Shader;
  mesh->m_Shader = shader;
  mesh->m_ActiveShader = shader;
  if (previous) ReleaseShader(previous);
}

SShader* BlankShader() {
  STexPage* white = g_TexturePages ? &g_TexturePages[0] : nullptr;
  if (white) ++white->m_RefCount;  // the shader owns the reference it is given
  return CreateShaderFromTexture("Blank", white);
}

// The mesh list's head stays first; new meshes come right after it.
void LinkAfterListHead(CMesh* mesh) {
  if (!g_MeshList) g_MeshList = mesh;
  else if (g_MeshList->next) mesh->InsertBefore(g_MeshList->next);
  else mesh->AppendTo(g_MeshList);
}

// In single precision, as the file's coordinates are: points 0.4 apart weld
// at the default Snap of 0.4.
bool Near(const S3dsPoint& a, const S3dsPoint& b, float snap) {
  return std::fabs(a.m_X - b.m_X) <= snap && std::fabs(a.m_Y - b.m_Y) <= snap && std::fabs(a.m_Z - b.m_Z) <= snap;
}

bool SameTexCoords(const float* a, const float* b, float texSnap) {
  return std::fabs(a[0] - b[0]) < texSnap && std::fabs(a[1] - b[1]) < texSnap;
}

// The one-texture shader: the texture of the first face's material, or of the
// library's first material.
void ChooseSingleTexture(CMesh* mesh, C3dsObj* obj, CMatLib* library) {
  const char* name = "";
  if (obj->m_NumFaces > 0 && obj->m_Faces[0].m_Material) name = obj->m_Faces[0].m_Material->m_TextureFile;
  else if (library && library->m_FirstMaterial) name = library->m_FirstMaterial->m_TextureFile;
  Strncpy(mesh->m_TextureName, name, MESH_NAME_SIZE, 0);
  char path[MAT_FOLDER_SIZE + MESH_NAME_SIZE];
  std::snprintf(path, sizeof path, "%s%s", library ? library->m_TextureFolder : "", mesh->m_TextureName);
  SetMeshShader(mesh, GetShader(path, 0, 1));
}

// The packed page as the mesh's texture; true when the faces now carry page
// coordinates.
bool UsePackedPage(CMesh* mesh, C3dsObj* obj, CMatLib* library) {
  MarkUsedMaterials(obj, 1, 1);
  LoadMaterialTextures(library);
  int pages = PackTexturePages(library);
  if (pages > 1 && obj->m_Child) {
    MarkUsedMaterials(obj, 0, 1);  // the children pack their own when they are converted
    pages = PackTexturePages(library);
  }
  TPage** table = pages >= 1 && library->m_NumPages >= 1 ? FillTexturePages(library) : nullptr;
  if (!table || !table[0]) {
    SetMeshShader(mesh, BlankShader());
    return false;
  }
  if (pages > 1) std::printf("Error: More than 1 TPage necessary for mesh '%s' !!! (need: %d)\n", mesh->m_Name, pages);
  TPage* page = table[0];
  CKelBitmapX8 bitmap;
  bitmap.m_Pixels = page->m_Pixels;
  bitmap.m_Palette = page->m_Palette;
  page->m_Pixels = nullptr;
  page->m_Palette = nullptr;
  bitmap.m_Width = page->m_Width;
  bitmap.m_Height = page->m_Height;
  bitmap.m_IntWidth = static_cast<int>(page->m_Width);
  bitmap.m_IntHeight = static_cast<int>(page->m_Height);
  bitmap.m_PaletteCount = bitmap.m_Palette ? page->m_PaletteCount : 0;
  page->m_PaletteCount = 0;
  bitmap.m_BytesPerPixel = bitmap.m_Palette ? 1 : 3;
  bitmap.m_Format = bitmap.m_Palette ? D3DFMT_P8 : D3DFMT_R8G8B8;
  const int slot = bitmap.m_Pixels ? AllocTexturePage(-1, &bitmap, mesh->m_Name, -1) : 0;
  if (slot > 0) SetMeshShader(mesh, CreateShaderFromTexture(g_TexturePages[slot].m_Name, &g_TexturePages[slot]));
  else SetMeshShader(mesh, BlankShader());
  RemapFaceTexCoords(obj, 1);
  return true;
}

// The blending kind a transparent material's name selects; the fade factor
// of a "!k!ab" name.
int BlendKindOf(const CMatTex* material, CMesh* mesh) {
  const char* name = material->m_Name;
  if (name[0] != '!') return 1;
  int kind = 3;
  switch (name[1]) {
    case '1':
    case '2':
    case '4':
    case '5':
    case '6':
    case '7': kind = name[1] - '0'; break;
    default: break;
  }
  if (name[1] && name[2] == '!') {
    const int a = name[3] ? name[3] - '0' : 0;
    const int b = name[3] && name[4] ? name[4] - '0' : 0;
    double v = 200.0 * (a + b);
    if (v < 26.0) v = 26.0;
    mesh->m_FadeFactor = static_cast<float>(25.0 * v / (v - 25.0));
  }
  return kind;
}

// The welding and vertex numbering of one object.
struct SVertexPlan {
  std::vector<char> m_Used;      // a face references the point (all with no faces)
  std::vector<int> m_Vertex;     // per object point: its vertex, -1 when unused
  std::vector<int> m_PointOf;    // per object point: its mesh point
  std::vector<int> m_UniqueOf;   // per mesh point: the object point it comes from
  std::vector<int> m_GhostFrom;  // per ghost: the object point whose coordinates it keeps (-1: a face's)
  std::vector<WORD> m_GhostMap;  // per ghost: its mesh point
  std::vector<float> m_FaceTex;  // per face ghost: its (u, v)
  std::vector<int> m_Corners;    // per face corner: its vertex
  int m_NumPoints = 0;
  int m_NumWeldGhosts = 0;
};

void PlanVertices(const C3dsObj* obj, int numFaces, bool perFace, SVertexPlan& plan) {
  const int n = obj->m_NumPoints;
  const float snap = static_cast<float>(g_ConvertSettings.m_Snap);
  const float texSnap = static_cast<float>(g_ConvertSettings.m_TexSnap);
  std::vector<int> root(n, -1), owner(n, -1);
  std::vector<char> unique(n, 0);
  for (int i = 0; i < n; ++i) {
    if (!plan.m_Used[i]) continue;
    int found = -1;
    for (int j = i - 1; j >= 0 && found < 0; --j)
      if (plan.m_Used[j] && Near(obj->m_Points[i], obj->m_Points[j], snap)) found = j;
    if (found < 0) {
      unique[i] = 1;
      root[i] = i;
      continue;
    }
    root[i] = root[found];
    if (numFaces == 0) {
      owner[i] = root[i];
      continue;
    }
    for (const int candidate : {found, root[i]})
      if (SameTexCoords(obj->m_TexCoords[candidate], obj->m_TexCoords[i], texSnap)) owner[i] = candidate;
  }
  plan.m_Vertex.assign(n, -1);
  plan.m_PointOf.assign(n, -1);
  for (int i = 0; i < n; ++i)
    if (plan.m_Used[i] && unique[i]) {
      plan.m_PointOf[i] = plan.m_NumPoints++;
      plan.m_UniqueOf.push_back(i);
    }
  for (int i = 0; i < n; ++i) {
    if (!plan.m_Used[i]) continue;
    if (unique[i]) {
      plan.m_Vertex[i] = plan.m_PointOf[i];
      continue;
    }
    plan.m_PointOf[i] = plan.m_PointOf[root[i]];
    if (owner[i] >= 0) {
      plan.m_Vertex[i] = plan.m_Vertex[owner[i]];  // the owner comes first
    } else {
      plan.m_Vertex[i] = plan.m_NumPoints + static_cast<int>(plan.m_GhostMap.size());
      plan.m_GhostMap.push_back(static_cast<WORD>(plan.m_PointOf[i]));
      plan.m_GhostFrom.push_back(i);
    }
  }
  plan.m_NumWeldGhosts = static_cast<int>(plan.m_GhostMap.size());

  plan.m_Corners.assign(static_cast<size_t>(numFaces) * 3, 0);
  // Per vertex: the page coordinates a face gave it; per point: its face ghosts.
  std::vector<float> given;
  std::vector<char> isGiven;
  std::vector<std::vector<int>> faceGhosts;
  if (perFace) {
    given.assign(static_cast<size_t>(plan.m_NumPoints + plan.m_NumWeldGhosts) * 2, 0.0f);
    isGiven.assign(static_cast<size_t>(plan.m_NumPoints + plan.m_NumWeldGhosts), 0);
    faceGhosts.resize(static_cast<size_t>(plan.m_NumPoints));
  }
  for (int f = 0; f < numFaces; ++f)
    for (int c = 0; c < 3; ++c) {
      const int point = obj->m_Faces[f].m_Points[c];
      int vertex = plan.m_Vertex[point];
      if (perFace) {
        const float* tex = &obj->m_Faces[f].m_TexCoords[2 * c];
        if (!isGiven[vertex]) {
          isGiven[vertex] = 1;
          given[2 * vertex] = tex[0];
          given[2 * vertex + 1] = tex[1];
        } else if (!SameTexCoords(&given[2 * vertex], tex, texSnap)) {
          const int meshPoint = plan.m_PointOf[point];
          int ghost = -1;
          for (const int k : faceGhosts[meshPoint])
            if (SameTexCoords(&plan.m_FaceTex[2 * k], tex, texSnap)) ghost = k;
          if (ghost < 0) {
            ghost = static_cast<int>(plan.m_FaceTex.size() / 2);
            plan.m_FaceTex.insert(plan.m_FaceTex.end(), {tex[0], tex[1]});
            plan.m_GhostMap.push_back(static_cast<WORD>(meshPoint));
            plan.m_GhostFrom.push_back(-1);
            faceGhosts[meshPoint].push_back(ghost);
          }
          vertex = plan.m_NumPoints + plan.m_NumWeldGhosts + ghost;
        }
      }
      plan.m_Corners[3 * f + c] = vertex;
    }
}

void BuildStrips(CMesh* mesh, const std::vector<int>& corners) {
  std::vector<unsigned short> indices(corners.begin(), corners.end());
  SetCacheSize(static_cast<unsigned>(std::max(MainInt("3dEngine", "VertexCacheSize", k_DefaultCacheSize), 0)));
  SetStitchStrips(MainInt("3dEngine", "StitchTrip", 1) != 0);
  SetMinStripSize(static_cast<unsigned>(std::max(MainInt("3dEngine", "MinStripSize", 0), 0)));
  SetListsOnly(MainInt("3dEngine", "ListsOnly", 0) != 0);
  PrimitiveGroup* groups = nullptr;
  unsigned short numGroups = 0;
  GenerateStrips(indices.data(), static_cast<unsigned>(indices.size()), &groups, &numGroups);
  for (unsigned short g = 0; g < numGroups; ++g)
    std::printf("\tgroup %d; nbi = %u; type = %d\n", g, groups[g].numIndices, static_cast<int>(groups[g].type));
  // A mesh keeps groups only when they start with a strip; lists draw from the faces.
  if (numGroups == 0 || groups[0].type != PT_STRIP) {
    delete[] groups;
    groups = nullptr;
    numGroups = 0;
  }
  mesh->m_Groups = groups;
  mesh->m_NumGroups = numGroups;
}

void ResetCounts(CMesh* mesh) {
  mesh->m_NumFaces = mesh->m_NumPoints = mesh->m_NumGhosts = mesh->m_NumVertices = 0;
  mesh->m_BufferVertices = mesh->m_BufferFaces = 0;
}

}  // namespace

void ResetMeshConvertSettings() { g_ConvertSettings = SConvertSettings{}; }

void ConvertMesh(CMesh* mesh, C3dsObj* obj, CMatLib* library, int flags) {
  if (!mesh || !obj) return;
  if (obj->m_Name[0]) Strncpy(mesh->m_Name, obj->m_Name, MESH_NAME_SIZE, 0);
  KelPrint("\tObject m_Name: %s\n", obj->m_Name);
  if (obj->m_NumPoints > 0 && !obj->m_TexCoords) {
    std::printf("Warning: no mapping coordinates assigned to mesh !!!\n");
    obj->m_TexCoords = new float[obj->m_NumPoints][2]();
  }
  if (g_ConvertSettings.m_Snap < 0.0) {
    g_ConvertSettings.m_Snap = MainDouble("3dEngine", "Snap", k_DefaultSnap);
    g_ConvertSettings.m_TexSnap = MainDouble("3dEngine", "TexSnap", k_DefaultTexSnap);
  }

  bool perFace = false;
  if (MarkUsedMaterials(obj, 0, 1) <= 1 || !library) ChooseSingleTexture(mesh, obj, library);
  else perFace = UsePackedPage(mesh, obj, library);

  const bool sprites = mesh->m_Shader && (mesh->m_Shader->m_Flags & SHADER_POINT_SPRITE);
  int numFaces = sprites ? 0 : obj->m_NumFaces;
  for (int f = 0; f < numFaces; ++f)
    for (const int p : obj->m_Faces[f].m_Points)
      if (p < 0 || p >= obj->m_NumPoints) numFaces = 0;  // the reader drops such faces: never reached
  SVertexPlan plan;
  plan.m_Used.assign(static_cast<size_t>(obj->m_NumPoints), numFaces ? 0 : 1);
  if (numFaces) {
    for (int f = 0; f < numFaces; ++f)
      for (const int p : obj->m_Faces[f].m_Points) plan.m_Used[p] = 1;
    int unused = 0;
    for (const char used : plan.m_Used) unused += !used;
    if (unused) std::printf("Warning: %d points not used.\n", unused);
  }
  KelPrint("\tNb Points before merging: %d\n", obj->m_NumPoints);
  PlanVertices(obj, numFaces, perFace, plan);
  const int numGhosts = static_cast<int>(plan.m_GhostMap.size());
  const int numVertices = plan.m_NumPoints + numGhosts;
  KelPrint("\tNb Points after merging: %d; NbFaces: %d; NbGhostPts: %d\n", numVertices, numFaces, numGhosts);
  mesh->m_NumPoints = static_cast<DWORD>(plan.m_NumPoints);
  mesh->m_NumGhosts = static_cast<DWORD>(numGhosts);
  mesh->m_NumVertices = static_cast<DWORD>(numVertices);
  mesh->m_NumFaces = static_cast<DWORD>(numFaces);
  mesh->m_BufferVertices = mesh->m_NumVertices;
  mesh->m_BufferFaces = mesh->m_NumFaces;
  if (numVertices > MAX_MESH_VERTICES) {
    std::printf("Error: Obj '%s' has too much points (%d) !!! Max is: %d\n", mesh->m_Name, numVertices,
                MAX_MESH_VERTICES);
    ResetCounts(mesh);
    return;
  }

  // The file's y and z exchanged: the engine's y is the file's up axis.
  for (int a = 0; a < 3; ++a) {
    const int from = a == 0 ? 0 : 3 - a;
    mesh->m_LocalOrigin[a] = obj->m_Origin[from];
    mesh->m_Pivot[a] = obj->m_RotatedPivot[from];
    mesh->m_Origin[a] = mesh->m_LocalOrigin[a] + mesh->m_Pivot[a];
  }

  const int numPoints = plan.m_NumPoints;
  if (numPoints) mesh->m_Points = new float[2 * static_cast<size_t>(numPoints)][3]();
  if (numVertices) mesh->m_TexCoords = new float[numVertices][2]();
  if (numGhosts) {
    mesh->m_GhostMap = new WORD[numGhosts];
    std::memcpy(mesh->m_GhostMap, plan.m_GhostMap.data(), sizeof(WORD) * numGhosts);
  }
  for (int p = 0; p < numPoints; ++p) {
    const S3dsPoint& source = obj->m_Points[plan.m_UniqueOf[p]];
    mesh->m_Points[p][0] = source.m_X - mesh->m_Origin[0];
    mesh->m_Points[p][1] = source.m_Z - mesh->m_Origin[1];
    mesh->m_Points[p][2] = source.m_Y - mesh->m_Origin[2];
    mesh->m_TexCoords[p][0] = obj->m_TexCoords[plan.m_UniqueOf[p]][0];
    mesh->m_TexCoords[p][1] = obj->m_TexCoords[plan.m_UniqueOf[p]][1];
  }
  for (int g = 0; g < numGhosts; ++g) {
    float* tex = mesh->m_TexCoords[numPoints + g];
    if (plan.m_GhostFrom[g] >= 0) {
      tex[0] = obj->m_TexCoords[plan.m_GhostFrom[g]][0];
      tex[1] = obj->m_TexCoords[plan.m_GhostFrom[g]][1];
    } else {
      tex[0] = plan.m_FaceTex[2 * (g - plan.m_NumWeldGhosts)];
      tex[1] = plan.m_FaceTex[2 * (g - plan.m_NumWeldGhosts) + 1];
    }
  }

  if (MainInt("3dEngine", "OptimList", 0) && numFaces) BuildStrips(mesh, plan.m_Corners);

  std::vector<char> referenced(static_cast<size_t>(numVertices), 0);
  int kind = 0;
  if (numFaces) mesh->m_Faces = new SMeshFace[numFaces]();
  for (int f = 0; f < numFaces; ++f) {
    const S3dsFace& source = obj->m_Faces[f];
    SMeshFace& face = mesh->m_Faces[f];
    for (int c = 0; c < 3; ++c) {
      const int vertex = plan.m_Corners[3 * f + c];
      referenced[vertex] = 1;
      face.m_Vertices[c] = static_cast<WORD>(vertex);
      face.m_Points[c] = vertex < numPoints ? vertex : mesh->m_GhostMap[vertex - numPoints];
      if (perFace) {
        mesh->m_TexCoords[vertex][0] = source.m_TexCoords[2 * c];
        mesh->m_TexCoords[vertex][1] = source.m_TexCoords[2 * c + 1];
      }
    }
    face.m_Flags = FACE_ALWAYS;
    face.m_PageOrLink = 0;
    face.m_Alpha = 0;
    const CMatTex* material = source.m_Material;
    if (!material) continue;
    face.m_PageOrLink = material->m_PageNumber;
    SShader* shader = mesh->m_Shader;
    if (material->m_SelfIllumination && shader) shader->m_Flags |= SHADER_UNLIT;
    if (material->m_TwoSided) face.m_Flags |= FACE_TWO_SIDED;
    if (material->m_OpacityMap) {
      if (shader) shader->m_Flags |= SHADER_BLENDS_WITH_SCENE;
      continue;
    }
    if (!material->m_Transparency) continue;
    face.m_Flags |= FACE_TRANSPARENT;
    const double alpha = (100.0 - material->m_Transparency) * k_AlphaPerPercent;
    face.m_Alpha = static_cast<BYTE>(alpha <= 0.0 ? 0.0 : alpha >= 255.0 ? 255.0 : alpha);
    if (!shader || !(shader->m_Flags & SHADER_BLENDS_WITH_SCENE)) kind = BlendKindOf(material, mesh);
  }

  SShader* shader = mesh->m_Shader;
  if (kind && shader && shader->m_NumStages > 0 && shader->m_Stages && (shader->m_Flags & SHADER_FROM_TEXTURE)) {
    shader->m_Flags |= SHADER_BLENDS_WITH_SCENE;
    SShaderStage& stage = shader->m_Stages[0];
    stage.m_Flags |= STAGE_BLEND_FUNC;
    stage.m_SrcBlend = k_BlendKinds[kind].m_Source;
    stage.m_DestBlend = k_BlendKinds[kind].m_Destination;
    CompileShader(shader);
  }
  if (shader && !(g_EngineFlags & ENGINE_HW_TNL)) CompileShader(shader);

  ComputeMeshNormals(mesh);
  ComputeTangentFrames(mesh);
  ComputeMeshBounds(mesh);

  if (numFaces) {
    int unused = 0;
    for (const char r : referenced) unused += !r;
    if (unused) std::printf("Warning: %d points not used.\n", unused);
  }
  std::printf("\n");

  for (C3dsObj* child = obj->m_Child; child; child = child->m_Next) {
    CMesh* childMesh = new CMesh(nullptr, nullptr);
    if (mesh->m_Children) childMesh->AppendTo(mesh->m_Children);
    else mesh->m_Children = childMesh;
    ConvertMesh(childMesh, child, library, 0);
  }

  if ((flags & CONVERT_TOP_LEVEL) && !obj->m_Parent && obj->m_Next) {
    int count = 0;
    for (C3dsObj* sibling = obj->m_Next; sibling; sibling = sibling->m_Next) ++count;
    delete[] mesh->m_MipMeshes;
    mesh->m_MipMeshes = new CMesh*[count]();
    mesh->m_NumMips = count;
    int k = 0;
    for (C3dsObj* sibling = obj->m_Next; sibling; sibling = sibling->m_Next, ++k) {
      CMesh* other = new CMesh(nullptr, nullptr);
      mesh->m_MipMeshes[k] = other;
      LinkAfterListHead(other);
      ConvertMesh(other, sibling, library, 0);
    }
  }
}
