// The render-node queue without a device: depth buckets, the order of blended
// nodes, the material batches and their stamps, the mirror list, and the
// pool's limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Entity.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RenderQueue.h"
#include "Shader.h"
#include "ShaderLibrary.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class CRenderQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    InitShaders();
    m_Mesh = new CMesh(nullptr, nullptr);
    m_OtherMesh = new CMesh(nullptr, nullptr);
    for (SShader* s : {&m_Opaque, &m_OtherOpaque, &m_Blended, &m_Mirror}) InitShader(s);
    m_Blended.m_Flags = SHADER_BLENDS_WITH_SCENE;
    m_Mirror.m_Flags = SHADER_MIRROR;
    m_SavedFx = g_SpecialFxFlags;
    g_SpecialFxFlags = FX_MIRRORS;
    g_MirrorNode = nullptr;
    g_DepthSortMask = SHADER_BLENDS_WITH_SCENE;
    ++g_RenderStamp;
    ResetRenderQueue();
  }
  void TearDown() override {
    ResetRenderQueue();
    g_MirrorNode = nullptr;
    g_DepthSortMask = 0;
    g_SpecialFxFlags = m_SavedFx;
    delete m_Mesh;
    delete m_OtherMesh;
  }
  SRenderNode* Queue(SShader* shader, float z, CEntity* owner = nullptr, CMesh* mesh = nullptr) {
    const float position[3] = {0.0f, 0.0f, z};
    return QueueRenderNode(shader, mesh ? mesh : m_Mesh, owner ? owner : &m_Owner, position, 1.0f, IDENTITY,
                           IDENTITY);
  }
  static std::vector<SRenderNode*> List(SRenderNode* first) {
    std::vector<SRenderNode*> out;
    for (SRenderNode* n = first; n && out.size() <= MAX_RENDER_NODES; n = n->m_Next) out.push_back(n);
    return out;
  }
  static std::vector<SShader*> Batches() {
    std::vector<SShader*> out;
    for (SShader* s = g_FirstBatchShader; s && out.size() < 16; s = s->m_NextInBatch) out.push_back(s);
    return out;
  }

  CMesh* m_Mesh = nullptr;
  CMesh* m_OtherMesh = nullptr;
  CEntity m_Owner;
  SShader m_Opaque{}, m_OtherOpaque{}, m_Blended{}, m_Mirror{};
  DWORD m_SavedFx = 0;
};

// 255 at depth 0 and for every depth nearer, falling as the depth grows.
TEST_F(CRenderQueueTest, DepthBucketsFallWithDepth) {
  struct SCase {
    float m_Depth;
    int m_Bucket;
  };
  const SCase cases[] = {{0.0f, 255},         {393.70078f, 127}, {-5.0f, 255},      {-1e30f, 255},
                         {10.0f, 249},        {100.0f, 203},     {100177.0f, 1},    {100200.0f, 0},
                         {INFINITY, 0}};
  CaptureStdout();
  for (const SCase& c : cases) EXPECT_EQ(DepthBucket(c.m_Depth), c.m_Bucket) << c.m_Depth;
  EXPECT_EQ(GetCapturedStdout(), "");
}

// A depth that cannot be sorted is checked before it becomes an index.
TEST_F(CRenderQueueTest, ADepthOutOfRangeGoesToBucketZeroWithTheMessage) {
  CaptureStdout();
  EXPECT_EQ(DepthBucket(NAN), 0);
  EXPECT_EQ(GetCapturedStdout(), "Error: RenderNode sorting doesn't work (depth = nan) !!\n");
}

// Blended nodes go to their bucket, farthest first, equal depths in the
// order they were queued; the owner's depth bias counts.
TEST_F(CRenderQueueTest, BlendedNodesSortByDepthAndKeepTheQueueOrderOfEqualOnes) {
  CEntity biased;
  biased.m_DepthBias = 5.0f;
  SRenderNode* a = Queue(&m_Blended, 10.0f);
  SRenderNode* b = Queue(&m_Blended, 9.9f);
  SRenderNode* c = Queue(&m_Blended, 5.0f, &biased);  // depth 10
  SRenderNode* d = Queue(&m_Blended, 9.9f);
  SRenderNode* e = Queue(&m_Blended, 0.0f);
  EXPECT_EQ(c->m_Depth, 10.0f);
  EXPECT_EQ(List(g_DepthBuckets[249]), (std::vector<SRenderNode*>{a, c, b, d}));
  EXPECT_EQ(List(g_DepthBuckets[255]), (std::vector<SRenderNode*>{e}));
  EXPECT_EQ(g_FirstBatchShader, nullptr);
  EXPECT_EQ(g_NumRenderNodes, 5);
  // In 2D nothing is depth-sorted.
  g_DepthSortMask = 0;
  SRenderNode* flat = Queue(&m_Blended, 10.0f);
  EXPECT_EQ(Batches(), (std::vector<SShader*>{&m_Blended}));
  EXPECT_EQ(List(m_Blended.m_FirstNode), (std::vector<SRenderNode*>{flat}));
}

// Opaque nodes join their shader's batch, newest first; a shader's batch of
// an earlier render starts again empty.
TEST_F(CRenderQueueTest, OpaqueNodesAreBatchedByShaderForOneRender) {
  const float position[3] = {1.0f, 2.0f, 3.0f};
  const float rotation[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
  SRenderNode* n1 = QueueRenderNode(&m_Opaque, m_Mesh, &m_Owner, position, 2.5f, rotation, IDENTITY);
  SRenderNode* n2 = Queue(&m_OtherOpaque, 50.0f);
  SRenderNode* n3 = Queue(nullptr, 50.0f);  // the mesh's own shader
  SRenderNode* n4 = Queue(&m_Opaque, 60.0f);
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(n1->m_Owner, &m_Owner);
  EXPECT_EQ(n1->m_Mesh, m_Mesh);
  EXPECT_EQ(n1->m_Scale, 2.5f);
  EXPECT_EQ(n1->m_Position[2], 3.0f);
  EXPECT_EQ(n1->m_Rotation[1][0], -1.0f);
  EXPECT_EQ(n1->m_Rotation[2][2], 2.0f);
  EXPECT_EQ(n3->m_Shader, m_Mesh->m_Shader);
  EXPECT_EQ(Batches(), (std::vector<SShader*>{m_Mesh->m_Shader, &m_OtherOpaque, &m_Opaque}));
  EXPECT_EQ(List(m_Opaque.m_FirstNode), (std::vector<SRenderNode*>{n4, n1}));
  EXPECT_EQ(List(m_OtherOpaque.m_FirstNode), (std::vector<SRenderNode*>{n2}));

  ++g_RenderStamp;
  ResetRenderQueue();
  SRenderNode* again = Queue(&m_Opaque, 1.0f);
  EXPECT_EQ(Batches(), (std::vector<SShader*>{&m_Opaque}));
  EXPECT_EQ(List(m_Opaque.m_FirstNode), (std::vector<SRenderNode*>{again}));
  EXPECT_EQ(m_Opaque.m_RenderStamp, g_RenderStamp);
}

// Mirror nodes are set aside with the kind of mirror; without mirrors, or
// while a mirror pass runs, they are plain nodes, and the mirror being drawn
// is not queued again.
TEST_F(CRenderQueueTest, MirrorsAreSetAsideUnlessAMirrorPassRuns) {
  SShader textureMirror{};
  InitShader(&textureMirror);
  textureMirror.m_Flags = SHADER_MIRROR | SHADER_MIRROR_STAGE_ADDED;
  SRenderNode* stencil = Queue(&m_Mirror, 10.0f);
  EXPECT_EQ(g_MirrorFlags, static_cast<DWORD>(MIRROR_STENCIL_QUEUED));
  SRenderNode* texture = Queue(&textureMirror, 10.0f);
  EXPECT_EQ(List(g_FirstMirrorNode), (std::vector<SRenderNode*>{texture, stencil}));
  EXPECT_EQ(g_MirrorFlags, static_cast<DWORD>(MIRROR_STENCIL_QUEUED | MIRROR_TEXTURE_QUEUED));
  EXPECT_EQ(g_NumRenderNodes, 2);
  EXPECT_EQ(g_FirstBatchShader, nullptr);

  g_MirrorNode = stencil;
  EXPECT_EQ(Queue(&m_Mirror, 10.0f), nullptr);
  EXPECT_EQ(g_NumRenderNodes, 2);
  CEntity other;
  SRenderNode* sameOwnerOtherMesh = Queue(&m_Mirror, 10.0f, nullptr, m_OtherMesh);
  SRenderNode* otherOwner = Queue(&m_Mirror, 10.0f, &other);
  EXPECT_EQ(List(m_Mirror.m_FirstNode), (std::vector<SRenderNode*>{otherOwner, sameOwnerOtherMesh}));
  EXPECT_EQ(List(g_FirstMirrorNode).size(), 2u);

  g_MirrorNode = nullptr;
  g_SpecialFxFlags = 0;
  ++g_RenderStamp;
  ResetRenderQueue();
  Queue(&m_Mirror, 10.0f);
  EXPECT_EQ(g_FirstMirrorNode, nullptr);
  EXPECT_EQ(g_MirrorFlags, 0u);
  EXPECT_EQ(Batches(), (std::vector<SShader*>{&m_Mirror}));
}

// The pool holds MAX_RENDER_NODES a render: the next is refused, warned once
// a render, and nothing already queued changes.
TEST_F(CRenderQueueTest, TheNodeAfterTheLastOfThePoolIsRefused) {
  const std::string warning = "Warning: more than 800 render nodes in one render; the rest are not drawn\n";
  for (int render = 0; render < 2; ++render) {
    ++g_RenderStamp;
    ResetRenderQueue();
    SRenderNode* last = nullptr;
    for (int i = 0; i < MAX_RENDER_NODES; ++i) last = Queue(&m_Opaque, static_cast<float>(i));
    EXPECT_EQ(last, &g_RenderNodes[MAX_RENDER_NODES - 1]);
    CaptureStdout();
    EXPECT_EQ(Queue(&m_Opaque, 1.0f), nullptr);
    EXPECT_EQ(Queue(&m_Blended, 1.0f), nullptr);
    EXPECT_EQ(GetCapturedStdout(), warning);
    EXPECT_EQ(g_NumRenderNodes, MAX_RENDER_NODES);
    EXPECT_EQ(List(m_Opaque.m_FirstNode).size(), static_cast<size_t>(MAX_RENDER_NODES));
    EXPECT_EQ(List(m_Opaque.m_FirstNode).front(), last);
  }
}

}  // namespace
