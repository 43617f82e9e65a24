// Until the packet clipper is built: the near limit, and nothing is clipped.
// Its owner replaces this file whole.
#include "PacketClipper.h"

float g_NearZ = 25.0f;
float g_NearRhw = 0.04f;

void ClipEdgeZ(const SPacketVertex*, const SPacketVertex*, float, float, int) {}
void ClipEdgeScreen(const SPacketVertex*, const SPacketVertex*, DWORD) {}
void ClipByZ(WORD*, const SPacketVertex*, const SPacketVertex*, const SPacketVertex*, int) {}
void ClipToViewport(WORD*, DWORD, DWORD) {}
