// Navigation: the selection through embedded sub-menus and its wrapping, the
// repeat timing of held inputs on the fixed frame clock, Left and Right on
// value items, menus that take input only from the mouse, and the system
// cursor outside the window's client area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuRunEnv.h"

namespace {

class CMenuNavigationTest : public CMenuRunEnv {
 protected:
  // One press of input on the keyboard row, released after its step.
  void Tap(int input, int set = k_Keys) {
    Press(set, input);
    Turn(0, 1000.0);
    Release(set, input);
  }
};

TEST_F(CMenuNavigationTest, TheSelectionWrapsAndRunsThroughEmbeddedSubmenus) {
  Load({{"Main", Button("A") + Item("Holder", "SubMenu Inner\n") + Button("B")},
        {"Inner", Button("X") + Item("Label", "Text Label\n") + Button("Y")}});
  OpenMenu(FindMenu("Main"), 6);
  EXPECT_EQ(Selected(), "A");
  const struct {
    int m_Input;
    const char* m_Expected;
  } steps[] = {
      {MENU_INPUT_DOWN, "X"},                        // entered from above: its first item
      {MENU_INPUT_DOWN, "Y"},                        // the unselectable label is passed over
      {MENU_INPUT_DOWN, "B"},                        // out of the sub-menu, after the item that holds it
      {MENU_INPUT_DOWN, "A"},                        // the top menu wraps
      {MENU_INPUT_UP, "B"},   {MENU_INPUT_UP, "Y"},  // entered from below: its last item
      {MENU_INPUT_UP, "X"},   {MENU_INPUT_UP, "A"},
  };
  for (const auto& step : steps) {
    Tap(step.m_Input);
    EXPECT_EQ(Selected(), step.m_Expected) << step.m_Input;
  }
  EXPECT_EQ(Calls(), "");
  Tap(MENU_INPUT_DOWN);
  Tap(MENU_INPUT_BUTTON1);
  EXPECT_EQ(Calls(), "X:1 ");
  EXPECT_EQ(g_MenuRun.m_SelectionMenu, FindMenu("Inner"));
  EXPECT_EQ(FindMenu("Inner")->m_Parents[TRACK_SELECTION], FindMenu("Main"));
}

TEST_F(CMenuNavigationTest, NoSelectableItemLeavesTheMenuWithoutSelection) {
  Load({{"Main", Item("One", "Text One\n") + Item("Two", "Text Two\n")}});
  OpenMenu(FindMenu("Main"), 6);
  EXPECT_EQ(Top()->m_SelectedItem, nullptr);
  MoveSelection(1);
  EXPECT_EQ(Top()->m_SelectedItem, nullptr);
  EXPECT_NE(g_MenuRun.m_SelectedItem, nullptr);  // the last item tried
}

class CMenuRepeatTest : public CMenuNavigationTest {
 protected:
  void SetUp() override {
    CMenuNavigationTest::SetUp();
    std::string items;
    for (int i = 0; i < 40; ++i) items += Button("I" + std::to_string(i));
    Load({{"Main", items}});
    OpenMenu(FindMenu("Main"), 6);
    m_Opened = g_FrameTime;
  }
  // Down held (just pressed when pressed, else already down) from sinceOpen
  // ms after the opening for a second, 10 ms a step: the times of the moves,
  // in ms from the first step.
  std::vector<int> HeldMoves(double sinceOpen, bool pressed) {
    g_FrameTime = m_Opened + sinceOpen - 10.0;
    if (pressed) Press(k_Keys, MENU_INPUT_DOWN);
    else Hold(k_Keys, MENU_INPUT_DOWN);
    std::vector<int> moves;
    for (int t = 0; t <= 1000; t += 10) {
      const int before = Top()->m_SelectedIndex;
      Turn(0, 10.0);
      if (Top()->m_SelectedIndex != before) moves.push_back(t);
    }
    return moves;
  }
  double m_Opened = 0.0;
};

TEST_F(CMenuRepeatTest, AHeldKeyMovesOnceThenAfter400msThenEvery100ms) {
  EXPECT_EQ(HeldMoves(2000.0, true), (std::vector<int>{0, 400, 500, 600, 700, 800, 900, 1000}));
}

TEST_F(CMenuRepeatTest, NothingRepeatsInTheFirstHalfSecondButAPressActsAtOnce) {
  const std::vector<int> held = HeldMoves(0.0, false);
  ASSERT_FALSE(held.empty());
  EXPECT_GE(held.front(), 500);
}

TEST_F(CMenuRepeatTest, AFreshPressRightAfterOpeningActsAtOnce) {
  const std::vector<int> pressed = HeldMoves(100.0, true);
  ASSERT_FALSE(pressed.empty());
  EXPECT_EQ(pressed.front(), 0);
}

TEST_F(CMenuNavigationTest, LeftAndRightStepAValueItemAndMoveOverOthers) {
  Load({{"Sound", Button("Music") + Item("Fx", "SlideButton\n", "SlideCfg /Sound/Fx 0 10 1\n") + Button("Back")}});
  OpenMenu(FindMenu("Sound"), 6);
  Tap(MENU_INPUT_RIGHT);
  EXPECT_EQ(Selected(), "Fx");  // Music is no value item: Right moves on
  EXPECT_EQ(Calls(), "");
  Tap(MENU_INPUT_RIGHT);
  Tap(MENU_INPUT_LEFT);
  Tap(MENU_INPUT_LEFT);
  EXPECT_EQ(Calls(), "Fx:1 Fx:-1 Fx:-1 ");
  EXPECT_EQ(Selected(), "Fx");
}

TEST_F(CMenuNavigationTest, OnlyInputFromMouseLetsTheKeyboardActOnlyByItsMenuInput) {
  Load({{"Main", std::string("OnlyInputFromMouse\n") + Button("First") + Button("Second")}});
  OpenMenu(FindMenu("Main"), 6);
  const struct {
    int m_Input;
    const char* m_Calls;
  } cases[] = {
      {MENU_INPUT_DOWN, ""},    {MENU_INPUT_UP, ""},           {MENU_INPUT_RIGHT, ""},
      {MENU_INPUT_BUTTON1, ""}, {MENU_INPUT_MENU, "First:1 "},
  };
  for (const auto& c : cases) {
    Tap(c.m_Input);
    EXPECT_EQ(Calls(), c.m_Calls) << c.m_Input;
    EXPECT_EQ(Selected(), "First") << c.m_Input;
  }
  Tap(MENU_INPUT_MENU, 2);  // the second keyboard row likewise
  EXPECT_EQ(Calls(), "First:1 ");
}

TEST_F(CMenuNavigationTest, TheCursorFollowsTheClientAreaAndOutsideItTheMouseIsIgnored) {
  Load({{"Main", Button("Play")}});
  OpenMenu(FindMenu("Main"), 6);
  ASSERT_TRUE(g_Windowed);
  RECT client{};
  ASSERT_TRUE(GetClientRect(g_MainWindow, &client));
  POINT origin{0, 0};
  ClientToScreen(g_MainWindow, &origin);

  SetCursorPos(origin.x + client.right / 4, origin.y + client.bottom / 2);
  Turn(0, 1000.0);
  EXPECT_EQ(g_MenuSys.m_CursorShown, 0);
  EXPECT_FLOAT_EQ(g_MenuSys.m_MouseX, 160.0f);
  EXPECT_FLOAT_EQ(g_MenuSys.m_MouseY, 240.0f);

  // A click the drawing put on the item would act...
  g_MenuRun.m_HitValue = 1;
  g_MenuRun.m_HoverRect[0] = 0.0f;
  g_MenuRun.m_HoverRect[1] = 0.0f;
  g_MenuRun.m_HoverRect[2] = 640.0f;
  g_MenuRun.m_HoverRect[3] = 480.0f;
  g_MenuSys.m_OpenMenus->m_MouseOverItem = g_MenuSys.m_OpenMenus->m_SelectedItem;
  SetCursorPos(origin.x + client.right + 30, origin.y + 10);
  Press(k_Mouse, MENU_INPUT_BUTTON1);
  Turn(0, 1000.0);
  // ...but not from outside the window, where the system cursor shows.
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(g_MenuSys.m_CursorShown, 1);
  EXPECT_FLOAT_EQ(g_MenuSys.m_MouseX, 160.0f);
  Release(k_Mouse, MENU_INPUT_BUTTON1);
  Turn();

  SetCursorPos(origin.x + client.right / 4, origin.y + client.bottom / 2);
  Turn();
  g_MenuRun.m_HitValue = 1;
  g_MenuRun.m_MouseMoved = 0;
  Press(k_Mouse, MENU_INPUT_BUTTON1);
  Turn(0, 1000.0);
  EXPECT_EQ(Calls(), "Play:1 ");
  EXPECT_EQ(g_MenuSys.m_CursorShown, 0);
}

TEST_F(CMenuNavigationTest, TheMouseSetRepeatsWithoutDelayWhileAValueIsDragged) {
  Load({{"Main", Button("Play")}});
  OpenMenu(FindMenu("Main"), 6);
  Hold(k_Mouse, MENU_INPUT_BUTTON1);
  g_MenuRun.m_RepeatTime = g_FrameTime;
  g_MenuRun.m_RepeatInput = MENU_INPUT_BUTTON1;
  EXPECT_EQ(MenuInputFires(MENU_INPUT_BUTTON1, k_Mouse), 0);
  g_MenuRun.m_DragStep = 5;
  EXPECT_EQ(MenuInputFires(MENU_INPUT_BUTTON1, k_Mouse), 1);
  Hold(k_Keys, MENU_INPUT_BUTTON1);
  EXPECT_EQ(MenuInputFires(MENU_INPUT_BUTTON1, k_Keys), 0);  // only the mouse set
  // A mouse step with nothing pressed ends the drag.
  Release(k_Mouse, MENU_INPUT_BUTTON1);
  Release(k_Keys, MENU_INPUT_BUTTON1);
  Turn();
  EXPECT_EQ(g_MenuRun.m_DragStep, 0);
}

TEST_F(CMenuNavigationTest, EscapeFollowsTheDefaultBackItemIntoAnEmbeddedSubmenu) {
  Load({{"Options", Button("Video") + Item("Holder", "SubMenu Panel\n")},
        {"Panel", Button("Inside") + Item("Close", "DefaultBack\n", "ResetHelpText\n")}});
  OpenMenu(FindMenu("Options"), 6);
  RenderMenus();  // the drawing lends the sub-menu's default-back item to Options
  Turn(k_Escape);
  EXPECT_EQ(Calls(), "Close:1 ");
}

TEST_F(CMenuNavigationTest, InFullScreenTheMouseSetMovesTheCursorWithinTheScreen) {
  Load({{"Main", Button("Play")}});
  OpenMenu(FindMenu("Main"), 6);
  g_Windowed = 0;
  g_SystemClass = 2;
  g_MouseSpeed = 2.0f;
  g_MenuSys.m_MouseX = 320.0f;
  g_MenuSys.m_MouseY = 240.0f;
  const struct {
    int m_Input;
    float m_Value;
    float m_X, m_Y;
  } cases[] = {
      {MENU_INPUT_RIGHT, 10.0f, 340.0f, 240.0f},
      {MENU_INPUT_UP, 5.0f, 340.0f, 230.0f},
      {MENU_INPUT_LEFT, 500.0f, 0.0f, 230.0f},
      {MENU_INPUT_DOWN, 300.0f, 0.0f, 480.0f},
  };
  for (const auto& c : cases) {
    g_ControllerSets[k_Mouse]->GetBinding(c.m_Input)->m_Value = c.m_Value;
    Turn();
    g_ControllerSets[k_Mouse]->GetBinding(c.m_Input)->m_Value = 0.0f;
    EXPECT_FLOAT_EQ(g_MenuSys.m_MouseX, c.m_X) << c.m_Input;
    EXPECT_FLOAT_EQ(g_MenuSys.m_MouseY, c.m_Y) << c.m_Input;
    EXPECT_EQ(g_MenuRun.m_MouseMoved, 1) << c.m_Input;
  }
  EXPECT_EQ(g_MenuSys.m_CursorShown, 0);
  g_MenuRun.m_MouseMoved = 0;
  Turn();
  EXPECT_EQ(g_MenuRun.m_MouseMoved, 0);  // no motion: not moved
  g_Windowed = 1;
  g_SystemClass = 3;
  g_MouseSpeed = 1.0f;
}

TEST_F(CMenuNavigationTest, TheMenusCoverTheScreenUnlessTheGameShowsThrough) {
  Load({{"Main", Button("Play")}, {"Options", Button("Video")}});
  CMenu* main = FindMenu("Main");
  CMenu* options = FindMenu("Options");
  OpenMenu(main, 6);
  OpenMenu(options, 7);
  const struct {
    int m_TopCovers, m_TopFlags, m_BelowCovers;
    int m_Expected;
  } cases[] = {
      {1, 0, 0, 1},                     // the top menu covers
      {0, 0, 1, 1},                     // the menu below covers, the top is drawn over it
      {0, 0, 0, 0},                     // nobody covers
      {0, MENU_BACKGROUND_GAME, 1, 0},  // the top shows the game: the walk stops there
  };
  for (const auto& c : cases) {
    options->m_CoversScreen = c.m_TopCovers;
    options->m_Flags = (options->m_Flags & ~MENU_BACKGROUND_GAME) | c.m_TopFlags;
    main->m_CoversScreen = c.m_BelowCovers;
    RenderMenus();
    EXPECT_EQ(g_MenuCovers, c.m_Expected) << c.m_TopCovers << c.m_TopFlags << c.m_BelowCovers;
    EXPECT_EQ(g_MenuRun.m_RenderPass, 0);
  }
  CloseAllMenus();
  EXPECT_EQ(g_MenuCovers, 0);
}

}  // namespace
