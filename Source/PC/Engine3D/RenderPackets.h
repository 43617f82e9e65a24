// The render packets of the software path: the pipeline writes pre-transformed
// vertices and 16-bit indices into the locked packet buffers; a flush draws
// them once per shader pass. Also the indexed draw of a range of the bound
// buffers, once per pass, that the hardware path uses.
#pragma once

#include <windows.h>

#include "DeviceBuffers.h"

// The packet being written (vertex 0 is the fixed vertex every packet starts with).
struct SPacket {
  SPacketVertex* m_VertexWrite;  // the next free vertex
  WORD* m_IndexWrite;            // the next free index
  SPacketVertex* m_Vertices;     // the locked buffer's start
  WORD* m_Indices;
  int m_NumVertices;  // also the next free vertex's index
  int m_NumIndices;
  int m_FirstIndex, m_BaseVertex;
  int m_Open;
  int m_Ring;
  // What the locked buffers hold (3 x g_PacketSize, or less when they were
  // made for a smaller size): no write goes past them.
  int m_VertexCapacity, m_IndexCapacity;
};
extern SPacket g_Packet;

// Over the whole run, printed by the engine's shut-down.
struct SPacketStats {
  int m_MaxVertices, m_MaxIndices, m_Packets;
  long long m_SumVertices, m_SumIndices;
  int m_DroppedFaces;  // faces a packet had no room for (the first one is warned)
};
extern SPacketStats g_PacketStats;

// A packet holds at most this many vertices and indices (the buffers' sizes).
int PacketCapacity();
// The most one emitted face can take once both clippers have cut it: its 3
// vertices, the near clip's 2 and up to 7 for each of its two halves that the
// viewport cuts; its 3 indices, the near clip's second half and a fan of up
// to 5 triangles for each half.
constexpr int MAX_CLIPPED_FACE_VERTICES = 3 + 2 + 2 * 7;
constexpr int MAX_CLIPPED_FACE_INDICES = 3 + 3 + 2 * 12;
// True while a packet is open with room for so many more vertices and indices.
bool PacketHasRoom(int vertices, int indices);
// A face left out for want of packet room: counted, and the run's first warned.
void DropPacketFace();
// Locks both buffers with discard and writes vertex 0; a lock that fails ends
// the process with -1 after its error line.
void LockPacketBuffers();
void ReleasePacketBuffers();
// The shader and passes drawn are the ones ApplyShaderPass applied last
// (g_AppliedShader, g_NextPass): after the pass already applied, every later
// pass is applied and drawn until one changes the geometry (PASS_GEOMETRY_CHANGES).
// g_Instance.m_PassIndex is then the first stage of the pass still to draw, 0
// when none is left. Each draw binds what it draws from after the pass's states.

// Unlocks, counts, draws every pass; relock starts the next packet (the pass
// the packet began with is applied again, so emission goes on under it).
// The packet buffers are stream 0 (FVF_PACKET_VERTEX, 56 bytes) and the indices.
void FlushPacket(int relock);
// The stream 0 and indices bound when it is called, drawn once a pass (points
// for a point-sprite shader).
void DrawPacket(int firstVertex, int numVertices, int numTriangles, int firstIndex);
