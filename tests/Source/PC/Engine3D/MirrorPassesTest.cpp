// The two mirror passes on a real (software) device with transform and
// lighting: a square mirror 200 units wide at the origin, seen by a camera
// 500 units in front of it. A recording object of the object list sees the
// device's target, stencil and depth states and the view while each pass
// draws the scene; afterwards everything the pass changed must be back.
#include <gtest/gtest.h>

#include <d3d8.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "Entity.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "MirrorPasses.h"
#include "Mot3dInit.h"
#include "RenderQueue.h"
#include "Shader.h"
#include "TexturePages.h"

namespace {

// What the scene draw inside a pass found.
struct SSeen {
  // Compared by pointer with g_MirrorSurface, so it is true only while the device itself is
  // drawing into the mirror's texture.
  bool m_MirrorTarget;
  bool m_PassFlag;
  SRenderNode* m_MirrorNode;
  // Read from the display's m_RsValue table, not asked of the device.
  DWORD m_StencilEnable, m_StencilFunc, m_StencilPass;
  float m_Handedness;
  float m_Eye[3];
  float m_DepthOfNearPoint;  // view depth of (0, 0, -100), between the camera and the mirror
};

// Stands as the object list during a pass. Every Update adds one SSeen, so the length of m_Seen is
// the number of times the scene was drawn, and an empty m_Seen means the pass did nothing.
class CRecorder : public CEntity {
 public:
  int Update(const float (*)[3], const float (*)[3], float, int) override {
    SSeen s{};
    IDirect3DSurface8* target = nullptr;
    g_Display->m_Device->GetRenderTarget(&target);
    s.m_MirrorTarget = target && target == g_MirrorSurface;
    // GetRenderTarget adds a reference to the surface it returns; without this release the surface
    // would outlive the device's own use of it.
    if (target) target->Release();
    s.m_PassFlag = (g_EngineFlags & ENGINE_STENCIL_MIRROR_PASS) != 0;
    s.m_MirrorNode = g_MirrorNode;
    s.m_StencilEnable = g_Display->m_RsValue[D3DRS_STENCILENABLE];
    s.m_StencilFunc = g_Display->m_RsValue[D3DRS_STENCILFUNC];
    s.m_StencilPass = g_Display->m_RsValue[D3DRS_STENCILPASS];
    s.m_Handedness = g_ViewHandedness;
    std::memcpy(s.m_Eye, g_CurrentCamera->m_Position, sizeof s.m_Eye);
    // View z of a row vector is x * _13 + y * _23 + z * _33 + _43, and x and y are 0 here. From
    // the camera at z = -500 the point lies at depth 400; from the reflected eye at z = 500,
    // looking back, it lies at 600.
    s.m_DepthOfNearPoint = -100.0f * g_ViewMatrix._33 + g_ViewMatrix._43;
    m_Seen.push_back(s);
    return 0;
  }
  std::vector<SSeen> m_Seen;
};

class CMirrorPassesTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    const std::string ini =
        "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nZBuffer = 24\nStencil = 1\n[3dEngine]\n1stTime = 0\n"
        "T&L = 1\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    g_DisplayReady = 1;
    m_Mesh = MakeSquare();
    m_Mesh->AppendTo(g_MeshList);
    ASSERT_TRUE(CreateStaticMeshBuffers());
    if (!g_MirrorSurface) {
      ASSERT_EQ(CreateMirrorTarget(), D3D_OK);
    }
    m_Shader = CreateShaderFromTexture("TestMirror", nullptr);
    ASSERT_NE(m_Shader, nullptr);

    m_Camera.m_Position[2] = -500.0f;
    static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetupCameraProjection(&m_Camera, whole);
    // Drawn once before the recorder is in the object list, so this draw leaves m_Seen empty. It
    // also sets the view matrix that is saved below as the state each pass must bring back.
    RenderCamera(&m_Camera, 0);
    std::memcpy(m_Orientation, m_Camera.m_Orientation, sizeof m_Orientation);
    std::memcpy(m_ViewPosition, m_Camera.m_ViewPosition, sizeof m_ViewPosition);
    m_View = g_ViewMatrix;

    // SRenderNode is a plain record with no values of its own until here. The fields not set below
    // stay zero, and the identity rotations keep the mirror's plane at z = 0 in the world too.
    std::memset(&m_Node, 0, sizeof m_Node);
    m_Node.m_Owner = &m_Owner;
    m_Node.m_Mesh = m_Mesh;
    m_Node.m_Shader = m_Shader;
    m_Node.m_Scale = 1.0f;
    for (int i = 0; i < 3; ++i) m_Node.m_Rotation[i][i] = m_Node.m_InverseRotation[i][i] = 1.0f;
    g_ObjectList = &m_Recorder;
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so the global must let go of it before the fixture
    // is destroyed.
    g_ObjectList = nullptr;
    g_CurrentCamera = nullptr;  // the fixture's camera goes with it
    CEngineWindowTest::TearDown();  // the engine's shut-down deletes the mesh list with the square
  }
  // 4 points at z 0, both windings, normal -z (towards the camera).
  static CMesh* MakeSquare() {
    CMesh* mesh = new CMesh("TestMirrorSquare", 4, 4);
    const float corners[4][2] = {{-100, -100}, {100, -100}, {-100, 100}, {100, 100}};
    for (int i = 0; i < 4; ++i) {
      mesh->m_Points[i][0] = corners[i][0];
      mesh->m_Points[i][1] = corners[i][1];
      // The sized constructor zeroes its arrays, so the normal's x and y and each point's z can be
      // left unset.
      mesh->Normal(i)[2] = -1.0f;
      mesh->m_TexCoords[i][0] = corners[i][0] > 0 ? 1.0f : 0.0f;
      // v runs against y: the corner (-100, 100) gets (0, 0) and (100, -100) gets (1, 1).
      mesh->m_TexCoords[i][1] = corners[i][1] > 0 ? 0.0f : 1.0f;
    }
    // Faces 2 and 3 repeat the triangles of 0 and 1 with the opposite winding, so one of each pair
    // survives culling from either side, also when a reflection turns the winding round.
    const int faces[4][3] = {{0, 1, 2}, {1, 3, 2}, {0, 2, 1}, {1, 2, 3}};
    for (int f = 0; f < 4; ++f)
      for (int k = 0; k < 3; ++k) {
        mesh->m_Faces[f].m_Points[k] = faces[f][k];
        mesh->m_Faces[f].m_Vertices[k] = static_cast<WORD>(faces[f][k]);
      }
    for (int f = 0; f < 4; ++f) mesh->m_Faces[f].m_Alpha = 255;
    // Just above the corner distance, sqrt(100 * 100 + 100 * 100) = 141.42, so the sphere holds
    // the whole square.
    mesh->m_Radius = 141.5f;
    mesh->m_CullSign = 1.0f;
    const float box[2][3] = {{-100, -100, 0}, {100, 100, 0}};
    std::memcpy(mesh->m_BoxMin, box[0], sizeof mesh->m_BoxMin);
    std::memcpy(mesh->m_BoxMax, box[1], sizeof mesh->m_BoxMax);
    // Both axes lie in the square's plane, at right angles to each other and to its normal.
    const float main[3] = {1, 0, 0}, second[3] = {0, 1, 0};
    std::memcpy(mesh->m_MainAxis, main, sizeof main);
    std::memcpy(mesh->m_SecondAxis, second, sizeof second);
    return mesh;
  }
  // Compares with the copies SetUp took. The orientation, view position and view matrix are
  // compared byte by byte, so a pass must restore the very values; reflecting back with a rounding
  // error would fail.
  void ExpectCameraBack() {
    EXPECT_EQ(std::memcmp(m_Camera.m_Orientation, m_Orientation, sizeof m_Orientation), 0);
    EXPECT_EQ(std::memcmp(m_Camera.m_ViewPosition, m_ViewPosition, sizeof m_ViewPosition), 0);
    EXPECT_FLOAT_EQ(m_Camera.m_Position[2], -500.0f);
    EXPECT_EQ(std::memcmp(&g_ViewMatrix, &m_View, sizeof m_View), 0);
    EXPECT_EQ(g_MirrorNode, nullptr);
    EXPECT_FLOAT_EQ(g_ViewHandedness, 1.0f);
    EXPECT_FALSE(g_EngineFlags & ENGINE_STENCIL_MIRROR_PASS);
  }

  CCam m_Camera;
  CMesh* m_Mesh = nullptr;
  SShader* m_Shader = nullptr;
  CEntity m_Owner;
  CRecorder m_Recorder;
  SRenderNode m_Node;
  float m_Orientation[3][3] = {}, m_ViewPosition[3] = {};
  D3DMATRIX m_View{};
};

TEST_F(CMirrorPassesTest, ATextureMirrorDrawsTheSceneIntoItsTargetFromTheReflectedEye) {
  // The two flags together make a texture mirror; SHADER_MIRROR alone makes a stencil mirror.
  m_Shader->m_Flags |= SHADER_MIRROR | SHADER_MIRROR_STAGE_ADDED;
  RenderMirrorPass(&m_Node);
  ASSERT_EQ(m_Recorder.m_Seen.size(), 1u);
  const SSeen& s = m_Recorder.m_Seen[0];
  EXPECT_TRUE(s.m_MirrorTarget);
  EXPECT_TRUE(s.m_PassFlag);
  EXPECT_EQ(s.m_MirrorNode, &m_Node);
  // A reflection swaps left and right, so the sign of the view's handedness turns.
  EXPECT_FLOAT_EQ(s.m_Handedness, -1.0f);
  EXPECT_NEAR(s.m_Eye[2], 500.0f, 1e-3) << "the eye mirrored across z = 0";
  EXPECT_NEAR(s.m_DepthOfNearPoint, 600.0f, 1e-2) << "seen from behind the mirror";

  IDirect3DSurface8* target = nullptr;
  g_Display->m_Device->GetRenderTarget(&target);
  EXPECT_EQ(target, g_Display->m_BackBuffer) << "the screen's target is back";
  if (target) target->Release();
  ExpectCameraBack();
  // The mirror's centre lands on the texture's centre.
  const float(&p)[3][4] = g_MirrorTexProjection;
  // For the mirror's centre (0, 0, 0) only the fourth column counts. The third row gives the
  // divisor, which must not be zero before the two divisions below.
  ASSERT_NE(p[2][3], 0.0f);
  EXPECT_NEAR(p[0][3] / p[2][3], 0.5f, 1e-4);
  EXPECT_NEAR(p[1][3] / p[2][3], 0.5f, 1e-4);
}

TEST_F(CMirrorPassesTest, AStencilMirrorDrawsTheReflectedSceneWhereTheStencilMarksIt) {
  m_Shader->m_Flags |= SHADER_MIRROR;
  RenderStencilMirrorPass(&m_Node);
  ASSERT_EQ(m_Recorder.m_Seen.size(), 1u) << "the mirror's stencil draw produced faces";
  const SSeen& s = m_Recorder.m_Seen[0];
  EXPECT_FALSE(s.m_MirrorTarget);
  // Despite its name, ENGINE_STENCIL_MIRROR_PASS is set while the texture mirror draws and stays
  // clear here.
  EXPECT_FALSE(s.m_PassFlag);
  EXPECT_EQ(s.m_MirrorNode, &m_Node);
  EXPECT_EQ(s.m_StencilEnable, static_cast<DWORD>(TRUE));
  // EQUAL lets the scene through only where the stencil holds the reference value, and KEEP leaves
  // the marks as they are, so overlapping objects all meet the same mask.
  EXPECT_EQ(s.m_StencilFunc, static_cast<DWORD>(D3DCMP_EQUAL));
  EXPECT_EQ(s.m_StencilPass, static_cast<DWORD>(D3DSTENCILOP_KEEP));
  EXPECT_FLOAT_EQ(s.m_Handedness, -1.0f);
  EXPECT_NEAR(s.m_DepthOfNearPoint, 600.0f, 1e-2) << "the view reflected across the mirror";

  EXPECT_EQ(g_Display->m_RsValue[D3DRS_STENCILENABLE], static_cast<DWORD>(FALSE));
  // The operation stays in the table after the pass, but has no effect while the stencil test is
  // off.
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_STENCILPASS], static_cast<DWORD>(D3DSTENCILOP_DECRSAT))
      << "the mirror itself drawn last, clearing its mark";
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_LESSEQUAL));
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_STENCILMASK], 0xFFu);
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_STENCILWRITEMASK], 0xFFu);
  EXPECT_EQ(m_Mesh->m_ActiveShader, m_Shader);
  ExpectCameraBack();
}

TEST_F(CMirrorPassesTest, EachPassLeavesTheOtherKindsNodesAlone) {
  m_Shader->m_Flags |= SHADER_MIRROR;  // a stencil mirror
  RenderMirrorPass(&m_Node);
  EXPECT_TRUE(m_Recorder.m_Seen.empty());
  // The flag is added to SHADER_MIRROR, so the same node changes kind between the two calls. The
  // recorder is not emptied in between, so its last check covers both.
  m_Shader->m_Flags |= SHADER_MIRROR_STAGE_ADDED;  // a texture mirror
  RenderStencilMirrorPass(&m_Node);
  EXPECT_TRUE(m_Recorder.m_Seen.empty());
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_STENCILENABLE], static_cast<DWORD>(FALSE));
}

}  // namespace
