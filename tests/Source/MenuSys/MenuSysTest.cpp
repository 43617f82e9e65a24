// The menu manager base: the [Menu] limits, Init's steps on folders with and
// without menu files, Release (twice), the lookups of menus and fonts, the
// internal values read through '#' parameters and the value kinds.
#include "MenuSys.h"

#include <gtest/gtest.h>

#include <string>

#include "MenuStack.h"
#include "MenuTestEnv.h"

namespace {

// Tests the manager in two ways. Tests that need Init start the engine first, write script files
// into a folder, and then read the counts in g_MenuSys, the log in m_Log and the ini. The others
// work on the menus the fixture has ready, Menu(0) and Menu(1), and set globals such as the clock
// by hand. Since those globals outlive a test, TearDown puts back the ones set here before the
// base class cleans up.
class CMenuSysTest : public CMenuTestEnv {
 protected:
  void TearDown() override {
    g_FrameRate = 0.0f;
    g_EngineClock = 0.0;
    g_MenuOpenTime = 0.0;
    g_CurrentDemoName = nullptr;
    g_CurrentDemoNumber = -1;
    CMenuTestEnv::TearDown();
  }
  // Init on "Menu" with the engine up; its log in m_Log.
  int RunInit(const char* folder = "Menu") {
    int result = -1;
    m_Log = CaptureLog([&] { result = m_Manager->Init(folder, "English"); });
    return result;
  }
  // The number a parameter token reads in the current menu.
  static float ParamNumber(const char* token) {
    // A parameter belongs to a CCfg, so one is made for each call. Parsing stores what the token
    // names and its offset, and GetNumber then works out the value, so the globals it reads must
    // be set before this call.
    CCfg* cfg = NewCfg(0);
    CParam* param = AddParam(cfg);
    ParseParamInto(param, token, g_MenuSys.m_CurrentMenu, nullptr);
    return param->GetNumber();
  }
  std::string m_Log;
};

// A match anywhere in the log, with case, so a fragment of a line is enough and parts that vary,
// such as times, can be left out.
bool Contains(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

TEST_F(CMenuSysTest, TheMenuLimitsTakeTheirDefaultsOutsideOneTo65536) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  const struct {
    const char* m_Key;
    const char* m_Value;  // null: not in the ini
    int SMenuSystem::*m_Field;
    int m_Expected;
    bool m_Warns;
  } cases[] = {
      {"MaxAction", nullptr, &SMenuSystem::m_MaxAction, 512, false},
      {"MaxCfg", nullptr, &SMenuSystem::m_MaxCfg, 256, false},
      {"MaxParam", nullptr, &SMenuSystem::m_MaxParam, 2048, false},
      {"MaxItem", nullptr, &SMenuSystem::m_MaxItem, 512, false},
      {"MaxIniCode", nullptr, &SMenuSystem::m_MaxIniCode, 256, false},
      {"IniTextSize", nullptr, &SMenuSystem::m_IniTextSize, 2048, false},
      {"MaxItem", "3", &SMenuSystem::m_MaxItem, 3, false},
      {"MaxAction", "1", &SMenuSystem::m_MaxAction, 1, false},
      {"MaxParam", "65536", &SMenuSystem::m_MaxParam, 65536, false},
      {"MaxCfg", "7.9", &SMenuSystem::m_MaxCfg, 7, false},  // truncated
      {"MaxCfg", "0", &SMenuSystem::m_MaxCfg, 256, true},
      {"MaxParam", "65537", &SMenuSystem::m_MaxParam, 2048, true},
      {"MaxIniCode", "-5", &SMenuSystem::m_MaxIniCode, 256, true},
      {"IniTextSize", "1e10", &SMenuSystem::m_IniTextSize, 2048, true},  // saturates, still too big
      {"MaxItem", "-1e10", &SMenuSystem::m_MaxItem, 512, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m_Key) + " = " + (c.m_Value ? c.m_Value : "<none>"));
    if (c.m_Value) g_MainIni->SetString("Menu", c.m_Key, c.m_Value);
    EXPECT_EQ(RunInit(), 0);
    // A bad value gives the default, not the nearest bound: 65537 for MaxParam gives 2048, not
    // 65536, and 0 for MaxCfg gives 256, not 1.
    EXPECT_EQ(g_MenuSys.*c.m_Field, c.m_Expected);
    EXPECT_EQ(Contains(m_Log, std::string("Warning: [Menu] ") + c.m_Key), c.m_Warns) << m_Log;
    m_Manager->Release();
    if (c.m_Value) g_MainIni->SetString("Menu", c.m_Key, "");
    EXPECT_EQ(g_MenuSys.*c.m_Field, 0) << "Release zeroes the limits";
  }
  // The pools follow the limits: the item and action pools say so themselves.
  g_MainIni->SetString("Menu", "MaxItem", "3");
  g_MainIni->SetString("Menu", "MaxAction", "5");
  RunInit();
  EXPECT_EQ(g_MaxItem, 3);
  EXPECT_EQ(g_MaxAction, 5);
}

TEST_F(CMenuSysTest, AFolderWithOnlyGlobalDefLoadsNothing) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  WriteScript("Global.Def", "item Title\n  text \"Hello\"\n");
  EXPECT_EQ(RunInit(), 0);
  EXPECT_EQ(g_MenuSys.m_NumMenus, 0);
  EXPECT_EQ(g_MenuSys.m_Menus, nullptr);
  EXPECT_EQ(g_NumItems, 0) << "Global.Def is not parsed without a menu file";
  const std::string sizes = "\tsizeof => item: " + std::to_string(sizeof(SMenuItem)) +
                            "; menu: " + std::to_string(sizeof(CMenu)) +
                            "; action: " + std::to_string(sizeof(SMenuAction)) + "\n";
  EXPECT_TRUE(Contains(m_Log, sizes)) << m_Log;
  // The load time varies, so the line is checked on both sides of it.
  EXPECT_TRUE(Contains(m_Log, "\t0 Menus loaded in ")) << m_Log;
  EXPECT_TRUE(Contains(m_Log, " ms; 0 Items; 0 Actions; 0 VarRT; 0 Cfg; 0 Param\n")) << m_Log;
  EXPECT_TRUE(Contains(m_Log, "\t==> Memory needed for menu structures : 0 KB\n")) << m_Log;
  // What Init leaves whatever it loaded.
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, nullptr);
  EXPECT_EQ(g_MenuSys.m_OpenMenus, nullptr);
  EXPECT_EQ(g_MenuSys.m_CursorShown, 1);
  EXPECT_EQ(g_MenuSys.m_InputCaptured, 0);
  EXPECT_NE(g_MenuSys.m_Cursor, nullptr);
  EXPECT_NE(g_MenuSys.m_CursorLeft, nullptr);
  EXPECT_NE(g_MenuSys.m_CursorRight, nullptr);
  EXPECT_STREQ(g_ApplyItem.m_Graphics.m_Text, "Apply");
  // The Apply item exists without any script, and its action is the first slot of the action pool,
  // although the log above counts 0 actions.
  EXPECT_EQ(g_ApplyItem.m_Actions, g_ActionPool);
  EXPECT_NE(g_MainIni->FindEntry("VideoMode", "NbDevice"), nullptr);
  EXPECT_NE(g_MainIni->FindEntry("VideoMode", "DeviceNum"), nullptr);
  EXPECT_EQ(g_MainIni->GetInt("VideoMode", "NbDevice", -1), g_AdapterCount);
  // No menus: Release says nothing of the string store.
  EXPECT_EQ(CaptureLog([&] { m_Manager->Release(); }).find("NbIniCode"), std::string::npos);
}

TEST_F(CMenuSysTest, MenuFilesAreCountedAndLoadedAfterGlobalDef) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  WriteScript("Global.Def", "");
  WriteScript("Main.menu", "");
  WriteScript("Options.menu", "");
  // Writing the inner file creates a directory whose own name ends in .menu, which must not raise
  // the count.
  WriteFile("Menu/Folder.menu/inside.txt", "a directory is no menu file");
  EXPECT_EQ(RunInit(), 1) << m_Log;
  // Main and Options, plus one entry for the global definitions; that entry is counted only when
  // there is a menu file to load.
  EXPECT_EQ(g_MenuSys.m_NumMenus, 3);
  EXPECT_STREQ(g_MenuSys.m_Folder, "Menu\\");
  EXPECT_EQ(g_EngineState, 1);
  EXPECT_TRUE(Contains(m_Log, "\t3 Menus loaded in ")) << m_Log;
  // Release reports the string store once, then a second Release is harmless.
  const std::string first = CaptureLog([&] { m_Manager->Release(); });
  EXPECT_TRUE(Contains(first, "\tNbIniCode = ")) << first;
  EXPECT_TRUE(Contains(first, " (Max = 256); Size = ")) << first;
  EXPECT_TRUE(Contains(first, " bytes (Max = 2048)\n")) << first;
  EXPECT_EQ(g_MenuSys.m_Menus, nullptr);
  EXPECT_EQ(g_MenuSys.m_NumMenus, 0);
  EXPECT_EQ(g_MenuSys.m_Cursor, nullptr);
  EXPECT_EQ(g_MenuSys.m_Fonts, nullptr);
  EXPECT_EQ(g_ActionPool, nullptr);
  EXPECT_EQ(g_ItemPool, nullptr);
  EXPECT_EQ(CaptureLog([&] { m_Manager->Release(); }), "");
}

TEST_F(CMenuSysTest, ATooLongFolderNameLoadsNoMenu) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  // Init stores the name with a backslash behind it, so 63 characters would make 64, one over the
  // limit in the message, while 62 make exactly 63.
  const std::string folder(63, 'm');
  WriteFile(folder + "/Main.menu", "");
  EXPECT_EQ(RunInit(folder.c_str()), 0);
  EXPECT_TRUE(Contains(m_Log, "Error: dir name '" + folder + "' for Menus is too long ! (Max = 63 characters)\n"))
      << m_Log;
  EXPECT_EQ(g_MenuSys.m_NumMenus, 0);
  // One character less is loaded.
  const std::string shorter(62, 'm');
  WriteFile(shorter + "/Main.menu", "");
  EXPECT_EQ(RunInit(shorter.c_str()), 1) << m_Log;
  // Main and the global entry, which is there although this folder has no Global.Def.
  EXPECT_EQ(g_MenuSys.m_NumMenus, 2);
}

TEST_F(CMenuSysTest, InitLoadsTheLanguageOnlyWhenNoneIsLoaded) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  WriteScript("lang_English.txt", "Hello Good day\n");
  RunInit();
  ASSERT_NE(GetText("Hello", 0), nullptr);
  EXPECT_STREQ(GetText("Hello", 0), "Good day");
  m_Manager->Release();
  EXPECT_FALSE(g_CurrentLanguage.m_Loaded) << "Release frees the tables";
}

TEST_F(CMenuSysTest, FindMenuComparesNamesWithoutCase) {
  std::snprintf(Menu(1)->m_Name, MAX_MENU_NAME, "Main");
  for (const char* name : {"main", "MAIN", "Main"}) EXPECT_EQ(FindMenu(name), Menu(1)) << name;
  EXPECT_EQ(FindMenu("Global"), Menu(0));
  // The start of a name is no match, and an empty or null name finds nothing rather than failing.
  EXPECT_EQ(FindMenu("Mai"), nullptr);
  EXPECT_EQ(FindMenu(""), nullptr);
  EXPECT_EQ(FindMenu(nullptr), nullptr);
}

TEST_F(CMenuSysTest, FindFontMakesAFontOnceAName) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  CKelFontEx* font = FindFont("MenuFont");
  // The first lookup already gives the display font, so no second font of that name is made.
  EXPECT_EQ(font, m_DisplayFont);
  EXPECT_EQ(FindFont("MenuFont"), font);
  EXPECT_EQ(FindFont("MENUFONT"), font);
  EXPECT_EQ(font->m_Background, 0x7f000000u);
  // Slash and backslash count as the same in a name, so both spellings share one font.
  CKelFontEx* other = FindFont("Menu/Cursor");
  EXPECT_NE(other, font);
  EXPECT_EQ(FindFont("Menu\\Cursor"), other) << "the shader's name keeps '\\'";
  EXPECT_EQ(g_MenuSys.m_Fonts, other) << "a new font goes to the head";
}

TEST_F(CMenuSysTest, InternalValuesResolveWithoutCase) {
  const struct {
    const char* m_Name;
    int m_Code;
    int m_Type;
  } cases[] = {
      {"MaxAnisotropicLevel", INTERNAL_MAX_ANISOTROPY, PARAM_INTERNAL_NUMBER},
      {"version", INTERNAL_VERSION, PARAM_INTERNAL_STRING},
      {"FPS", INTERNAL_FPS, PARAM_INTERNAL_NUMBER},
      {"DemoRename", INTERNAL_DEMO_RENAME, PARAM_INTERNAL_STRING},
      {"TimeBack", INTERNAL_TIME_BACK, PARAM_INTERNAL_NUMBER},
  };
  for (const auto& c : cases) {
    CParam param;
    param.m_Offset = 2.0f;
    ASSERT_EQ(m_Manager->FindInternalValue(c.m_Name, &param), 1) << c.m_Name;
    // The lookup stores the code, not the value: m_Number holds it as a float, and the type tells
    // whether it is later read as a number or as a string.
    EXPECT_EQ(param.m_Value.m_Number, static_cast<float>(c.m_Code)) << c.m_Name;
    EXPECT_EQ(param.m_Type & PARAM_TYPE_MASK, c.m_Type) << c.m_Name;
    EXPECT_EQ(param.m_Offset, 2.0f) << "the offset stays";
  }
  CParam param;
  // One name is longer and one shorter than a known name: the whole name has to match, and a
  // failed lookup leaves the type alone.
  for (const char* unknown : {"TimeBackX", "Fp", ""}) {
    EXPECT_EQ(m_Manager->FindInternalValue(unknown, &param), 0) << unknown;
    EXPECT_EQ(param.m_Type, PARAM_NUMBER) << unknown;
  }
  // These codes have no value to give, so they read as 0 and as an empty string, not as null.
  for (int code : {2, 3, 4, 8, -1}) {
    EXPECT_EQ(m_Manager->GetInternalNumber(code, &param), 0.0f) << code;
    EXPECT_STREQ(m_Manager->GetInternalString(code, &param), "") << code;
  }
}

TEST_F(CMenuSysTest, DemoRenameNamesTheCurrentDemo) {
  EXPECT_STREQ(m_Manager->GetInternalString(INTERNAL_DEMO_RENAME, nullptr), "NoDemo");
  g_CurrentDemoName = "Demos\\Run";
  g_CurrentDemoNumber = 7;
  // The folder before the backslash is dropped and the number is padded to three digits, so 7
  // gives 007; 1234 is longer and is kept whole.
  EXPECT_STREQ(m_Manager->GetInternalString(INTERNAL_DEMO_RENAME, nullptr), "Run_007");
  g_CurrentDemoNumber = 1234;
  EXPECT_STREQ(m_Manager->GetInternalString(INTERNAL_DEMO_RENAME, nullptr), "Run_1234");
}

TEST_F(CMenuSysTest, FpsWithAnOffsetReadsTheFrameRatePlusIt) {
  g_FrameRate = 29.5f;
  EXPECT_FLOAT_EQ(ParamNumber("#Fps+1"), 30.5f);
  EXPECT_FLOAT_EQ(ParamNumber("#fps"), 29.5f);
  EXPECT_FLOAT_EQ(ParamNumber("#Fps-0.5"), 29.0f);
}

TEST_F(CMenuSysTest, TimeBackCountsDownTheTopMenusTimer) {
  const struct {
    float m_Timer;
    float m_Variable1;
    double m_Seconds;  // since the menu opened
    float m_Expected;
  } cases[] = {
      {10.0f, 0.0f, 3.6, 6.0f},                              // 10 - 3.6 + 0.5 truncated
      {10.0f, 0.0f, 3.4, 7.0f},   {0.0f, 99.0f, 0.0, 0.0f},  // 0 is a timer value too, $1 unused
      {-1.0f, 5.0f, 1.2, 4.0f},                              // a negative timer takes $1
      {10.0f, 0.0f, 12.0, -1.0f},                            // past its time: truncated toward zero
  };
  g_EngineClock = 100.0;
  for (const auto& c : cases) {
    CMenu* menu = Menu(1);
    menu->m_Timer = c.m_Timer;
    menu->m_RuntimeVariables[0] = c.m_Variable1;
    // The clock is in seconds and the opening time in milliseconds: opened 3.6 seconds ago at
    // clock 100 is 100000 - 3600 = 96400.
    g_MenuOpenTime = g_EngineClock * 1000.0 - c.m_Seconds * 1000.0;
    // Half a second is added before the cut: 10 - 3.4 + 0.5 = 7.1 gives 7, 5 - 1.2 + 0.5 = 4.3
    // gives 4, and 10 - 12 + 0.5 = -1.5 gives -1, where rounding down would give -2.
    EXPECT_FLOAT_EQ(ParamNumber("#TimeBack"), c.m_Expected) << c.m_Timer << " after " << c.m_Seconds;
  }
  // The timer is that of the top open menu, so without one there is nothing to count down.
  g_MenuSys.m_OpenMenus = nullptr;
  EXPECT_EQ(m_Manager->GetInternalNumber(INTERNAL_TIME_BACK, nullptr), 0.0f) << "no open menu";
}

TEST_F(CMenuSysTest, ValueKindsByWord) {
  const struct {
    const char* m_Word;
    int m_Kind;
  } cases[] = {
      {"#Num", 0},         {"#%", 1},     {"#Text", 2},    {"#VideoSize", 4},   {"#VideoBits", 5}, {"#VideoHertz", 6},
      {"#VideoDevice", 7}, {"#Image", 8}, {"#ImageGI", 9}, {"#ImageGiSize", 9}, {"#Entry", 10},    {"#None", 11},
  };
  // The kind is written as a float through the pointer. ImageGI and ImageGiSize are two words for
  // the same kind, 9.
  for (const auto& c : cases) {
    float kind = -1.0f;
    EXPECT_EQ(m_Manager->ParseValueKind(&kind, c.m_Word), 1) << c.m_Word;
    EXPECT_EQ(kind, static_cast<float>(c.m_Kind)) << c.m_Word;
  }
  // The whole word counts, with its '#': #TextFormat is not taken for #Text, nor #Image2 for
  // #Image.
  for (const char* word : {"#TextFormat", "Num", "#", "#Image2", ""}) {
    float kind = 7.0f;
    EXPECT_EQ(m_Manager->ParseValueKind(&kind, word), 0) << word;
    EXPECT_EQ(kind, 7.0f) << word << ": unchanged";
  }
}

TEST_F(CMenuSysTest, TheConstructorClearsTheModuleStateAndTakesThePointer) {
  // Set to non-zero values first, so the zeroes checked below are the constructor's own work.
  g_NumRtVariables = 3;
  g_MenuSys.m_UpdateGuard = 1;
  // The constructor drops the pointer without freeing the menus, so it is saved here; otherwise
  // they could not be reached again.
  CMenu* menus = g_MenuSys.m_Menus;
  CMenuManagerSys* second = new CMenuManagerSys();
  EXPECT_EQ(g_MenuManager, second);
  EXPECT_EQ(g_MenuSys.m_Menus, nullptr);
  EXPECT_EQ(g_MenuSys.m_NumMenus, 0);
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, nullptr);
  EXPECT_EQ(g_NumRtVariables, 0);
  EXPECT_EQ(g_MenuSys.m_UpdateGuard, 0);
  g_MenuSys.m_Menus = menus;  // the fixture's, freed by it
  g_MenuSys.m_NumMenus = 2;
  delete second;
  // The destructor clears the shared pointer, so from here on the first manager is reached through
  // m_Manager, whose Release must still work.
  EXPECT_EQ(g_MenuManager, nullptr);
  m_Manager->Release();
}

}  // namespace
