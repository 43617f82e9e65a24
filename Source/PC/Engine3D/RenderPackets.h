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
};
extern SPacket g_Packet;

// Over the whole run, printed by the engine's shut-down.
struct SPacketStats {
  int m_MaxVertices, m_MaxIndices, m_Packets;
  long long m_SumVertices, m_SumIndices;
};
extern SPacketStats g_PacketStats;

// A packet holds at most this many vertices and indices (the buffers' sizes).
int PacketCapacity();
// Locks both buffers with discard and writes vertex 0; a lock that fails ends
// the process with -1 after its error line.
void LockPacketBuffers();
void ReleasePacketBuffers();
// Unlocks, counts, draws every pass of the current shader; relock starts the next packet.
void FlushPacket(int relock);
void DrawPacket(int firstVertex, int numVertices, int numTriangles, int firstIndex);
