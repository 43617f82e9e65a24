// The framework's video settings and activation against a live display made
// by the engine device from the settings.
#include <gtest/gtest.h>

#include <d3d8testhooks.h>

#include "Dispx8.h"
#include "GameSys.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class CVideoSettingsTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    WriteFile("Orvale.Ini",
              "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nVSync = 0\n"
              "[3dEngine]\n1stTime = 0\nBackBufLockable = 1\nHwSupport = 0\n");
    WNDCLASSA wc{};
    wc.lpfnWndProc = SystemWndProc;
    wc.lpszClassName = "Orvale Video Test";
    RegisterClassA(&wc);
    g_MainWindow = CreateWindowExA(0, "Orvale Video Test", "Orvale Video Test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                   nullptr, nullptr, nullptr);
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
    m_App = new CGameSys();
    CaptureStdout();
    m_Started = EngineInit(nullptr, nullptr);
    m_Log = GetCapturedStdout();
  }
  void TearDown() override {
    delete m_App;
    while (g_DeviceList) delete g_DeviceList;
    DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  CGameSys* m_App = nullptr;
  int m_Started = 0;
  std::string m_Log;
};

TEST_F(CVideoSettingsTest, ChangingOnlyVSyncInAWindowKeepsTheDevice) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  IDirect3DDevice8* before = g_Display->m_Device;
  g_MainIni->SetNumber("Display", "VSync", 1);
  g_StepCounter = 5;
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(g_Display->m_Device, before) << log;
  EXPECT_EQ(log.find("Mode set to"), std::string::npos) << "no device was made";
  EXPECT_EQ(g_StepCounter, 0.0) << "the step clock starts again";
  EXPECT_EQ(g_RenderPermission, 1);
}

TEST_F(CVideoSettingsTest, ChangingTheVertexProcessingMakesANewDevice) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  g_MainIni->SetNumber("3dEngine", "HwSupport", 1);
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("Mode set to"), std::string::npos) << log;
  ASSERT_NE(g_Display->m_Device, nullptr);
  EXPECT_EQ(g_DisplayReady, 1);
}

TEST_F(CVideoSettingsTest, DeactivationStopsTheGameAndActivationRestartsIt) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  g_GameRunning = 1;
  EXPECT_EQ(m_App->Deactivate(), 1);
  EXPECT_EQ(g_GameRunning, 0);
  g_StepCounter = 3;
  EXPECT_EQ(m_App->Activate(), 1);
  EXPECT_EQ(g_GameRunning, 1);
  EXPECT_EQ(g_StepCounter, 0.0);
  g_GameRunning = 0;
}

}  // namespace
