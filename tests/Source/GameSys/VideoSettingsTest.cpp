// The framework's video settings and activation against a live display made
// by the engine device from the settings.
#include <gtest/gtest.h>

#include <string>

#include <d3d8testhooks.h>

#include "Dispx8.h"
#include "EngineFiles.h"
#include "FakeDirectInput.h"
#include "GameSys.h"
#include "KelIni.h"
#include "KelInput.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Brings the engine up through EngineInit in a small window, from an ini file written for the
// test, and checks what later changes to that ini do to the running display. A test edits entries
// of g_MainIni in memory, calls ApplyVideoSettings and then reads the captured log, g_Display and
// the engine's global flags. The log line "Mode set to" marks a new device, and an unchanged
// device pointer marks a kept one. Values carry over from one call to the next within a test, so
// the order of the cases in a table matters.
class CVideoSettingsTest : public CTestDir {
 protected:
  // The order counts: the ini file must exist before CKelIni opens it, and g_MainWindow and
  // g_MainIni must be set before EngineInit, which gets no window or ini as an argument. The
  // Direct3D hooks are reset first so that no mode list or failure count from an earlier test is
  // still in force.
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    // These values are the baseline the tests move away from: a change to VSync 1 or HwSupport 1
    // is a real change only because both start at 0 here.
    WriteFile("Orvale.Ini",
              "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nVSync = 0\n"
              "[3dEngine]\n1stTime = 0\nBackBufLockable = 1\nHwSupport = 0\n");
    PlaceReferenceVertexShader();
    WNDCLASSA wc{};
    wc.lpfnWndProc = SystemWndProc;
    wc.lpszClassName = "Orvale Video Test";
    RegisterClassA(&wc);
    g_MainWindow = CreateWindowExA(0, "Orvale Video Test", "Orvale Video Test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
    m_App = new CGameSys();
    CaptureStdout();
    // The result is stored, not asserted, so that each test can stop at its own first line and
    // print the start-up log with the failure.
    m_Started = EngineInit(nullptr, nullptr);
    if (m_Started) g_Moteur3D->Update();  // as the loading frame's: the device can render
    m_Log = GetCapturedStdout();
  }
  void TearDown() override {
    // Both are globals that outlive the fixture, and the render settings test leaves them at 1 and
    // 4. The loop below deletes the head of the device list until the list is empty, so it ends
    // only if a device's destructor unlinks it.
    g_SmoothTime = 0;
    g_AllowSleep = 1;
    delete m_App;
    while (g_DeviceList) delete g_DeviceList;
    DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  // Applies the settings and checks whether a device was made anew (the
  // display logs every new mode) or the same one kept.
  void ExpectApplied(bool newDevice, const std::string& what) {
    IDirect3DDevice8* before = g_Display->m_Device;
    CaptureStdout();
    m_App->ApplyVideoSettings(0);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(log.find("Mode set to") != std::string::npos, newDevice) << what << "\n" << log;
    // The pointer is compared only for a kept device. A new device may be allocated at the address
    // of the freed one, so an equal pointer would not prove that nothing was made.
    if (!newDevice) { EXPECT_EQ(g_Display->m_Device, before) << what; }
  }

  CGameSys* m_App = nullptr;
  // What EngineInit returned; the tests go on only when it is 1.
  int m_Started = 0;
  std::string m_Log;
};

TEST_F(CVideoSettingsTest, ChangingOnlyVSyncInAWindowKeepsTheDevice) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  IDirect3DDevice8* before = g_Display->m_Device;
  g_MainIni->SetNumber("Display", "VSync", 1);
  // Any value but 0 would do: it makes the restart of the clock visible below.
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
  // The ini file starts with HwSupport 0, so this changes how the device processes vertices, which
  // an existing Direct3D 8 device cannot switch to by a reset.
  g_MainIni->SetNumber("3dEngine", "HwSupport", 1);
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("Mode set to"), std::string::npos) << log;
  ASSERT_NE(g_Display->m_Device, nullptr);
  EXPECT_EQ(g_DisplayReady, 1);
}

TEST_F(CVideoSettingsTest, TheTransformPathAndTheTextureDepthAreKeptOrMadeAnew) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  // Textures32bits -1 follows the window's back buffer (the desktop's depth);
  // "T&L" 1 is hardware transform and lighting without vertex shaders.
  const int depth32 = g_Display->m_Bits == 32 ? 1 : 0;
  ASSERT_EQ(g_Textures32, depth32);
  ASSERT_NE(g_EngineFlags & ENGINE_HW_TNL, 0u);
  // The rows build on each other. The first two write out the values already in force: with a
  // 32-bit back buffer depth32 is 1, so Textures32bits goes from -1 to 1 and nothing changes in
  // effect. The third then writes 0 and the fourth switches T&L off, and each of these needs a new
  // device.
  struct {
    const char* m_Section;
    const char* m_Key;
    int m_Value;
    bool m_NewDevice;
  } const cases[] = {
      {"3dEngine", "Textures32bits", depth32, false},
      {"3dEngine", "T&L", 1, false},
      {"3dEngine", "Textures32bits", 1 - depth32, true},
      {"3dEngine", "T&L", 0, true},
  };
  for (const auto& c : cases) {
    g_MainIni->SetNumber(c.m_Section, c.m_Key, c.m_Value);
    ExpectApplied(c.m_NewDevice, std::string(c.m_Key) + " " + std::to_string(c.m_Value));
  }
  EXPECT_EQ(g_Textures32, 1 - depth32);
  EXPECT_EQ(g_EngineFlags & ENGINE_HW_TNL, 0u);
  EXPECT_NE(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS, 0u);
}

TEST_F(CVideoSettingsTest, ANewSizeNeedsANewModeOnlyInFullScreen) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  // The display is given exactly two full-screen modes, the two sizes that the full-screen rows
  // below ask for.
  hooks.m_NumModes = 2;
  hooks.m_Modes[0] = {640, 480, 60, D3DFMT_X8R8G8B8};
  hooks.m_Modes[1] = {800, 600, 60, D3DFMT_X8R8G8B8};
  // Traced from the 320 x 240 window: 400 x 300 in a window keeps the device, 640 x 480 full
  // screen makes one, the same mode again keeps it, and 800 x 600 makes another. The last row
  // keeps the size 800 x 600 but leaves full screen, and that alone needs a new device.
  struct {
    int m_Window;
    int m_Width, m_Height;
    bool m_NewDevice;
  } const cases[] = {
      {1, 400, 300, false}, {0, 640, 480, true}, {0, 640, 480, false}, {0, 800, 600, true}, {1, 800, 600, true},
  };
  for (const auto& c : cases) {
    g_MainIni->SetNumber("Display", "Window", c.m_Window);
    g_MainIni->SetNumber("Display", "Width", c.m_Width);
    g_MainIni->SetNumber("Display", "Height", c.m_Height);
    // Matches the listed modes, as D3DFMT_X8R8G8B8 takes 32 bits a pixel.
    g_MainIni->SetNumber("Display", "Bits", 32);
    ExpectApplied(c.m_NewDevice, std::to_string(c.m_Width) + " x " + std::to_string(c.m_Height) +
                                     (c.m_Window ? " in a window" : " full screen"));
    if (!c.m_Window) { EXPECT_EQ(static_cast<int>(g_Display->m_Width), c.m_Width); }
  }
}

TEST_F(CVideoSettingsTest, AKeptWindowTakesItsNewSizeInPlace) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  // From 320 x 240 the rows change both sides, then the height alone, then the width alone, so a
  // check that compares just one side would be caught.
  struct {
    int m_Width, m_Height;
  } const cases[] = {{400, 300}, {400, 200}, {256, 200}};
  for (const auto& c : cases) {
    IDirect3DDevice8* before = g_Display->m_Device;
    g_MainIni->SetNumber("Display", "Width", c.m_Width);
    g_MainIni->SetNumber("Display", "Height", c.m_Height);
    CaptureStdout();
    m_App->ApplyVideoSettings(0);
    const std::string log = GetCapturedStdout();
    const std::string what = std::to_string(c.m_Width) + " x " + std::to_string(c.m_Height);
    EXPECT_EQ(g_Display->m_Device, before) << what << "\n" << log;
    // "Mode Reset to" is the log of a device reset in place, unlike "Mode set to", which comes
    // with a new device.
    EXPECT_NE(log.find("Mode Reset to"), std::string::npos) << what << "\n" << log;
    RECT client{};
    GetClientRect(g_MainWindow, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, c.m_Width) << what;
    EXPECT_EQ(client.bottom, c.m_Height) << what;
    EXPECT_EQ(static_cast<int>(g_Display->m_Width), c.m_Width) << what;
    EXPECT_EQ(static_cast<int>(g_Display->m_Height), c.m_Height) << what;
    EXPECT_EQ(g_EngineState, 1);
  }
  // The same size again resets nothing.
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  EXPECT_EQ(GetCapturedStdout().find("Mode Reset to"), std::string::npos);
}

TEST_F(CVideoSettingsTest, TheModelsLevelFollowsTheEnginesTransformSwitch) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  // Without vertex shaders a level of 0 or more becomes -1, while -2 is already below that and
  // stays. With hardware transform the level is taken as it is.
  struct {
    DWORD m_Flags;
    int m_Level;
    int m_Expected;
  } const cases[] = {
      {ENGINE_HW_TNL | ENGINE_FIXED_TNL, 0, 0}, {ENGINE_HW_TNL | ENGINE_HW_VERTEX_SHADERS, 2, 2},
      {ENGINE_NO_VERTEX_SHADERS, 0, -1},        {ENGINE_NO_VERTEX_SHADERS, 1, -1},
      {ENGINE_NO_VERTEX_SHADERS, -2, -2},
  };
  // The flags are overwritten by hand, so the engine's own are put back before TearDown. The loop
  // uses EXPECT, which does not leave the test early, so the restoring line is reached after a
  // failed check too.
  const DWORD saved = g_EngineFlags;
  for (const auto& c : cases) {
    g_EngineFlags = c.m_Flags;
    g_MainIni->SetNumber("Game", "MeshLOD", c.m_Level);
    m_App->LoadModels();
    EXPECT_EQ(g_MeshLOD, c.m_Expected) << std::hex << c.m_Flags << " level " << c.m_Level;
    // The corrected level is also written back to the ini. The default 99 is no expected level, so
    // a missing entry would fail.
    EXPECT_EQ(g_MainIni->GetInt("Game", "MeshLOD", 99), c.m_Expected);
  }
  g_EngineFlags = saved;
}

TEST_F(CVideoSettingsTest, ANewDeviceTakesTheMouseAgainForTheWindowsMode) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  CFakeInputScope input;
  // Made while the fake input is in place, so the mouse's device is the one Last returns. It
  // starts non-exclusive, which makes the first row's exclusive level a change.
  CMouse* mouse = new CMouse(nullptr, "System Mouse", &GUID_SysMouse, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 8);
  AddDevice(mouse);
  CFakeInputDevice* fake = input.m_Input.Last();
  ASSERT_NE(fake, nullptr);
  // HwSupport flips in both rows, 0 to 1 and back to 0, only to force a new device each time;
  // GetMouse picks the expected level.
  struct {
    int m_GetMouse;
    int m_HwSupport;
    DWORD m_Level;
  } const cases[] = {
      {1, 1, DISCL_EXCLUSIVE | DISCL_FOREGROUND},
      {0, 0, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND},
  };
  for (const auto& c : cases) {
    g_MainIni->SetNumber("Game", "GetMouse", c.m_GetMouse);
    g_MainIni->SetNumber("3dEngine", "HwSupport", c.m_HwSupport);
    // Released first, so that m_Acquired can be true afterwards only if the mouse was taken again.
    fake->Unacquire();
    CaptureStdout();
    m_App->ApplyVideoSettings(0);
    GetCapturedStdout();
    EXPECT_EQ(fake->m_Coop, c.m_Level) << "GetMouse " << c.m_GetMouse;
    EXPECT_TRUE(fake->m_Acquired);
  }
  // A kept device leaves the mouse as it is.
  g_MainIni->SetNumber("Game", "GetMouse", 1);
  fake->Unacquire();
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  GetCapturedStdout();
  // GetMouse 1 gave the exclusive level in the first row. Here HwSupport is unchanged, no device
  // is made, and the level of the second row stays.
  EXPECT_EQ(fake->m_Coop, static_cast<DWORD>(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
  EXPECT_FALSE(fake->m_Acquired);
  // Deleted here because the fake input scope ends with this function, before TearDown empties the
  // device list.
  delete mouse;
}

TEST_F(CVideoSettingsTest, AKeptDeviceTakesTheNewRenderAndClippingSettings) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  g_MainIni->SetNumber("3dEngine", "T&L", 0);
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  GetCapturedStdout();
  ASSERT_EQ(g_EngineFlags & ENGINE_DO_NOT_CLIP, 0u);
  // Taken after the first apply, since switching T&L off makes a new device of its own.
  IDirect3DDevice8* before = g_Display->m_Device;
  g_MainIni->SetNumber("3dEngine", "DoNotClip", 1);
  g_MainIni->SetNumber("3dEngine", "AllowSleep", 4);
  g_MainIni->SetNumber("3dEngine", "SmoothTime", 1);
  CaptureStdout();
  m_App->ApplyVideoSettings(0);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(g_Display->m_Device, before) << log;
  EXPECT_NE(g_EngineFlags & ENGINE_DO_NOT_CLIP, 0u);
  EXPECT_EQ(g_AllowSleep, 4);
  EXPECT_EQ(g_SmoothTime, 1);
}

TEST_F(CVideoSettingsTest, AChangeTheDeviceRefusesFallsBackToTheSavedSettings) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  g_MainIni->SetNumber("3dEngine", "HwSupport", 1);
  g_MainIni->SetNumber("Display", "VSync", 1);
  // The HwSupport change needs a new device, and the next two attempts to create one fail. This
  // test passes 1 to ApplyVideoSettings where the others pass 0, and the in-memory entries end up
  // at the file's values again.
  PlatD3DTestHooks().m_FailCreations = 2;
  CaptureStdout();
  m_App->ApplyVideoSettings(1);
  const std::string log = GetCapturedStdout();
  ASSERT_NE(g_Display->m_Device, nullptr) << log;
  EXPECT_EQ(g_MainIni->GetInt("3dEngine", "HwSupport", -1), 0) << "as in the file";
  EXPECT_EQ(g_MainIni->GetInt("Display", "VSync", -1), 0);
  EXPECT_EQ(g_DisplayReady, 1);
  EXPECT_EQ(g_RenderPermission, 1);
}

TEST_F(CVideoSettingsTest, DeactivationStopsTheGameAndActivationRestartsIt) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  g_GameRunning = 1;
  EXPECT_EQ(m_App->Deactivate(), 1);
  EXPECT_EQ(g_GameRunning, 0);
  // A non-zero count shows that Activate restarts the step clock as well as the game.
  g_StepCounter = 3;
  EXPECT_EQ(m_App->Activate(), 1);
  EXPECT_EQ(g_GameRunning, 1);
  EXPECT_EQ(g_StepCounter, 0.0);
  g_GameRunning = 0;
}

}  // namespace
