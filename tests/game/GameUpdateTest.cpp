// The fixed-rate scheduler of the game's update, on a machine whose tasks are
// all stopped: each machine frame shows as one progress report.
#include "Game.h"

#include <gtest/gtest.h>

#include <d3d8testhooks.h>
#include <dinput.h>

#include <string>
#include <utility>
#include <vector>

#include "Dispx8.h"
#include "GameVM.h"
#include "GameVideo.h"
#include "KelIni.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "OvInterface.h"
#include "StoppedMachineSteps.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class CCountingInterface : public COvInterfaceEx {
 public:
  CCountingInterface() : COvInterfaceEx(320, 200, 16001) {}
  void ReportProgress(int part, int var0) override {
    ++m_Frames;
    m_Reports.push_back({part, var0});
    COvInterfaceEx::ReportProgress(part, var0);
  }
  int m_Frames = 0;
  std::vector<std::pair<int, int>> m_Reports;  // (part, var[0]) of every frame
};

class CGameUpdateTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
    m_Game = new CGame();
    CaptureStdout();
    m_Interface = new CCountingInterface();
    GetCapturedStdout();
    g_OvInterface = m_Interface;
    StartStoppedMachineSteps(m_Interface->m_Machine);
    g_MenuState = -1;
    g_DisplayReady = 1;
    SetPart(16002);
  }
  void TearDown() override {
    delete m_Game;  // deletes the interface
    g_OvInterface = nullptr;
    delete g_MainIni;
    g_MainIni = nullptr;
    g_DisplayReady = 0;
    g_GameRunning = 0;
    CTestDir::TearDown();
  }
  void SetPart(int part) { m_Interface->m_Machine->m_CurrentPart = static_cast<WORD>(part); }
  // One turn of `ms` milliseconds; the machine frames it ran.
  int Turn(double ms) {
    g_FrameTime += ms;
    const int before = m_Interface->m_Frames;
    m_Game->Update();
    return m_Interface->m_Frames - before;
  }

  CGame* m_Game = nullptr;
  CCountingInterface* m_Interface = nullptr;
};

TEST_F(CGameUpdateTest, ASteadyHundredMillisecondTurnRunsThreeStepsAtThirtyASecond) {
  Turn(10);   // off the step boundaries, where rounding decides
  Turn(100);  // the first step of a call runs ahead; from here on the count is steady
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Turn(100), 3) << "turn " << i;
}

TEST_F(CGameUpdateTest, AStallRunsSixStepsAndDropsTheBacklog) {
  Turn(33);
  EXPECT_EQ(Turn(1000), 6);
  EXPECT_EQ(g_StepCounter, 0.0);
  EXPECT_EQ(g_StepClockBase, g_FrameTime);
  EXPECT_LE(Turn(34), 2) << "nothing of the stall is made up";
}

TEST_F(CGameUpdateTest, SpeedBoostShortensStepsOutsideTheOpeningAndEndingParts) {
  g_MainIni->SetNumber("Game", "SpeedBoost", 2.0);
  struct {
    int m_Part, m_Steps;
  } const cases[] = {{16002, 30}, {16004, 30}, {16001, 15}, {16007, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Part);
    SetPart(c.m_Part);
    g_StepClockBase = g_FrameTime;
    g_StepCounter = 0.0;
    int steps = 0;
    for (int i = 0; i < 10; ++i) steps += Turn(50);
    EXPECT_NEAR(steps, c.m_Steps, 1);
  }
}

TEST_F(CGameUpdateTest, TheDisplayNotReadyOnlyRestartsTheStepClock) {
  g_DisplayReady = 0;
  EXPECT_EQ(Turn(500), 0);
  EXPECT_EQ(g_StepClockBase, g_FrameTime);
  g_DisplayReady = 1;
  EXPECT_EQ(Turn(10), 1);
}

TEST_F(CGameUpdateTest, NotRunningDoesNothing) {
  g_GameRunning = 0;
  EXPECT_EQ(Turn(100), 0);
}

TEST_F(CGameUpdateTest, FasterThanGameSkipsTurnsWhileTheGameIsAhead) {
  g_FasterThanGame = 1;
  int ran = 0;
  for (int i = 0; i < 120; ++i) ran += Turn(1000.0 / 120.0) > 0;
  EXPECT_NEAR(ran, 30, 2) << "about one turn in four at 120 frames a second";
}

TEST_F(CGameUpdateTest, EscapeAfterTheMenusSkipsTheOpeningPart) {
  SetPart(16001);
  g_MenuState = 0;
  g_PendingKey = DIK_ESCAPE;
  CaptureStdout();
  Turn(33);
  GetCapturedStdout();
  EXPECT_EQ(m_Interface->m_Machine->m_RequestedPart, 16002);
  EXPECT_EQ(g_PendingKey, 0);
}

TEST_F(CGameUpdateTest, EscapeWithoutMenusStaysPendingForTheMainLoop) {
  // No start-up ran, so the menus count as left out by the command line.
  SetPart(16001);
  g_PendingKey = DIK_ESCAPE;
  Turn(33);
  EXPECT_EQ(g_PendingKey, DIK_ESCAPE);
  EXPECT_EQ(m_Interface->m_Machine->m_RequestedPart, 0);
}

TEST_F(CGameUpdateTest, StepArithmetic) {
  struct {
    int m_Part;
    double m_Boost, m_TimeScale, m_Factor;
  } const cases[] = {
      {16002, 1.0, 1.0, 1.0},     {16002, 2.0, 1.0, 0.5},   {16001, 2.0, 1.0, 1.0}, {16007, 0.5, 1.0, 1.0},
      {16003, 1000.0, 1.0, 0.01}, {16003, 0.0, 1.0, 100.0}, {16003, 1.0, 2.0, 0.5}, {16001, 1.0, 0.5, 2.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(StepFactor(c.m_Part, c.m_Boost, c.m_TimeScale), c.m_Factor);
}

}  // namespace

namespace {

TEST_F(CGameUpdateTest, AVideoChangeRestartsAtTheLastCheckpointEvenWhenTheBytecodeNeverWaits) {
  // The last checkpoint is the meadow's second post (16002 at 12); the machine
  // has gone on to the ridge since. No task of the fixture's machine ever waits
  // for the display, so the catch-up after the restart has to end by itself.
  m_Interface->ReportProgress(16002, 12);
  SetPart(16003);
  m_Interface->m_Machine->m_Var[0] = 20;
  m_Interface->m_Reports.clear();
  g_MainIni->SetNumber("Display", "OV_W", 640);
  g_MainIni->SetNumber("Display", "OV_H", 400);
  CaptureStdout();
  EXPECT_EQ(m_Game->ApplyVideoSettings(0), 1);
  GetCapturedStdout();
  CGameVM& vm = *m_Interface->m_Machine;
  EXPECT_EQ(vm.m_CurrentPart, 16002);
  ASSERT_FALSE(m_Interface->m_Reports.empty()) << "no machine frame ran after the restart";
  EXPECT_EQ(m_Interface->m_Reports.front(), std::make_pair(16002, 12)) << "the first frame is at the checkpoint";
  EXPECT_EQ(m_Interface->m_Width, 640);
  EXPECT_EQ(vm.m_Video->m_Width, 640);
  EXPECT_EQ(g_RenderPermission, 1);
  EXPECT_EQ(g_StepCounter, 0.0);
}

}  // namespace

namespace {

// The page is bounded by the largest mode the display reports (1920 wide,
// 1200 high here), or by the back buffer when a window is larger still.
TEST_F(CGameUpdateTest, ThePageSizeIsBoundedByWhatTheDisplayCanShow) {
  PlatD3DResetTestHooks();
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  hooks.m_NumModes = 3;
  hooks.m_Modes[0] = {640, 480, 60, D3DFMT_R5G6B5};
  hooks.m_Modes[1] = {1600, 1200, 60, D3DFMT_X8R8G8B8};
  hooks.m_Modes[2] = {1920, 1080, 60, D3DFMT_X8R8G8B8};
  CDispX8 display(0);
  display.EnumModes();
  ASSERT_EQ(display.m_NumModes, 3);
  g_Display = &display;
  struct {
    int m_W, m_H;            // Display/OV_W, OV_H
    float m_BackW, m_BackH;  // the back buffer
    int m_PageW, m_PageH;    // the page
    bool m_WarnW, m_WarnH;
  } const cases[] = {
      {320, 200, 640, 480, 320, 200, false, false},    {100000, 100000, 640, 480, 1920, 1200, true, true},
      {2000, 1000, 640, 480, 1920, 1000, true, false}, {1920, 1200, 640, 480, 1920, 1200, false, false},
      {-1, -1, 2500, 1400, 2500, 1400, false, false},  {3000, 1300, 2500, 1400, 2500, 1300, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_W) + " x " + std::to_string(c.m_H));
    g_MainIni->SetNumber("Display", "OV_W", c.m_W);
    g_MainIni->SetNumber("Display", "OV_H", c.m_H);
    display.m_Width = c.m_BackW;
    display.m_Height = c.m_BackH;
    int width = 0, height = 0;
    CaptureStdout();
    GamePageSize(&width, &height);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(width, c.m_PageW);
    EXPECT_EQ(height, c.m_PageH);
    EXPECT_EQ(log.find("Warning: Display/OV_W " + std::to_string(c.m_W) + " is more than the display can show; " +
                       std::to_string(c.m_PageW) + " is used\n") != std::string::npos,
              c.m_WarnW)
        << log;
    EXPECT_EQ(log.find("Warning: Display/OV_H") != std::string::npos, c.m_WarnH) << log;
  }
  g_Display = nullptr;
  PlatD3DResetTestHooks();
}

}  // namespace

// Each developer key flips its own switch and no other; a second press flips it back.
TEST(GameDeveloperKeys, ShaderSwitchesFlipOneEach) {
  int* const switches[] = {&g_TexturesOff, &g_SpecularOn, &g_SingleTextureStage, &g_MultiPass};
  const int keys[] = {DIK_T, DIK_S, DIK_N, DIK_M};
  const int saved[] = {g_TexturesOff, g_SpecularOn, g_SingleTextureStage, g_MultiPass};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(keys[k]);
    g_TexturesOff = 0;
    g_SpecularOn = 1;
    g_SingleTextureStage = 0;
    g_MultiPass = 1;
    const int before[] = {0, 1, 0, 1};
    EXPECT_TRUE(FlipShaderSwitch(keys[k]));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(*switches[s], s == k ? !before[s] : before[s]) << s;
    EXPECT_TRUE(FlipShaderSwitch(keys[k]));
    EXPECT_EQ(*switches[k], before[k]);
  }
  // MultiPass from the ini may be any number: a flip makes 0 of it, then 1.
  g_MultiPass = 2;
  FlipShaderSwitch(DIK_M);
  EXPECT_EQ(g_MultiPass, 0);
  FlipShaderSwitch(DIK_M);
  EXPECT_EQ(g_MultiPass, 1);
  for (int key : {DIK_K, DIK_P, DIK_A, DIK_ESCAPE, 0}) EXPECT_FALSE(FlipShaderSwitch(key)) << key;
  EXPECT_EQ(g_MultiPass, 1);
  for (int s = 0; s < 4; ++s) *switches[s] = saved[s];
}
