// The action executor on parsed items: which records of an activation run,
// what each inline command leaves in the ini, the sound request it leaves for
// the activation, and its warnings word for word.
#include "MenuExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "KelString.h"
#include "KelTimer.h"
#include "MenuItemDraw.h"
#include "MenuRuntime.h"
#include "MenuStack.h"
#include "MenuSys.h"
#include "MenuTestEnv.h"
#include "NetPingChat.h"
#include "Network.h"

namespace {

// Records the sound request each command leaves behind.
class CRecordingManager : public CMenuManagerSys {
 public:
  // Wraps the base executor without changing what it does. A test reads the records afterwards, so
  // a command has to go through this override to be seen.
  void ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound) override {
    // The code is read before the base call because index is passed by reference, so afterwards it
    // may name another record.
    const int code = item->m_Actions[index].m_Code;
    CMenuManagerSys::ExecuteAction(item, index, value, result, sound);
    // The push comes after the base call returns, so a nested command is listed before the one
    // that started it. "Function Helper" around one SetCfg leaves ACT_SET_CFG, then ACT_FUNCTION.
    m_Codes.push_back(code);
    m_Sound = sound;
    // Nothing is pushed when there is no current menu, so this list can be shorter than m_Codes
    // and the two then no longer match index by index.
    if (CMenu* menu = g_MenuSys.m_CurrentMenu) m_Variables.push_back(menu->m_RuntimeVariables[0]);
  }
  std::vector<int> m_Codes;
  std::vector<float> m_Variables;  // the current menu's $1 as each command ran
  // The request left by the command that returned last. For a nested call that is the outer
  // command, which overwrites what the inner one left.
  int m_Sound = 1;
};

// Builds items from script text in the current menu, activates them and compares the ini, the log
// and the recorder. A test normally calls Actions or Item to parse, sets its starting values in
// g_MainIni, and then calls Run, which keeps the activation's return value in m_Result.
class CMenuExecutorTest : public CMenuTestEnv {
 protected:
  std::string IniLines() const override {
    return "[Game]\nLevel = 3\nName = Anna\nA = 0\nB = 0\n[Display]\nBits = 32\n[Chat]\nOld = 1\n";
  }
  CMenuManagerSys* MakeManager() override { return new CRecordingManager(); }

  void SetUp() override {
    CMenuTestEnv::SetUp();
    // The tests of StringCfg and GetStringLang name their items "Lang" and "Tip" to match these
    // keys, and rely on the order of the texts. Renaming either side breaks them.
    WriteScript("lang_English.txt",
                "Lang1_01 English\nLang1_02 French\nLang1_03 German\nTip00 First tip\nTip01 Second tip\n");
    CaptureLog([] { LoadLanguage("Menu", "English", 1); });
    m_Menu = Menu(1);
  }
  void TearDown() override {
    // Tests below write these globals directly or through commands. They outlive the fixture, so a
    // value left here, such as a provider count of 0 or a filled chat record, would carry over
    // into the next test of the process.
    g_NetProviderCount = -1;
    g_NetworkPort = -1;
    g_MaxChatLines = 0;
    std::memset(g_ChatRecords, 0, sizeof g_ChatRecords);
    g_DemoMode = 0;
    CMenuTestEnv::TearDown();
  }
  // The cast holds only because MakeManager returns a CRecordingManager. A derived fixture that
  // makes another kind of manager must not use Recorder or Run.
  CRecordingManager& Recorder() { return *static_cast<CRecordingManager*>(m_Manager); }

  // An item of the current menu whose block is body, one line each.
  SMenuItem* Item(const std::string& body, const char* name = "Probe") {
    m_Text = "{\n" + body + "\n}\n";
    CMenu* menu = g_MenuSys.m_CurrentMenu;
    // A menu's items are one unbroken run of the pool, starting at m_Items. The first item fixes
    // that start at the next free slot, so all items of one menu have to be made before those of
    // another. Returning to an earlier menu would put a foreign item inside its range.
    if (!menu->m_Items) menu->m_Items = g_ItemPool + g_NumItems;
    SMenuItem* item = g_ItemPool + g_NumItems;
    std::snprintf(item->m_Graphics.m_Name, MAX_ITEM_NAME, "%s", name);
    m_Log = CaptureLog([&] { ParseItem(item, m_Text.c_str(), menu); });
    // Both counts rise together and only after the parse. The pool's count picks the slot of the
    // next item and the menu's count sets how far its run reaches, so raising just one would
    // misplace or hide an item.
    ++g_NumItems;
    ++menu->m_NumItems;
    return item;
  }
  // Each line becomes one record of a single OnAction block, so the records' indexes follow the
  // order of the lines, starting at 0.
  SMenuItem* Actions(const std::string& lines, const char* name = "Probe") {
    return Item("OnAction\n{\n" + lines + "\n}", name);
  }
  // Activates item with value (no filter); the log it wrote.
  std::string Run(SMenuItem* item, int value = 1) {
    // The recorder is cleared first so that it describes this activation alone. The sound starts
    // at 1, the value that stays when no command changes it; the tests see -1 for a refusal and 0
    // where a command wants no further sound.
    Recorder().m_Codes.clear();
    Recorder().m_Variables.clear();
    Recorder().m_Sound = 1;
    return CaptureLog([&] { m_Result = ActivateItem(item, -1, value, 0); });
  }
  // The default of -999 is a number that none of the tests expects, so a missing key cannot pass
  // for a 0 or a -1.
  static double Number(const char* section, const char* key) { return g_MainIni->GetDouble(section, key, -999.0); }
  // A null pointer must not reach std::string, so a missing text becomes "(none)", which the tests
  // also compare against.
  static std::string Text(const char* section, const char* key) {
    const char* text = g_MainIni->GetStringPtr(section, key, nullptr);
    return text ? text : "(none)";
  }

  CMenu* m_Menu = nullptr;
  std::string m_Text;
  // What ParseItem logged for the latest item. Run returns the log of the activation instead of
  // storing it here.
  std::string m_Log;
  int m_Result = -1;
};

// ---------------------------------------------------------------------------
// Which records run

struct SGateCase {
  const char* m_Gate;
  double m_Level;
  bool m_Runs;
};

TEST_F(CMenuExecutorTest, TheGateSkipsItsBlockWhileTheValueFailsItsTest) {
  // One number asks for equality. Two numbers give a range with both ends included: "2 4" lets 2
  // and 4 through and stops 1 and 5. OnActionIfNot reverses the answer, so with "2 4" a level of 3
  // is stopped and 5 runs.
  const SGateCase cases[] = {
      {"OnActionIf /Game/Level 3", 3, true},       {"OnActionIf /Game/Level 3", 4, false},
      {"OnActionIf /Game/Level 2 4", 1, false},    {"OnActionIf /Game/Level 2 4", 2, true},
      {"OnActionIf /Game/Level 2 4", 4, true},     {"OnActionIf /Game/Level 2 4", 5, false},
      {"OnActionIfNot /Game/Level 3", 3, false},   {"OnActionIfNot /Game/Level 3", 4, true},
      {"OnActionIfNot /Game/Level 2 4", 3, false}, {"OnActionIfNot /Game/Level 2 4", 5, true},
  };
  for (const SGateCase& c : cases) {
    SCOPED_TRACE(std::string(c.m_Gate) + " at " + std::to_string(c.m_Level));
    // The guarded block has two records so that a gate skipping only the next one would show in B.
    // The OnAction block behind it shows that the skip also ends in the right place.
    SMenuItem* item = Item(std::string(c.m_Gate) +
                           "\n{\nSetCfg /Game/A 1\nSetCfg /Game/B 1\n}\nOnAction\n{\nSetCfg /Game/Name Done\n}");
    // The level is written after the parse, so the gate has to read it when the item runs. The
    // other three are put back because the case before has changed them.
    g_MainIni->SetNumber("Game", "Level", c.m_Level);
    g_MainIni->SetNumber("Game", "A", 0);
    g_MainIni->SetNumber("Game", "B", 0);
    g_MainIni->SetString("Game", "Name", "Anna");
    EXPECT_EQ(Run(item), "");
    EXPECT_EQ(Number("Game", "A"), c.m_Runs ? 1.0 : 0.0);
    EXPECT_EQ(Number("Game", "B"), c.m_Runs ? 1.0 : 0.0);
    EXPECT_EQ(Text("Game", "Name"), "Done");  // the records after the guarded ones run either way
  }
}

TEST_F(CMenuExecutorTest, ATextGateComparesWithoutCase) {
  SMenuItem* item = Item("OnActionIf /Game/Name anna\n{\nSetCfg /Game/A 1\n}");
  Run(item);
  EXPECT_EQ(Number("Game", "A"), 1.0);
  // A is still 1 from the matching run. Without this reset the second check could not tell a
  // skipped record from one that ran.
  g_MainIni->SetNumber("Game", "A", 0);
  g_MainIni->SetString("Game", "Name", "Bob");
  Run(item);
  EXPECT_EQ(Number("Game", "A"), 0.0);
}

TEST_F(CMenuExecutorTest, StopAndBreakEndTheRunAndOnlyTheFilteredRecordsRun) {
  SMenuItem* stop = Actions("SetCfg /Game/A 1\nStopAction\nSetCfg /Game/B 1");
  Run(stop);
  EXPECT_EQ(Number("Game", "A"), 1.0);
  EXPECT_EQ(Number("Game", "B"), 0.0);
  // B is still 0 from the StopAction case, so a 2 here would mean that the record behind
  // BreakAction had run.
  SMenuItem* brk = Actions("BreakAction\nSetCfg /Game/B 2", "Brk");
  Run(brk);
  EXPECT_EQ(Number("Game", "B"), 0.0);

  // Entry work runs the !OnEnter records only; a plain activation runs all
  // records but those of the drawing.
  SMenuItem* entered = Actions("SetCfg /Game/A 5 !OnEnter\nSetCfg /Game/B 5", "Entered");
  CaptureLog([&] { ActivateItem(entered, -1, 0, ACTIVATE_KEEP_MENU | ACTIVATE_ON_ENTER); });
  EXPECT_EQ(Number("Game", "A"), 5.0);
  EXPECT_EQ(Number("Game", "B"), 0.0);
  SMenuItem* drawn = Item("OnRender\n{\nSetCfg /Game/A 7\n}\nOnAction\n{\nSetCfg /Game/B 7\n}", "Drawn");
  // At this point A is 5 and B is 0. The plain run leaves A alone and sets B to 7; the call with
  // ACTIVATE_ON_RENDER then takes the other record and brings A to 7.
  Run(drawn);
  EXPECT_EQ(Number("Game", "A"), 5.0);
  EXPECT_EQ(Number("Game", "B"), 7.0);
  CaptureLog([&] { ActivateItem(drawn, -1, 0, ACTIVATE_KEEP_MENU | ACTIVATE_ON_RENDER); });
  EXPECT_EQ(Number("Game", "A"), 7.0);
}

TEST_F(CMenuExecutorTest, ASelectionThatIsNotSelectableRunsNothing) {
  // The level is 3, so the condition fails. The calls below pass 0 where Run passes -1, which
  // makes ActivateItem respect the selection's state: it returns 1 but runs no record.
  SMenuItem* item = Item("SelectableIf /Game/Level 99\nOnAction\n{\nSetCfg /Game/A 1\n}");
  m_Menu->m_SelectedItem = item;
  CaptureLog([&] { m_Result = ActivateItem(item, 0, 1, 0); });
  EXPECT_EQ(m_Result, 1);
  EXPECT_EQ(Number("Game", "A"), 0.0);
  // Only the ini changes between the two calls, so the second one succeeds because ActivateItem
  // evaluates the condition anew instead of using an earlier result.
  g_MainIni->SetNumber("Game", "Level", 99);
  CaptureLog([&] { m_Result = ActivateItem(item, 0, 1, 0); });
  EXPECT_EQ(Number("Game", "A"), 1.0);
}

TEST_F(CMenuExecutorTest, ATrackThroughASelfEmbeddingMenuEndsAtItsItem) {
  // The item sits in the menu "Test" and embeds that same menu, whose selection is this item
  // again. Following selections downwards would therefore never end by itself. The null item in
  // the call below makes ActivateItem find its item through the selection.
  SMenuItem* item = Item("SubMenu Test\nOnAction\n{\nSetCfg /Game/A 1\n}");
  m_Menu->m_SelectedItem = item;
  m_Log = CaptureLog([&] { m_Result = ActivateItem(nullptr, 0, 1, 0); });
  EXPECT_EQ(m_Result, 1);
  EXPECT_EQ(Number("Game", "A"), 1.0) << m_Log;
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, m_Menu);
}

TEST_F(CMenuExecutorTest, AnItemRunsInItsOwnMenuUnlessTheCallerKeepsTheCurrentOne) {
  // Item adds to the current menu, so switching to menu 0 first is what makes "Shared" belong to
  // it.
  SetCurrentMenu(0);
  SMenuItem* global = Actions("SetCfg /Game/A 1", "Shared");
  SetCurrentMenu(1);
  Run(global);
  EXPECT_EQ(MenuOfItem(global), Menu(0));
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, Menu(0));
  // The plain run above left menu 0 current and did not switch back, so menu 1 has to be set again
  // before the flag can be tested.
  SetCurrentMenu(1);
  CaptureLog([&] { ActivateItem(global, -1, 0, ACTIVATE_KEEP_MENU); });
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, Menu(1));
  EXPECT_EQ(MenuOfItem(&g_ApplyItem), TopMenu());  // outside every menu: the top one
}

TEST_F(CMenuExecutorTest, StartGameEndsTheMenusAndMarksTheChat) {
  // Two lines give the chat a record 1, which is where the mark is expected.
  g_MaxChatLines = 2;
  g_GamePaused = 1;
  Run(Actions("Pause\nStartGame Level1"));
  EXPECT_EQ(m_Result, 0);
  EXPECT_EQ(Recorder().m_Sound, 0);
  EXPECT_EQ(g_GamePaused, 0);
  // A chat record holds two strings: a short one at its start, here "0" with its null, and the
  // text two characters in. "[00:00:00]" is 10 characters long, so comparing the size and the part
  // from 10 on leaves the time of day out of the test.
  const std::string line = g_ChatRecords[1] + 2;
  EXPECT_EQ(line.size(), std::string("[00:00:00] ***").size()) << line;
  EXPECT_EQ(line.substr(10), " ***");
  EXPECT_STREQ(g_ChatRecords[1], "0");

  Run(Actions("Pause", "Pause"));
  EXPECT_EQ(g_GamePaused, 1);
  g_GamePaused = 0;
}

TEST_F(CMenuExecutorTest, ExitEndsTheProgramWithCodeZero) {
  SMenuItem* item = Actions("Exit\nSetCfg /Game/A 1");
  // EXPECT_EXIT runs the activation in a child process, so the test program itself outlives the
  // exit.
  EXPECT_EXIT(Run(item), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Number("Game", "A"), 0.0);
}

TEST_F(CMenuExecutorTest, ResetTimeKeepsTheTopMenusRemainingTime) {
  // The clock counts seconds and the opening time milliseconds: 2.5 s is 2500, so the menu has
  // been open for 1500. With the clock back at 0 the opening time must become 0 - 1500 = -1500 to
  // keep that span.
  g_EngineClock = 2.5;
  g_MenuOpenTime = 1000.0;
  Run(Actions("ResetTime"));
  EXPECT_EQ(g_EngineClock, 0.0);
  EXPECT_EQ(g_MenuOpenTime, -1500.0);
  g_MenuOpenTime = 0.0;
}

// ---------------------------------------------------------------------------
// Values

struct SNumberCase {
  double m_Start;
  int m_Value;
  bool m_Cycle;
  double m_Expected;
  // A refusal is a sound request of -1. It is tested apart from the value because the value can
  // stay the same or move to the end of the list in either case.
  bool m_Refused;
};

TEST_F(CMenuExecutorTest, NumberCfgStepsThroughItsListWrappingOnlyWithCycle) {
  // The list is 10 20 30, at positions 0 to 2. A start that is not in it, such as 25, acts as if
  // it stood at position 3: a step back gives position 2, so 30. A step forward gives 4, which is
  // held at the last entry without cycling (30, not refused) and wraps to 4 mod 3 = 1 with it
  // (20).
  const SNumberCase cases[] = {
      {30, 1, false, 30, true},  {30, 1, true, 10, false},   {10, -1, false, 10, true}, {10, -1, true, 30, false},
      {20, 1, false, 30, false}, {20, -1, false, 10, false}, {25, 1, false, 30, false}, {25, -1, false, 30, false},
      {25, 1, true, 20, false},  {25, -1, true, 30, false},
  };
  for (const SNumberCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_Start) + " by " + std::to_string(c.m_Value) + (c.m_Cycle ? " cycling" : ""));
    SMenuItem* item = Actions("NumberCfg /Game/Level 10 20 30");
    if (c.m_Cycle) item->m_Flags |= ITEM_CYCLE;
    g_MainIni->SetNumber("Game", "Level", c.m_Start);
    Run(item, c.m_Value);
    EXPECT_EQ(Number("Game", "Level"), c.m_Expected);
    EXPECT_EQ(Recorder().m_Sound, c.m_Refused ? -1 : 1);
  }
}

TEST_F(CMenuExecutorTest, ToggleAndMulAddMulComputeTheNewValue) {
  struct SCase {
    const char* m_Line;
    double m_Start;
    double m_Expected;
  };
  // ToggleCfg goes to its first number when the value equals the second, and otherwise to the
  // second, so 7 becomes 1. MulAddMulCfg computes value * first + second * third, with a missing
  // third counting as 1: 1 * 2 + 3 * 4 = 14, not (1 * 2 + 3) * 4 = 20. !Integer drops the
  // fraction, so 3.75 becomes 3 and is not rounded to 4.
  const SCase cases[] = {
      {"ToggleCfg /Game/Level 0 1", 1, 0},           {"ToggleCfg /Game/Level 0 1", 0, 1},
      {"ToggleCfg /Game/Level 0 1", 7, 1},           {"ToggleCfg /Game/Level 2 5", 5, 2},
      {"MulAddMulCfg /Game/Level 2 1", 5, 11},       {"MulAddMulCfg /Game/Level 1.5 0 !Integer", 2.5, 3},
      {"MulAddMulCfg /Game/Level 1.5 0", 2.5, 3.75}, {"MulAddMulCfg /Game/Level 2 3 4", 1, 14},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Line);
    SMenuItem* item = Actions(c.m_Line);
    g_MainIni->SetNumber("Game", "Level", c.m_Start);
    Run(item);
    EXPECT_EQ(Number("Game", "Level"), c.m_Expected);
  }
}

TEST_F(CMenuExecutorTest, StringCfgCyclesThroughTheItemsLanguageTexts) {
  SMenuItem* item = Actions("StringCfg /Game/Language 3", "Lang");
  // The lower-case text still matches "French", so the step goes on to "German". A case-sensitive
  // search would count it as unknown, start from the first text and end at "French".
  g_MainIni->SetString("Game", "Language", "french");
  Run(item, 1);
  EXPECT_EQ(Text("Game", "Language"), "German");
  // The command also leaves the position of the chosen text in the value's parameter 1. "German"
  // is the third text, which is 2 counted from 0.
  EXPECT_EQ(item->m_Actions[0].m_Value->GetNumber(1), 2.0f);
  Run(item, 1);  // at the end without !Cycle: refused, unchanged
  EXPECT_EQ(Text("Game", "Language"), "German");
  EXPECT_EQ(Recorder().m_Sound, -1);
  item->m_Flags |= ITEM_CYCLE;
  Run(item, 1);
  EXPECT_EQ(Text("Game", "Language"), "English");
  g_MainIni->SetString("Game", "Language", "Klingon");  // not among them: from the first
  item->m_Flags &= ~ITEM_CYCLE;
  Run(item, 1);
  EXPECT_EQ(Text("Game", "Language"), "French");
}

TEST_F(CMenuExecutorTest, SetCfgWritesTextsNumbersAndMenuVariables) {
  ASSERT_NE(DefineVariable("$Word abc", m_Menu), nullptr);
  Run(Actions("SetCfg /Game/Name Bob\nSetCfg /Game/Level 7\nSetCfg $Word Hello"));
  EXPECT_EQ(Text("Game", "Name"), "Bob");
  EXPECT_EQ(Number("Game", "Level"), 7.0);
  EXPECT_STREQ(FindVariable("$Word")->m_Text, "Hello");
  // A text variable can be read as m_Text or through its entry like an ini value, so SetCfg has to
  // leave both showing the same text.
  EXPECT_STREQ(FindVariable("$Word")->m_Entry.m_Value, "Hello");
}

TEST_F(CMenuExecutorTest, CatCfgKeepsAtMost255CharactersAndAVariableItsOwn48) {
  const std::string head(200, 'a');
  const std::string tail(100, 'b');
  g_MainIni->SetString("Game", "Name", InternString(head.c_str()));
  SMenuItem* item = Actions("CatCfg /Game/Name " + tail);
  // 200 characters are there already and the limit is 255, so 55 of the 100 new ones fit. The
  // warning quotes only the appended part, before and after the cut.
  EXPECT_EQ(Run(item), "Warning: Strncpy cut '" + tail + "' to '" + std::string(55, 'b') + "'\n");
  EXPECT_EQ(Text("Game", "Name"), head + std::string(55, 'b'));

  ASSERT_NE(DefineVariable("$Word abc", m_Menu), nullptr);
  const std::string log = Run(Actions("CatCfg $Word " + std::string(60, 'c'), "Var"));
  EXPECT_NE(log.find("Strncpy"), std::string::npos) << log;
  // The 48 characters of a variable include the closing null, which leaves 47 for text: the 3 of
  // "abc" and 44 of the 60 appended.
  EXPECT_EQ(std::string(FindVariable("$Word")->m_Text), "abc" + std::string(44, 'c'));

  // A number is turned into its text before the appending, so 2.5 becomes "2.5x" and the entry
  // holds a text from then on.
  g_MainIni->SetNumber("Game", "Level", 2.5);
  Run(Actions("CatCfg /Game/Level x", "Num"));
  EXPECT_EQ(Text("Game", "Level"), "2.5x");
}

TEST_F(CMenuExecutorTest, ClearCfgFillsAtMostAHundredNumberedKeys) {
  Run(Actions("ClearCfg Chat Line 150 Empty 0"));
  // The key numbers have two digits and start at 00, so a hundred keys end at Line99. The two
  // checks that follow cover both ways in which a key number 100 could have been spelled.
  EXPECT_EQ(Text("Chat", "Line00"), "Empty");
  EXPECT_EQ(Text("Chat", "Line99"), "Empty");
  EXPECT_EQ(Text("Chat", "Line100"), "(none)");
  EXPECT_EQ(Text("Chat", "Line0100"), "(none)");

  // With the chat flag the first sixteen keys show the chat records.
  Run(Actions("ClearCfg Chat Msg00 20 Hi 1", "Chat"));
  // The digits at the end of "Msg00" are replaced by the running number, not extended: the fourth
  // key is Msg03.
  EXPECT_EQ(Text("Chat", "Msg03"), "Hi");
  EXPECT_EQ(Text("Chat", "Msg17"), "Hi");
  // These two checks compare addresses, not texts. The entry points into the chat record itself,
  // so a later change of the record shows in the ini without another command. The key with the
  // added "l" points at the start of the same record, and no such key exists from 16 on.
  EXPECT_EQ(g_MainIni->GetStringPtr("Chat", "Msg03", nullptr), g_ChatRecords[3] + 2);
  EXPECT_EQ(g_MainIni->GetStringPtr("Chat", "Msg03l", nullptr), g_ChatRecords[3]);
  EXPECT_EQ(Text("Chat", "Msg16l"), "(none)");

  // A section the ini lacks writes nothing.
  Run(Actions("ClearCfg Nowhere Key 3 x 0", "None"));
  EXPECT_EQ(g_MainIni->FindSection("Nowhere"), nullptr);
}

TEST_F(CMenuExecutorTest, GetStringLangAndSetColorTakeTheirParameters) {
  SMenuItem* item = Actions("GetStringLang /Game/Name 0 0\nSetColor 0xff00ff00", "Tip");
  // The script gives one colour; a second parameter is the background's.
  CParam* background = item->m_Actions[1].m_Value->AddParam();
  background->m_Type = PARAM_INTEGER;
  background->m_Value.m_Integer = 0x7f000000;
  Run(item);
  EXPECT_EQ(Text("Game", "Name"), "Second tip");
  EXPECT_EQ(item->m_Graphics.m_Metrics.m_TextColor, 0xff00ff00u);
  EXPECT_EQ(item->m_Graphics.m_Metrics.m_Background, 0x7f000000u);
}

TEST_F(CMenuExecutorTest, SaveIniWritesTheFileAndRestoreIniReadsItBack) {
  g_MainIni->SetNumber("Game", "Level", 7);
  Run(Actions("SaveIni"));
  EXPECT_NE(ReadFile("Orvale.Ini").find("Level = 7"), std::string::npos) << ReadFile("Orvale.Ini");
  g_MainIni->SetNumber("Game", "Level", 9);
  // This item is parsed before RestoreIni runs, so its value is bound to an entry of the old ini.
  // Running it afterwards shows whether the restore has bound existing items again.
  SMenuItem* level = Actions("SetCfg /Game/Level 4", "Level");
  Run(Actions("RestoreIni", "Restore"));
  EXPECT_EQ(Number("Game", "Level"), 7.0);  // the unsaved change is dropped
  Run(level);                               // the values are bound to the new ini
  EXPECT_EQ(Number("Game", "Level"), 4.0);
}

TEST_F(CMenuExecutorTest, CycleProfileKeepsThePooledNameOfTheNextFile) {
  // The ini value is the file's name without its extension. With just two files, one step forward
  // and one back visit both.
  WriteFile("Profiles/Anna.ini", "[Game]\n");
  WriteFile("Profiles/Bob.ini", "[Game]\n");
  g_MainIni->SetString("Game", "Profile", "Anna");
  SMenuItem* item = Actions("CycleProfile /Game/Profile");
  Run(item, 1);
  EXPECT_EQ(Text("Game", "Profile"), "Bob");
  // The pointer itself is held across the second run, not a copy of the text, so a name
  // overwritten in place would show.
  const char* kept = g_MainIni->GetStringPtr("Game", "Profile", nullptr);
  Run(item, -1);  // the file list's buffer is reused: the first name stays whole
  EXPECT_STREQ(kept, "Bob");
  EXPECT_EQ(Text("Game", "Profile"), "Anna");
}

// ---------------------------------------------------------------------------
// Video-mode value kinds

class CMenuVideoKindTest : public CMenuExecutorTest {
 protected:
  void SetUp() override {
    CMenuExecutorTest::SetUp();
    m_Display = new CDispX8(0);
    // The commands reach the display through the global while the tests change it through
    // m_Display. Both name the same object, so TearDown clears the global once it has deleted that
    // object.
    g_Display = m_Display;
    // Ordered by width, height and refresh.
    const DisplayMode modes[] = {
        {640, 480, 16, 60, 0}, {640, 480, 32, 60, 0},  {640, 480, 32, 75, 0},
        {800, 600, 32, 60, 0}, {1024, 768, 16, 60, 0}, {1024, 768, 32, 60, 0},
    };
    m_Display->m_NumModes = static_cast<int>(sizeof modes / sizeof modes[0]);
    m_Display->m_Modes = new DisplayMode[m_Display->m_NumModes];
    // The tests name modes by their index in this list, so inserting or moving a mode changes the
    // numbers in every table below.
    std::copy(std::begin(modes), std::end(modes), m_Display->m_Modes);
  }
  void TearDown() override {
    delete m_Display;
    g_Display = nullptr;
    CMenuExecutorTest::TearDown();
  }
  int Step(const char* kind, int from, int value) {
    SMenuItem* item = Item(std::string("CycleButton ") + kind + " /Display/Mode\nOnAction\n{\nSetCfg /Game/A 1\n}");
    g_MenuRun.m_CurrentVideoMode = from;
    // -1 is a marker that no mode index equals. It survives only if the step writes nothing, which
    // is how the tests tell an unchanged mode from one written again.
    g_MainIni->SetNumber("VideoMode", "CurrentMode", -1);
    Run(item, value);
    return g_MenuRun.m_CurrentVideoMode;
  }
  CDispX8* m_Display = nullptr;
};

TEST_F(CMenuVideoKindTest, EachKindWalksTheModesOfItsOwnRule) {
  struct SCase {
    const char* m_Kind;
    int m_From, m_Value, m_To;
  };
  // #VideoSize keeps the colour depth, takes the first mode of the next size and wraps without a
  // cycle flag: at 32 bits 1, 3, 5 and back to 1, never 2; at 16 bits 0, 4 and back to 0.
  // #VideoBits keeps the size and changes the depth, such as 4 to 5. #VideoHertz keeps both and
  // changes the refresh, 1 to 2 and back; mode 3 is the only one of its size and depth, so it
  // stays.
  const SCase cases[] = {
      {"#VideoSize", 1, 1, 3},  {"#VideoSize", 3, 1, 5},  {"#VideoSize", 5, 1, 1},  {"#VideoSize", 1, -1, 5},
      {"#VideoSize", 2, 1, 3},  {"#VideoSize", 0, 1, 4},  {"#VideoSize", 4, 1, 0},  {"#VideoBits", 1, 1, 0},
      {"#VideoBits", 0, 1, 1},  {"#VideoBits", 4, -1, 5}, {"#VideoHertz", 1, 1, 2}, {"#VideoHertz", 2, 1, 1},
      {"#VideoHertz", 3, 1, 3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.m_Kind) + " from " + std::to_string(c.m_From) + " by " + std::to_string(c.m_Value));
    EXPECT_EQ(Step(c.m_Kind, c.m_From, c.m_Value), c.m_To);
    EXPECT_EQ(Number("VideoMode", "CurrentMode"), c.m_To == c.m_From ? -1.0 : c.m_To);
    EXPECT_EQ(Number("Game", "A"), 1.0);  // the actions run after the mode changed
  }
}

TEST_F(CMenuVideoKindTest, AListWithOneSizeAtTheseBitsChangesNothing) {
  // Only the count is lowered; the larger modes stay in the array but are outside the list. At 32
  // bits modes 1 and 2 remain, both of one size, and at 16 bits only mode 0, so neither direction
  // finds another size.
  m_Display->m_NumModes = 3;  // 640x480 only
  EXPECT_EQ(Step("#VideoSize", 1, 1), 1);
  EXPECT_EQ(Number("VideoMode", "CurrentMode"), -1.0);
  EXPECT_EQ(Step("#VideoSize", 0, -1), 0);
  // A current mode outside the list is left alone.
  EXPECT_EQ(Step("#VideoHertz", 9, 1), 9);
}

// ---------------------------------------------------------------------------
// The Apply state

TEST_F(CMenuExecutorTest, AnApplyValueShowsThePendingStateOnlyWhileItDiffers) {
  CKelIni::SEntry* bits = g_MainIni->FindEntry("Display", "Bits");
  ASSERT_NE(bits, nullptr);
  g_MainIni->SetNumber("Display", "Bits", 32);
  // The snapshot that opening a menu would take is filled in by hand: slot 0 remembers Bits as 32
  // and slot 1 remembers Name as "Anna". After an !Apply record has run, its value is compared
  // with this snapshot, which is what sets or clears the pending state.
  g_MenuRun.m_NumApply = 2;
  g_MenuRun.m_Apply[0].m_Entry = bits;
  g_MenuRun.m_Apply[0].m_Number = 32;
  CKelIni::SEntry* name = g_MainIni->FindEntry("Game", "Name");
  g_MenuRun.m_Apply[1].m_Entry = name;
  g_MenuRun.m_Apply[1].m_SavedText = name->m_Value;
  Strncpy(g_MenuRun.m_Apply[1].m_Copy, "Anna", MAX_APPLY_TEXT);

  SMenuItem* to16 = Actions("SetCfg /Display/Bits 16 !Apply", "To16");
  SMenuItem* to32 = Actions("SetCfg /Display/Bits 32 !Apply", "To32");
  SMenuItem* plain = Actions("SetCfg /Display/Bits 16", "Plain");
  SMenuItem* upper = Actions("SetCfg /Game/Name ANNA !Apply", "Upper");
  SMenuItem* other = Actions("SetCfg /Game/Name Bob !Apply", "Other");
  Run(to16);
  EXPECT_TRUE(ApplyPending());
  Run(to32);
  EXPECT_FALSE(ApplyPending());
  Run(plain);  // not an !Apply record: no test
  EXPECT_FALSE(ApplyPending());
  // The plain record left Bits at 16. It goes back to 32 first so that only the text can decide
  // the checks that follow.
  Run(to32);
  Run(upper);  // a text compares without case
  EXPECT_FALSE(ApplyPending());
  Run(other);
  EXPECT_TRUE(ApplyPending());
  Run(upper);
  EXPECT_FALSE(ApplyPending());

  // While the built-in Apply item has actions every !Apply record counts as a change.
  g_ApplyItem.m_ActionCount = 1;
  // The number of actions is what counts here. The Apply item is never run in this test, so it
  // needs no records behind that number.
  g_ApplyItem.m_Actions = nullptr;
  Run(upper);
  EXPECT_TRUE(ApplyPending());
  // g_ApplyItem and the snapshot are globals, and the slots point at entries of this test's ini,
  // so all of it is undone before the test ends.
  g_ApplyItem.m_ActionCount = 0;
  SetApplyPending(false);
  g_MenuRun.m_NumApply = 0;
}

// ---------------------------------------------------------------------------
// Commands on menus and items

TEST_F(CMenuExecutorTest, CommandsNamingSomethingMissingWarnWithThePlace) {
  // The place in a warning is the menu, the selected index plus one, and the item: index 1 gives
  // the 2 in "Test/2/Probe".
  m_Menu->m_SelectedIndex = 1;
  struct SCase {
    const char* m_Line;
    std::string m_Log;
  };
  const SCase cases[] = {
      {"menu Nowhere", "Warning: Menu 'Nowhere' in Item 'Test/2/Probe' doesn't exist\n"},
      {"Select Ghost", "Warning: can't find item 'Ghost' from Item 'Test/2/Probe'\n"},
      {"SelectNextVisible Ghost", "Warning: can't find item 'Ghost' from Item 'Test/2/Probe'\n"},
      {"Function Ghost", "Warning: Function item 'Ghost' not found in Item 'Test/2/Probe'\n"},
      {"SaveIniSection /Game/Name Default",
       "Warning: can't find section 'Anna' in 'Orvale.Ini'\n"
       "Warning: can't find section in Load/SaveIniSection in Item 'Test/2/Probe'\n"},
      {"LoadIniSection /Game/Name Default",
       "Warning: can't find section 'Section' in '\\Default.ini'\n"
       "Warning: can't find section in Load/SaveIniSection in Item 'Test/2/Probe'\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Line);
    SMenuItem* item = Actions(c.m_Line);
    // The whole log is compared, so an additional warning fails the case too. The section commands
    // write two lines: one from the section transfer itself and one that adds the item's place.
    EXPECT_EQ(Run(item), c.m_Log);
  }
}

TEST_F(CMenuExecutorTest, FunctionRunsTheNamedItemWithItsParametersAsTheMenusVariables) {
  Actions("SetCfg /Game/A 1", "Helper");
  // Two values that differ from the parameters 4 and 5, so that the checks can tell a restored
  // variable from one the call has left behind.
  m_Menu->m_RuntimeVariables[0] = 9.0f;
  m_Menu->m_RuntimeVariables[1] = 8.0f;
  Run(Actions("Function Helper 4 5"));
  EXPECT_EQ(Number("Game", "A"), 1.0);
  ASSERT_EQ(Recorder().m_Codes, (std::vector<int>{ACT_SET_CFG, ACT_FUNCTION}));
  EXPECT_EQ(Recorder().m_Variables[0], 4.0f);      // $1 while the helper ran
  EXPECT_EQ(m_Menu->m_RuntimeVariables[0], 9.0f);  // given back afterwards
  EXPECT_EQ(m_Menu->m_RuntimeVariables[1], 8.0f);
  EXPECT_EQ(m_Result, 1);

  // An item that calls itself stops at a depth instead of overflowing the stack.
  const std::string log = Run(Actions("Function Loop", "Loop"));
  EXPECT_NE(log.find("Warning: Function item 'Loop' calls itself too deep in Item 'Test/1/Loop'\n"), std::string::npos)
      << log;
}

TEST_F(CMenuExecutorTest, SelectTakesTheFirstItemOfTheNameThatIsNotHidden) {
  SMenuItem* first = Item("Text A\nShowIf /Game/Level 99", "Twin");
  SMenuItem* second = Item("Text B", "Twin");
  first->m_Flags |= ITEM_INVISIBLE;  // what its condition gives while the level is 3
  Run(Actions("Select twin"));
  EXPECT_EQ(m_Menu->m_SelectedItem, second);
  EXPECT_EQ(m_Menu->m_SelectedIndex, 1);
  // The selection is kept in the menu and again in g_MenuRun, together with the menu it belongs
  // to. A command that selects has to update them together.
  EXPECT_EQ(g_MenuRun.m_SelectedItem, second);
  EXPECT_EQ(g_MenuRun.m_SelectionMenu, m_Menu);

  // SelectNextVisible takes the first of the name, hidden or not, and moves
  // on from there to the first selectable item: past the hidden twin and the
  // one without actions, to the item of "Select".
  Run(Actions("SelectNextVisible twin", "Visible"));
  EXPECT_EQ(m_Menu->m_SelectedIndex, 2);
  EXPECT_EQ(g_MenuRun.m_SelectedItem, &m_Menu->m_Items[2]);
  EXPECT_EQ(g_MenuRun.m_SelectionMenu, m_Menu);
}

TEST_F(CMenuExecutorTest, PlayDemoNamesTheDemoAndEndsTheMenus) {
  g_MainIni->SetString("Game", "Name", "Intro");
  SMenuItem* item = Actions("PlayDemo /Game/Name");
  Run(item);
  EXPECT_EQ(g_DemoMode, 2);
  EXPECT_STREQ(g_MenuRun.m_DemoFileName, "Demos\\Intro.dmo");
  EXPECT_EQ(m_Result, 0);
  EXPECT_EQ(Recorder().m_Sound, 0);

  // A long name is cut so the extension stays.
  g_MainIni->SetString("Game", "Name", InternString(std::string(80, 'x').c_str()));
  // The same item runs again without a new parse, so the command has to read the demo's name from
  // the ini at each run.
  Run(item);
  // The name fills 63 characters: 6 for the folder, 53 of the 80 given and 4 for the extension.
  EXPECT_EQ(std::string(g_MenuRun.m_DemoFileName), "Demos\\" + std::string(53, 'x') + ".dmo");
}

// ---------------------------------------------------------------------------
// The network commands

// A machine whose providers could not be listed: every network command refuses.
TEST_F(CMenuExecutorTest, NetworkCommandsRefuseWithoutAProvider) {
  g_NetProviderCount = 0;
  const char* lines[] = {
      "GetNbNetworkProvider /Game/A /Game/B",
      "HostSession /Game/A 0 Me 0 0 0",
      "CloseSession",
      "GetSessionStatus /Game/A",
      "GetNbHostedGame /Game/A 0 Host /Game/B",
      "SetNetworkPort 4000",
      "JoinSession 0",
      "GetPings /Game/A 1 2 3",
      "SetNetworkLag 10",
      "GetHostInfo 1 2",
      "GetServerList /Game/A 1",
      "PingServerList /Game/A 1 2",
      "GetServerInfo 1 Sec 2",
      "ConnectionTest /Game/A 1 x",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Run(Actions(line));
    EXPECT_EQ(Recorder().m_Sound, -1);
  }
  EXPECT_EQ(g_NetProviderCount, 0);
  EXPECT_EQ(Number("NW_Intern", "NbServerAll"), -1.0);
  // Several of the commands above name /Game/A. ConnectionTest is the last in the list, so the
  // value found here is the one it wrote.
  EXPECT_EQ(Number("Game", "A"), -1.0);  // ConnectionTest's answer
  // The port is stored although the command is refused, so a refusal does not mean that nothing
  // has changed. The run below shows the upper limit: 70000 becomes 65535, the highest port
  // number.
  EXPECT_EQ(g_NetworkPort, 4000);
  Run(Actions("SetNetworkPort 70000", "Port"));
  EXPECT_EQ(g_NetworkPort, 65535);
}

TEST_F(CMenuExecutorTest, ChatLinesScrollLocallyAndShowThroughTheirEntries) {
  Run(Actions("SetMaxChatLine 40\nClearCfg Chat Msg 3 \"\" 1"));
  EXPECT_EQ(g_MaxChatLines, 16);
  // The line being typed lives in record 0, with its text two characters in as in the other
  // records. AddChatMessage takes it from there, puts the time in front and makes it record 1.
  Strncpy(g_ChatRecords[0] + 2, "hello", 128);
  Run(Actions("AddChatMessage", "Send"));
  EXPECT_EQ(Recorder().m_Sound, -1);  // nobody to send it to
  const std::string shown = Text("Chat", "Msg01");
  ASSERT_EQ(shown.size(), std::string("[00:00:00] > hello").size()) << shown;
  EXPECT_EQ(shown.substr(0, 1), "[");
  // "[00:00:00" is 9 characters, so comparing from 9 on leaves out the clock, which differs from
  // run to run.
  EXPECT_EQ(shown.substr(9), "] > hello");
  EXPECT_EQ(Text("Chat", "Msg01l"), "0");
  EXPECT_EQ(std::string(g_ChatRecords[0] + 2), "");  // the typed line is taken

  Strncpy(g_ChatRecords[0] + 2, "again", 128);
  Run(Actions("AddChatMessage", "Again"));
  // The new line pushes the older one from record 1 to record 2. Msg02 shows it without another
  // ClearCfg because the entries point into the records.
  EXPECT_EQ(Text("Chat", "Msg02"), shown);
  EXPECT_EQ(Text("Chat", "Msg01").substr(9), "] > again");

  // Chat off: nothing is added.
  Run(Actions("SetMaxChatLine 0\nAddChatMessage", "Off"));
  EXPECT_EQ(Text("Chat", "Msg01").substr(9), "] > again");
}

}  // namespace

namespace {

// Commands on the open-menu stack: menus "Below" and "Above" to open, their
// items made in the pool after those of "Test".
class CMenuStackCommandTest : public CMenuExecutorTest {
 protected:
  void SetUp() override {
    CMenuExecutorTest::SetUp();
    SMenuLimits limits;
    limits.m_NumMenus = 4;
    // The base class has already made pools, and this makes them again with room for indexes 0 to
    // 3. What was set up on the earlier ones is therefore repeated: the language texts are loaded
    // and m_Menu is fetched anew.
    MakePools(limits);
    CaptureLog([] { LoadLanguage("Menu", "English", 1); });
    m_Menu = Menu(1);
    std::snprintf(Menu(2)->m_Name, MAX_MENU_NAME, "Below");
    std::snprintf(Menu(3)->m_Name, MAX_MENU_NAME, "Above");
  }
  void TearDown() override {
    // The open and the saved stack are globals that refer to menus of this test's pools. Both are
    // dropped before the base class takes the environment down.
    CaptureLog([] { OpenMenu(nullptr, 0); });
    g_MenuRun.m_SavedStack = nullptr;
    CMenuExecutorTest::TearDown();
  }
  // Makes the following items those of menu index (outside the stack).
  static void BuildIn(int index) { g_MenuSys.m_CurrentMenu = Menu(index); }
  static void Open(int index) {
    CaptureLog([&] { OpenMenu(Menu(index), OPEN_SOUND | OPEN_SNAPSHOT | OPEN_EXIT_PREVIOUS); });
  }
  static std::vector<CMenu*> Stack() {
    std::vector<CMenu*> menus;
    // Walks from the top menu downwards. The limit of 8 is above the four menus of the pool and
    // ends the walk if the links ever form a ring.
    for (CMenu* m = TopMenu(); m && menus.size() < 8; m = MenuBelow(m)) menus.push_back(m);
    return menus;
  }
};

TEST_F(CMenuStackCommandTest, MenuSaveAndMenuRestoreBringTheSameStackBack) {
  SMenuItem* save = Actions("MenuSave", "Save");
  SMenuItem* restore = Actions("MenuRestore", "Restore");
  // Starts with an empty stack, so it holds only what Open adds. The two items belong to menu 1,
  // which is not on it; they can still be run because Run activates an item directly.
  g_MenuSys.m_OpenMenus = nullptr;
  Open(2);
  Open(3);
  ASSERT_EQ(Stack(), (std::vector<CMenu*>{Menu(3), Menu(2)}));
  Run(save);
  EXPECT_EQ(TopMenu(), nullptr);
  EXPECT_EQ(g_MenuRun.m_SavedStack, Menu(3));
  Run(restore);
  EXPECT_EQ(Stack(), (std::vector<CMenu*>{Menu(3), Menu(2)}));
  EXPECT_EQ(g_MenuRun.m_SavedStack, nullptr);  // forgotten: a second restore does nothing
  Run(restore);
  EXPECT_EQ(Stack(), (std::vector<CMenu*>{Menu(3), Menu(2)}));

  // A menu opened meanwhile comes back over the saved stack.
  Run(save);
  // Menu 1 is opened while the other two are set aside, so the restore has to link the saved stack
  // beneath it: 1, then 3, then 2.
  Open(1);
  Run(restore);
  EXPECT_EQ(Stack(), (std::vector<CMenu*>{Menu(1), Menu(3), Menu(2)}));
  EXPECT_EQ(Number("Menu", "InGame"), 0.0);
}

// With nothing open in between, the saved stack comes back as a first opening
// does: the first menu's settings are made and the restored top is entered,
// not left (its exit actions ran when it was saved).
TEST_F(CMenuStackCommandTest, MenuRestoreWithNothingOpenIsAFirstOpening) {
  SMenuItem* save = Actions("MenuSave", "Save");
  SMenuItem* restore = Actions("MenuRestore", "Restore");
  BuildIn(3);
  // The trailing OnExit applies to this item's record, so A turns 1 when menu 3 is left. That
  // makes A the sign of an exit for the checks below.
  Item("OnAction\n{\nSetCfg /Game/A 1\n}\nOnExit", "Leave");
  BuildIn(1);
  g_MenuSys.m_OpenMenus = nullptr;
  Open(2);
  Open(3);
  Run(save);
  ASSERT_EQ(TopMenu(), nullptr);
  ASSERT_EQ(Number("Game", "A"), 1.0);  // the top was left when it was saved
  // Each value is moved away from what a first opening leaves, so the checks show that the restore
  // wrote it. A is the opposite case: it is cleared to show that the restore does not run the exit
  // record again.
  g_MainIni->SetNumber("Game", "A", 0);
  g_MainIni->SetNumber("Menu", "InGame", 5);
  g_MenuState = 0;
  g_MenuRun.m_RepeatTime = 0.0;

  Run(restore);
  EXPECT_EQ(Stack(), (std::vector<CMenu*>{Menu(3), Menu(2)}));
  EXPECT_EQ(g_MenuRun.m_SelectionMenu, Menu(3));
  EXPECT_EQ(g_MenuState, 1);
  EXPECT_EQ(Number("Menu", "InGame"), 0.0);
  EXPECT_GT(g_MenuRun.m_RepeatTime, g_FrameTime);  // the first menu's half second without repeats
  EXPECT_EQ(Number("Game", "A"), 0.0);             // not left again on its way back
}

TEST_F(CMenuStackCommandTest, TheMenuCommandOpensWithItsVariablesAndBackLeavesIt) {
  SMenuItem* open = Actions("menu Above 5 6", "Open");
  SMenuItem* back = Actions("MenuBack", "Back");
  SMenuItem* exit = Actions("MenuExit", "Exit");
  g_MenuSys.m_OpenMenus = nullptr;
  Open(2);
  // The command passes only two values. The third variable is given a 7 to show that those not
  // passed are set to 0 and do not keep what an earlier opening left.
  Menu(3)->m_RuntimeVariables[2] = 7.0f;
  Run(open);
  EXPECT_EQ(m_Result, 1);
  EXPECT_EQ(Recorder().m_Sound, 0);
  EXPECT_EQ(Stack(), (std::vector<CMenu*>{Menu(3), Menu(2)}));
  EXPECT_EQ(Menu(3)->m_RuntimeVariables[0], 5.0f);
  EXPECT_EQ(Menu(3)->m_RuntimeVariables[1], 6.0f);
  EXPECT_EQ(Menu(3)->m_RuntimeVariables[2], 0.0f);
  Run(back);
  EXPECT_EQ(Stack(), (std::vector<CMenu*>{Menu(2)}));
  EXPECT_EQ(Recorder().m_Sound, 0);
  // MenuBack removed only the top menu, so menu 3 is opened again. MenuExit then has two menus to
  // close and must leave none.
  Open(3);
  Run(exit);
  EXPECT_EQ(TopMenu(), nullptr);
  EXPECT_EQ(m_Result, 1);
}

TEST_F(CMenuStackCommandTest, ApplyHidesItsItemsUntilAnApplyValueDiffersAgain) {
  g_MainIni->SetNumber("Display", "Bits", 32);
  BuildIn(2);
  SMenuItem* to16 = Actions("SetCfg /Display/Bits 16 !Apply", "To16");
  SMenuItem* same = Actions("SetCfg /Display/Bits 16 !Apply", "Same");
  SMenuItem* apply = Actions("Apply", "Apply");
  g_MenuSys.m_OpenMenus = nullptr;
  Open(2);
  // Opening the menu took the snapshot with Bits at 32. It counts the !Apply records, not the
  // different values: both name /Display/Bits and still fill two slots.
  ASSERT_EQ(g_MenuRun.m_NumApply, 2);
  // No frame is drawn in this test, so the item's flags follow the pending state only when its
  // conditions are evaluated by hand.
  EvaluateItemConditions(apply);
  EXPECT_TRUE(apply->m_Flags & ITEM_INVISIBLE);

  Run(to16);
  EXPECT_TRUE(ApplyPending());
  EvaluateItemConditions(apply);
  EXPECT_FALSE(apply->m_Flags & ITEM_INVISIBLE);
  EXPECT_TRUE(apply->m_Flags & ITEM_SELECTABLE);

  Run(apply);  // 16 becomes the value to go back to
  EXPECT_FALSE(ApplyPending());
  EvaluateItemConditions(apply);
  EXPECT_TRUE(apply->m_Flags & ITEM_INVISIBLE);
  Run(same);  // unchanged against the new snapshot
  EXPECT_FALSE(ApplyPending());
  // Bits changes from 24 to 16 in the next run and still nothing is pending: the comparison is
  // with the applied snapshot of 16, not with the value the record found.
  g_MainIni->SetNumber("Display", "Bits", 24);
  Run(same);
  EXPECT_FALSE(ApplyPending());
  EXPECT_EQ(Number("Display", "Bits"), 16.0);

  // RestoreCfg goes back to the applied value, not to the one before Apply.
  SMenuItem* restore = Actions("RestoreCfg", "Restore");
  // 8 is neither the applied 16 nor the original 32, so the result shows which of them RestoreCfg
  // went back to.
  g_MainIni->SetNumber("Display", "Bits", 8);
  Run(restore);
  EXPECT_EQ(Number("Display", "Bits"), 16.0);
}

}  // namespace
