// The software mesh pipeline step by step on meshes built here, with a camera
// at the origin looking down +z (screen centre 320, 240; viewport 640 x 480),
// and whole draws into the packets of an engine started without transform and
// lighting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "Entity.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderLibrary.h"
#include "ShaderPasses.h"
#include "SoftwarePipeline.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct SPoint {
  float x, y, z;
};

// A mesh of the given points (normals (0, 0, -1), facing the camera) and faces.
CMesh* MakeMesh(const std::vector<SPoint>& points, const std::vector<std::vector<int>>& faces, SShader* shader) {
  CMesh* mesh = new CMesh("Test", static_cast<int>(points.size()), static_cast<int>(faces.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    mesh->m_Points[i][0] = points[i].x;
    mesh->m_Points[i][1] = points[i].y;
    mesh->m_Points[i][2] = points[i].z;
    float* n = mesh->Normal(static_cast<DWORD>(i));
    n[0] = n[1] = 0.0f;
    n[2] = -1.0f;
    mesh->m_TexCoords[i][0] = 0.25f * static_cast<float>(i);
    mesh->m_TexCoords[i][1] = 1.0f;
  }
  for (size_t f = 0; f < faces.size(); ++f) {
    SMeshFace& face = mesh->m_Faces[f];
    for (int k = 0; k < 3; ++k) {
      face.m_Points[k] = faces[f][k];
      face.m_Vertices[k] = static_cast<WORD>(faces[f][k]);
    }
    face.m_Alpha = 255;
  }
  mesh->m_Radius = 100000.0f;
  mesh->m_ActiveShader = shader;
  return mesh;
}

// Screen (320 + x / z, 240 - y / z): with y negative below, (top-left,
// bottom-left, top-right) faces the camera.
std::vector<SPoint> Quad(float z, float half) {
  return {{-half, half, z}, {half, half, z}, {-half, -half, z}, {half, -half, z}};
}

class CSoftwarePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitShaders();
    InitShader(&m_Shader);
    m_Shader.m_Flags = SHADER_UNLIT;
    m_Saved.m_PacketSize = g_PacketSize;
    g_PacketSize = 100;
    g_CurrentCamera = &m_Camera;
    g_ProjectionCenter.x = 320.0f;
    g_ProjectionCenter.y = 240.0f;
    const float viewport[4] = {0, 0, 640, 480};
    std::memcpy(g_Viewport, viewport, sizeof viewport);
    g_DepthSign = -12.5f;
    g_PassFlags = 0;
    g_TexGenMask = 0;
    g_SceneEnvironment = SSceneEnvironment{};
    g_Instance = SMeshInstance{};
    g_Instance.m_Scale = 1.0f;
    g_Instance.m_CullRadius = 100000.0f;
    g_Instance.m_BackFaceMask = FACE_TWO_SIDED;
    m_Vertices.assign(256, SPacketVertex{});
    m_Indices.assign(256, 0);
  }
  void TearDown() override {
    for (CMesh* mesh : m_Meshes) delete mesh;
    g_Packet = SPacket{};
    g_CurrentCamera = nullptr;
    g_PacketSize = m_Saved.m_PacketSize;
    g_PassFlags = 0;
    g_TexGenMask = 0;
    g_SceneEnvironment = SSceneEnvironment{};
  }
  CMesh* Mesh(const std::vector<SPoint>& points, const std::vector<std::vector<int>>& faces) {
    m_Meshes.push_back(MakeMesh(points, faces, &m_Shader));
    return m_Meshes.back();
  }
  // An open packet in memory, as LockPacketBuffers leaves one (vertex 0 taken).
  void OpenPacket() {
    g_Packet = SPacket{};
    g_Packet.m_Vertices = m_Vertices.data();
    g_Packet.m_Indices = m_Indices.data();
    g_Packet.m_VertexWrite = m_Vertices.data() + 1;
    g_Packet.m_IndexWrite = m_Indices.data();
    g_Packet.m_NumVertices = 1;
    g_Packet.m_Open = 1;
    g_Packet.m_VertexCapacity = g_Packet.m_IndexCapacity = 3 * g_PacketSize;
  }
  // Step 0 and the colours, unclipped or clipped, without the sphere test.
  void Prepare(CMesh* mesh, bool clipped, bool sorted) {
    const float offset[3] = {};
    g_Instance.m_ClipState = clipped;
    if (clipped) TransformMeshPointsClipped(mesh, k_Identity, offset);
    else TransformMeshPoints(mesh, k_Identity, offset);
    if (sorted) clipped ? CullAndSortFacesClipped(mesh, offset) : CullAndSortFaces(mesh, offset);
    else clipped ? CullFacesClipped(mesh) : CullFaces(mesh);
    ASSERT_EQ(LightMeshPoints(mesh, k_Identity, g_Instance.m_Position), 1);
    PackPointColours(mesh, clipped);
  }
  std::vector<WORD> EmittedIndices() const {
    return std::vector<WORD>(m_Indices.begin(), m_Indices.begin() + g_Packet.m_NumIndices);
  }

  CCam m_Camera;
  SShader m_Shader;
  std::vector<CMesh*> m_Meshes;
  std::vector<SPacketVertex> m_Vertices;
  std::vector<WORD> m_Indices;
  struct {
    int m_PacketSize;
  } m_Saved;
};

// Screen position and flags of single points: the edges of the viewport (right
// and bottom outside, left and top inside) and a point nearer than 25 units,
// projected at 0.04 a unit.
TEST_F(CSoftwarePipelineTest, PointsGetTheirScreenPositionAndFlags) {
  struct SCase {
    SPoint m_Point;
    float m_X, m_Y;
    BYTE m_Flags;
  } const cases[] = {
      {{0, 0, 100}, 320, 240, 0},
      {{100, 50, 20}, 324, 238, POINT_NEAR},
      {{32000, 0, 100}, 640, 240, POINT_RIGHT},
      {{-32000, 0, 100}, 0, 240, 0},
      {{-32100, 0, 100}, -1, 240, POINT_LEFT},
      {{0, -24000, 100}, 320, 480, POINT_BELOW},
      {{0, 24000, 100}, 320, 0, 0},
      {{0, 24100, 100}, 320, -1, POINT_ABOVE},
      {{-32100, 24100, 10}, 320 - 1284, 240 - 964, POINT_NEAR | POINT_LEFT | POINT_ABOVE},
  };
  const float offset[3] = {};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Point.x << ", " << c.m_Point.y << ", " << c.m_Point.z);
    CMesh* mesh = Mesh({c.m_Point}, {});
    EXPECT_EQ(TransformMeshPointsClipped(mesh, k_Identity, offset), c.m_Flags ? 1 : 0);
    const SPacketVertex& e = g_TransformedPoints[0];
    EXPECT_FLOAT_EQ(e.x, c.m_X);
    EXPECT_FLOAT_EQ(e.y, c.m_Y);
    EXPECT_FLOAT_EQ(e.z, c.m_Point.z);
    EXPECT_FLOAT_EQ(e.rhw, 1.0f / c.m_Point.z);
    EXPECT_EQ(e.m_Diffuse >> 24, c.m_Flags);
  }
}

// Two faces of a quad share two vertices: the sharing emitter writes four
// vertices and six indices, each shared vertex once.
TEST_F(CSoftwarePipelineTest, ASharedVertexIsWrittenOnce) {
  CMesh* mesh = Mesh(Quad(100, 1000), {{0, 2, 1}, {1, 2, 3}});
  Prepare(mesh, false, false);
  OpenPacket();
  EmitFaces(mesh);
  EXPECT_EQ(EmittedIndices(), (std::vector<WORD>{1, 2, 3, 3, 2, 4}));
  EXPECT_EQ(g_Packet.m_NumVertices, 5);
  // Vertices in order of first use: points 0, 2, 1, 3 at depth 100.
  const float x[5] = {0, 310, 310, 330, 330}, y[5] = {0, 230, 250, 230, 250};
  for (int v = 1; v < 5; ++v) {
    SCOPED_TRACE(v);
    EXPECT_FLOAT_EQ(m_Vertices[v].x, x[v]);
    EXPECT_FLOAT_EQ(m_Vertices[v].y, y[v]);
    EXPECT_FLOAT_EQ(m_Vertices[v].z, 0.375f);  // 0.01 x -12.5 + 0.5
    EXPECT_FLOAT_EQ(m_Vertices[v].rhw, 0.01f);
    // Unlit: white, the state flags (used) as alpha.
    EXPECT_EQ(m_Vertices[v].m_Diffuse, 0x40FFFFFFu);
    EXPECT_EQ(m_Vertices[v].m_Specular, 0u);
  }
  EXPECT_FLOAT_EQ(m_Vertices[3].m_Uv[0][0], 0.25f);  // point 1's coordinates
  // The next emission starts afresh: the same faces again write their own vertices.
  EmitFaces(mesh);
  EXPECT_EQ(g_Packet.m_NumVertices, 9);
  EXPECT_EQ(std::vector<WORD>(m_Indices.begin() + 6, m_Indices.begin() + 12), (std::vector<WORD>{5, 6, 7, 7, 6, 8}));
}

// Back faces: hidden, drawn reversed when two-sided, and a face behind every
// edge of the viewport or beyond one is not drawn.
TEST_F(CSoftwarePipelineTest, BackFacesAreHiddenOrDrawnReversed) {
  CMesh* mesh = Mesh(Quad(100, 1000), {{0, 2, 1}, {0, 1, 2}, {0, 1, 2}});
  mesh->m_Faces[2].m_Flags = FACE_TWO_SIDED;
  Prepare(mesh, false, false);
  EXPECT_EQ(g_FaceVisibility[0], FACE_FRONT);
  EXPECT_EQ(g_FaceVisibility[1], FACE_HIDDEN);
  EXPECT_EQ(g_FaceVisibility[2], FACE_BACK_DRAWN);
  OpenPacket();
  EmitFaces(mesh);
  // The reversed face is emitted as (0, 2, 1), the same triangle as face 0.
  EXPECT_EQ(EmittedIndices(), (std::vector<WORD>{1, 2, 3, 1, 2, 3}));
  // A mirrored view turns it round: the cull sign reverses every test.
  mesh->m_CullSign = -1.0f;
  Prepare(mesh, false, false);
  EXPECT_EQ(g_FaceVisibility[0], FACE_HIDDEN);
  EXPECT_EQ(g_FaceVisibility[1], FACE_FRONT);
  EXPECT_EQ(g_FaceVisibility[2], FACE_FRONT);
  // Beyond the right edge with all its corners: culled in the clipped test.
  CMesh* right = Mesh({{33000, 100, 100}, {33000, -100, 100}, {34000, 100, 100}}, {{0, 1, 2}});
  const float offset[3] = {};
  EXPECT_EQ(TransformMeshPointsClipped(right, k_Identity, offset), 1);
  CullFacesClipped(right);
  EXPECT_EQ(g_FaceVisibility[0], FACE_HIDDEN);
  EXPECT_EQ(LightMeshPoints(right, k_Identity, g_Instance.m_Position), 0);
}

// The depth sort: half the face count in buckets, at most 256, and a face's
// bucket from its corners' depths within the instance's sphere.
TEST_F(CSoftwarePipelineTest, FacesSortIntoBucketsByDepth) {
  for (const auto& [faces, buckets] : {std::pair<int, int>{600, 256}, {9, 5}, {1, 1}}) {
    SCOPED_TRACE(faces);
    CMesh* mesh = Mesh(Quad(100, 1000), std::vector<std::vector<int>>(faces, {0, 2, 1}));
    Prepare(mesh, false, true);
    EXPECT_EQ(g_NumFaceBuckets, buckets);
  }
  // Radius 100 around depth 1000, 5 buckets: j = 4.49 / 600 x (sum of depths - 2700).
  g_Instance.m_CullRadius = 100.0f;
  std::vector<SPoint> points;
  for (float z : {1000.0f, 1090.0f, 905.0f, 1000.0f})
    for (const SPoint& p : Quad(z, 10)) points.push_back(p);
  std::vector<std::vector<int>> faces(9, {0, 2, 1});
  faces[1] = {4, 6, 5};     // at 1090: j = 4.26
  faces[2] = {8, 10, 9};    // at 905: j = 0.11
  faces[3] = {12, 14, 13};  // at 1000, after face 0: first in its chain
  CMesh* mesh = Mesh(points, faces);
  const float offset[3] = {0, 0, 1000};
  const float view[3] = {};
  TransformMeshPoints(mesh, k_Identity, view);
  CullAndSortFaces(mesh, offset);
  ASSERT_EQ(g_NumFaceBuckets, 5);
  EXPECT_EQ(g_FaceBuckets[4], 1);
  EXPECT_EQ(g_FaceBuckets[0], 2);
  EXPECT_EQ(g_FaceBuckets[3], -1);
  EXPECT_EQ(g_FaceBuckets[2], 8);  // faces 0, 3 to 8 at depth 1000, newest first
  EXPECT_EQ(mesh->m_Faces[8].m_PageOrLink, 7);
  EXPECT_EQ(mesh->m_Faces[0].m_PageOrLink, 0xFFFF);
  // Emission: farthest bucket first.
  ASSERT_EQ(LightMeshPoints(mesh, k_Identity, g_Instance.m_Position), 1);
  PackPointColours(mesh, 0);
  OpenPacket();
  EmitSortedFaces(mesh);
  ASSERT_EQ(g_Packet.m_NumIndices, 27);
  EXPECT_FLOAT_EQ(1.0f / m_Vertices[m_Indices[0]].rhw, 1090.0f);
  EXPECT_FLOAT_EQ(1.0f / m_Vertices[m_Indices[26]].rhw, 905.0f);
  // A radius of 0 puts every face outside the sphere: bucket 0, none lost.
  g_Instance.m_CullRadius = 0.0f;
  CullAndSortFaces(mesh, offset);
  int chained = 0;
  for (int f = g_FaceBuckets[0]; f >= 0 && f != 0xFFFF; f = mesh->m_Faces[f].m_PageOrLink) ++chained;
  EXPECT_EQ(chained, 9);
}

// A transparent face of a mesh whose fade distance is 400: alpha 0 at depth
// 25, 80 % at 100, full from 400 on; in both sorted emitters.
TEST_F(CSoftwarePipelineTest, TransparentFacesFadeWithDepth) {
  struct SCase {
    float m_Depth;
    int m_Alpha;
  } const cases[] = {{25, 0}, {100, 204}, {400, 255}, {1000, 255}};
  for (bool clipped : {false, true}) {
    for (const SCase& c : cases) {
      SCOPED_TRACE(testing::Message() << (clipped ? "clipped " : "shared ") << c.m_Depth);
      CMesh* mesh = Mesh(Quad(c.m_Depth, c.m_Depth), {{0, 2, 1}});
      mesh->m_Faces[0].m_Flags = FACE_TRANSPARENT;
      mesh->m_FadeFactor = 1.0f / (0.04f - 1.0f / 400.0f);
      Prepare(mesh, clipped, true);
      OpenPacket();
      clipped ? EmitSortedFacesClipped(mesh) : EmitSortedFaces(mesh);
      ASSERT_EQ(g_Packet.m_NumVertices, 4);
      for (int v = 1; v < 4; ++v) EXPECT_EQ(static_cast<int>(m_Vertices[v].m_Diffuse >> 24), c.m_Alpha) << v;
      // Without a fade distance: the face's own alpha.
      mesh->m_FadeFactor = 0.0f;
      mesh->m_Faces[0].m_Alpha = 99;
      OpenPacket();
      clipped ? EmitSortedFacesClipped(mesh) : EmitSortedFaces(mesh);
      EXPECT_EQ(m_Vertices[1].m_Diffuse >> 24, 99u);
    }
  }
}

// The scene light on one point facing it: ambient plus light colour x 255 x
// diffuse, capped at 255; the highlight with the eye straight in front.
TEST_F(CSoftwarePipelineTest, TheSceneLightGivesWorkedColours) {
  m_Shader.m_Flags = 0;
  m_Shader.m_Diffuse[0] = 1.0f;
  m_Shader.m_Diffuse[1] = 1.0f;
  m_Shader.m_Diffuse[2] = 0.5f;
  SSceneEnvironment& scene = g_SceneEnvironment;
  const float sun[3] = {1.0f, 0.5f, 0.25f}, ambient[3] = {10, 20, 30}, direction[3] = {0, 0, -255};
  std::memcpy(scene.m_SunColour, sun, sizeof sun);
  std::memcpy(scene.m_Ambient, ambient, sizeof ambient);
  std::memcpy(scene.m_SunDirection, direction, sizeof direction);
  CMesh* mesh = Mesh(Quad(100, 1000), {{0, 2, 1}});
  m_Camera.m_Position[2] = -1000.0f;
  g_PassFlags = PASS_SPECULAR;
  Prepare(mesh, false, false);
  const SPacketVertex& e = g_TransformedPoints[0];
  // red 10 + 255 -> 255; green 20 + 127.5 -> 148; blue (30 + 63.75) x 0.5 -> 47.
  EXPECT_EQ(e.m_Diffuse, 0x40FF942Fu);
  // Specular (1, 1, 1) x sun x 1 x 255.9: 255, 128, 64.
  EXPECT_EQ(e.m_Specular, 0x00FF8040u);
  // A light from behind: ambient only, no highlight.
  scene.m_SunDirection[2] = 255.0f;
  Prepare(mesh, false, false);
  EXPECT_EQ(g_TransformedPoints[0].m_Diffuse, 0x400A140Fu);
  EXPECT_EQ(g_TransformedPoints[0].m_Specular, 0u);
  // The tangent-space colour of a normal-mapped pass: (L . T, L . B, L . N + 255.5) / 2.
  mesh->m_Frames = new STangentFrame[4]();
  for (int i = 0; i < 4; ++i) {
    mesh->m_Frames[i].m_Tangent[0] = 1.0f;
    mesh->m_Frames[i].m_Binormal[1] = 1.0f;
    mesh->m_Frames[i].m_Normal[2] = 1.0f;
  }
  EXPECT_EQ(LightMeshPointsTangent(mesh, k_Identity), 1);
  PackPointColours(mesh, 0);
  EXPECT_EQ(g_TransformedPoints[0].m_Diffuse, 0x40FF8080u);  // blue 127.75, green 127.75, red 255.25
}

// Point lights of the scene grid add to the scene light: the full colour
// inside the fall-off start, (range² - d²) / (range² - start²) of it beyond,
// nothing past the range; a normal-weighted light blends in its second colour.
TEST_F(CSoftwarePipelineTest, PointLightsOfTheGridAddTheirColour) {
  m_Shader.m_Flags = 0;
  CChainedList** savedLists = g_SceneCellLists;
  CChainedList* lists[NUM_SCENE_LISTS] = {};
  g_SceneCellLists = lists;
  CLight light;
  const float colour[3] = {100, 50, 25}, second[3] = {0, 0, 200};
  std::memcpy(light.m_Colour, colour, sizeof colour);
  std::memcpy(light.m_SecondColour, second, sizeof second);
  light.m_RangeSquared = 40000.0f;
  light.m_FallOffStartSquared = 2500.0f;
  light.m_FallOffFactor = 1.0f / 37500.0f;
  lists[17 + 5] = &light;  // the light list of cell (1, 1), which the instance at the origin covers
  g_Instance.m_CullRadius = 1.0f;
  struct SCase {
    float m_LightZ;
    DWORD m_Flags;
    DWORD m_Diffuse;
  } const cases[] = {
      {-40, 0, 0x40643219u},                      // d² 1600: a = 1
      {-100, 0, 0x40502814u},                     // d² 10000: a = 0.8 -> 80, 40, 20
      {-250, 0, 0x40000000u},                     // beyond the range: the instance is outside too
      {-40, LIGHT_NORMAL_WEIGHTED, 0x400000C8u},  // lit from behind: c = d . N = 40, h = 1, the second colour
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_LightZ << " " << c.m_Flags);
    light.m_Position[2] = c.m_LightZ;
    light.m_Flags = c.m_Flags;
    CMesh* mesh = Mesh({{0, 0, 0}, {0, -10, 0}, {10, 0, 0}}, {{0, 1, 2}});
    // Facing the light, except for the normal-weighted case.
    mesh->Normal(0)[2] = (c.m_Flags & LIGHT_NORMAL_WEIGHTED) ? 1.0f : -1.0f;
    const float offset[3] = {0, 0, 100};
    TransformMeshPoints(mesh, k_Identity, offset);
    CullFaces(mesh);
    ASSERT_EQ(g_FaceVisibility[0], FACE_FRONT);
    ASSERT_EQ(LightMeshPoints(mesh, k_Identity, g_Instance.m_Position), 1);
    PackPointColours(mesh, 0);
    EXPECT_EQ(g_TransformedPoints[0].m_Diffuse, c.m_Diffuse);
  }
  g_SceneCellLists = savedLists;
}

// Texture coordinates through the stage matrices: (u, v, 0), the normal or
// the position, and later sets only with the pass flag for them.
TEST_F(CSoftwarePipelineTest, TextureCoordinatesGoThroughTheStageMatrices) {
  CMesh* mesh = Mesh({{2, 3, 4}}, {});
  mesh->m_TexCoords[0][0] = 0.5f;
  mesh->m_TexCoords[0][1] = 0.25f;
  const STexMatrix saved0 = g_TextureMatrices[0], saved1 = g_TextureMatrices[1];
  g_TextureMatrices[0] = STexMatrix{{{2, 0, 1, 0.5f}, {0, 4, 0, -1}, {}}};
  g_TextureMatrices[1] = STexMatrix{{{1, 1, 1, 0}, {0, 0, 1, 0}, {}}};
  struct SCase {
    DWORD m_Pass, m_Mask;
    float m_Set0[2], m_Set1[2];
  } const cases[] = {
      {0, 0x1, {0.5f, 0.25f}, {7, 7}},                                // no transform pass: as they are
      {PASS_TEXTURE_TRANSFORM, 0x1, {1.5f, 0}, {7, 7}},               // (2u + 0.5, 4v - 1)
      {PASS_TEXTURE_TRANSFORM, TEXGEN_POSITION, {8.5f, 11}, {7, 7}},  // (2x + z + 0.5, 4y - 1)
      {PASS_TEXTURE_TRANSFORM, TEXGEN_NORMAL, {-0.5f, -1}, {7, 7}},   // normal (0, 0, -1)
      {PASS_TEXTURE_TRANSFORM | PASS_LATER_UNIT_COORDS, 0x1 | 0x2, {1.5f, 0}, {0.75f, 0}},
      {PASS_TEXTURE_TRANSFORM | PASS_LATER_UNIT_COORDS, 0x1 | TEXGEN_SET1_UNTRANSFORMED, {1.5f, 0}, {0.5f, 0.25f}},
      {PASS_TEXTURE_TRANSFORM | PASS_LATER_UNIT_COORDS, 0x1 | (TEXGEN_POSITION << 1), {1.5f, 0}, {9, 4}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.m_Pass << " " << c.m_Mask);
    g_PassFlags = c.m_Pass;
    g_TexGenMask = c.m_Mask;
    SPacketVertex out{};
    out.m_Uv[1][0] = out.m_Uv[1][1] = 7.0f;
    EmitTexCoords(mesh, 0, &out);
    EXPECT_FLOAT_EQ(out.m_Uv[0][0], c.m_Set0[0]);
    EXPECT_FLOAT_EQ(out.m_Uv[0][1], c.m_Set0[1]);
    EXPECT_FLOAT_EQ(out.m_Uv[1][0], c.m_Set1[0]);
    EXPECT_FLOAT_EQ(out.m_Uv[1][1], c.m_Set1[1]);
  }
  g_TextureMatrices[0] = saved0;
  g_TextureMatrices[1] = saved1;
}

// A face with a corner nearer than 25 units is projected at 0.04 a unit for
// its screen test and reaches ClipByZ: two triangles, two new vertices at rhw
// 0.04. A back face near the eye is decided again after the clip and removed.
TEST_F(CSoftwarePipelineTest, ANearFaceIsClippedAtTheNearDepth) {
  CMesh* mesh = Mesh({{-300, 300, 30}, {-300, -300, 30}, {0, 300, 20}}, {{0, 1, 2}});
  Prepare(mesh, true, false);
  EXPECT_EQ(g_TransformedPoints[2].m_Diffuse >> 24, POINT_NEAR | POINT_USED);
  EXPECT_FLOAT_EQ(g_TransformedPoints[2].x, 320.0f);
  EXPECT_FLOAT_EQ(g_TransformedPoints[2].y, 228.0f);
  ASSERT_EQ(g_FaceVisibility[0], FACE_FRONT);
  OpenPacket();
  EmitFacesClipped(mesh);
  EXPECT_EQ(g_Packet.m_NumVertices, 6);
  EXPECT_EQ(g_Packet.m_NumIndices, 6);
  EXPECT_FLOAT_EQ(m_Vertices[4].rhw, 0.04f);
  EXPECT_FLOAT_EQ(m_Vertices[5].rhw, 0.04f);
  // The same face turned away, every corner nearer than 25 but one: back by the
  // 0.04 projection, front once clipped is kept; back after the clip goes.
  CMesh* back = Mesh({{-300, 300, 30}, {0, 300, 20}, {-300, -300, 30}}, {{0, 1, 2}});
  Prepare(back, true, false);
  ASSERT_EQ(g_FaceVisibility[0], FACE_DECIDE_AFTER_CLIP);
  OpenPacket();
  EmitFacesClipped(back);
  EXPECT_EQ(g_Packet.m_NumVertices, 1);
  EXPECT_EQ(g_Packet.m_NumIndices, 0);
  EXPECT_EQ(g_Packet.m_VertexWrite, m_Vertices.data() + 1);
}

// Nothing drawn: a mesh whose only face turns away has no lit point; a point
// sprite shader draws nothing here; a mesh of more points than the table
// holds is warned once.
TEST_F(CSoftwarePipelineTest, DrawsThatGiveNothingReturn0) {
  m_Shader.m_Flags = SHADER_UNLIT | SHADER_2D;
  CMesh* away = Mesh(Quad(100, 1000), {{0, 1, 2}});
  EXPECT_EQ(DrawMeshNode(away, 0, k_Identity, k_Identity), 0);
  EXPECT_EQ(g_NumLitPoints, 0);
  m_Shader.m_Flags = SHADER_POINT_SPRITE;
  CMesh* facing = Mesh(Quad(100, 1000), {{0, 2, 1}});
  EXPECT_EQ(DrawMeshNode(facing, 0, k_Identity, k_Identity), 0);
  m_Shader.m_Flags = SHADER_2D;
  CMesh* large = Mesh(std::vector<SPoint>(MAX_PIPELINE_POINTS + 1, SPoint{0, 0, 100}), {{0, 2, 1}});
  CaptureStdout();
  EXPECT_EQ(DrawMeshNode(large, 0, k_Identity, k_Identity), 0);
  EXPECT_EQ(DrawMeshNode(large, 0, k_Identity, k_Identity), 0);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(
      log, "Warning: mesh 'Test' has 5001 points and 5001 vertices; the software path draws at most 5000: not drawn\n");
}

// Whole draws on an engine without transform and lighting.
class CSoftwarePipelineDrawTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    const std::string ini =
        "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\n[3dEngine]\n1stTime = 0\nT&L = 0\nPacketSize = 2000\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    ASSERT_NE(g_PacketVertices, nullptr);
    InitShader(&m_Shader);
    m_Shader.m_Flags = SHADER_UNLIT;
    g_CurrentCamera = &m_Camera;
    const float viewport[4] = {0, 0, 640, 480};
    std::memcpy(g_Viewport, viewport, sizeof viewport);
    g_ProjectionCenter.x = 320.0f;
    g_ProjectionCenter.y = 240.0f;
    g_DepthSign = -12.5f;
    g_PassFlags = 0;
    g_Instance = SMeshInstance{};
    g_Instance.m_Scale = 1.0f;
    g_Instance.m_BackFaceMask = FACE_TWO_SIDED;
  }
  void TearDown() override {
    delete m_Mesh;
    g_CurrentCamera = nullptr;
    CEngineWindowTest::TearDown();
  }
  // Draws from step with the instance in front of the camera; the packets drawn.
  int Draw(int step) {
    const int before = g_PacketStats.m_Packets;
    g_Instance.m_PassIndex = 0;
    g_Instance.m_CullRadius = m_Mesh->m_Radius * 1.1f;
    EXPECT_EQ(DrawMeshNode(m_Mesh, step, k_Identity, nullptr), 1);
    return g_PacketStats.m_Packets - before;
  }
  std::vector<SPacketVertex> PacketVertices(int count) {
    std::vector<SPacketVertex> out(count);
    BYTE* data = nullptr;
    EXPECT_EQ(g_PacketVertices->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    if (data) std::memcpy(out.data(), data, out.size() * sizeof(SPacketVertex));
    g_PacketVertices->Unlock();
    return out;
  }

  CCam m_Camera;
  SShader m_Shader;
  CMesh* m_Mesh = nullptr;
};

// 6000 faces: culled and emitted in runs of 5000 over the same points, every
// face drawn, in packets that never pass their buffers.
TEST_F(CSoftwarePipelineDrawTest, A6000FaceMeshIsDrawnWhole) {
  std::vector<std::vector<int>> faces(6000, {0, 2, 1});
  for (int f = 0; f < 6000; f += 2) faces[f] = {1, 2, 3};
  m_Mesh = MakeMesh(Quad(1000, 100), faces, &m_Shader);
  m_Mesh->m_Radius = 150.0f;
  const long long indices = g_PacketStats.m_SumIndices;
  const int drawnFaces = g_FrameCounters.m_Faces, unclipped = g_FrameCounters.m_Unclipped;
  EXPECT_GE(Draw(0), 3);  // 6000 faces in packets of at most 2000 triangles less the margin
  EXPECT_EQ(g_PacketStats.m_SumIndices - indices, 18000);
  EXPECT_EQ(g_FrameCounters.m_Faces - drawnFaces, 6000);
  EXPECT_EQ(g_FrameCounters.m_Unclipped - unclipped, 1);
  EXPECT_LE(g_PacketStats.m_MaxIndices, 3 * g_PacketSize);
}

// The later run's visibility kept from the first draw's cull: hidden faces
// (every seventh, a pattern that differs between the runs) stay hidden, and a
// later pass, which culls both runs again, draws the same faces.
TEST_F(CSoftwarePipelineDrawTest, AManyRunMeshDrawsTheSameFacesInEveryPass) {
  std::vector<std::vector<int>> faces(7000);
  for (int f = 0; f < 7000; ++f) faces[f] = f % 7 == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2, 1};
  m_Mesh = MakeMesh(Quad(1000, 100), faces, &m_Shader);
  m_Mesh->m_Radius = 150.0f;
  for (int step : {0, 2}) {
    SCOPED_TRACE(step);
    const long long indices = g_PacketStats.m_SumIndices;
    const int drawnFaces = g_FrameCounters.m_Faces;
    Draw(step);
    EXPECT_EQ(g_FrameCounters.m_Faces - drawnFaces, 6000);  // 1000 faces turned away
    EXPECT_EQ(g_PacketStats.m_SumIndices - indices, 18000);
    // The tables hold the second run: faces 5993 and 6993.
    EXPECT_EQ(g_FaceVisibility[993], FACE_FRONT);
    EXPECT_EQ(g_FaceVisibility[1993], FACE_HIDDEN);
  }
}

// A blended mesh of two runs sorts its second run, and sorts again in a later
// pass, by the points' view depths, not by the depth-buffer values the
// packing left in the table: no sorting error, every face drawn each time.
TEST_F(CSoftwarePipelineDrawTest, ALaterRunOfASortedMeshSortsByViewDepth) {
  m_Mesh = MakeMesh(Quad(0, 100), std::vector<std::vector<int>>(6000, {0, 2, 1}), &m_Shader);
  m_Mesh->m_Radius = 150.0f;
  g_Instance.m_Position[2] = 1000.0f;  // the sphere's middle, where every face lies
  g_PassFlags = PASS_FIRST_BLENDS;
  for (int step : {0, 2}) {
    SCOPED_TRACE(step);
    const int drawnFaces = g_FrameCounters.m_Faces;
    testing::internal::CaptureStdout();
    Draw(step);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("sorting doesn't work"), std::string::npos);
    EXPECT_EQ(g_FrameCounters.m_Faces - drawnFaces, 6000);
    // The tables hold the second run: its faces, all at the quad's depth,
    // in the middle bucket (a depth-buffer value would give bucket 0).
    EXPECT_EQ(g_FaceBuckets[0], -1);
    int filled = 0;
    for (int b = 0; b < g_NumFaceBuckets; ++b) filled += g_FaceBuckets[b] >= 0;
    EXPECT_EQ(filled, 1);
  }
  g_PassFlags = 0;
}

// A later pass (step 2) emits from the points of the first: moving the
// mesh's points between the two changes nothing; step 0 sees the move.
TEST_F(CSoftwarePipelineDrawTest, ALaterPassReusesTheTransformedPoints) {
  m_Mesh = MakeMesh(Quad(1000, 100), {{0, 2, 1}, {1, 2, 3}}, &m_Shader);
  m_Mesh->m_Radius = 150.0f;
  EXPECT_EQ(Draw(0), 1);
  const std::vector<SPacketVertex> first = PacketVertices(5);
  EXPECT_FLOAT_EQ(first[1].x, 319.9f);
  for (DWORD i = 0; i < m_Mesh->m_NumPoints; ++i) m_Mesh->m_Points[i][0] += 500.0f;
  EXPECT_EQ(Draw(2), 1);
  const std::vector<SPacketVertex> second = PacketVertices(5);
  for (int v = 1; v < 5; ++v) {
    EXPECT_FLOAT_EQ(second[v].x, first[v].x) << v;
    EXPECT_FLOAT_EQ(second[v].y, first[v].y) << v;
  }
  EXPECT_EQ(Draw(0), 1);
  EXPECT_FLOAT_EQ(PacketVertices(2)[1].x, 319.9f + 0.5f);
}

// A small packet size: faces go out in many packets, each within its buffers.
TEST_F(CSoftwarePipelineDrawTest, SmallPacketsFlushBeforeTheyFill) {
  g_PacketSize = 8;  // 24 vertices and indices; the buffers stay larger
  m_Mesh = MakeMesh(Quad(1000, 100), std::vector<std::vector<int>>(40, {0, 2, 1}), &m_Shader);
  m_Mesh->m_Radius = 150.0f;
  const long long indices = g_PacketStats.m_SumIndices;
  EXPECT_EQ(Draw(0), 8);  // the flush comes when 15 indices are reached: 5 faces a packet
  EXPECT_EQ(g_PacketStats.m_SumIndices - indices, 120);
  g_PacketSize = 2000;
}

}  // namespace
