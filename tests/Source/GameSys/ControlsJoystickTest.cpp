// Joystick rows over a virtual controller of the real layer: the axis range and
// dead zone that the joystick device sets, hats in hundredths of a degree, and
// rows beyond the attached controllers sharing the first joystick.
#include <gtest/gtest.h>

#include <plattest.h>

#include <memory>

#include "Controls.h"
#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelInput.h"
#include "TestDir.h"

namespace {

class CControlsJoystickTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    m_Index = PlatTestAttachJoystick("Test Pad", 4, 8, 1);
    ASSERT_GE(m_Index, 0);
    WriteFile("Test.ini", "[Joy2]\nMenuType = Hat\nMenuNum = 0\nMenuValue = Left\n");
    m_Ini = std::make_unique<CKelIni>();
    m_Ini->Load("Test.ini");
    g_MainIni = m_Ini.get();
    ASSERT_EQ(InitInput(), 1);
    ASSERT_EQ(InitControls(), 1);
    m_Joystick = dynamic_cast<CJoystick*>(FindDevice("Joy 1"));
    ASSERT_NE(m_Joystick, nullptr);
  }
  void TearDown() override {
    FreeControls();
    while (g_DeviceList) delete g_DeviceList;
    if (g_DirectInput) g_DirectInput->Release();
    g_DirectInput = nullptr;
    g_MainIni = nullptr;
    if (m_Index >= 0) PlatTestDetachJoystick(m_Index);
    CTestDir::TearDown();
  }

  // One game step: the joystick reads, then the sets are evaluated.
  void Step() {
    m_Joystick->Update();
    MouseToDirection();
  }

  int m_Index = -1;
  std::unique_ptr<CKelIni> m_Ini;
  CJoystick* m_Joystick = nullptr;
};

TEST_F(CControlsJoystickTest, AxesHatsAndButtonsDriveTheJoystickRows) {
  ASSERT_NE(m_Joystick->GetDevice(), nullptr);
  EXPECT_EQ(g_InputDeviceCount, 1);
  EXPECT_STREQ(g_InputDeviceList[0].tszInstanceName, "Test Pad");
  EXPECT_EQ(m_Joystick->GetAxisCount(), 4);
  EXPECT_EQ(m_Joystick->GetStateCount(), 8);
  EXPECT_EQ(m_Joystick->GetPovCount(), 1);
  // [Joy2] to [Joy4] have no controller of their own: they read the first one.
  for (int set = 4; set < NUM_CONTROLLER_SETS; ++set)
    EXPECT_EQ(g_ControllerSets[set]->GetBinding(0)->m_Device, m_Joystick) << set;
  EXPECT_EQ(FindDevice("Joy 2"), nullptr);

  ControllerSet& joy1 = *g_ControllerSets[3];
  ControllerSet& joy2 = *g_ControllerSets[4];
  PlatTestSetJoystickAxis(m_Index, 1, -32768);  // full up
  PlatTestSetJoystickAxis(m_Index, 0, 3000);    // inside the 10% dead zone of the device
  Step();
  EXPECT_EQ(m_Joystick->GetAxis(1), -512);
  EXPECT_EQ(m_Joystick->GetAxis(0), 0);
  EXPECT_EQ(joy1.GetState(CONTROL_UP), 2);
  EXPECT_FLOAT_EQ(joy1.GetBinding(CONTROL_UP)->m_Value, 1.0f);
  EXPECT_EQ(joy1.GetState(CONTROL_RIGHT), 0);

  PlatTestSetJoystickAxis(m_Index, 1, 0);
  PlatTestSetJoystickHat(m_Index, 0, 8);  // left
  PlatTestSetJoystickButton(m_Index, 3, TRUE);
  Step();
  EXPECT_EQ(m_Joystick->GetPov(0), 27000);
  EXPECT_EQ(joy1.GetState(CONTROL_UP), 1);
  EXPECT_EQ(joy1.GetState(CONTROL_MENU), 2);  // [Joy1] Menu: button 3
  EXPECT_EQ(joy2.GetState(CONTROL_MENU), 2);  // [Joy2] Menu: the hat pointing left

  PlatTestSetJoystickHat(m_Index, 0, 9);  // up and left: a diagonal is neither
  Step();
  EXPECT_EQ(m_Joystick->GetPov(0), 31500);
  EXPECT_EQ(joy2.GetState(CONTROL_MENU), 1);
  PlatTestSetJoystickHat(m_Index, 0, 0);
  Step();
  EXPECT_EQ(m_Joystick->GetPov(0), -1);
  EXPECT_EQ(joy1.GetState(CONTROL_MENU), 3);
}

}  // namespace
