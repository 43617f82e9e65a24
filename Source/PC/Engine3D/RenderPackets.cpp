// Body of RenderPackets.h.
//
// The packet pair is one ring of one buffer: every packet is a discard lock
// of the whole pair. A pass drawn again after the first one changes the
// device's states; an intermediate flush applies the packet's own pass again
// so that the faces still to come are emitted and drawn under it.
#include "RenderPackets.h"

#include <algorithm>
#include <cstdio>

#include "Dispx8.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "Shader.h"
#include "ShaderPasses.h"

// The write pointers and the two counts advance separately: PacketHasRoom measures the pointers,
// while FlushPacket draws and counts by m_NumVertices and m_NumIndices. Code that emits a face
// must move both by the same amounts.
SPacket g_Packet = {};
SPacketStats g_PacketStats = {};

namespace {

// The ring of packet buffer pairs has one pair.
constexpr int PACKET_RING = 1;

// Vertex 0 of every packet.
constexpr SPacketVertex FIXED_VERTEX = {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, {}};

// A null buffer or a failed GetDesc gives 0 bytes, which makes the packet's capacity 0, so
// PacketHasRoom refuses every face instead of letting one be written blindly.
template <typename Buffer, typename Desc>
int BufferBytes(Buffer* buffer) {
  Desc desc{};
  return buffer && SUCCEEDED(buffer->GetDesc(&desc)) ? static_cast<int>(desc.Size) : 0;
}

// Leaves m_NumVertices and m_NumIndices as they are, because FlushPacket unlocks first and still
// needs them for its statistics and draws.
void UnlockPacketBuffers() {
  if (g_PacketVertices) g_PacketVertices->Unlock();
  if (g_PacketIndices) g_PacketIndices->Unlock();
  g_Packet.m_VertexWrite = nullptr;
  g_Packet.m_IndexWrite = nullptr;
  g_Packet.m_Vertices = nullptr;
  g_Packet.m_Indices = nullptr;
  g_Packet.m_Open = 0;
}

// Raises the largest count; true when it was raised.
bool CountLargest(int count, int* largest) {
  // An equal count does not raise the maximum, so the warnings in FlushPacket come back only for a
  // new record.
  if (count <= *largest) return false;
  *largest = count;
  return true;
}

// Another pass can be drawn on the geometry already written (passes only move on).
bool NextPassOnSameGeometry() {
  // The comparison also ends the pass loops. With passes at stages 0 and 2, stage 2 is applied
  // after 0; g_NextPass is then 0, and 0 > 2 stops the loop.
  return g_AppliedShader && g_NextPass > g_AppliedPass && !(g_PassFlags & PASS_GEOMETRY_CHANGES);
}

IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }

void DrawPacketList() {
  IDirect3DDevice8* device = Device();
  if (!device) return;
  g_Display->SetVertexShader(FVF_PACKET_VERTEX);
  g_Display->SetStreamSource(0, g_PacketVertices, PACKET_VERTEX_SIZE);
  g_Display->SetIndices(g_PacketIndices, static_cast<UINT>(g_Packet.m_BaseVertex));
  // The indices form a plain triangle list, three to a triangle; the vertex range passed below
  // starts at 0 and so includes the fixed vertex.
  const int triangles = g_Packet.m_NumIndices / 3;
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(g_Packet.m_NumVertices),
                               static_cast<UINT>(g_Packet.m_FirstIndex), static_cast<UINT>(triangles));
  g_FrameCounters.m_Primitives += triangles;
}

void DrawRange(const SShader* shader, int firstVertex, int numVertices, int numTriangles, int firstIndex) {
  IDirect3DDevice8* device = Device();
  if (!device) return;
  // Points are drawn straight from the vertices, so firstIndex and numTriangles play no part; each
  // point counts as two primitives.
  if (shader && (shader->m_Flags & SHADER_POINT_SPRITE)) {
    device->DrawPrimitive(D3DPT_POINTLIST, static_cast<UINT>(firstVertex), static_cast<UINT>(numVertices));
    g_FrameCounters.m_Primitives += 2 * numVertices;
  } else if (numTriangles) {
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(firstVertex), static_cast<UINT>(numVertices),
                                 static_cast<UINT>(firstIndex), static_cast<UINT>(numTriangles));
    g_FrameCounters.m_Primitives += numTriangles;
  }
}

}  // namespace

int PacketCapacity() { return 3 * g_PacketSize; }

bool PacketHasRoom(int vertices, int indices) {
  if (!g_Packet.m_Open) return false;
  const int usedVertices = static_cast<int>(g_Packet.m_VertexWrite - g_Packet.m_Vertices);
  const int usedIndices = static_cast<int>(g_Packet.m_IndexWrite - g_Packet.m_Indices);
  // Filling a buffer exactly is allowed. With a capacity of 3000, a worst-case face of 19 vertices
  // fits after 2981 used ones (3000) but not after 2982 (3001).
  return usedVertices + vertices <= g_Packet.m_VertexCapacity && usedIndices + indices <= g_Packet.m_IndexCapacity;
}

void DropPacketFace() {
  if (g_PacketStats.m_DroppedFaces++ == 0)
    std::printf("Warning: a face does not fit in a packet (PacketSize %d); it is not drawn\n", g_PacketSize);
}

void LockPacketBuffers() {
  g_Packet.m_Ring = (g_Packet.m_Ring + 1) % PACKET_RING;
  // A discard lock does not keep the old contents, so the fixed vertex has to be written again for
  // every packet.
  BYTE* vertices = LockBufferOrExit(g_PacketVertices, "Vertex Buffer", D3DLOCK_DISCARD);
  g_Packet.m_BaseVertex = 0;
  BYTE* indices = LockBufferOrExit(g_PacketIndices, "Index Buffer", D3DLOCK_DISCARD);

  // The buffers may have been made for another packet size than today's.
  const int vertexBytes = BufferBytes<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>(g_PacketVertices);
  const int indexBytes = BufferBytes<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>(g_PacketIndices);
  const int capacity = PacketCapacity();
  // Buffers made for packet size 500 hold 1500 vertices (84000 bytes at 56 each). If g_PacketSize
  // is now 1000, the minimum of 3000 and 1500 keeps writes inside the buffer.
  g_Packet.m_VertexCapacity = std::min(capacity, vertexBytes / static_cast<int>(PACKET_VERTEX_SIZE));
  g_Packet.m_IndexCapacity = std::min(capacity, indexBytes / static_cast<int>(sizeof(WORD)));

  g_Packet.m_Vertices = reinterpret_cast<SPacketVertex*>(vertices);
  g_Packet.m_Indices = reinterpret_cast<WORD*>(indices);
  g_Packet.m_VertexWrite = g_Packet.m_Vertices;
  if (g_Packet.m_VertexCapacity > 0) *g_Packet.m_VertexWrite++ = FIXED_VERTEX;
  g_Packet.m_IndexWrite = g_Packet.m_Indices;
  g_Packet.m_NumIndices = 0;
  g_Packet.m_FirstIndex = 0;
  g_Packet.m_NumVertices = 1;
  g_Packet.m_Open = 1;
}

// Closes the packet without drawing it: faces still in it are lost and the statistics do not
// change.
void ReleasePacketBuffers() {
  UnlockPacketBuffers();
  g_Packet.m_NumVertices = 0;
  g_Packet.m_NumIndices = 0;
}

void FlushPacket(int relock) {
  if (!g_Packet.m_Open) {
    // Nothing locked: nothing to count or draw again.
    if (relock) LockPacketBuffers();
    return;
  }
  // The buffers must be unlocked before the device draws from them.
  UnlockPacketBuffers();
  ++g_PacketStats.m_Packets;
  g_PacketStats.m_SumVertices += g_Packet.m_NumVertices;
  g_PacketStats.m_SumIndices += g_Packet.m_NumIndices;
  const int capacity = PacketCapacity();
  // CountLargest stands first so that the maximum is recorded even when the packet is within
  // capacity.
  if (CountLargest(g_Packet.m_NumVertices, &g_PacketStats.m_MaxVertices) && g_Packet.m_NumVertices > capacity)
    std::printf("Warning: too much vertices in packet (%d; Max: %d) !!\n", g_Packet.m_NumVertices, capacity);
  if (CountLargest(g_Packet.m_NumIndices, &g_PacketStats.m_MaxIndices) && g_Packet.m_NumIndices > capacity)
    std::printf("Warning: too much indices in packet (%d; Max: %d) !!\n", g_Packet.m_NumIndices, capacity);

  if (g_Packet.m_NumIndices > 0) {
    SShader* shader = g_AppliedShader;
    const int packetPass = g_AppliedPass;
    // Applying later passes replaces these globals, so the packet's own values are kept for the
    // restore below.
    const DWORD passFlags = g_PassFlags, texGenMask = g_TexGenMask, vertexShaderKey = g_VertexShaderKey;
    DrawPacketList();
    bool laterPasses = false;
    while (NextPassOnSameGeometry()) {
      ApplyShaderPass(shader, g_NextPass, 1);
      DrawPacketList();
      laterPasses = true;
    }
    // Without a later pass the device is still in the packet's pass and needs no second apply.
    // Without a relock no more faces follow, so the last pass drawn stays applied.
    if (relock && laterPasses) {
      ApplyShaderPass(shader, packetPass, 1);
      g_PassFlags = passFlags;
      g_TexGenMask = texGenMask;
      g_VertexShaderKey = vertexShaderKey;
    }
    g_Instance.m_PassIndex = g_NextPass;
  }
  if (relock) LockPacketBuffers();
}

void DrawPacket(int firstVertex, int numVertices, int numTriangles, int firstIndex) {
  ++g_PacketStats.m_Packets;
  g_PacketStats.m_SumVertices += numVertices;
  // Widened before the sum, since the run's total can outgrow an int.
  g_PacketStats.m_SumIndices += 3LL * numTriangles;
  CountLargest(numVertices, &g_PacketStats.m_MaxVertices);
  CountLargest(3 * numTriangles, &g_PacketStats.m_MaxIndices);

  SShader* shader = g_AppliedShader;
  DrawRange(shader, firstVertex, numVertices, numTriangles, firstIndex);
  if (g_Display && NextPassOnSameGeometry()) {
    // A pass's states may bind buffers of their own: the caller's go back before each draw.
    IDirect3DVertexBuffer8* const stream = g_Display->m_StreamBuffer[0];
    const UINT stride = g_Display->m_StreamStride[0];
    IDirect3DIndexBuffer8* const indices = g_Display->m_IndexBuffer;
    const UINT baseVertex = g_Display->m_BaseVertexIndex;
    while (NextPassOnSameGeometry()) {
      ApplyShaderPass(shader, g_NextPass, 1);
      g_Display->SetStreamSource(0, stream, stride);
      g_Display->SetIndices(indices, baseVertex);
      DrawRange(shader, firstVertex, numVertices, numTriangles, firstIndex);
    }
  }
  // Set even when no further pass was drawn, so the caller can resume at the pass that needs new
  // geometry.
  g_Instance.m_PassIndex = g_NextPass;
}
