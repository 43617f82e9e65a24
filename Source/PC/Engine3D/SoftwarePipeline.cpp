// Until the software pipeline is built: its tables, and nothing is drawn. Its
// owner replaces this file whole.
#include "SoftwarePipeline.h"

SPacketVertex g_TransformedPoints[MAX_PIPELINE_POINTS];
BYTE g_FaceVisibility[MAX_PIPELINE_FACES];
int g_FaceBuckets[NUM_FACE_BUCKETS];
int g_NumFaceBuckets = 0;
int g_EmissionStamp = 0;
int g_NumLitPoints = 0;

int DrawMeshNode(CMesh*, int, const float (*)[3], const float (*)[3]) { return 0; }
int TransformMeshPointsClipped(CMesh*, const float (*)[3], const float*) { return 0; }
void TransformMeshPoints(CMesh*, const float (*)[3], const float*) {}
void CullFacesClipped(CMesh*) {}
void CullFaces(CMesh*) {}
void CullAndSortFacesClipped(CMesh*, const float*) {}
void CullAndSortFaces(CMesh*, const float*) {}
int LightMeshPoints(CMesh*, const float (*)[3], const float*) { return 0; }
int LightMeshPointsTangent(CMesh*, const float (*)[3]) { return 0; }
void AddPointLight(CMesh*, const CLight*, const float*) {}
void PackPointColours(CMesh*, int) {}
void EmitTexCoords(CMesh*, int, SPacketVertex*) {}
void EmitFaces(CMesh*) {}
void EmitFacesClipped(CMesh*) {}
void EmitSortedFaces(CMesh*) {}
void EmitSortedFacesClipped(CMesh*) {}
void TransformTexCoord(int, float* out, float a, float b, float) {
  out[0] = a;
  out[1] = b;
}
