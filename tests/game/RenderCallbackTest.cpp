// The game's 2D hook with DevMode on: the developer line it prints, with the
// font and place it prints it in, caught at the display's print hook.
#include "Game.h"

#include <gtest/gtest.h>

#include <string>

#include "Dispx8.h"
#include "GameVM.h"
#include "KelFontEx.h"
#include "KelIni.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "OvInterface.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// What reached the print hook, and the font and cursor it was printed with.
struct SPrinted {
  std::string m_Text;
  float m_X = -1.0f, m_Y = -1.0f;
  CKelFont m_Font;
};
SPrinted s_Printed;

int CatchPrint(const char* text) {
  s_Printed.m_Text += text;
  s_Printed.m_X = g_Display->m_TextX;
  s_Printed.m_Y = g_Display->m_TextY;
  s_Printed.m_Font = *g_Display->m_CurrentFont;
  return static_cast<int>(std::string(text).size()) + 1;
}

class CRenderCallbackTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
    g_MainIni->SetNumber("3dEngine", "DevMode", 1);
    g_DevMode = TrackIniEntry("3dEngine", "DevMode", 0);
    g_Display = &m_Display;
    m_Display.m_PrintHook = CatchPrint;
    g_HugeChars = new CKelFontEx(nullptr, 0x7F000000);
    CaptureStdout();
    g_OvInterface = new COvInterfaceEx(320, 200, 16001);
    GetCapturedStdout();
    // No menu open: the page is blitted (nothing without a device) and the
    // overlay puts "HugeChars" back, left-aligned.
    g_MenuState = -1;
    s_Printed = SPrinted();
  }
  void TearDown() override {
    delete g_OvInterface;
    g_OvInterface = nullptr;
    delete g_HugeChars;
    g_HugeChars = nullptr;
    g_Display = nullptr;
    UntrackIniEntries();
    delete g_MainIni;
    g_MainIni = nullptr;
    g_MenuState = -1;
    g_OverlayFlag = 0;
    g_FrameCounters = {};
    g_FrameRate = 0.0f;
    g_TimeScale = 1.0;
    CTestDir::TearDown();
  }

  CDispX8 m_Display{0};
};

TEST_F(CRenderCallbackTest, TheDeveloperLineShowsTheFramesCountersInHugeCharsAtTheTopLeft) {
  // 3 meshes drawn whole and 2 clipped, 120 faces of which 100 triangles reached the device.
  g_FrameCounters = {3, 2, 120, 7, 100};
  g_FrameRate = 29.97f;
  g_TimeScale = 1.5;
  g_OvInterface->m_Machine->m_Var[0xFF] = 42;
  m_Display.m_TextX = 300.0f;
  m_Display.m_TextY = 200.0f;
  struct SCase {
    int m_Overlay;
    D3DCOLOR m_Background;
  };
  for (const SCase& c : {SCase{1, 0x7F000000}, SCase{0, 0}}) {
    SCOPED_TRACE(c.m_Overlay);
    s_Printed = SPrinted();
    g_OverlayFlag = c.m_Overlay;
    g_HugeChars->m_Align = 2;  // as the loading screen may leave it
    RenderCallback();
    EXPECT_EQ(s_Printed.m_Text, "Poly: 120/100; 3um/2cm; Fps: 30.0; TimeS: 1.50, Var255: 42");
    EXPECT_EQ(s_Printed.m_X, 0.0f);
    EXPECT_EQ(s_Printed.m_Y, 0.0f);
    EXPECT_EQ(s_Printed.m_Font.m_Background, c.m_Background);
    EXPECT_EQ(s_Printed.m_Font.m_CellWidth, 8.0f);
    EXPECT_EQ(s_Printed.m_Font.m_CellHeight, 8.0f);
    EXPECT_EQ(s_Printed.m_Font.m_VerticalOffset, 0.0f);
    EXPECT_EQ(s_Printed.m_Font.m_Align, 0);
    EXPECT_EQ(m_Display.m_CurrentFont, g_HugeChars);
  }
}

TEST_F(CRenderCallbackTest, WithoutDevModeNothingIsPrinted) {
  g_MainIni->SetNumber("3dEngine", "DevMode", 0);
  RenderCallback();
  EXPECT_EQ(s_Printed.m_Text, "");
  EXPECT_EQ(m_Display.m_CurrentFont, g_HugeChars);
}

}  // namespace
