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

// The intersection of an edge with the near limit (zFirst, zLast: the ends'
// camera depths), written at the packet's write pointer, which moves on;
// nothing without room.
void ClipEdgeZ(const SPacketVertex* first, const SPacketVertex* last, float zFirst, float zLast, int withUV);
// The intersection of an edge with one viewport edge (flags CLIP_*), written
// as ClipEdgeZ writes.
void ClipEdgeScreen(const SPacketVertex* first, const SPacketVertex* last, DWORD flags);
// triangle: the last three indices written, of vertices a, b, c. The parts
// in front of the near limit, each then cut by the viewport: new vertices
// take the next free indices, a second half is appended. A face wholly on
// one side is left as it is (the messages go through KelPrint).
void ClipByZ(WORD* triangle, const SPacketVertex* a, const SPacketVertex* b, const SPacketVertex* c, int withUV);
// The part inside the viewport edges of mask, as a fan from its first corner
// (appended triangles keep the face's winding); nothing left: (0, 0, 0). A
// cut the packet has no room for leaves the face out (DropPacketFace).
void ClipToViewport(WORD* triangle, DWORD mask, DWORD edgeMarkers);
