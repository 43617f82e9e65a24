/*
 * Runs the controls' start-up against a fake DirectInput and an ini built from each test's text,
 * then checks the key and joystick tables, the bindings and the states they produce. Start writes
 * the ini, publishes it as g_MainIni and calls InitControls; tests that need input then fill the
 * fake device's state, call Update on the device and MouseToDirection to evaluate the sets, in
 * that order. The devices, sets and settings are globals, so a test that starts several times has
 * to free the controls and then the devices between cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Controls.h"
#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "FakeDirectInput.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelInput.h"
#include "TestDir.h"

namespace {

TEST(ControlsKeyNames, NamesToCodesAndBack) {
  // The letters follow an AZERTY layout: q gives 0x1E, the code DirectInput calls DIK_A, and a
  // gives 0x10, its DIK_Q. An unknown name falls back to the default name, and -1 results when
  // that is unknown too.
  const struct {
    const char* m_Name;
    const char* m_Default;
    int m_Code;
  } names[] = {
      {"Q", "Pad8", 0x1E},         {"q", nullptr, 0x1E},     {"a", nullptr, 0x10},      {"LSHIFT", nullptr, 0x2A},
      {"%%", nullptr, 0x28},       {"<", nullptr, 0x56},     {"Downer", nullptr, 0x56}, {"Pad5", nullptr, 0x4C},
      {"PadEnter", nullptr, 0x9C}, {"SysRq", nullptr, 0xB7}, {"NoKey", "Pad8", 0x48},   {"NoKey", "NoKey", -1},
      {nullptr, "Enter", 0x1C},    {"", nullptr, -1},
  };
  for (const auto& n : names)
    EXPECT_EQ(KeyNameToCode(n.m_Name, n.m_Default), n.m_Code) << (n.m_Name ? n.m_Name : "(null)");

  // The way back is not a mirror of the first table: "<" and "Downer" both mean 0x56, but 0x56
  // gives just "<". A code without a name gives null, which callers must expect.
  const struct {
    int m_Code;
    const char* m_Name;
  } codes[] = {{0x56, "<"}, {0x4C, "Pad5"}, {0x1E, "q"}, {0x28, "%%"}, {0xC5, nullptr}, {0x01, nullptr}, {-1, nullptr}};
  for (const auto& c : codes) {
    const char* name = KeyCodeName(c.m_Code);
    if (c.m_Name) EXPECT_STREQ(name, c.m_Name) << c.m_Code;
    else EXPECT_EQ(name, nullptr) << c.m_Code;
  }
  g_LastMenuKey = 0x56;
  EXPECT_STREQ(GetLastKeyName(), "<");
  g_LastMenuKey = 0xC5;
  EXPECT_EQ(GetLastKeyName(), nullptr);
  // The last key is a global, so it goes back to 0 before other tests run.
  g_LastMenuKey = 0;
}

// A main ini from the test's text, the fake DirectInput with the given
// controllers, and the controls started on both.
class CControlsTest : public CTestDir {
 protected:
  void TearDown() override {
    // The bindings point at the devices, so the controls go first. The loop after it ends only
    // because a deleted device takes itself off the head of g_DeviceList.
    FreeControls();
    while (g_DeviceList) delete g_DeviceList;
    // m_Ini is destroyed with the fixture, after TearDown; the global must not keep pointing at
    // it.
    g_MainIni = nullptr;
    g_MaxPlayers = 1;
    g_DemoMode = 0;
    CTestDir::TearDown();
  }

  // Can be called again within a test once the controls and devices are freed. The ini file and
  // m_Ini are replaced, while controllers attached to the fake by an earlier call are not detached
  // here.
  void Start(const std::string& ini, int controllers = 0) {
    WriteFile("Test.ini", ini);
    m_Ini = std::make_unique<CKelIni>();
    m_Ini->Load("Test.ini");
    g_MainIni = m_Ini.get();
    for (int i = 0; i < controllers; ++i) m_Fake.m_Input.AttachController("Pad");
    // The capabilities an attached controller reports: 2 axes, 4 buttons and 1 hat. They must be
    // in place before InitControls opens the devices.
    m_Fake.m_Input.m_NextCaps = {sizeof(DIDEVCAPS), 0, 0, 2, 4, 1, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    m_Started = InitControls();
    m_Log = testing::internal::GetCapturedStdout();
  }

  // Set 0 is the mouse, 1 and 2 are the key rows and 3 to 6 are [Joy1] to [Joy4], so row r of
  // g_JoyRows belongs to set r + 3. Inputs run from 0 to 7.
  const InputBinding& Binding(int set, int input) { return *g_ControllerSets[set]->GetBinding(input); }

  // As a member it outlives TearDown, where the devices made through it are deleted.
  CFakeInputScope m_Fake;
  std::unique_ptr<CKelIni> m_Ini;
  int m_Started = 0;
  std::string m_Log;
};

TEST_F(CControlsTest, EmptyKeyRowGetsTheDefaultKeys) {
  Start("");
  ASSERT_EQ(m_Started, 1);
  // Indexed by input: 0 is Up (Pad8), 1 Down (Pad5), 3 Right (Pad9), 4 Button1 (left Shift) and 7
  // Menu (Enter).
  const BYTE expected[8] = {0x48, 0x4C, 0x47, 0x49, 0x2A, 0x1D, 0x38, 0x1C};
  CKelBaseDevice* keyboard = FindDevice("System Keyboard");
  ASSERT_NE(keyboard, nullptr);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(g_KeyRows[0][k], expected[k]) << k;
    EXPECT_EQ(g_KeyRows[1][k], expected[k]) << k;
    EXPECT_EQ(Binding(1, k).m_Device, keyboard);
    EXPECT_EQ(Binding(1, k).m_Code, expected[k]);
    EXPECT_EQ(Binding(1, k).m_Flags, static_cast<DWORD>(INPUT_KIND_BUTTON));
  }
  EXPECT_NE(m_Log.find("\n=====> Devices init <=====\n"), std::string::npos);
  EXPECT_EQ(m_Log.find("Warning"), std::string::npos);
  EXPECT_EQ(g_PlayerControllers[0], g_ControllerSets[1]);  // the keyboard row [Keys1]
}

TEST_F(CControlsTest, KeyNamesAreMatchedWithoutCaseAndUnknownOnesFallBack) {
  Start(
      "[Keys1]\nUp = Q\nDown = NoSuchKey\nButton1 = space\n"
      "[Keys2]\nMenu = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
  EXPECT_EQ(g_KeyRows[0][0], 0x1E);
  EXPECT_EQ(g_KeyRows[0][1], 0x4C);
  EXPECT_EQ(g_KeyRows[0][4], 0x39);
  EXPECT_EQ(g_KeyRows[1][7], 0x1C);

  // The lookup compares the names as text, not as scan codes. That is why the run of A's below
  // still finds Menu, although it names no key and the row itself fell back to 0x1C.
  EXPECT_STREQ(FindKeyAction("Keys1", "SPACE"), "Button1");
  EXPECT_STREQ(FindKeyAction("Keys1", "Pad9"), "Right");  // from its default
  EXPECT_EQ(FindKeyAction("Keys1", "Tab"), nullptr);
  // A value longer than 31 characters is cut before it is compared.
  EXPECT_STREQ(FindKeyAction("Keys2", std::string(31, 'A').c_str()), "Menu");
}

TEST_F(CControlsTest, JoystickRowsReadTypesNumbersAndHatDirections) {
  Start(
      "[Joy1]\nUpType = Axis\nButton2Num = 7\n"
      "[Joy2]\nMenuType = Hat\nMenuNum = 0\nMenuValue = Left\nButton1Type = hat\nButton1Value = up\n",
      1);
  // The wrong type disables the entry but leaves its number alone: axis 1 stays, ready for a valid
  // type.
  const SJoyEntry& up = g_JoyRows[0][0];
  EXPECT_EQ(up.m_Type, JOY_TYPE_NONE);
  EXPECT_EQ(up.m_Number, 1);
  EXPECT_NE(m_Log.find("Warning: 'Axis' for 'Joy1/UpType' is not a Type of device\n"), std::string::npos);

  // m_Value is a hat's direction in hundredths of a degree, clockwise from up: left is 270
  // degrees, so 27000. Up is 0, which is why -1 stands for no direction. The entry for input 5 of
  // row 0 shows that a number given alone keeps the default type, Button.
  const struct {
    int m_Row, m_Input, m_Number, m_Type, m_Value;
  } cases[] = {
      {0, 1, 1, JOY_TYPE_AXIS_POS, -1}, {0, 2, 0, JOY_TYPE_AXIS_NEG, -1}, {0, 3, 0, JOY_TYPE_AXIS_POS, -1},
      {0, 5, 7, JOY_TYPE_BUTTON, -1},   {0, 7, 3, JOY_TYPE_BUTTON, -1},   {1, 7, 0, JOY_TYPE_HAT, 27000},
      {1, 4, 0, JOY_TYPE_HAT, 0},       {3, 6, 2, JOY_TYPE_BUTTON, -1},
  };
  for (const auto& c : cases) {
    const SJoyEntry& entry = g_JoyRows[c.m_Row][c.m_Input];
    EXPECT_EQ(entry.m_Number, c.m_Number) << c.m_Row << "/" << c.m_Input;
    EXPECT_EQ(entry.m_Type, c.m_Type) << c.m_Row << "/" << c.m_Input;
    EXPECT_EQ(entry.m_Value, c.m_Value) << c.m_Row << "/" << c.m_Input;
  }
  // Set 4 is [Joy2]: its Menu input is hat 0 pointing left with the 4499 tolerance.
  const InputBinding& menu = Binding(4, 7);
  // The tolerance keeps diagonals out: up-left is 31500, which is 4500 away from 27000 and so just
  // beyond 4499.
  EXPECT_EQ(menu.m_Flags, static_cast<DWORD>(INPUT_KIND_HAT | INPUT_FLAG_HAT_4499));
  EXPECT_EQ(menu.m_Code, 0u);
  EXPECT_EQ(menu.m_RawValue, 27000);

  EXPECT_STREQ(FindJoyAction("Joy2", "HAT", 0, "left"), "Menu");
  EXPECT_STREQ(FindJoyAction("Joy2", "Hat", 0, nullptr), "Button1");  // the first in table order
  EXPECT_EQ(FindJoyAction("Joy2", "Hat", 0, "Down"), nullptr);
  // The row does map input 5 to button 7, but this lookup wants the type written in the ini.
  // FindKeyAction differs: it also matches defaults.
  EXPECT_EQ(FindJoyAction("Joy1", "Button", 7, nullptr), nullptr);  // no Button2Type entry
  EXPECT_EQ(FindJoyAction("Joy3", "Button", 1, nullptr), nullptr);
}

TEST_F(CControlsTest, UnknownJoystickTypeLeavesTheInputInactive) {
  Start("[Joy1]\nUpType = Axis\n", 1);
  CJoystick* joystick = GetJoystickDevice(0);
  ASSERT_NE(joystick, nullptr);
  // The joystick is opened after the keyboard and the mouse, so it is the last device of the fake.
  CFakeInputDevice* device = m_Fake.m_Input.m_Devices.back().get();
  device->m_Joy.lY = -512;  // full up
  joystick->Update();
  MouseToDirection();
  // Up has no type and Down wants the positive side of axis 1, so a stick pushed fully up moves
  // neither.
  EXPECT_EQ(g_ControllerSets[3]->GetState(0), 0);
  EXPECT_EQ(g_ControllerSets[3]->GetState(1), 0);
  device->m_Joy.lX = 512;
  joystick->Update();
  MouseToDirection();
  // State 2 means pressed in this step; a held input gives 3, a release 1 and rest 0.
  EXPECT_EQ(g_ControllerSets[3]->GetState(3), 2);  // Right still works
}

TEST_F(CControlsTest, PlayersChooseTheirSetWithinTheSevenSets) {
  // The choice is clamped to 0..6: 9 becomes 6 and -3 becomes 0. With two players and no choice of
  // their own, player one gets set 1 and player two set 2. An m_Set2 of -1 means that player two
  // is not checked.
  const struct {
    const char* m_Ini;
    int m_Players;
    int m_Set1, m_Set2;
  } cases[] = {
      {"", 1, 1, -1},
      {"[Controller]\nPlayer1 = 9\n", 1, 6, -1},
      {"[Controller]\nPlayer1 = -3\n", 1, 0, -1},
      {"[Controller]\nPlayer1 = 4\n", 2, 4, 2},
      {"[Controller]\nPlayer2 = 3\n", 2, 1, 3},
  };
  for (const auto& c : cases) {
    g_MaxPlayers = c.m_Players;
    Start(c.m_Ini);
    EXPECT_EQ(g_PlayerControllers[0], g_ControllerSets[c.m_Set1]) << c.m_Ini;
    if (c.m_Set2 >= 0) { EXPECT_EQ(g_PlayerControllers[1], g_ControllerSets[c.m_Set2]) << c.m_Ini; }
    FreeControls();
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CControlsTest, MouseSetAndItsCooperativeLevel) {
  // Exclusive access and the mouse set are separate matters: with Window = 0 the mouse is taken
  // exclusively although player one does not use it.
  const struct {
    const char* m_Ini;
    DWORD m_Coop;
    int m_UsesMouse;
  } cases[] = {
      {"", DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0},
      {"[Display]\nWindow = 0\n", DISCL_EXCLUSIVE | DISCL_FOREGROUND, 0},
      {"[Game]\nGetMouse = 1\n[Controller]\nPlayer1 = 0\n", DISCL_EXCLUSIVE | DISCL_FOREGROUND, 1},
  };
  for (const auto& c : cases) {
    Start(c.m_Ini);
    CKelBaseDevice* mouse = FindDevice("System Mouse");
    ASSERT_NE(mouse, nullptr);
    // The keyboard is created just before the mouse. Counting from the end finds this case's pair
    // whatever earlier cases left in the list.
    CFakeInputDevice* keyboardDevice = m_Fake.m_Input.m_Devices[m_Fake.m_Input.m_Devices.size() - 2].get();
    CFakeInputDevice* mouseDevice = m_Fake.m_Input.Last();
    EXPECT_EQ(keyboardDevice->m_Coop, static_cast<DWORD>(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY));
    EXPECT_EQ(mouseDevice->m_Coop, c.m_Coop) << c.m_Ini;
    EXPECT_EQ(mouseDevice->m_BufferSize, 8u);
    EXPECT_EQ(PlayerOneUsesMouse(), c.m_UsesMouse) << c.m_Ini;
    // Demo mode overrides the chosen set, which shows in the third case, where the answer was 1
    // before.
    g_DemoMode = 2;
    EXPECT_EQ(PlayerOneUsesMouse(), 0);
    g_DemoMode = 0;

    // A code alone does not identify an input: code 1 is Up, Down and also input 5. The flags tell
    // them apart, 0x14 and 0x15 for the two directions of an axis and 1 for a button.
    const DWORD flags[8] = {0x14, 0x15, 0x14, 0x15, 1, 1, 1, 1};
    const DWORD codes[8] = {1, 1, 0, 0, 0, 1, 2, 3};
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(Binding(0, k).m_Device, mouse);
      EXPECT_EQ(Binding(0, k).m_Flags, flags[k]) << k;
      EXPECT_EQ(Binding(0, k).m_Code, codes[k]) << k;
    }
    // Upward motion is Up, with its raw value.
    dynamic_cast<CMouse*>(mouse)->SetSmoothing(0);
    // The sign picks the direction and the binding keeps the size: -7 on the Y axis becomes Up
    // with 7.0.
    mouseDevice->m_Mouse.lY = -7;
    mouse->Update();
    MouseToDirection();
    EXPECT_EQ(g_ControllerSets[0]->GetState(0), 2);
    EXPECT_EQ(Binding(0, 0).m_Value, 7.0f);
    FreeControls();
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CControlsTest, SettingsAreHeldWithinTheirLimits) {
  // DxJoyDeadZone is a percentage, while DirectInput counts in hundredths of a percent: 25 becomes
  // 2500, and the default of 1000 is 10%. The others are clamped: JoyDeadZone to 0..0.95, Mouse to
  // 0.01..10 and MouseFilter to 0..2.
  const struct {
    const char* m_Ini;
    int m_DxDeadZone;
    float m_DeadZone;
    float m_Speed;
    int m_Smoothing;
  } cases[] = {
      {"", 1000, 0.25f, 1.0f, 1},
      {"[Controller]\nDxJoyDeadZone = 25\nJoyDeadZone = 2\n[Game]\nMouse = 20\nMouseFilter = 5\n", 2500, 0.95f, 10.0f,
       2},
      {"[Controller]\nJoyDeadZone = -1\n[Game]\nMouse = 0\nMouseFilter = -2\n", 1000, 0.0f, 0.01f, 0},
  };
  for (const auto& c : cases) {
    Start(c.m_Ini);
    // Needs Start first, which sets g_MainIni and creates the mouse whose smoothing is checked
    // below.
    ReadMouseSettings();
    EXPECT_EQ(g_JoyDeadZone, c.m_DxDeadZone) << c.m_Ini;
    // JoyDeadZone reaches just the joystick sets, from 3 up; the mouse and key sets stay at 0.
    for (int set = 0; set < NUM_CONTROLLER_SETS; ++set)
      EXPECT_FLOAT_EQ(g_ControllerSets[set]->GetDeadZone(), set >= 3 ? c.m_DeadZone : 0.0f) << set;
    EXPECT_FLOAT_EQ(g_MouseSpeed, c.m_Speed) << c.m_Ini;
    EXPECT_EQ(dynamic_cast<CMouse*>(FindDevice("System Mouse"))->GetSmoothing(), c.m_Smoothing) << c.m_Ini;
    FreeControls();
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CControlsTest, JoystickRowsShareTheFirstJoystickOrGetAPlaceholder) {
  Start("", 1);
  // Compared again at the end: looking up a joystick must not open another device.
  const size_t created = m_Fake.m_Input.m_Devices.size();
  CJoystick* first = GetJoystickDevice(0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->m_Name, "Joy 1");
  EXPECT_NE(first->GetDevice(), nullptr);
  EXPECT_EQ(GetJoystickDevice(2), first);  // [Joy3] with one joystick attached
  EXPECT_EQ(Binding(5, 0).m_Device, first);
  EXPECT_EQ(GetJoystickDevice(8)->m_Name, std::string("Joy 1"));
  EXPECT_EQ(m_Fake.m_Input.m_Devices.size(), created);
}

TEST_F(CControlsTest, NoJoystickGivesAPlaceholderThatOpensNothing) {
  Start("");
  const size_t created = m_Fake.m_Input.m_Devices.size();
  EXPECT_EQ(created, 2u);  // the keyboard and the mouse
  CJoystick* placeholder = GetJoystickDevice(0);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->GetDevice(), nullptr);
  // With no axes, buttons or hats to read, the joystick bindings stay at rest without a test for a
  // missing device.
  EXPECT_EQ(placeholder->GetStateCount() + placeholder->GetAxisCount() + placeholder->GetPovCount(), 0);
  EXPECT_EQ(GetJoystickDevice(3), placeholder);
  // The placeholder is shared by the rows, not made once per row, so no device bears the fourth
  // row's name.
  CKelBaseDevice* fourth = FindDevice("Joy 4");
  EXPECT_EQ(fourth, nullptr);
  MouseToDirection();
  for (int set = 3; set < NUM_CONTROLLER_SETS; ++set)
    for (int k = 0; k < NUM_CONTROLLER_INPUTS; ++k) EXPECT_EQ(g_ControllerSets[set]->GetState(k), 0);
}

TEST_F(CControlsTest, KeyboardFailureEndsTheStartUp) {
  // Has to be set before Start, since InitControls creates the devices. TearDown still runs
  // FreeControls after the failure, so that must cope with a start-up that stopped halfway.
  m_Fake.m_Input.m_CreateResult = DIERR_DEVICENOTREG;
  Start("");
  EXPECT_EQ(m_Started, 0);
  EXPECT_NE(m_Log.find("Failed: DIERR_DEVICENOTREG\nErr: KeyStatus 2\n"), std::string::npos);
}

}  // namespace
