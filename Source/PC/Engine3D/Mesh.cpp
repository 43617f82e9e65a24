// Body of Mesh.h: the record's defaults, its constructors and its lifetime,
// the search for mesh files and the linking of a file's meshes into mip
// levels and parts.
//
// The folders of [Path] Objects are read once and searched in order; each can
// be redirected by an [Init] entry of its own name. In a folder a ".Msh" at
// least as new as its ".3DS" hides it, though no ".Msh" layout is read.
#include "Mesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <NvTriStrip.h>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelPrint.h"
#include "KelString.h"
#include "Materials.h"
#include "MeshConvert.h"
#include "Mot3dInit.h"
#include "Object.h"
#include "ShaderLibrary.h"

float g_DefaultMipDistances[MAX_MIP_MESHES] = {-1.0f};

namespace {

// The release line names the file and line the engine's logs have always shown.
constexpr char k_MeshSourceName[] = "..\\SOURCE\\PC\\Mesh";
constexpr int k_ShaderReleaseLine = 267;

constexpr float k_FirstMipDistance = 750.0f;

// The file name of a further part of a mesh that had none.
constexpr char k_NoFileNamePart[] = "#__NoFileName#";

// The folder list of [Path] Objects, split in place in its own text.
struct SMeshFolders {
  bool m_Read = false;
  int m_Count = 0;
  char m_Text[MESH_FOLDERS_TEXT_SIZE] = {};
  const char* m_Entries[MAX_MESH_FOLDERS] = {};
};
SMeshFolders g_MeshFolders;

void MainString(const char* section, const char* key, const char* defaultText, char* buffer, int size) {
  if (g_MainIni) g_MainIni->GetString(section, key, defaultText, buffer, size);
  else Strncpy(buffer, defaultText, size);
}

bool IsFolderSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

void ReadMeshFolders() {
  SMeshFolders& folders = g_MeshFolders;
  folders.m_Read = true;
  folders.m_Count = 0;
  MainString("Path", "Objects", "Meshes", folders.m_Text, MESH_FOLDERS_TEXT_SIZE);
  for (char* c = folders.m_Text; *c && folders.m_Count < MAX_MESH_FOLDERS;) {
    if (IsFolderSeparator(*c)) {
      ++c;
      continue;
    }
    folders.m_Entries[folders.m_Count++] = c;
    while (*c && !IsFolderSeparator(*c)) ++c;
    if (*c) *c++ = '\0';
  }
  if (folders.m_Count == 0) folders.m_Entries[folders.m_Count++] = ".";
}

// Candidate paths of one folder: "folder\name" and its two extensions.
bool FormCandidates(const char* folder, const char* name, char* threeDs, char* msh) {
  const int a = std::snprintf(threeDs, MESH_PATH_SIZE, "%s\\%s.3DS", folder, name);
  const int b = std::snprintf(msh, MESH_PATH_SIZE, "%s\\%s.Msh", folder, name);
  return a >= 0 && a < MESH_PATH_SIZE && b >= 0 && b < MESH_PATH_SIZE;
}

// Mip levels share a mesh's name but for its first character.
bool SameButFirst(const CMesh* a, const CMesh* b) {
  return a->m_Name[0] && b->m_Name[0] && StrICmp(a->m_Name + 1, b->m_Name + 1) == 0;
}

bool TakesMipLevels(const CMesh* mesh) { return mesh->m_Name[0] >= '0' && mesh->m_Name[0] <= '9'; }

constexpr int MESH_TEXT_SIZE = 64;  // [Path] MeshText
constexpr int k_PageBytesPerPixel = 3;

// The top-level objects in name order, without case; equal names keep their
// file order (as an exchange of adjacent objects would). The first of them.
C3dsObj* SortTopObjects(C3dsObj* tree) {
  std::vector<C3dsObj*> top;
  for (C3dsObj* obj = FindTopObject(tree); obj; obj = obj->m_Next) top.push_back(obj);
  std::stable_sort(top.begin(), top.end(),
                   [](const C3dsObj* a, const C3dsObj* b) { return StrICmp(a->m_Name, b->m_Name) < 0; });
  for (size_t i = 0; i < top.size(); ++i) {
    top[i]->m_Previous = i ? top[i - 1] : nullptr;
    top[i]->m_Next = i + 1 < top.size() ? top[i + 1] : nullptr;
  }
  return top.empty() ? tree : top.front();
}

}  // namespace

void LoadMeshFile(CMesh* mesh, const char* path, const char* texturePath) {
  MainString("Path", "MeshText", "Textures", mesh->m_TexturePath, MESH_TEXT_SIZE);
  if (texturePath && *texturePath) Strncpy(mesh->m_TexturePath, texturePath, MESH_NAME_SIZE);
  CMatLib* ownLibrary = nullptr;
  if (!g_MatLib) {
    ownLibrary = new CMatLib;
    // The mesh file's folder, then the texture path.
    const char* file = path;
    for (const char* c = path; *c; ++c)
      if (*c == '\\' || *c == '/') file = c + 1;
    std::snprintf(ownLibrary->m_TextureFolder, sizeof ownLibrary->m_TextureFolder, "%.*s%s\\",
                  static_cast<int>(file - path), path, mesh->m_TexturePath);
  }
  CMatLib* library = g_MatLib ? g_MatLib : ownLibrary;
  C3dsObj* tree = new C3dsObj(path);
  std::printf("\tConvert Mesh: %s\n", path);
  library->m_MaxPageWidth = static_cast<int>(g_MaxTextureWidth);
  library->m_MaxPageHeight = static_cast<int>(g_MaxTextureHeight);
  library->m_LowColorPixelSize = (g_EngineFlags & ENGINE_PAL8_TEXTURES) ? 1 : k_PageBytesPerPixel;
  library->m_HiColorPixelSize = k_PageBytesPerPixel;
  ConvertMesh(mesh, SortTopObjects(tree), library, CONVERT_TOP_LEVEL);
  if (CMesh** others = mesh->m_MipMeshes) {
    const int count = mesh->m_NumMips;
    mesh->m_MipMeshes = nullptr;
    mesh->m_NumMips = 0;
    LinkMipMeshes(mesh, others, count);
    delete[] others;
  }
  delete tree;
  delete ownLibrary;
}

namespace {}  // namespace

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
  m_PreviousPart = nullptr;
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
  if (!name || !*name) return;
  Strncpy(m_Name, name, MESH_NAME_SIZE);
  Strncpy(m_FileName, name, MESH_NAME_SIZE);
  char path[MESH_PATH_SIZE];
  switch (FindMeshFile(path, name)) {
    case MESH_FILE_NONE: std::printf("Warning: can't find mesh %s; in path: %s\n", m_Name, path); return;
    case MESH_FILE_MSH:
      std::printf("\tLoad Mesh: %s; i: %s\n", m_Name, path);
      std::printf("Warning: mesh file %s is not read (only \".3DS\" files are): mesh %s stays empty\n", path, m_Name);
      return;
    default: LoadMeshFile(this, path, texturePath);
  }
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
  if (released < 0) WarnBadRelease(released, k_MeshSourceName, k_ShaderReleaseLine);
  m_Shader = nullptr;
  m_ActiveShader = nullptr;
  // A part deleted on its own leaves its file's earlier parts without it and
  // without the parts it takes along.
  if (m_PreviousPart) {
    m_PreviousPart->m_NextPart = nullptr;
    for (CMesh* part = m_PreviousPart; part; part = part->m_PreviousPart)
      part->m_FollowingParts -= m_FollowingParts + 1;
    m_PreviousPart = nullptr;
  }
  if (m_NextPart) {
    m_NextPart->m_PreviousPart = nullptr;
    delete m_NextPart;
    m_NextPart = nullptr;
  }
  Unlink();
}

int FindMeshFile(char* path, const char* name) {
  path[0] = '\0';
  if (!g_MeshFolders.m_Read) ReadMeshFolders();
  for (int i = 0; i < g_MeshFolders.m_Count; ++i) {
    const char* entry = g_MeshFolders.m_Entries[i];
    char folder[MESH_FOLDERS_TEXT_SIZE];
    MainString("Init", entry, entry, folder, MESH_FOLDERS_TEXT_SIZE);
    char threeDs[MESH_PATH_SIZE], msh[MESH_PATH_SIZE];
    if (!FormCandidates(folder, name, threeDs, msh)) {
      std::printf("Warning: path of mesh %s in folder '%s' is too long (max = %d): folder skipped\n", name, folder,
                  MESH_PATH_SIZE - 1);
      continue;
    }
    switch (CompareFileTimes(threeDs, msh)) {
      case 1: Strncpy(path, threeDs, MESH_PATH_SIZE); return MESH_FILE_3DS;
      case 2: Strncpy(path, msh, MESH_PATH_SIZE); return MESH_FILE_MSH;
      default: Strncpy(path, threeDs, MESH_PATH_SIZE);
    }
  }
  return MESH_FILE_NONE;
}

void ResetMeshFolders() { g_MeshFolders = SMeshFolders{}; }

void LinkMipMeshes(CMesh* mesh, CMesh** candidates, int count) {
  const bool mips = TakesMipLevels(mesh);
  int numMips = 0;
  if (mips) {
    for (int i = 0; i < count; ++i) {
      CMesh* candidate = candidates[i];
      if (!candidate) continue;
      KelPrint("cmp '%s' & '%12s' => ", mesh->m_Name, candidate->m_Name);
      const bool match = SameButFirst(mesh, candidate);
      KelPrint("%s", match ? "ok\n" : "Failed\n");
      if (match) ++numMips;
    }
    if (numMips > MAX_MIP_MESHES) {
      std::printf("Warning: too much MipMesh => %d (Max = %d)\n", numMips, MAX_MIP_MESHES);
      numMips = MAX_MIP_MESHES;
    }
    KelPrint("\t%d (on %d) mipmesh level for '%s'\n", numMips, count, mesh->m_Name);
    if (numMips) {
      delete[] mesh->m_MipMeshes;
      mesh->m_MipMeshes = new CMesh*[numMips]();
      mesh->m_NumMips = numMips;
    }
  }
  int level = 0;
  int otherPart = -1;
  for (int i = 0; i < count; ++i) {
    CMesh* candidate = candidates[i];
    if (!candidate) continue;
    if (mips && SameButFirst(mesh, candidate)) {
      if (level >= numMips) continue;  // beyond the last level: a mesh of its own
      mesh->m_MipMeshes[level] = candidate;
      candidate->m_OwnerSlot = &mesh->m_MipMeshes[level];
      candidates[i] = nullptr;
      LinkChildMipMeshes(mesh, candidate, level, numMips);
      ++level;
    } else if (otherPart < 0) {
      otherPart = i;
    }
  }
  if (otherPart < 0) return;
  CMesh* part = candidates[otherPart];
  candidates[otherPart] = nullptr;
  // Every part of one file gets a file name of its own: Tree, Tref, Treg...
  const int length = static_cast<int>(std::strlen(mesh->m_FileName));
  if (length == 0) {
    Strncpy(part->m_FileName, k_NoFileNamePart, MESH_NAME_SIZE);
  } else {
    Strncpy(part->m_FileName, mesh->m_FileName, MESH_NAME_SIZE);
    ++part->m_FileName[length - 1];
  }
  LinkMipMeshes(part, candidates, count);
  mesh->m_NextPart = part;
  part->m_PreviousPart = mesh;
  mesh->m_FollowingParts = part->m_FollowingParts + 1;
}

void LinkChildMipMeshes(CMesh* mesh, CMesh* mip, int level, int numMips) {
  if (numMips <= 0 || level < 0 || level >= numMips) return;
  for (CMesh* child = mesh->m_Children; child; child = static_cast<CMesh*>(child->next)) {
    char name[MESH_NAME_SIZE];
    Strncpy(name, child->m_Name, MESH_NAME_SIZE, 0);
    if (name[0]) name[0] = mip->m_Name[0];
    if (!child->m_MipMeshes) {
      child->m_MipMeshes = new CMesh*[numMips]();
      child->m_NumMips = numMips;
    }
    // One back link per mesh: a mesh that already stands for a level elsewhere
    // is not linked a second time, so no entry outlives it.
    CMesh* found = FindMeshInHierarchy(mip, name);
    if (level < child->m_NumMips && found && !found->m_OwnerSlot) {
      child->m_MipMeshes[level] = found;
      found->m_OwnerSlot = &child->m_MipMeshes[level];
    }
    LinkChildMipMeshes(child, mip, level, numMips);
  }
}

CMesh* FindMeshInHierarchy(CMesh* mesh, const char* name) {
  if (!mesh || !name) return nullptr;
  if (StrICmp(mesh->m_Name, name) == 0 || StrICmp(mesh->m_FileName, name) == 0) return mesh;
  for (CMesh* child = mesh->m_Children; child; child = static_cast<CMesh*>(child->next))
    if (CMesh* hit = FindMeshInHierarchy(child, name)) return hit;
  return nullptr;
}
