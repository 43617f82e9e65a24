// The "3D Engine" device as the game relies on it: the display made from the
// settings and registered below it, and a lost display reset by its update.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include "Dispx8.h"
#include "EngineFiles.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "EngineWindowTest.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class CEngineDeviceTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    WriteFile("Orvale.Ini",
              "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nAllowResize = 1\n"
              "[3dEngine]\n1stTime = 0\nBackBufLockable = 1\nSmoothTime = 1\nAllowSleep = 3\n");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
    CaptureStdout();
    m_Started = EngineInit(nullptr, nullptr);
    m_Log = GetCapturedStdout();
  }

  int m_Started = 0;
  std::string m_Log;
};

TEST_F(CEngineDeviceTest, MakesTheDisplayFromTheSettings) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  ASSERT_NE(g_Display, nullptr);
  EXPECT_EQ(g_DisplayReady, 0);  // until the first update finds the device can render
  EXPECT_EQ(g_EngineState, 1);
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 320);
  EXPECT_EQ(static_cast<int>(g_Display->m_Height), 240);
  EXPECT_NE(g_Display->m_Params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 0u);
  EXPECT_EQ(g_SmoothTime, 1);
  EXPECT_EQ(g_AllowSleep, 3);
  // The list runs from the newest: the engine, registered after the display
  // so that it comes first, then the display.
  EXPECT_EQ(g_DeviceList, g_Moteur3D);
  EXPECT_STREQ(g_DeviceList->m_Name, "3D Engine");
  EXPECT_EQ(g_Moteur3D->NextDevice(), g_Display);
  // What the device gave is written back.
  EXPECT_EQ(g_MainIni->GetInt("Display", "MultiSample", 0), 1);
}

TEST_F(CEngineDeviceTest, ALostDisplayIsResetByTheUpdate) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  PlatD3DLoseDevice(g_Display->m_Device);
  EXPECT_EQ(g_Display->Present(), D3DERR_DEVICELOST);
  g_DisplayReady = 0;
  CaptureStdout();
  EXPECT_EQ(g_Moteur3D->Update(), 1);  // still lost: wait
  EXPECT_EQ(g_DisplayReady, 0);
  EXPECT_EQ(g_Moteur3D->Update(), 1);  // can be reset now
  EXPECT_EQ(g_DisplayReady, 0);
  EXPECT_EQ(g_Moteur3D->Update(), 1);  // reset: back to rendering
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(g_DisplayReady, 1);
  EXPECT_NE(log.find("\tInfo: DeviceLost\n\tInfo: DeviceNotReset\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tBack to rendering\n"), std::string::npos) << log;
  EXPECT_EQ(g_Display->Present(), D3D_OK);
}

TEST_F(CEngineDeviceTest, AResetThatFailsEndsTheMainLoop) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  IDirect3DTexture8* kept = nullptr;  // a default-pool object keeps Reset from working
  ASSERT_EQ(g_Display->m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &kept), D3D_OK);
  PlatD3DLoseDevice(g_Display->m_Device);
  g_DisplayReady = 0;
  CaptureStdout();
  g_Moteur3D->Update();
  EXPECT_EQ(g_Moteur3D->Update(), 0);
  GetCapturedStdout();
  EXPECT_EQ(g_EngineState, 0);
  kept->Release();
}

TEST_F(CEngineDeviceTest, AResizedWindowGetsABackBufferOfItsSize) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  RECT outer{0, 0, 400, 300};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(g_MainWindow, GWL_STYLE)), FALSE, 0);
  CaptureStdout();
  SetWindowPos(g_MainWindow, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE);
  PumpMessages();
  GetCapturedStdout();
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 400);
  EXPECT_EQ(static_cast<int>(g_Display->m_Height), 300);
  EXPECT_EQ(g_EngineState, 1);
}

}  // namespace
