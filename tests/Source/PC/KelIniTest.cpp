/*
 * Checks the ini reader and writer from parsing to saving, by loading small texts and comparing
 * values or the saved bytes. Loaded entries can be changed freely, while new sections and entries
 * come from pools that Reserve sets up beforehand. Lookups fall back to a parent ini, and loading
 * falls back to a pak. Saving keeps the loaded text apart from block comments, replaced values,
 * additions and sections marked not to be saved. The last tests run in child processes with
 * reduced rights or a file size limit, to check that a failed save leaves the old file whole.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelString.h"
#include "PakBuilder.h"
#include "TestDir.h"

namespace {

class KelIni : public CTestDir {
 protected:
  void TearDown() override {
    // Open paks and the pak folder are globals; left alone they would let a later test find this
    // test's files.
    CloseAllPaks();
    g_PakFolder[0] = 0;
    CTestDir::TearDown();
  }
  // Loads text as "t.ini".
  void LoadText(CKelIni& ini, const std::string& text) {
    WriteFile("t.ini", text);
    // A failing ASSERT returns from this helper only, so the calling test goes on with whatever
    // the ini then holds.
    ASSERT_EQ(ini.Load("t.ini"), 1);
  }
  // The value of section/key, or "<missing>".
  static std::string Value(CKelIni& ini, const char* section, const char* key) {
    char buffer[128];
    // The return value, not the text, tells whether the key exists: "Key=" gives an empty string,
    // an absent key gives "<missing>".
    return ini.GetString(section, key, "<missing>", buffer, sizeof(buffer)) ? buffer : "<missing>";
  }
};

TEST_F(KelIni, ParsesSectionsAndEntries) {
  struct SCase {
    const char* m_Text;
    const char* m_Section;
    const char* m_Key;
    const char* m_Value;
  } cases[] = {
      {"[Game]\r\nKey=Value\r\n", "Game", "Key", "Value"},
      {"[Name\r\nKey=V\r\n", "Name", "Key", "V"},  // header without ']'
      {"[Game] trailing\nKey=V\n", "Game", "Key", "V"},
      {"[Game]\nKey = Value ; note\n", "Game", "Key", "Value"},
      {"[Game]\nKey\t=\tTabbed value \t\n", "Game", "Key", "Tabbed value"},
      {"[Game]\nKey=\n", "Game", "Key", ""},
      {"[Game]\nKey\n", "Game", "Key", ""},
      {"[Game]\nKey Value\n", "Game", "Key", ""},
      {"[Game]\nKey Value\n", "Game", "Value", "<missing>"},
      {"[Path]\nDir=a//b\n", "Path", "Dir", "a"},
      {"[Game]\nKey=\"quoted = kept\"\n", "Game", "Key", "\"quoted = kept\""},
      {"[Game]\nKey=1\nKey=2\n", "Game", "Key", "2"},
      {"[Game]\nKey=1\n[Game]\nKey=2\n", "Game", "Key", "2"},
      {"[SoundFx]\nA=1\n[Sound]\nA=2\n", "Sound", "A", "2"},
      {"[SoundFx]\nA=1\n[Sound]\nA=2\n", "SoundFx", "A", "1"},
      {"Key=before\n[Game]\nOther=1\n", "Game", "Key", "<missing>"},
      {"[Game]\n [Other]\nKey=1\n", "Game", "Key", "1"},  // '[' not in the first column
      {"[Game]\n Key=1\n\tKey=2\n;Key=3\n//Key=4\n", "Game", "Key", "<missing>"},
      {"[Game]\n/* Key=1\n*/Key=2\n", "Game", "Key", "2"},
      {"[Game]\rKey=cr\r", "Game", "Key", "cr"},
      {"[Game]\n\rKey=lfcr\n\r", "Game", "Key", "lfcr"},
      {"[Game]\nKey=end", "Game", "Key", "end"},
      {"[Game]\nKey=1\n", "game", "Key", "<missing>"},  // names keep their case
      {"[Game]\nKey=1\n", "Game", "KEY", "<missing>"},
      {"[Empty]\n", "Empty", "Key", "<missing>"},
  };
  for (const SCase& c : cases) {
    CKelIni ini;
    LoadText(ini, c.m_Text);
    EXPECT_EQ(Value(ini, c.m_Section, c.m_Key), c.m_Value) << c.m_Text;
  }
}

TEST_F(KelIni, AFileWithoutEntriesKnowsNoSection) {
  CKelIni ini;
  LoadText(ini, "[Game]\r\n[Sound]\r\n");
  EXPECT_EQ(ini.FindSection("Game"), nullptr);
  // The two empty headers of the file do not count as sections, so the new key needs a section
  // from the pool as well as an entry. Saving therefore leaves the old "[Game]" where it is and
  // appends a second one.
  ini.Reserve(2, 2);
  ASSERT_EQ(ini.SetString("Game", "Key", "v"), 1);
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("t.ini"), "[Game]\r\n[Sound]\r\n\r\n\r\n[Game]\r\nKey\t\t=\tv\r\n\r\n\r\n");
}

TEST_F(KelIni, IntegersFollowTheRuntimeConversions) {
  // Integers are read as unsigned 32-bit values with C prefixes, then taken as signed: 3000000000
  // - 4294967296 gives -1294967296, and anything too large sticks at the highest value, read as
  // -1. "08" is octal and stops after the 0. Text with an exponent goes through a floating
  // conversion instead, or "1.5E+3" would stop at the point and give 1.
  struct SCase {
    const char* m_Text;
    int m_Value;
  } cases[] = {
      {"010", 8},
      {"0x10", 16},
      {"0X1f", 31},
      {"08", 0},
      {"1.5E+3", 1500},
      {"2.9", 2},
      {"-5", -5},
      {"+7", 7},
      {"  12", 12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"4294967295", -1},
      {"3000000000", -1294967296},
      {"4294967296", -1},
      {"99999999999", -1},
      {"-99999999999", -1},
      {"-4294967295", 1},
      {"1e+20", INT_MIN},
      {"-2.5e+1", -25},
      {"0x", 0},
  };
  for (const SCase& c : cases) {
    CKelIni ini;
    LoadText(ini, std::string("[N]\nV=") + c.m_Text + "\n");
    EXPECT_EQ(ini.GetInt("N", "V", 12345), c.m_Value) << c.m_Text;
  }
  CKelIni ini;
  LoadText(ini, "[N]\nV=1\n");
  EXPECT_EQ(ini.GetInt("N", "Missing", 12345), 12345);
  // Numbers stored as doubles follow other rules than text. 3e9 wraps to -1294967296, but -3e9
  // does not wrap and gives INT_MIN, as NAN does, while 1e30 gives 0. Fractions are cut towards
  // zero.
  struct SNumber {
    double m_Number;
    int m_Value;
  } numbers[] = {{3e9, -1294967296}, {4294967295.0, -1}, {2147483648.0, INT_MIN}, {-2.7, -2}, {2.7, 2},
                 {-3e9, INT_MIN},    {1e30, 0},          {NAN, INT_MIN}};
  for (const SNumber& n : numbers) {
    // V is already in the file, so setting it works without a Reserve.
    ASSERT_EQ(ini.SetNumber("N", "V", n.m_Number), 1);
    EXPECT_EQ(ini.GetInt("N", "V", 0), n.m_Value) << n.m_Number;
  }
}

TEST_F(KelIni, DoublesAndNumberText) {
  CKelIni ini;
  LoadText(ini, "[N]\nA=2.5\nB=1.5E+3\nC= -0.25\nD=x\nE=0x10\n");
  EXPECT_EQ(ini.GetDouble("N", "A", 0), 2.5);
  EXPECT_EQ(ini.GetDouble("N", "B", 0), 1500.0);
  EXPECT_EQ(ini.GetDouble("N", "C", 0), -0.25);
  // The default of 9 is for a missing key only; a value that is there but is no number reads as 0.
  EXPECT_EQ(ini.GetDouble("N", "D", 9), 0.0);
  EXPECT_EQ(ini.GetDouble("N", "E", 0), 16.0);
  EXPECT_EQ(ini.GetDouble("N", "Missing", 9.5), 9.5);

  // Small values print with six significant digits, so 1234.5678 becomes "1234.57". That form
  // would turn 5e9 into "5e+09" and drop the fraction of 524288.5, so larger values are written
  // with their full digits or with six decimals.
  struct SCase {
    double m_Value;
    const char* m_Text;
  } cases[] = {
      {1234.5678, "1234.57"},
      {0.5, "0.5"},
      {-1, "-1"},
      {524287, "524287"},
      {6e5, "600000"},
      {-6e5, "-600000.000000"},
      {524288.5, "524288.500000"},
      {4294967295.0, "4294967295"},
      {5e9, "5000000000"},
  };
  for (const SCase& c : cases) {
    char buffer[32];
    EXPECT_STREQ(FormatIniNumber(c.m_Value, buffer, 32), c.m_Text) << c.m_Value;
  }
  // What would not fit in 32 bytes still reads back as the same number.
  for (double value : {1e40, -1e30, 123456789012345678901234.5}) {
    // Written out with decimals, -1e30 would take 39 characters. The shorter form has to fit with
    // its final NUL and still lose no precision when read back.
    char buffer[32];
    FormatIniNumber(value, buffer, 32);
    EXPECT_LT(std::strlen(buffer), 32u);
    EXPECT_EQ(IniStrtod(buffer), value) << buffer;
  }
  // A number read as text prints with "%g".
  ini.Reserve(0, 1);
  ASSERT_EQ(ini.SetNumber("N", "A", 0.125), 1);
  EXPECT_EQ(Value(ini, "N", "A"), "0.125");
}

TEST_F(KelIni, MissingKeysComeFromTheParent) {
  WriteFile("parent.ini", "[Game]\nLanguage=English\nSpeed=3\n[Sound]\nVolume=7\n");
  // Declared before the child, so it is destroyed after it; the child holds a plain pointer to its
  // parent.
  CKelIni parent("parent.ini");
  CKelIni child;
  LoadText(child, "[Game]\nSpeed=5\n");
  child.m_Parent = &parent;
  EXPECT_EQ(Value(child, "Game", "Speed"), "5");
  EXPECT_EQ(Value(child, "Game", "Language"), "English");
  EXPECT_EQ(child.GetInt("Sound", "Volume", 0), 7);
  EXPECT_EQ(child.FindEntry("Sound", "Volume"), nullptr);  // this ini only
  EXPECT_EQ(child.FindEntry(nullptr, "Volume"), nullptr);

  // A number in the child is passed over by GetStringPtr.
  child.Reserve(0, 1);
  ASSERT_EQ(child.SetNumber("Game", "Language", 4), 1);
  EXPECT_STREQ(child.GetStringPtr("Game", "Language", "def"), "English");
  ASSERT_EQ(child.SetNumber("Game", "Speed", 4), 1);
  // Speed is in both inis. The child's value is now a number, which has no text to point to, so
  // the parent's "3" is returned.
  EXPECT_STREQ(child.GetStringPtr("Game", "Speed", "def"), "3");
  EXPECT_STREQ(child.GetStringPtr("Game", "Nothing", "def"), "def");

  // Setting a key only the parent has adds it to the child.
  child.Reserve(0, 1);
  ASSERT_EQ(child.SetString("Sound", "Volume", "9"), 0);  // the child has no section pool
  // Adding to a section the child lacks takes one section and one entry, even though the parent
  // has both.
  child.Reserve(1, 1);
  ASSERT_EQ(child.SetString("Sound", "Volume", "9"), 1);
  EXPECT_EQ(parent.GetInt("Sound", "Volume", 0), 7);
  EXPECT_EQ(child.GetInt("Sound", "Volume", 0), 9);

  // A loop of parents ends.
  parent.m_Parent = &child;
  EXPECT_EQ(Value(child, "Nowhere", "Key"), "<missing>");
  // Undone before the end of the test, where the child is destroyed first and would leave the
  // parent pointing at it.
  parent.m_Parent = nullptr;
}

TEST_F(KelIni, TheFileComesFromAPakWhenNotOnDisk) {
  WriteFile("Data/Pak01.Pak", CPakBuilder().Add("Scripts/GameSys.Ini", "[Game]\r\nFrameBySecond=50\r\n").Bytes());
  // The pak has to be open before the ini is built, since the constructor loads the file at once.
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 1), nullptr);
  CKelIni ini("Scripts\\GameSys.Ini");
  EXPECT_EQ(ini.GetInt("Game", "FrameBySecond", 0), 50);
  // A constructor cannot report a failed load; the ini is then simply empty and gives defaults,
  // whereas Load returns 0.
  CKelIni missing("Scripts\\Absent.Ini");
  EXPECT_EQ(missing.GetInt("Game", "FrameBySecond", 60), 60);
  EXPECT_EQ(missing.Load("Scripts\\Absent.Ini"), 0);
}

TEST_F(KelIni, PoolsLimitAdditionsAndDropAdditionsRestores) {
  CKelIni ini;
  LoadText(ini, "[Game]\nLanguage=French\nVolume=3\n");
  ini.Reserve(8, 32);
  // The ini keeps the pointers it is given rather than copies, so each name needs storage of its
  // own. One buffer reused by the loop would rename the entries already added.
  static char keys[40][8];
  int added = 0;
  for (int i = 0; i < 40; ++i) {
    std::snprintf(keys[i], sizeof(keys[i]), "K%02d", i);
    if (!ini.SetString("Game", keys[i], "v")) break;
    ++added;
  }
  // 40 keys are tried and the 33rd is refused, because Reserve made room for 32 entries.
  EXPECT_EQ(added, 32);
  EXPECT_EQ(ini.SetString("Game", "Language", "German"), 1);  // existing entries need no pool
  ASSERT_EQ(ini.SetNumber("Game", "Volume", 9), 1);

  static char names[9][8];
  int sections = 0;
  for (int i = 0; i < 9; ++i) {
    std::snprintf(names[i], sizeof(names[i]), "S%d", i);
    // The second argument asks for the section to be added if it is missing; with room for eight,
    // the ninth call returns null.
    if (ini.FindSection(names[i], 1)) ++sections;
  }
  EXPECT_EQ(sections, 8);

  // Drops the added sections and entries and also brings back the file's values for entries that
  // were changed, so Language is "French" again and Volume is 3.
  ini.DropAdditions(1);
  EXPECT_EQ(Value(ini, "Game", "K00"), "<missing>");
  EXPECT_EQ(ini.FindSection("S0"), nullptr);
  EXPECT_EQ(Value(ini, "Game", "Language"), "French");
  EXPECT_EQ(ini.GetInt("Game", "Volume", 0), 3);
  EXPECT_EQ(ini.FindSection("Game")->m_NumEntries, 2);

  // The same sizes reuse the pools; new ones replace them.
  ini.Reserve(8, 32);
  EXPECT_EQ(ini.SetString("Game", "New", "1"), 1);
  // Empty pools: the earlier addition is gone and a new one is refused, while the file's own
  // entries stay.
  ini.Reserve(0, 0);
  EXPECT_EQ(Value(ini, "Game", "New"), "<missing>");
  EXPECT_EQ(ini.SetString("Game", "New", "1"), 0);
}

TEST_F(KelIni, KeptTextsOutliveTheCallersMemory) {
  CKelIni ini;
  LoadText(ini, "[Game]\nLanguage=French\n");
  ini.Reserve(4, 4);
  // One block holds the section name at 0, the key at 8 and the value at 16, so a single range
  // covers the three texts.
  char* names = new char[64];
  std::snprintf(names, 64, "Added");
  std::snprintf(names + 8, 56, "Key");
  std::snprintf(names + 16, 48, "caller's text");
  ASSERT_EQ(ini.SetString(names, names + 8, names + 16), 1);
  ASSERT_EQ(ini.SetString("Game", "Language", names + 16), 1);
  static const char k_Elsewhere[] = "kept as it is";
  ASSERT_EQ(ini.SetString("Game", "Other", k_Elsewhere), 1);

  // Texts inside the range are copied into memory of the ini's own. This has to happen while the
  // block is still alive.
  ini.KeepTexts(names, names + 64);
  // Overwritten before it is freed, so a pointer still leading into the block would give 'x'
  // characters instead of the old text.
  std::memset(names, 'x', 63);
  delete[] names;

  EXPECT_EQ(Value(ini, "Added", "Key"), "caller's text");
  EXPECT_EQ(Value(ini, "Game", "Language"), "caller's text");
  // Compares the addresses, not the characters: a text outside the range is not copied.
  EXPECT_EQ(ini.GetStringPtr("Game", "Other", ""), k_Elsewhere);  // outside the range: the same pointer
  ASSERT_EQ(ini.Save("Kept.ini"), 1);
  EXPECT_NE(ReadFile("Kept.ini").find("[Added]"), std::string::npos);
}

TEST_F(KelIni, SaveWritesAnUnchangedFileBackByteForByte) {
  // Mixes what a writer might be tempted to tidy: three kinds of line end, free text, skipped
  // lines, repeated keys and sections, a header without ']' and a last line without an end.
  const std::string text =
      "; settings\r\nfree text before the first section\r\n\r\n"
      "[Display]  ; trailing words\r\n"
      "Width=800\r\n"
      "Height = 600   ; spaced\r\n"
      "\tindented = skipped\r\n"
      "// a comment line\r\n"
      "Window\t=\t1 // end comment\r\n"
      "\r\n"
      "[Game]\n"
      "Language=French\n"
      "Language=English\n"
      "[Game]\r"
      "Empty=\r"
      "Bare\r\n"
      "Bare2 with words\r\n"
      "[NoBracket\r\n"
      "Key=v\r\n"
      "[Last]\r\n"
      "End=no line end";
  CKelIni ini;
  LoadText(ini, text);
  ASSERT_EQ(ini.Save("copy.ini"), 1);
  EXPECT_EQ(ReadFile("copy.ini"), text);
  ASSERT_EQ(ini.Save("copy.ini"), 1);  // Save leaves the ini as it was
  EXPECT_EQ(ReadFile("copy.ini"), text);

  CKelIni withComments;
  // Block comments are the exception to the exact copy. They are removed on loading, with the line
  // ends inside them, and only the line end after the second one remains.
  LoadText(withComments, "[A]\r\n/* gone */X=1\r\n/* and\r\nthis */\r\n");
  ASSERT_EQ(withComments.Save(), 1);
  EXPECT_EQ(ReadFile("t.ini"), "[A]\r\nX=1\r\n\r\n");
}

// Only the value's own characters are exchanged, so the blanks before it and the comment after it
// stay. A key without '=' gets one right after its name: "Bare ; note" becomes "Bare=set ; note".
TEST_F(KelIni, SaveReplacesExactlyTheOldValues) {
  CKelIni ini;
  LoadText(ini,
           "[Display]\r\nWidth = 800 ; px\r\nWindow=1\r\nRate=75\r\nBare ; note\r\nBare2\r\n[Game]\r\nName=x//c\r\n");
  ASSERT_EQ(ini.SetString("Display", "Width", "1024"), 1);
  ASSERT_EQ(ini.SetNumber("Display", "Window", 0), 1);
  ASSERT_EQ(ini.SetNumber("Display", "Rate", 600000), 1);
  ASSERT_EQ(ini.SetString("Display", "Bare", "set"), 1);
  ASSERT_EQ(ini.SetNumber("Display", "Bare2", -1), 1);
  ASSERT_EQ(ini.SetString("Game", "Name", "Bob"), 1);
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("t.ini"),
            "[Display]\r\nWidth = 1024 ; px\r\nWindow=0\r\nRate=600000\r\nBare=set ; note\r\nBare2=-1\r\n"
            "[Game]\r\nName=Bob//c\r\n");
}

// An added entry goes directly under its section's header, before the entries of the file. An
// added section goes to the end, with two empty lines before and after it.
TEST_F(KelIni, SaveMatchesTheWorkedExample) {
  CKelIni ini;
  LoadText(ini, "[Game]\r\nLanguage=French\r\n");
  ini.Reserve(4, 4);
  ASSERT_EQ(ini.SetString("Game", "Profile", "Bob"), 1);
  ASSERT_EQ(ini.SetString("Sound", "FxVolume", "0.5"), 1);
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("t.ini"),
            "[Game]\r\nProfile\t\t=\tBob\r\nLanguage=French\r\n\r\n\r\n"
            "[Sound]\r\nFxVolume\t=\t0.5\r\n\r\n\r\n");
}

TEST_F(KelIni, AddedEntriesAreAlignedWithTabs) {
  CKelIni ini;
  LoadText(ini, "[A]\r\n");  // no entry: the section is added anew
  // One section and four entries are exactly what the calls below use up.
  ini.Reserve(1, 4);
  // Tabs stop at every eighth column and the '=' is brought to column 16: an empty name needs two
  // tabs, 7 characters also two, 15 one and 16 none. The entries come out sorted by name, not in
  // the order they were added.
  ini.SetString("A", "", "0");
  ini.SetString("A", "SevenCh", "7");
  ini.SetString("A", "Fifteen15Chars_", "15");
  ini.SetString("A", "SixteenCharacter", "16");
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("t.ini"),
            "[A]\r\n\r\n\r\n[A]\r\n\t\t=\t0\r\nFifteen15Chars_\t=\t15\r\nSevenCh\t\t=\t7\r\nSixteenCharacter="
            "\t16\r\n\r\n\r\n");
}

TEST_F(KelIni, DoNotSaveSectionsAreLeftOut) {
  // A dropped section takes everything from its header to the next one with it, so "; drop note"
  // goes along with "[Drop]". The text before the first header belongs to no section and stays.
  const std::string text =
      "top\r\n[Keep]\r\nA=1\r\n[Drop]\r\nB=2\r\n; drop note\r\n[Keep2]\r\nC=3\r\n[Tail]\r\nD=4\r\n";
  struct SCase {
    const char* m_Dropped[2];
    const char* m_Saved;
  } cases[] = {
      {{"Drop", nullptr}, "top\r\n[Keep]\r\nA=1\r\n[Keep2]\r\nC=3\r\n[Tail]\r\nD=4\r\n"},
      {{"Tail", nullptr}, "top\r\n[Keep]\r\nA=1\r\n[Drop]\r\nB=2\r\n; drop note\r\n[Keep2]\r\nC=3\r\n"},
      {{"Drop", "Keep2"}, "top\r\n[Keep]\r\nA=1\r\n[Tail]\r\nD=4\r\n"},
      {{"Keep", nullptr}, "top\r\n[Drop]\r\nB=2\r\n; drop note\r\n[Keep2]\r\nC=3\r\n[Tail]\r\nD=4\r\n"},
  };
  for (const SCase& c : cases) {
    CKelIni ini;
    LoadText(ini, text);
    for (const char* name : c.m_Dropped) {
      if (name) { ASSERT_NE(ini.SetSectionNoSave(name, 1), nullptr) << name; }
    }
    ASSERT_EQ(ini.Save("out.ini"), 1);
    EXPECT_EQ(ReadFile("out.ini"), c.m_Saved) << c.m_Dropped[0];
  }
  CKelIni ini;
  LoadText(ini, text);
  ini.Reserve(2, 2);
  // The last argument adds the section if it is missing. Hidden and Shown use up the two reserved
  // sections, and only Shown reaches the file.
  ASSERT_NE(ini.SetSectionNoSave("Hidden", 1, 1), nullptr);
  ini.SetString("Hidden", "X", "1");
  ini.SetString("Shown", "Y", "2");
  ASSERT_EQ(ini.Save("out.ini"), 1);
  EXPECT_EQ(ReadFile("out.ini"), text + "\r\n\r\n[Shown]\r\nY\t\t=\t2\r\n\r\n\r\n");
}

TEST_F(KelIni, SaveNeverLosesTheSettingsFile) {
  // The target is found in any case and keeps its permissions; no temporary file stays.
  WriteFile("ORVALE.INI", "[Game]\r\nLanguage=French\r\n");
  // An unusual mode, so that a replacement file made with default permissions would be noticed.
  ASSERT_EQ(chmod("ORVALE.INI", 0640), 0);
  CKelIni ini;
  ASSERT_EQ(ini.Load("Orvale.Ini"), 1);
  ASSERT_EQ(ini.SetString("Game", "Language", "German"), 1);
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("ORVALE.INI"), "[Game]\r\nLanguage=German\r\n");
  // Saving under the spelling used for loading must not leave a second file beside the old one.
  EXPECT_FALSE(Exists("Orvale.Ini"));
  struct stat st;
  ASSERT_EQ(stat("ORVALE.INI", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // New text is written to a ".saving" file first; both spellings are checked, since either could
  // have been used for its name.
  EXPECT_FALSE(Exists("ORVALE.INI.saving"));
  EXPECT_FALSE(Exists("Orvale.Ini.saving"));

  // A target that cannot be written (here a folder) is reported and left alone.
  ASSERT_EQ(mkdir("Folder.ini", 0777), 0);
  // The warnings go to standard output, which is the only place where the reason for a failed save
  // can be read.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ini.Save("folder.ini"), 0);
  EXPECT_EQ(ini.Save("Missing\\x.ini"), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Warning: can't create 'folder.ini' (read only file ?)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Warning: can't create 'Missing\\x.ini' (read only file ?)\n"), std::string::npos) << log;
  struct stat folder;
  ASSERT_EQ(stat("Folder.ini", &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));

  // Drive C is the user's data folder.
  ASSERT_EQ(ini.Save("c:\\x.ini"), 1);
  EXPECT_EQ(ReadFile(m_DataHome + "/Orvale/x.ini"), "[Game]\r\nLanguage=German\r\n");
}

TEST_F(KelIni, DamagedFilesLoadWithoutHarm) {
  // The texts stop in the middle of headers, comments or entries, or hold NUL and non-ASCII bytes
  // or very long names. No particular value is expected; the calls only have to come back and the
  // save has to succeed.
  const std::string cases[] = {
      std::string("[\0]\n=\n", 6),
      "[",
      "[A",
      "[A]\n=",
      "[A]\n=x\n==\n = \n",
      "[A]\n/* never closed\nK=1\n",
      "[A]\nK=1/*\n*/\n[B/*]*/\nL=2",
      std::string(5000, '[') + "\nK=" + std::string(5000, 'v'),
      "\xff\xfe[\x80]\n\x81=\x82\n",
      "[A]\r\r\r\n\n\rK\r=\rV\r",
  };
  for (const std::string& text : cases) {
    CKelIni ini;
    LoadText(ini, text);
    char buffer[8];
    ini.GetString("A", "K", "", buffer, sizeof(buffer));
    ini.GetInt("A", "", 0);
    // Changes and additions force the save to work out positions inside the damaged text instead
    // of copying it through.
    ini.Reserve(2, 2);
    ini.SetString("A", "K", "new");
    ini.SetNumber("Z", "Q", 1.5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ini.Save("out.ini"), 1);
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(KelIni, SaveKeepsTheWholePathOfALongName) {
  // The name field holds 63 characters; the file is the one that was loaded.
  const std::string folder(70, 'f');
  const std::string path = folder + "/Orvale.ini";
  WriteFile(path, "[Game]\r\nLanguage=French\r\n");
  CKelIni ini;
  testing::internal::CaptureStdout();
  ASSERT_EQ(ini.Load(path.c_str()), 1);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Warning: Strncpy cut '" + path + "' to '" + folder.substr(0, 63) + "'\n"), std::string::npos)
      << log;
  EXPECT_EQ(std::string(ini.m_Name), path.substr(0, 63));
  ASSERT_EQ(ini.SetString("Game", "Language", "German"), 1);
  // Saving by the cut name would write to a path of 63 'f' characters, so the ini has to remember
  // the full path it was loaded from.
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile(path), "[Game]\r\nLanguage=German\r\n");
  EXPECT_FALSE(Exists(path.substr(0, 63)));

  // A path given to Save is used whole, however long.
  std::string deep, onDisk;
  for (int i = 0; i < 4; ++i) {
    deep += std::string(70, static_cast<char>('a' + i)) + "\\";
    onDisk += std::string(70, static_cast<char>('a' + i)) + "/";
  }
  // Makes the folders too, which Save does not do: it refuses a path whose folder is missing.
  WriteFile(onDisk + "Deep.ini", "");
  ASSERT_EQ(ini.Save((deep + "Deep.ini").c_str()), 1);
  EXPECT_EQ(ReadFile(onDisk + "Deep.ini"), "[Game]\r\nLanguage=German\r\n");

  // A name the owner set since is where Save writes.
  Strncpy(ini.m_Name, "other.ini", INI_NAME_SIZE);
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("other.ini"), "[Game]\r\nLanguage=German\r\n");
}

TEST_F(KelIni, BytesAfterANulByteAreKept) {
  // The parser stops at the NUL, as at the end of the text; Save writes all 21 bytes.
  const std::string text("[A]\r\nK=1\r\n\0[B]\r\nL=2\r\n", 21);
  CKelIni ini;
  LoadText(ini, text);
  EXPECT_EQ(Value(ini, "A", "K"), "1");
  EXPECT_EQ(Value(ini, "B", "L"), "<missing>");
  ASSERT_EQ(ini.Save("copy.ini"), 1);
  EXPECT_EQ(ReadFile("copy.ini"), text);

  // Added sections go before the NUL, where the next load reads them.
  ini.Reserve(2, 2);
  ASSERT_EQ(ini.SetString("A", "K", "2"), 1);
  ASSERT_EQ(ini.SetString("C", "M", "3"), 1);
  ASSERT_EQ(ini.Save(), 1);
  // The tail from byte 10 starts with the NUL. Anything added after it would be saved but never
  // parsed again.
  EXPECT_EQ(ReadFile("t.ini"), "[A]\r\nK=2\r\n\r\n\r\n[C]\r\nM\t\t=\t3\r\n\r\n\r\n" + text.substr(10));
  CKelIni again("t.ini");
  EXPECT_EQ(Value(again, "C", "M"), "3");
  // A second round of loading and saving changes nothing, so additions do not pile up or move the
  // NUL.
  ASSERT_EQ(again.Save(), 1);
  EXPECT_EQ(ReadFile("t.ini"), "[A]\r\nK=2\r\n\r\n\r\n[C]\r\nM\t\t=\t3\r\n\r\n\r\n" + text.substr(10));

  // A comment before the NUL goes; the bytes after it stay, a NUL inside a value included.
  const std::string commented("[A]\r\n/* note */K=v\0w/* kept */\r\n", 32);
  CKelIni withComment;
  LoadText(withComment, commented);
  EXPECT_EQ(Value(withComment, "A", "K"), "v");
  ASSERT_EQ(withComment.Save("copy.ini"), 1);
  // Ten bytes fewer than the 32 loaded: just the comment before the NUL is gone.
  EXPECT_EQ(ReadFile("copy.ini"), std::string("[A]\r\nK=v\0w/* kept */\r\n", 22));
}

TEST_F(KelIni, AFileLargerThanAnyIniIsStillRead) {
  WriteFile("big.ini", "[A]\r\nK=v\r\n");
  // Extends the file to 65 MiB without writing the zeros out. The parser stops at the first of
  // them.
  ASSERT_EQ(truncate("big.ini", 65 << 20), 0);  // zeros after the entry
  CKelIni ini;
  ASSERT_EQ(ini.Load("big.ini"), 1);
  EXPECT_EQ(Value(ini, "A", "K"), "v");
}

// Permissions hold only for an unprivileged user, so these cases run as one.
class KelIniPermissions : public KelIni {
 protected:
  void SetUp() override {
    KelIni::SetUp();
    MakeReachable(m_WorkDir);
  }
  void TearDown() override {
    // A test may have made the folder read-only, so it is opened again before the base class
    // cleans up.
    chmod(m_WorkDir.c_str(), 0777);
    KelIni::TearDown();
  }
  static SChildLimits Unprivileged() {
    SChildLimits limits;
    limits.m_Unprivileged = true;
    return limits;
  }
};

TEST_F(KelIniPermissions, AWritableFileInAReadOnlyFolderIsRewrittenInPlace) {
  WriteFile("x.ini", "[Game]\r\nLanguage=French\r\n");
  ASSERT_EQ(chmod("x.ini", 0666), 0);
  // Last, because the file itself has to be created while the folder still accepts new names.
  ASSERT_EQ(chmod(m_WorkDir.c_str(), 0555), 0);
  // With no new names allowed in the folder, a temporary file cannot be made, so the save has to
  // write into the existing file. The child returns 1 if loading failed and 2 if saving did.
  EXPECT_EQ(RunInChild(Unprivileged(),
                       [] {
                         CKelIni ini;
                         if (ini.Load("x.ini") != 1) return 1;
                         ini.SetString("Game", "Language", "German");
                         return ini.Save() == 1 ? 0 : 2;
                       }),
            0);
  EXPECT_EQ(ReadFile("x.ini"), "[Game]\r\nLanguage=German\r\n");
  EXPECT_FALSE(Exists("x.ini.saving"));
}

TEST_F(KelIniPermissions, WhatCannotBeWrittenIsReportedAndLeftAlone) {
  const std::string text = "[Game]\r\nLanguage=French\r\n";
  WriteFile("ro.ini", text);
  ASSERT_EQ(chmod("ro.ini", 0444), 0);
  WriteFile("Locked/x.ini", text);
  MakeReachable(m_WorkDir + "/Locked");
  ASSERT_EQ(chmod("Locked/x.ini", 0444), 0);
  ASSERT_EQ(chmod("Locked", 0555), 0);
  // The child inherits the redirected standard output, so its warnings end up in the parent's
  // capture.
  testing::internal::CaptureStdout();
  const int result = RunInChild(Unprivileged(), [] {
    CKelIni ini;
    if (ini.Load("ro.ini") != 1) return 1;
    ini.SetString("Game", "Language", "German");
    if (ini.Save() != 0) return 2;                   // a read-only file
    if (ini.Save("Locked\\x.ini") != 0) return 3;    // a read-only file in a read-only folder
    if (ini.Save("Locked\\new.ini") != 0) return 4;  // no new file in a read-only folder
    return 0;
  });
  const std::string log = testing::internal::GetCapturedStdout();
  // TearDown opens only the work folder itself, so this inner folder is opened here.
  chmod("Locked", 0777);
  EXPECT_EQ(result, 0);
  for (const char* name : {"ro.ini", "Locked\\x.ini", "Locked\\new.ini"})
    EXPECT_NE(log.find(std::string("Warning: can't create '") + name + "' (read only file ?)\n"), std::string::npos)
        << log;
  EXPECT_EQ(ReadFile("ro.ini"), text);
  EXPECT_EQ(ReadFile("Locked/x.ini"), text);
  EXPECT_FALSE(Exists("Locked/new.ini"));
  EXPECT_FALSE(Exists("ro.ini.saving"));
}

TEST_F(KelIniPermissions, AFullDiskLeavesTheOldFileWhole) {
  // 227 bytes, and the same again after the change, since "German" is as long as "French"; the
  // limit of 100 is therefore hit partway through the write.
  const std::string text = "[Game]\r\nLanguage=French\r\n" + std::string(200, ';') + "\r\n";
  WriteFile("full.ini", text);
  SChildLimits limits;
  limits.m_MaxFileBytes = 100;  // the new text is longer: its write fails as on a full disk
  testing::internal::CaptureStdout();
  const int result = RunInChild(limits, [] {
    CKelIni ini;
    if (ini.Load("full.ini") != 1) return 1;
    ini.SetString("Game", "Language", "German");
    return ini.Save() == 0 ? 0 : 2;
  });
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.find("Warning: can't write 'full.ini' (disk full ?)\n"), std::string::npos) << log;
  // The old file may only be replaced once the new text is written completely, and the partial
  // temporary file has to be removed.
  EXPECT_EQ(ReadFile("full.ini"), text);
  EXPECT_FALSE(Exists("full.ini.saving"));
}

}  // namespace
