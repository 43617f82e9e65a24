// A scripted key, end to end: the input script injects real window-system events at the
// start of a turn, the system's pump (PumpFrame) hands them to the
// DirectInput keyboard, and the controller set of [Keys1] sees its default
// Button1 key.
#include <gtest/gtest.h>

#include <plattest.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "Controls.h"
#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelDevice.h"
#include "KelInput.h"
#include "KelSystem.h"
#include "TestDir.h"

namespace {

class CControlsScriptTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    ASSERT_EQ(InitInput(), 1);
  }
  void Script(const char* lines) {
    WriteFile("Input.txt", lines);
    setenv("ORVALE_INPUT_SCRIPT", (m_WorkDir + "/Input.txt").c_str(), 1);
  }
  void TearDown() override {
    FreeControls();
    while (g_DeviceList) delete g_DeviceList;
    g_DirectInput->Release();
    g_DirectInput = nullptr;
    unsetenv("ORVALE_INPUT_SCRIPT");
    PlatTestReloadScript();
    CTestDir::TearDown();
  }

  // One turn of the main loop: the pump takes every message, then every device is updated.
  static void Turn() { ASSERT_EQ(PumpFrame(0, 1), 1); }
};

TEST_F(CControlsScriptTest, ScriptedLeftShiftReachesButton1OfTheFirstKeyboardRow) {
  Script("1 down Left Shift\n3 up Left Shift\n");
  ASSERT_EQ(InitControls(), 1);
  CKeyboard* keyboard = dynamic_cast<CKeyboard*>(FindDevice("System Keyboard"));
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(keyboard->GetDevice(), nullptr);
  std::vector<int> states;
  std::vector<int> keys;
  for (int turn = 1; turn <= 4; ++turn) {
    Turn();
    keys.push_back(keyboard->GetLastKey());
    MouseToDirection();
    states.push_back(g_PlayerControllers[0]->GetState(CONTROL_BUTTON1));
  }
  EXPECT_EQ(keys, (std::vector<int>{0x2A, 0, 0, 0}));
  EXPECT_EQ(states, (std::vector<int>{2, 3, 1, 0}));
}

TEST_F(CControlsScriptTest, KeyStateBytesFromScriptedEvents) {
  Script("1 down A\n1 up A\n2 down Pause\n4 up Pause\n4 down Pause\n");
  ASSERT_EQ(InitControls(), 1);
  CKeyboard* keyboard = dynamic_cast<CKeyboard*>(FindDevice("System Keyboard"));
  ASSERT_NE(keyboard, nullptr);
  const struct {
    BYTE m_A, m_Pause;
  } turns[] = {
      {INPUT_PRESSED | INPUT_RELEASED, 0},  // pressed and released in one turn: not down
      {0, INPUT_DOWN | INPUT_PRESSED},
      {0, INPUT_DOWN},
      {0, INPUT_DOWN | INPUT_PRESSED | INPUT_RELEASED},
      {0, INPUT_DOWN},
  };
  int turn = 1;
  for (const auto& t : turns) {
    Turn();
    EXPECT_EQ(keyboard->GetStateByte(DIK_A), t.m_A) << "turn " << turn;
    EXPECT_EQ(keyboard->GetStateByte(DIK_PAUSE), t.m_Pause) << "turn " << turn;
    ++turn;
  }
}

}  // namespace
