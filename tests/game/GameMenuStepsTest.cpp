// The game's update with its menus: a menu over the game lets the machine run
// only when it says RunGame, and Escape during the game (after the menus were
// left) opens "InGame" over it, keeping the progress first. The menus are real
// scripts loaded by the game's menu manager on the engine started headless;
// the machine's tasks are all stopped, so each machine frame shows as one
// progress report.
#include <gtest/gtest.h>

#include <dinput.h>

#include "../Source/MenuSys/MenuTestEnv.h"
#include "Game.h"
#include "GameVM.h"
#include "KelIni.h"
#include "MenuManager.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "OvInterface.h"
#include "StoppedMachineSteps.h"

namespace {

class CFrameCountingInterface : public COvInterfaceEx {
 public:
  CFrameCountingInterface() : COvInterfaceEx(320, 200, 16002) {}
  void ReportProgress(int part, int var0) override {
    ++m_Frames;
    COvInterfaceEx::ReportProgress(part, var0);
  }
  int m_Frames = 0;
};

class CGameMenuStepsTest : public CMenuTestEnv {
 protected:
  CMenuManagerSys* MakeManager() override { return new CMenuManager(); }

  void SetUp() override {
    CMenuTestEnv::SetUp();
    ASSERT_TRUE(StartEngine());
    WriteFile("Menu/Global.Def", "Font Default MenuFont 16 16 ffffffff 00000000\n");
    const char* const item = "item Back\n{\n\tText Back\n\tOnAction\n\t{\n\t\tMenuBack\n\t}\n}\n";
    WriteFile("Menu/InGame.menu", std::string("Background #Game\n") + item);
    WriteFile("Menu/Still.menu", item);
    WriteFile("Menu/Running.menu", std::string("RunGame\n") + item);
    CaptureLog([&] { ASSERT_TRUE(m_Manager->Init("Menu", "None")); });
    m_Game = new CGame();
    CaptureLog([&] { m_Interface = new CFrameCountingInterface(); });
    g_OvInterface = m_Interface;
    m_Interface->m_Machine->m_CurrentPart = 16002;
    StartStoppedMachineSteps(m_Interface->m_Machine);
  }
  void TearDown() override {
    CaptureLog([] { OpenMenu(nullptr, 0); });
    g_MenuState = -1;
    delete m_Game;  // deletes the interface
    g_OvInterface = nullptr;
    g_GameRunning = 0;
    CMenuTestEnv::TearDown();
  }

  // One turn of `ms` milliseconds; the machine frames it ran.
  int Turn(double ms) {
    g_FrameTime += ms;
    const int before = m_Interface->m_Frames;
    CaptureLog([&] { m_Game->Update(); });
    return m_Interface->m_Frames - before;
  }

  CGame* m_Game = nullptr;
  CFrameCountingInterface* m_Interface = nullptr;
};

TEST_F(CGameMenuStepsTest, UnderAMenuTheGameRunsOnlyWhenTheTopMenuSaysRunGame) {
  struct {
    const char* m_Menu;
    int m_Frames;
  } const cases[] = {{"Still", 0}, {"Running", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Menu);
    CaptureLog([&] { ASSERT_TRUE(OpenMenu(FindMenu(c.m_Menu), 6)); });
    g_MenuState = 1;
    // The first menu restarts the frame clock; the steps count from there.
    g_StepClockBase = g_FrameTime;
    g_StepCounter = 0.0;
    EXPECT_EQ(Turn(100), c.m_Frames);
    EXPECT_EQ(g_MenuState, 1) << "the menu runs on";
    EXPECT_EQ(TopMenu(), FindMenu(c.m_Menu));
    CaptureLog([] { OpenMenu(nullptr, 0); });
  }
}

TEST_F(CGameMenuStepsTest, EscapeDuringTheGameOpensInGameOverItAndKeepsTheProgress) {
  g_MenuState = 0;  // menus were open and have all been left
  m_Interface->UnlockCheckpoint(2);
  g_PendingKey = DIK_ESCAPE;
  Turn(33);
  EXPECT_EQ(g_PendingKey, 0);
  CMenu* inGame = FindMenu("InGame");
  ASSERT_NE(inGame, nullptr);
  EXPECT_EQ(TopMenu(), inGame);
  EXPECT_TRUE(inGame->m_Flags & MENU_OVER_GAME);
  EXPECT_EQ(g_MenuState, 1);
  EXPECT_EQ(g_MainIni->GetInt("Game", "SaveSlotA", 0), 7) << "checkpoints 0, 1 and 2, written before the menu";
  // Under it the game stands still.
  EXPECT_EQ(Turn(100), 0);
}

TEST_F(CGameMenuStepsTest, WithoutAnInGameMenuEscapeIsUsedUp) {
  CaptureLog([] { FindMenu("InGame")->m_Name[0] = 0; });  // as if the set had none
  g_MenuState = 0;
  g_PendingKey = DIK_ESCAPE;
  Turn(33);
  EXPECT_EQ(g_PendingKey, 0);
  EXPECT_EQ(TopMenu(), nullptr);
  EXPECT_EQ(g_MenuState, 0);
}

}  // namespace
