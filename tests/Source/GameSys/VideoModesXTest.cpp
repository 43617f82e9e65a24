// The video settings on the bundled game folder in a real window under an
// Xvfb of the test's own: the engine started windowed at 640 x 480, then
// changed through ApplyVideoSettings (1) to full screen at 800 x 600 and to a
// 1024 x 768 window. Each mode's F11 screenshot equals its golden, and the
// screen shows what the screenshot holds. A change the device refuses puts
// the saved settings back; a reset that cannot succeed ends the main loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <d3d8testhooks.h>
#include <plattest.h>

#include "BmpPixel.h"
#include "Dispx8.h"
#include "GameSys.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "TestDir.h"
#include "XwdPixel.h"

namespace {

bool s_SpokeToX = false;

}  // namespace

// The leak checker crashes at exit in a process that spoke to the X server.
extern "C" int __lsan_is_turned_off() { return s_SpokeToX ? 1 : 0; }

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/Source/GameSys/golden";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output";

// The picture: coloured panels in the 640 x 480 space, which every mode scales.
struct SPanel {
  float m_Rect[4];
  D3DCOLOR m_Colour;
};
const SPanel k_Panels[] = {
    {{40, 40, 280, 200}, 0xFFCC3322},
    {{360, 40, 600, 200}, 0xFF22AA44},
    {{40, 280, 600, 440}, 0xFF2244CC},
    {{300, 220, 340, 260}, 0xFFFFFFFF},
};

void DrawPanels() {
  g_Display->BeginDraw2D();
  for (const SPanel& panel : k_Panels) g_Display->DrawRect2D(panel.m_Rect, 1, panel.m_Colour);
  g_Display->EndDraw2D();
}

class CVideoModesXTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    if (!m_Video.Start()) GTEST_SKIP() << "no X display or no xwd";
    s_SpokeToX = true;
    PlatD3DResetTestHooks();
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The bundled settings, as a player finds them, in a window of 640 x 480.
    ASSERT_NE(ReadFile("Orvale.Ini").find("Width = 640"), std::string::npos);
    m_Title = "Orvale video modes " + std::to_string(getpid());
    WNDCLASSA wc{};
    wc.lpfnWndProc = EngineWindowHook;
    wc.lpszClassName = "Orvale Video Modes Test";
    RegisterClassA(&wc);
    g_MainWindow = CreateWindowExA(0, wc.lpszClassName, m_Title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_MainWindow, nullptr);
    g_GameSysIni = new CKelIni("Scripts\\GameSys.Ini");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->m_Parent = g_GameSysIni;
    g_MainIni->Reserve(8, 64);
    m_App = new CGameSys();
    Draw2DHook = DrawPanels;
    CaptureStdout();
    m_Started = EngineInit(nullptr, nullptr);
    if (m_Started) g_Moteur3D->Update();  // as the loading frame's: the device can render
    m_Log = GetCapturedStdout();
  }
  void TearDown() override {
    Draw2DHook = nullptr;
    delete m_App;
    m_App = nullptr;
    if (g_MainIni) g_MainIni->m_Parent = nullptr;
    while (g_DeviceList) delete g_DeviceList;
    delete g_GameSysIni;
    g_GameSysIni = nullptr;
    if (g_MainWindow) DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    PlatD3DResetTestHooks();
    Pump();
    m_Video.Stop();
    CTestDir::TearDown();
  }
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  void Apply(int window, int width, int height) {
    g_MainIni->SetNumber("Display", "Window", window);
    g_MainIni->SetNumber("Display", "Width", width);
    g_MainIni->SetNumber("Display", "Height", height);
    CaptureStdout();
    m_App->ApplyVideoSettings(1);
    m_Log = GetCapturedStdout();
    Pump();
  }
  // One frame of the framework, then what F11 saves.
  std::string FrameAndScreenshot() {
    std::remove("OV_000.Bmp");
    EXPECT_EQ(m_App->Frame(0), 1);
    EXPECT_EQ(g_Display->SaveScreenshot("OV_", 3), 1);
    return ReadFile("OV_000.Bmp");
  }
  void ExpectGolden(const std::string& shot, const std::string& name) {
    const std::string golden = ReadFile(std::string(k_Golden) + "/" + name + ".Bmp");
    if (shot != golden) {
      fs::create_directories(k_ShotFolder);
      fs::copy_file(m_WorkDir + "/OV_000.Bmp", std::string(k_ShotFolder) + "/" + name + ".Bmp",
                    fs::copy_options::overwrite_existing);
    }
    EXPECT_FALSE(golden.empty()) << "no golden " << name;
    EXPECT_TRUE(shot == golden) << "the screenshot differs from tests/Source/GameSys/golden/" << name
                                << ".Bmp; see " << k_ShotFolder;
  }
  // The screen shows the screenshot's panels and the black between them
  // (drawing frames on while the window is being mapped).
  void ExpectOnScreen(const std::string& shot, int width, int height) {
    const float scaleX = width / 640.0f, scaleY = height / 480.0f;
    struct {
      float x, y;
    } const points[] = {{160, 120}, {480, 120}, {320, 360}, {320, 240}, {320, 20}, {20, 470}};
    for (const auto& p : points) {
      const int x = static_cast<int>(p.x * scaleX), y = static_cast<int>(p.y * scaleY);
      const DWORD wanted = BmpPixel(shot, x, y);
      DWORD seen = 0xFFFFFFFF;
      for (int attempt = 0; attempt < 60; ++attempt) {
        Pump();
        m_App->Frame(0);
        if (XwdPixel(m_Title, x, y, &seen) && seen == wanted) break;
        usleep(50000);
      }
      EXPECT_EQ(seen, wanted) << std::hex << "at " << std::dec << x << ", " << y << " of " << width << " x "
                              << height;
    }
  }
  void ExpectMode(int windowed, int width, int height, const char* golden) {
    SCOPED_TRACE(golden);
    ASSERT_NE(g_Display->m_Device, nullptr) << m_Log;
    EXPECT_EQ(static_cast<int>(g_Display->m_Width), width) << m_Log;
    EXPECT_EQ(static_cast<int>(g_Display->m_Height), height);
    EXPECT_EQ((g_Display->m_CreationFlags & DISP_WINDOWED) != 0, windowed != 0);
    if (windowed) {
      RECT client{};
      GetClientRect(g_MainWindow, &client);
      EXPECT_EQ(client.right, width);
      EXPECT_EQ(client.bottom, height);
    }
    const std::string shot = FrameAndScreenshot();
    EXPECT_EQ(BmpPixel(shot, width / 4, height / 4), 0xCC3322u);
    ExpectGolden(shot, golden);
    if (windowed) ExpectOnScreen(shot, width, height);
  }

  CX11Video m_Video;  // before the window, so it outlives it
  CGameSys* m_App = nullptr;
  int m_Started = 0;
  std::string m_Log;
  std::string m_Title;
};

TEST_F(CVideoModesXTest, EachModeShowsTheSamePictureAtItsSize) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  ExpectMode(1, 640, 480, "video_window_640x480");
  Apply(0, 800, 600);
  ExpectMode(0, 800, 600, "video_fullscreen_800x600");
  Apply(1, 1024, 768);
  ExpectMode(1, 1024, 768, "video_window_1024x768");
  EXPECT_EQ(g_RenderPermission, 1);
  EXPECT_EQ(g_EngineState, 1);
}

TEST_F(CVideoModesXTest, AChangeTheDeviceRefusesGoesBackToTheSavedMode) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  // The full-screen device fails both ways (hardware, then software processing).
  PlatD3DTestHooks().m_FailCreations = 2;
  Apply(0, 800, 600);
  EXPECT_NE(m_Log.find("Disp->SVM Error: 5\n"), std::string::npos) << m_Log;
  EXPECT_EQ(g_MainIni->GetInt("Display", "Window", -1), 1) << "as the file holds it";
  EXPECT_EQ(g_MainIni->GetInt("Display", "Width", -1), 640);
  ExpectMode(1, 640, 480, "video_window_640x480");
}

TEST_F(CVideoModesXTest, AResetThatCannotSucceedEndsTheMainLoop) {
  ASSERT_EQ(m_Started, 1) << m_Log;
  PlatD3DLoseDevice(g_Display->m_Device);
  PlatD3DTestHooks().m_MaxBackBufferPixels = 64 * 64;
  int result = 1;
  CaptureStdout();
  for (int turn = 0; turn < 5 && result == 1; ++turn) result = PumpFrame(0, 1);
  m_Log = GetCapturedStdout();
  EXPECT_EQ(result, -1) << m_Log;
  EXPECT_EQ(g_EngineState, 0);
  EXPECT_NE(m_Log.find("Warning: can't Reset D3D Device !"), std::string::npos) << m_Log;
}

}  // namespace
