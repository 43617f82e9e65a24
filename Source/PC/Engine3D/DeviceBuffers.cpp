// Body of DeviceBuffers.h.
//
// The static buffers hold every mesh once: the mesh's vertices are renumbered
// in the order its strips or faces first use them, so the hardware vertex
// cache sees consecutive indices. Numbers no face uses keep zeros. A mesh that
// 16-bit indices cannot reach from its first vertex is left out whole rather
// than drawn with wrapped indices.
#include "DeviceBuffers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <NvTriStrip.h>

#include "Dispx8.h"
#include "Mesh.h"
#include "Mot3dInit.h"

// Creates, fills and releases the engine's Direct3D 8 vertex and index buffers.
// CreateDeviceBuffers picks the path from g_EngineFlags: VertexPrint plus the static mesh buffers
// with hardware transform, or the packet pair without it. The static build first counts the mesh
// tree, then creates buffers of that size, locks them and lets one CStaticWriter walk the same
// tree in the same order. Counting has to come first, because it also sets the per-mesh vertex and
// face counts that the writer reads. Compiled state blocks of shaders and land pieces are dropped
// together with the static buffers and compiled again after them.
IDirect3DVertexBuffer8* g_VertexPrint = nullptr;
BYTE* g_VertexPrintWrite = nullptr;
int g_VertexPrintQuads = 0;
IDirect3DVertexBuffer8* g_PacketVertices = nullptr;
IDirect3DIndexBuffer8* g_PacketIndices = nullptr;
IDirect3DVertexBuffer8* g_Vertex3D = nullptr;
IDirect3DVertexBuffer8* g_PplStream = nullptr;
IDirect3DIndexBuffer8* g_Index3D = nullptr;
IDirect3DVertexBuffer8* g_SwVertex3D = nullptr;
IDirect3DIndexBuffer8* g_SwIndex3D = nullptr;
IDirect3DVertexBuffer8* g_DynamicVertex3D = nullptr;
IDirect3DIndexBuffer8* g_DynamicIndex3D = nullptr;
SLandPiece* g_LandList = nullptr;

namespace {

// The source name of the release warnings, as the engine's logs have always shown it.
constexpr char k_SourceName[] = "Mot3dInit";

// WriteVertex copies whole STangentFrame structures while the stream is sized by PPL_VERTEX_SIZE,
// so a changed structure must stop the build rather than shift each later vertex.
static_assert(sizeof(STangentFrame) == PPL_VERTEX_SIZE, "PplStream layout");

// A macro and not a function, so that __LINE__ gives the line of the release that is being
// reported.
#define RELEASE_BUFFER(buffer) ReleaseDispObject(buffer, k_SourceName, __LINE__)

IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }

// With no device it answers D3DERR_INVALIDCALL, so callers need only their usual FAILED branch.
HRESULT CreateVertexBuffer(UINT bytes, DWORD usage, DWORD fvf, IDirect3DVertexBuffer8** buffer) {
  IDirect3DDevice8* device = Device();
  if (!device) return D3DERR_INVALIDCALL;
  return device->CreateVertexBuffer(bytes, usage, fvf, D3DPOOL_DEFAULT, buffer);
}

HRESULT CreateIndexBuffer(UINT bytes, DWORD usage, IDirect3DIndexBuffer8** buffer) {
  IDirect3DDevice8* device = Device();
  if (!device) return D3DERR_INVALIDCALL;
  return device->CreateIndexBuffer(bytes, usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, buffer);
}

// VertexPrint's and the dynamic Vertex3D's format: declared by the vertex
// shader when there are hardware shaders.
DWORD DynamicFvf() { return (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) ? 0 : FVF_MESH_VERTEX; }

// Pass 0's pair is bound by vertex shaders and 2D shaders as the
// software-processing pair whenever the device processes vertex shaders in
// software or neither kind of vertex shader is decided; the main pair then
// comes from a second pass.
bool NeedsSoftwarePair() {
  return (g_EngineFlags & ENGINE_SW_VERTEX_SHADERS) ||
         !(g_EngineFlags & (ENGINE_HW_VERTEX_SHADERS | ENGINE_NO_VERTEX_SHADERS));
}

// Visits a mesh before its children and the children before the next sibling. Counting and writing
// both rely on this one order: the writer's running positions only agree with the counted totals
// if the meshes come in the same sequence.
template <typename F>
void ForEachMesh(CMesh* first, F&& visit) {
  for (CMesh* mesh = first; mesh; mesh = static_cast<CMesh*>(mesh->next)) {
    visit(mesh);
    if (mesh->m_Children) ForEachMesh(mesh->m_Children, visit);
  }
}

// A group without its index array counts for nothing, as faces without theirs.
unsigned GroupIndexCount(const PrimitiveGroup& group) { return group.indices ? group.numIndices : 0; }

// Groups win over faces: once m_Groups is set, m_NumFaces plays no part. Without groups, 10 faces
// give 30 indices. WriteMesh makes the same choice, which keeps its output as long as the range
// reserved here.
int MeshIndexCount(const CMesh* mesh) {
  if (!mesh->m_Groups) return mesh->m_Faces ? 3 * static_cast<int>(mesh->m_NumFaces) : 0;
  int count = 0;
  for (int g = 0; g < mesh->m_NumGroups; ++g) count += static_cast<int>(GroupIndexCount(mesh->m_Groups[g]));
  return count;
}

// Whether a mesh placed at vertex firstVertex can be drawn with 16-bit indices.
bool FitsIndices(int firstVertex, DWORD numVertices) {
  // The sum is taken in 64 bits so that a huge count cannot wrap. A mesh of 536 vertices at 65000
  // ends at 65536 and fits, its last index being 65535; one of 537 does not.
  return static_cast<long long>(firstVertex) + numVertices <= MAX_INDEXED_VERTICES;
}

// Writes the meshes from first into locked buffers (ppl may be null: the
// second pass has its PplStream already). The cursors never pass the totals.
class CStaticWriter {
 public:
  CStaticWriter(SMeshVertex* vertices, STangentFrame* ppl, WORD* indices, int numVertices, int numIndices)
      : m_Vertices(vertices), m_Ppl(ppl), m_Indices(indices), m_MaxVertices(numVertices), m_MaxIndices(numIndices) {}

  // Gives the mesh its index and vertex ranges, writes them and moves both cursors on. A mesh that
  // is refused leaves the cursors where they were, so a smaller one after it can still be placed.
  void Place(CMesh* mesh) {
    const int numIndices = MeshIndexCount(mesh);
    const DWORD n = mesh->m_NumVertices;
    // The first test repeats the one in CountMeshBuffers, so both walks skip the same meshes. The
    // other two keep the writes inside the locked memory if the totals handed in are smaller than
    // what the tree holds now.
    if (!FitsIndices(m_VertexPos, n) || m_IndexPos + numIndices > m_MaxIndices ||
        static_cast<long long>(m_VertexPos) + n > m_MaxVertices) {
      mesh->m_StaticIndexStart = mesh->m_StaticVertexStart = mesh->m_StaticThirdStart = -1;
      return;
    }
    mesh->m_StaticIndexStart = m_IndexPos;
    // The start is also the base added to each index: local number 3 of a mesh placed at 400 is
    // stored as 403. A dynamic mesh gets base 0, so its indices stay relative to its own vertices.
    mesh->m_StaticVertexStart = mesh->m_Dynamic ? 0 : m_VertexPos;
    mesh->m_StaticThirdStart = m_VertexPos;
    WriteMesh(mesh, mesh->m_StaticVertexStart);
    m_IndexPos += numIndices;
    m_VertexPos += static_cast<int>(n);
  }

 private:
  // Writes indices first and vertices second. The index loop hands out the new numbers and records
  // in m_Source which old vertex each one stands for, and the vertex loop then follows that
  // record.
  void WriteMesh(const CMesh* mesh, int base) {
    const DWORD n = mesh->m_NumVertices;
    if (n == 0 && mesh->m_NumFaces == 0) return;
    WORD* out = m_Indices + m_IndexPos;
    if (mesh->m_Dynamic) {
      // The 2D batch's meshes index their own vertices in VertexPrint.
      if (mesh->m_Groups) {
        for (int g = 0; g < mesh->m_NumGroups; ++g)
          for (unsigned i = 0; i < GroupIndexCount(mesh->m_Groups[g]); ++i)
            *out++ = static_cast<WORD>(mesh->m_Groups[g].indices[i] + base);
      } else if (mesh->m_Faces) {
        for (DWORD f = 0; f < mesh->m_NumFaces; ++f)
          for (WORD v : mesh->m_Faces[f].m_Vertices) *out++ = static_cast<WORD>(v + base);
      }
      return;
    }
    // Both maps start again at -1 for each mesh, or numbers given out for the mesh before would be
    // taken as already assigned.
    m_Remap.assign(n, -1);
    m_Source.assign(n, -1);
    int next = 0;
    // An index past the vertex count names the mesh's first vertex.
    auto number = [&](unsigned v) -> WORD {
      // Returned before m_Remap is read, which has only n entries. No number is used up by it.
      if (v >= n) return static_cast<WORD>(base);
      // Faces (5,2,7) and (7,2,9) at base 100 number 5, 2, 7, 9 as 0, 1, 2, 3, so the indices
      // become 100, 101, 102, 102, 101, 103 and m_Source begins 5, 2, 7, 9. A vertex is numbered
      // once at most, so next cannot pass n.
      if (m_Remap[v] < 0) {
        m_Source[next] = static_cast<int>(v);
        m_Remap[v] = next++;
      }
      return static_cast<WORD>(m_Remap[v] + base);
    };
    if (mesh->m_Groups) {
      for (int g = 0; g < mesh->m_NumGroups; ++g)
        for (unsigned i = 0; i < GroupIndexCount(mesh->m_Groups[g]); ++i) *out++ = number(mesh->m_Groups[g].indices[i]);
    } else if (mesh->m_NumFaces && mesh->m_Faces) {
      for (DWORD f = 0; f < mesh->m_NumFaces; ++f)
        for (WORD v : mesh->m_Faces[f].m_Vertices) *out++ = number(v);
    } else {
      // With nothing to set an order the vertices keep their own; left at -1 they would all be
      // written as zeros.
      for (DWORD v = 0; v < n; ++v) m_Source[v] = static_cast<int>(v);
    }
    SMeshVertex* vertex = m_Vertices + m_VertexPos;
    STangentFrame* frame = m_Ppl ? m_Ppl + m_VertexPos : nullptr;
    // Runs over all n slots and not just the numbered ones, so no part of the mesh's range keeps
    // undefined buffer contents. The frame pointer moves in step with the vertex pointer, which
    // keeps the two streams parallel.
    for (DWORD k = 0; k < n; ++k) WriteVertex(mesh, m_Source[k], vertex++, frame ? frame++ : nullptr);
  }

  // Vertex v of the mesh, or zeros when v is -1 (no source) or names no point.
  static void WriteVertex(const CMesh* mesh, int v, SMeshVertex* out, STangentFrame* frame) {
    int point = v;
    // Numbers from m_NumPoints up are ghosts, which borrow another point's position. With 100
    // points, v = 103 is ghost 3; if m_GhostMap[3] is 17, position, normal and tangent frame come
    // from point 17.
    if (v >= static_cast<int>(mesh->m_NumPoints)) {
      const DWORD ghost = static_cast<DWORD>(v) - mesh->m_NumPoints;
      point = (mesh->m_GhostMap && ghost < mesh->m_NumGhosts) ? mesh->m_GhostMap[ghost] : -1;
      // A map entry outside the points is refused here; a negative one fails the point >= 0 tests
      // below.
      if (point >= static_cast<int>(mesh->m_NumPoints)) point = -1;
    }
    SMeshVertex vertex{};
    if (point >= 0 && mesh->m_Points) {
      const float* p = mesh->m_Points[point];
      // Normals follow the positions in the same array: with 100 points, the normal of point 17 is
      // entry 117.
      const float* normal = mesh->m_Points[mesh->m_NumPoints + static_cast<DWORD>(point)];
      vertex.x = p[0];
      vertex.y = p[1];
      vertex.z = p[2];
      vertex.nx = normal[0];
      vertex.ny = normal[1];
      vertex.nz = normal[2];
    }
    // Texture coordinates are looked up by v and not by point, so a ghost can share a position and
    // still have its own u and v.
    if (v >= 0 && point >= 0 && mesh->m_TexCoords && static_cast<DWORD>(v) < mesh->m_NumPoints + mesh->m_NumGhosts) {
      vertex.u = mesh->m_TexCoords[v][0];
      vertex.v = mesh->m_TexCoords[v][1];
    }
    // Assembled on the stack and copied in one go, so the write-only buffer is not read back.
    std::memcpy(out, &vertex, sizeof vertex);
    if (!frame) return;
    if (point >= 0 && mesh->m_Frames) std::memcpy(frame, &mesh->m_Frames[point], sizeof *frame);
    else std::memset(frame, 0, sizeof *frame);
  }

  SMeshVertex* m_Vertices;
  STangentFrame* m_Ppl;
  WORD* m_Indices;
  int m_MaxVertices, m_MaxIndices;
  // The next free index and vertex. Only Place moves them, after WriteMesh has used them as its
  // start.
  int m_IndexPos = 0, m_VertexPos = 0;
  std::vector<int> m_Remap;   // old vertex -> new number
  std::vector<int> m_Source;  // new number -> old vertex, -1 when none
};

// A failed lock of a buffer leaves nothing to draw from: the process ends.
template <typename T>
BYTE* LockOrExit(T* buffer, const char* what, DWORD flags = 0) {
  BYTE* data = nullptr;
  // Offset and size 0 lock the whole buffer. A null buffer takes the same exit as a failed lock.
  const HRESULT hr = buffer ? buffer->Lock(0, 0, &data, flags) : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    std::printf("Error: can't lock %s !!! (%s)\n", what, D3dErrorName(hr));
    // _Exit does not flush the C streams, so without this the error line could be lost.
    std::fflush(nullptr);
    std::_Exit(-1);
  }
  return data;
}

// Fills the pair now in g_Vertex3D and g_Index3D. LockOrExit does not return on failure, so the
// writer and the unlocks can count on all the requested buffers being locked.
void FillBuffers(int numVertices, int numIndices, bool withPpl) {
  BYTE* vertices = LockOrExit(g_Vertex3D, "Vertex Buffer");
  BYTE* ppl = withPpl ? LockOrExit(g_PplStream, "PplStream Buffer") : nullptr;
  BYTE* indices = LockOrExit(g_Index3D, "Index Buffer");
  CStaticWriter writer(reinterpret_cast<SMeshVertex*>(vertices), reinterpret_cast<STangentFrame*>(ppl),
                       reinterpret_cast<WORD*>(indices), numVertices, numIndices);
  ForEachMesh(g_MeshList, [&](CMesh* mesh) { writer.Place(mesh); });
  g_Vertex3D->Unlock();
  if (withPpl) g_PplStream->Unlock();
  g_Index3D->Unlock();
}

void DeleteStateBlock(DWORD* block) {
  // The handle is reset after deletion, which makes a second call on it harmless.
  if (*block == NO_STATE_BLOCK) return;
  // Through the display, which forgets the block with the device.
  if (g_Display) g_Display->DeleteStateBlock(*block);
  *block = NO_STATE_BLOCK;
}

// The 2D batch may hold VertexPrint locked: unlocked first.
void ReleaseVertexPrint() {
  if (g_VertexPrint && g_VertexPrintWrite) g_VertexPrint->Unlock();
  // Cleared along with the buffer: it doubles as the locked mark, and a stale value would make the
  // next release unlock a buffer nobody had locked.
  g_VertexPrintWrite = nullptr;
  RELEASE_BUFFER(g_VertexPrint);
}

}  // namespace

BYTE* LockBufferOrExit(IDirect3DVertexBuffer8* buffer, const char* what, DWORD flags) {
  return LockOrExit(buffer, what, flags);
}
BYTE* LockBufferOrExit(IDirect3DIndexBuffer8* buffer, const char* what, DWORD flags) {
  return LockOrExit(buffer, what, flags);
}

// A failure returns at once and leaves the buffers made so far in their globals, where the next
// release finds them. withStatic matters only with hardware transform.
bool CreateDeviceBuffers(int withStatic) {
  if (g_EngineFlags & ENGINE_HW_TNL) {
    // Released before creation, because the new buffer's address overwrites the pointer and the
    // old buffer would be out of reach.
    ReleaseVertexPrint();
    g_VertexPrintQuads = 0;
    const HRESULT hr =
        CreateVertexBuffer(VERTEX_PRINT_BYTES, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, DynamicFvf(), &g_VertexPrint);
    if (FAILED(hr)) {
      std::printf("Error: Can't create VertexPrint (%s)\n", D3dErrorName(hr));
      return false;
    }
    return withStatic ? CreateStaticMeshBuffers() : true;
  }
  // The hardware path gets its recompilation at the end of CreateStaticMeshBuffers; this path
  // returns without going there.
  RecompileShaders();
  DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
  if (MainInt("3dEngine", "DoNotClip", 0)) {
    g_EngineFlags |= ENGINE_DO_NOT_CLIP;
    usage |= D3DUSAGE_DONOTCLIP;
  } else {
    g_EngineFlags &= ~ENGINE_DO_NOT_CLIP;
  }
  // At least one triangle, since a buffer of no bytes cannot be created. A packet size of 500
  // gives 500 * 3 * 56 = 84000 vertex bytes and 3000 index bytes.
  const UINT packets = g_PacketSize > 0 ? static_cast<UINT>(g_PacketSize) : 1;
  RELEASE_BUFFER(g_PacketVertices);
  RELEASE_BUFFER(g_PacketIndices);
  HRESULT hr = CreateVertexBuffer(packets * PACKET_VERTICES_PER_TRIANGLE * PACKET_VERTEX_SIZE, usage, FVF_PACKET_VERTEX,
                                  &g_PacketVertices);
  if (FAILED(hr)) {
    std::printf("Error: can't create Vertex Buffer for 3dEngine ! (%s)\n", D3dErrorName(hr));
    return false;
  }
  hr = CreateIndexBuffer(packets * PACKET_INDEX_BYTES, usage, &g_PacketIndices);
  if (FAILED(hr)) {
    std::printf("Error: can't create Index Buffer for 3dEngine !\n");
    return false;
  }
  return true;
}

// Releases the buffers of both paths whatever the flags say now, as they may have changed since
// creation. The result is the constant 1 of ReleaseStaticMeshBuffers.
int ReleaseDeviceBuffers() {
  RELEASE_BUFFER(g_PacketVertices);
  RELEASE_BUFFER(g_PacketIndices);
  ReleaseVertexPrint();
  return ReleaseStaticMeshBuffers();
}

bool CreateStaticMeshBuffers() {
  if (!(g_EngineFlags & ENGINE_HW_TNL)) return true;
  if (!(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS)) {
    static const float k_Constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    // Loads the four numbers into constant register 0; the count is in registers, not floats.
    // Constants do not survive a device reset, so they are set along with the buffers.
    if (IDirect3DDevice8* device = Device()) device->SetVertexShaderConstant(0, k_Constants, 1);
  }
  ReleaseStaticMeshBuffers();
  int numVertices = 0, numIndices = 0;
  CountMeshBuffers(&numVertices, &numIndices, g_MeshList);
  const bool softwarePair = NeedsSoftwarePair();
  const int passes = softwarePair ? 2 : 1;
  // Empty totals skip the static buffers, which cannot have zero size, but the dynamic pair below
  // is still made.
  if (numVertices && numIndices) {
    // With a software pair, pass 0 builds it and pass 1 the main pair; otherwise pass 0 builds the
    // main pair. Both passes write the same meshes in the same order, so the static starts stored
    // in each mesh hold for either pair.
    for (int pass = 0; pass < passes; ++pass) {
      DWORD usage = D3DUSAGE_WRITEONLY;
      if (pass == 0 && (g_EngineFlags & ENGINE_SW_VERTEX_SHADERS)) usage |= D3DUSAGE_SOFTWAREPROCESSING;
      DWORD fvf = (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) ? 0 : FVF_MESH_VERTEX;
      // With neither flag set, pass 0 is for vertex shaders and declares no fixed format, while
      // pass 1 gets FVF_MESH_VERTEX for the fixed pipeline.
      if (pass == 0 && !(g_EngineFlags & (ENGINE_HW_VERTEX_SHADERS | ENGINE_NO_VERTEX_SHADERS))) fvf = 0;
      HRESULT hr = CreateVertexBuffer(static_cast<UINT>(numVertices) * MESH_VERTEX_SIZE, usage, fvf, &g_Vertex3D);
      if (FAILED(hr)) {
        std::printf("Error: can't create Vertex3D Buffer ! (%s)\n", D3dErrorName(hr));
        return false;
      }
      // One PplStream serves both pairs, since their vertex numbering is identical.
      if (pass == 0) {
        hr = CreateVertexBuffer(static_cast<UINT>(numVertices) * PPL_VERTEX_SIZE, usage, 0, &g_PplStream);
        if (FAILED(hr)) {
          std::printf("Error: can't create PplStream Buffer ! (%s)\n", D3dErrorName(hr));
          return false;
        }
      }
      hr = CreateIndexBuffer(static_cast<UINT>(numIndices) * sizeof(WORD), usage, &g_Index3D);
      if (FAILED(hr)) {
        std::printf("Error: can't create Index3D Buffer !\n");
        return false;
      }
      FillBuffers(numVertices, numIndices, pass == 0);
      if (pass == 0 && softwarePair) {
        g_SwVertex3D = g_Vertex3D;
        g_SwIndex3D = g_Index3D;
        // The software pair now belongs to the g_Sw pointers alone; leaving it here too would
        // release it twice if pass 1 failed.
        g_Vertex3D = nullptr;
        g_Index3D = nullptr;
      }
    }
  }
  HRESULT hr = CreateVertexBuffer(DYNAMIC_VERTEX3D_BYTES, D3DUSAGE_WRITEONLY, DynamicFvf(), &g_DynamicVertex3D);
  if (FAILED(hr)) {
    std::printf("Error: can't create Dynamic Vertex3D Buffer ! (%s)\n", D3dErrorName(hr));
    return false;
  }
  hr = CreateIndexBuffer(DYNAMIC_INDEX3D_BYTES, D3DUSAGE_WRITEONLY, &g_DynamicIndex3D);
  if (FAILED(hr)) {
    std::printf("Error: can't create Dynamic Index3D Buffer !\n");
    return false;
  }
  // ReleaseStaticMeshBuffers above deleted the stages' state blocks, so compiled shaders need new
  // ones before anything draws.
  RecompileShaders();
  return true;
}

int ReleaseStaticMeshBuffers() {
  // Must come before the loop: a land piece and stage 0 of its shader can hold the same block, and
  // this call deletes it once and clears the stage's copy.
  ReleaseLandStateBlocks();
  for (SShader& shader : g_Shaders) {
    if (!shader.m_Stages) continue;
    for (int s = 0; s < shader.m_NumStages; ++s) {
      SShaderStage* stage = shader.m_Stages + s;
      // Only stages inside the g_ShaderStages pool are touched; a pointer outside it ends the work
      // on that shader, not the whole loop.
      if (stage < g_ShaderStages || stage >= g_ShaderStages + MAX_SHADER_STAGES) break;
      DeleteStateBlock(&stage->m_StateBlock);
    }
  }
  RELEASE_BUFFER(g_PplStream);
  RELEASE_BUFFER(g_Vertex3D);
  RELEASE_BUFFER(g_Index3D);
  RELEASE_BUFFER(g_SwVertex3D);
  RELEASE_BUFFER(g_SwIndex3D);
  RELEASE_BUFFER(g_DynamicVertex3D);
  RELEASE_BUFFER(g_DynamicIndex3D);
  return 1;
}

// Land blocks go first and come back last, because RebuildLandStateBlocks starts from the block
// that stage 0 has after compiling. Shaders in any state but SHADER_COMPILED are left alone.
void RecompileShaders() {
  ReleaseLandStateBlocks();
  for (SShader& shader : g_Shaders)
    if (shader.m_State == SHADER_COMPILED) CompileShader(&shader);
  RebuildLandStateBlocks();
}

void FillStaticMeshBuffers(int numVertices, int numIndices) { FillBuffers(numVertices, numIndices, true); }

void CountMeshBuffers(int* numVertices, int* numIndices, CMesh* first) {
  int vertices = 0, indices = 0;
  long long pointSum = 0;
  ForEachMesh(first, [&](CMesh* mesh) {
    // A dynamic mesh takes no room in the vertex buffer, yet its indices are still counted below
    // and stored.
    mesh->m_NumVertices = mesh->m_Dynamic ? 0 : mesh->m_BufferVertices;
    mesh->m_NumFaces = mesh->m_Extra ? 0 : mesh->m_BufferFaces;
    // A skipped mesh adds to no total, just as Place moves no cursor for it.
    if (!FitsIndices(vertices, mesh->m_NumVertices)) {
      std::printf("Warning: mesh %s left out of the static buffers (vertices %d to %u pass 16-bit indices)\n",
                  mesh->m_Name, vertices, static_cast<unsigned>(vertices + mesh->m_NumVertices - 1));
      return;
    }
    if (!mesh->m_Dynamic) pointSum += mesh->m_NumPoints;
    vertices += static_cast<int>(mesh->m_NumVertices);
    indices += MeshIndexCount(mesh);
  });
  // The share of vertices added over the meshes' points: 1150 vertices for 1000 points give 115000
  // / 1000 - 100 = 15. The 100LL keeps the product in 64 bits, and the test avoids dividing by
  // zero.
  const int loss = pointSum ? static_cast<int>(vertices * 100LL / pointSum - 100) : 0;
  std::printf("\tMeshes => NbVertex: %d; NbIndex: %d (Old NbP:%d; loss: %d%%)\n", vertices, indices,
              static_cast<int>(pointSum), loss);
  *numVertices = vertices;
  *numIndices = indices;
}

void ReleaseLandStateBlocks() {
  for (SLandPiece* piece = g_LandList; piece; piece = static_cast<SLandPiece*>(piece->next)) {
    DeleteStateBlock(&piece->m_StateBlocks[0]);
    DeleteStateBlock(&piece->m_StateBlocks[1]);
    // The stage holds a copy of one of the two handles just deleted, so it is cleared without a
    // second deletion.
    if (piece->m_Shader && piece->m_Shader->m_Stages) piece->m_Shader->m_Stages[0].m_StateBlock = NO_STATE_BLOCK;
  }
}

void RebuildLandStateBlocks() {
  for (SLandPiece* piece = g_LandList; piece; piece = static_cast<SLandPiece*>(piece->next)) {
    SShader* shader = piece->m_Shader;
    if (!shader || !shader->m_Stages) continue;
    // The slot follows the flag as it stands. With depth writes on, the block already compiled
    // goes to slot 0, the flag is flipped, and the second compilation fills slot 1. The flag stays
    // flipped afterwards, so it has to be read afresh on each rebuild.
    const int variant = (shader->m_Flags & SHADER_NO_DEPTH_WRITE) ? 1 : 0;
    piece->m_StateBlocks[variant] = shader->m_Stages[0].m_StateBlock;
    shader->m_Flags ^= SHADER_NO_DEPTH_WRITE;
    CompileShader(shader);
    piece->m_StateBlocks[1 - variant] = shader->m_Stages[0].m_StateBlock;
  }
}
