// The display set-up against the software device: the adapter, the first-run
// choice on slow and fast machines, the window on the work area, creation
// flags and vertex path per setting, texture limits, what is written back, the
// render settings and the mode change with its re-entrancy guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <d3d8.h>
#include <d3d8testhooks.h>
#include <plattest.h>

#include "Dispx8.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"
#include "KelFontEx.h"
#include "SpecialFx.h"
#include "SpriteBatch.h"
#include "Shader.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Fixture for tests that drive the engine through its globals. SetUp provides a reset software
// device and a main window; Start writes an ini and runs DisplayInit with its output kept in
// m_Log; the tests then compare globals, device state and settings with what they expect. Start
// does not remove the previous display, so loops over table rows empty g_DeviceList first, and
// TearDown puts the process-wide globals back for the next test.
class CDisplaySetupTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    WNDCLASSA wc{};
    wc.lpfnWndProc = SystemWndProc;
    wc.lpszClassName = "Orvale Display Setup Test";
    // The result is ignored because TearDown does not unregister the class: from the second test
    // in a process on, the name is already taken and CreateWindowExA finds the earlier
    // registration.
    RegisterClassA(&wc);
    g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with a
    // half-made fixture.
    ASSERT_NE(g_MainWindow, nullptr);
  }
  // The order matters: buffers and texture pages belong to the device, so they go before the
  // displays in g_DeviceList, and the window goes after the displays that draw into it. The list
  // loop ends because deleting a display moves the head of the list on.
  void TearDown() override {
    // What the engine's shut-down would release: the buffers a change made, the pages.
    ReleaseDeviceBuffers();
    DeleteTexturePages(0);
    while (g_DeviceList) delete g_DeviceList;
    delete g_MainIni;
    g_MainIni = nullptr;
    DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    // These globals outlive the test. A flag or hook left set would change what the next test's
    // DisplayInit decides.
    g_EngineFlags = 0;
    g_SpecialFxFlags = 0;
    g_EnlargeWindow = 0;
    g_SmoothTime = 0;
    g_AllowSleep = 1;
    FirstRunDisplayHook = nullptr;
    PlatTestSetFixedStep(0);
    PlatTestSetCpuMhz(0);
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  // A main ini from text, then DisplayInit. With room reserved, what the text
  // leaves out is a 320 x 240 window on a run after the first.
  bool Start(const std::string& ini, int width = 0, int height = 0, int useGivenSize = 0, bool room = true) {
    WriteFile("Orvale.Ini", ini);
    // The old settings go before the new ones are read, so nothing written back by an earlier row
    // reaches this one.
    delete g_MainIni;
    g_MainIni = new CKelIni("Orvale.Ini");
    if (room) {
      // Room must be reserved before SetNumber can add keys that the text did not have. It also
      // lets DisplayInit store its results, which most of these tests read back.
      g_MainIni->Reserve(8, 64);
      static const struct {
        const char *m_Section, *m_Key;
        int m_Value;
      } k_Defaults[] = {
          {"Display", "Window", 1}, {"Display", "Width", 320}, {"Display", "Height", 240}, {"3dEngine", "1stTime", 0}};
      // A key the text already gives keeps its value. "[Display]\nWindow = 0\n" stays full screen
      // and gains just Width 320, Height 240 and 1stTime 0.
      for (const auto& d : k_Defaults)
        if (!g_MainIni->FindEntry(d.m_Section, d.m_Key)) g_MainIni->SetNumber(d.m_Section, d.m_Key, d.m_Value);
    }
    CaptureStdout();
    // The result is held in a local so the capture is closed, and m_Log filled, on failure as
    // well. Tests of failing set-ups read the log after a false return.
    const bool ok = DisplayInit(width, height, useGivenSize);
    m_Log = GetCapturedStdout();
    return ok;
  }
  DWORD RenderState(D3DRENDERSTATETYPE state) const {
    // The odd starting value stays if the device writes nothing, so a failed read cannot pass for
    // a real state such as 0 or 1.
    DWORD value = 0xDEADBEEF;
    g_Display->m_Device->GetRenderState(state, &value);
    return value;
  }
  DWORD StageState(int stage, D3DTEXTURESTAGESTATETYPE state) const {
    DWORD value = 0xDEADBEEF;
    g_Display->m_Device->GetTextureStageState(static_cast<DWORD>(stage), state, &value);
    return value;
  }
  std::string IniText(const char* section, const char* key) const {
    char text[256];
    // The "(none)" default tells a missing key apart from one that is present but empty.
    g_MainIni->GetString(section, key, "(none)", text, sizeof text);
    return text;
  }

  std::string m_Log;
};

const char k_Windowed[] = "";

// The rows show the order of choice. A name matches whatever its case, so "orvale SOFTWARE
// renderer 3" gives adapter 2; an unknown name falls back to adapter 0. Auto2ndCard wins over a
// name, giving adapter 1 although the third is named, but falls back to 0 when there is no second
// adapter.
TEST_F(CDisplaySetupTest, TheAdapterIsTheNamedOneOrTheSecondWhenAskedAndThere) {
  struct {
    const char* m_Settings;
    UINT m_Adapters;
    int m_Expected;
    const char* m_Description;
  } const cases[] = {
      {"Device = NULL\n", 0, 0, "Orvale software renderer"},
      {"Device = Nobody's card\n", 3, 0, "Orvale software renderer"},
      {"Device = orvale SOFTWARE renderer 3\n", 3, 2, "Orvale software renderer 3"},
      {"Auto2ndCard = 1\n", 0, 0, "Orvale software renderer"},
      {"Auto2ndCard = 1\nDevice = Orvale software renderer 3\n", 3, 1, "Orvale software renderer 2"},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    // The hooks are not reset in this loop, so the count is set for each row. The rows with 0
    // still expect adapter 0: a count of 0 does not mean a machine without adapters.
    PlatD3DTestHooks().m_AdapterCount = c.m_Adapters;
    ASSERT_TRUE(Start(std::string(k_Windowed) + "[Display]\n" + c.m_Settings)) << c.m_Settings << m_Log;
    EXPECT_EQ(g_Display->m_Adapter, c.m_Expected) << c.m_Settings;
    EXPECT_NE(m_Log.find(std::string("\tDisplay Device: ") + c.m_Description + "\n"), std::string::npos) << m_Log;
    // What is stored is the name of the adapter taken, not the one asked for: "Nobody's card"
    // becomes "Orvale software renderer".
    EXPECT_EQ(IniText("Display", "Device"), c.m_Description) << "written back";
  }
}

// Clock speed picks the size and depth, and the device's abilities adjust the rest. 250 MHz
// without transform and lighting gives 512 x 384 x 16 with mirrors off, and 700 MHz gives 640 x
// 480. At 1500 MHz T&L is 2 with vertex shaders 1.1 and 1 without, and 3000 MHz goes no higher
// than 1500.
TEST_F(CDisplaySetupTest, AFirstRunChoosesTheModeByTheClockAndTheCaps) {
  struct {
    int m_Mhz;
    bool m_HwTnL;
    DWORD m_VertexShaders;
    int m_Width, m_Height, m_Bits, m_TnL, m_Mirror;
  } const cases[] = {
      {250, false, 0, 512, 384, 16, 1, 0},
      {700, false, 0, 640, 480, 16, 1, 1},
      {1500, true, D3DVS_VERSION(1, 1), 1024, 768, 32, 2, 1},
      {1500, true, 0, 1024, 768, 32, 1, 1},
      {3000, true, D3DVS_VERSION(1, 1), 1024, 768, 32, 2, 1},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    // The device transforms and lights; a row without it is a card that does not.
    if (!c.m_HwTnL) PlatD3DTestHooks().Caps(D3DDEVTYPE_HAL).m_RemoveDevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    PlatD3DTestHooks().Caps(D3DDEVTYPE_HAL).m_VertexShaderVersion = c.m_VertexShaders;
    SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
    // The device offers the first-run sizes in both 16 and 32 bits, so the outcome depends on the
    // choice and not on a missing mode. m_Modes needs space for twice the entries of
    // k_FirstRunModes.
    hooks.m_NumModes = 0;
    for (const auto& mode : k_FirstRunModes)
      for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        hooks.m_Modes[hooks.m_NumModes++] = {static_cast<UINT>(mode[0]), static_cast<UINT>(mode[1]), 60, format};
    // With the clock moving in fixed steps, the measured speed follows the value set on the next
    // line instead of the machine running the test.
    PlatTestSetFixedStep(10);
    PlatTestSetCpuMhz(c.m_Mhz);
    // A lambda can become a plain function pointer only if it captures nothing, so the hook hands
    // its values out through statics. They are zeroed for each row; a hook that did not run then
    // shows as 0 and not as the last row's size.
    static int s_HookWidth, s_HookHeight;
    s_HookWidth = s_HookHeight = 0;
    FirstRunDisplayHook = [](int* width, int* height) {
      s_HookWidth = *width;
      s_HookHeight = *height;
    };
    // Full screen takes the size the choice wrote into the settings.
    ASSERT_TRUE(Start("[Display]\nWindow = 0\n[3dEngine]\n1stTime = 1\n")) << m_Log;
    const std::string what = std::to_string(c.m_Mhz) + " MHz";
    // The speed is measured, not copied, so a difference of up to 2 MHz is accepted.
    EXPECT_NEAR(g_CpuMhz, c.m_Mhz, 2) << what;
    EXPECT_EQ(s_HookWidth, c.m_Width) << what;
    EXPECT_EQ(s_HookHeight, c.m_Height) << what;
    EXPECT_EQ(g_MainIni->GetInt("Display", "Width", 0), c.m_Width) << what;
    EXPECT_EQ(g_MainIni->GetInt("Display", "Height", 0), c.m_Height) << what;
    EXPECT_EQ(g_MainIni->GetInt("Display", "Bits", 0), c.m_Bits) << what;
    EXPECT_EQ(g_MainIni->GetInt("3dEngine", "T&L", 0), c.m_TnL) << what;
    EXPECT_EQ(g_MainIni->GetInt("SpecialFx", "Mirror", -1), c.m_Mirror) << what;
    // The choice clears its own request, so the next start keeps these settings. The default of -1
    // makes a missing key fail too.
    EXPECT_EQ(g_MainIni->GetInt("3dEngine", "1stTime", -1), 0) << what;
    EXPECT_EQ(static_cast<int>(g_Display->m_Width), c.m_Width) << what;
    EXPECT_EQ(g_Display->m_Bits, c.m_Bits) << what;
    FirstRunDisplayHook = nullptr;
  }
}

TEST_F(CDisplaySetupTest, AFirstRunWithoutRoomInTheSettingsLeavesThemAlone) {
  PlatTestSetFixedStep(10);
  PlatTestSetCpuMhz(250);
  // The last argument skips both Reserve and the defaults, so the settings hold just the two keys
  // of the text. The sizes of 0 leave the size to the first-run choice.
  ASSERT_TRUE(Start("[Display]\nWindow = 1\n[3dEngine]\n1stTime = 1\n", 0, 0, 0, false)) << m_Log;
  // 250 MHz is the first row, raised one by the device's transform and lighting.
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 640) << "the window takes the chosen size";
  // With no place to store the result the request stays at 1, so the choice would be made again on
  // the next start.
  EXPECT_EQ(g_MainIni->GetInt("3dEngine", "1stTime", -1), 1);
  EXPECT_EQ(IniText("Display", "Width"), "(none)");
  EXPECT_EQ(IniText("Display", "Device"), "(none)");
}

TEST_F(CDisplaySetupTest, AWindowLargerThanTheWorkAreaFillsItFromItsOrigin) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  // A first creation places the window; the set-up itself then sizes it.
  for (int enlarge = 0; enlarge < 2; ++enlarge) {
    while (g_DeviceList) delete g_DeviceList;
    // With 0 the window is placed by the creation of the display, with 1 by the set-up's own
    // sizing. Both must end in the same rectangle.
    g_EnlargeWindow = enlarge;
    // The request is too large in both directions. On a work area of 1280 x 740 it would be 1304 x
    // 808, and the outer window, frame included, must come out as 1280 x 740.
    ASSERT_TRUE(Start(std::string(k_Windowed), workWidth + 24, workHeight + 68, 1)) << m_Log;
    RECT window{};
    GetWindowRect(g_MainWindow, &window);
    EXPECT_EQ(window.left, work.left) << "EnlargeWindow " << enlarge;
    EXPECT_EQ(window.top, work.top);
    EXPECT_EQ(window.right - window.left, workWidth);
    EXPECT_EQ(window.bottom - window.top, workHeight);
  }
  // One that fits sits a quarter of the free space from the corner.
  while (g_DeviceList) delete g_DeviceList;
  g_EnlargeWindow = 1;
  ASSERT_TRUE(Start(std::string(k_Windowed), 400, 300, 1)) << m_Log;
  RECT window{}, client{};
  GetWindowRect(g_MainWindow, &window);
  GetClientRect(g_MainWindow, &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
  // The free space is counted from the client size, not the outer one, and divided as integers: a
  // work area 1280 wide gives (1280 - 400) / 4 = 220 from its left edge.
  EXPECT_EQ(window.left, work.left + (workWidth - 400) / 4);
  EXPECT_EQ(window.top, work.top + (workHeight - 300) / 4);
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 400);
}

// The rows differ by few settings, so the bits can be read off by comparison. The depth buffer, on
// when ZBuffer is left out, adds 0x2010 to 0x21; a window adds 0x84; HwSupport 0 adds 0x400, and
// so does -3. The last row is 0x21 + 0x84, plus 0x1800 for VSync and BackBufLockable together.
TEST_F(CDisplaySetupTest, TheCreationFlagsFollowTheSettings) {
  struct {
    const char* m_Settings;
    int m_Flags;
  } const cases[] = {
      {"[Display]\nWindow = 0\n[3dEngine]\nZBuffer = 0\n", 0x21},
      {"[Display]\nWindow = 0\n", 0x2031},
      {"[Display]\nWindow = 1\n", 0x20B5},
      {"[Display]\nWindow = 0\nNoHard = 1\n[3dEngine]\nHwSupport = 2\n", 0x2271},
      {"[Display]\nWindow = 0\n[3dEngine]\nHwSupport = 0\n", 0x2431},
      {"[Display]\nWindow = 0\n[3dEngine]\nHwSupport = -3\n", 0x2431},
      {"[Display]\nWindow = 1\nVSync = 1\n[3dEngine]\nZBuffer = 0\nBackBufLockable = 1\n", 0x18A5},
  };
  for (const auto& c : cases) {
    WriteFile("Orvale.Ini", c.m_Settings);
    delete g_MainIni;
    g_MainIni = new CKelIni("Orvale.Ini");
    // DisplayInit does not run here, so the test sets the window state itself before asking for
    // the flags. Keys left out of a row get the engine's own defaults, not those of Start.
    g_Windowed = g_MainIni->GetInt("Display", "Window", 1) != 0;
    EXPECT_EQ(DisplayCreationFlags(), c.m_Flags) << c.m_Settings;
  }
  // TearDown does not reset this one.
  g_Windowed = 0;
}

// T&L 2 needs vertex shaders 1.1 and otherwise ends on the path of T&L 1, 0x1500000. With NoHard
// the reference device's version counts: shaders on the HAL alone give 0x1500000, on REF
// 0x1100000. Pixel shaders 1.1 add 0x2000000 in the T&L 1 row that has them, while version 1.0 in
// the last row adds nothing.
TEST_F(CDisplaySetupTest, TheVertexPathFollowsTheSettingAndTheDevice) {
  struct {
    const char* m_Settings;
    DWORD m_HalVs, m_RefVs, m_Ps;
    DWORD m_Path;
  } const cases[] = {
      {"[3dEngine]\nT&L = 0\n", 0, 0, 0, 0x800000},
      {"[3dEngine]\nT&L = 1\nHwSupport = 0\n", 0, 0, 0, 0x1500000},
      {"[3dEngine]\nT&L = 1\nHwSupport = 1\n", 0, 0, 0, 0x1500000},
      {"[3dEngine]\nT&L = 1\nHwSupport = 2\n", 0, 0, 0, 0x1900000},
      {"[3dEngine]\nT&L = 2\nHwSupport = 1\n", 0, 0, 0, 0x1500000},
      {"[3dEngine]\nT&L = 2\nHwSupport = 1\n", D3DVS_VERSION(1, 1), 0, 0, 0x300000},
      {"[3dEngine]\nT&L = 1\nHwSupport = 1\n", D3DVS_VERSION(1, 1), 0, D3DPS_VERSION(1, 1), 0x3100000},
      {"[3dEngine]\nT&L = 1\n[Display]\nNoHard = 1\n", D3DVS_VERSION(1, 1), 0, 0, 0x1500000},
      {"[3dEngine]\nT&L = 1\n[Display]\nNoHard = 1\n", 0, D3DVS_VERSION(1, 1), 0, 0x1100000},
      {"[3dEngine]\nT&L = 2\n[Display]\nNoHard = 1\n", 0, D3DVS_VERSION(1, 1), 0, 0x300000},
      {"[3dEngine]\nT&L = 2\nHwSupport = 1\n", D3DVS_VERSION(1, 1), 0, D3DPS_VERSION(1, 0), 0x300000},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    PlatD3DTestHooks().Caps(D3DDEVTYPE_HAL).m_VertexShaderVersion = c.m_HalVs;
    // REF runs vs.1.1 of its own; a row's 0 is a reference device without them.
    PlatD3DTestHooks().Caps(D3DDEVTYPE_REF).m_VertexShaderVersion = c.m_RefVs ? c.m_RefVs : D3DVS_VERSION(0, 0);
    PlatD3DTestHooks().Caps(D3DDEVTYPE_HAL).m_PixelShaderVersion = c.m_Ps;
    g_EngineFlags = ENGINE_VERTEX_PATH;  // the set-up clears what the last one chose
    ASSERT_TRUE(Start(std::string(k_Windowed) + c.m_Settings)) << c.m_Settings << m_Log;
    EXPECT_EQ(g_EngineFlags & ENGINE_VERTEX_PATH, c.m_Path) << c.m_Settings << " vs " << std::hex << c.m_HalVs;
    EXPECT_EQ(g_EngineState, 1);
    // Each row makes a new display, so the text and sprite hooks must have been attached again.
    EXPECT_EQ(g_Display->m_PrintHook, &PrintTextCallback);
    EXPECT_EQ(g_Display->m_FlushHook, &FlushSpriteBatch);
  }
}

// The settings end up with what was obtained, not what was asked. HwSupport 1 becomes 0 when the
// device refuses hardware vertex processing, MultiSample -3 or a missing one becomes 1, and a
// request for 100 Hz becomes 75, the rate of the only 800 x 600 mode on offer.
TEST_F(CDisplaySetupTest, WhatTheDeviceGaveIsWrittenBack) {
  // The reference is taken once and used after later resets, so PlatD3DResetTestHooks has to clear
  // the hooks in place.
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  struct {
    const char* m_Settings;
    bool m_RefuseHardware;
    int m_HwSupport;
    int m_Refresh;  // 0: the desktop's
  } const cases[] = {
      {"[3dEngine]\nHwSupport = 0\n[Display]\nMultiSample = -3\n", false, 0, 0},
      {"[3dEngine]\nHwSupport = 1\n", false, 1, 0},
      {"[3dEngine]\nHwSupport = 2\n", false, 2, 0},
      {"[3dEngine]\nHwSupport = 1\n", true, 0, 0},
      {"[Display]\nWindow = 0\nWidth = 800\nHeight = 600\nBits = 32\nRefreshRate = 100\n", false, 1, 75},
  };
  D3DDISPLAYMODE desktop{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Settings);
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    hooks.m_RefuseHardwareVertexProcessing = c.m_RefuseHardware;
    hooks.m_NumModes = 2;
    // No mode runs at the desktop's rate, so a window's rate shows where it came from.
    hooks.m_Modes[0] = {640, 480, 85, D3DFMT_X8R8G8B8};
    hooks.m_Modes[1] = {800, 600, 75, D3DFMT_X8R8G8B8};
    ASSERT_TRUE(Start(std::string(k_Windowed) + c.m_Settings)) << c.m_Settings << m_Log;
    g_Display->m_D3D->GetAdapterDisplayMode(0, &desktop);
    // If the desktop ran at 85 Hz, a window's rate could not be told from that of the first mode,
    // and the check below would prove nothing.
    ASSERT_NE(desktop.RefreshRate, 85u);
    EXPECT_EQ(g_MainIni->GetInt("3dEngine", "HwSupport", -1), c.m_HwSupport) << c.m_Settings;
    EXPECT_EQ(g_MainIni->GetInt("Display", "MultiSample", -1), 1) << c.m_Settings;
    EXPECT_EQ(g_MainIni->GetInt("Display", "RefreshRate", -1),
              c.m_Refresh ? c.m_Refresh : static_cast<int>(desktop.RefreshRate))
        << c.m_Settings;
  }
}

// With NoWideSurface each side is limited to the largest power of two that fits the screen, then
// to the device's maximum. 800 x 600 gives 512 x 512, 300 x 700 gives 256 x 512, and 640 x 480 on
// a device limited to 256 gives 256 x 256.
TEST_F(CDisplaySetupTest, NarrowSurfacesLimitTexturesToTheScreen) {
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  struct {
    int m_NoWide, m_Width, m_Height;
    UINT m_DeviceMax;
    float m_MaxWidth, m_MaxHeight;
  } const cases[] = {
      {0, 800, 600, 2048, 2048, 2048},
      {1, 800, 600, 2048, 512, 512},
      {1, 640, 480, 256, 256, 256},
      {1, 300, 700, 2048, 256, 512},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    hooks.m_MaxTextureSize = c.m_DeviceMax;
    char settings[160];
    std::snprintf(settings, sizeof settings, "[3dEngine]\nNoWideSurface = %d\n", c.m_NoWide);
    ASSERT_TRUE(Start(std::string(k_Windowed) + settings, c.m_Width, c.m_Height, 1)) << m_Log;
    const std::string what = std::to_string(c.m_Width) + " x " + std::to_string(c.m_Height);
    EXPECT_EQ(g_MaxTextureWidth, c.m_MaxWidth) << what;
    EXPECT_EQ(g_MaxTextureHeight, c.m_MaxHeight) << what;
    char line[96];
    std::snprintf(line, sizeof line, "\tMax Texture Size, for this video mode: (%.0f, %.0f) \n", c.m_MaxWidth,
                  c.m_MaxHeight);
    // Comparing the two conditions checks both ways: the line must be there with the setting and
    // absent without it.
    EXPECT_EQ(m_Log.find(line) != std::string::npos, c.m_NoWide != 0) << m_Log;
  }
}

// A setting of -1 follows the back buffer, so 32 bits give 1 and 16 bits give 0. A setting of 0 or
// 1 wins over the depth, as in the third row, where 16 bits still give 1.
TEST_F(CDisplaySetupTest, TexturesFollowTheBackBufferUnlessSet) {
  struct {
    int m_Window, m_Bits, m_Setting, m_Expected;
  } const cases[] = {
      {0, 32, -1, 1}, {0, 16, -1, 0}, {0, 16, 1, 1}, {0, 32, 0, 0},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    char settings[160];
    std::snprintf(settings, sizeof settings,
                  "[Display]\nWindow = %d\nWidth = 640\nHeight = 480\nBits = %d\n[3dEngine]\n1stTime = 0\n"
                  "Textures32bits = %d\n",
                  c.m_Window, c.m_Bits, c.m_Setting);
    ASSERT_TRUE(Start(settings)) << m_Log;
    EXPECT_EQ(g_Textures32, c.m_Expected) << settings;
  }
}

// A colour format without alpha gives 0x4000, one with alpha 0x8000, and P8 0x2000 if Allow8bT
// permits; the fifth row has all three, 0xE000. P8 alone with Allow8bT 0 still succeeds with no
// flags, whereas L8 alone makes the set-up fail.
TEST_F(CDisplaySetupTest, TheTextureFormatsGiveTheirEngineFlags) {
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  struct {
    std::vector<D3DFORMAT> m_Formats;
    int m_Allow8Bit;
    bool m_Ok;
    DWORD m_Flags;
  } const cases[] = {
      {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, 1, true, 0xC000},
      {{D3DFMT_R5G6B5}, 1, true, 0x4000},
      {{D3DFMT_P8}, 1, true, 0x2000},
      {{D3DFMT_P8}, 0, true, 0x0},
      {{D3DFMT_P8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4}, 1, true, 0xE000},
      {{D3DFMT_L8}, 1, false, 0x0},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    hooks.m_NumTextureFormats = static_cast<int>(c.m_Formats.size());
    for (size_t i = 0; i < c.m_Formats.size(); ++i) hooks.m_TextureFormats[i] = c.m_Formats[i];
    // The flags stay from the case before: each set-up decides them anew.
    char settings[64];
    std::snprintf(settings, sizeof settings, "[3dEngine]\nAllow8bT = %d\n", c.m_Allow8Bit);
    const std::string what = std::to_string(c.m_Formats.size()) + " formats, first " +
                             std::to_string(c.m_Formats[0]) + ", Allow8bT " + std::to_string(c.m_Allow8Bit);
    EXPECT_EQ(Start(settings), c.m_Ok) << what << m_Log;
    // This is checked after a failure as well: the L8 row starts with 0xE000 left by the row
    // before and must end with none of the three flags.
    EXPECT_EQ(g_EngineFlags & (ENGINE_PAL8_TEXTURES | ENGINE_TRUE_COLOUR_FORMAT | ENGINE_ALPHA_FORMAT), c.m_Flags)
        << what;
    EXPECT_EQ(m_Log.find("Error: Device doesn't have good texture format !!!\n") != std::string::npos, !c.m_Ok)
        << what << m_Log;
  }
}

// When there is no Direct3D object the set-up ends before a device is tried, and the state is -1,
// not the 0 that a failed mode change leaves.
TEST_F(CDisplaySetupTest, WithoutDirect3DNoDisplayIsMade) {
  PlatD3DTestHooks().m_NoDirect3D = true;
  EXPECT_FALSE(Start(k_Windowed));
  EXPECT_NE(m_Log.find("Err_DisStatus: 1\n"), std::string::npos) << m_Log;
  EXPECT_EQ(g_EngineState, -1);
}

// Here Direct3D exists but refuses to create the device. The log line differs from the one above,
// but the engine state is the same.
TEST_F(CDisplaySetupTest, AFailedCreationIsReported) {
  PlatD3DTestHooks().m_FailCreations = 4;
  EXPECT_FALSE(Start(k_Windowed));
  EXPECT_NE(m_Log.find("Disp->SVM Error: 5\n"), std::string::npos) << m_Log;
  EXPECT_EQ(g_EngineState, -1);
}

// The sign and the size of the setting act separately. Any non-zero value sets ENGINE_FOG, only a
// positive one enables fog on the device, and the magnitude picks the mode: 2 exponential, 3
// squared exponential, and the rest of the rows linear. So -2 sets the flag and the EXP mode but
// leaves FOGENABLE at 0.
TEST_F(CDisplaySetupTest, FogIsConfiguredOnTheDeviceOnlyWhenPositive) {
  ASSERT_TRUE(Start(k_Windowed)) << m_Log;
  WriteFile("kel.ini", "[KelPrint]\r\nVerbose=1\r\n");  // the fog lines go through the log, here to stdout
  KelPrintReset();
  struct {
    int m_Fog;
    bool m_Flag;
    DWORD m_Enable, m_Mode;
    const char* m_Line;
  } const cases[] = {
      {1, true, 1, D3DFOG_LINEAR, "\tLinear Fog On\n"}, {-2, true, 0, D3DFOG_EXP, "\tExp Fog On\n"},
      {3, true, 1, D3DFOG_EXP2, "\tExp2 Fog On\n"},     {0, false, 0, D3DFOG_LINEAR, "\tLinear Fog On\n"},
      {-7, true, 0, D3DFOG_LINEAR, "\tLinear Fog On\n"},
  };
  for (const auto& c : cases) {
    // SetDefaultRenderStates reads the setting on each call, so one display serves all the rows.
    g_MainIni->SetNumber("Display", "Fog", c.m_Fog);
    CaptureStdout();
    SetDefaultRenderStates();
    const std::string log = GetCapturedStdout();
    EXPECT_EQ((g_EngineFlags & ENGINE_FOG) != 0, c.m_Flag) << "Fog " << c.m_Fog;
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), c.m_Enable) << "Fog " << c.m_Fog;
    EXPECT_EQ(RenderState(D3DRS_FOGTABLEMODE), c.m_Mode) << "Fog " << c.m_Fog;
    EXPECT_NE(log.find(c.m_Line), std::string::npos) << log;
  }
  // The file goes first and the log is reset after it, so the verbose setting does not carry over
  // into later tests.
  std::remove("kel.ini");
  KelPrintReset();
}

// Draws a white quad with linear fog enabled but no start or end set by the test, then reads one
// pixel back. BackBufLockable is needed because a back buffer can be locked only if it was created
// that way.
TEST_F(CDisplaySetupTest, LinearFogWithoutARangeDrawsNoFog) {
  ASSERT_TRUE(Start("[3dEngine]\nBackBufLockable = 1\n")) << m_Log;
  g_MainIni->SetNumber("Display", "Fog", 1);
  SetDefaultRenderStates();
  ASSERT_EQ(RenderState(D3DRS_FOGENABLE), 1u);
  IDirect3DDevice8* device = g_Display->m_Device;
  // Depth test, lighting and texture are switched off and stage 0 passes the vertex colour
  // straight through, leaving fog as the thing that could change the white.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  struct {
    float x, y, z, rhw;
    D3DCOLOR colour;
  } const quad[4] = {{0, 0, 0.9f, 0.1f, 0xFFFFFFFF},
                     {64, 0, 0.9f, 0.1f, 0xFFFFFFFF},
                     {0, 64, 0.9f, 0.1f, 0xFFFFFFFF},
                     {64, 64, 0.9f, 0.1f, 0xFFFFFFFF}};
  // The blue background separates the outcomes: blue means the quad was not drawn, black means it
  // was fogged away.
  g_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, nullptr);
  device->BeginScene();
  IDirect3DVertexBuffer8* buffer = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                       D3DPOOL_MANAGED, &buffer),
            D3D_OK);
  BYTE* bytes = nullptr;
  ASSERT_EQ(buffer->Lock(0, sizeof quad, &bytes, 0), D3D_OK);
  std::memcpy(bytes, quad, sizeof quad);
  buffer->Unlock();
  // In Direct3D 8 a vertex format code passed here selects the fixed pipeline. XYZRHW vertices are
  // already in screen coordinates, so the quad covers pixels 0 to 63 whatever the matrices are.
  device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetStreamSource(0, buffer, sizeof quad[0]);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  device->EndScene();
  // The device holds its own reference to a bound buffer, so it is unbound before the test gives
  // up its own.
  device->SetStreamSource(0, nullptr, 0);
  buffer->Release();
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  // Pitch is the length of a row in bytes and can be more than the visible width, so the step to
  // row 20 uses it. Pixel (20, 20) lies well inside the quad.
  const BYTE* row = static_cast<const BYTE*>(locked.pBits) + 20 * locked.Pitch;
  DWORD pixel = 0;
  // The unused top byte of a 32-bit pixel is undefined and is masked off. In 16 bits full white is
  // 0xFFFF and is mapped to the same 0xFFFFFF; another value is kept as it is and fails the
  // comparison.
  if (desc.Format == D3DFMT_X8R8G8B8) pixel = reinterpret_cast<const DWORD*>(row)[20] & 0xFFFFFF;
  else pixel = reinterpret_cast<const WORD*>(row)[20] == 0xFFFF ? 0xFFFFFF : reinterpret_cast<const WORD*>(row)[20];
  back->UnlockRect();
  back->Release();
  EXPECT_EQ(pixel, 0xFFFFFFu) << "white, not the black fog colour";
}

// The level is held between 1 and the device's maximum: 4 on a device with 2 gives 2, and -5 gives
// 1. Above 1, filters below 3 (anisotropic) are raised to it, so BlurMax 1 becomes 3 while BlurMin
// 4 stays. At 1, filters above 2 (linear) drop to 2.
TEST_F(CDisplaySetupTest, AnisotropyIsBoundByTheDeviceAndRaisesTheFilters) {
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  struct {
    DWORD m_DeviceMax;
    int m_Level, m_BlurMin, m_BlurMax;
    DWORD m_Anisotropy, m_Min, m_Mag;
  } const cases[] = {
      {2, 4, 2, 2, 2, 3, 3}, {2, 1, 3, 2, 1, 2, 2}, {8, 4, 4, 1, 4, 4, 3},
      {2, 0, 1, 3, 1, 1, 2}, {2, -5, 2, 2, 1, 2, 2},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    hooks.Caps(D3DDEVTYPE_HAL).m_MaxAnisotropy = c.m_DeviceMax;
    ASSERT_TRUE(Start(k_Windowed)) << m_Log;
    g_MainIni->SetNumber("Display", "AnisotropyLevel", c.m_Level);
    g_MainIni->SetNumber("Display", "BlurMin", c.m_BlurMin);
    g_MainIni->SetNumber("Display", "BlurMax", c.m_BlurMax);
    g_MainIni->SetNumber("Display", "MipFilter", 1);
    CaptureStdout();
    SetDefaultRenderStates();
    GetCapturedStdout();
    const std::string what = "level " + std::to_string(c.m_Level) + " min " + std::to_string(c.m_BlurMin);
    EXPECT_EQ(StageState(0, D3DTSS_MAXANISOTROPY), c.m_Anisotropy) << what;
    EXPECT_EQ(StageState(0, D3DTSS_MIPFILTER), 1u);
    // The filters must reach the first four stages alike. Stage 0's mip filter was checked above.
    for (int stage = 0; stage < 4; ++stage) {
      EXPECT_EQ(StageState(stage, D3DTSS_MINFILTER), c.m_Min) << what << " stage " << stage;
      EXPECT_EQ(StageState(stage, D3DTSS_MAGFILTER), c.m_Mag) << what << " stage " << stage;
      if (stage > 0) { EXPECT_EQ(StageState(stage, D3DTSS_MIPFILTER), 1u); }
    }
  }
}

// Mirror -1 adds 0x2 to the 0x1 of the other mirror settings. Water needs bump environment
// mapping, without which it gives nothing; Water 1 gives 0xC, and Water 2 gives 0x14 with pixel
// shaders 1.1. In the last row T&L 0 removes the mirror and brings Water 2 down to 0xC, even
// though the device could do more.
TEST_F(CDisplaySetupTest, TheEffectsFollowTheSettingsAndTheDevice) {
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  struct {
    const char* m_Settings;
    DWORD m_TextureOps, m_Ps;
    DWORD m_Fx;
  } const cases[] = {
      // The window has a stencil buffer: mirrors 1 use it.
      {"Mirror = 1\nWater = 0\n", 0, 0, 0x1},
      {"Mirror = -1\nWater = 0\n", 0, 0, 0x3},
      {"Mirror = 2\nWater = 0\n", 0, 0, 0x1},
      {"Mirror = 0\nWater = 1\n", 0, 0, 0x0},
      {"Mirror = 0\nWater = 1\n", D3DTEXOPCAPS_BUMPENVMAP, 0, 0xC},
      {"Mirror = 0\nWater = 2\n", D3DTEXOPCAPS_BUMPENVMAP, D3DPS_VERSION(1, 1), 0x14},
      {"Mirror = 0\nWater = 1\n", D3DTEXOPCAPS_BUMPENVMAP, D3DPS_VERSION(1, 1), 0xC},
      {"Mirror = 1\nWater = 2\n[3dEngine]\nT&L = 0\n", D3DTEXOPCAPS_BUMPENVMAP, D3DPS_VERSION(1, 1), 0xC},
  };
  for (const auto& c : cases) {
    while (g_DeviceList) delete g_DeviceList;
    PlatD3DResetTestHooks();
    hooks.Caps(D3DDEVTYPE_HAL).m_AddTextureOpCaps = c.m_TextureOps;
    hooks.Caps(D3DDEVTYPE_HAL).m_PixelShaderVersion = c.m_Ps;
    // The section header comes first, so a row's keys belong to SpecialFx until the row opens a
    // section of its own.
    ASSERT_TRUE(Start(std::string(k_Windowed) + "[SpecialFx]\n" + c.m_Settings)) << m_Log;
    CaptureStdout();
    SetDefaultRenderStates();
    GetCapturedStdout();
    EXPECT_EQ(g_SpecialFxFlags, c.m_Fx) << c.m_Settings;
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), (g_EngineFlags & ENGINE_HW_TNL) ? 1u : 0u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(RenderState(D3DRS_SHADEMODE), static_cast<DWORD>(D3DSHADE_FLAT));
  }
}

TEST_F(CDisplaySetupTest, AResetKeepsTheDeviceAndTakesTheNewSize) {
  ASSERT_TRUE(Start(k_Windowed)) << m_Log;
  IDirect3DDevice8* device = g_Display->m_Device;
  // A value the reset would not produce by itself, so the zeros checked below show that the stored
  // viewport was really cleared.
  for (float& edge : g_Viewport) edge = 9.0f;
  // A window's back buffer is its client area, which the user's drag has changed.
  RECT outer{0, 0, 400, 300};
  // SetWindowPos takes the outer size, so the wanted 400 x 300 client area is first widened by the
  // frame that the window's current style has.
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(g_MainWindow, GWL_STYLE)), FALSE, 0);
  SetWindowPos(g_MainWindow, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE);
  CaptureStdout();
  // A last argument of 1 asks for a reset that keeps the device; 0, used in the tests below,
  // rebuilds it.
  EXPECT_TRUE(ChangeDisplayMode(400, 300, 1));
  GetCapturedStdout();
  EXPECT_EQ(g_Display->m_Device, device);
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 400);
  EXPECT_EQ(g_EngineState, 1);
  for (float edge : g_Viewport) EXPECT_EQ(edge, 0.0f) << "the last viewport is forgotten";
  // 0 keeps the size.
  CaptureStdout();
  EXPECT_TRUE(ChangeDisplayMode(0, 0, 1));
  GetCapturedStdout();
  EXPECT_EQ(static_cast<int>(g_Display->m_Height), 300);
}

TEST_F(CDisplaySetupTest, AFailedResetOrRebuildLeavesTheEngineStopped) {
  ASSERT_TRUE(Start(k_Windowed)) << m_Log;
  // The limit is 10,000 pixels and 400 x 300 needs 120,000, so the reset is refused.
  PlatD3DTestHooks().m_MaxBackBufferPixels = 100 * 100;
  CaptureStdout();
  EXPECT_FALSE(ChangeDisplayMode(400, 300, 1));
  GetCapturedStdout();
  EXPECT_EQ(g_EngineState, 0);
  // The limit is lifted first, so the second failure comes from the refused creations alone.
  PlatD3DTestHooks().m_MaxBackBufferPixels = 0;
  PlatD3DTestHooks().m_FailCreations = 4;
  CaptureStdout();
  EXPECT_FALSE(ChangeDisplayMode(0, 0, 0));
  GetCapturedStdout();
  EXPECT_EQ(g_EngineState, 0);
  // The guard is free again: the next change runs.
  PlatD3DTestHooks().m_FailCreations = 0;
  CaptureStdout();
  EXPECT_TRUE(ChangeDisplayMode(0, 0, 0));
  GetCapturedStdout();
  EXPECT_EQ(g_EngineState, 1);
}

TEST_F(CDisplaySetupTest, AChangeCalledDuringAChangeDoesNothing) {
  ASSERT_TRUE(Start(k_Windowed)) << m_Log;
  // A rebuild runs the first-run choice, whose hook tries a reset of its own.
  static int s_InnerResult;
  static int s_InnerState;
  s_InnerResult = -1;
  // The hook runs in the middle of the outer change, which is the moment the guard has to cover.
  // It notes the engine state before trying a change of its own.
  FirstRunDisplayHook = [](int*, int*) {
    s_InnerState = g_EngineState;
    s_InnerResult = ChangeDisplayMode(100, 100, 1) ? 1 : 0;
  };
  // Both settings prepare the rebuild: 1stTime makes it go through the first-run choice and so
  // call the hook, and Window 0 makes it full screen.
  g_MainIni->SetNumber("3dEngine", "1stTime", 1);
  g_MainIni->SetNumber("Display", "Window", 0);
  CaptureStdout();
  EXPECT_TRUE(ChangeDisplayMode(0, 0, 0));
  const std::string log = GetCapturedStdout();
  // The start value of -1 would mean the hook did not run. The inner call reports success without
  // doing anything, which the missing reset line and the width other than 100 confirm.
  EXPECT_EQ(s_InnerResult, 1) << "true at once";
  EXPECT_EQ(s_InnerState, -1);
  EXPECT_EQ(log.find("Mode Reset to"), std::string::npos) << log;
  EXPECT_EQ(g_EngineState, 1);
  EXPECT_NE(static_cast<int>(g_Display->m_Width), 100);
}

TEST_F(CDisplaySetupTest, AFullScreenDisplayBecomesAWindowAgain) {
  ASSERT_TRUE(Start("[Display]\nWindow = 0\nWidth = 640\nHeight = 480\n[3dEngine]\n1stTime = 0\n")) << m_Log;
  // The style is WS_POPUP, WS_VISIBLE and WS_SYSMENU: no frame and no caption. The later
  // 0x10CF0000 is WS_VISIBLE with WS_OVERLAPPEDWINDOW, so the frame has come back.
  EXPECT_EQ(GetWindowLongA(g_MainWindow, GWL_STYLE), static_cast<LONG>(0x90080000));
  g_MainIni->SetNumber("Display", "Window", 1);
  g_MainIni->SetNumber("Display", "Width", 400);
  g_MainIni->SetNumber("Display", "Height", 300);
  g_EnlargeWindow = 1;
  CaptureStdout();
  EXPECT_TRUE(ChangeDisplayMode(0, 0, 0));
  const std::string log = GetCapturedStdout();
  // Created once full-size for the switch, once for the window's new size.
  size_t made = 0;
  // Counts the creations by their log lines; searching on from at + 1 keeps the same line from
  // being found twice.
  for (size_t at = log.find("Mode set to"); at != std::string::npos; at = log.find("Mode set to", at + 1)) ++made;
  EXPECT_EQ(made, 2u) << log;
  EXPECT_EQ(GetWindowLongA(g_MainWindow, GWL_STYLE), static_cast<LONG>(0x10CF0000));
  EXPECT_NE(g_Display->m_CreationFlags & DISP_WINDOWED, 0);
  RECT client{};
  GetClientRect(g_MainWindow, &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 400);
}

TEST_F(CDisplaySetupTest, AResetKeepsTheMirrorPageAndARebuildDropsItWithThePages) {
  ReleaseDeviceBuffers();  // an earlier test's, when one left them
  // Taken after the leftovers are released, so the comparison at the end counts just what this
  // test made.
  const int liveBefore = PlatD3DLiveObjects();
  ASSERT_TRUE(Start(k_Windowed)) << m_Log;
  CaptureStdout();
  ASSERT_TRUE(CreateTexturePages());
  LoadWhitePage();
  ASSERT_EQ(CreateMirrorTarget(), D3D_OK);
  // A copy of the pointer is kept because the rebuild clears g_MirrorPage, and the slot's
  // reference count is read after that.
  STexPage* const mirror = g_MirrorPage;
  ASSERT_NE(mirror, nullptr);
  // Direct3D 8 wants render targets released before a reset. The texture is therefore made anew
  // while the page stays in its slot, and the page's bitmap must point to the new texture.
  EXPECT_TRUE(ChangeDisplayMode(0, 0, 1));
  EXPECT_EQ(g_MirrorPage, mirror) << "the page stays";
  ASSERT_NE(g_MirrorTexture, nullptr) << "with a new target";
  EXPECT_EQ(mirror->m_Bitmap.m_Texture, g_MirrorTexture);
  EXPECT_TRUE(ChangeDisplayMode(0, 0, 0));
  GetCapturedStdout();
  EXPECT_EQ(g_MirrorPage, nullptr);
  EXPECT_EQ(g_MirrorTexture, nullptr);
  EXPECT_EQ(mirror->m_RefCount, 0) << "its slot is free";
  // The rebuild drops the old pages but loads the white one again, back in slot 0 with a single
  // reference.
  EXPECT_STREQ(g_TexturePages[0].m_Name, "#White");
  EXPECT_EQ(g_TexturePages[0].m_RefCount, 1);
  // What the engine's shut-down releases: the buffers the change made, the pages.
  ReleaseDeviceBuffers();
  DeleteTexturePages(0);
  while (g_DeviceList) delete g_DeviceList;
  EXPECT_EQ(PlatD3DLiveObjects(), liveBefore) << "no device object is left";
}

// The size is stored in one form for vertex shaders and as its reciprocal for the fixed path.
// Gaining shaders turns 0.25 into 1 / 0.25 = 4, and losing them turns 4 into 0.25. If the path is
// of the same kind as before the value stays, and 0 stays 0 instead of being divided.
TEST_F(CDisplaySetupTest, PointSpritesChangeFormWithTheVertexShaders) {
  ASSERT_TRUE(Start(k_Windowed)) << m_Log;
  struct {
    DWORD m_Flags;
    int m_Had;
    float m_Before, m_After;
  } const cases[] = {
      {ENGINE_HW_VERTEX_SHADERS, 0, 0.25f, 4.0f},
      {ENGINE_FIXED_TNL, 1, 4.0f, 0.25f},
      {ENGINE_HW_VERTEX_SHADERS, 1, 0.25f, 0.25f},
      {ENGINE_FIXED_TNL, 0, 0.25f, 0.25f},
      {ENGINE_HW_VERTEX_SHADERS, 0, 0.0f, 0.0f},
  };
  const DWORD saved = g_EngineFlags;
  SShader& shader = g_Shaders[3];
  for (const auto& c : cases) {
    InitShader(&shader);
    shader.m_PointSpriteSize = c.m_Before;
    // The shader is marked as in use and compiled, so that RebuildShaders meets it as a loaded
    // one.
    shader.m_RefCount = 1;
    shader.m_State = SHADER_COMPILED;
    // The old path bits are cleared before the row's are added, so just one path is in force.
    // m_Had tells RebuildShaders whether there were vertex shaders before.
    g_EngineFlags = (saved & ~ENGINE_VERTEX_PATH) | c.m_Flags;
    RebuildShaders(c.m_Had);
    EXPECT_FLOAT_EQ(shader.m_PointSpriteSize, c.m_After) << c.m_Before << " had " << c.m_Had;
  }
  // The slot and the flags are shared with the rest of the program, so both are put back before
  // the fixture's clean-up runs.
  InitShader(&shader);
  g_EngineFlags = saved;
}

}  // namespace
