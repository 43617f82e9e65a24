// The settings dialog's logic on real files: each test lays out a game folder
// (ini, menu language files, label files, a Pak), runs the dialog's steps as the
// user would, and compares the saved ini byte for byte.
#include "ConfigDlg.h"

#include <ChildProcess.h>
#include <TestDir.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

// Every test follows one path: write the files, call Open(), act on the controls as a user would,
// call OnOK() or drop the dialog, then read the ini back. m_Dlg holds the single dialog the
// helpers work on.
class ConfigDlgTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    // The .txt files stay empty because their presence alone puts a language in the list; the
    // label texts come from the .cfg files. Tests that need another language add their own pair,
    // or only the .txt.
    WriteFile("Menu/lang_English.txt", "");
    WriteFile("Menu/lang_French.txt", "");
    WriteFile("Menu/lang_English.cfg", Shipped("lang_English.cfg"));
    WriteFile("Menu/lang_French.cfg", Shipped("lang_French.cfg"));
  }
  void TearDown() override {
    // The dialog goes first, so that it never outlives the folder its files are in.
    m_Dlg.reset();
    CTestDir::TearDown();
  }

  // The label files as the game ships them.
  std::string Shipped(const std::string& name) const {
    // This path leads into the source tree, unlike the short names elsewhere, which are taken from
    // the test's working folder. Tests thus compare against the real label texts and notice when
    // those change.
    return ReadFile(std::string(ORVALE_SOURCE_DIR) + "/data/Menu/" + name);
  }

  // The files must be in place before this call, since the dialog reads them while it opens. The
  // returned reference is valid until m_Dlg is reset or Open() runs again.
  CConfigDlg& Open() {
    m_Dlg = std::make_unique<CConfigDlg>();
    m_Dlg->OnInitDialog();
    return *m_Dlg;
  }

  // Needs an open dialog. The comparison is exact, case included, and -1 for an absent item is
  // also the value m_Selected has when nothing is selected.
  int IndexOf(int id, const std::string& item) const {
    const auto& items = m_Dlg->Control(id).m_Items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) return static_cast<int>(i);
    return -1;
  }

  std::unique_ptr<CConfigDlg> m_Dlg;
};

// A Pak archive: the "PACK" header, the files' data, then the directory.
std::string MakePak(const std::vector<std::pair<std::string, std::string>>& files) {
  // Writes the value low byte first whatever the machine's byte order: 12 becomes 0C 00 00 00.
  auto u32 = [](std::uint32_t v) {
    std::string s(4, 0);
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  std::string data;
  std::string directory;
  for (const auto& file : files) {
    // A directory entry is 64 bytes: the name padded with zeros to 56, then the offset and the
    // size. Names must fit in the 56 bytes, or the fields after them would shift.
    std::string entry(56, 0);
    entry.replace(0, file.first.size(), file.first);
    // The offset counts from the start of the archive, so the 12 header bytes are added to the
    // data gathered so far. It has to be taken before this file's data is appended: after a first
    // file of 5 bytes, the second starts at 17.
    entry += u32(static_cast<std::uint32_t>(12 + data.size())) + u32(static_cast<std::uint32_t>(file.second.size()));
    directory += entry;
    data += file.second;
  }
  // The header gives the directory's offset and its size in bytes, not its number of entries. Two
  // empty files give offset 12 and size 128.
  return "PACK" + u32(static_cast<std::uint32_t>(12 + data.size())) +
         u32(static_cast<std::uint32_t>(directory.size())) + data + directory;
}

// Holds each entry that a plain OK writes except Profile, so the expected files built on it differ
// by that added line, by 1stTime going to 0 and by what the test itself changed. Lines already
// present keep their "Name=value" form, while added ones are written with tabs around the sign.
const char* const k_FullIni =
    "[Display]\r\nWidth=800\r\nHeight=600\r\nWindow=1\r\nBits=32\r\nOV_W=320\r\nOV_H=200\r\n\r\n"
    "[Game]\r\nLanguage=English\r\nUseDeluxe=1\r\n\r\n"
    "[Controller]\r\nPlayer1=1\r\n\r\n"
    "[3dEngine]\r\n1stTime=1\r\n";

// The ini of drive C ("[Game]", "Language=French", "UseDeluxe=0") after OK.
const char* const k_DriveCIniAfterOk =
    "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=French\r\nUseDeluxe=0\r\n"
    "\r\n\r\n[Display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWindow\t\t=\t1\r\n\r\n\r\n"
    "[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
    "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n";

struct SResolutionCase {
  const char* m_Display;  // the [Display] entries
  int m_Expected;         // index into the resolution list
};

class NearestResolution : public ConfigDlgTest, public ::testing::WithParamInterface<SResolutionCase> {};

// The entries go in as text, so a case can leave out Width and Height altogether. The failing case
// is named by its entries.
TEST_P(NearestResolution, SelectsTheEntryOfClosestArea) {
  WriteFile("Orvale.ini", std::string("[Display]\r\n") + GetParam().m_Display + "Window=1\r\n");
  EXPECT_EQ(Open().Control(IDC_RESOLUTION).m_Selected, GetParam().m_Expected) << GetParam().m_Display;
}

// The list runs from 400 x 300 at 0 to its last entry at 7, and areas are compared, not sides. 700
// x 500 is 350000, which is 42800 from 640 x 480 and 130000 from 800 x 600, so entry 2 wins. A
// negative width gives a negative area, nearest to the smallest entry, and missing entries select
// 1.
INSTANTIATE_TEST_SUITE_P(Table, NearestResolution,
                         ::testing::Values(SResolutionCase{"Width=800\r\nHeight=600\r\n", 3},
                                           SResolutionCase{"Width=700\r\nHeight=500\r\n", 2}, SResolutionCase{"", 1},
                                           SResolutionCase{"Width=4000\r\nHeight=3000\r\n", 7},
                                           SResolutionCase{"Width=0\r\nHeight=0\r\n", 0},
                                           // 158304 lies halfway between 400 x 300 and 512 x 384: the first wins.
                                           SResolutionCase{"Width=158304\r\nHeight=1\r\n", 0},
                                           SResolutionCase{"Width=-800\r\nHeight=600\r\n", 0},
                                           SResolutionCase{"Width=100000\r\nHeight=100000\r\n", 7}));

// 700 x 500 is not in the list, so the list shows its nearest entry, 640 x 480. Writing that back
// on OK would change the user's size without being asked; Width and Height are written only after
// a choice in the list.
TEST_F(ConfigDlgTest, OkWithoutTouchingTheResolutionKeepsWidthAndHeight) {
  WriteFile("Orvale.ini", "[Display]\r\nWidth=700\r\nHeight=500\r\n");
  CConfigDlg& dlg = Open();
  dlg.UserCheck(IDC_ORIGINAL_MODE, 1);
  // OnOK returns 1 when the ini was saved. It is asserted because comparing the file after a
  // failed save would only add noise.
  ASSERT_EQ(dlg.OnOK(), 1);
  // Ticking the original mode writes OV_W=320 and OV_H=200; unticked, a missing pair is written as
  // -1. New entries go to the top of their section and missing sections to the end of the file.
  // Names shorter than eight characters are followed by two tabs, longer ones by one.
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t200\r\nOV_W\t\t=\t320\r\nWindow\t\t=\t1\r\n"
            "Width=700\r\nHeight=500\r\n"
            "\r\n\r\n[Game]\r\nLanguage\t=\tFrench\r\nProfile\t\t=\tDefault\r\nUseDeluxe\t=\t1\r\n\r\n\r\n"
            "[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
            "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

TEST_F(ConfigDlgTest, IniNamesAreFoundWhateverTheirCase) {
  WriteFile("Orvale.ini", "[display]\r\nwidth=800\r\nHEIGHT=600\r\nwindow=0\r\n");
  CConfigDlg& dlg = Open();
  EXPECT_EQ(dlg.Control(IDC_RESOLUTION).m_Selected, 3);
  EXPECT_EQ(dlg.Control(IDC_WINDOWED).m_Checked, 0);
  ASSERT_EQ(dlg.OnOK(), 1);
  // The section and its entries keep the spelling they had in the file. A lookup that minded case
  // would have added a second Window line and a second [Display] section.
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\n"
            "width=800\r\nHEIGHT=600\r\nwindow=0\r\n"
            "\r\n\r\n[Game]\r\nLanguage\t=\tFrench\r\nProfile\t\t=\tDefault\r\nUseDeluxe\t=\t1\r\n\r\n\r\n"
            "[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
            "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

TEST_F(ConfigDlgTest, GamesIniIsEditedWhateverTheCaseOfItsName) {
  // The game names its ini "Orvale.Ini"; the dialog must edit that same file.
  WriteFile("Orvale.Ini", k_FullIni);
  CConfigDlg& dlg = Open();
  EXPECT_EQ(dlg.Control(IDC_RESOLUTION).m_Selected, 3);
  dlg.UserCheck(IDC_WINDOWED, 0);
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_NE(ReadFile("Orvale.Ini").find("Window=0\r\n"), std::string::npos);
  std::vector<std::string> names;
  // Only plain files directly in the working folder count, so Menu is passed over. A single name
  // left shows that the save made neither a second ini in another case nor a leftover temporary
  // file.
  for (const auto& entry : std::filesystem::directory_iterator(m_WorkDir))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Orvale.Ini"});
}

TEST_F(ConfigDlgTest, ChosenResolutionIsWritten) {
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  dlg.UserSelect(IDC_RESOLUTION, 4);
  // The user's choice raises this mark, and OK writes Width and Height because of it. Entry 4 is
  // 1024 x 768, and both values replace the old ones on their own lines.
  EXPECT_TRUE(dlg.ResolutionChanged());
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nWidth=1024\r\nHeight=768\r\nWindow=1\r\nBits=32\r\nOV_W=320\r\nOV_H=200\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=English\r\nUseDeluxe=1\r\n\r\n"
            "[Controller]\r\nPlayer1=1\r\n\r\n"
            "[3dEngine]\r\n1stTime=0\r\n");
}

struct SPlayerCase {
  const char* m_Entry;
  int m_Expected;
};

class Player1Choice : public ConfigDlgTest, public ::testing::WithParamInterface<SPlayerCase> {};

TEST_P(Player1Choice, IsLimitedToTheControllerSets) {
  WriteFile("Orvale.ini", std::string("[Controller]\r\n") + GetParam().m_Entry);
  EXPECT_EQ(Open().Control(IDC_PLAYER1).m_Selected, GetParam().m_Expected) << GetParam().m_Entry;
}

// The seven controller sets have indices 0 to 6, so 9 is brought down to 6 and -3 up to 0. Without
// an entry the choice is 1, not 0.
INSTANTIATE_TEST_SUITE_P(Table, Player1Choice,
                         ::testing::Values(SPlayerCase{"Player1=9\r\n", 6}, SPlayerCase{"Player1=-3\r\n", 0},
                                           SPlayerCase{"", 1}, SPlayerCase{"Player1=0\r\n", 0},
                                           SPlayerCase{"Player1=3\r\n", 3}));

TEST_F(ConfigDlgTest, ChoosingKeyboard2WritesTwo) {
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  // Checked first because the next line selects by number. The number saved in Player1 is the list
  // index itself, so the order of the list is part of the ini's format.
  ASSERT_EQ(IndexOf(IDC_PLAYER1, "Keyboard 2"), 2);
  dlg.UserSelect(IDC_PLAYER1, 2);
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nWidth=800\r\nHeight=600\r\nWindow=1\r\nBits=32\r\nOV_W=320\r\nOV_H=200\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=English\r\nUseDeluxe=1\r\n\r\n"
            "[Controller]\r\nPlayer1=2\r\n\r\n"
            "[3dEngine]\r\n1stTime=0\r\n");
}

TEST_F(ConfigDlgTest, SafeDefaultThenOkResetsTheVideoChoices) {
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  dlg.OnSafeDefault();
  // Entry 2 is 640 x 480. The button moves the selection without counting as a choice by the user,
  // so ResolutionChanged() stays false and the 800 x 600 of the file survives OK.
  EXPECT_EQ(dlg.Control(IDC_RESOLUTION).m_Selected, 2);
  EXPECT_FALSE(dlg.ResolutionChanged());
  ASSERT_EQ(dlg.OnOK(), 1);
  // Width and Height stay: the user did not touch the resolution list.
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nRefreshRate\t=\t75\r\nWidth=800\r\nHeight=600\r\nWindow=0\r\nBits=16\r\n"
            "OV_W=320\r\nOV_H=200\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=English\r\nUseDeluxe=1\r\n\r\n"
            "[Controller]\r\nPlayer1=1\r\n\r\n"
            "[3dEngine]\r\n1stTime=0\r\n");
}

TEST_F(ConfigDlgTest, SafeDefaultAfterAResolutionChoiceWrites640x480) {
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  // This choice raises the changed mark, and the safe default moves the selection to entry 2
  // without clearing it. OK therefore writes the size selected at that moment, 640 x 480, and not
  // the one the user picked first.
  dlg.UserSelect(IDC_RESOLUTION, 6);
  dlg.OnSafeDefault();
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nRefreshRate\t=\t75\r\nWidth=640\r\nHeight=480\r\nWindow=0\r\nBits=16\r\n"
            "OV_W=320\r\nOV_H=200\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=English\r\nUseDeluxe=1\r\n\r\n"
            "[Controller]\r\nPlayer1=1\r\n\r\n"
            "[3dEngine]\r\n1stTime=0\r\n");
}

TEST_F(ConfigDlgTest, SafeDefaultIsForgottenOnCancel) {
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  dlg.OnSafeDefault();
  // The safe values live only in the controls until OK, so dropping the dialog loses them. The
  // reference dlg must not be used after this line.
  m_Dlg.reset();  // Cancel: the dialog closes without OK
  EXPECT_EQ(ReadFile("Orvale.ini"), k_FullIni);
}

TEST_F(ConfigDlgTest, MissingOriginalWidthLeavesOriginalModeUnticked) {
  WriteFile("Orvale.ini", "[Display]\r\nWindow=0\r\n");
  CConfigDlg& dlg = Open();
  // Without an OV_W entry the mode counts as off, in line with the -1 that OK writes for it. The
  // other two defaults are the enhanced background ticked and 16-bit colour, entry 0.
  EXPECT_EQ(dlg.Control(IDC_ORIGINAL_MODE).m_Checked, 0);
  EXPECT_EQ(dlg.Control(IDC_WINDOWED).m_Checked, 0);
  EXPECT_EQ(dlg.Control(IDC_ENHANCED_BACKGROUND).m_Checked, 1);
  EXPECT_EQ(dlg.Control(IDC_COLOR_DEPTH).m_Selected, 0);
}

TEST_F(ConfigDlgTest, LanguageChoiceRelabelsTheDialog) {
  WriteFile("Orvale.ini", k_FullIni);
  WriteFile("Menu/lang_German.txt", "");
  CConfigDlg& dlg = Open();
  EXPECT_EQ(dlg.Control(IDC_CFG_CANCEL).m_Text, "Cancel");
  EXPECT_EQ(dlg.Control(IDC_LANGUAGE).m_Selected, IndexOf(IDC_LANGUAGE, "English"));
  // Moves the controller away from the file's value of 1, so the checks below can tell a kept
  // selection from one read again from the ini.
  dlg.UserSelect(IDC_PLAYER1, 4);

  dlg.UserSelect(IDC_LANGUAGE, IndexOf(IDC_LANGUAGE, "French"));
  // The expected texts are Windows-1252 bytes. Some literals are cut in two because a hex escape
  // takes every hex digit that follows: in "D\xe9cor" the c would become part of the escape.
  const std::pair<int, const char*> french[] = {
      {IDC_LANGUAGE_GROUP, "Langue"},
      {IDC_CONTROLS_GROUP, "Contr\xf4les"},
      {IDC_VIDEO_GROUP, "Vid\xe9o"},
      {IDC_RESOLUTION_LABEL, "R\xe9solution :"},
      {IDC_WINDOWED, "Fen\xeatr\xe9"},
      {IDC_COLOR_DEPTH_LABEL, "Couleurs :"},
      {IDC_ORIGINAL_MODE, "Mode original"},
      {IDC_ENHANCED_BACKGROUND,
       "D\xe9"
       "cor am\xe9lior\xe9"},
      {IDC_CFG_OK, "OK"},
      {IDC_CFG_CANCEL, "Annuler"},
      {IDC_SAFE_DEFAULT,
       "Par d\xe9"
       "faut"},
  };
  // The control's number is printed on failure, since the loop's line is the same for all labels.
  for (const auto& label : french) EXPECT_EQ(dlg.Control(label.first).m_Text, label.second) << label.first;
  // The lists take the new language's items and keep their selection.
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Items.front(), "Souris");
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Items.size(), 7u);
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Selected, 4);
  EXPECT_EQ(dlg.Control(IDC_COLOR_DEPTH).m_Items.at(1), "32 bits (16 millions de couleurs)");
  EXPECT_EQ(dlg.Control(IDC_COLOR_DEPTH).m_Selected, 1);

  // German has menu texts but no label file: the English labels serve.
  dlg.UserSelect(IDC_LANGUAGE, IndexOf(IDC_LANGUAGE, "German"));
  // The dialog showed French just before, so an English text here proves that the fallback loads
  // the English file and does not leave the previous labels standing.
  EXPECT_EQ(dlg.Control(IDC_CFG_CANCEL).m_Text, "Cancel");
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Items.front(), "Mouse");
  ASSERT_EQ(dlg.OnOK(), 1);
  // German is saved although its labels were missing: what counts is the menu file that put it in
  // the list. The controller chosen before both language changes is still 4.
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nWidth=800\r\nHeight=600\r\nWindow=1\r\nBits=32\r\nOV_W=320\r\nOV_H=200\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=German\r\nUseDeluxe=1\r\n\r\n"
            "[Controller]\r\nPlayer1=4\r\n\r\n"
            "[3dEngine]\r\n1stTime=0\r\n");
}

// Only the label files go; the .txt files stay, so languages are still listed. Neither the chosen
// language nor the English fallback can supply texts, which leaves those built into the dialog.
TEST_F(ConfigDlgTest, WithoutAnyLabelFileTheDialogKeepsItsOwnTexts) {
  std::filesystem::remove(m_WorkDir + "/Menu/lang_English.cfg");
  std::filesystem::remove(m_WorkDir + "/Menu/lang_French.cfg");
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  EXPECT_EQ(dlg.Control(IDC_ENHANCED_BACKGROUND).m_Text, "Enhanced Background");
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Items.back(), "Joystick 4");
  EXPECT_EQ(dlg.Control(IDC_COLOR_DEPTH).m_Selected, 1);
}

TEST_F(ConfigDlgTest, UnlistedLanguageIsKeptOnOk) {
  WriteFile("Orvale.ini", "[Game]\r\nLanguage=Klingon\r\n");
  CConfigDlg& dlg = Open();
  // Nothing is selected, and OK then leaves the Language line alone. This differs from an ini
  // without the entry, where OK adds French.
  EXPECT_EQ(dlg.Control(IDC_LANGUAGE).m_Selected, -1);
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Game]\r\nProfile\t\t=\tDefault\r\nUseDeluxe\t=\t1\r\nLanguage=Klingon\r\n"
            "\r\n\r\n[Display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWindow\t\t=\t1\r\n\r\n\r\n"
            "[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
            "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

// The main ini only says which profile is active; every other value is read from and saved to the
// profile's file. The two name different languages, so the French label below shows which one was
// read.
TEST_F(ConfigDlgTest, ActiveProfileIsEditedInsteadOfTheMainIni) {
  const std::string mainIni = "[Game]\r\nProfile=Bob\r\nLanguage=English\r\n";
  WriteFile("Orvale.ini", mainIni);
  WriteFile("Profiles/Bob.ini", "[Display]\r\nWidth=1024\r\nHeight=768\r\n\r\n[Game]\r\nLanguage=French\r\n");
  CConfigDlg& dlg = Open();
  EXPECT_STREQ(dlg.ProfileName(), "Bob");
  EXPECT_EQ(dlg.Control(IDC_RESOLUTION).m_Selected, 4);
  EXPECT_EQ(dlg.Control(IDC_CFG_CANCEL).m_Text, "Annuler");
  dlg.UserCheck(IDC_WINDOWED, 0);
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"), mainIni);
  // Bob.ini had no Profile entry and receives its own name, not "Default".
  EXPECT_EQ(ReadFile("Profiles/Bob.ini"),
            "[Display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWindow\t\t=\t0\r\n"
            "Width=1024\r\nHeight=768\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tBob\r\nUseDeluxe\t=\t1\r\nLanguage=French\r\n"
            "\r\n\r\n[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
            "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

TEST_F(ConfigDlgTest, MissingProfileFileIsResetToDefault) {
  WriteFile("Orvale.ini", "[Game]\r\nProfile=Ghost\r\nLanguage=English\r\n");
  CConfigDlg& dlg = Open();
  // With no file for Ghost the dialog falls back to the main ini. OK corrects the Profile line
  // there in place and must not create the missing profile.
  EXPECT_STREQ(dlg.ProfileName(), "Default");
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Game]\r\nUseDeluxe\t=\t1\r\nProfile=Default\r\nLanguage=English\r\n"
            "\r\n\r\n[Display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWindow\t\t=\t1\r\n\r\n\r\n"
            "[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
            "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
  EXPECT_FALSE(Exists("Profiles/Ghost.ini"));
}

TEST_F(ConfigDlgTest, UnwritableWorkingFolderUsesTheIniOfDriveC) {
  // A folder in the way of the write test fails it as a read-only folder does
  // (ConfigDlgReadOnlyFolder below).
  std::filesystem::create_directories(m_WorkDir + "/Orvale.ini.test");
  // UseDeluxe is 0 here and 1 in the main ini, so the enhanced background's tick tells which file
  // was read. The folder under m_DataHome plays the part of drive C.
  const std::string rootIni = "[Game]\r\nLanguage=French\r\nUseDeluxe=0\r\n";
  WriteFile(m_DataHome + "/Orvale/Orvale.ini", rootIni);
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  EXPECT_STREQ(dlg.ProfileName(), "Default");
  EXPECT_EQ(dlg.Control(IDC_ENHANCED_BACKGROUND).m_Checked, 0);
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"), k_FullIni);
  EXPECT_EQ(ReadFile(m_DataHome + "/Orvale/Orvale.ini"), k_DriveCIniAfterOk);
}

TEST_F(ConfigDlgTest, UnwritableWorkingFolderWithoutDriveCIniKeepsTheMainIni) {
  std::filesystem::create_directories(m_WorkDir + "/Orvale.ini.test");
  WriteFile("Orvale.ini", k_FullIni);
  CConfigDlg& dlg = Open();
  // Entry 3 is the 800 x 600 of the main ini. Failing the write test is not enough to leave that
  // file: an ini on drive C must exist too, and none is created for the purpose.
  EXPECT_EQ(dlg.Control(IDC_RESOLUTION).m_Selected, 3);
  ASSERT_EQ(dlg.OnOK(), 1);
  EXPECT_NE(ReadFile("Orvale.ini"), k_FullIni);
  EXPECT_FALSE(Exists(m_DataHome + "/Orvale/Orvale.ini"));
}

// A working folder the player cannot write, as an unprivileged user sees it.
class ConfigDlgReadOnlyFolder : public ConfigDlgTest {
 protected:
  // The folder for drive C is created here, while the test still has its full rights. Both folders
  // must be open to the child, which runs without them.
  void SetUp() override {
    ConfigDlgTest::SetUp();
    std::filesystem::create_directories(m_DataHome + "/Orvale");
    MakeReachable(m_WorkDir);
    MakeReachable(m_DataHome + "/Orvale");
  }
  void TearDown() override {
    // Restores the rights even when a test stops early; files cannot be removed from a folder
    // without write permission.
    chmod(m_WorkDir.c_str(), 0777);
    ConfigDlgTest::TearDown();
  }
  // Opens the dialog and presses OK in a child that cannot write the working
  // folder: 10 + OK's result, or 1 when the profile is not the default one.
  int OkAsThePlayer() {
    // 0555 lets the child list and enter the folder but not create, rename or delete anything in
    // it. A file already there with 0666 can still be opened and rewritten.
    chmod(m_WorkDir.c_str(), 0555);
    SChildLimits limits;
    limits.m_Unprivileged = true;
    // The dialog lives in the child, so the parent learns about it only through this number and
    // the files. Adding 10 keeps the results apart: 11 is a successful save, 10 a failed one and 1
    // the wrong profile.
    const int result = RunInChild(limits, [this] {
      CConfigDlg& dlg = Open();
      if (std::string(dlg.ProfileName()) != "Default") return 1;
      return 10 + dlg.OnOK();
    });
    chmod(m_WorkDir.c_str(), 0777);
    return result;
  }
};

TEST_F(ConfigDlgReadOnlyFolder, TheIniOfDriveCIsEdited) {
  const std::string rootIni = "[Game]\r\nLanguage=French\r\nUseDeluxe=0\r\n";
  WriteFile(m_DataHome + "/Orvale/Orvale.ini", rootIni);
  // The test process created the file, so another user needs this permission to write to it.
  chmod((m_DataHome + "/Orvale/Orvale.ini").c_str(), 0666);
  WriteFile("Orvale.ini", k_FullIni);
  chmod((m_WorkDir + "/Orvale.ini").c_str(), 0666);
  EXPECT_EQ(OkAsThePlayer(), 11);
  EXPECT_EQ(ReadFile("Orvale.ini"), k_FullIni);
  EXPECT_EQ(ReadFile(m_DataHome + "/Orvale/Orvale.ini"), k_DriveCIniAfterOk);
  EXPECT_FALSE(Exists("Orvale.ini.test"));
}

TEST_F(ConfigDlgReadOnlyFolder, WithoutTheIniOfDriveCTheMainIniIsRewrittenInPlace) {
  WriteFile("Orvale.ini", "[Display]\r\nWidth=700\r\nHeight=500\r\n");
  chmod((m_WorkDir + "/Orvale.ini").c_str(), 0666);
  EXPECT_EQ(OkAsThePlayer(), 11);
  // No new file can be made beside the ini, so it has to be rewritten itself. The content is the
  // same as a normal save would give.
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nBits\t\t=\t16\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWindow\t\t=\t1\r\n"
            "Width=700\r\nHeight=500\r\n"
            "\r\n\r\n[Game]\r\nLanguage\t=\tFrench\r\nProfile\t\t=\tDefault\r\nUseDeluxe\t=\t1\r\n\r\n\r\n"
            "[Controller]\r\nPlayer1\t\t=\t1\r\n\r\n\r\n"
            "[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
  EXPECT_FALSE(Exists("Orvale.ini.test"));
  EXPECT_FALSE(Exists("Orvale.ini.saving"));
}

TEST_F(ConfigDlgReadOnlyFolder, WithoutAnyIniTheSaveFails) {
  // Capturing starts before the child does, so the child inherits the redirected output and its
  // warning ends up in the log.
  testing::internal::CaptureStdout();
  // 10 means the dialog opened with the default profile and OK returned 0: there was no ini to
  // rewrite and none could be created.
  EXPECT_EQ(OkAsThePlayer(), 10);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Warning: can't create 'Orvale.ini' (read only file ?)\n"), std::string::npos) << log;
  EXPECT_FALSE(Exists("Orvale.ini"));
}

TEST_F(ConfigDlgTest, WriteTestLeavesNoFileBehind) {
  WriteFile("Orvale.ini", k_FullIni);
  Open();
  EXPECT_FALSE(Exists("Orvale.ini.test"));
}

TEST_F(ConfigDlgTest, IniThatCannotBeSavedReportsFailure) {
  std::filesystem::create_directories(m_WorkDir + "/Orvale.ini");
  CConfigDlg& dlg = Open();
  // A folder in the ini's place reads as an empty ini, hence the default resolution, entry 1. The
  // save must fail and leave the folder as it was.
  EXPECT_EQ(dlg.Control(IDC_RESOLUTION).m_Selected, 1);
  EXPECT_EQ(dlg.OnOK(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(m_WorkDir + "/Orvale.ini"));
}

TEST_F(ConfigDlgTest, LanguagesComeFromDiskAndPaks) {
  // The menu file comes back in lower case, and Pak01 also holds one for English. The two differ
  // only in case and must give a single list item.
  std::filesystem::remove(m_WorkDir + "/Menu/lang_English.txt");
  WriteFile("Menu/lang_english.txt", "");
  WriteFile("Menu/lang_Zulu.txt", "");
  // A folder with a fitting name is not a language and must stay out of the list.
  std::filesystem::create_directories(m_WorkDir + "/Menu/lang_Folder.txt");
  std::string german = Shipped("lang_English.cfg");
  // The 8 characters replaced are Cancel with its two quotes. A single word can stand without
  // quotes in a label file.
  german.replace(german.find("\"Cancel\""), 8, "Abbrechen");
  WriteFile("Data/Pak01.Pak", MakePak({{"Menu/lang_German.txt", ""}, {"Menu/lang_English.txt", ""}}));
  // German's menu file is in one Pak and its labels in another, under a name of different case.
  // The lookup has to search both archives and ignore case.
  WriteFile("Data/Pak02.Pak", MakePak({{"Menu/lang_german.cfg", german}}));
  WriteFile("Orvale.ini", "[Game]\r\nLanguage=german\r\n");
  CConfigDlg& dlg = Open();
  const std::vector<std::string> expected = {"English", "French", "German", "Zulu"};
  EXPECT_EQ(dlg.Control(IDC_LANGUAGE).m_Items, expected);
  // "german" in the ini finds "German", third in the sorted list.
  EXPECT_EQ(dlg.Control(IDC_LANGUAGE).m_Selected, 2);
  EXPECT_EQ(dlg.Control(IDC_CFG_CANCEL).m_Text, "Abbrechen");
}

TEST_F(ConfigDlgTest, LanguageNamesKeepTheirOwnBytes) {
  // On disk the names are UTF-8; inside the program and in the ini, Windows-1252.
  WriteFile(
      "Menu/lang_Fran\xc3\xa7"
      "ais.txt",
      "");
  std::string labels = Shipped("lang_French.cfg");
  // The 9 characters are Annuler and its quotes. The new text keeps quotes because it contains a
  // space, and its last byte checks that label texts are not converted.
  labels.replace(labels.find("\"Annuler\""), 9, "\"Quitter \xe7\"");
  WriteFile(
      "Menu/lang_Fran\xc3\xa7"
      "ais.cfg",
      labels);
  WriteFile("Orvale.ini",
            "[Game]\r\nLanguage=fran\xe7"
            "ais\r\n");
  CConfigDlg& dlg = Open();
  const SDlgControl& languages = dlg.Control(IDC_LANGUAGE);
  // Asserted because the selection is used as an index next, and -1 would read outside the list.
  ASSERT_GE(languages.m_Selected, 0);
  EXPECT_EQ(languages.m_Items[languages.m_Selected],
            "Fran\xe7"
            "ais");
  EXPECT_EQ(dlg.Control(IDC_CFG_CANCEL).m_Text, "Quitter \xe7");
  ASSERT_EQ(dlg.OnOK(), 1);
  // The ini began with a small f; OK writes the name as the list spells it, still as the single
  // byte E7 and not the two UTF-8 bytes of the file name.
  EXPECT_NE(ReadFile("Orvale.ini")
                .find("Language=Fran\xe7"
                      "ais\r\n"),
            std::string::npos);
}

// m_Name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct SLabelCase {
  const char* m_Name;
  const char* m_Blocks;  // what follows the eleven label lines
  std::vector<std::string> m_Controls;
  std::vector<std::string> m_Depths;
};

class LabelFile : public ConfigDlgTest, public ::testing::WithParamInterface<SLabelCase> {};

TEST_P(LabelFile, FillsTheLists) {
  const SLabelCase& c = GetParam();
  WriteFile("Menu/lang_Test.txt", "");
  WriteFile("Menu/lang_Test.cfg",
            std::string("L1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7\r\nL8\r\n\"O K\" rest\r\nL10\r\nL11\r\n") + c.m_Blocks);
  WriteFile("Orvale.ini", "[Game]\r\nLanguage=Test\r\n[Controller]\r\nPlayer1=5\r\n");
  CConfigDlg& dlg = Open();
  // The ninth label line belongs to OK. A quoted text ends at its closing quote, so "rest" is
  // dropped; the eleventh line, without quotes, is taken whole.
  EXPECT_EQ(dlg.Control(IDC_CFG_OK).m_Text, "O K");
  EXPECT_EQ(dlg.Control(IDC_SAFE_DEFAULT).m_Text, "L11");
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Items, c.m_Controls);
  EXPECT_EQ(dlg.Control(IDC_COLOR_DEPTH).m_Items, c.m_Depths);
  ASSERT_EQ(dlg.OnOK(), 1);
  // No list here holds a sixth entry, so no controller is chosen and Player1 keeps its value.
  EXPECT_EQ(dlg.Control(IDC_PLAYER1).m_Selected, -1);
  EXPECT_NE(ReadFile("Orvale.ini").find("[Controller]\r\nPlayer1=5\r\n"), std::string::npos);
}

// Blank lines, comments and lines outside the braces are skipped, and a slash in an item turns
// into a backslash. An item with no line end after it is lost, so "32 bits" is missing from the
// fourth case. An empty block empties the colour list, while a file with no blocks at all leaves
// the dialog's own colour items.
INSTANTIATE_TEST_SUITE_P(
    Table, LabelFile,
    ::testing::Values(
        SLabelCase{"Plain",
                   "{\r\nMouse\r\n\"Key board\"\r\n}\r\n{\r\n\"16 bits\"\r\n\"32 bits\"\r\n}\r\n",
                   {"Mouse", "Key board"},
                   {"16 bits", "32 bits"}},
        SLabelCase{"LinesBeforeTheBlocksAndBlankLines",
                   "note\r\n\r\n  {\r\nMouse\r\n\r\n// a comment\r\n\tPad\r\n}\r\nnote\r\n{\r\n16\r\n}\r\n",
                   {"Mouse", "Pad"},
                   {"16"}},
        SLabelCase{"SlashReadAsBackslash", "{\r\nJoy/Pad\r\n}\r\n{\r\n}\r\n", {"Joy\\Pad"}, {}},
        SLabelCase{
            "TextEndsAfterTheLastItem", "{\r\nMouse\r\n}\r\n{\r\n\"16 bits\"\r\n\"32 bits\"", {"Mouse"}, {"16 bits"}},
        SLabelCase{"NoBlocks", "", {}, {"16 bits (65'536)", "32 bits (16 millions)"}}),
    [](const ::testing::TestParamInfo<SLabelCase>& info) { return std::string(info.param.m_Name); });

// Bytes from A0 up keep their value as code points: E9 becomes C3 A9. Those from 80 to 9F have
// their own table, so 80 is the euro sign with three bytes, while 81 and 8D, which have no
// character there, pass through as code points of the same value.
TEST(Cp1252ToUtf8, ConvertsEveryByteOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"Plain text", "Plain text"},
      {"Vid\xe9o", "Vid\xc3\xa9o"},
      {"\x80 \x99 \x9f", "\xe2\x82\xac \xe2\x84\xa2 \xc5\xb8"},
      {"\x81\x8d", "\xc2\x81\xc2\x8d"},
      {"\xff", "\xc3\xbf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.first), c.second) << c.first;
}

}  // namespace
