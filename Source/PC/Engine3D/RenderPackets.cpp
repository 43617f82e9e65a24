// Until the render packets are built: their state, and nothing is drawn. Its
// owner replaces this file whole.
#include "RenderPackets.h"

#include "Mot3dInit.h"

SPacket g_Packet = {};
SPacketStats g_PacketStats = {};

int PacketCapacity() { return 3 * g_PacketSize; }
void LockPacketBuffers() {}
void ReleasePacketBuffers() {}
void FlushPacket(int) {}
void DrawPacket(int, int, int, int) {}
