// The engine's drawable geometry: indexed triangles over a point table, with
// normals, texture coordinates, tangent frames, optional strips, one shader,
// bounds, and links to children, lower-detail versions and further parts of
// the same file. Every mesh is in the one list behind g_MeshList.
#pragma once

#include <windows.h>

#include "ChainedList.h"

struct SShader;
struct PrimitiveGroup;

constexpr int MESH_NAME_SIZE = 64;
constexpr int MAX_MIP_MESHES = 16;
// The file name of meshes that code fills itself.
inline constexpr char k_NoFileMeshName[] = "#__NOFILE#";

// Face flags.
enum : BYTE { FACE_TWO_SIDED = 0x01, FACE_TRANSPARENT = 0x04, FACE_ALWAYS = 0x80 };

struct SMeshFace {
  int m_Points[3];     // below the point count
  WORD m_Vertices[3];  // below the vertex count: texture coordinates, and through the ghost map the point
  WORD m_PageOrLink;   // the material's texture page, or the depth sort's next face
  BYTE m_Flags;        // FACE_*
  BYTE m_Alpha;        // 255 opaque
};

struct STangentFrame {
  float m_Tangent[3];
  float m_Binormal[3];
  float m_Normal[3];
};

class CMesh : public CChainedList {
 public:
  // The loading constructor: name null (or empty) gives an empty, nameless
  // mesh; a named one searches its file and has it loaded. A mesh whose file
  // is missing, is a ".Msh" or cannot be read stays empty.
  CMesh(const char* name, const char* texturePath);
  // A mesh that code fills itself: positions, normals and texture coordinates
  // for the points, zeroed faces; file name k_NoFileMeshName.
  CMesh(const char* name, int numPoints, int numFaces);
  ~CMesh() override;
  CMesh(const CMesh&) = delete;
  CMesh& operator=(const CMesh&) = delete;

  void Init();

  float m_Origin[3];
  float m_Pivot[3];
  float m_LocalOrigin[3];
  DWORD m_NumFaces;
  DWORD m_NumPoints;
  DWORD m_NumGhosts;
  DWORD m_NumVertices;  // points + ghosts
  SMeshFace* m_Faces;
  float (*m_Points)[3];  // 2 x point count: the positions, then the normals
  float (*m_TexCoords)[2];  // vertex count
  WORD* m_GhostMap;         // ghost count: the point of vertex point count + k
  STangentFrame* m_Frames;  // point count
  SShader* m_ActiveShader;
  SShader* m_Shader;  // one reference held
  float m_CullSign;
  float m_Radius;
  float* m_MipDistances;  // MAX_MIP_MESHES entries; by default the shared table
  float m_FadeFactor;
  CMesh* m_Children;
  CMesh** m_MipMeshes;
  CMesh** m_OwnerSlot;
  CMesh* m_NextPart;
  CMesh* m_PreviousPart;  // the part whose next part this is: deleting this detaches it there
  int m_NumMips;
  int m_FollowingParts;
  char m_Name[MESH_NAME_SIZE];
  char m_FileName[MESH_NAME_SIZE];
  char m_TexturePath[MESH_NAME_SIZE];
  char m_TextureName[MESH_NAME_SIZE];
  int m_StaticIndexStart, m_StaticVertexStart, m_StaticThirdStart;  // -1 until placed
  float m_BoxMin[3], m_BoxMax[3];
  float m_BoxCentre[3];
  float m_SecondAxis[3], m_MainAxis[3];
  int m_Dynamic, m_Extra;
  DWORD m_BufferVertices, m_BufferFaces;
  PrimitiveGroup* m_Groups;  // new[]
  WORD m_NumGroups;

  // The normal of point i.
  float* Normal(DWORD i) { return m_Points[m_NumPoints + i]; }
};

// The shared default mip distances: 750 x 2^n, filled by the first Init.
extern float g_DefaultMipDistances[MAX_MIP_MESHES];

constexpr int MESH_PATH_SIZE = 256;
constexpr int MAX_MESH_FOLDERS = 8;
constexpr int MESH_FOLDERS_TEXT_SIZE = 2048;  // [Path] Objects
enum { MESH_FILE_NONE = 0, MESH_FILE_3DS = 1, MESH_FILE_MSH = 2 };
// Searches the folders of [Path] Objects (each redirectable through [Init])
// for name.3DS and name.Msh, on disk or in a Pak; path (MESH_PATH_SIZE) gets
// the one chosen (or the last .3DS tried). A folder whose paths would not fit
// is skipped with a warning. MESH_FILE_*.
int FindMeshFile(char* path, const char* name);
// Forgets the folder list, so the next search reads [Path] Objects again.
void ResetMeshFolders();
// The mip levels and the next-part chain of a mesh from the other top-level
// meshes of its file; entries taken are set to null.
void LinkMipMeshes(CMesh* mesh, CMesh** candidates, int count);
// Gives every child of mesh (through the whole hierarchy) its mip entry level:
// the mesh of mip's hierarchy named as the child but for its first character.
void LinkChildMipMeshes(CMesh* mesh, CMesh* mip, int level, int numMips);
// The mesh itself or the first of its children's hierarchies (depth first)
// whose name or file name is name, without case; null when none is.
CMesh* FindMeshInHierarchy(CMesh* mesh, const char* name);

// Reads a ".3DS" file into a named mesh (Init done, names copied): the
// material library, the object tree, the conversion of its objects into this
// mesh and further ones, their mip and part linking. Every failure leaves
// the mesh empty.
void LoadMeshFile(CMesh* mesh, const char* path, const char* texturePath);
