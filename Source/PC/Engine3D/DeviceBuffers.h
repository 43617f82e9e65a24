// The engine's vertex and index buffers. They live in the device's default
// pool and so die with every reset: made here, filled from all meshes
// (the static ones), released before a reset or mode change and made again
// afterwards. With hardware transform and lighting the 2D batch writes into
// VertexPrint and meshes draw from the static buffers; without it the
// software pipeline writes packets into one dynamic pair.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "ChainedList.h"
#include "Shader.h"

class CMesh;

// Vertex formats and sizes.
constexpr DWORD FVF_MESH_VERTEX = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;                          // 32 bytes
constexpr DWORD FVF_PACKET_VERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4;  // 56 bytes
constexpr UINT MESH_VERTEX_SIZE = 32;
constexpr UINT PPL_VERTEX_SIZE = 36;
constexpr UINT PACKET_VERTEX_SIZE = 56;
constexpr UINT PACKET_VERTICES_PER_TRIANGLE = 3;
constexpr UINT PACKET_INDEX_BYTES = 6;          // three 16-bit indices per packet triangle
constexpr UINT VERTEX_PRINT_BYTES = 15360;      // 480 quad vertices of 32 bytes
constexpr UINT DYNAMIC_VERTEX3D_BYTES = 21312;  // 666 vertices of 32 bytes
constexpr UINT DYNAMIC_INDEX3D_BYTES = 2000;    // 1000 indices

// Vertex3D: x, y, z, normal, u, v.
struct SMeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
// The packet vertex of the software path.
struct SPacketVertex {
  float x, y, z, rhw;
  D3DCOLOR m_Diffuse, m_Specular;
  float m_Uv[4][2];
};
static_assert(sizeof(SMeshVertex) == MESH_VERTEX_SIZE, "Vertex3D layout");
static_assert(sizeof(SPacketVertex) == PACKET_VERTEX_SIZE, "packet vertex layout");

extern IDirect3DVertexBuffer8* g_VertexPrint;
extern BYTE* g_VertexPrintWrite;  // non-null while the 2D batch has VertexPrint locked
extern int g_VertexPrintQuads;
extern IDirect3DVertexBuffer8* g_PacketVertices;
extern IDirect3DIndexBuffer8* g_PacketIndices;
extern IDirect3DVertexBuffer8* g_Vertex3D;
extern IDirect3DVertexBuffer8* g_PplStream;
extern IDirect3DIndexBuffer8* g_Index3D;
extern IDirect3DVertexBuffer8* g_SwVertex3D;  // the software-processing pair
extern IDirect3DIndexBuffer8* g_SwIndex3D;
extern IDirect3DVertexBuffer8* g_DynamicVertex3D;
extern IDirect3DIndexBuffer8* g_DynamicIndex3D;

// A piece of land: its shader keeps two compiled state blocks, one with depth
// writes and one without (SHADER_NO_DEPTH_WRITE). Nothing adds a piece yet;
// the list still goes through every recompilation.
struct SLandPiece : CChainedList {
  SShader* m_Shader = nullptr;
  DWORD m_StateBlocks[2] = {NO_STATE_BLOCK, NO_STATE_BLOCK};  // [1]: without depth writes
};
extern SLandPiece* g_LandList;

// The largest vertex count of the static buffers that 16-bit indices reach: a
// mesh whose first vertex plus vertex count passes it is left out of them
// (its static starts stay -1) and draws nothing on the hardware path.
constexpr int MAX_INDEXED_VERTICES = 65536;

// The buffers of the current path; with transform and lighting and withStatic,
// the static ones too. False, after the error line, when one is not created.
bool CreateDeviceBuffers(int withStatic);
int ReleaseDeviceBuffers();
// Every mesh of g_MeshList into Vertex3D, PplStream and Index3D (welded in the
// order of first use), and the dynamic pair. True without transform and lighting.
bool CreateStaticMeshBuffers();
int ReleaseStaticMeshBuffers();
void RecompileShaders();
// Locks the three static buffers and writes every mesh; a lock that fails ends
// the process with -1 after its error line.
void FillStaticMeshBuffers(int numVertices, int numIndices);
// The totals of the list from first (children included), after each mesh's
// counts are reset from its buffer counts; logs them.
void CountMeshBuffers(int* numVertices, int* numIndices, CMesh* first);
// The whole buffer locked with flags; a lock that fails ends the process with
// -1 after "Error: can't lock <what> !!! (<result>)".
BYTE* LockBufferOrExit(IDirect3DVertexBuffer8* buffer, const char* what, DWORD flags);
BYTE* LockBufferOrExit(IDirect3DIndexBuffer8* buffer, const char* what, DWORD flags);
void ReleaseLandStateBlocks();
void RebuildLandStateBlocks();
