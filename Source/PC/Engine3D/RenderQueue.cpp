// Body of RenderQueue.h.
//
// A blended node's bucket is one division of its depth, so sorting costs one
// short walk of its bucket. The pool is never grown: a render that queues
// more than it holds loses the rest, with one warning a render.
#include "RenderQueue.h"

#include <cstdio>
#include <cstring>

#include "Entity.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "Shader.h"

SRenderNode g_RenderNodes[MAX_RENDER_NODES];
int g_NumRenderNodes = 0;
SRenderNode* g_DepthBuckets[NUM_DEPTH_BUCKETS] = {};
SShader* g_FirstBatchShader = nullptr;
SRenderNode* g_FirstMirrorNode = nullptr;
DWORD g_MirrorFlags = 0;
SRenderNode* g_MirrorNode = nullptr;
DWORD g_DepthSortMask = 0;
int g_RenderStamp = 0;

namespace {

// The bucket division: depth 0 gives 255, and 0 once depth + BUCKET_DEPTH_OFFSET passes BUCKET_SCALE.
constexpr float BUCKET_SCALE = 100570.87f;
constexpr float BUCKET_DEPTH_OFFSET = 393.70078f;

bool g_PoolFullWarned = false;

void CopyRotation(float (*to)[3], const float (*from)[3]) {
  static const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(to, from ? from : identity, sizeof identity);
}

void InsertByDepth(SRenderNode* node) {
  SRenderNode** link = &g_DepthBuckets[DepthBucket(node->m_Depth)];
  // Decreasing depth; an equal depth goes after the nodes already there, so
  // equal nodes draw in the order they were queued.
  while (*link && !((*link)->m_Depth < node->m_Depth)) link = &(*link)->m_Next;
  node->m_Next = *link;
  *link = node;
}

void AddToBatch(SRenderNode* node, SShader* shader) {
  if (shader->m_RenderStamp != g_RenderStamp) {
    shader->m_RenderStamp = g_RenderStamp;
    shader->m_FirstNode = nullptr;
    shader->m_NextInBatch = g_FirstBatchShader;
    g_FirstBatchShader = shader;
  }
  node->m_Next = shader->m_FirstNode;
  shader->m_FirstNode = node;
}

}  // namespace

void ResetRenderQueue() {
  g_NumRenderNodes = 0;
  for (SRenderNode*& head : g_DepthBuckets) head = nullptr;
  g_FirstBatchShader = nullptr;
  g_FirstMirrorNode = nullptr;
  g_MirrorFlags = 0;
  g_PoolFullWarned = false;
}

int DepthBucket(float depth) {
  // Checked as a float: a NaN depth (kept through the clamp) must not reach the conversion.
  const float clamped = depth <= 0.0f ? 0.0f : depth;
  const float bucket = BUCKET_SCALE / (clamped + BUCKET_DEPTH_OFFSET);
  if (!(bucket >= 0.0f && bucket < static_cast<float>(NUM_DEPTH_BUCKETS))) {
    std::printf("Error: RenderNode sorting doesn't work (depth = %f) !!\n", static_cast<double>(depth));
    return 0;
  }
  return static_cast<int>(bucket);
}

SRenderNode* QueueRenderNode(SShader* shader, CMesh* mesh, CEntity* owner, const float* position, float scale,
                             const float (*rotation)[3], const float (*inverseRotation)[3]) {
  if (!mesh) return nullptr;
  if (g_MirrorNode && owner == g_MirrorNode->m_Owner && mesh == g_MirrorNode->m_Mesh) return nullptr;
  if (!shader) shader = mesh->m_Shader;
  if (!shader) return nullptr;
  if (g_NumRenderNodes >= MAX_RENDER_NODES) {
    if (!g_PoolFullWarned) {
      std::printf("Warning: more than %d render nodes in one render; the rest are not drawn\n", MAX_RENDER_NODES);
      g_PoolFullWarned = true;
    }
    return nullptr;
  }

  SRenderNode* node = &g_RenderNodes[g_NumRenderNodes++];
  node->m_Owner = owner;
  node->m_Mesh = mesh;
  CopyRotation(node->m_Rotation, rotation);
  CopyRotation(node->m_InverseRotation, inverseRotation);
  node->m_Shader = shader;
  node->m_Next = nullptr;
  node->m_Depth = 0.0f;
  node->m_Scale = scale;
  for (int i = 0; i < 3; ++i) node->m_Position[i] = position ? position[i] : 0.0f;

  if ((shader->m_Flags & SHADER_MIRROR) && !g_MirrorNode && (g_SpecialFxFlags & FX_MIRRORS)) {
    node->m_Next = g_FirstMirrorNode;
    g_FirstMirrorNode = node;
    g_MirrorFlags |= (shader->m_Flags & SHADER_MIRROR_STAGE_ADDED) ? MIRROR_TEXTURE_QUEUED : MIRROR_STENCIL_QUEUED;
  } else if (shader->m_Flags & g_DepthSortMask) {
    node->m_Depth = (owner ? owner->m_DepthBias : 0.0f) + node->m_Position[2];
    InsertByDepth(node);
  } else {
    AddToBatch(node, shader);
  }
  return node;
}
