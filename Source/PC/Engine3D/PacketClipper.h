// Clipping of emitted packet triangles: against the near depth, and against
// the viewport's four edges. New vertices go to the packet's write pointer and
// take the next free indices; new triangles are appended to the index list.
#pragma once

#include <windows.h>

#include "DeviceBuffers.h"

// The near limit in camera depth, and its rhw.
extern float g_NearZ;
extern float g_NearRhw;

// Viewport edge bits of a clip mask (bit 0: the texture coordinates too).
enum : DWORD { CLIP_UV = 0x1, CLIP_LEFT = 0x4, CLIP_RIGHT = 0x8, CLIP_TOP = 0x10, CLIP_BOTTOM = 0x20, CLIP_EDGES = 0x3C };

// The intersection of an edge with the near limit.
void ClipEdgeZ(const SPacketVertex* first, const SPacketVertex* last, float zFirst, float zLast, int withUV);
// The intersection of an edge with one viewport edge (flags CLIP_*).
void ClipEdgeScreen(const SPacketVertex* first, const SPacketVertex* last, DWORD flags);
// triangle: three indices in the index buffer, of vertices a, b, c.
void ClipByZ(WORD* triangle, const SPacketVertex* a, const SPacketVertex* b, const SPacketVertex* c, int withUV);
void ClipToViewport(WORD* triangle, DWORD mask, DWORD edgeMarkers);
