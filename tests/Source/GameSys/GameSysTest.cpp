/*
 * Checks the game system's helpers one by one: cutting the command line, adapting the detail
 * limit, tracking ini entries, choosing the ini's folder, picking model sections and filtering
 * window messages. The ini tests share a fixture that links a main ini to a parent ini through two
 * globals; tracked nodes point into the main ini, so they are dropped before it is deleted. The
 * others use tables of cases.
 */
#include "GameSys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KelIni.h"
#include "Mot3dInit.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Walks a line as a caller of TokenizeCommandLine has to: skip leading blanks, remember the start,
// then advance by the returned length. For "a\t\tb  c" the first step is 3, past the a and both
// tabs. The copy is needed because the tokenizer writes into the text.
std::vector<std::string> Tokens(const char* line) {
  std::string copy = line;
  std::vector<std::string> out;
  char* cursor = copy.data();
  while (*cursor == ' ') ++cursor;
  while (*cursor) {
    char* token = cursor;
    cursor += TokenizeCommandLine(cursor);
    // Read only after the call, which has ended the token with a zero and removed its quotes. The
    // token still begins where the opening quote stood, so the text is moved down in place.
    out.push_back(token);
  }
  return out;
}

TEST(CommandLine, TokensAreCutInPlaceAndQuotesRunToAQuoteBeforeABlank) {
  // A quote closes a token only before a blank or at the end, so in "a"b" c the middle one stays
  // part of the name.
  struct {
    const char* m_Line;
    std::vector<std::string> m_Tokens;
  } const cases[] = {
      {"-Ini \"My Game.ini\" -Menu", {"-Ini", "My Game.ini", "-Menu"}},
      {"a\t\tb  c", {"a", "b", "c"}},
      {"\"a\"b\" c", {"a\"b", "c"}},
      {"\"unterminated rest", {"unterminated rest"}},
      {"\"\"", {""}},
      {"-Menu", {"-Menu"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.m_Line), c.m_Tokens) << c.m_Line;
}

TEST(DetailLimit, FollowsTheMeasuredRateAgainstTheCap) {
  // With the cap of 30 the thresholds are 19.5, 24 and 27. A rate of 20 lies between the first two
  // and costs one step, 19 costs five, 25 changes nothing and 28 adds one. When the limit has
  // reached the node count nothing is being held back, so it jumps to 800 rather than 301.
  struct {
    int m_Limit, m_Nodes;
    float m_Rate;
    int m_Expected;
    const char* m_What;
  } const cases[] = {
      {500, 800, 20.0f, 499, "below 0.8 of the cap, not below 0.65: one less"},
      {500, 800, 19.0f, 495, "below 0.65 of the cap: five less"},
      {3, 800, 10.0f, 0, "never below 0"},
      {800, 300, 10.0f, 299, "a limit above the node count drops to just below it"},
      {500, 800, 28.0f, 501, "above 0.9 of the cap: one more"},
      {300, 300, 28.0f, 800, "at the node count it opens up"},
      {500, 800, 25.0f, 500, "between 0.8 and 0.9: kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(AdaptDetailLimit(c.m_Limit, c.m_Nodes, c.m_Rate, 30), c.m_Expected) << c.m_What;
}

class CGameSysIniTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    WriteFile("Scripts/GameSys.Ini", "[Game]\nFromParent = 7\nNamed = parent text\n");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_GameSysIni = new CKelIni("Scripts\\GameSys.Ini");
    g_MainIni->m_Parent = g_GameSysIni;
    // New entries fit only into reserved space, and one test below adds 33 of them to a single
    // section.
    g_MainIni->Reserve(8, 64);
  }
  void TearDown() override {
    // The tracked nodes hold pointers to entries of the main ini, so they are let go before it is
    // deleted. The parent goes last because the main ini's m_Parent points to it.
    UntrackIniEntries();
    delete g_MainIni;
    g_MainIni = nullptr;
    delete g_GameSysIni;
    g_GameSysIni = nullptr;
    CTestDir::TearDown();
  }
};

TEST_F(CGameSysIniTest, TrackedEntriesTakeTheParentsValueOrTheDefault) {
  // The parent's 7 wins over the default of 1.0; the default counts only when neither ini has the
  // key.
  EXPECT_EQ(TrackIniEntry("Game", "FromParent", 1.0)->GetDouble(), 7.0);
  EXPECT_EQ(TrackIniEntry("Game", "Missing", 2.5)->GetDouble(), 2.5);
  CGameSys::CIniEntry* named = TrackIniEntry("Game", "Named", 0.0);
  ASSERT_NE(named->m_Entry, nullptr);
  EXPECT_STREQ(named->m_Entry->m_Value, "parent text");
  // The entry lives in the main ini, so a later change is seen.
  g_MainIni->SetNumber("Game", "Missing", 4.0);
  EXPECT_EQ(TrackIniEntry("Game", "Missing", 0.0)->GetDouble(), 4.0);
}

TEST_F(CGameSysIniTest, AFullIniGivesNoEntryAndLeavesTheOthersAlone) {
  // Nothing is tracked yet, so the fixture's ini can be replaced without untracking first.
  delete g_MainIni;
  g_MainIni = new CKelIni("Orvale.Ini");
  g_MainIni->m_Parent = g_GameSysIni;
  g_MainIni->Reserve(1, 1);
  // The key comes first and the section second here, the reverse of TrackIniEntry.
  CKelIni::SEntry* first = GetOrCreateIniEntry("First", "Game", 1.0);
  ASSERT_NE(first, nullptr);
  CaptureStdout();
  EXPECT_EQ(GetOrCreateIniEntry("Second", "Game", 2.0), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Error : can't create new entry 'Game/Second' in Orvale.Ini !?!?!\n");
  EXPECT_EQ(first->GetDouble(), 1.0);
  // A tracked value of a full ini reads its default.
  CaptureStdout();
  CGameSys::CIniEntry* node = TrackIniEntry("Game", "Third", 3.0);
  GetCapturedStdout();
  // The node itself is not null, only its entry is. Callers must therefore read it through
  // TrackedValue, which supplies the default.
  EXPECT_EQ(node->m_Entry, nullptr);
  EXPECT_EQ(TrackedValue(node, 3.0), 3.0);
}

TEST_F(CGameSysIniTest, TheThirtyThirdTrackedEntryReusesTheFirstNode) {
  static char keys[CGameSys::NUM_TRACKED_ENTRIES + 1][8];
  CGameSys::CIniEntry* first = nullptr;
  for (int i = 0; i < CGameSys::NUM_TRACKED_ENTRIES; ++i) {
    std::snprintf(keys[i], sizeof keys[i], "K%d", i);
    CGameSys::CIniEntry* node = TrackIniEntry("Game", keys[i], i);
    if (i == 0) first = node;
  }
  std::snprintf(keys[32], sizeof keys[32], "K32");
  CaptureStdout();
  CGameSys::CIniEntry* node = TrackIniEntry("Game", keys[32], 32);
  EXPECT_EQ(GetCapturedStdout(), "Error: not enough slots to track all Ini Entries (Max = 32)!!\n");
  // Whoever still holds the pointer for K0 now reads K32's value, 32 instead of 0.
  EXPECT_EQ(node, first);
  EXPECT_EQ(node->GetDouble(), 32.0);
}

TEST_F(CGameSysIniTest, AReadOnlyWorkingFolderPutsTheMainIniInTheUserDataFolder) {
  // Root writes into read-only folders: the ini is opened and saved by the
  // unprivileged user in a child, which reports by its exit code.
  MakeReachable(m_WorkDir);
  // The child runs as another user and has to write its ini below this folder.
  MakeReachable(m_DataHome);
  chmod(m_WorkDir.c_str(), 0555);
  enum { OK, WRONG_NAME, NOT_SAVED };
  // The checks travel back as an exit code because a failed expectation inside the child would not
  // reach this process. The name is judged first, so a wrong name hides a failed save.
  const int result = RunInChild(SChildLimits{true, 0}, []() -> int {
    CKelIni* ini = OpenGameSysIni("Orvale.Ini");
    const bool named = std::strcmp(ini->m_Name, "c:\\Orvale.Ini") == 0;
    ini->Reserve(1, 1);
    ini->SetNumber("Game", "Saved", 5);
    const bool saved = ini->Save() != 0;
    delete ini;
    return !named ? WRONG_NAME : !saved ? NOT_SAVED : OK;
  });
  // Write permission returns before the checks, so that the folder can be cleaned up whatever they
  // find.
  chmod(m_WorkDir.c_str(), 0755);
  EXPECT_EQ(result, OK) << "1: named otherwise, 2: not saved";
  EXPECT_NE(ReadFile(m_DataHome + "/Orvale/Orvale.Ini").find("Saved"), std::string::npos);
  EXPECT_FALSE(Exists("Orvale.Ini"));
  EXPECT_FALSE(Exists("Orvale.Ini.test"));
}

TEST_F(CGameSysIniTest, TheWriteTestLeavesNothingBehind) {
  // Creates the Sub folder, so that the write test has somewhere to put its file.
  WriteFile("Sub/Other.ini", "");
  struct {
    const char* m_Name;
    const char* m_TestFile;
  } const cases[] = {
      {"Orvale.Ini", "Orvale.Ini.test"},
      {"Sub\\My.ini", "Sub/My.ini.test"},
      {"Sub/My.ini", "Sub/My.ini.test"},
  };
  for (const auto& c : cases) {
    CKelIni* ini = OpenGameSysIni(c.m_Name);
    EXPECT_STREQ(ini->m_Name, c.m_Name);
    EXPECT_FALSE(Exists(c.m_TestFile)) << c.m_Name;
    delete ini;
  }
}

TEST_F(CGameSysIniTest, ModelSectionsFallBackTowardTheMiddleLevel) {
  WriteFile("Models.ini", "[Model03_h]\nMesh = a\n[Model04]\nMesh = b\n[Model05_l]\nMesh = c\n");
  CKelIni models("Models.ini");
  // The search moves one level at a time toward 0: Model03 at 2 settles for _h, and Model05 at -2
  // for _l. The plain name is the last resort and is returned even without such a section, as for
  // Model06.
  struct {
    const char* m_Name;
    int m_Level;
    const char* m_Expected;
  } const cases[] = {
      {"Model03", 1, "Model03_h"},  {"Model03", 2, "Model03_h"}, {"Model04", 1, "Model04"},
      {"Model05", -2, "Model05_l"}, {"Model05", 0, "Model05"},   {"Model06", -1, "Model06"},
  };
  for (const auto& c : cases) {
    // The result is built in the caller's buffer, so each case starts from a fresh copy with room
    // for the suffix.
    char name[64];
    std::snprintf(name, sizeof name, "%s", c.m_Name);
    EXPECT_STREQ(ModelSectionName(name, sizeof name, &models, c.m_Level), c.m_Expected) << c.m_Name << c.m_Level;
  }
}

}  // namespace

namespace {

TEST(KeyboardHook, TheTaskListWindowsKeyHotKeysAndCapsLockAreFilteredOut) {
  // For WM_HOTKEY the low word of lParam holds the modifiers: 8 is the Windows key and 2 is Ctrl.
  // m_Removing is the hook's wParam, 1 when the message is being taken off the queue and 0 when it
  // is only peeked at.
  struct {
    UINT m_Message;
    WPARAM m_WParam;
    LPARAM m_LParam;
    WPARAM m_Removing;
    bool m_Filtered;
    const char* m_What;
  } const cases[] = {
      {WM_SYSCOMMAND, SC_TASKLIST, 0, 1, true, "the task list"},
      {WM_HOTKEY, 0, 8, 1, true, "a hot key with the Windows key"},
      {WM_KEYDOWN, VK_CAPITAL, 0, 1, true, "Caps Lock"},
      {WM_HOTKEY, 0, 2, 1, false, "a hot key without the Windows key"},
      {WM_KEYDOWN, 'A', 0, 1, false, "another key"},
      {WM_SYSCOMMAND, SC_TASKLIST, 0, 0, false, "a message only looked at"},
  };
  for (const auto& c : cases) {
    MSG msg{};
    msg.message = c.m_Message;
    msg.wParam = c.m_WParam;
    msg.lParam = c.m_LParam;
    KeyboardHookProc(0, c.m_Removing, reinterpret_cast<LPARAM>(&msg));
    // A hook of this kind cannot drop a message, so filtering means turning it into WM_NULL, which
    // windows ignore.
    EXPECT_EQ(msg.message == WM_NULL, c.m_Filtered) << c.m_What;
  }
}

}  // namespace
