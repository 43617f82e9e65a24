// The controls and value commands: key and joystick assignment with the swap
// against the action that held the input (both keyboard rows), the re-read of
// the bindings unless an Apply is pending, the KeyCfg and JoyCfg waits over
// pumped frames (a virtual joystick of the real layer, the window closing),
// SetJoyCfg's input names, the slider's two modes and its drag, one ini
// section to and from a profile file, and the video-mode entries.
#include "MenuControls.h"

#include <gtest/gtest.h>

#include <plattest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ActionParseEnv.h"
#include "ChildProcess.h"
#include "Controls.h"
#include "Dispx8.h"
#include "KelInput.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuRuntime.h"
#include "MenuStack.h"

namespace {

// The game's part of a pumped frame: whatever the test makes the nested menu
// update do, once per pump.
class CPumpDriver : public CKelBaseDevice {
 public:
  CPumpDriver() : CKelBaseDevice("Test Driver") {}
  int Update() override {
    ++m_Pumps;
    if (m_OnPump) m_OnPump(m_Pumps);
    return 1;
  }
  std::function<void(int)> m_OnPump;
  int m_Pumps = 0;
};

const int KEY_J = 0x24;   // "j"
const int KEY_F1 = 0x3B;  // no key name
const int KEY_ESCAPE = 1;
const int k_GiveUpPump = 100;  // a wait still running then has missed its input

class CMenuControlsTest : public CActionParseEnv {
 protected:
  void SetUp() override {
    CActionParseEnv::SetUp();
    m_SavedActive = g_AppActive;
    g_AppActive = 1;
    g_QuitReceived = 0;
    g_MenuRun = SMenuRuntime();
    g_ApplyItem.m_Flags &= ~0x2;
    Strncpy(g_ProfileFolder, "Profiles\\Default", sizeof g_ProfileFolder);
  }
  void TearDown() override {
    delete m_Driver;
    m_Driver = nullptr;
    g_AppActive = m_SavedActive;
    g_QuitReceived = 0;
    g_LastMenuKey = 0;
    g_MenuRun = SMenuRuntime();
    g_ApplyItem.m_Flags &= ~0x2;
    g_ProfileFolder[0] = 0;
    CActionParseEnv::TearDown();
  }
  std::string IniLines() const override {
    return "[Keys1]\nUp = Up\nDown = Down\nMenu = Enter\n"
           "[Keys2]\nUp = z\nDown = j\nMenu = Space\n"
           "[Joy1]\nButton1Type = Hat\nButton1Num = 2\nButton1Value = Left\n"
           "Button2Type = Button\nButton2Num = 1\nButton2Value = None\n"
           "[Sound]\nFx = 0\n";
  }

  static CKelIni::SEntry* Entry(const char* section, const char* key) { return g_MainIni->FindEntry(section, key); }
  // An entry as text ("%g" for a number), "-" when it does not exist.
  static std::string Value(const char* section, const char* key) {
    const CKelIni::SEntry* entry = Entry(section, key);
    if (!entry) return "-";
    if (entry->m_Value) return entry->m_Value;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", entry->m_Number);
    return buffer;
  }
  // The first record of a fresh item parsed from line.
  SMenuAction& ParseOne(const char* line, int itemFlags = 0) {
    StartItem(0);
    Parse(line);
    m_Item->m_Flags |= itemFlags;
    EXPECT_EQ(m_Item->m_ActionCount, 1) << line;
    return Action(0);
  }
  CPumpDriver& Driver(std::function<void(int)> onPump) {
    if (!m_Driver) {
      m_Driver = new CPumpDriver();
      AddDevice(m_Driver);
    }
    m_Driver->m_Pumps = 0;
    m_Driver->m_OnPump = std::move(onPump);
    return *m_Driver;
  }

  CPumpDriver* m_Driver = nullptr;
  int m_SavedActive = 0;
};

TEST_F(CMenuControlsTest, AKeyHeldByAnotherActionSwapsWithinAndAcrossTheKeyboardRows) {
  const struct {
    const char* m_Section;
    const char* m_Key;
    const char* m_Name;
    int m_Result;
    const char* m_Holder;  // "Section/Key" that gives the key up, null for none
    const char* m_HolderAfter;
  } cases[] = {
      // Keys2/Down holds "j": it takes Keys1/Up's former key.
      {"Keys1", "Up", "j", 1, "Keys2/Down", "Up"},
      {"Keys1", "Up", "DOWN", 1, "Keys1/Down", "Up"},
      // The entry's own key, and a key nobody has: nothing is swapped.
      {"Keys1", "Up", "up", 0, nullptr, nullptr},
      {"Keys1", "Up", "k", 0, nullptr, nullptr},
      // Keys2 has no Button1 entry: its default key LShift is held all the same.
      {"Keys2", "Up", "LShift", 1, "Keys2/Button1", "z"},
      // From [Keys2] the other row is [Keys1].
      {"Keys2", "Down", "Enter", 1, "Keys1/Menu", "j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m_Section) + "/" + c.m_Key + " <- " + c.m_Name);
    delete g_MainIni;
    WriteFile("Orvale.Ini", IniLines());
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(32, 512);
    EXPECT_EQ(AssignKey(c.m_Name, Entry(c.m_Section, c.m_Key), 0), c.m_Result);
    EXPECT_EQ(Value(c.m_Section, c.m_Key), c.m_Name);
    if (c.m_Holder) {
      const std::string holder = c.m_Holder;
      const std::string section = holder.substr(0, holder.find('/'));
      EXPECT_EQ(Value(section.c_str(), holder.substr(holder.find('/') + 1).c_str()), c.m_HolderAfter);
    }
  }
  EXPECT_EQ(Value("Keys1", "Down"), "Down");
}

TEST_F(CMenuControlsTest, TheBindingsAreReadAgainOnlyWhileNoChangeIsPending) {
  g_KeyRows = new SKeyRow[NUM_KEY_ROWS]();
  ReadBindings();
  EXPECT_EQ(g_KeyRows[0][CONTROL_UP], 0xC8);
  // An Apply button is showing: the new binding waits for it.
  g_ApplyItem.m_Flags |= 0x2;
  EXPECT_EQ(AssignKey("j", Entry("Keys1", "Up"), 1), 1);
  EXPECT_EQ(g_KeyRows[0][CONTROL_UP], 0xC8);
  EXPECT_EQ(g_KeyRows[1][CONTROL_DOWN], 0x24);
  g_ApplyItem.m_Flags &= ~0x2;
  Driver(nullptr);
  EXPECT_EQ(AssignKey("k", Entry("Keys1", "Up"), 1), 0);
  EXPECT_EQ(g_KeyRows[0][CONTROL_UP], 0x25);
  EXPECT_EQ(g_KeyRows[1][CONTROL_DOWN], 0xC8) << "the earlier swap is read now too";
  EXPECT_EQ(m_Driver->m_Pumps, 1) << "one frame pumped after the re-read";
  delete[] g_KeyRows;
  g_KeyRows = nullptr;
}

TEST_F(CMenuControlsTest, AJoystickInputOfAnotherActionSwapsTypeNumberAndValue) {
  // Button 1 is Button2's: Button2 gets Button1's former hat.
  EXPECT_STREQ(AssignJoystick(Entry("Joy1", "Button1Type"), "Button", 1, nullptr, 0), "None");
  EXPECT_EQ(Value("Joy1", "Button1Type"), "Button");
  EXPECT_EQ(Value("Joy1", "Button1Num"), "1");
  EXPECT_EQ(Value("Joy1", "Button1Value"), "None");
  EXPECT_EQ(Value("Joy1", "Button2Type"), "Hat");
  EXPECT_EQ(Value("Joy1", "Button2Num"), "2");
  EXPECT_EQ(Value("Joy1", "Button2Value"), "Left");
  // An input nobody uses: given, nothing swapped; the missing entries are made.
  EXPECT_STREQ(AssignJoystick(Entry("Joy1", "Button2Type"), "Hat", 0, "Down", 0), "Down");
  EXPECT_EQ(Value("Joy1", "Button2Num"), "0");
  EXPECT_EQ(Value("Joy1", "Button2Value"), "Down");
  EXPECT_EQ(Value("Joy1", "Button1Type"), "Button");
  // The bindings read again: no direction comes back.
  ASSERT_NE(GetOrCreateIniEntry(InternString("UpType"), InternString("Joy1"), 0.0), nullptr);
  EXPECT_EQ(AssignJoystick(Entry("Joy1", "UpType"), "AnalogAxeNeg", 1, nullptr, 1), nullptr);
  EXPECT_EQ(Value("Joy1", "UpType"), "AnalogAxeNeg");
  EXPECT_EQ(Value("Joy1", "UpNum"), "1");
}

TEST_F(CMenuControlsTest, SetJoyCfgReadsTheInputFromItsName) {
  const struct {
    const char* m_Name;
    const char* m_Type;
    const char* m_Num;
    const char* m_Value;
  } cases[] = {
      {"Axe<3", "AnalogAxeNeg", "3", "None"}, {"Axe>0x2", "AnalogAxePos", "2", "None"},
      {"Button7", "Button", "7", "None"},     {"Hat1Down", "Hat", "1", "Down"},
      {"Pad  #5", "Button", "5", "None"},     {"Axe", "Button", "0", "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Name);
    SMenuAction& action = ParseOne("JoyCfg /Joy2/MenuType");
    SetJoyCfg(&action, c.m_Name);
    EXPECT_EQ(Value("Joy2", "MenuType"), c.m_Type);
    EXPECT_EQ(Value("Joy2", "MenuNum"), c.m_Num);
    EXPECT_EQ(Value("Joy2", "MenuValue"), c.m_Value);
  }
}

TEST_F(CMenuControlsTest, SlideCfgStepsInBothModes) {
  const struct {
    const char* m_Line;
    int m_ItemFlags;
    double m_Start;
    int m_Value;
    float m_ArrowSide;  // -1: by keys
    double m_Expected;
    int m_Sound;
  } cases[] = {
      // Step count: one a unit between 0 and 10; at an end a refusal unless !Cycle.
      {"SlideCfg /Sound/Fx 0 10", 0, 3, 1, -1, 4, 1},
      {"SlideCfg /Sound/Fx 0 10", 0, 10, 1, -1, 10, -1},
      {"SlideCfg /Sound/Fx 0 10", 0, 0, -1, -1, 0, -1},
      {"SlideCfg /Sound/Fx 0 10", ITEM_CYCLE, 10, 1, -1, 0, 1},
      {"SlideCfg /Sound/Fx 0 10", ITEM_CYCLE, 0, -1, -1, 10, 1},
      {"SlideCfg /Sound/Fx 0 1 4", 0, 0.25, 1, -1, 0.5, 1},
      {"SlideCfg /Sound/Fx 20 30", 0, 25, 1, -1, 26, 1},
      // Step size: the top is the highest multiple of the step, or the range with !NoMod.
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta", 0, 6, 1, -1, 9, 1},
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta", 0, 9, 1, -1, 9, 1},
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta !NoMod", 0, 9, 1, -1, 10, 1},
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta", ITEM_CYCLE, 9, 1, -1, 0, 1},
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta", ITEM_CYCLE, 0, -1, -1, 9, 1},
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta !NoMod", ITEM_CYCLE, 9, 1, -1, 10, 1},
      {"SlideCfg /Sound/Fx 0 10 3 !AbsDelta !NoMod", ITEM_CYCLE, 10, 1, -1, 0, 1},
      // A click in the middle of the bar.
      {"SlideCfg /Sound/Fx 0 100 10", ITEM_HAS_GRAPHICS, 0, 1, 0.5f, 50, 1},
      {"SlideCfg /Sound/Fx 0 100 10 !AbsDelta", ITEM_HAS_GRAPHICS, 0, 1, 0.5f, 50, 1},
      {"SlideCfg /Sound/Fx 0 100", ITEM_HAS_GRAPHICS, 0, 1, 0.25f, 25, 1},
      // Over the bar of an item without one the keys' rule holds.
      {"SlideCfg /Sound/Fx 0 100 10", 0, 0, 1, 0.5f, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m_Line) + " from " + std::to_string(c.m_Start) + " by " + std::to_string(c.m_Value));
    ParseOne(c.m_Line, c.m_ItemFlags);
    g_MainIni->SetNumber("Sound", "Fx", c.m_Start);
    g_MenuRun.m_ArrowSide = c.m_ArrowSide;
    g_MenuRun.m_DragStep = 0;
    int sound = 1;
    SlideValue(0, m_Item, c.m_Value, sound);
    EXPECT_DOUBLE_EQ(Entry("Sound", "Fx")->m_Number, c.m_Expected);
    EXPECT_EQ(Entry("Sound", "Fx")->m_Value, nullptr);
    EXPECT_EQ(sound, c.m_Sound);
  }
}

TEST_F(CMenuControlsTest, ADragSoundsOnceAtItsStartAndTheSliderSetsTheMenusVariable) {
  ParseOne("SlideCfg /Sound/Fx 0 100 10", ITEM_HAS_GRAPHICS);
  g_MenuRun.m_ArrowSide = 0.3f;
  const int sounds[][2] = {{0, 1}, {0, 1}, {1, 0}, {2, 0}};  // step, sound request
  for (const auto& s : sounds) {
    g_StepCounter = s[0];
    int sound = 1;
    SlideValue(0, m_Item, 0, sound);
    EXPECT_EQ(sound, s[1]) << "step " << s[0];
  }
  EXPECT_DOUBLE_EQ(Entry("Sound", "Fx")->m_Number, 30);
  g_MenuRun.m_DragStep = 0;  // the mouse let go
  int sound = 1;
  SlideValue(0, m_Item, 0, sound);
  EXPECT_EQ(sound, 1);
  g_StepCounter = 0;

  // A slider on the menu's $2 moves the current menu's own variable.
  ASSERT_NE(DefineVariable("$2 4", m_Menu), nullptr);
  SMenuAction& onVariable = ParseOne("SlideCfg $2 0 10");
  ASSERT_NE(onVariable.m_Value, nullptr);
  const double before = onVariable.m_Value->m_Entry->GetDouble();
  g_MenuRun.m_ArrowSide = -1.0f;
  SlideValue(0, m_Item, 1, sound);
  EXPECT_FLOAT_EQ(m_Menu->m_RuntimeVariables[1], static_cast<float>(before + 1));
}

TEST_F(CMenuControlsTest, KeyCfgShowsItsPromptWaitsForAKeyAndAssignsIt) {
  SMenuAction& action = ParseOne("KeyCfg /Keys1/Down");
  std::string shown;
  int captured = 0;
  Driver([&](int pump) {
    if (pump == 1) {
      shown = Value("Keys1", "Down");
      captured = g_MenuSys.m_InputCaptured + 2 * g_MenuRun.m_CursorHidden;
    }
    if (pump == 3) g_LastMenuKey = KEY_J;  // as the nested menu update records it
  });
  int sound = 1;
  WaitKeyCfg(m_Item, &action, sound);
  EXPECT_EQ(shown, "Press a key");
  EXPECT_EQ(captured, 3);
  EXPECT_EQ(sound, 1);
  EXPECT_EQ(Value("Keys1", "Down"), "j");
  EXPECT_EQ(Value("Keys2", "Down"), "Down");
  EXPECT_EQ(m_Driver->m_Pumps, 4) << "three waiting, one after the re-read";
  EXPECT_EQ(g_MenuSys.m_InputCaptured, 0);
  EXPECT_EQ(g_MenuRun.m_CursorHidden, 0);
  EXPECT_EQ(g_MenuRun.m_RepeatInput, -1);

  // A key without a name and Escape assign nothing and refuse.
  for (int key : {KEY_F1, KEY_ESCAPE}) {
    Driver([key](int pump) {
      if (pump == 2) g_LastMenuKey = key;
    });
    sound = 1;
    WaitKeyCfg(m_Item, &action, sound);
    EXPECT_EQ(sound, -1) << key;
    EXPECT_EQ(Value("Keys1", "Down"), "j") << key;
  }
}

LRESULT CALLBACK ClosingWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SystemWndProc(hwnd, msg, wParam, lParam);
}

// A main window of the system layer whose close button the script presses at turn 3.
HWND OpenClosingWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ClosingWindowProc;
  wc.lpszClassName = "Orvale Controls Close";
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  const char script[] = "3 close\n";
  PlatTestReloadScript();  // the turns count from here
  PlatTestLoadScriptText(script, sizeof script - 1);
  return g_MainWindow;
}

// Both run in a child: the window's end and the pump's quit stay out of the
// later tests of this process.
TEST_F(CMenuControlsTest, KeyCfgWhileTheWindowClosesEndsAsEscape) {
  SMenuAction& action = ParseOne("KeyCfg /Keys1/Up");
  const int code = RunInChild(SChildLimits(), [&]() {
    // Shut down already, the pump goes on past the quit: the wait must end on it.
    if (!OpenClosingWindow()) return 2;
    g_SystemStatus = 6;
    Driver([](int pump) {
      if (pump == k_GiveUpPump) g_LastMenuKey = KEY_J;  // a failure, not a hang
    });
    int sound = 1;
    WaitKeyCfg(m_Item, &action, sound);
    int failed = 0;
    if (g_QuitReceived != 1) failed |= 4;
    if (sound != -1) failed |= 8;  // refused as Escape
    if (Value("Keys1", "Up") != "Up") failed |= 16;
    if (g_MenuSys.m_InputCaptured || g_MenuRun.m_CursorHidden) failed |= 32;
    if (m_Driver->m_Pumps != 3) failed |= 64;  // the close came at turn 3
    return failed;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(CMenuControlsTest, KeyCfgWhileTheWindowClosesEndsTheProgramWithZero) {
#if defined(ORVALE_SANITIZED)
  GTEST_SKIP() << "child processes of the sanitized build are not run";
#else
  SMenuAction& action = ParseOne("KeyCfg /Keys1/Up");
  const int code = RunInChild(SChildLimits(), [&]() {
    if (!OpenClosingWindow()) return 2;
    g_SystemStatus = 0;
    int sound = 1;
    WaitKeyCfg(m_Item, &action, sound);
    return 3;  // the wait came back instead of the pump ending the program
  });
  EXPECT_EQ(code, 0);
  PlatTestReloadScript();
#endif
}

class CMenuJoyCfgTest : public CMenuControlsTest {
 protected:
  void SetUp() override {
    CMenuControlsTest::SetUp();
    // A joystick device an earlier test left would stand for this pad.
    DeleteJoystickDevices();
    m_Index = PlatTestAttachJoystick("Test Pad", 2, 4, 1);
    ASSERT_GE(m_Index, 0);
    ASSERT_EQ(InitInput(), 1);
    EnumInputDevices(DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY);
  }
  static void DeleteJoystickDevices() {
    char name[] = "Joy 1";
    for (int i = 0; i <= MAX_JOYSTICK_INDEX; ++i) {
      name[4] = static_cast<char>('1' + i);
      while (CKelBaseDevice* device = FindDevice(name)) delete device;
    }
  }
  void TearDown() override {
    DeleteJoystickDevices();
    if (g_DirectInput) g_DirectInput->Release();
    g_DirectInput = nullptr;
    if (m_Index >= 0) PlatTestDetachJoystick(m_Index);
    CMenuControlsTest::TearDown();
  }
  void Centre() {
    for (int axis = 0; axis < 2; ++axis) PlatTestSetJoystickAxis(m_Index, axis, 0);
    PlatTestSetJoystickHat(m_Index, 0, 0);
    for (int button = 0; button < 4; ++button) PlatTestSetJoystickButton(m_Index, button, FALSE);
    if (CKelBaseDevice* joystick = FindDevice("Joy 1")) joystick->Update();
  }
  int m_Index = -1;
};

TEST_F(CMenuJoyCfgTest, JoyCfgTakesTheFirstButtonAxisOrHatTheJoystickShows) {
  const struct {
    const char* m_What;
    std::function<void(int, int)> m_Act;  // (pump, joystick index)
    const char* m_Type;
    const char* m_Num;
    const char* m_Value;
  } cases[] = {
      {"button 3",
       [](int p, int j) {
         if (p == 2) PlatTestSetJoystickButton(j, 3, TRUE);
       },
       "Button", "3", "None"},
      {"y up",
       [](int p, int j) {
         if (p == 2) PlatTestSetJoystickAxis(j, 1, -32768);
       },
       "AnalogAxeNeg", "1", "None"},
      {"x right",
       [](int p, int j) {
         if (p == 2) PlatTestSetJoystickAxis(j, 0, 32767);
       },
       "AnalogAxePos", "0", "None"},
      {"hat right",
       [](int p, int j) {
         if (p == 2) PlatTestSetJoystickHat(j, 0, 2);
       },
       "Hat", "0", "Right"},
      {"a diagonal, then down",
       [](int p, int j) {
         if (p == 2) PlatTestSetJoystickHat(j, 0, 1 | 2);
         if (p == 5) PlatTestSetJoystickHat(j, 0, 4);
       },
       "Hat", "0", "Down"},
      {"a key other than Escape, then button 1",
       [](int p, int j) {
         if (p == 2) g_LastMenuKey = KEY_J;
         if (p == 4) PlatTestSetJoystickButton(j, 1, TRUE);
       },
       "Button", "1", "None"},
      {"Escape",
       [](int p, int) {
         if (p == 2) g_LastMenuKey = KEY_ESCAPE;
       },
       "Hat", "2", "Left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_What);
    g_MainIni->SetString("Joy1", "Button1Type", "Hat");
    g_MainIni->SetNumber("Joy1", "Button1Num", 2);
    g_MainIni->SetString("Joy1", "Button1Value", "Left");
    Centre();
    SMenuAction& action = ParseOne("JoyCfg /Joy1/Button1Type");
    int codeDuringWait = -1;
    std::string shown;
    const int joystick = m_Index;
    const auto act = c.m_Act;
    Driver([&, joystick, act](int pump) {
      if (pump == 1) {
        codeDuringWait = action.m_Code;
        shown = Value("Joy1", "Button1Type");
      }
      act(pump, joystick);
      if (pump == k_GiveUpPump) g_LastMenuKey = KEY_ESCAPE;  // a failure, not a hang
    });
    int sound = 1;
    WaitJoyCfg(m_Item, &action, sound);
    EXPECT_LT(m_Driver->m_Pumps, k_GiveUpPump);
    EXPECT_EQ(codeDuringWait, 0);
    EXPECT_EQ(action.m_Code, ACT_JOY_CFG);
    EXPECT_EQ(shown, "Press a button");
    EXPECT_EQ(Value("Joy1", "Button1Type"), c.m_Type);
    EXPECT_EQ(Value("Joy1", "Button1Num"), c.m_Num);
    EXPECT_EQ(Value("Joy1", "Button1Value"), c.m_Value);
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(g_MenuSys.m_InputCaptured, 0);
  }
  // Button 1 was Button2's: the swap gave it Button1's former hat.
  EXPECT_EQ(Value("Joy1", "Button2Type"), "Hat");
}

TEST_F(CMenuControlsTest, AnIniSectionGoesToAProfileFileAndComesBack) {
  g_MainIni->SetNumber("Sound", "Music", 0.5);
  const std::string log = CaptureLog([] {
    EXPECT_EQ(SaveLoadIniSection("Sounds", "Sound", 0), 1);
    // Loaded into another section, every value as text.
    EXPECT_EQ(SaveLoadIniSection("Sounds", "Copy", 1), 1);
  });
  EXPECT_EQ(log, "");
  const std::string saved = ReadFile("Profiles/Default/Sounds.ini");
  EXPECT_NE(saved.find("[Section]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Music"), std::string::npos) << saved;
  EXPECT_EQ(Value("Copy", "Fx"), "0");
  EXPECT_EQ(Value("Copy", "Music"), "0.5");
  ASSERT_NE(Entry("Copy", "Music"), nullptr);
  EXPECT_NE(Entry("Copy", "Music")->m_Value, nullptr);

  EXPECT_EQ(CaptureLog([] { EXPECT_EQ(SaveLoadIniSection("Sounds", "Nowhere", 0), 0); }),
            "Warning: can't find section 'Nowhere' in 'Orvale.Ini'\n");
  EXPECT_EQ(CaptureLog([] { EXPECT_EQ(SaveLoadIniSection("Absent", "Sound", 1), 0); }),
            "Warning: can't find section 'Section' in 'Profiles\\Default\\Absent.ini'\n");
  // A name that leaves the profile folder is refused; the refusal sounds there, not again.
  for (const char* name : {"..", "..\\Orvale", "a/b", ""}) {
    int sound = 1;
    const std::string refused = CaptureLog([&] { EXPECT_EQ(SaveLoadIniSection(name, "Sound", 0, &sound), -1); });
    EXPECT_NE(refused, "") << name;
    EXPECT_EQ(sound, 0) << name;
  }
}

class CMenuVideoTest : public CMenuControlsTest {
 protected:
  void SetUp() override {
    CMenuControlsTest::SetUp();
    m_SavedDisplay = g_Display;
    g_Display = new CDispX8(0);
    static const DisplayMode k_Modes[] = {
        {640, 480, 16, 60, 0}, {640, 480, 32, 75, 0}, {800, 600, 32, 60, 0}, {1024, 768, 32, 85, 0}};
    g_Display->m_Modes = new DisplayMode[4];
    std::memcpy(g_Display->m_Modes, k_Modes, sizeof k_Modes);
    g_Display->m_NumModes = 4;
    m_SavedAdapters = g_AdapterCount;
    g_AdapterCount = 1;
    Strncpy(g_Adapters[0].m_Description, "Test Adapter", sizeof g_Adapters[0].m_Description);
  }
  void TearDown() override {
    delete g_Display;
    g_Display = m_SavedDisplay;
    g_AdapterCount = m_SavedAdapters;
    CMenuControlsTest::TearDown();
  }
  CDispX8* m_SavedDisplay = nullptr;
  int m_SavedAdapters = 0;
};

TEST_F(CMenuVideoTest, EmitVideoModeWritesTheModeAndItsRefreshTwiceOnlyForAModeOfTheList) {
  g_MainIni->SetNumber("VideoMode", "CurrentMode", 3);
  EXPECT_EQ(CaptureLog([] { EmitVideoMode("Display"); }), "");
  EXPECT_EQ(Value("Display", "Width"), "1024");
  EXPECT_EQ(Value("Display", "Height"), "768");
  EXPECT_EQ(Value("Display", "Bits"), "32");
  EXPECT_EQ(Value("Display", "Hertz"), "85");
  EXPECT_EQ(Value("Display", "RefreshRate"), "85");
  for (int mode : {4, -1}) {
    g_MainIni->SetNumber("VideoMode", "CurrentMode", mode);
    const std::string log = CaptureLog([] { EmitVideoMode("Other"); });
    EXPECT_NE(log.find("Warning: video mode"), std::string::npos) << mode;
    EXPECT_EQ(Value("Other", "Width"), "-") << mode;
  }
}

TEST_F(CMenuVideoTest, EmitVideoDeviceNamesTheAdapterOfTheValueOnlyWhenItExists) {
  SMenuAction& action = ParseOne("EmitVideoDevice /VideoMode/Adapter Display");
  g_MainIni->SetNumber("VideoMode", "Adapter", 0);
  action.m_Value->ResolveEntry();
  EmitVideoDevice(&action);
  EXPECT_EQ(Value("Display", "Device"), "Test Adapter");
  EXPECT_EQ(Entry("Display", "Device")->m_Value, g_Adapters[0].m_Description);
  g_MainIni->SetString("Display", "Device", "Kept");
  g_MainIni->SetNumber("VideoMode", "Adapter", 1);
  const std::string log = CaptureLog([&] { EmitVideoDevice(&action); });
  EXPECT_NE(log.find("Warning: adapter 1"), std::string::npos) << log;
  EXPECT_EQ(Value("Display", "Device"), "Kept");
}

TEST_F(CMenuVideoTest, FindBestModeTakesTheDisplaySettingsModeAsTheCurrentOne) {
  g_MainIni->SetNumber("Display", "Width", 800);
  g_MainIni->SetNumber("Display", "Height", 600);
  g_MainIni->SetNumber("Display", "Bits", 32);
  EXPECT_EQ(FindBestMode(), 2);
  EXPECT_EQ(g_MenuRun.m_CurrentVideoMode, 2);
  EXPECT_EQ(Value("VideoMode", "CurrentMode"), "2");
  // Defaults 640 x 480 x 16.
  delete g_MainIni;
  WriteFile("Orvale.Ini", "");
  g_MainIni = new CKelIni("Orvale.Ini");
  g_MainIni->Reserve(8, 32);
  EXPECT_EQ(FindBestMode(), 0);
  EXPECT_EQ(Value("VideoMode", "CurrentMode"), "0");
}

}  // namespace
