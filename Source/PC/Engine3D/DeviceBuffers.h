// The engine's vertex and index buffers. They live in the device's default
// pool and so die with every reset: made here, filled from all meshes
// (the static ones), released before a reset or mode change and made again
// afterwards. With hardware transform and lighting the 2D batch writes into
// VertexPrint and meshes draw from the static buffers; without it the
// software pipeline writes packets into one dynamic pair.
#pragma once

#include <windows.h>
#include <d3d8.h>

class CMesh;

// Vertex formats and sizes.
constexpr DWORD FVF_MESH_VERTEX = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes
constexpr DWORD FVF_PACKET_VERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4;  // 56 bytes
constexpr UINT MESH_VERTEX_SIZE = 32;
constexpr UINT PPL_VERTEX_SIZE = 36;
constexpr UINT PACKET_VERTEX_SIZE = 56;
constexpr UINT PACKET_VERTICES_PER_TRIANGLE = 3;
constexpr UINT VERTEX_PRINT_BYTES = 15360;    // 480 quad vertices of 32 bytes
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

bool CreateDeviceBuffers(int withStatic);
int ReleaseDeviceBuffers();
bool CreateStaticMeshBuffers();
int ReleaseStaticMeshBuffers();
void RecompileShaders();
void FillStaticMeshBuffers(int numVertices, int numIndices);
void CountMeshBuffers(int* numVertices, int* numIndices, CMesh* first);
void ReleaseLandStateBlocks();
void RebuildLandStateBlocks();
