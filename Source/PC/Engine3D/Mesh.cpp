// Body of Mesh.h: the record's defaults, its constructors and its lifetime.
#include "Mesh.h"

#include <cstdio>
#include <cstring>

#include <NvTriStrip.h>

#include "Dispx8.h"
#include "KelString.h"
#include "ShaderLibrary.h"

float g_DefaultMipDistances[MAX_MIP_MESHES] = {-1.0f};

namespace {

// The release line names the file and line the engine's logs have always shown.
constexpr char k_MeshSourceName[] = "..\\SOURCE\\PC\\Mesh";
constexpr int k_ShaderReleaseLine = 267;

constexpr float k_FirstMipDistance = 750.0f;

}  // namespace

void CMesh::Init() {
  for (int i = 0; i < 3; ++i) {
    m_Origin[i] = m_Pivot[i] = m_LocalOrigin[i] = 0.0f;
    m_BoxMin[i] = m_BoxMax[i] = m_BoxCentre[i] = 0.0f;
    m_SecondAxis[i] = m_MainAxis[i] = 0.0f;
  }
  m_NumFaces = m_NumPoints = m_NumGhosts = m_NumVertices = 0;
  m_Faces = nullptr;
  m_Points = nullptr;
  m_TexCoords = nullptr;
  m_GhostMap = nullptr;
  m_Frames = nullptr;
  m_ActiveShader = m_Shader = nullptr;
  m_CullSign = 1.0f;
  m_Radius = 0.0f;
  if (g_DefaultMipDistances[0] < 0.0f) {
    float distance = k_FirstMipDistance;
    for (float& d : g_DefaultMipDistances) {
      d = distance;
      distance *= 2.0f;
    }
  }
  m_MipDistances = g_DefaultMipDistances;
  m_FadeFactor = 0.0f;
  m_Children = nullptr;
  m_MipMeshes = nullptr;
  m_OwnerSlot = nullptr;
  m_NextPart = nullptr;
  m_NumMips = 0;
  m_FollowingParts = 0;
  m_Name[0] = m_FileName[0] = m_TexturePath[0] = m_TextureName[0] = '\0';
  m_StaticIndexStart = m_StaticVertexStart = m_StaticThirdStart = -1;
  m_Dynamic = m_Extra = 0;
  m_BufferVertices = m_NumVertices;
  m_BufferFaces = m_NumFaces;
  m_Groups = nullptr;
  m_NumGroups = 0;
  m_Shader = GetShader("Default", 0, 1);
  m_ActiveShader = m_Shader;
}

CMesh::CMesh(const char* name, const char* texturePath) {
  Init();
  if (!name) return;
  Strncpy(m_Name, name, MESH_NAME_SIZE);
  Strncpy(m_FileName, name, MESH_NAME_SIZE);
  (void)texturePath;  // until the file search is built the mesh stays empty
}

CMesh::CMesh(const char* name, int numPoints, int numFaces) {
  Init();
  const DWORD points = numPoints > 0 ? static_cast<DWORD>(numPoints) : 0;
  const DWORD faces = numFaces > 0 ? static_cast<DWORD>(numFaces) : 0;
  m_NumPoints = points;
  m_NumVertices = points;
  m_NumGhosts = 0;
  m_NumFaces = faces;
  if (points) {
    m_Points = new float[2 * points][3]();
    m_TexCoords = new float[points][2]();
  }
  if (faces) m_Faces = new SMeshFace[faces]();
  Strncpy(m_FileName, k_NoFileMeshName, MESH_NAME_SIZE);
  Strncpy(m_Name, name, MESH_NAME_SIZE);
  m_BufferVertices = m_NumVertices;
  m_BufferFaces = m_NumFaces;
}

CMesh::~CMesh() {
  delete[] m_TexCoords;
  delete[] m_GhostMap;
  delete[] m_Frames;
  delete[] m_Faces;
  delete[] m_Points;
  delete[] m_Groups;
  for (CMesh* child = m_Children; child;) {
    CMesh* following = static_cast<CMesh*>(child->next);
    delete child;
    child = following;
  }
  m_Children = nullptr;
  if (m_MipMeshes) {
    for (int i = 0; i < m_NumMips; ++i)
      if (m_MipMeshes[i]) m_MipMeshes[i]->m_OwnerSlot = nullptr;
    delete[] m_MipMeshes;
    m_MipMeshes = nullptr;
  }
  if (m_OwnerSlot) *m_OwnerSlot = nullptr;
  if (m_MipDistances != g_DefaultMipDistances) delete[] m_MipDistances;
  const int released = ReleaseShader(m_Shader);
  if (released < 0)
    WarnBadRelease(released, k_MeshSourceName, k_ShaderReleaseLine);
  m_Shader = nullptr;
  m_ActiveShader = nullptr;
  delete m_NextPart;
  m_NextPart = nullptr;
  Unlink();
}

// Until the file search and the mip linking are built: nothing is found or linked.
int FindMeshFile(char* path, const char*) {
  path[0] = '\0';
  return MESH_FILE_NONE;
}
void ResetMeshFolders() {}
void LinkMipMeshes(CMesh*, CMesh**, int) {}
void LinkChildMipMeshes(CMesh*, CMesh*, int, int) {}
CMesh* FindMeshInHierarchy(CMesh*, const char*) { return nullptr; }
