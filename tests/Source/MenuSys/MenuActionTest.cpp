// Action lines: each command word with its arguments and flags against the
// record it leaves and the exact warning; the commands that chain, select or
// prompt; and the action pool at its limit.
#include "MenuAction.h"

#include <gtest/gtest.h>

#include <string>

#include "ActionParseEnv.h"

namespace {

using CMenuActionTest = CActionParseEnv;

// Feeds action lines to the parser and compares the records left in the action pool, in text form,
// with what each line should give. StartItem points an item at the next free record, Parse appends
// to it and returns the log, and Params turns a record's parameters into a string. StartItem must
// come before the lines of an item, because it also counts the previous item's records as used.
// Warnings are compared to the letter, and they name the place as menu, item number from 1 and
// item name, hence 'Test/1/Item1' for pool index 0.
const char k_Where[] = "in Item 'Test/1/Item1'";

// Puts the place between the two halves of a warning and ends the line. Warn("Warning: too much
// numbers after 'ToggleCfg'", " (Max = 2)!") gives "Warning: too much numbers after 'ToggleCfg' in
// Item 'Test/1/Item1' (Max = 2)!". The capital of "Warning" differs between messages and must
// match.
std::string Warn(const std::string& head, const std::string& tail = "") { return head + " " + k_Where + tail + "\n"; }

// Command words are matched without case, and an unknown word leaves no record. A missing argument
// does not drop the action: the record stays with the parameters read so far, and a warning is
// logged. Flags may follow the arguments early, as in "SlideCfg /Sound/Fx !Apply", where the flag
// is still taken although Min is missing. !OnEnter marks both the action and its item.
TEST_F(CMenuActionTest, EachLineGivesItsRecordAndWarning) {
  // In the parameter column "none" means that the action has no value object, and an empty string
  // means one without parameters. Plain numbers print as they are, while 0x1F is kept as an
  // integer and prints "#31". Some commands add parameters of their own: NumberCfg puts the count
  // first, so "16 32" gives "2 16 32"; ToggleCfg without numbers gets "0 1"; SlideCfg without a
  // step gets 0 as its third. SysOpenLang shares the code of SysOpen and differs by
  // ACTION_ABS_DELTA, the same bit that !Integer sets for MulAddMulCfg.
  const SActionCase cases[] = {
      {"Exit", ACT_EXIT, 0, 0, "-", "none", ""},
      {"eXIT !OnEnter", ACT_EXIT, ACTION_ON_ENTER, ITEM_ON_ENTER, "-", "none", ""},
      {"Jump 3", 0, 0, 0, "-", "none", Warn("Warning: 'Jump' is not a recognized Action command")},
      {"menu Sound 2 x", ACT_MENU, 0, 0, "-", "\"Sound\" 2 \"x\"", ""},
      {"menu", ACT_MENU, 0, 0, "-", "", Warn("Warning: no menu name specified after Action command 'menu'")},
      {"menu !OnEnter", ACT_MENU, ACTION_ON_ENTER, ITEM_ON_ENTER, "-", "",
       Warn("Warning: no menu name specified after Action command 'menu'")},
      {"StartGame", ACT_START_GAME, 0, 0, "-", "", ""},
      {"StopGame 0x1F", ACT_STOP_GAME, 0, 0, "-", "#31", ""},
      {"ConfirmBox", ACT_CONFIRM_BOX, 0, 0, "-", "", Warn("Warning: no TextCode specified for 'ConfirmBox' command")},
      {"PlayDemo /Demo/Name", ACT_PLAY_DEMO, ACTION_HAS_TARGET, 0, "Demo/Name", "", ""},
      {"Apply", ACT_APPLY, 0, ITEM_HAS_APPLY, "-", "none", ""},
      {"SetCfg /Game/Language English !Apply !Update", ACT_SET_CFG, ACTION_HAS_TARGET | ACTION_APPLY | ACTION_UPDATE, 0,
       "Game/Language", "\"English\"", ""},
      {"SetCfg /Game/Language", ACT_SET_CFG, ACTION_HAS_TARGET, 0, "Game/Language", "",
       Warn("warning: no Value specified after 'SetCfg'")},
      {"SetCfg /Game/Language French !Cycle", ACT_SET_CFG, ACTION_HAS_TARGET, 0, "Game/Language", "\"French\"",
       Warn("warning: '!Cycle' is not a recognized keyword for 'SetCfg'")},
      {"CatCfg /Game/Name x !OnEnter", ACT_CAT_CFG, ACTION_HAS_TARGET | ACTION_ON_ENTER, ITEM_ON_ENTER, "Game/Name",
       "\"x\"", ""},
      {"ToggleCfg /Game/Music", ACT_TOGGLE_CFG, ACTION_HAS_TARGET, 0, "Game/Music", "0 1", ""},
      {"ToggleCfg /Game/Music 2 5", ACT_TOGGLE_CFG, ACTION_HAS_TARGET, 0, "Game/Music", "2 5", ""},
      {"ToggleCfg /Game/Music 3", ACT_TOGGLE_CFG, ACTION_HAS_TARGET, 0, "Game/Music", "3",
       Warn("Warning: less than 2 number after 'ToggleCfg'")},
      // The excess number is dropped; what follows it is read as flags.
      {"ToggleCfg /Game/Music 2 5 7 !Apply", ACT_TOGGLE_CFG, ACTION_HAS_TARGET | ACTION_APPLY, 0, "Game/Music", "2 5",
       Warn("Warning: too much numbers after 'ToggleCfg'", " (Max = 2)!")},
      {"ToggleCfg /Game/Music 2 5 7 8", ACT_TOGGLE_CFG, ACTION_HAS_TARGET, 0, "Game/Music", "2 5",
       Warn("Warning: too much numbers after 'ToggleCfg'", " (Max = 2)!") +
           Warn("warning: '8' is not a recognized keyword for 'ToggleCfg'")},
      {"NumberCfg /Display/Bits 16 32", ACT_NUMBER_CFG, ACTION_HAS_TARGET, 0, "Display/Bits", "2 16 32", ""},
      {"NumberCfg /Display/Bits 16 !Update", ACT_NUMBER_CFG, ACTION_HAS_TARGET | ACTION_UPDATE, 0, "Display/Bits",
       "1 16", Warn("Warning: less than 2 number after 'NumberCfg'")},
      {"NumberCfg /Display/Bits", ACT_NUMBER_CFG, ACTION_HAS_TARGET, 0, "Display/Bits", "0",
       Warn("Warning: less than 2 number after 'NumberCfg'")},
      {"SlideCfg /Sound/Fx 0 100 !Cycle !Apply", ACT_SLIDE_CFG, ACTION_HAS_TARGET | ACTION_APPLY,
       ITEM_VALUE | ITEM_CYCLE, "Sound/Fx", "0 100 0", ""},
      {"SlideCfg /Sound/Fx 0 100 10 !AbsDelta !NoMod", ACT_SLIDE_CFG,
       ACTION_HAS_TARGET | ACTION_ABS_DELTA | ACTION_NO_MOD, ITEM_VALUE, "Sound/Fx", "0 100 10", ""},
      {"SlideCfg /Sound/Fx 0 100 !Negative", ACT_SLIDE_CFG, ACTION_HAS_TARGET | ACTION_NEGATIVE, 0, "Sound/Fx",
       "0 100 0", ""},
      {"SlideCfg /Sound/Fx 0 100 !Positive", ACT_SLIDE_CFG, ACTION_HAS_TARGET | ACTION_POSITIVE, 0, "Sound/Fx",
       "0 100 0", ""},
      {"SlideCfg /Sound/Fx 0", ACT_SLIDE_CFG, ACTION_HAS_TARGET, ITEM_VALUE, "Sound/Fx", "0",
       Warn("warning: no 'Max' specified after 'SlideCfg'")},
      {"SlideCfg /Sound/Fx !Apply", ACT_SLIDE_CFG, ACTION_HAS_TARGET | ACTION_APPLY, ITEM_VALUE, "Sound/Fx", "",
       Warn("warning: no 'Min' specified after 'SlideCfg'")},
      {"SetCfg /Game/Level 2 !Integer", ACT_SET_CFG, ACTION_HAS_TARGET, 0, "Game/Level", "2",
       Warn("warning: '!Integer' is not a recognized keyword for 'SetCfg'")},
      {"StringCfg /Game/Name 3", ACT_STRING_CFG, ACTION_HAS_TARGET, 0, "Game/Name", "3 0", ""},
      {"StringCfg /Game/Name", ACT_STRING_CFG, ACTION_HAS_TARGET, 0, "Game/Name", "",
       Warn("warning: no Number specified after 'StringCfg'")},
      {"TextCfg /Game/Name 12", ACT_TEXT_CFG, ACTION_HAS_TARGET, 0, "Game/Name", "12", ""},
      {"EditCfg /Game/Name 12 Bob", ACT_EDIT_CFG, ACTION_HAS_TARGET, 0, "Game/Name", "12 \"Bob\"", ""},
      {"FileNameCfg /Game/Name", ACT_FILE_NAME_CFG, ACTION_HAS_TARGET, 0, "Game/Name", "",
       Warn("warning: no MaxStringLenght specified after 'FileNameCfg'")},
      {"UpdateLastHiscore", ACT_UPDATE_LAST_HISCORE, 0, 0, "-", "",
       Warn("Warning: no menu specified after 'UpdateLastHiscore'")},
      {"UpdateLastHiscore Scores", ACT_UPDATE_LAST_HISCORE, 0, 0, "-", "\"Scores\"", ""},
      {"CycleProfile /Game/Profile", ACT_CYCLE_PROFILE, ACTION_HAS_TARGET, 0, "Game/Profile", "", ""},
      {"CycleDemo /Game/Demo extra", ACT_CYCLE_DEMO, ACTION_HAS_TARGET, 0, "Game/Demo", "",
       Warn("warning: 'extra' is not a recognized keyword for 'CycleDemo'")},
      {"SetKeyCfg /Keys1/Up 200", ACT_SET_KEY_CFG, ACTION_HAS_TARGET, 0, "Keys1/Up", "200", ""},
      {"SetJoyCfg /Joy1/Fire", ACT_SET_JOY_CFG, ACTION_HAS_TARGET, 0, "Joy1/Fire", "",
       Warn("warning: no Value specified after 'SetJoyCfg'")},
      {"MulAddMulCfg /Game/Speed 2 3 4 !Integer", ACT_MUL_ADD_MUL_CFG, ACTION_HAS_TARGET | ACTION_ABS_DELTA, 0,
       "Game/Speed", "2 3 4", ""},
      {"MulAddMulCfg /Game/Speed 2", ACT_MUL_ADD_MUL_CFG, ACTION_HAS_TARGET, 0, "Game/Speed", "2",
       Warn("warning: not enough Param specified after 'MulAddMulCfg'", " (needs 3)")},
      {"SelectNextVisible", ACT_SELECT_NEXT_VISIBLE, 0, 0, "-", "",
       Warn("Warning: no Item specified after 'SelectNextVisible'")},
      {"select Back", ACT_SELECT, 0, 0, "-", "\"Back\"", ""},
      {"Select", ACT_SELECT, 0, 0, "-", "", Warn("Warning: no Item specified after 'Select'")},
      {"SaveIniSection /Keys1/All Backup", ACT_SAVE_INI_SECTION, 0, 0, "Keys1/All", "\"Backup\"", ""},
      {"LoadIniSection /Keys1/All", ACT_LOAD_INI_SECTION, 0, 0, "Keys1/All", "", ""},
      {"EmitVideoDevice /Display/Device", ACT_EMIT_VIDEO_DEVICE, 0, 0, "Display/Device", "", ""},
      {"GetIniInfo", ACT_GET_INI_INFO, 0, 0, "-", "", Warn("Warning: no 'Prefix' specified after 'GetIniInfo'")},
      {"GetIniInfo Key /Keys1/Up", ACT_GET_INI_INFO, 0, 0, "-", "\"Key\" @Keys1/Up",
       Warn("Warning: no 'Section' specified after 'GetIniInfo'")},
      {"GetIniInfo Key /Keys1/Up Keys1", ACT_GET_INI_INFO, 0, 0, "-", "\"Key\" @Keys1/Up \"Keys1\"", ""},
      {"Function a b", ACT_FUNCTION, 0, 0, "-", "\"a\" \"b\"", ""},
      {"DoNotSaveSection", ACT_DO_NOT_SAVE_SECTION, 0, 0, "-", "",
       Warn("warning: not enough Param specified after 'DoNotSaveSection'", " (needs 1)")},
      {"JoinSession 1", ACT_JOIN_SESSION, 0, 0, "-", "1", ""},
      {"JoinSession", ACT_JOIN_SESSION, 0, 0, "-", "",
       Warn("warning: not enough Param specified after 'JoinSession'", " (needs 2)")},
      {"ClearCfg 1 2 3 4 !OnEnter", ACT_CLEAR_CFG, ACTION_ON_ENTER, ITEM_ON_ENTER, "-", "1 2 3 4",
       Warn("warning: not enough Param specified after 'ClearCfg'", " (needs 5)")},
      {"SetColor", ACT_SET_COLOR, 0, 0, "-", "", ""},
      {"SysOpen", ACT_SYS_OPEN, 0, 0, "-", "", Warn("Warning: no parameter specified after 'SysOpen'")},
      {"SysOpenLang", ACT_SYS_OPEN, ACTION_ABS_DELTA, 0, "-", "",
       Warn("Warning: no parameter specified after 'SysOpen'")},
      {"SysOpenLang Help en", ACT_SYS_OPEN, ACTION_ABS_DELTA, 0, "-", "\"Help\" \"en\"", ""},
      {"HostSession /Net/Host 1 2 3 4 5", ACT_HOST_SESSION, ACTION_HAS_TARGET, 0, "Net/Host", "1 2 3 4 5", ""},
      {"HostSession /Net/Host 1 2 3 4", ACT_HOST_SESSION, ACTION_HAS_TARGET, 0, "Net/Host", "1 2 3 4",
       Warn("warning: not enough Param specified after 'HostSession'", " (needs 6)")},
      {"GetSessionStatus /Net/Status", ACT_GET_SESSION_STATUS, ACTION_HAS_TARGET, 0, "Net/Status", "", ""},
      {"GetStringLang /Game/Text QuitT", ACT_GET_STRING_LANG, ACTION_HAS_TARGET, 0, "Game/Text", "\"QuitT\"",
       Warn("warning: not enough Param specified after 'GetStringLang'", " (needs 2)")},
      {"Break", ACT_BREAK, 0, 0, "-", "none",
       std::string("BreakAction from 'Break' ") + k_Where + " [For Debugging]\n"},
      {"BreakAction", ACT_BREAK_ACTION, 0, 0, "-", "none", ""},
      // The game's own commands are not the base table's.
      {"OV_SlideGameSlot /Game/Slot 0 5", 0, 0, 0, "-", "none",
       Warn("Warning: 'OV_SlideGameSlot' is not a recognized Action command")},
  };
  // A failed ASSERT inside ExpectParses returns from that call only, so the remaining rows still
  // run.
  for (const auto& c : cases) ExpectParses(c);
}

// ActionWord is the way back from a code to its word. Codes without a word, 0 and the first code
// past the table give an empty string, not null, so the result can be used as text without a
// check.
TEST_F(CMenuActionTest, EveryCodeHasOneWordAndTheGateNone) {
  EXPECT_STREQ(ActionWord(ACT_MENU), "menu");
  EXPECT_STREQ(ActionWord(ACT_SYS_OPEN), "SysOpen");
  EXPECT_STREQ(ActionWord(ACT_GATE), "");
  EXPECT_STREQ(ActionWord(0), "");
  EXPECT_STREQ(ActionWord(NUM_BASE_ACTIONS + 1), "");
  for (int code = 1; code <= NUM_BASE_ACTIONS; ++code) {
    // The gate has no word, and so no line that could be parsed back into it.
    if (code == ACT_GATE) continue;
    SCOPED_TRACE(code);
    StartItem(0);
    // A word parses back into its own code (its arguments may be missing).
    Parse(ActionWord(code));
    // This holds for ConfirmBox too: the bare word has no text code and nothing to chain, so it
    // leaves a single record.
    ASSERT_EQ(m_Item->m_ActionCount, 1);
    EXPECT_EQ(Action(0).m_Code, code);
  }
}

// The first record keeps only the text code, and the rest of the line is parsed as an action of
// its own into the following record. Both count towards the same item.
TEST_F(CMenuActionTest, ConfirmBoxChainsTheNextActionIntoTheNextRecord) {
  EXPECT_EQ(Parse("ConfirmBox QuitT Exit"), "");
  ASSERT_EQ(m_Item->m_ActionCount, 2);
  EXPECT_EQ(Action(0).m_Code, ACT_CONFIRM_BOX);
  EXPECT_EQ(Params(Action(0).m_Value), "\"QuitT\"");
  EXPECT_EQ(Action(1).m_Code, ACT_EXIT);
  // Exit takes no arguments, so its record has no value object at all.
  EXPECT_EQ(Action(1).m_Value, nullptr);

  // The last flag belongs to the chained action; the chain can go on.
  StartItem(1);
  // Words are used up from the left: SureT goes to the first record, and everything from SetCfg
  // on, the flag included, to the second. That is why the first record's flags stay 0.
  EXPECT_EQ(Parse("ConfirmBox SureT SetCfg /Game/Level 3 !OnEnter"), "");
  ASSERT_EQ(m_Item->m_ActionCount, 2);
  EXPECT_EQ(Action(0).m_Flags, 0);
  EXPECT_EQ(Action(1).m_Code, ACT_SET_CFG);
  EXPECT_EQ(Action(1).m_Flags, ACTION_HAS_TARGET | ACTION_ON_ENTER);
  StartItem(2);
  // Three records from one line: AT for the first box, BT for the second, then MenuExit. A chain
  // therefore takes one pool record for each command in it.
  EXPECT_EQ(Parse("ConfirmBox AT ConfirmBox BT MenuExit"), "");
  ASSERT_EQ(m_Item->m_ActionCount, 3);
  EXPECT_EQ(Action(1).m_Code, ACT_CONFIRM_BOX);
  EXPECT_EQ(Action(2).m_Code, ACT_MENU_EXIT);

  // An unknown chained command leaves neither record.
  StartItem(3);
  // The outer box is taken back when its chained command fails, so no confirmation is left without
  // an action behind it. The item is pool index 3, which the warning calls 4.
  EXPECT_EQ(Parse("ConfirmBox QuitT Leave"),
            "Warning: 'Leave' is not a recognized Action command in Item 'Test/4/Item4'\n");
  EXPECT_EQ(m_Item->m_ActionCount, 0);
}

TEST_F(CMenuActionTest, MenuBackMakesASelectableItemTheDefaultBack) {
  // Set before parsing, because the parser looks at the item's flags at the moment it meets
  // MenuBack. StartItem clears the flags, so they have to be set after it.
  m_Item->m_Flags = ITEM_INVISIBLE;
  Parse("MenuBack");
  EXPECT_EQ(m_Menu->m_DefaultBackItem, nullptr);
  StartItem(1)->m_Flags = ITEM_UNSELECTABLE;
  Parse("MenuBack");
  EXPECT_EQ(m_Menu->m_DefaultBackItem, nullptr);
  // No flag makes this item invisible or unselectable, so it is the first that can become the
  // default.
  StartItem(2);
  Parse("MenuBack");
  EXPECT_EQ(m_Menu->m_DefaultBackItem, &g_ItemPool[2]);
  // The first one stays.
  StartItem(3);
  Parse("MenuBack");
  EXPECT_EQ(m_Menu->m_DefaultBackItem, &g_ItemPool[2]);
  // The later MenuBack still gets its own record; only the menu's default is left alone.
  EXPECT_EQ(Action(0).m_Code, ACT_MENU_BACK);
}

// The ini starts with Language = French and Bits = 16. "English" and 32 differ from these and
// select nothing, while "french" and 16 match. The last row has the matching value but no
// !SelectIf, so a match alone does not select.
TEST_F(CMenuActionTest, SelectIfSelectsTheItemWhoseValueIsTheEntrys) {
  const struct {
    const char* m_Line;
    bool m_Selects;
  } cases[] = {
      {"SetCfg /Game/Language English !SelectIf", false},
      {"SetCfg /Game/Language french !SelectIf", true},  // without case
      {"SetCfg /Display/Bits 32 !SelectIf", false},
      {"SetCfg /Display/Bits 16 !SelectIf", true},
      {"SetCfg /Game/Missing 0 !SelectIf", true},  // a new entry holds the number 0
      {"SetCfg /Game/Language French", false},
  };
  // The rows walk through the four items, so the selected index differs between the matching rows:
  // 1 for "french", 3 for Bits 16, then 0 for the missing entry.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Line);
    // Cleared for every row, or a selection made by an earlier one would pass for this row's. For
    // index 0 the item pointer is the telling check, as the cleared index is 0 too.
    m_Menu->m_SelectedItem = nullptr;
    m_Menu->m_SelectedIndex = 0;
    StartItem(index);
    EXPECT_EQ(Parse(c.m_Line), "");
    EXPECT_EQ(m_Menu->m_SelectedItem, c.m_Selects ? m_Item : nullptr);
    EXPECT_EQ(m_Menu->m_SelectedIndex, c.m_Selects ? index : 0);
    index = (index + 1) % k_NumItems;
  }
}

// The text codes are replaced by the language's texts while parsing, so the record holds "Up
// arrow" and not UpT. With no code given, KeyCfg uses the text of PressKey and JoyCfg that of
// PressButton. In the second row !Apply is read as a flag, not as a text code, so the prompt is
// still filled in.
TEST_F(CMenuActionTest, KeyAndJoyCfgTakeTextCodesAndPromptWithoutThem) {
  const struct {
    const char* m_Line;
    const char* m_Params;
  } cases[] = {
      {"KeyCfg /Keys1/Up", "\"Press a key\""},
      {"JoyCfg /Joy1/Fire !Apply", "\"Press a button\""},
      {"KeyCfg /Keys1/Up UpT", "\"Up arrow\""},
      {"KeyCfg /Keys1/Up UpT PressButton", "\"Up arrow\" \"Press a button\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Line);
    StartItem(0);
    EXPECT_EQ(Parse(c.m_Line), "");
    ASSERT_EQ(m_Item->m_ActionCount, 1);
    EXPECT_EQ(Params(Action(0).m_Value), c.m_Params);
    // Masked, because the row with !Apply carries a further flag that is not the point here.
    EXPECT_EQ(Action(0).m_Flags & ACTION_HAS_TARGET, ACTION_HAS_TARGET);
  }
}

TEST_F(CMenuActionTest, KeyAndJoyCfgLookTheirPromptUpOnlyWhenItStandsIn) {
  // A language without the prompts: only a command that needs one warns, and
  // each warning names the menu being parsed.
  FreeLanguageTables();
  // Replaces the file written by SetUp and leaves out both prompts; the language is then loaded
  // again for the new contents to count.
  WriteScript("lang_English.txt", "UpT Up arrow\n");
  CaptureLog([] { LoadLanguage("Menu", "English", 1); });
  // The first row logs nothing although PressKey is missing, because its own code is enough. In
  // the others a code that cannot be found puts "Unknown Code !!!" in the record, and the action
  // is kept.
  const struct {
    const char* m_Line;
    const char* m_Params;
    const char* m_Log;
  } cases[] = {
      {"KeyCfg /Keys1/Up UpT", "\"Up arrow\"", ""},
      {"KeyCfg /Keys1/Up NoSuchCode", "\"Unknown Code !!!\"",
       "Warning: unknown TextCode 'NoSuchCode' in menu 'Test'\n"},
      {"KeyCfg /Keys1/Up", "\"Unknown Code !!!\"", "Warning: unknown TextCode 'PressKey' in menu 'Test'\n"},
      {"JoyCfg /Joy1/Fire", "\"Unknown Code !!!\"", "Warning: unknown TextCode 'PressButton' in menu 'Test'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Line);
    StartItem(0);
    EXPECT_EQ(Parse(c.m_Line), c.m_Log);
    ASSERT_EQ(m_Item->m_ActionCount, 1);
    EXPECT_EQ(Params(Action(0).m_Value), c.m_Params);
  }
}

// Calls ParseCfgArguments directly, without the command lookup of ParseAction. g_ParamRead is
// global and tells of the latest call, so it has to be read before anything else is parsed.
TEST_F(CMenuActionTest, ParameterReadFlagTellsWhetherTheLastArgumentWasThere) {
  const struct {
    const char* m_Args;
    int m_Read;
  } cases[] = {
      {"/Sound/Fx 0 100 5", 1},
      {"/Sound/Fx 0 100", 1},  // NbStep alone may be missing
      {"/Sound/Fx 0", 0},
      {"/Sound/Fx", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Args);
    StartItem(0);
    SMenuAction& action = m_Item->m_Actions[0];
    // The direct call leaves the item's action count to the caller, so each row gets the same pool
    // record again. StartItem does not clear records, and this wipes what the row before left.
    action = SMenuAction();
    testing::internal::CaptureStdout();
    ParseCfgArguments(m_Item, &action, "Slider", c.m_Args, m_Menu, ACT_SLIDE_CFG, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ParamRead, c.m_Read);
    // The item is marked as showing a value even when Min and Max are missing.
    EXPECT_EQ(m_Item->m_Flags & ITEM_VALUE, ITEM_VALUE);
  }
}

TEST_F(CMenuActionTest, ActionsStopAtMaxAction) {
  UseActionLimit(4);
  // Set after the pools are made and before StartItem, which takes the item's first record from
  // this count: here the one at index 2, leaving two of four.
  g_NumActions = 2;  // two records taken by earlier items
  StartItem(0);
  EXPECT_EQ(Parse("Exit"), "");
  // An unknown word uses up no record, so Apply still finds the last one free.
  EXPECT_EQ(Parse("Jump"), "Warning: 'Jump' is not a recognized Action command in Item 'Test/1/Item1'\n");
  EXPECT_EQ(Parse("Apply"), "");
  // 2 used + 2 of this item reach the limit: the line is ignored.
  EXPECT_EQ(Parse("Exit"), "Warning: too much actions for all menus ! (Max = 4; needed = 6)\n");
  EXPECT_EQ(m_Item->m_ActionCount, 2);
  EXPECT_EQ(Action(1).m_Code, ACT_APPLY);

  // A ConfirmBox whose chained action takes the last record fits ...
  UseActionLimit(4);
  g_NumActions = 2;
  StartItem(0);
  EXPECT_EQ(Parse("ConfirmBox QuitT Exit"), "");
  EXPECT_EQ(m_Item->m_ActionCount, 2);
  // With two records taken, the box goes to index 2 and its Exit to index 3, the last of the pool.
  EXPECT_EQ(&Action(1), g_ActionPool + 3);
  // ... one that would need a record past it leaves nothing.
  StartItem(1);
  // Item 2 now starts one past the end of the pool. Such a pointer may be held, but there is no
  // record behind it to write to.
  EXPECT_EQ(m_Item->m_Actions, g_ActionPool + 4);
  UseActionLimit(4);
  // One record is left, at index 3. The box would fit there, but its chained Exit would need index
  // 4.
  g_NumActions = 3;
  StartItem(0);
  EXPECT_EQ(Parse("ConfirmBox QuitT Exit"), "Warning: too much actions for all menus ! (Max = 4; needed = 5)\n");
  // The refused chain gives the box's record back, and so the plain Exit that follows can still
  // take it.
  EXPECT_EQ(m_Item->m_ActionCount, 0);
  EXPECT_EQ(Parse("Exit"), "");
  EXPECT_EQ(m_Item->m_ActionCount, 1);
}

TEST_F(CMenuActionTest, AnEmptyPoolTakesNoAction) {
  // With a limit of 0 the very first action meets the limit, so the check has to come before
  // anything is written to the pool.
  UseActionLimit(0);
  EXPECT_EQ(Parse("Exit"), "Warning: too much actions for all menus ! (Max = 0; needed = 0)\n");
  EXPECT_EQ(m_Item->m_ActionCount, 0);
}

}  // namespace
