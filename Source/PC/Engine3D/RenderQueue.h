// The render-node queue of one camera render: opaque nodes grouped by shader
// (material batches), nodes whose shader blends with the scene sorted into
// depth buckets drawn far to near, and mirror nodes set aside for the mirror
// passes. The render frame empties it before each camera and draws it.
#pragma once

#include <windows.h>

class CEntity;
class CMesh;
struct SShader;

struct SRenderNode {
  CEntity* m_Owner;
  CMesh* m_Mesh;
  float m_Rotation[3][3];
  float m_InverseRotation[3][3];
  SShader* m_Shader;
  SRenderNode* m_Next;  // in its batch, bucket or the mirror list
  float m_Depth;        // the depth-sorted nodes' key
  float m_Scale;
  float m_Position[3];
};

constexpr int MAX_RENDER_NODES = 800;
constexpr int NUM_DEPTH_BUCKETS = 256;
// Mirror flags of a render.
enum : DWORD { MIRROR_STENCIL_QUEUED = 0x1, MIRROR_TEXTURE_QUEUED = 0x2 };

extern SRenderNode g_RenderNodes[MAX_RENDER_NODES];
extern int g_NumRenderNodes;
extern SRenderNode* g_DepthBuckets[NUM_DEPTH_BUCKETS];
extern SShader* g_FirstBatchShader;
extern SRenderNode* g_FirstMirrorNode;
extern DWORD g_MirrorFlags;
// The mirror node whose pass is being drawn, else null.
extern SRenderNode* g_MirrorNode;
// Shader flags that make a node depth-sorted: SHADER_BLENDS_WITH_SCENE in 3D, 0 in 2D.
extern DWORD g_DepthSortMask;
// Raised before every camera render; a shader's batch is valid while its stamp matches.
extern int g_RenderStamp;

// Empties the buckets, the mirror list and flags, the node count and the batch list.
void ResetRenderQueue();
// The bucket of a depth: 255 at 0 and below, falling as the depth grows;
// out-of-range values give the sorting message and bucket 0.
int DepthBucket(float depth);
// Queues one instance; a null shader means the mesh's, a null rotation the
// identity. The node, or null when refused (no mesh or shader, a mirror
// pass's own mirror, or the pool is full: warned once a render).
SRenderNode* QueueRenderNode(SShader* shader, CMesh* mesh, CEntity* owner, const float* position, float scale,
                             const float (*rotation)[3], const float (*inverseRotation)[3]);
