// Until the render queue is built: its state, and nothing is queued. Its
// owner replaces this file whole.
#include "RenderQueue.h"

SRenderNode g_RenderNodes[MAX_RENDER_NODES];
int g_NumRenderNodes = 0;
SRenderNode* g_DepthBuckets[NUM_DEPTH_BUCKETS] = {};
SShader* g_FirstBatchShader = nullptr;
SRenderNode* g_FirstMirrorNode = nullptr;
DWORD g_MirrorFlags = 0;
SRenderNode* g_MirrorNode = nullptr;
DWORD g_DepthSortMask = 0;
int g_RenderStamp = 0;

void ResetRenderQueue() {
  g_NumRenderNodes = 0;
  for (SRenderNode*& head : g_DepthBuckets) head = nullptr;
  g_FirstBatchShader = nullptr;
  g_FirstMirrorNode = nullptr;
  g_MirrorFlags = 0;
}
int DepthBucket(float) { return 0; }
SRenderNode* QueueRenderNode(SShader*, CMesh*, CEntity*, const float*, float, const float (*)[3],
                             const float (*)[3]) {
  return nullptr;
}
