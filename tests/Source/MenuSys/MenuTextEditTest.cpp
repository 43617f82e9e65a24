// The text editor: the character rules, one frame's key step with its
// blinking cursor, and whole editing sessions driven turn by turn by a device
// that plays the keys the menus would be given.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "MenuAction.h"
#include "MenuTextEdit.h"
#include "MenuTestEnv.h"

namespace {

// Each turn of the pump it gives the menus one key code and one character;
// past its script one quiet turn (an Enter is let go), then Escape, so no
// session runs on for ever.
class CTypist : public CKelBaseDevice {
 public:
  struct STurn {
    int m_Key;
    char m_Char;
    const char* m_Typed = nullptr;  // typed in this turn, as the window gets it
  };
  // Registering in the constructor means that creating a typist is enough: the editing session's
  // pump then calls its Update once a turn.
  explicit CTypist(std::vector<STurn> turns) : CKelBaseDevice("Typist"), m_Turns(std::move(turns)) { AddDevice(this); }
  int Update() override {
    // Returning 0 ends the session as a quit. With m_QuitAt at 2, turns 0 and 1 are played and the
    // third call quits.
    if (m_Next >= m_QuitAt) return 0;
    // For a script of two turns, calls 0 and 1 play it, call 2 gives key 0 and every later call
    // gives key 1, the Escape.
    const STurn turn = m_Next < m_Turns.size() ? m_Turns[m_Next] : STurn{m_Next == m_Turns.size() ? 0 : 1, 0};
    ++m_Next;
    // The key is overwritten each turn, even with 0, so it lasts one turn. The character is
    // written when the turn has one, so an unread one is not wiped.
    g_LastMenuKey = turn.m_Key;
    if (turn.m_Char) g_LastChar = turn.m_Char;
    // A null m_Typed skips the loop. This way several characters can arrive in one turn, where
    // g_LastChar holds a single one.
    for (const char* c = turn.m_Typed; c && *c; ++c)
      SystemWndProc(g_MainWindow, WM_CHAR, static_cast<unsigned char>(*c), 0);
    return 1;
  }
  // The turns typing text, one character each, then Enter.
  static std::vector<STurn> Typing(const std::string& text, bool enter = true) {
    std::vector<STurn> turns;
    for (char c : text) turns.push_back({0, c});
    if (enter) turns.push_back({28, 0});
    return turns;
  }

  std::vector<STurn> m_Turns;
  size_t m_Next = 0;
  size_t m_QuitAt = static_cast<size_t>(-1);
};

class MenuTextEdit : public CMenuTestEnv {
 protected:
  void SetUp() override {
    CMenuTestEnv::SetUp();
    // The flag belongs to the whole process, so the value found here is put back in TearDown.
    m_WasActive = g_AppActive;
    g_AppActive = 1;
    g_QuitReceived = 0;
    // One entry holds a text and the other a number, so the tests can see whether an edit changes
    // the kind of value.
    g_MainIni->SetString("Player", "Name", "Bob");
    g_MainIni->SetNumber("Player", "Level", 12);
  }
  void TearDown() override {
    // Still null when a test started no typist, which delete accepts.
    delete m_Typist;
    g_AppActive = m_WasActive;
    g_QuitReceived = 0;
    ClearQueuedChars();
    g_LastMenuKey = 0;
    g_LastChar = 0;
    g_EngineClock = 0;
    CMenuTestEnv::TearDown();
  }
  // An editing action on Player/key with the maximum length.
  SMenuAction Action(int code, const char* key, int maximum) {
    // The session reads its target from the value's entry and the maximum length from parameter 0.
    // NewCfg(1) provides that parameter; without it SetNumber on index 0 would change nothing.
    SMenuAction action;
    action.m_Code = code;
    action.m_Value = NewCfg(1);
    action.m_Value->m_Entry = g_MainIni->FindEntry("Player", key);
    action.m_Value->SetNumber(static_cast<float>(maximum), 0);
    return action;
  }
  int Edit(SMenuAction& action, std::vector<CTypist::STurn> turns, const char* menu = "None") {
    // The earlier typist goes before the new one registers, or both would play keys in the same
    // turn. The new one stays alive after the session, so a test can still read its m_Next.
    delete m_Typist;
    m_Typist = new CTypist(std::move(turns));
    return EditValueText(&action, menu);
  }
  static std::string Text(const char* key) {
    // An entry that holds a number has no text pointer, so the marker tells it apart from an empty
    // text.
    const CKelIni::SEntry* entry = g_MainIni->FindEntry("Player", key);
    return !entry ? "<missing>" : entry->m_Value ? entry->m_Value : "<number>";
  }
  // The default 99 is none of the expected results: 1 for a changed text, 2 for an emptied one, 0
  // for an unchanged one and -1 for an abandoned session.
  static double EditResult() { return g_MainIni->GetDouble("Intern", "EditResult", 99); }

  CTypist* m_Typist = nullptr;
  int m_WasActive = 0;
};

TEST_F(MenuTextEdit, CharactersFollowTheCommandsRules) {
  // The same typed text "a:b\c" loses its colon and backslash under the file name command and
  // keeps both under the text command. The control characters stand in a literal of their own
  // because "\x7fcaf" would be read as one long hexadecimal escape.
  const struct {
    int m_Code;
    const char* m_Typed;
    int m_Maximum;
    const char* m_Kept;
  } k_Cases[] = {
      {ACT_FILE_NAME_CFG, "a:b\\c", 10, "abc"},
      {ACT_FILE_NAME_CFG, "?\"\\/<>;*:|", 10, ""},
      {ACT_TEXT_CFG, "a:b\\c", 10, "a:b\\c"},
      {ACT_TEXT_CFG, "?\"/<>;*|", 10, "?\"/<>;*|"},
      {ACT_TEXT_CFG, "abcd", 3, "abc"},
      {ACT_TEXT_CFG,
       "\x01\x08\x0d\x1b\x7f"
       "caf\xe9",
       10, "caf\xe9"},
      {ACT_EDIT_CFG, "x", 0, ""},
  };
  for (const auto& c : k_Cases) {
    char buffer[256] = {};
    int position = 0;
    // The cast keeps a character such as 0xE9 positive where char is signed.
    for (const char* t = c.m_Typed; *t; ++t)
      InsertEditChar(static_cast<unsigned char>(*t), c.m_Code, position, buffer, c.m_Maximum, 0);
    EXPECT_STREQ(buffer, c.m_Kept) << c.m_Code << " " << c.m_Typed;
    EXPECT_EQ(position, static_cast<int>(std::strlen(c.m_Kept)));
  }
}

TEST_F(MenuTextEdit, OneFrameDrawsTheBlinkingCursorAndReadsTheKey) {
  // At position 1 the cursor replaces the 'b' and the end mark follows it, giving "a_". At
  // position 4 of 4 it stands at index 4 with the end mark at 5, so the buffer needs room for the
  // maximum plus two.
  const struct {
    double m_Clock;
    int m_Position, m_Maximum;
    char m_Cursor;
  } k_Cursors[] = {{0.300, 1, 4, '_'}, {0.300, 4, 4, '|'}, {0.100, 1, 4, ' '}, {0.600, 4, 4, ' '}};
  for (const auto& c : k_Cursors) {
    g_EngineClock = c.m_Clock;
    char buffer[256] = "abcd";
    int position = c.m_Position;
    g_LastMenuKey = 0;
    EXPECT_EQ(EditKeyStep(position, buffer, c.m_Maximum, 0, ACT_TEXT_CFG), 0);
    EXPECT_EQ(buffer[c.m_Position], c.m_Cursor) << c.m_Clock << " " << c.m_Position;
    EXPECT_EQ(buffer[c.m_Position + 1], 0);
  }
  char buffer[256] = "ab";
  int position = 2;
  g_LastMenuKey = 14;  // Backspace moves back, not below 0
  // Three steps from position 2 give 1, 0 and 0 again.
  for (int i = 0; i < 3; ++i) EditKeyStep(position, buffer, 10, 0, ACT_TEXT_CFG);
  EXPECT_EQ(position, 0);
  // This key counts as an Enter: the step returns 1, and the next call passes 1 as its fourth
  // argument.
  g_LastMenuKey = 156;
  EXPECT_EQ(EditKeyStep(position, buffer, 10, 0, ACT_TEXT_CFG), 1);
  // Once Enter is up (no keyboard holds it) the editing ends.
  g_LastMenuKey = 0;
  EXPECT_EQ(EditKeyStep(position, buffer, 10, 1, ACT_TEXT_CFG), -1);
  g_LastMenuKey = 47;  // V without Control types its character
  g_LastChar = 'v';
  EXPECT_EQ(EditKeyStep(position, buffer, 10, 0, ACT_TEXT_CFG), 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(buffer[0], 'v');
  // The step consumes the character, so the next frame does not type it again.
  EXPECT_EQ(g_LastChar, 0);
}

TEST_F(MenuTextEdit, TypedTextReplacesTheValueInPlace) {
  SMenuAction action = Action(ACT_TEXT_CFG, "Name", 16);
  EXPECT_EQ(Edit(action, CTypist::Typing("Anna")), 1);
  EXPECT_EQ(Text("Name"), "Anna");
  EXPECT_NE(g_MainIni->GetStringPtr("Player", "Name", nullptr), g_EditBuffer);  // pooled, not the buffer
  EXPECT_EQ(EditResult(), 1.0);
  EXPECT_EQ(g_MenuSys.m_InputCaptured, 0);
}

TEST_F(MenuTextEdit, EverythingTypedInOneTurnArrives) {
  SMenuAction action = Action(ACT_FILE_NAME_CFG, "Name", 16);
  // The five characters come in the turn before Enter, so a reader taking one a frame would lose
  // some. The colon is dropped by the file name rule.
  EXPECT_EQ(Edit(action, {{0, 0, "An:na"}, {28, 0}}), 1);
  EXPECT_EQ(Text("Name"), "Anna");
  EXPECT_EQ(EditResult(), 1.0);
}

TEST_F(MenuTextEdit, EditingStartsFromTheValueForEditCfg) {
  // Unlike the text command, this one keeps the old value as the start: one Backspace and an 'x'
  // turn "Bob" into "Box", and the number 12 becomes the text "12a".
  const struct {
    const char* m_Key;
    std::vector<CTypist::STurn> m_Turns;
    const char* m_Text;
    double m_Result;
  } k_Cases[] = {
      {"Name", CTypist::Typing(""), "Bob", 0.0},
      {"Name", {{14, 0}, {14, 0}, {14, 0}, {28, 0}}, "", 2.0},
      {"Name", {{14, 0}, {0, 'x'}, {28, 0}}, "Box", 1.0},
      {"Level", CTypist::Typing("a"), "12a", 1.0},
  };
  for (const auto& c : k_Cases) {
    // The cases edit the same two entries, so each needs them set afresh.
    g_MainIni->SetString("Player", "Name", "Bob");
    g_MainIni->SetNumber("Player", "Level", 12);
    SMenuAction action = Action(ACT_EDIT_CFG, c.m_Key, 16);
    Edit(action, c.m_Turns);
    EXPECT_EQ(Text(c.m_Key), c.m_Text) << c.m_Key;
    EXPECT_EQ(EditResult(), c.m_Result) << c.m_Text;
  }
}

TEST_F(MenuTextEdit, EscapeAndTheProgramsEndLeaveTheValue) {
  // The pointer is kept, not the text, so a rewrite with an equal text would show as well.
  const char* before = g_MainIni->GetStringPtr("Player", "Name", nullptr);
  SMenuAction action = Action(ACT_TEXT_CFG, "Name", 16);
  EXPECT_EQ(Edit(action, {{0, 'X'}, {0, 'Y'}, {1, 0}}), 1);
  EXPECT_EQ(g_MainIni->GetStringPtr("Player", "Name", nullptr), before);
  EXPECT_EQ(EditResult(), -1.0);
  EXPECT_EQ(g_LastMenuKey, 1);

  SMenuAction number = Action(ACT_FILE_NAME_CFG, "Level", 16);
  delete m_Typist;
  // Edit would start the session at once, and m_QuitAt has to be set before that.
  m_Typist = new CTypist(CTypist::Typing("abc", false));
  m_Typist->m_QuitAt = 2;  // a device ends the main loop: the pump reports the quit
  EditValueText(&number, "None");
  EXPECT_EQ(Text("Level"), "<number>");
  EXPECT_EQ(g_MainIni->GetInt("Player", "Level", 0), 12);
  EXPECT_EQ(EditResult(), -1.0);
}

TEST_F(MenuTextEdit, AnEditingMenuShowsTheBufferAndClosesAtTheEnd) {
  SMenuLimits limits;
  limits.m_NumMenus = 3;
  MakePools(limits);
  g_MainIni->SetString("Player", "Name", "Bob");
  CMenu* editMenu = Menu(2);
  std::snprintf(editMenu->m_Name, MAX_MENU_NAME, "TextCfg");
  // Two items, the editing one second: it is selected for the editing.
  editMenu->m_Items = g_ItemPool + g_NumItems;
  // m_Items points at the first free pool item, and the count grows after each parse, so both
  // items lie side by side as the menu's array.
  for (const char* name : {"Title", "Edit"}) {
    SMenuItem* item = g_ItemPool + g_NumItems;
    std::snprintf(item->m_Graphics.m_Name, MAX_ITEM_NAME, "%s", name);
    CaptureLog([&] { ParseItem(item, "{\nText \"x\"\n}\n", editMenu); });
    ++g_NumItems;
    ++editMenu->m_NumItems;
  }
  SMenuItem* editItem = &editMenu->m_Items[1];
  CMenu* below = TopMenu();
  SMenuAction action = Action(ACT_TEXT_CFG, "Name", 16);
  std::vector<CTypist::STurn> turns = CTypist::Typing("Zoe");
  delete m_Typist;
  m_Typist = new CTypist(turns);
  // What the editing menu shows while the editing runs.
  struct CWatch : public CKelBaseDevice {
    explicit CWatch(SMenuItem* item) : CKelBaseDevice("Watch"), m_Item(item) { AddDevice(this); }
    int Update() override {
      // The pointers are compared, not the texts: the item shows the edit buffer itself, so each
      // typed character appears without a copy.
      if (TopMenu() && std::strcmp(TopMenu()->m_Name, "TextCfg") == 0 && m_Item->m_Graphics.m_Text == g_EditBuffer)
        m_Seen = g_EditBuffer;
      return 1;
    }
    SMenuItem* m_Item;
    std::string m_Seen;
  } watch(editItem);
  int result = 0;
  CaptureLog([&] { result = EditValueText(&action, "textcfg"); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Text("Name"), "Zoe");
  // The cursor's character may follow the text in the buffer, so the first three characters are
  // compared.
  EXPECT_EQ(watch.m_Seen.substr(0, 3), "Zoe");
  EXPECT_EQ(editMenu->m_SelectedItem, editItem);
  EXPECT_EQ(TopMenu(), below);  // the editing menu was left
}

TEST_F(MenuTextEdit, AMissingEditingMenuEditsNothing) {
  SMenuAction action = Action(ACT_TEXT_CFG, "Name", 16);
  std::string log;
  // The call returns 1 here too, so its return value does not tell whether anything was edited.
  log = CaptureLog([&] { EXPECT_EQ(Edit(action, CTypist::Typing("Anna"), "NoSuch"), 1); });
  EXPECT_NE(log.find("Warning: needed Menu 'NoSuch' doesn't exist (in Test/1)"), std::string::npos) << log;
  EXPECT_EQ(Text("Name"), "Bob");
  // No turn was played, so the session ended before it pumped.
  EXPECT_EQ(m_Typist->m_Next, 0u);
}

}  // namespace
