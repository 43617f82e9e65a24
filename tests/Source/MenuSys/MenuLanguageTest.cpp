// The language texts: the lines of a language file against the texts they
// give, English behind the player's language, missing files, the built-in
// texts of the engine, the DevMode check and the key-name table.
#include "MenuLanguage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <winkeys.h>

#include "GameSys.h"
#include "KelBuiltInText.h"
#include "KelIni.h"
#include "MenuScript.h"
#include "MenuSysLocal.h"
#include "Mot3dInit.h"
#include "TestDir.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Writes small language files, loads them and checks the texts they give, the warnings printed and
// the state of the language tables. A test writes its files first, then calls Load, which captures
// the log around LoadLanguage, and then asks through Text or reads the engine's globals. Those
// tables, built-in texts and key names are global and outlive a single load, so TearDown frees
// them, and a test that needs a fresh start between two loads calls FreeLanguageTables itself.
class CLanguageTest : public CTestDir {
 protected:
  void TearDown() override {
    FreeLanguageTables();
    // One test points this at a CMenu on its own stack, so it must not outlive the test.
    g_MenuSys.m_CurrentMenu = nullptr;
    CTestDir::TearDown();
  }
  // Loads language from "Menu"; the log of the load, without the warnings of
  // built-in texts the test's files leave out unless asked.
  static std::string Load(const char* language, bool builtInWarnings = false) {
    // Googletest allows one stdout capture at a time, so a test that captures output itself has to
    // call Load before it begins.
    CaptureStdout();
    LoadLanguage("Menu", language, 1);
    std::string log = GetCapturedStdout();
    if (builtInWarnings) return log;
    // Removes one warning for each built-in code. If a load reported the same code twice, the
    // second warning would stay in the log and fail a test that expects an empty one.
    for (const SBuiltInText& text : k_BuiltInTexts) {
      const std::string line = std::string("Warning: unknown TextCode '") + text.m_Code + "' in menu '<not in menu>'\n";
      const size_t at = log.find(line);
      if (at != std::string::npos) log.erase(at, line.size());
    }
    return log;
  }
  // Looks the code up without a warning and turns null into a visible word, because a std::string
  // can't be built from a null pointer.
  static std::string Text(const char* code) {
    const char* text = GetText(code, 0);
    return text ? text : "<none>";
  }
};

TEST_F(CLanguageTest, EachLineGivesItsText) {
  // The line ends are mixed on purpose: CR LF first, then LF alone, and none after the last entry.
  // The doubled backslashes are for the C++ compiler; the file itself holds \n, \233 and so on.
  WriteFile("Menu/lang_English.txt",
            "// a comment line\r\n"
            "\r\n"
            "GreetT Good\\nDay // note\r\n"
            "Accent caf\\233\r\n"
            "Modulo \\300!\r\n"
            "Hex a\\xb\r\n"
            "Slash a\\\\b\\\n"
            "Url see http://example.org/x // gone\n"
            "Http http://a.b\n"
            "Empty\n"
            "EmptyWithBlanks   // only a comment\n"
            "   Indented\ttab text  \n"
            "\"Two Words\" quoted code\n"
            "Block before/* gone\nGone not an entry */after\n"
            "Last no line end");
  EXPECT_EQ(Load("English"), "");
  // The digits after a backslash are decimal, so \233 gives byte 0xE9. \xb is no known escape and
  // stays as written, as does a single backslash at the end of a line. In Url the slashes after
  // the colon belong to the text, while those after a blank start a comment.
  const struct {
    const char* m_Code;
    std::string m_Text;
  } cases[] = {
      {"GreetT", "Good\nDay "},  // the comment cut, the blank before it kept
      {"greett", "Good\nDay "},  // codes without case
      {"Accent", "caf\xE9"},
      {"Modulo", ",!"},  // 300 modulo 256 is 44
      {"Hex", "a\\xb"},
      {"Slash", "a\\b\\"},
      {"Url", "see http://example.org/x "},
      {"Http", "http://a.b"},
      {"Empty", "Empty"},  // an empty text gives its code
      {"EmptyWithBlanks", "EmptyWithBlanks"},
      {"Indented", "tab text  "},
      {"Two Words", "quoted code"},
      {"Block", "beforeafter"},
      {"Gone", "<none>"},
      {"Last", "no line end"},
      {"Missing", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.m_Code), c.m_Text) << c.m_Code;
  // The 16 cases less greett, which is GreetT again, and less Gone and Missing, which have no
  // entry.
  EXPECT_EQ(g_CurrentLanguage.m_Count, 13);
  // English alone fills one table.
  EXPECT_FALSE(g_FallbackLanguage.m_Loaded);
  EXPECT_EQ(g_FallbackLanguage.m_Count, 0);
}

TEST_F(CLanguageTest, AnUnknownCodeIsReportedOnlyWhenAsked) {
  WriteFile("Menu/lang_English.txt", "Known yes\n");
  Load("English");
  CaptureStdout();
  // With 0 a miss gives null silently; with 1 it gives the placeholder text and a warning. That is
  // why three misses leave just two warnings in the log below.
  EXPECT_EQ(GetText("Nope", 0), nullptr);
  EXPECT_STREQ(GetText("Nope", 1), "Unknown Code !!!");
  // While a menu is parsed or worked on, the warning names it.
  CMenu options;
  std::snprintf(options.m_Name, MAX_MENU_NAME, "Options");
  g_MenuSys.m_CurrentMenu = &options;
  EXPECT_STREQ(GetText("Nope", 1), "Unknown Code !!!");
  g_MenuSys.m_CurrentMenu = nullptr;
  EXPECT_STREQ(GetText("Known", 1), "yes");
  EXPECT_EQ(GetCapturedStdout(),
            "Warning: unknown TextCode 'Nope' in menu '<not in menu>'\n"
            "Warning: unknown TextCode 'Nope' in menu 'Options'\n");
  // Known is the sole line of the file and so entry 0; the successful lookup has marked it as
  // used.
  EXPECT_EQ(g_CurrentLanguage.m_Entries[0].m_Used, 1);
}

TEST_F(CLanguageTest, EnglishStandsBehindThePlayersLanguage) {
  WriteFile("Menu/lang_French.txt", "Title Le titre\nOnlyFrench oui\n");
  WriteFile("Menu/lang_English.txt", "Title The title\nOnlyEnglish yes\n");
  EXPECT_EQ(Load("French"), "");
  EXPECT_EQ(Text("Title"), "Le titre");
  EXPECT_EQ(Text("OnlyFrench"), "oui");
  EXPECT_EQ(Text("onlyenglish"), "yes");
  EXPECT_TRUE(g_CurrentLanguage.m_Loaded);
  EXPECT_TRUE(g_FallbackLanguage.m_Loaded);
  // Title is stored in both tables. The entries are not merged: the lookup tries the player's
  // language first and English after it.
  EXPECT_EQ(g_FallbackLanguage.m_Count, 2);
  // Loading again replaces both tables.
  WriteFile("Menu/lang_French.txt", "Title Nouveau\n");
  Load("French");
  EXPECT_EQ(Text("Title"), "Nouveau");
  // The old entry is gone, so a second load starts from an empty table instead of adding to the
  // first.
  EXPECT_EQ(Text("OnlyFrench"), "<none>");
  EXPECT_EQ(Text("OnlyEnglish"), "yes");
}

TEST_F(CLanguageTest, AMissingLanguageFallsBackToEnglishOnce) {
  WriteFile("Menu/lang_English.txt", "Title The title\n");
  EXPECT_EQ(Load("German"), "Warning: can't find language file 'Menu\\lang_German.txt' !!\n");
  EXPECT_EQ(Text("Title"), "The title");
  // English went into the current table in place of German, so there is nothing left to put behind
  // it and the fallback stays empty.
  EXPECT_TRUE(g_CurrentLanguage.m_Loaded);
  EXPECT_FALSE(g_FallbackLanguage.m_Loaded);
}

TEST_F(CLanguageTest, WithNoFileAtAllNothingIsLoaded) {
  EXPECT_EQ(Load("German"),
            "Warning: can't find language file 'Menu\\lang_German.txt' !!\n"
            "Warning: can't find language file 'Menu\\lang_English.txt' !!\n");
  // When English itself is the language asked for, there is no second try and so just one warning.
  EXPECT_EQ(Load("English"), "Warning: can't find language file 'Menu\\lang_English.txt' !!\n");
  EXPECT_FALSE(g_CurrentLanguage.m_Loaded);
  EXPECT_EQ(Text("Title"), "<none>");
  EXPECT_STREQ(g_NoDisplayCaption, "Display Init Error");
  // Without a language file the key names are not filled in at all. The table then holds null
  // pointers, while GetKeyName gives an empty string for the same key.
  EXPECT_EQ(g_KeyNames[1], nullptr);
  EXPECT_STREQ(GetKeyName(1), "");
}

TEST_F(CLanguageTest, TheLanguageNameIsCutBeforeTheExtension) {
  const std::string longName(200, 'x');
  const std::string log = Load(longName.c_str());
  // "Menu\lang_" and the name cut to 124 characters, then ".txt".
  EXPECT_NE(log.find("'Menu\\lang_" + std::string(124 - 10, 'x') + ".txt'"), std::string::npos) << log;
}

TEST_F(CLanguageTest, TheBuiltInTextsTakeTheTranslationsAndKeepTheirDefaults) {
  // NoDisp1 is in both files and French wins; ExceptionT is found only in English; NoDisp2 and
  // TooLow3dCardT are in neither, so they keep the engine's text and are reported.
  WriteFile("Menu/lang_French.txt", "NoDisp1 Affichage\\nimpossible\nExceptionH Erreur\n");
  WriteFile("Menu/lang_English.txt", "NoDisp1 No display\nExceptionT Crashed\nTooLow3dCardH\n");
  const std::string log = Load("French", true);
  EXPECT_STREQ(g_NoDisplayText, "Affichage\nimpossible");
  EXPECT_STREQ(g_ExceptionCaption, "Erreur");
  EXPECT_STREQ(g_ExceptionText, "Crashed");
  EXPECT_STREQ(g_TooLow3dCardCaption, "TooLow3dCardH");  // an empty text gives its code
  EXPECT_STREQ(g_NoDisplayCaption, "Display Init Error");
  EXPECT_STREQ(g_TooLow3dCardText,
               "Your 3D video card doesn't support the capabilities needed for the game.\nYou can try to start "
               "anyway, but it will probably not work.\nSo do you want to continue ?\n(Then if you can't see "
               "anything, just press 'escape' key)");
  // Reported once, when English has been searched too.
  EXPECT_EQ(log,
            "Warning: unknown TextCode 'TooLow3dCardT' in menu '<not in menu>'\n"
            "Warning: unknown TextCode 'NoDisp2' in menu '<not in menu>'\n");
  // Freeing puts the engine's own texts back, also where a file had replaced them, so these
  // globals stay readable once the tables are gone.
  FreeLanguageTables();
  EXPECT_STREQ(g_NoDisplayText, "Can't initialize display.\nTry to reset to the default values.");
  EXPECT_STREQ(g_ExceptionCaption, "System error");
  EXPECT_STREQ(g_ExceptionText, "The program met a non handled exception");
}

TEST_F(CLanguageTest, TheBundledFilesHoldEveryBuiltInText) {
  for (const char* language : {"English", "French"}) {
    // Copies the game's real data files into the test folder, so this test fails when a built-in
    // code is dropped from them.
    const std::string source = std::string(ORVALE_SOURCE_DIR) + "/data/Menu/lang_" + language + ".txt";
    WriteFile(std::string("Menu/lang_") + language + ".txt", ReadFile(source));
  }
  // An empty log here shows that each built-in code is in French or in the English behind it. The
  // load of English alone further down shows that English is complete by itself.
  EXPECT_EQ(Load("French", true), "");
  EXPECT_STREQ(g_ExceptionCaption, "Erreur syst\xE8me");
  EXPECT_STREQ(g_NoDisplayCaption, "Erreur d'initialisation de l'affichage");
  for (const char* code : {"loading", "PressKey", "PressButton", "000", "008"})
    EXPECT_NE(Text(code), "<none>") << code;
  EXPECT_EQ(Text("loading"), "Chargement...");
  FreeLanguageTables();
  EXPECT_EQ(Load("English", true), "");
  EXPECT_STREQ(g_NoDisplayCaption, "Display Init Error");
  EXPECT_STREQ(g_NoDisplayText, "Can't initialize display.\nTry to reset to the default values.");
}

TEST_F(CLanguageTest, DevModeReportsEachRepeatedCode) {
  // The first Alpha passes silently and each later spelling warns under its own spelling, so three
  // definitions give two warnings.
  WriteFile("Menu/lang_English.txt", "Alpha 1\nBeta 2\nalpha 3\nALPHA 4\nGamma 5\n");
  WriteFile("Scripts/GameSys.Ini", "");
  for (const int devMode : {0, 1}) {
    WriteFile("Orvale.Ini", "[3dEngine]\nDevMode = " + std::to_string(devMode) + "\n");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_DevMode = TrackIniEntry("3dEngine", "DevMode", 0);
    const std::string log = Load("English");
    // The tracked DevMode entry belongs to g_MainIni, so tracking ends before the ini is deleted.
    UntrackIniEntries();
    delete g_MainIni;
    g_MainIni = nullptr;
    FreeLanguageTables();
    if (devMode) {
      EXPECT_EQ(log,
                "Warning: code 'alpha' defined more than once in language file\n"
                "Warning: code 'ALPHA' defined more than once in language file\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(CLanguageTest, ALongCodeIsCut) {
  // The first 63 characters become the code. The other 7 are dropped and don't run into the text,
  // which is still "text".
  const std::string code(70, 'c');
  WriteFile("Menu/lang_English.txt", code + " text\n");
  const std::string log = Load("English");
  EXPECT_NE(log.find("Warning: parsed string has been cut to '" + code.substr(0, 63) + "' (max size = 63)"),
            std::string::npos)
      << log;
  EXPECT_EQ(Text(code.substr(0, 63).c_str()), "text");
}

// Takes the key in the layout GetKeyNameTextA reads: the scan code from bit 16 up and the
// extended-key flag in bit 24.
std::string SystemName(LONG key) {
  char name[64];
  GetKeyNameTextA(key, name, sizeof name);
  return name;
}

TEST_F(CLanguageTest, KeysWithoutALineTakeTheSystemsName) {
  WriteFile("Menu/lang_English.txt", "");
  std::string keys;
  // The line number, counted from 0, is the scan code, so blank lines must be written too to keep
  // later names in place. The string with \xC9 is split because the C of CHAP would otherwise be
  // read as another hex digit.
  for (int k = 0; k < 256; ++k) {
    if (k == 0x2A) keys += "LEFT SHIFT";
    else if (k == 0x01) keys += "  \xC9" "CHAP  ";
    else if (k == 0x39) keys += "SPACE bar x-RAY";
    keys += "\r\n";
  }
  WriteFile("Menu/lang_English_Key.cfg", keys);
  Load("English");
  // The first letter of each word is kept and the rest lowered, and blanks at both ends go. Only a
  // blank starts a word, so the RAY after the hyphen is lowered.
  EXPECT_STREQ(g_KeyNames[0x2A], "Left Shift");
  EXPECT_STREQ(g_KeyNames[0x01], "\xC9" "chap");
  EXPECT_STREQ(g_KeyNames[0x39], "Space bar x-ray");  // lowered, never raised
  // Scan code 200 is 72 with the extended bit: Up, not the keypad's 8.
  EXPECT_EQ(SystemName((72 << 16) | (1 << 24)), "Up");
  EXPECT_STREQ(g_KeyNames[200], "Up");
  EXPECT_STREQ(g_KeyNames[72], "Num 8");
  EXPECT_STREQ(g_KeyNames[0x1C], "Enter");
  // 256 is the first number past the table and gives an empty string.
  EXPECT_STREQ(GetKeyName(256), "");
}

TEST_F(CLanguageTest, TheLastLanguageLoadedNamesTheKeys) {
  WriteFile("Menu/lang_French.txt", "");
  WriteFile("Menu/lang_English.txt", "");
  // The empty first line stands for scan code 0, so ECHAP names key 1.
  WriteFile("Menu/lang_French_Key.cfg", "\nECHAP\n");
  Load("French");
  EXPECT_STREQ(g_KeyNames[1], "Esc");  // the English load came last
  FreeLanguageTables();
  WriteFile("Menu/lang_English_Key.cfg", "\nESCAPE\n");
  // German has no file, so English is loaded in its place and brings its own key names.
  Load("German");
  EXPECT_STREQ(g_KeyNames[1], "Escape");
}

TEST_F(CLanguageTest, AFullNameBufferCutsTheNamesAndKeepsEachTerminated) {
  WriteFile("Menu/lang_English.txt", "");
  std::string keys;
  // Cut to 127 characters and a terminator, 256 such names would need 32768 bytes, more than the
  // buffer holds.
  for (int k = 0; k < 256; ++k) keys += std::string(200, 'a' + k % 26) + "\n";
  WriteFile("Menu/lang_English_Key.cfg", keys);
  const std::string log = Load("English");
  EXPECT_NE(log.find("Warning: Strncpy cut"), std::string::npos);
  size_t total = 0;
  for (int k = 0; k < 256; ++k) {
    ASSERT_NE(g_KeyNames[k], nullptr) << k;
    total += std::string(g_KeyNames[k]).size() + 1;
  }
  EXPECT_LE(total, static_cast<size_t>(KEY_NAME_BUFFER_SIZE));
  EXPECT_EQ(std::string(g_KeyNames[0]).size(), 127u);  // a line gives at most 127 characters
  // The buffer is used up before the last key, which still gets a valid empty string, not a null
  // pointer.
  EXPECT_STREQ(g_KeyNames[255], "");
}

}  // namespace
