// The open-menu stack: its links, going back and closing with the exit
// actions, Escape on "Main" putting back the unapplied values before the
// program ends, the timer, the Apply snapshot and its limit, and a menu that
// would embed itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MenuRunEnv.h"

namespace {

// Drives the menu code with small scripts: Load turns pairs of name and script into menus,
// OpenMenu or a key press followed by Turn changes the stack, and Stack, Calls and Selected give
// the outcome as short text to compare. Stack lists the open menus from the top down. Calls gives
// the items whose actions ran since it was last read, so reading it also starts the next count.
// Where the program would end, SExitCalled is thrown and carries the exit code.
class CMenuStackTest : public CMenuRunEnv {};

TEST_F(CMenuStackTest, AMenuOpenedAgainMovesToTheTopOnce) {
  Load({{"Main", Button("Play")}, {"A", Button("AItem")}, {"B", Button("BItem")}});
  EXPECT_EQ(OpenMenu(FindMenu("Main"), 6), 1);
  EXPECT_EQ(g_MenuState, 1);
  EXPECT_EQ(OpenMenu(FindMenu("A"), 7), 1);
  EXPECT_EQ(OpenMenu(FindMenu("B"), 7), 1);
  EXPECT_EQ(Stack(), "B A Main ");
  // Main is the bottom entry here, so moving it changes both ends of the list: B A Main becomes
  // Main B A, with no second Main left below.
  EXPECT_EQ(OpenMenu(FindMenu("Main"), 7), 1);
  EXPECT_EQ(Stack(), "Main B A ");
  EXPECT_EQ(OpenMenu(FindMenu("A"), 7), 1);
  EXPECT_EQ(Stack(), "A Main B ");
  // Both links agree all the way: up from the bottom gives the same menus.
  std::string up;
  const CMenu* bottom = Top();
  while (MenuBelow(bottom)) bottom = MenuBelow(bottom);
  // Each name is put in front, so the walk from the bottom gives B, then Main B, then A Main B,
  // which is the order Stack prints.
  for (const CMenu* m = bottom; m; m = MenuAbove(m)) up = std::string(m->m_Name) + " " + up;
  EXPECT_EQ(up, "A Main B ");
  EXPECT_EQ(MenuAbove(Top()), nullptr);
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, Top());
}

TEST_F(CMenuStackTest, GoingBackRunsTheExitActionsAndReopensTheMenuBelow) {
  Load({{"Main", Button("Play") + Item("MainExit", "OnExit\n", "ResetHelpText\n")},
        {"Options", Button("Video") + Item("OptionsExit", "OnExit\n", "ResetHelpText\n")},
        {"Sound", Button("Volume") + Item("SoundExit", "OnExit\n", "ResetHelpText\n")}});
  OpenMenu(FindMenu("Main"), 6);
  OpenMenu(FindMenu("Options"), 7);
  EXPECT_EQ(Calls(), "MainExit:0 ");
  OpenMenu(FindMenu("Sound"), 3);  // without flag 4 the menu below keeps its exit actions
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(GoBack(0, 0), 1);
  EXPECT_EQ(Stack(), "Options Main ");
  EXPECT_EQ(Calls(), "SoundExit:0 ");
  EXPECT_EQ(Selected(), "Video");

  OpenMenu(FindMenu("Sound"), 3);
  g_TimeScale = 1.0;
  // Closing runs the exit actions from the top down, and Main's too, although they already ran
  // once when Options covered it.
  CloseAllMenus();
  EXPECT_EQ(Top(), nullptr);
  EXPECT_EQ(Calls(), "SoundExit:0 OptionsExit:0 MainExit:0 ");
  for (const char* name : {"Main", "Options", "Sound"}) {
    EXPECT_EQ(FindMenu(name)->next, nullptr) << name;
    EXPECT_EQ(FindMenu(name)->prev, nullptr) << name;
  }
}

TEST_F(CMenuStackTest, TheTimeScaleOfTheGameComesBackWhenTheMenusClose) {
  Load({{"Main", Button("Play")}, {"Options", Button("Video")}});
  g_TimeScale = 2.5;
  OpenMenu(FindMenu("Main"), 6);
  EXPECT_EQ(g_TimeScale, 1.0);
  // The scale is already 1.0 when the second menu opens; saving it again here would lose the 2.5
  // that has to come back at the close.
  OpenMenu(FindMenu("Options"), 7);
  GoBack(1, 0);
  CloseAllMenus();
  EXPECT_EQ(g_TimeScale, 2.5);
  EXPECT_EQ(g_MenuRun.m_MenuSuspend, 0);
  EXPECT_EQ(m_Game->m_Suspends, 1);  // once, by the first menu
}

TEST_F(CMenuStackTest, EscapeOnMainPutsBackTheUnappliedValuesAndEndsWithCodeZero) {
  Load({{"Main",
         Item("Fx", "", "SetCfg /Sound/Fx 5 !Apply\n") + Item("Lang", "", "SetCfg /Game/Language French !Apply\n")}});
  CKelIni::SEntry* language = g_MainIni->FindEntry("Game", "Language");
  ASSERT_NE(language, nullptr);
  const char* const english = language->m_Value;
  OpenMenu(FindMenu("Main"), 6);
  EXPECT_EQ(g_MenuRun.m_NumApply, 2);

  Press(k_Keys, MENU_INPUT_BUTTON1);
  Turn(0, 1000.0);
  Release(k_Keys, MENU_INPUT_BUTTON1);
  Press(k_Keys, MENU_INPUT_DOWN);
  Turn();
  Release(k_Keys, MENU_INPUT_DOWN);
  Press(k_Keys, MENU_INPUT_BUTTON1);
  Turn();
  Release(k_Keys, MENU_INPUT_BUTTON1);
  EXPECT_EQ(Calls(), "Fx:1 Lang:1 ");
  // SetCfg writes the ini at once, before any Apply; the snapshot taken at the opening is what
  // makes the change reversible.
  EXPECT_EQ(g_MainIni->GetDouble("Sound", "Fx", 0), 5.0);
  const char* const french = language->m_Value;
  ASSERT_NE(french, nullptr);
  EXPECT_STREQ(french, "French");

  // -1 tells a turn that never threw from a real exit with code 0.
  int code = -1;
  const std::string log = CaptureLog([&] {
    try {
      Turn(k_Escape);
    } catch (const SExitCalled& exit) { code = exit.m_Code; }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log, "=== Exit from MenuBack() ===\n");
  EXPECT_EQ(g_MainIni->GetDouble("Sound", "Fx", 0), 1.0);
  // The text is the one read from the file again; the pooled "French" is untouched.
  EXPECT_EQ(language->m_Value, english);
  EXPECT_STREQ(french, "French");
  EXPECT_EQ(g_MenuRun.m_NumApply, 0);
}

// Fx is 5 in the ini when Escape runs the Back item. MenuBack leaves it there, and Main then takes
// its own snapshot with no records, so the second Escape ends the program with nothing to put
// back.
TEST_F(CMenuStackTest, LeavingThroughMenuBackKeepsTheChangesForTheMenuBelow) {
  Load({{"Main", Item("Open", "", "menu Sound\n")},
        {"Sound", Item("Fx", "", "SetCfg /Sound/Fx 5 !Apply\n") + Item("Back", "DefaultBack\n", "MenuBack\n")}});
  OpenMenu(FindMenu("Main"), 6);
  Press(k_Keys, MENU_INPUT_BUTTON1);
  Turn(0, 1000.0);
  EXPECT_EQ(Stack(), "Sound Main ");
  Turn();
  Release(k_Keys, MENU_INPUT_BUTTON1);
  Press(k_Keys, MENU_INPUT_BUTTON1);
  Turn();
  EXPECT_EQ(g_MainIni->GetDouble("Sound", "Fx", 0), 5.0);
  EXPECT_EQ(Turn(k_Escape), 1);
  EXPECT_EQ(Stack(), "Main ");
  EXPECT_EQ(g_MenuRun.m_NumApply, 0);  // Main's own snapshot: it has no !Apply value
  int code = -1;
  CaptureLog([&] {
    try {
      Turn(k_Escape);
    } catch (const SExitCalled& exit) { code = exit.m_Code; }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_MainIni->GetDouble("Sound", "Fx", 0), 5.0);
}

TEST_F(CMenuStackTest, EscapeWithoutADefaultBackItemDoesNothingOutsideMain) {
  const struct {
    const char* m_Name;
    std::string m_Script;
  } cases[] = {
      {"Options", Button("Video")},
      // A timer value of -2: Escape does nothing, not even the default-back item.
      {"Main", Button("Play") + Item("Back", "DefaultBack -2\n", "MenuBack\n")},
  };
  for (const auto& c : cases) {
    Load({{c.m_Name, c.m_Script}});
    OpenMenu(FindMenu(c.m_Name), 6);
    // An exit would show as an exception, so no throw, an unchanged stack and no calls together
    // mean that Escape did nothing.
    EXPECT_NO_THROW(EXPECT_EQ(Turn(k_Escape), 1)) << c.m_Name;
    EXPECT_EQ(Stack(), std::string(c.m_Name) + " ") << c.m_Name;
    EXPECT_EQ(Calls(), "") << c.m_Name;
    CloseAllMenus();
  }
}

TEST_F(CMenuStackTest, ATimerOfTwoAndAHalfSecondsActsAsEscape) {
  Load({{"Main", Button("Play")}, {"Splash", Button("Skip") + Item("Back", "DefaultBack 2.5\n", "ResetHelpText\n")}});
  OpenMenu(FindMenu("Main"), 6);
  OpenMenu(FindMenu("Splash"), 7);
  const double opened = g_EngineClock;
  // Engine time since the opening; the frame clock does not count.
  const auto at = [&](double seconds) {
    g_EngineClock = opened + seconds;
    Turn(0, 0.0);
    return Calls();
  };
  EXPECT_EQ(at(1.0), "");
  EXPECT_EQ(at(2.49), "");
  // Reaching the limit exactly is enough: nothing runs at 2.49 seconds, the item runs at 2.5.
  EXPECT_EQ(at(2.5), "Back:1 ");
}

TEST_F(CMenuStackTest, AnApplyItemIsOutOfReachUntilAValueDiffers) {
  Load({{"Video", Item("Mode", "", "SetCfg /Sound/Fx 5 !Apply\n") + Item("Apply", "", "Apply\n") + Button("Back")}});
  OpenMenu(FindMenu("Video"), 6);
  EXPECT_EQ(Selected(), "Mode");
  // Apply is stepped over while the ini still equals the snapshot, so the selection goes from Mode
  // to Back and then round to Mode.
  MoveSelection(1);
  EXPECT_EQ(Selected(), "Back");
  MoveSelection(1);
  EXPECT_EQ(Selected(), "Mode");
  // Button 1 sets Fx to 5, which now differs from the value in the snapshot, so the same step from
  // Mode stops at Apply.
  Press(k_Keys, MENU_INPUT_BUTTON1);
  Turn(0, 1000.0);
  EXPECT_TRUE(ApplyPending());
  MoveSelection(1);
  EXPECT_EQ(Selected(), "Apply");
}

TEST_F(CMenuStackTest, TheSnapshotKeepsThirtyTwoValuesAndWarnsOnce) {
  std::string actions;
  // Forty different keys are eight past the limit of 32, so a warning for each refused value would
  // print eight lines instead of one.
  for (int i = 0; i < 40; ++i) actions += "SetCfg /Sound/V" + std::to_string(i) + " 1 !Apply\n";
  Load({{"Main", Item("Many", "", actions)}});
  std::string log = CaptureLog([] { OpenMenu(FindMenu("Main"), 6); });
  EXPECT_EQ(log, "Warning: more than 32 !Apply values in the open menus; the others are not put back\n");
  EXPECT_EQ(g_MenuRun.m_NumApply, MAX_APPLY_RECORDS);
  log = CaptureLog([] { SnapshotApplyValues(Top(), 1); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(g_MenuRun.m_NumApply, MAX_APPLY_RECORDS);
}

TEST_F(CMenuStackTest, AMenuThatWouldEmbedItselfStaysOutAndTheProgramGoesOn) {
  const struct {
    std::map<std::string, std::string> m_Menus;
    const char* m_Error;
  } cases[] = {
      {{{"Main", Button("Play") + Item("Self", "SubMenu Main\n")}},
       "Error: recursivity detected in Menus !!! (submenu: 'Main', in menu: 'Main')\n"},
      {{{"Main", Button("Play") + Item("Outer", "SubMenu Ring\n")},
        {"Ring", Button("RingItem") + Item("Inner", "SubMenu Main\n")}},
       "Error: recursivity detected in Menus !!! (submenu: 'Main', in menu: 'Ring')\n"},
  };
  for (const auto& c : cases) {
    Load(c.m_Menus);
    std::string log;
    EXPECT_NO_THROW(log = CaptureLog([] { OpenMenu(FindMenu("Main"), 6); }));
    EXPECT_EQ(log.find(c.m_Error), 0u) << log;
    // Searches on from just past the first hit to prove a single report. Without a first hit, npos
    // + 1 wraps to 0 and this would pass, which the check above rules out.
    EXPECT_EQ(log.find("recursivity", log.find("recursivity") + 1), std::string::npos) << log;
    // The refused item is the one that closes the ring: Self in the single menu, or Inner inside
    // Ring, which is reached through Main's Outer.
    SMenuItem* refused = FindItemByName(c.m_Menus.size() == 1 ? "Self" : "Inner");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->m_Submenu, nullptr);
    EXPECT_EQ(NamedSubmenu(refused), nullptr);
    // Drawing, moving and opening again all end, and say nothing more.
    log = CaptureLog([&] {
      RenderMenus();
      for (int i = 0; i < 6; ++i) MoveSelection(1);
      RenderMenus();
      OpenMenu(FindMenu("Main"), 6);
    });
    EXPECT_EQ(log.find("recursivity"), std::string::npos) << log;
    EXPECT_EQ(refused->m_Submenu, nullptr);
    EXPECT_EQ(Selected(), "Play");
    CloseAllMenus();
  }
}

TEST_F(CMenuStackTest, LeavingTheMenuOverTheGameGivesTheGameItsTimeBack) {
  Load({{"InGame", Button("Resume")}});
  g_EngineClock = 42.0;
  g_GamePaused = 1;
  FindMenu("InGame")->m_Flags |= MENU_OVER_GAME;  // as the game marks it before opening it
  EXPECT_EQ(OpenMenu(FindMenu("InGame"), 7 | OPEN_OVER_GAME), 1);
  EXPECT_TRUE(Top()->m_Flags & MENU_OVER_GAME);
  EXPECT_EQ(m_Game->m_Suspends, 0);  // the game keeps running under it
  EXPECT_EQ(g_MainIni->GetDouble("Menu", "InGame", -1), 1.0);
  Turn(0, 3000.0);
  // 0 because no menu is left below; going back to an open menu gives 1.
  EXPECT_EQ(GoBack(0, 0), 0);
  EXPECT_EQ(Top(), nullptr);
  EXPECT_EQ(g_EngineClock, 42.0);
  EXPECT_EQ(g_GamePaused, 0);
  EXPECT_EQ(g_StepCounter, 0.0);
  // Step counting restarts from the current frame time with the counter at zero, so the time spent
  // in the menu is not counted as game steps.
  EXPECT_EQ(g_StepClockBase, g_FrameTime);
}

TEST_F(CMenuStackTest, WithoutMainTheLastLoadedMenuOpensAndWithoutMenusTheGameRuns) {
  Load({{"Profile", Button("Pick")}});
  // With no menu open, a turn looks for one to show: Main first, then, after the warning, another
  // loaded menu.
  const std::string log = CaptureLog([&] { Turn(); });
  EXPECT_EQ(log, "Warning: no 'Main.Menu' found\n");
  EXPECT_EQ(m_Result, 1);
  EXPECT_EQ(Stack(), "Profile ");

  CloseAllMenus();
  m_Manager->Release();
  // After Release there is nothing to open, so the same warning is followed by 0 instead of 1.
  EXPECT_EQ(CaptureLog([&] { EXPECT_EQ(Turn(), 0); }), "Warning: no 'Main.Menu' found\n");
}

}  // namespace
