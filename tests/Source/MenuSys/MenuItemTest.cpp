// Item blocks: each keyword against the record it leaves, the action blocks
// and the gates, the copy of an action's value into the item, the end steps
// and every warning of a bad item line, word for word.
#include "MenuItem.h"

#include <gtest/gtest.h>

#include <string>

#include "KelString.h"
#include "KelToken.h"
#include "MenuItemLayout.h"
#include "MenuTestEnv.h"

namespace {

// Feeds small item blocks to the item parser and compares what comes out: the item record, its
// actions, the conditions linked to its value, the menu's own fields and the captured log. A test
// goes through ParseBody or Parse, which take the next item of the shared pool, run ParseItem on
// it and leave the log in m_Log and the parser's end position in m_End. Pools, variables and menus
// are shared state, so tests that expect "item 1" again and again rebuild the pools before each
// block. Graph items, where a button needs them, must exist before the button is parsed.
class CMenuItemTest : public CMenuTestEnv {
 protected:
  // These three entries are the source of most expected numbers below: Volume reads 0.5, Fx 30 and
  // Level 3. They all differ, so a wrong entry shows up as a wrong number.
  std::string IniLines() const override { return "[Sound]\nVolume = 0.5\nFx = 30\n[Game]\nLevel = 3\n"; }

  // In a language file the first word of a line is the key and the rest is its text. The load's
  // own messages are captured and dropped, so they never mix with the log a test compares.
  void SetUp() override {
    CMenuTestEnv::SetUp();
    WriteScript("lang_English.txt", "Hi Hello\nA Letter A\nB Letter B\nPlain Plain text\nTip A tip\n");
    CaptureLog([] { LoadLanguage("Menu", "English", 1); });
  }

  // What the script's "item" line does: the next item of the pool starts from
  // the Default font record and takes its name, then its block is parsed.
  SMenuItem* Parse(const std::string& block, const char* name = "Probe") {
    // The block is kept in a member because m_End points into it after the call; a local copy
    // would be gone by the time a test reads m_End.
    m_Text = block;
    CMenu* menu = g_MenuSys.m_CurrentMenu;
    // Only the first item of a menu sets m_Items. Later ones are reached by index from there, so
    // the items of one menu must lie side by side in the pool.
    if (!menu->m_Items) menu->m_Items = g_ItemPool + g_NumItems;
    SMenuItem* item = g_ItemPool + g_NumItems;
    item->m_Graphics.m_Metrics = g_MenuFonts[0].m_Metrics;
    item->m_Graphics.m_Font = g_MenuFonts[0].m_Font;
    // The copy is cut to MAX_ITEM_NAME with its terminator. An empty name leaves the field empty,
    // which lets the block's first text, image or submenu name the item.
    std::snprintf(item->m_Graphics.m_Name, MAX_ITEM_NAME, "%s", name);
    // Parsing comes before both counters go up, so during ParseItem the counts do not yet include
    // this item. The lambda also stores the returned cursor in m_End, while CaptureLog gives back
    // the messages.
    m_Log = CaptureLog([&] { m_End = ParseItem(item, m_Text.c_str(), menu); });
    ++g_NumItems;
    ++menu->m_NumItems;
    return item;
  }
  // An item whose block is body, one line each.
  SMenuItem* ParseBody(const std::string& body, const char* name = "Probe") {
    // The added line breaks put the braces on lines of their own, so a body needs no final
    // newline: "Text Hi" becomes "{", "Text Hi", "}".
    return Parse("{\n" + body + "\n}\n", name);
  }
  // Items of menu 0 named as the buttons' default graph items.
  void MakeDefaultGraphItems() {
    // The four items fill pool places 0 to 3 and belong to menu 0, so the first item of menu 1 is
    // still number 1. Call this before menu 1 has items: four foreign items in the middle would
    // break the run that m_Items and the count describe. It also overwrites m_Log and m_End.
    SetCurrentMenu(0);
    for (const char* name : {"On", "Off", "SlideBar", "SlideButton"}) ParseBody("Text Hi", name);
    SetCurrentMenu(1);
  }
  // A missing value gives -999, which no test expects, so the comparison fails with a message
  // instead of reading through null.
  static float Number(CCfg* cfg, int n) { return cfg ? cfg->GetNumber(n) : -999.0f; }
  // Walks the list that starts at the item's own value: n = 0 is that value and the conditions
  // begin at n = 1. Running off the end gives null.
  static CCfg* Condition(SMenuItem* item, int n) {
    CCfg* cfg = item->m_Values;
    for (int i = 0; i < n && cfg; ++i) cfg = cfg->Next();
    return cfg;
  }
  // Formats the text the way the layout tests do, with the first value and the one linked behind
  // it. The values are read at the time of the call, so a changed entry shows without a new parse.
  static std::string Shown(SMenuItem* item) {
    char text[256];
    CParam* value = item->m_Graphics.m_TextValue;
    FormatScriptText(text, sizeof text, item->m_Graphics.m_Text, value, value ? value->Next() : nullptr);
    return text;
  }
  // Any null on the way to the key gives an empty string, so a missing entry fails as a plain text
  // mismatch.
  static const char* Key(CCfg* cfg) { return cfg && cfg->m_Entry && cfg->m_Entry->m_Key ? cfg->m_Entry->m_Key : ""; }

  std::string m_Text;
  std::string m_Log;
  const char* m_End = nullptr;
};

// The leading # is dropped from the stored text but stays in the name, because the name is taken
// from the raw token. The empty item name is what allows the text to name it.
TEST_F(CMenuItemTest, AFormatTextShowsTheEntrysValue) {
  SMenuItem* item = ParseBody("Text #%Volume:%g /Sound/Volume", "");
  EXPECT_EQ(m_Log, "");
  ASSERT_NE(item->m_Graphics.m_Text, nullptr);
  EXPECT_STREQ(item->m_Graphics.m_Text, "%Volume:%g");
  EXPECT_TRUE(item->m_Graphics.m_DisplayFlags & DISPLAY_TEXT_FORMAT);
  EXPECT_STREQ(item->m_Graphics.m_Name, "#%Volume:%g");  // the first text token names it
  EXPECT_EQ(Shown(item), "Volume:0.5");
  // The text value refers to the entry and holds no copy of its number; that is why the second
  // output changes although nothing was parsed again.
  g_MainIni->SetNumber("Sound", "Volume", 0.75);
  EXPECT_EQ(Shown(item), "Volume:0.75");
}

// With no text before the values, the format becomes "%s", which prints the first value. The
// second value, Fx, is still linked behind the first although "%s" has no place for it.
TEST_F(CMenuItemTest, AValueTokenFirstMakesTheTextItsValue) {
  SMenuItem* item = ParseBody("Text /Game/Level /Sound/Fx");
  EXPECT_EQ(m_Log, "");
  EXPECT_STREQ(item->m_Graphics.m_Text, "%s");
  ASSERT_NE(item->m_Graphics.m_TextValue, nullptr);
  EXPECT_EQ(item->m_Graphics.m_TextValue->GetNumber(), 3.0f);
  ASSERT_NE(item->m_Graphics.m_TextValue->Next(), nullptr);
  EXPECT_EQ(item->m_Graphics.m_TextValue->Next()->GetNumber(), 30.0f);
  EXPECT_STREQ(item->m_Graphics.m_Name, "Probe");  // a name from the item line stays
}

TEST_F(CMenuItemTest, AnItemWithOnlyAValueGetsTheValueAsText) {
  // #Entry ties the slider to the entry itself. The number is reachable through m_TextValue, but
  // no "%s" is put in as text, unlike the case of a Text line that starts with a value.
  SMenuItem* item = ParseBody("SlideButton #Entry /Sound/Fx");
  EXPECT_EQ(item->m_Graphics.m_Text, nullptr);  // not for #Entry
  EXPECT_EQ(item->m_ValueKind, KIND_ENTRY);
  ASSERT_NE(item->m_Graphics.m_TextValue, nullptr);
  EXPECT_EQ(item->m_Graphics.m_TextValue->GetNumber(), 30.0f);
}

// The same #Text slider gets a different kind depending on the Text line before it: a #% format
// gives KIND_TEXT_FORMAT, a plain text gives KIND_TEXT. The quotes keep "Music %s" together as one
// token despite its space.
TEST_F(CMenuItemTest, ATextSliderWithAFormatTakesKindThree) {
  SMenuItem* item = ParseBody("Text \"#%Music %s\"\nSlideButton #Text");
  EXPECT_EQ(item->m_ValueKind, KIND_TEXT_FORMAT);
  item = ParseBody("Text Plain\nSlideButton #Text /Sound/Fx #Action1");
  EXPECT_EQ(item->m_ValueKind, KIND_TEXT);
  ASSERT_NE(item->m_Graphics.m_TextValue, nullptr);
  EXPECT_EQ(item->m_Graphics.m_TextValue->GetNumber(), 30.0f);
}

// #Action counts from zero, so #Action1 means the second action, the ToggleCfg. The item therefore
// shows Fx with 10 and 20, and not Level from the SetCfg before it.
TEST_F(CMenuItemTest, CheckButtonCopiesTheNamedAction) {
  SMenuItem* item = ParseBody(
      "CheckButton #Action1\n"
      "OnAction\n"
      "{\n"
      "  SetCfg /Game/Level 1\n"
      "  ToggleCfg /Sound/Fx 10 20\n"
      "}");
  ASSERT_EQ(item->m_ActionCount, 2);
  EXPECT_EQ(item->m_CopiedAction, 1);
  EXPECT_STREQ(Key(item->m_Values), "Fx");
  EXPECT_EQ(Number(item->m_Values, 0), 10.0f);
  EXPECT_EQ(Number(item->m_Values, 1), 20.0f);
  EXPECT_EQ(item->m_Type, ITEM_CHECK_BUTTON);
  EXPECT_TRUE(item->m_Flags & ITEM_SELECTABLE);
}

TEST_F(CMenuItemTest, CheckButtonBindsASectionAndKeyDirectly) {
  MakeDefaultGraphItems();
  // The first two words name graph items and the next two a section and a key. Menu 0's items were
  // parsed first, so On and Off are pool places 0 and 1.
  SMenuItem* item = ParseBody("CheckButton On Off Video Fancy !NoFontCopy\nOnAction\n{\nApply\n}");
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(item->m_GraphItems[0], &g_ItemPool[0].m_Graphics);
  EXPECT_EQ(item->m_GraphItems[1], &g_ItemPool[1].m_Graphics);
  EXPECT_TRUE(item->m_Flags & ITEM_HAS_GRAPHICS);
  // A direct binding copies no action, so the index is -1 even though the block holds an Apply.
  // That Apply has no value, yet no warning appears because nothing is copied from it.
  EXPECT_EQ(item->m_CopiedAction, -1);
  EXPECT_STREQ(Key(item->m_Values), "Fancy");
  EXPECT_TRUE(item->m_Flags & ITEM_NO_FONT_COPY);
  // The ini had no Video section at the start; parsing the line creates the entry it binds to.
  EXPECT_NE(g_MainIni->FindEntry("Video", "Fancy"), nullptr);
}

TEST_F(CMenuItemTest, ASliderShowsItsSlideCfgEntryAndRange) {
  SMenuItem* item = ParseBody("SlideButton\nOnAction\n{\nSlideCfg /Sound/Fx 0 100\n}");
  EXPECT_EQ(item->m_Type, ITEM_SLIDE_BUTTON);
  EXPECT_EQ(item->m_CopiedAction, 0);
  EXPECT_STREQ(Key(item->m_Values), "Fx");
  EXPECT_EQ(Number(item->m_Values, 0), 0.0f);
  EXPECT_EQ(Number(item->m_Values, 1), 100.0f);
  // PARAM_ENTRY asks for the entry's current value, 30, while the parameters 0 and 1 hold the ends
  // of the range, 0 and 100.
  EXPECT_EQ(item->m_Values->GetNumber(PARAM_ENTRY), 30.0f);
  EXPECT_TRUE(item->m_Flags & ITEM_VALUE);
  // !Negative and !Positive take the Left/Right change away.
  item = ParseBody("SlideButton\nOnAction\n{\nSlideCfg /Sound/Fx 0 100 !Negative\n}");
  EXPECT_FALSE(item->m_Flags & ITEM_VALUE);
}

// The numbers are unsorted on purpose: taking the first and last would give 4 and 2, whereas the
// range must be the smallest and largest, 1 and 9.
TEST_F(CMenuItemTest, ANumberCfgGivesTheRangeOfItsNumbers) {
  SMenuItem* item = ParseBody("CycleButton\nOnAction\n{\nNumberCfg /Game/Level 4 1 9 2\n}");
  EXPECT_TRUE(item->m_Flags & ITEM_CYCLE);
  EXPECT_STREQ(Key(item->m_Values), "Level");
  EXPECT_EQ(Number(item->m_Values, 0), 1.0f);
  EXPECT_EQ(Number(item->m_Values, 1), 9.0f);
  EXPECT_EQ(Number(item->m_Values, 2), 3.0f);  // four numbers: three steps
}

// The index in the script counts from zero and the warning from one, so #Action3 is reported as
// Action 4 and leaves -1. An action without a value is still recorded as copied, here 0, along
// with its warning. A negative index ends at action 0 without a message.
TEST_F(CMenuItemTest, TheCopiedActionMustExistAndHoldAValue) {
  const struct {
    const char* m_Body;
    const char* m_Log;
    int m_Copied;
  } cases[] = {
      {"CheckButton #Action3\nOnAction\n{\nSetCfg /Game/Level 1\n}",
       "Warning: can't copy Action 4; only 1 Action(s) in Item 'Test/1/Probe'\n", -1},
      {"CheckButton\nOnAction\n{\nApply\n}",
       "Warning: can't copy Action 1 coz it doesn't reference a [Section/Name]; in Item 'Test/1/Probe'\n", 0},
      // A later action with a value stands in for one without.
      {"CheckButton\nOnAction\n{\nApply\nSetCfg /Sound/Fx 2\n}", "", 1},
      {"CheckButton #Action-4\nOnAction\n{\nSetCfg /Sound/Fx 2\n}", "", 0},
  };
  for (const auto& c : cases) {
    // New pools put each case back at item 1 with no actions; otherwise the item number in the
    // expected text would grow from case to case.
    MakePools(SMenuLimits());
    MakeDefaultGraphItems();
    SMenuItem* item = ParseBody(c.m_Body);
    EXPECT_EQ(m_Log, c.m_Log) << c.m_Body;
    EXPECT_EQ(item->m_CopiedAction, c.m_Copied) << c.m_Body;
  }
}

// A gate takes an action slot in front of the actions it guards. Two gates and three SetCfg make
// five actions: gate, two actions, gate, one action, which puts the second gate at index 3.
TEST_F(CMenuItemTest, GatesGuardTheActionsOfTheirBlock) {
  MakeDefaultGraphItems();
  SMenuItem* item = ParseBody(
      "CheckButton\n"
      "OnActionIf /Game/Level 2\n"
      "{\n"
      "  SetCfg /Sound/Fx 1\n"
      "  SetCfg /Sound/Fx 2\n"
      "}\n"
      "OnActionIfNot /Game/Level 1 3 !OnEnter\n"
      "{\n"
      "  SetCfg /Sound/Fx 3\n"
      "}");
  EXPECT_EQ(m_Log, "");
  ASSERT_EQ(item->m_ActionCount, 5);
  EXPECT_EQ(g_NumActions, 5);
  const SMenuAction& first = item->m_Actions[0];
  EXPECT_EQ(first.m_Code, ACT_GATE);
  EXPECT_EQ(first.m_Flags, ACTION_HAS_TARGET);
  EXPECT_STREQ(Key(first.m_Value), "Level");
  // A gate stores three numbers: the lowest and highest accepted value and the count of actions
  // that follow it under its guard.
  EXPECT_EQ(first.m_Value->m_NumParams, 3);
  EXPECT_EQ(Number(first.m_Value, 0), 2.0f);
  EXPECT_EQ(Number(first.m_Value, 1), 2.0f);  // a lone number is repeated
  EXPECT_EQ(Number(first.m_Value, 2), 2.0f);  // the actions it guards
  const SMenuAction& second = item->m_Actions[3];
  EXPECT_EQ(second.m_Code, ACT_GATE);
  // !OnEnter belongs to the second gate alone, so the first gate's flags are compared exactly
  // above. The item is marked as well, as the check on ITEM_ON_ENTER shows.
  EXPECT_EQ(second.m_Flags, ACTION_HAS_TARGET | ACTION_IF_NOT | ACTION_ON_ENTER);
  EXPECT_EQ(Number(second.m_Value, 0), 1.0f);
  EXPECT_EQ(Number(second.m_Value, 1), 3.0f);
  EXPECT_EQ(Number(second.m_Value, 2), 1.0f);
  EXPECT_TRUE(item->m_Flags & ITEM_ON_ENTER);
  // The check button skips its first gate to show the guarded action.
  EXPECT_EQ(item->m_CopiedAction, 1);
  EXPECT_STREQ(Key(item->m_Values), "Fx");
}

TEST_F(CMenuItemTest, ConditionsJoinTheValueList) {
  SMenuItem* item = ParseBody(
      "ShowIf /Game/Level 2 4 !Or\n"
      "ShowIfNot /Sound/Fx 5\n"
      "SelectableIf /Game/Level 1 1\n"
      "SelectableIfNot /Sound/Volume 0 1 !Or");
  EXPECT_EQ(m_Log, "");
  // Five is the item's own value plus four conditions. The conditions are linked behind that value
  // in the order of their lines, whether they control showing or selecting.
  EXPECT_EQ(item->m_NumCfg, 5);
  const struct {
    int m_Kind, m_Flags;
    float m_Min, m_Max;
    const char* m_Key;
  } expected[] = {
      {CFG_SHOW_IF, CFG_OR, 2, 4, "Level"},
      {CFG_SHOW_IF, CFG_NOT, 5, 5, "Fx"},  // a missing max copies min
      {CFG_SELECTABLE_IF, 0, 1, 1, "Level"},
      {CFG_SELECTABLE_IF, CFG_NOT | CFG_OR, 0, 1, "Volume"},
  };
  for (int i = 0; i < 4; ++i) {
    CCfg* cfg = Condition(item, i + 1);
    ASSERT_NE(cfg, nullptr) << i;
    EXPECT_EQ(cfg->m_ConditionKind, expected[i].m_Kind) << i;
    // Only the two bits under test are compared, so other bits in m_Flags do not matter here.
    EXPECT_EQ(cfg->m_Flags & (CFG_OR | CFG_NOT), expected[i].m_Flags) << i;
    EXPECT_EQ(Number(cfg, 0), expected[i].m_Min) << i;
    EXPECT_EQ(Number(cfg, 1), expected[i].m_Max) << i;
    EXPECT_STREQ(Key(cfg), expected[i].m_Key) << i;
  }
  // Index 5 would be a sixth entry; null shows that the list ends where the count says.
  EXPECT_EQ(Condition(item, 5), nullptr);
}

// The script gives seconds and the record holds whole milliseconds: 1.5 x 1000 = 1500.
TEST_F(CMenuItemTest, LifeIsInMilliseconds) {
  SMenuItem* item = ParseBody("Life 1.5");
  EXPECT_EQ(item->m_Life, 1500);
  EXPECT_TRUE(item->m_Flags & ITEM_LIFE);
}

// Render actions do not make an item selectable; it takes an action from another block. In the
// second item Apply does that, and its missing render flag shows that the mark belongs to a block
// and not to the whole item.
TEST_F(CMenuItemTest, AnItemWithOnlyRenderActionsIsNotSelectable) {
  SMenuItem* item = ParseBody("OnRender\n{\nSetCfg /Sound/Fx 1\nRender\n}");
  ASSERT_EQ(item->m_ActionCount, 2);
  EXPECT_EQ(item->m_Flags & (ITEM_SELECTABLE | ITEM_UNSELECTABLE | ITEM_HAS_RENDER),
            ITEM_UNSELECTABLE | ITEM_HAS_RENDER);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(item->m_Actions[i].m_Flags & ACTION_ON_RENDER);
  item = ParseBody("OnRender\n{\nRender\n}\nOnAction\n{\nApply\n}");
  ASSERT_EQ(item->m_ActionCount, 2);
  EXPECT_TRUE(item->m_Flags & ITEM_SELECTABLE);
  EXPECT_FALSE(item->m_Actions[1].m_Flags & ACTION_ON_RENDER);
}

// An action is needed to be selectable, but it is not enough: Invisible, UnSelectable and SubMenu
// each win over it. The two checks also make sure that exactly one of the two opposite flags is
// set.
TEST_F(CMenuItemTest, SelectionFollowsInvisibleUnselectableAndActions) {
  const struct {
    const char* m_Body;
    bool m_Selectable;
  } cases[] = {
      {"Text Hi", false},
      {"OnAction\n{\nApply\n}", true},
      {"Invisible\nOnAction\n{\nApply\n}", false},
      {"UnSelectable\nOnAction\n{\nApply\n}", false},
      {"SubMenu Options\nOnAction\n{\nApply\n}", false},
  };
  for (const auto& c : cases) {
    SMenuItem* item = ParseBody(c.m_Body);
    EXPECT_EQ((item->m_Flags & ITEM_SELECTABLE) != 0, c.m_Selectable) << c.m_Body;
    EXPECT_EQ((item->m_Flags & ITEM_UNSELECTABLE) != 0, !c.m_Selectable) << c.m_Body;
  }
}

TEST_F(CMenuItemTest, DefaultBackSetsTheMenusTimerForTimeBack) {
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  // After #% the format proper is "%g", so the text shows the time as a number.
  SMenuItem* item = ParseBody("DefaultBack 7.5\nText #%%g #TimeBack");
  EXPECT_EQ(menu->m_DefaultBackItem, item);
  EXPECT_EQ(menu->m_Timer, 7.5f);
  ASSERT_NE(item->m_Graphics.m_TextValue, nullptr);
  EXPECT_EQ(item->m_Graphics.m_TextValue->m_Type & PARAM_TYPE_MASK, PARAM_INTERNAL_NUMBER);
  // For an internal number the field holds the identifier of the value to look up and not the
  // value itself, so 7.5 is not expected here.
  EXPECT_EQ(item->m_Graphics.m_TextValue->m_Value.m_Number, static_cast<float>(INTERNAL_TIME_BACK));
  // The later keyword wins within one block: NoDefaultBack takes back what DefaultBack set a line
  // earlier.
  ParseBody("DefaultBack 2\nNoDefaultBack");
  EXPECT_EQ(menu->m_DefaultBackItem, nullptr);
}

TEST_F(CMenuItemTest, MenuFieldsPointAtTheItem) {
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  // A first item is needed so that the selected index is 1; with a single item the index would be
  // 0 and could not be told from an untouched field.
  ParseBody("Text A");
  SMenuItem* second = ParseBody("Selected\nSelectedOnEnter\nDefaultHelpMessage\nOnEnter !Always");
  EXPECT_EQ(menu->m_SelectedItem, second);
  EXPECT_EQ(menu->m_SelectedIndex, 1);
  EXPECT_EQ(menu->m_SelectedOnEnter, second);
  EXPECT_EQ(menu->m_DefaultHelpItem, second);
  // !Always on one item's OnEnter marks the menu too, beside the item's own flag.
  EXPECT_TRUE(menu->m_Flags & MENU_ON_ENTER_ALWAYS);
  EXPECT_EQ(second->m_Flags & (ITEM_DEFAULT_HELP | ITEM_ON_ENTER | ITEM_ON_ENTER_ALWAYS),
            ITEM_DEFAULT_HELP | ITEM_ON_ENTER | ITEM_ON_ENTER_ALWAYS);
}

// OnEnter and OnExit stand after the action block and still mark both of its actions, so their
// place in the item does not matter.
TEST_F(CMenuItemTest, OnEnterAndOnExitMarkEveryAction) {
  SMenuItem* item = ParseBody("OnAction\n{\nApply\nSaveCfg\n}\nOnEnter !Real\nOnExit !Real");
  ASSERT_EQ(item->m_ActionCount, 2);
  EXPECT_EQ(item->m_Flags & (ITEM_ON_ENTER | ITEM_ON_ENTER_REAL | ITEM_ON_EXIT_REAL),
            ITEM_ON_ENTER | ITEM_ON_ENTER_REAL | ITEM_ON_EXIT_REAL);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(item->m_Actions[i].m_Flags & (ACTION_ON_ENTER | ACTION_ON_EXIT), ACTION_ON_ENTER | ACTION_ON_EXIT);
  item = ParseBody("OnAction\n{\nApply\n}\nOnExit");
  // ITEM_ON_EXIT_REAL contains the bit of ITEM_ON_EXIT. Masking with the wider value and expecting
  // the narrower one proves that a plain OnExit leaves the extra bit clear; a test for non-zero
  // would accept both.
  EXPECT_EQ(item->m_Flags & ITEM_ON_EXIT_REAL, ITEM_ON_EXIT);
}

TEST_F(CMenuItemTest, FlagKeywordsSetTheirBits) {
  const struct {
    const char* m_Line;
    int m_Flags, m_Display;
  } cases[] = {
      {"HelpBox", ITEM_HELP_BOX, 0},
      {"Help", ITEM_HELP, 0},
      {"Invisible", ITEM_INVISIBLE, 0},
      {"NoSubmenuReset", ITEM_NO_SUBMENU_RESET, 0},
      {"NoImageSelected", 0, DISPLAY_NO_IMAGE_SELECTED},
      {"NoSymbolSelected", 0, DISPLAY_NO_SYMBOL_SELECTED},
      {"HelpText Tip !ShowIfUnselectable", 0, DISPLAY_SHOW_IF_UNSELECTABLE},
      {"HelpText #%Tip:%g /Sound/Fx", 0, DISPLAY_HELP_FORMAT},
      {"TimeAlpha 100 500", 0, DISPLAY_TIME_ALPHA},
      {"oNaCtIoN\n{\nApply\n}", ITEM_HAS_APPLY | ITEM_SELECTABLE, 0},  // keywords without case
  };
  for (const auto& c : cases) {
    MakePools(SMenuLimits());
    SMenuItem* item = ParseBody(c.m_Line);
    // Item flags are only checked to contain the expected bits, since the end steps may add others
    // such as ITEM_UNSELECTABLE. The display flags on the next line must match exactly.
    EXPECT_EQ(item->m_Flags & c.m_Flags, c.m_Flags) << c.m_Line;
    EXPECT_EQ(item->m_Graphics.m_DisplayFlags, c.m_Display) << c.m_Line;
  }
}

TEST_F(CMenuItemTest, ValuedKeywordsStoreTheirNumbers) {
  SMenuItem* item = ParseBody(
      "Color ff102030 80000000\n"
      "ShaderTime 2.5\n"
      "MaxTextPixelPerLine 100 1.5\n"
      "ShrinkToMaxPixel 200\n"
      "TimeAlpha 100 500\n"
      "Pos 10 20 Right Bottom");
  EXPECT_EQ(m_Log, "");
  const SMenuItemGraphics& g = item->m_Graphics;
  EXPECT_EQ(g.m_Metrics.m_TextColor, 0xff102030u);
  EXPECT_EQ(g.m_Metrics.m_Background, 0x80000000u);
  EXPECT_EQ(g.m_ShaderTime, 2.5f);
  // The optional second number is a factor: 100 x 1.5 = 150.
  EXPECT_EQ(g.m_MaxTextPixelPerLine, 150.0f);
  EXPECT_EQ(g.m_ShrinkToMaxPixel, 200.0f);
  EXPECT_EQ(Number(g.m_TimeAlpha, 0), 100.0f);
  EXPECT_EQ(Number(g.m_TimeAlpha, 1), 500.0f);
  // Right is stored as 1 and Bottom as 4; Left and Top are 0 and 3 in the tests with those words.
  EXPECT_EQ(g.m_Metrics.m_Align, 1);
  EXPECT_EQ(g.m_Metrics.m_VerticalAlign, 4);
  // m_Offset holds what the alignment took off the position, so the sum is the script's value
  // again. A right-aligned width of 64 at 100 would give a position of 36 and an offset of 64.
  EXPECT_EQ(g.m_Pos[0] + g.m_Offset[0], 10.0f);  // before the alignment shift
  EXPECT_EQ(g.m_Pos[1] + g.m_Offset[1], 20.0f);
  // Plain numbers cannot change, so no values are kept to follow.
  EXPECT_EQ(g.m_PosValues, nullptr);
}

// FollowPositionValues adds the change since the last look: Fx goes from 30 to 50, so x moves by
// 20 from 30 to 50. It then remembers 50, so the second call moves nothing; without that x would
// reach 70.
TEST_F(CMenuItemTest, APositionOnEntriesFollowsThem) {
  SMenuItem* item = ParseBody("Pos /Sound/Fx /Game/Level Left Top");
  SMenuItemGraphics& g = item->m_Graphics;
  ASSERT_NE(g.m_PosValues, nullptr);
  EXPECT_EQ(g.m_Pos[0], 30.0f);
  EXPECT_EQ(g.m_Pos[1], 3.0f);
  EXPECT_EQ(g.m_ParsedPos[0], 30.0f);
  EXPECT_EQ(g.m_ParsedPos[1], 3.0f);
  g_MainIni->SetNumber("Sound", "Fx", 50.0);
  FollowPositionValues(&g);
  EXPECT_EQ(g.m_Pos[0], 50.0f);
  FollowPositionValues(&g);
  EXPECT_EQ(g.m_Pos[0], 50.0f);
}

TEST_F(CMenuItemTest, SubMenuTakesTheMenuAndItsValues) {
  SMenuItem* item = ParseBody("SubMenu Options 1 2", "");
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(item->m_Type, ITEM_SUB_MENU);
  EXPECT_STREQ(item->m_Graphics.m_Name, "Options");
  // The eight parameters hold the menu name first, and the numbers after the name start at index
  // 4, so 1 and 2 land at 4 and 5.
  EXPECT_EQ(item->m_Values->m_NumParams, 8);
  EXPECT_STREQ(item->m_Values->GetString(0, 1), "Options");
  EXPECT_EQ(Number(item->m_Values, 4), 1.0f);
  EXPECT_EQ(Number(item->m_Values, 5), 2.0f);
  // SubMenuIf reads an entry, a minimum and a maximum before the menu name. The condition joins
  // the list as a ShowIf behind the item's own value.
  item = ParseBody("SubMenuIf /Game/Level 3 3 Sound");
  EXPECT_EQ(item->m_Type, ITEM_SUB_MENU);
  EXPECT_STREQ(item->m_Values->GetString(0, 1), "Sound");
  ASSERT_NE(Condition(item, 1), nullptr);
  EXPECT_EQ(Condition(item, 1)->m_ConditionKind, CFG_SHOW_IF);
  // An empty name is the menu name all the same: the values after it stay values.
  item = ParseBody("SubMenu \"\" 7", "");
  EXPECT_EQ(m_Log, "Warning: no menu specified in 'SubMenu' in Item 'Test/3/'\n");
  EXPECT_STREQ(item->m_Values->GetString(0, 1), "");
  EXPECT_EQ(Number(item->m_Values, 4), 7.0f);
}

// The four numbers stay in m_Rect as written, with no size or shift worked out over them. ShowLast
// is kept as a 1 in the fourth parameter.
TEST_F(CMenuItemTest, HiscoreReadsItsRectangleAndIsNotLaidOut) {
  SMenuItem* item = ParseBody("Hiscore 10 20 300 400 ShowLast");
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(item->m_Type, ITEM_HISCORE);
  const float rect[4] = {10, 20, 300, 400};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(item->m_Graphics.m_Rect[i], rect[i]) << i;
  EXPECT_EQ(Number(item->m_Values, 3), 1.0f);
}

TEST_F(CMenuItemTest, TheGameSeesEveryKeywordFirst) {
  struct CGameManager : CMenuManagerSys {
    // Returning 0 passes the keyword on to the ordinary parser, which is how CheckButton and Text
    // still work. Returning 1 claims the line, and nextLine then has to lead to the following one,
    // here "Text Hi".
    int ParseItemKeyword(SMenuItem* item, const char* keyword, const char*& cursor, CMenu*, int& copiedAction,
                         const char*& nextLine, int& layOut) override {
      if (StrICmp(keyword, "Sparkle") != 0) return 0;
      item->m_Life = 42;
      // Clearing the index cancels the copy that CheckButton asked for. The item has no action at
      // all, so the expected -1 can only be kept if the hook's value reaches the end steps.
      copiedAction = -1;
      layOut = 0;
      nextLine = NextLine(cursor);
      return 1;
    }
  };
  delete m_Manager;
  m_Manager = new CGameManager();
  MakePools(SMenuLimits());
  SMenuItem* item = ParseBody("CheckButton\nSparkle now\nText Hi");
  EXPECT_EQ(item->m_Life, 42);
  EXPECT_EQ(item->m_CopiedAction, -1);
  EXPECT_NE(item->m_Graphics.m_Text, nullptr);
}

// Lines before the opening brace and the rest of its own line are skipped. The returned cursor
// stands directly behind the closing brace, before the line break, so the caller reads on from
// there.
TEST_F(CMenuItemTest, TheBlockIsFoundAfterOtherLinesAndEndsAtItsBrace) {
  SMenuItem* item = Parse(" ignored line\n\n  {  rest ignored\n// note\n\n  Text Hi\n}\nnext line\n");
  EXPECT_NE(item->m_Graphics.m_Text, nullptr);
  EXPECT_STREQ(m_End, "\nnext line\n");
  item = Parse("no brace here\n");
  EXPECT_EQ(m_Log, "Warning: no opening bracket in item of menu 'Test'\n");
  item = Parse("{\nText Hi\n");
  EXPECT_EQ(m_Log, "Warning: End of file before end in item 'Test/Probe'\n");
  // With no closing brace the cursor stops on the text's terminating zero and does not run past
  // it.
  EXPECT_EQ(*m_End, 0);
}

TEST_F(CMenuItemTest, ActionBlocksSkipCommentsAndCountTheirActions) {
  SMenuItem* item = ParseBody("OnAction\n// before\n{\n  // a note\n\n  Apply\n  SaveCfg\n}\nText Hi");
  EXPECT_EQ(m_Log, "");
  ASSERT_EQ(item->m_ActionCount, 2);
  EXPECT_EQ(g_NumActions, 2);
  EXPECT_NE(item->m_Graphics.m_Text, nullptr);
  // The next item's actions follow.
  SMenuItem* next = ParseBody("OnAction\n{\nApply\n}");
  // All items share one action pool. The first item used two places, so the next one starts two
  // further on and the total becomes three.
  EXPECT_EQ(next->m_Actions, item->m_Actions + 2);
  EXPECT_EQ(g_NumActions, 3);
}

// The missing end is reported from the inside out, first for the action block and then for the
// item. The Apply already read stays counted in the item and in the pool.
TEST_F(CMenuItemTest, AnActionBlockCutShortStillCounts) {
  SMenuItem* item = Parse("{\nOnAction\n{\nApply\n");
  EXPECT_EQ(m_Log,
            "Warning: End of file before end of OnAction in Item 'Test/1/Probe'\n"
            "Warning: End of file before end in item 'Test/Probe'\n");
  ASSERT_EQ(item->m_ActionCount, 1);
  EXPECT_EQ(g_NumActions, 1);
}

// The upper limit itself must work: with room for two, the second item gets its name, action and
// end steps like any other. Its index is 1, its number 2.
TEST_F(CMenuItemTest, TheLastItemOfThePoolParses) {
  SMenuLimits limits;
  limits.m_MaxItem = 2;
  MakePools(limits);
  ParseBody("Text A", "First");
  SMenuItem* last = ParseBody("Text B\nOnAction\n{\nApply\n}", "Last");
  EXPECT_EQ(last, g_ItemPool + 1);
  EXPECT_EQ(ItemNumber(g_MenuSys.m_CurrentMenu, last), 2);
  EXPECT_TRUE(last->m_Flags & ITEM_SELECTABLE);
  EXPECT_EQ(g_MaxItem, 2);
}

// The item's own value takes the only place, so ShowIf finds the pool full and warns. The count
// stays at 1 and the list ends after the first value, which keeps both in agreement.
TEST_F(CMenuItemTest, AFullValuePoolLeavesConditionsUnlinked) {
  SMenuLimits limits;
  limits.m_MaxCfg = 1;  // the item's value only
  MakePools(limits);
  SMenuItem* item = ParseBody("ShowIf /Game/Level 2 4");
  EXPECT_EQ(m_Log, "Warning: too much Cfg (<Ini>) for all menus ! (Max = 1)\n");
  EXPECT_EQ(item->m_NumCfg, 1);
  EXPECT_EQ(item->m_Values->Next(), nullptr);
}

TEST_F(CMenuItemTest, AFullParameterPoolEndsTheValuesASubMenuOrHiscoreWants) {
  // The item's value takes the pool's three parameters: SubMenu's eight and
  // ShowLast's fourth find it full, and the item's parse still ends.
  const char* const bodies[] = {"SubMenu Options 1 2", "Hiscore 1 2 3 4 ShowLast"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    SMenuLimits limits;
    limits.m_MaxParam = 3;
    MakePools(limits);
    SMenuItem* item = ParseBody(body);
    // The log is searched and not compared whole, because the number of messages and their company
    // are not what this test fixes.
    EXPECT_NE(m_Log.find("Warning: too much Param for all Cfg (<Ini>) ! (Max = 3)\n"), std::string::npos);
    EXPECT_EQ(item->m_Values->m_NumParams, 3);
  }
}

// A block that gives a button an action to copy.
#define ACTION_BLOCK "\nOnAction\n{\nSetCfg /Game/Level 1\n}"

// Every warning of an item line, in the item "Probe", number 1 of menu "Test".
TEST_F(CMenuItemTest, EachBadLineLogsItsWarning) {
  // Each log is compared whole, so a body may cause no second warning. That is why the buttons
  // carry ACTION_BLOCK: a button with nothing to copy would add its own message, as the bare
  // "CheckButton" case shows.
  const struct {
    const char* m_Body;
    const char* m_Log;
  } cases[] = {
      {"Frobnicate", "Warning: 'Frobnicate' in Item 'Test/1/Probe' is not a recognized keyword\n"},
      {"Text A\nText B", "Warning: 'Text' specified more than once in Item 'Test/1/Probe'\n"},
      {"HelpText A\nHelpText B", "Warning: 'HelpText' specified more than once in Item 'Test/1/Probe'\n"},
      {"Text #%%g%g /Game/Level /Sound/Fx /Sound/Volume",
       "Warning: too much arguments specified after 'Text <Text>' in Item 'Test/1/Probe'\n"},
      {"HelpText #%%g /Game/Level /Sound/Fx /Sound/Volume",
       "Warning: too much arguments specified after 'HelpText <Text>' in Item 'Test/1/Probe'\n"},
      {"Text #%%g /Game/Level bold",
       "Warning: unknow command 'bold' specified after 'Text <Text>' in Item 'Test/1/Probe'\n"},
      {"Add", "Warning: no Variable specified after 'Add' in Item 'Test/1/Probe'\n"},
      {"Add Nothing 1", "Warning: Variable 'Nothing' is not defined (in 'Add' of 'Test/1/Probe')\n"},
      {"Pos", "Warning: no Variable/Value specified after 'Pos' in Item 'Test/1/Probe'\n"},
      {"Pos 10", "Warning: no Variable/Value specified after 'Pos x' in Item 'Test/1/Probe'\n"},
      {"Pos 10 20 Sideways", "Warning: 'Sideways' is not a keyword for Pos in Item  'Test/1/Probe'\n"},
      {"Pos 10 20 Left Left", "Warning: 'Left' is not a keyword for Pos in Item  'Test/1/Probe'\n"},
      {"Font", "Warning: no name specified after 'Font' in Item 'Test/1/Probe'\n"},
      {"Font Nowhere", "Warning: unknown font 'Nowhere' specified in Item 'Test/1/Probe'\n"},
      {"Color", "Warning: no color specified after 'Color' in Item 'Test/1/Probe'\n"},
      {"ShaderTime", "Warning: no Time specified after 'ShaderTime' in Item 'Test/1/Probe'\n"},
      {"Image", "Warning: no name specified after 'Image' in Item 'Test/1/Probe'\n"},
      {"ImageLang", "Warning: no name specified after 'Image' in Item 'Test/1/Probe'\n"},
      {"CheckButton\nSlideButton" ACTION_BLOCK, "Warning: type defined more than once Item 'Test/1/Probe'\n"},
      {"Hiscore 0 0 10 10\nPressButton" ACTION_BLOCK, "Warning: type defined more than once Item 'Test/1/Probe'\n"},
      {"Hiscore 0 0 10 10 Everything",
       "Warning: unknown param 'Everything' specified after 'Hiscore' in Item 'Test/1/Probe'\n"},
      {"OnEnter !Never", "Warning: unknown param '!Never' specified after 'OnEnter' in Item 'Test/1/Probe'\n"},
      {"OnExit !Always", "Warning: unknown param '!Always' specified after 'OnExit' in Item 'Test/1/Probe'\n"},
      {"ShowIf /Game/Level", "Warning: not enough numbers for 'ShowIf' in Item 'Test/1/Probe'\n"},
      {"SelectableIfNot /Game/Level !Or", "Warning: not enough numbers for 'SelectableIfNot' in Item 'Test/1/Probe'\n"},
      {"SubMenu", "Warning: no menu specified in 'SubMenu' in Item 'Test/1/Probe'\n"},
      {"SubMenuIf /Game/Level 1 1", "Warning: no menu specified in 'SubMenuIf' in Item 'Test/1/Probe'\n"},
      {"OnActionIf /Game/Level\n{\n}", "Warning: no Value specified for 'OnActionIf' in Item 'Test/1/Probe'\n"},
      {"OnActionIfNot /Game/Level !OnEnter\n{\n}",
       "Warning: no Value specified for 'OnActionIf' in Item 'Test/1/Probe'\n"},
      {"OnAction", "Warning: no opening bracket for OnAction in Item 'Test/1/Probe'\n"},
      {"OnAction {\n}", "Warning: no opening bracket for OnAction in Item 'Test/1/Probe'\n"},
      {"CheckButton", "Warning: can't copy Action 1; only 0 Action(s) in Item 'Test/1/Probe'\n"},
      {"CheckButton Bright" ACTION_BLOCK,
       "Warning: can't find graphItem 'Bright' in Item 'Test/1/Probe'\n"
       "Warning: no 'Off' specified after 'CheckButton' in Item 'Test/1/Probe'\n"},
      {"SlideButton Bar !Knob" ACTION_BLOCK,
       "Warning: can't find graphItem 'Bar' in Item 'Test/1/Probe'\n"
       "Warning: no 'SlideButton' specified after 'CheckButton' in Item 'Test/1/Probe'\n"},
      {"CheckButton #Action0 Video" ACTION_BLOCK,
       "Warning: no Name specified for section 'Video' after 'CheckButton' in Item 'Test/1/Probe'\n"},
      {"Add Known", "Warning: no Variable/Value specified after 'Add Known' in Item 'Test/1/Probe'\n"},
      {"Break", "Break from 'Test' in Item 'Test/1/Probe' [For Debugging]\n"},
  };
  for (const auto& c : cases) {
    MakePools(SMenuLimits());
    // These items keep the buttons from also reporting a missing On, Off, SlideBar or SlideButton.
    MakeDefaultGraphItems();
    ClearInitVariables();
    // "Known" exists but "Nothing" does not, which separates the two Add cases: a variable without
    // a number after it, and a variable that was never defined. Clearing first gives every case
    // the same single variable.
    DefineVariable("Known 1", g_MenuSys.m_CurrentMenu);
    ParseBody(c.m_Body);
    EXPECT_EQ(m_Log, c.m_Log) << c.m_Body;
  }
}

// A check button without its default items points both slots at its own graphics, so they are
// never null. A slider in the same position has null in both, so code that uses these slots must
// expect null there.
TEST_F(CMenuItemTest, MissingDefaultGraphItemsFallBackToTheItem) {
  SMenuItem* item = ParseBody("CheckButton");
  EXPECT_EQ(m_Log,
            "Warning: can't find Item 'On' in Item 'Test/1/Probe'\n"
            "Warning: can't find Item 'Off' in Item 'Test/1/Probe'\n"
            "Warning: can't copy Action 1; only 0 Action(s) in Item 'Test/1/Probe'\n");
  EXPECT_EQ(item->m_GraphItems[0], &item->m_Graphics);
  EXPECT_EQ(item->m_GraphItems[1], &item->m_Graphics);
  // A slider drops them instead.
  item = ParseBody("SlideButton");
  EXPECT_EQ(item->m_GraphItems[0], nullptr);
  EXPECT_EQ(item->m_GraphItems[1], nullptr);
  EXPECT_FALSE(item->m_Flags & ITEM_HAS_GRAPHICS);
}

TEST_F(CMenuItemTest, AddChangesTheVariable) {
  ClearInitVariables();
  DefineVariable("Row 10", g_MenuSys.m_CurrentMenu);
  ParseBody("Add Row 3 2");
  EXPECT_EQ(m_Log, "");
  ASSERT_NE(FindVariable("Row"), nullptr);
  // The two numbers after the name are multiplied before they are added: 10 + 3 x 2 = 16.
  EXPECT_EQ(FindVariable("Row")->m_Number, 16.0f);
  // Add may also be used outside an item. A null item is then reported as number 0 with a fixed
  // text in place of the name.
  m_Log = CaptureLog([] { ParseItemAdd(g_MenuSys.m_CurrentMenu, "Nothing 1", nullptr); });
  EXPECT_EQ(m_Log, "Warning: Variable 'Nothing' is not defined (in 'Add' of 'Test/0/[Not in an Item]')\n");
}

}  // namespace

// Whole menu files with the engine started: fonts, images and the item limit.
class CMenuItemFileTest : public CMenuItemTest {
 protected:
  // Unlike Parse, this goes through the whole file path, "item" lines and Font lines included. The
  // file name and menu 1 are reused, so a second Load replaces the first one's items.
  void Load(const std::string& script) {
    WriteScript("Test.menu", script);
    m_Log = CaptureLog([] { ParseMenuFile("Test.menu", Menu(1)); });
  }
  // Counts from zero, while the item numbers in the warnings count from one: Item(2) is the one
  // logged as 'Test/3/...'.
  static SMenuItem* Item(int n) { return &Menu(1)->m_Items[n]; }
};

// The order of the lines decides. Kept sets Left Top before Font, so the font's Right Bottom is
// not taken; Taken has no alignment when Font is read and gets 1 and 4, and its later Pos without
// alignment words leaves them.
TEST_F(CMenuItemFileTest, FontReplacesTheMetricsAndKeepsAGivenAlignment) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  Load(
      "Font Big MenuFont 20 24 ffffffff 7f000000 Right Bottom LH2\n"
      "item Kept\n{\nPos 10 10 Left Top\nFont Big NoSizeChange\n}\n"
      "item Taken\n{\nFont Big OnlyBgChange\nPos 5 5\n}\n"
      "item Odd\n{\nFont Big Sparkly\n}\n");
  EXPECT_EQ(m_Log, "Warning: unknown command 'Sparkly' specified after 'font' in Item 'Test/3/Odd'\n");
  ASSERT_EQ(Menu(1)->m_NumItems, 3);
  const SMenuItemGraphics& kept = Item(0)->m_Graphics;
  EXPECT_EQ(kept.m_Font, FindFont("MenuFont"));
  EXPECT_EQ(kept.m_Metrics.m_CellWidth, 20.0f);
  // LH2 is a factor on the cell height of 24, which gives 48.
  EXPECT_EQ(kept.m_Metrics.m_LineHeight, 48.0f);  // line height x cell height
  EXPECT_EQ(kept.m_Metrics.m_Align, 0);
  EXPECT_EQ(kept.m_Metrics.m_VerticalAlign, 3);
  EXPECT_EQ(kept.m_DisplayFlags, DISPLAY_NO_SIZE_CHANGE);
  const SMenuItemGraphics& taken = Item(1)->m_Graphics;
  EXPECT_EQ(taken.m_Metrics.m_Align, 1);
  EXPECT_EQ(taken.m_Metrics.m_VerticalAlign, 4);
  EXPECT_EQ(taken.m_DisplayFlags, DISPLAY_ONLY_BG_CHANGE);
  EXPECT_NE(taken.m_BackgroundShader, nullptr);
}

TEST_F(CMenuItemFileTest, LayingItemsOutLeavesTheDisplaysFontAsItWas) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  // A copy by value is needed: m_DisplayFont is a pointer, and comparing the font with itself
  // would succeed whatever the layout did to it. One item changes only colours and the other the
  // size too, so both groups of fields are put at risk.
  const CKelFont before = *m_DisplayFont;
  Load(
      "Font Big MenuFont 20 24 ff0000ff 7f00ff00 Right Bottom\n"
      "item Green\n{\nText Hi\nColor ff00ff00 7fff0000\n}\n"
      "item Big\n{\nText Hi\nFont Big\n}\n");
  ASSERT_EQ(Menu(1)->m_NumItems, 2);
  EXPECT_EQ(Item(0)->m_Graphics.m_Metrics.m_TextColor, 0xff00ff00u);
  EXPECT_EQ(Item(1)->m_Graphics.m_Metrics.m_CellWidth, 20.0f);
  EXPECT_EQ(m_DisplayFont->m_TextColor, before.m_TextColor);
  EXPECT_EQ(m_DisplayFont->m_Background, before.m_Background);
  EXPECT_EQ(m_DisplayFont->m_CellWidth, before.m_CellWidth);
  EXPECT_EQ(m_DisplayFont->m_CellHeight, before.m_CellHeight);
  EXPECT_EQ(m_DisplayFont->m_Align, before.m_Align);
  EXPECT_EQ(m_DisplayFont->m_LineHeight, before.m_LineHeight);
  // So the next file's Default record is the display's font, not the last item.
  Load("item Plain\n{\nText Hi\n}\n");
  const CKelFont& plain = Item(0)->m_Graphics.m_Metrics;
  EXPECT_EQ(plain.m_TextColor, before.m_TextColor);
  EXPECT_EQ(plain.m_Background, before.m_Background);
  EXPECT_EQ(plain.m_CellWidth, before.m_CellWidth);
  EXPECT_EQ(plain.m_CellHeight, before.m_CellHeight);
}

TEST_F(CMenuItemFileTest, ImagesTakeTheirShaderSizeAndName) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  // The file written in SetUp has no word "French", so the language is written and loaded again
  // before the script that uses ImageLang.
  WriteScript("lang_English.txt", "French CursorLeft\n");
  CaptureLog([] { LoadLanguage("Menu", "English", 1); });
  Load(
      "item\n{\nImage Menu/Cursor %50 32 Rounded\n}\n"
      "item\n{\nImageLang Menu/French AutoSize\n}\n"
      "item Twice\n{\nImage Menu/Cursor 10 10\nImage Menu/Cursor 5\n}\n"
      "item Odd\n{\nImage Menu/Cursor 5 5 Square\n}\n");
  // The slash of the script appears as a backslash in the messages, since the path is converted
  // before it is reported.
  EXPECT_EQ(m_Log,
            "Warning: 'Image' specified more than once in Item 'Test/3/Twice'\n"
            "Warning: no height specified after 'Image Menu\\Cursor' in Item 'Test/3/Twice'\n"
            "Warning: unknow parameter 'Square' specified after 'Image Menu\\Cursor' in Item 'Test/4/Odd'\n");
  ASSERT_EQ(Menu(1)->m_NumItems, 4);
  const SMenuItemGraphics& first = Item(0)->m_Graphics;
  // The item line gives no name, so the last part of the image path is used.
  EXPECT_STREQ(first.m_Name, "Cursor");
  EXPECT_NE(first.m_ImageShader, nullptr);
  EXPECT_EQ(first.m_DisplayFlags, DISPLAY_WIDTH_PERCENT | DISPLAY_ROUNDED_IMAGE);
  // The % makes this a percentage, marked by DISPLAY_WIDTH_PERCENT; the rectangle holds the plain
  // 50 and no pixels yet.
  EXPECT_EQ(first.m_Rect[2], 50.0f);
  EXPECT_EQ(first.m_Rect[3], 32.0f);
  EXPECT_EQ(first.m_Metrics.m_Align, 0);
  EXPECT_EQ(first.m_Metrics.m_VerticalAlign, 3);
  EXPECT_TRUE(Item(0)->m_Flags & ITEM_HAS_GRAPHICS);  // sized in percent
  const SMenuItemGraphics& second = Item(1)->m_Graphics;
  EXPECT_STREQ(second.m_Name, "CursorLeft");  // the language names the picture
  EXPECT_EQ(second.m_AutoSize, 1);
  // The second Image line replaces the first one's width of 10, and its 5 is kept although the
  // height is missing.
  EXPECT_EQ(Item(2)->m_Graphics.m_Rect[2], 5.0f);
}

TEST_F(CMenuItemFileTest, ItemsStopAtMaxItem) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  SMenuLimits limits;
  limits.m_MaxItem = 2;
  MakePools(limits);
  Load(
      "item A\n{\nText Hi\n}\n"
      "item B\n{\nText Hi\n}\n"
      "item C\n{\nSelected\nText Hi\n}\n"
      "item D\n{\nPos 1 2\n}\n");
  // One message for C and one for D: each item over the limit is reported, and their own lines add
  // nothing to the log.
  EXPECT_EQ(m_Log,
            "Warning: too much items for all menus !! (Max = 2)\n"
            "Warning: too much items for all menus !! (Max = 2)\n");
  EXPECT_EQ(g_NumItems, 2);
  EXPECT_EQ(Menu(1)->m_NumItems, 2);
  EXPECT_STREQ(Item(1)->m_Graphics.m_Name, "B");
  EXPECT_EQ(Menu(1)->m_SelectedItem, nullptr);  // the spare's Selected is not kept
}
