// Drawing one mesh instance on a real (software) device: the sphere test
// against a camera of worked numbers, the culling sense of mirrored objects
// and views, the pass walk with a deformed first pass, the draws of strip
// groups and the constants a generated-vertex-shader pass gets.
#include <gtest/gtest.h>

#include <NvTriStrip.h>
#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "EngineFiles.h"
#include "KelMath.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "PlainShader.h"
#include "RenderFrame.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderLibrary.h"
#include "ShaderPasses.h"
#include "TestDir.h"
#include "TexturePages.h"
#include "VertexPaths.h"
#include "VertexShaderCache.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int SHADER_SLOT = 301;
constexpr int FIRST_STAGE = 720;
constexpr float FOCAL = 320.0f;  // the camera's projection scale in x and y
constexpr float FAR_DEPTH = 10000.0f;

const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class CMeshDrawTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    PlaceReferenceVertexShader();
    InitAngleTables();
    InitShaders();
    g_Display = new CDispX8(0);
    CaptureStdout();
    const int status = g_Display->CreateDevice(640, 480, 32, WINDOWED, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
    IDirect3DDevice8* d = g_Display->m_Device;
    ASSERT_EQ(d->CreateVertexBuffer(64 * MESH_VERTEX_SIZE, 0, 0, D3DPOOL_DEFAULT, &g_Vertex3D), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(64 * MESH_VERTEX_SIZE, 0, 0, D3DPOOL_DEFAULT, &g_VertexPrint), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_PplStream), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(512 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_Index3D), D3D_OK);
    FillBuffers();
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Page.m_Bitmap.m_Texture), D3D_OK);
    m_Page.m_Bitmap.m_Format = D3DFMT_A8R8G8B8;
    g_Display->m_Caps.MaxSimultaneousTextures = 4;
    g_EngineFlags = PATH_FIXED;
    g_SpecialFxFlags = 0;
    g_MultiPass = 1;
    g_SpecularOn = 1;
    g_ShaderMaterial = D3DMATERIAL8{};
    g_ShaderTime = 0.0f;
    g_ShaderScene = SShaderScene();
    g_ViewHandedness = 1.0f;
    g_FrameCounters = SFrameCounters{};
    g_SceneEnvironment = SSceneEnvironment{};

    // A camera at the origin looking down +z, 320 pixels a unit at depth 1,
    // the screen's centre at (320, 240).
    m_Camera.reset(new CCam);
    m_Camera->m_Scale[0] = m_Camera->m_Scale[1] = FOCAL;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) m_Camera->m_Orientation[i][j] = IDENTITY[i][j] * FOCAL;
    g_CurrentCamera = m_Camera.get();
    g_ProjectionCenter.x = 320.0f;
    g_ProjectionCenter.y = 240.0f;
    const float viewport[4] = {0.0f, 0.0f, 640.0f, 480.0f};
    std::memcpy(g_Viewport, viewport, sizeof viewport);
    m_SavedNear = g_NearZ;
    m_SavedFar = g_FarZ;
    g_NearZ = 25.0f;
    g_FarZ = FAR_DEPTH;
    std::memset(&g_ViewProjectionMatrix, 0, sizeof g_ViewProjectionMatrix);
    for (int i = 0; i < 4; ++i) g_ViewProjectionMatrix.m[i][i] = 1.0f;

    // A quad of radius 1 in the static buffers from vertex 0 and index 0.
    m_Mesh.reset(new CMesh("Quad", 4, 2));
    m_Mesh->m_Radius = 1.0f;
    m_Mesh->m_StaticIndexStart = 0;
    m_Mesh->m_StaticVertexStart = 0;
  }
  void TearDown() override {
    m_Mesh.reset();
    ReleaseShader();
    if (m_Page.m_Bitmap.m_Texture) m_Page.m_Bitmap.m_Texture->Release(), m_Page.m_Bitmap.m_Texture = nullptr;
    for (IDirect3DVertexBuffer8** b : {&g_Vertex3D, &g_VertexPrint, &g_PplStream})
      if (*b) (*b)->Release(), *b = nullptr;
    if (g_Index3D) g_Index3D->Release(), g_Index3D = nullptr;
    delete g_Display;
    g_Display = nullptr;
    g_CurrentCamera = nullptr;
    g_NearZ = m_SavedNear;
    g_FarZ = m_SavedFar;
    g_EngineFlags = 0;
    g_ViewHandedness = 1.0f;
    g_ShaderScene = SShaderScene();
    g_SceneEnvironment = SSceneEnvironment{};
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  static void FillBuffers() {
    void* v = nullptr;
    ASSERT_EQ(g_Vertex3D->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0), D3D_OK);
    std::memset(v, 0, 64 * MESH_VERTEX_SIZE);
    g_Vertex3D->Unlock();
    WORD* i = nullptr;
    ASSERT_EQ(g_Index3D->Lock(0, 0, reinterpret_cast<BYTE**>(&i), 0), D3D_OK);
    for (int k = 0; k < 512; ++k) i[k] = static_cast<WORD>(k % 4);
    g_Index3D->Unlock();
  }

  // A compiled shader of plain stages; stages after the first blend, so each
  // starts a pass of its own.
  SShader* MakeShader(int stages) {
    m_Shader = MakePlainShader(SHADER_SLOT, FIRST_STAGE, "Test/MeshDraw", stages, true);
    for (int s = 0; s < stages; ++s) m_Shader->m_Stages[s].m_Page = &m_Page;
    return m_Shader;
  }
  // What compiling the test shader made, so that it can be made again.
  void ReleaseShader() {
    ReleasePlainShader(m_Shader);
    m_Shader = nullptr;
  }
  void Compile() {
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
  }
  // The quad as strip groups of these kinds and index counts (its draws are
  // then this file's own, one a group and pass).
  void Groups(const std::vector<std::pair<PrimType, unsigned>>& groups) {
    m_Mesh->m_NumGroups = static_cast<WORD>(groups.size());
    m_Mesh->m_Groups = new PrimitiveGroup[groups.size()];
    for (std::size_t g = 0; g < groups.size(); ++g) {
      m_Mesh->m_Groups[g].type = groups[g].first;
      m_Mesh->m_Groups[g].numIndices = groups[g].second;
      m_Mesh->m_Groups[g].indices = new unsigned short[groups[g].second]();
    }
  }
  // One DrawMesh inside a scene, as the render frame calls it.
  int Draw(const float (*rotation)[3], const float (*inverse)[3], const float* position, float scale) {
    g_Display->m_Device->BeginScene();
    const int result = DrawMesh(m_Mesh.get(), m_Shader, rotation, inverse, position, scale);
    g_Display->m_Device->EndScene();
    return result;
  }
  static UINT DrawCalls() { return PlatD3DTestHooks().m_DrawCalls; }

  std::unique_ptr<CCam> m_Camera;
  std::unique_ptr<CMesh> m_Mesh;
  SShader* m_Shader = nullptr;
  STexPage m_Page;
  std::vector<SDeform> m_Deforms;
  float m_SavedNear = 0.0f, m_SavedFar = 0.0f;
};

TEST_F(CMeshDrawTest, TheSphereTestClassifiesAgainstTheViewAndTheNearAndFarDepths) {
  struct SCase {
    const char* m_What;
    float m_Position[3];
    int m_Expected;
  };
  // Radius 10 (mesh radius 1, scale 10). The camera's rows carry its 320
  // pixels a unit, so x 1020 at depth 1000 is 326400 in its space; the far
  // side is at 1010 and the sphere's half width there 3200, so its nearest
  // point falls on x = 320 + (326400 - 3200) / 1010 = 640, the first column
  // outside. 1/32 of a unit is 10 in the camera's space, 0.01 pixels.
  const SCase cases[] = {
      {"24 units in front", {0, 0, 34}, 1},
      {"25 units in front", {0, 0, 35}, 0},
      {"behind the near depth", {0, 0, 14}, -1},
      {"touching the near depth", {0, 0, 15}, -1},
      {"reaching past the near depth", {0, 0, 15.5f}, 1},
      {"beyond the far depth", {0, 0, FAR_DEPTH + 10}, -1},
      {"just before the far depth", {0, 0, FAR_DEPTH + 9}, 0},
      {"right edge outside", {1020, 0, 1000}, -1},
      {"right edge inside", {1019.96875f, 0, 1000}, 1},
      {"left edge inside", {-1020, 0, 1000}, 1},
      {"left edge outside", {-1020.03125f, 0, 1000}, -1},
      {"top edge inside", {0, 767.5f, 1000}, 1},
      {"top edge outside", {0, 767.53125f, 1000}, -1},
      {"bottom edge outside", {0, -767.5f, 1000}, -1},
      {"bottom edge inside", {0, -767.46875f, 1000}, 1},
      {"well inside", {100, -50, 1000}, 0},
  };
  g_Instance.m_Scale = 10.0f;
  for (float scaleY : {FOCAL, -FOCAL}) {
    // The 2D camera's negative y scale mirrors y in its orientation only.
    m_Camera->m_Scale[1] = scaleY;
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.m_What);
      EXPECT_EQ(c.m_Expected, TestMeshVisibility(c.m_Position, m_Mesh.get())) << scaleY;
    }
  }
  // The camera's own place and turn: a sphere behind a camera turned round is in front.
  m_Camera->m_Scale[1] = FOCAL;
  m_Camera->m_Orientation[0][0] = -FOCAL;
  m_Camera->m_Orientation[2][2] = -1.0f;
  m_Camera->m_ViewPosition[2] = -500.0f;  // the camera at z 500, turned round
  const float behind[3] = {0, 0, -500};
  EXPECT_EQ(0, TestMeshVisibility(behind, m_Mesh.get()));
  const float atTheEye[3] = {0, 0, 500};
  EXPECT_EQ(-1, TestMeshVisibility(atTheEye, m_Mesh.get()));
}

TEST_F(CMeshDrawTest, TheCullSignIsTheProductOfViewAndScaleSigns) {
  struct SCase {
    float m_Handedness, m_Scale;
    DWORD m_CullMode;
    float m_Sign;
    BYTE m_Mask;
    DWORD m_DeviceCull;
  };
  const BYTE ALL = FACE_TWO_SIDED | FACE_ALWAYS;
  const SCase cases[] = {
      {1, 1, D3DCULL_CW, 1, FACE_TWO_SIDED, D3DCULL_CW},
      // A mirrored object and a mirrored view each turn the sense round, on
      // the device too (it culls by the winding on the screen)...
      {1, -1, D3DCULL_CW, -1, FACE_TWO_SIDED, D3DCULL_CCW},
      {-1, 1, D3DCULL_CW, -1, FACE_TWO_SIDED, D3DCULL_CCW},
      // ...and both together keep it.
      {-1, -1, D3DCULL_CW, 1, FACE_TWO_SIDED, D3DCULL_CW},
      {1, 1, D3DCULL_CCW, -1, FACE_TWO_SIDED, D3DCULL_CCW},
      {1, -1, D3DCULL_CCW, 1, FACE_TWO_SIDED, D3DCULL_CW},
      {-1, 1, D3DCULL_CCW, 1, FACE_TWO_SIDED, D3DCULL_CW},
      {1, 1, D3DCULL_NONE, 1, ALL, D3DCULL_NONE},
      {-1, 1, D3DCULL_NONE, -1, ALL, D3DCULL_NONE},
  };
  MakeShader(1);
  Compile();
  const float position[3] = {0, 0, 100};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Handedness << " " << c.m_Scale << " " << c.m_CullMode);
    m_Shader->m_CullMode = c.m_CullMode;
    g_ViewHandedness = c.m_Handedness;
    EXPECT_EQ(1, Draw(IDENTITY, IDENTITY, position, c.m_Scale));
    EXPECT_EQ(c.m_Sign, m_Mesh->m_CullSign);
    EXPECT_EQ(c.m_Mask, g_Instance.m_BackFaceMask);
    EXPECT_EQ(c.m_DeviceCull, g_Display->m_RsValue[D3DRS_CULLMODE]);
    EXPECT_EQ(std::fabs(c.m_Scale), g_Instance.m_Scale);
  }
}

TEST_F(CMeshDrawTest, APassWithoutItsOwnDeformationKeepsThePreviousTransform) {
  MakeShader(2);
  // The first pass moves the quad by (1, 2, 3) at time 0; the second draws on
  // the moved geometry.
  m_Deforms.push_back({DEFORM_MOVE + WAVE_SIN, {0.0f, 1.0f, 0.25f, 0.0f, 1.0f, 2.0f, 3.0f}});
  m_Deforms.push_back({DEFORM_PREV, {}});
  for (int s = 0; s < 2; ++s) {
    m_Shader->m_Stages[s].m_NumDeforms = 1;
    m_Shader->m_Stages[s].m_Deforms = &m_Deforms[static_cast<std::size_t>(s)];
  }
  Compile();
  Groups({{PT_LIST, 6}});
  // Scale 2 turned a quarter about z: the offset (1, 2, 3) becomes (-4, 2, 6).
  const float rotation[3][3] = {{0, -2, 0}, {2, 0, 0}, {0, 0, 2}};
  const float inverse[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const float position[3] = {10, 20, 100};
  const UINT before = DrawCalls();
  EXPECT_EQ(1, Draw(rotation, inverse, position, 2.0f));
  EXPECT_EQ(0, g_Instance.m_PassIndex);
  EXPECT_EQ(2u, DrawCalls() - before);  // both passes drawn
  EXPECT_FLOAT_EQ(6.0f, g_Instance.m_Position[0]);
  EXPECT_FLOAT_EQ(22.0f, g_Instance.m_Position[1]);
  EXPECT_FLOAT_EQ(106.0f, g_Instance.m_Position[2]);
  EXPECT_FLOAT_EQ(2.2f, g_Instance.m_CullRadius);
  // The last pass's object matrix: the rotation transposed, at the moved place.
  D3DMATRIX world;
  ASSERT_EQ(D3D_OK, g_Display->m_Device->GetTransform(D3DTS_WORLD, &world));
  EXPECT_FLOAT_EQ(2.0f, world._12);
  EXPECT_FLOAT_EQ(-2.0f, world._21);
  EXPECT_FLOAT_EQ(6.0f, world._41);
  EXPECT_FLOAT_EQ(22.0f, world._42);
  EXPECT_FLOAT_EQ(106.0f, world._43);
  // Scale 2 asks the device to renormalise the normals.
  EXPECT_EQ(static_cast<DWORD>(TRUE), g_Display->m_RsValue[D3DRS_NORMALIZENORMALS]);
}

TEST_F(CMeshDrawTest, StripGroupsDrawOneIndexedDrawAGroupAndPass) {
  // A list of two triangles, a strip of three and a fan of two: 15 indices.
  Groups({{PT_LIST, 6}, {PT_STRIP, 5}, {PT_FAN, 4}});
  const float position[3] = {0, 0, 100};
  for (int passes : {1, 2}) {
    SCOPED_TRACE(passes);
    MakeShader(passes);
    Compile();
    g_FrameCounters = SFrameCounters{};
    const UINT before = DrawCalls();
    EXPECT_EQ(1, Draw(IDENTITY, IDENTITY, position, 1.0f));
    EXPECT_EQ(3u * static_cast<UINT>(passes), DrawCalls() - before);
    EXPECT_EQ(2 * passes, g_FrameCounters.m_Faces);
    EXPECT_EQ(1, g_FrameCounters.m_Unclipped);
    EXPECT_EQ(0, g_FrameCounters.m_Clipped);
    ReleaseShader();
  }
}

TEST_F(CMeshDrawTest, NothingIsDrawnForAnEmptyMeshAShaderWithoutStagesOrACulledInstance) {
  const float position[3] = {0, 0, 100};
  MakeShader(1);
  Compile();
  const UINT before = DrawCalls();
  m_Mesh->m_NumVertices = 0;
  EXPECT_EQ(0, Draw(IDENTITY, IDENTITY, position, 1.0f));
  EXPECT_EQ(0, DrawMesh(nullptr, m_Shader, IDENTITY, IDENTITY, position, 1.0f));
  m_Mesh->m_NumVertices = 4;
  m_Shader->m_NumStages = 0;
  EXPECT_EQ(1, Draw(IDENTITY, IDENTITY, position, 1.0f));
  m_Shader->m_NumStages = 1;
  const float behind[3] = {0, 0, -100};
  g_FrameCounters = SFrameCounters{};
  for (DWORD path : {PATH_FIXED, PATH_PRETRANSFORMED}) {
    g_EngineFlags = path;
    EXPECT_EQ(0, Draw(IDENTITY, IDENTITY, behind, 1.0f));
    EXPECT_EQ(0, g_Instance.m_PassIndex);
  }
  EXPECT_EQ(before, DrawCalls());
  EXPECT_EQ(0, g_FrameCounters.m_Unclipped + g_FrameCounters.m_Clipped);
}

TEST_F(CMeshDrawTest, AVertexShaderPassGetsTheObjectSpaceConstants) {
  g_EngineFlags = PATH_SHADERS;
  MakeShader(1);
  m_Shader->m_Stages[0].m_Flags |= STAGE_SPECULAR;  // the eye and half vector too
  Compile();
  g_SceneEnvironment.m_SunDirection[1] = 255.0f;  // the light straight above
  for (int i = 0; i < 3; ++i) g_ShaderScene.m_EyePosition[i] = 0.0f;
  // Scale 2 turned a quarter about z, at (0, 0, 100), seen from the origin.
  const float rotation[3][3] = {{0, -2, 0}, {2, 0, 0}, {0, 0, 2}};
  const float inverse[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const float position[3] = {0, 0, 100};
  m_Camera->m_Position[0] = m_Camera->m_Position[1] = m_Camera->m_Position[2] = 0.0f;
  ASSERT_EQ(1, Draw(rotation, inverse, position, 2.0f));
  auto constant = [](int reg) {
    std::vector<float> v(4);
    g_Display->m_Device->GetVertexShaderConstant(reg, v.data(), 1);
    return v;
  };
  // With the view-projection the identity, c4 to c7 are the object-to-scene
  // rows: x = -2 y, y = 2 x, z = 2 z + 100.
  EXPECT_EQ((std::vector<float>{0, -2, 0, 0}), constant(4));
  EXPECT_EQ((std::vector<float>{2, 0, 0, 0}), constant(5));
  EXPECT_EQ((std::vector<float>{0, 0, 2, 100}), constant(6));
  EXPECT_EQ((std::vector<float>{0, 0, 0, 1}), constant(7));
  // Up in the scene is -x of the object; w repeats x.
  EXPECT_EQ((std::vector<float>{1, 0, 0, 1}), constant(VSREG_LIGHT_DIRECTION));
  // The eye 100 below along z, in object units of half a scene unit.
  EXPECT_EQ((std::vector<float>{0, 0, -50, 1}), constant(VSREG_EYE));
  // The half vector of the eye (0, 0, -1) and the light (0, 1, 0), turned.
  const std::vector<float> half = constant(VSREG_HALF_VECTOR);
  EXPECT_NEAR(0.70710678f, half[0], 1e-6);
  EXPECT_NEAR(0.0f, half[1], 1e-6);
  EXPECT_NEAR(-0.70710678f, half[2], 1e-6);
  // The scene's eye is given back.
  EXPECT_EQ(0.0f, g_ShaderScene.m_EyePosition[2]);
}

TEST_F(CMeshDrawTest, TheDynamicLightReachesTheShaderInObjectUnits) {
  g_EngineFlags = PATH_SHADERS;
  MakeShader(1);
  Compile();
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_POINT;
  light.Position = {0.0f, 30.0f, 100.0f};
  light.Range = 50.0f;
  light.Attenuation0 = 1.0f;
  light.Attenuation1 = 0.5f;
  light.Attenuation2 = 0.25f;
  g_SceneEnvironment.m_SecondLight = &light;
  g_ShaderScene.m_DynamicLight = 1;
  g_ShaderScene.m_DynamicRange = light.Range;
  g_ShaderScene.m_DynamicPosition[1] = 30.0f;
  g_ShaderScene.m_DynamicPosition[2] = 100.0f;
  const float rotation[3][3] = {{0, -2, 0}, {2, 0, 0}, {0, 0, 2}};
  const float inverse[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const float position[3] = {0, 0, 100};
  ASSERT_EQ(1, Draw(rotation, inverse, position, 2.0f));
  ASSERT_EQ(0u, g_VertexShaderKey & VSKEY_LIGHTING_MASK);  // the light reaches the object
  std::vector<float> v(4);
  // 30 units above is 15 object units along +x; distances shrink by 2, so
  // the linear term doubles, the square term quadruples and the range halves.
  g_Display->m_Device->GetVertexShaderConstant(VSREG_DYNAMIC_POSITION, v.data(), 1);
  EXPECT_EQ((std::vector<float>{15, 0, 0, 1}), v);
  g_Display->m_Device->GetVertexShaderConstant(VSREG_DYNAMIC_ATTENUATION, v.data(), 1);
  EXPECT_EQ((std::vector<float>{1, 1, 1, 25}), v);
}

TEST_F(CMeshDrawTest, EachDrawBindsTheBuffersItsMeshLivesIn) {
  IDirect3DDevice8* d = g_Display->m_Device;
  struct SCase {
    const char* m_What;
    DWORD m_ShaderFlags;
    int m_DynamicMesh;
    bool m_SoftwarePair;
  };
  const SCase cases[] = {
      {"a batch shader on a static mesh", SHADER_DYNAMIC, 0, false},
      {"a static shader on a batch mesh", 0, 1, false},
      {"a 2D shader on a batch mesh", SHADER_2D, 1, false},
      {"the software-processing copy the pass chose", 0, 0, true},
  };
  const float position[3] = {0, 0, 100};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    if (c.m_SoftwarePair) {
      ASSERT_EQ(D3D_OK, d->CreateVertexBuffer(64 * MESH_VERTEX_SIZE, 0, 0, D3DPOOL_DEFAULT, &g_SwVertex3D));
      ASSERT_EQ(D3D_OK, d->CreateIndexBuffer(1024, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_SwIndex3D));
    }
    MakeShader(1);
    m_Shader->m_Flags |= c.m_ShaderFlags;
    Compile();
    m_Mesh->m_Dynamic = c.m_DynamicMesh;
    EXPECT_EQ(1, Draw(IDENTITY, IDENTITY, position, 1.0f));
    IDirect3DVertexBuffer8* expected = c.m_DynamicMesh ? g_VertexPrint : c.m_SoftwarePair ? g_SwVertex3D : g_Vertex3D;
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 0;
    d->GetStreamSource(0, &stream, &stride);
    EXPECT_EQ(expected, stream);
    EXPECT_EQ(MESH_VERTEX_SIZE, stride);
    if (stream) stream->Release();
    IDirect3DIndexBuffer8* indices = nullptr;
    UINT base = 7;
    d->GetIndices(&indices, &base);
    EXPECT_EQ(c.m_SoftwarePair ? g_SwIndex3D : g_Index3D, indices);
    EXPECT_EQ(0u, base);
    if (indices) indices->Release();
    if (c.m_SoftwarePair) {
      d->SetStreamSource(0, nullptr, 0);
      d->SetIndices(nullptr, 0);
      g_Display->ResetStateCache();
      g_SwVertex3D->Release(), g_SwVertex3D = nullptr;
      g_SwIndex3D->Release(), g_SwIndex3D = nullptr;
    }
    ReleaseShader();
  }
}

}  // namespace
