// A water surface in a scene, the whole way: on a copy of the built game
// folder with the scene fixtures, the engine runs on the recording device
// with pixel shaders, the pond (a Water shader joined with "#WaterMirror")
// is loaded and drawn by sceneview's scene library; its binding of
// "#WaterFxBump" makes the water effect, its drawn pass asks for a step, and
// the next frame runs the step with the game's water shader files.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "KelIni.h"
#include "Mot3dInit.h"
#include "RecordingDevice.h"
#include "Scene.h"
#include "SceneFixtures.h"
#include "SpecialFx.h"
#include "TestDir.h"
#include "ToolEngine.h"

namespace {

namespace fs = std::filesystem;

const float k_Origin[3] = {};
const int k_NoAngles[3] = {};

std::vector<DWORD> Tokens(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  std::vector<DWORD> tokens(bytes.size() / sizeof(DWORD));
  if (!tokens.empty()) std::memcpy(tokens.data(), bytes.data(), tokens.size() * sizeof(DWORD));
  return tokens;
}

class CWaterSurfaceTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    m_Game = m_WorkDir + "/game";
    fs::copy(ORVALE_GAME_DIR, m_Game, fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(scenefixtures::AddSceneFixtures(m_Game, &error)) << error;
  }
  void TearDown() override {
    m_Scene.reset();
    m_Engine.reset();
    m_Device.reset();
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  // The engine on the folder with water at level 2 and transform and lighting.
  bool Start(DWORD ps) {
    m_Device = std::make_unique<CRecordingDevice>(ps);
    // Pixel shaders' texbem is bump environment mapping: such a card has it,
    // and "#WaterMirror"'s bump stage needs it to stay.
    PlatD3DTestHooks().Caps(D3DDEVTYPE_HAL).m_AddTextureOpCaps |= D3DTEXOPCAPS_BUMPENVMAP;
    m_Engine = std::make_unique<CToolEngine>("WaterSurfaceTest");
    if (!m_Engine->EnterFolder(m_Game)) return false;
    m_Engine->LoadSettings();
    g_MainIni->SetNumber("Display", "Width", 160);
    g_MainIni->SetNumber("Display", "Height", 120);
    g_MainIni->SetNumber("Display", "Window", 1);
    g_MainIni->SetNumber("3dEngine", "1stTime", 0);
    g_MainIni->SetNumber("3dEngine", "T&L", 1);
    g_MainIni->SetNumber("SpecialFx", "Water", 2);
    testing::internal::CaptureStdout();
    const bool started = m_Engine->OpenWindow() && m_Engine->Start();
    m_Log = testing::internal::GetCapturedStdout();
    return started && (g_SpecialFxFlags & FX_WATER_EFFECT);
  }

  // The pond at the origin in a scene whose camera sees it.
  bool AddPond() {
    m_Scene = std::make_unique<CScene>();
    std::string error;
    testing::internal::CaptureStdout();
    CObject3D* pond = m_Scene->AddModel("Pond", "Skin01", k_Origin, k_NoAngles, 1.0f, &error);
    m_Log += testing::internal::GetCapturedStdout();
    if (!pond || !m_Engine->CreateStaticBuffers() || !m_Scene->Link(&error)) {
      m_Log += error;
      return false;
    }
    m_Scene->FitCamera();
    CScene::SetEnvironment(true);
    return true;
  }

  // The draws of the last frame that ran this pixel shader file.
  int DrawsWith(const char* file) const {
    const std::vector<DWORD> tokens = Tokens(m_Game + "/DxShaders/" + file);
    int n = 0;
    for (const SRecordedCall& call : m_Device->CallsOf(REC_DRAW))
      if (call.m_C && m_Device->PixelShaderTokens(call.m_C) == tokens) ++n;
    return n;
  }

  std::string m_Game, m_Log;
  std::unique_ptr<CRecordingDevice> m_Device;
  std::unique_ptr<CToolEngine> m_Engine;
  std::unique_ptr<CScene> m_Scene;
};

TEST_F(CWaterSurfaceTest, ThePondMakesTheEffectAndTheNextFrameSteps) {
  ASSERT_TRUE(Start(D3DPS_VERSION(1, 4))) << m_Log;
  EXPECT_EQ(g_WaterFx, nullptr);
  ASSERT_TRUE(AddPond()) << m_Log;
  ASSERT_NE(g_WaterFx, nullptr) << m_Log;
  EXPECT_EQ(m_Log.find("Error"), std::string::npos) << m_Log;
  SWaterFx* w = g_WaterFx;
  const void* velocityTarget = CRecordingDevice::TopLevel(w->m_Targets[1]);

  // The first frame draws the pond; the effect had nothing asked of it yet.
  m_Device->ClearCalls();
  m_Scene->RenderFrameNow(16.0);
  EXPECT_EQ(DrawsWith("Water_NeighborForce.pso"), 0);
  EXPECT_GT(DrawsWith("Water_Bump_1-4.pso"), 0);  // the pond's own first stage
  EXPECT_EQ(g_WaterFxPending, 1);

  // The next frame steps before the camera draws: velocity, blur, normal map.
  m_Device->ClearCalls();
  m_Scene->RenderFrameNow(16.0);
  EXPECT_EQ(DrawsWith("Water_NeighborForce.pso"), 1);
  EXPECT_EQ(DrawsWith("Water_EqualWeight.pso"), 1);
  EXPECT_EQ(DrawsWith("Water_CreateNormalMap.pso"), 1);
  EXPECT_EQ(DrawsWith("Water_CreateBumpMap.pso"), 0);
  const std::vector<SRecordedCall> draws = m_Device->CallsOf(REC_DRAW);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].m_Object, velocityTarget);
  EXPECT_TRUE(draws[0].m_Evaluated);
  EXPECT_EQ(draws[0].m_Result, D3D_OK);
}

// Below 1.2 the bump map has its own target and pass.
TEST_F(CWaterSurfaceTest, AtPs11TheStepMakesTheBumpMapToo) {
  ASSERT_TRUE(Start(D3DPS_VERSION(1, 1))) << m_Log;
  ASSERT_TRUE(AddPond()) << m_Log;
  ASSERT_NE(g_WaterFx, nullptr) << m_Log;
  m_Scene->RenderFrameNow(16.0);
  m_Device->ClearCalls();
  m_Scene->RenderFrameNow(16.0);
  EXPECT_EQ(DrawsWith("Water_NeighborForce.pso"), 1);
  EXPECT_EQ(DrawsWith("Water_CreateBumpMap.pso"), 1);
  EXPECT_GT(DrawsWith("Water_Bump.pso"), 0);
}

// Without blur A and B change places each step, so "#WaterFxBump" shows
// another target every step: the pond must sample the one of its frame, not
// the one its shader was compiled with (which then holds the heights).
TEST_F(CWaterSurfaceTest, WithoutBlurThePondSamplesTheCurrentBumpTarget) {
  std::FILE* ini = std::fopen((m_Game + "/SpecialFx/WaterFx.Ini").c_str(), "wb");
  ASSERT_NE(ini, nullptr);
  std::fputs("[Water]\nBlurDist = 0\nTexWidth = 16\nTexHeight = 16\n", ini);
  std::fclose(ini);
  ASSERT_TRUE(Start(D3DPS_VERSION(1, 4))) << m_Log;
  ASSERT_TRUE(AddPond()) << m_Log;
  ASSERT_NE(g_WaterFx, nullptr) << m_Log;
  const SWaterFx* w = g_WaterFx;
  const std::vector<DWORD> bump = Tokens(m_Game + "/DxShaders/Water_Bump_1-4.pso");
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    m_Device->ClearCalls();
    m_Scene->RenderFrameNow(16.0);
    EXPECT_EQ(DrawsWith("Water_EqualWeight.pso"), 0);
    EXPECT_EQ(DrawsWith("Water_NeighborForce.pso"), frame == 0 ? 0 : 1);
    const void* current = w->m_Targets[w->m_BumpSlot];
    ASSERT_EQ(w->m_BumpPage->m_Bitmap.m_Texture, current);
    int draws = 0;
    for (const SRecordedCall& call : m_Device->CallsOf(REC_DRAW)) {
      if (!call.m_C || m_Device->PixelShaderTokens(call.m_C) != bump) continue;
      ++draws;
      EXPECT_EQ(call.m_Textures[0], current);
      for (const void* texture : call.m_Textures) EXPECT_NE(texture, w->m_Targets[w->m_StateA]);
    }
    EXPECT_GT(draws, 0);
  }
}

}  // namespace
