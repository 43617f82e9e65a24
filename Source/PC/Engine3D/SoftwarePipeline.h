// The software mesh pipeline of displays without hardware transform and
// lighting: one mesh instance's points transformed to the screen with clip
// flags, faces culled (and depth-sorted for blended shaders), points lit, and
// vertices and indices emitted into the render packets, clipped where needed.
// Later passes of a shader reuse the transformed and lit points. Fixed tables
// sized for one mesh at a time; not re-entrant. A mesh of more than 5000
// faces is culled and emitted in runs of 5000; one of more than 5000 points
// or vertices is not drawn here (warned once).
#pragma once

#include <windows.h>

#include "DeviceBuffers.h"

class CMesh;
class CLight;

constexpr int MAX_PIPELINE_POINTS = 5000;  // points and vertices of one mesh
constexpr int MAX_PIPELINE_FACES = 5000;   // faces culled and emitted in one run
constexpr int NUM_FACE_BUCKETS = 256;

// Point state flags, kept in the alpha byte of an entry's diffuse colour.
enum : BYTE {
  POINT_NEAR = 0x01,
  POINT_LEFT = 0x04,
  POINT_RIGHT = 0x08,
  POINT_ABOVE = 0x10,
  POINT_BELOW = 0x20,
  POINT_OUTSIDE = 0x3C,
  POINT_ANY_CLIP = 0x3F,
  POINT_USED = 0x40,
};
// Face visibility.
enum : BYTE { FACE_HIDDEN = 0, FACE_FRONT = 1, FACE_BACK_DRAWN = 2, FACE_DECIDE_AFTER_CLIP = 3 };

// The transformed-vertex table: entry i belongs to point i.
extern SPacketVertex g_TransformedPoints[MAX_PIPELINE_POINTS];
extern BYTE g_FaceVisibility[MAX_PIPELINE_FACES];
extern int g_FaceBuckets[NUM_FACE_BUCKETS];
extern int g_NumFaceBuckets;  // buckets the last sort used
extern int g_EmissionStamp;
extern int g_NumLitPoints;

// 0 when nothing was drawn (point sprites, outside the view, no lit point).
// step: 0 everything, 1 from lighting on, 2 only emit.
int DrawMeshNode(CMesh* mesh, int step, const float (*rotation)[3], const float (*inverseRotation)[3]);

int TransformMeshPointsClipped(CMesh* mesh, const float (*view)[3], const float* offset);
void TransformMeshPoints(CMesh* mesh, const float (*view)[3], const float* offset);
void CullFacesClipped(CMesh* mesh);
void CullFaces(CMesh* mesh);
void CullAndSortFacesClipped(CMesh* mesh, const float* offset);
void CullAndSortFaces(CMesh* mesh, const float* offset);
int LightMeshPoints(CMesh* mesh, const float (*inverseRotation)[3], const float* position);
int LightMeshPointsTangent(CMesh* mesh, const float (*inverseRotation)[3]);
void AddPointLight(CMesh* mesh, const CLight* light, const float* coneDirection);
void PackPointColours(CMesh* mesh, int clipped);
void EmitTexCoords(CMesh* mesh, int vertex, SPacketVertex* out);
void EmitFaces(CMesh* mesh);
void EmitFacesClipped(CMesh* mesh);
void EmitSortedFaces(CMesh* mesh);
void EmitSortedFacesClipped(CMesh* mesh);
void TransformTexCoord(int stage, float* out, float a, float b, float c);
