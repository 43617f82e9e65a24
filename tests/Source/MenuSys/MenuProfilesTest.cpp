// Profiles and the file commands on a temporary game folder: switching,
// cycling, deleting, numbered entries, the version-check limit, demo renaming,
// collected profile entries and opening documents.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "KelString.h"
#include "MenuAction.h"
#include "MenuProfiles.h"
#include "MenuRuntime.h"
#include "MenuTestEnv.h"

namespace {

// Runs the profile and file commands on real files in a temporary game folder and checks what they
// leave on disk, in g_MainIni and in g_ProfileFolder. SetUp starts from the Default profile; a
// test then writes the wanted name into the Profile entry and calls SwitchProfile, which takes it
// from there. A switch changes the file behind g_MainIni, so the tests read values through that
// global again afterwards. MakeAction builds the parameters a menu command would receive, and a
// derived fixture replaces the program that opens documents with a script that records its
// arguments.
class MenuProfiles : public CMenuTestEnv {
 protected:
  void SetUp() override {
    CMenuTestEnv::SetUp();
    Strncpy(g_IniName, "Orvale.Ini", sizeof g_IniName);
    Strncpy(g_ProfileFolder, "Profiles\\Default", sizeof g_ProfileFolder);
    // Tests make folders inside this one, and mkdir creates a single level at a time.
    mkdir("Profiles", 0777);
  }
  void TearDown() override {
    g_IniName[0] = 0;
    g_ProfileFolder[0] = 0;
    // -1 means that no demo waits to be renamed; a number left here would make a later
    // SaveLastDemo act.
    g_CurrentDemoNumber = -1;
    CMenuTestEnv::TearDown();
  }
  // The tests rely on these values: Width 800 is what must come back on the return to the main
  // ini, and Height is left out so that a test can create it.
  std::string IniLines() const override {
    return "[Game]\nProfile = Default\nProfileStartUp = 1\n[Display]\nWidth = 800\n";
  }
  // A value cfg bound to section/key of the main ini, with text parameters.
  static SMenuAction MakeAction(int code, const std::vector<const char*>& params, int flags = 0) {
    SMenuAction action;
    action.m_Code = code;
    action.m_Flags = flags;
    action.m_Value = NewCfg(static_cast<int>(params.size()));
    int n = 0;
    // The position in the list becomes the parameter index. For GetIniInfo these are 0 for the
    // start of the file name, 1 for the section and entry to read, and 2 for the section to write
    // to.
    for (const char* text : params) action.m_Value->SetString(text, n++, 1);
    return action;
  }
  // The question mark tells a missing entry apart from a profile name.
  static std::string Profile() { return g_MainIni->GetStringPtr("Game", "Profile", "?"); }
};

TEST_F(MenuProfiles, SwitchingToTheActiveProfileChangesNothing) {
  const std::string before = ReadFile("Orvale.Ini");
  g_MainIni->SetNumber("Display", "Width", 1024);  // unsaved: a switch would save it
  CKelIni* ini = g_MainIni;
  // Differs from the active profile only in case and so counts as the same one; 0 means that no
  // switch took place.
  g_MainIni->SetString("Game", "Profile", "default");
  EXPECT_EQ(m_Manager->SwitchProfile(0), 0);
  EXPECT_EQ(g_MainIni, ini);
  EXPECT_EQ(ReadFile("Orvale.Ini"), before);
  EXPECT_STREQ(g_ProfileFolder, "Profiles\\Default");
}

TEST_F(MenuProfiles, ANewProfileStartsAsACopyAndTheMainIniRemembersIt) {
  g_MainIni->SetNumber("Display", "Width", 1024);
  g_MainIni->SetString("Game", "Profile", "Anna");
  // 1 means the profile was new and has been made from the current settings; a switch to an
  // existing file gives 2. The unsaved Width of 1024 goes into both files, so the old ini is saved
  // on the way.
  EXPECT_EQ(m_Manager->SwitchProfile(0), 1);
  EXPECT_STREQ(g_ProfileFolder, "Profiles\\Anna");
  ASSERT_TRUE(Exists("Profiles/Anna.ini"));
  EXPECT_EQ(IniValue("Profiles/Anna.ini", "Width"), "1024");
  EXPECT_EQ(IniValue("Profiles/Anna.ini", "Profile"), "Anna");
  EXPECT_STREQ(g_MainIni->GetStringPtr("Game", "Profile", ""), "Anna");
  EXPECT_STREQ(g_MainIni->GetStringPtr("Hiscore", "Last", ""), "Anna");
  // From here on Save writes to the profile's file, while the main ini on disk only remembers
  // which profile was active.
  EXPECT_STREQ(g_MainIni->m_Name, "Profiles\\Anna.ini");
  EXPECT_EQ(IniValue("Orvale.Ini", "Profile"), "Anna");
  // The main ini keeps its own settings from before the switch.
  EXPECT_EQ(IniValue("Orvale.Ini", "Width"), "1024");
  EXPECT_EQ(g_MainIni->GetInt("Display", "Width", 0), 1024);
}

TEST_F(MenuProfiles, AnExistingProfileIsLoadedAndEverythingBoundFollows) {
  WriteFile("Profiles/Bob.ini", "[Game]\nProfile = Bob\n[Display]\nWidth = 1280\n");
  CCfg* width = NewCfg(0);
  // The cfg holds a pointer to an entry of the ini in use. After a switch it has to point to the
  // entry of the same name in the new profile, or it would still work on the old settings.
  width->m_Entry = GetOrCreateIniEntry("Width", "Display", 0);
  CCfg* height = NewCfg(0);  // missing from Bob's file: made there with the old number
  height->m_Entry = GetOrCreateIniEntry("Height", "Display", 600);
  CCfg* reference = NewCfg(1);
  CParam* param = reference->GetParam(0);
  CCfg* target = NewCfg(0);
  target->m_Entry = GetOrCreateIniEntry("Width", "Display", 0);
  // This parameter refers to another cfg, whose entry must be bound again as well.
  param->m_Type = PARAM_REFERENCE;
  param->m_Value.m_Cfg = target;
  CGameSys::CIniEntry* tracked = TrackIniEntry("Game", "Tracked", 5);
  // A section marked this way stays out of the files but is carried in memory from one profile to
  // the next.
  g_MainIni->SetSectionNoSave("Session", 1, 1);
  g_MainIni->SetString("Session", "Chat", "hello");
  // Bob's file has no ProfileStartUp, so the 3 found after the switch can only come from the ini
  // that was left.
  g_MainIni->SetNumber("Game", "ProfileStartUp", 3);

  g_MainIni->SetString("Game", "Profile", "Bob");
  EXPECT_EQ(m_Manager->SwitchProfile(0), 2);
  EXPECT_STREQ(g_ProfileFolder, "Profiles\\Bob");
  EXPECT_EQ(width->m_Entry, g_MainIni->FindEntry("Display", "Width"));
  EXPECT_EQ(width->GetNumber(PARAM_ENTRY), 1280.0f);
  EXPECT_EQ(height->m_Entry, g_MainIni->FindEntry("Display", "Height"));
  EXPECT_EQ(height->GetNumber(PARAM_ENTRY), 600.0f);
  EXPECT_EQ(target->m_Entry, width->m_Entry);
  EXPECT_EQ(tracked->m_Entry, g_MainIni->FindEntry("Game", "Tracked"));
  EXPECT_STREQ(g_MainIni->GetStringPtr("Session", "Chat", ""), "hello");
  EXPECT_EQ(g_MainIni->GetInt("Game", "ProfileStartUp", 0), 3);
  EXPECT_EQ(Profile(), "Bob");
  EXPECT_STREQ(g_MainIni->GetStringPtr("Hiscore", "Last", ""), "Bob");

  // Back to the main ini: read again from its file, which names Bob no more.
  g_MainIni->SetString("Game", "Profile", "Default");
  // The main ini counts as an existing profile, hence 2 again. Width goes from Bob's 1280 back to
  // 800, and Bob's file keeps its own number.
  EXPECT_EQ(m_Manager->SwitchProfile(0), 2);
  EXPECT_EQ(width->GetNumber(PARAM_ENTRY), 800.0f);
  EXPECT_EQ(IniValue("Profiles/Bob.ini", "Width"), "1280");
  EXPECT_STREQ(g_MainIni->GetStringPtr("Session", "Chat", ""), "hello");
  g_MainIni->Save();
  EXPECT_EQ(IniValue("Orvale.Ini", "Profile"), "Default");
  EXPECT_EQ(IniValue("Orvale.Ini", "Chat"), "");  // never saved
}

TEST_F(MenuProfiles, UnsafeProfileNamesAreRefusedAndForgotten) {
  // A real file outside the profile folder, so that following "..\Secret" would find something to
  // load and change.
  WriteFile("Secret.ini", "[Game]\nProfile = x\n");
  // Names made of dots, names with a separator or a drive colon, and one too long for the folder
  // path.
  for (const char* name : {"..", ".", "...", "..\\Secret", "a/b", "C:x",
                           "A name far too long to fit into the profile folder path at all"}) {
    g_MainIni->SetString("Game", "Profile", name);
    const std::string log = CaptureLog([&] { EXPECT_EQ(m_Manager->SwitchProfile(0), 0) << name; });
    EXPECT_NE(log.find("Warning"), std::string::npos) << name;
    EXPECT_STREQ(g_ProfileFolder, "Profiles\\Default");
    // The refused name is also replaced in the ini, so it is not saved or tried again.
    EXPECT_EQ(Profile(), "Default");
  }
  // The file name that ".." with ".ini" behind it would give.
  EXPECT_FALSE(Exists("Profiles/...ini"));
  EXPECT_EQ(IniValue("Secret.ini", "Profile"), "x");
}

TEST_F(MenuProfiles, CyclingGoesThroughDefaultThenTheFilesInOrder) {
  WriteFile("Profiles/Bob.ini", "");
  // The extension matches in any case, and the order ignores case too, which puts anna before Bob.
  WriteFile("Profiles/anna.INI", "");
  mkdir("Profiles/Carl.ini", 0777);  // a folder is no profile
  // The circle is Default, anna, Bob. Step 0 gives the matching file in the file's own spelling,
  // or the first file if none matches. A name without a file moves on from the place where it
  // would sort: Ann stands just before anna, and Zed after Bob.
  const struct {
    const char* m_Current;
    int m_Step;
    const char* m_Expected;
  } k_Cases[] = {
      {"Default", 1, "anna"}, {"anna", 1, "Bob"},      {"Bob", 1, "Default"},  {"Default", -1, "Bob"},
      {"Bob", -1, "anna"},    {"anna", -1, "Default"}, {"Default", 0, "anna"}, {"bob", 0, "Bob"},
      {"Missing", 0, "anna"}, {"Ann", 1, "anna"},      {"Zed", -1, "Bob"},
  };
  for (const auto& c : k_Cases)
    EXPECT_STREQ(CycleFileName("Profiles\\*.ini", c.m_Current, c.m_Step, "Default"), c.m_Expected)
        << c.m_Current << " " << c.m_Step;
  // Without a first name the ends wrap.
  EXPECT_STREQ(CycleFileName("Profiles\\*.ini", "Bob", 1, nullptr), "anna");
  EXPECT_STREQ(CycleFileName("Profiles\\*.ini", "anna", -1, nullptr), "Bob");
  // No demo files: the value stays.
  EXPECT_STREQ(CycleFileName("Demos\\*.dmo", "Run 3", 1, nullptr), "Run 3");
  EXPECT_STREQ(CycleFileName("Demos\\*.dmo", "Run 3", -1, nullptr), "Run 3");
}

TEST_F(MenuProfiles, NumberedEntriesAddDigitByDigitAndRefuseACarry) {
  // The digits at the end of the key are a fixed field to which the number is added place by
  // place: 05 and 3 give 08. 09 and 1 would need a carry, 123 has more digits than the field, and
  // Name has no field at all, so these are refused, as is a negative number.
  const struct {
    const char* m_Key;
    int m_Number;
    const char* m_Written;  // null: refused
  } k_Cases[] = {
      {"Name00", 12, "Name12"}, {"Name00", 0, "Name00"}, {"Name05", 3, "Name08"},  {"Slot0", 7, "Slot7"},
      {"Name09", 1, nullptr},   {"Name", 3, nullptr},    {"Name00", 123, nullptr}, {"Name00", -1, nullptr},
  };
  for (const auto& c : k_Cases) {
    // The entry serves as the pattern: its section and key decide where the numbered value is
    // written.
    g_MainIni->SetString("List", c.m_Key, "");
    CKelIni::SEntry* entry = g_MainIni->FindEntry("List", c.m_Key);
    ASSERT_TRUE(entry);
    int written = -1;
    const std::string log = CaptureLog([&] { written = WriteNumberedEntry(c.m_Number, entry, "x"); });
    if (c.m_Written) {
      EXPECT_NE(written, 0) << c.m_Key << " " << c.m_Number;
      EXPECT_STREQ(g_MainIni->GetStringPtr("List", c.m_Written, ""), "x") << c.m_Key << " " << c.m_Number;
    } else {
      EXPECT_EQ(written, 0) << c.m_Key << " " << c.m_Number;
      EXPECT_NE(log.find("Warning"), std::string::npos) << c.m_Key << " " << c.m_Number;
    }
  }
  EXPECT_EQ(g_MainIni->FindEntry("List", "Name10"), nullptr);  // 09 + 1 carried nowhere
}

TEST_F(MenuProfiles, SubMenusAreEnteredAgainUnlessMarked) {
  CMenu outer, inner;
  SMenuItem outerItems[2], innerItems[1];
  outer.m_Items = outerItems;
  outer.m_NumItems = 2;
  inner.m_Items = innerItems;
  inner.m_NumItems = 1;
  SMenuItem* all[] = {&outerItems[0], &outerItems[1], &innerItems[0]};
  // Each item starts with the number 5 and an offset of 2 in parameter 3, which GetNumber adds up
  // to 7. A reset has to clear both, or the offset would still show.
  for (SMenuItem* item : all) {
    item->m_Type = ITEM_SUB_MENU;
    item->m_Values = NewCfg(4);
    item->m_Values->SetNumber(5, 3);
    item->m_Values->GetParam(3)->m_Offset = 2;
  }
  outerItems[0].m_Submenu = &inner;
  // The marked item is passed over and keeps its 7.
  outerItems[1].m_Flags |= ITEM_NO_SUBMENU_RESET;
  innerItems[0].m_Submenu = &outer;  // a loop of embeddings ends
  // outer holds inner and inner holds outer, so a walk that didn't notice menus already visited
  // would not return.
  ResetSubMenus(&outer);
  EXPECT_EQ(outerItems[0].m_Values->GetNumber(3), 0.0f);
  EXPECT_EQ(outerItems[0].m_Values->GetParam(3)->m_Offset, 0.0f);
  EXPECT_EQ(innerItems[0].m_Values->GetNumber(3), 0.0f);
  EXPECT_EQ(outerItems[1].m_Values->GetNumber(3), 7.0f);
  for (SMenuItem* item : all) item->m_Submenu = nullptr;
  outer.m_Items = inner.m_Items = nullptr;  // the arrays are the test's
}

TEST_F(MenuProfiles, TheVersionCheckIsDueOnceAWeek) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Six days ago is too early and gives 0; seven days ago is due and gives -1. In the first days
  // of January the stored number is negative, for example 1 - 6 = -5 on the second, but the
  // distance is still 6.
  g_MainIni->SetNumber("Menu", "LastVersionCheck", local.tm_yday - 6);
  EXPECT_EQ(CheckNewBuild(0), 0);
  EXPECT_EQ(g_MainIni->GetDouble("NW_Intern", "VersionChecked", 0), 0.0);
  // With 1 the check is made although it isn't due.
  EXPECT_EQ(CheckNewBuild(1), -1);
  EXPECT_EQ(g_MainIni->GetDouble("NW_Intern", "VersionChecked", 0), 1.0);
  // Cleared so that the 1 found below comes from the unforced call and not from the forced one
  // before.
  g_MainIni->SetNumber("NW_Intern", "VersionChecked", 0);
  g_MainIni->SetNumber("Menu", "LastVersionCheck", local.tm_yday - 7);
  EXPECT_EQ(CheckNewBuild(0), -1);
  EXPECT_EQ(g_MainIni->GetDouble("NW_Intern", "VersionChecked", 0), 1.0);
  // The command reads the day of the check and never writes it.
  EXPECT_EQ(g_MainIni->GetInt("Menu", "LastVersionCheck", 0), local.tm_yday - 7);
}

TEST_F(MenuProfiles, DeletingTheActiveProfileLeavesItFirst) {
  g_MainIni->SetString("Game", "Profile", "Anna");
  // Asserted, because the rest of the test means nothing unless Anna is the active profile.
  ASSERT_EQ(m_Manager->SwitchProfile(0), 1);
  WriteFile("Profiles/Anna/Save1.ini", "x");
  WriteFile("Profiles/Anna/Demo.dmo", "x");
  // The command clears this flag when it refuses or fails and leaves it alone on success.
  int sound = 1;
  DeleteProfile("Anna", sound);
  EXPECT_EQ(sound, 1);
  EXPECT_FALSE(Exists("Profiles/Anna"));
  EXPECT_FALSE(Exists("Profiles/Anna.ini"));
  EXPECT_STREQ(g_ProfileFolder, "Profiles\\Default");
  EXPECT_EQ(Profile(), "Default");
  // If g_MainIni still belonged to Anna's file, this save would bring the deleted file back.
  g_MainIni->Save();
  EXPECT_FALSE(Exists("Profiles/Anna.ini"));
  EXPECT_EQ(IniValue("Orvale.Ini", "Profile"), "Default");
}

TEST_F(MenuProfiles, DeletingAnotherProfileRemovesOnlyIts) {
  WriteFile("Profiles/Bob.ini", "[Game]\nProfile = Bob\n");
  WriteFile("Profiles/Bob/Save1.ini", "x");
  WriteFile("Profiles/Anna.ini", "[Game]\nProfile = Anna\n");
  int sound = 1;
  // The name is matched without case, so "bob" removes both the file and the folder of Bob.
  DeleteProfile("bob", sound);
  EXPECT_FALSE(Exists("Profiles/Bob"));
  EXPECT_FALSE(Exists("Profiles/Bob.ini"));
  EXPECT_TRUE(Exists("Profiles/Anna.ini"));
  EXPECT_STREQ(g_ProfileFolder, "Profiles\\Default");
}

TEST_F(MenuProfiles, DeletingRefusesNamesThatLeaveTheProfiles) {
  WriteFile("Profiles/Anna.ini", "x");
  WriteFile("Keep.ini", "x");
  // Keep exists inside and outside the folder, so a name cut down to its last part would delete
  // one of them and show up below.
  WriteFile("Profiles/Keep.ini", "x");
  // Default is refused in any case of letters, since it stands for the main ini and not for a file
  // among the profiles.
  for (const char* name : {"..", ".", "", "Default", "DEFAULT", "..\\Keep", "Anna/..", "C:Keep"}) {
    int sound = 1;
    const std::string log = CaptureLog([&] { DeleteProfile(name, sound); });
    EXPECT_EQ(sound, 0) << name;
    EXPECT_NE(log.find("Warning"), std::string::npos) << name;
  }
  EXPECT_TRUE(Exists("Profiles/Anna.ini"));
  EXPECT_TRUE(Exists("Profiles/Keep.ini"));
  EXPECT_TRUE(Exists("Keep.ini"));
  EXPECT_TRUE(Exists("Orvale.Ini"));
}

TEST_F(MenuProfiles, AFailedRemoveWarnsAndRefuses) {
  WriteFile("Profiles/Bob.ini", "x");
  // Only files directly in the profile's folder are deleted. The folder inside remains, so
  // removing Profiles/Bob fails.
  WriteFile("Profiles/Bob/Locked/inner.txt", "x");  // a folder inside: the folder stays
  int sound = 1;
  const std::string log = CaptureLog([&] { DeleteProfile("Bob", sound); });
  EXPECT_EQ(sound, 0);
  EXPECT_NE(log.find("Warning: can't remove folder 'Profiles\\Bob'"), std::string::npos) << log;
  // The deletion is not undone on failure: the profile's ini is gone although the command reports
  // a refusal.
  EXPECT_FALSE(Exists("Profiles/Bob.ini"));
}

TEST_F(MenuProfiles, TheLastDemoIsRenamedForTheProfileWithoutReplacing) {
  Strncpy(g_ProfileFolder, "Profiles\\Anna", sizeof g_ProfileFolder);
  WriteFile("Demos/LastGame.dmo", "new");
  // The new name is the last part of the profile folder and the number in three digits, so 7 gives
  // Anna_007.
  g_CurrentDemoNumber = 7;
  int sound = 1;
  SaveLastDemo(sound);
  EXPECT_EQ(ReadFile("Demos/Anna_007.dmo"), "new");
  EXPECT_FALSE(Exists("Demos/LastGame.dmo"));
  EXPECT_EQ(g_CurrentDemoNumber, -1);
  EXPECT_EQ(sound, 1);

  // The number went back to -1 with the first rename, so this call does nothing and doesn't count
  // as a failure.
  SaveLastDemo(sound);  // nothing to rename
  EXPECT_EQ(sound, 1);

  WriteFile("Demos/LastGame.dmo", "newer");
  // The same number again leads to a name already taken: both files must stay as they are and the
  // command refuses.
  g_CurrentDemoNumber = 7;
  const std::string log = CaptureLog([&] { SaveLastDemo(sound); });
  EXPECT_EQ(sound, 0);
  EXPECT_NE(log.find("Warning"), std::string::npos);
  EXPECT_EQ(ReadFile("Demos/Anna_007.dmo"), "new");
  EXPECT_EQ(ReadFile("Demos/LastGame.dmo"), "newer");
}

TEST_F(MenuProfiles, ProfileFilesHandTheirEntriesToNumberedKeys) {
  Strncpy(g_ProfileFolder, "Profiles\\Anna", sizeof g_ProfileFolder);
  SMenuAction action = MakeAction(ACT_GET_INI_INFO, {"Save", "\\Player\\Name", "Slots"});
  CaptureLog([&] { GetIniInfo(nullptr, &action); });
  EXPECT_TRUE(Exists("Profiles/Anna"));  // made when missing
  // Ten keys are written, one for each digit, and -1 marks a digit without a usable file.
  for (char digit = '0'; digit <= '9'; ++digit)
    EXPECT_EQ(g_MainIni->GetDouble("Slots", (std::string("Save") + digit).c_str(), 0), -1.0);

  WriteFile("Profiles/Anna/Save1.ini", "[Player]\nName = Zoe\n");
  WriteFile("Profiles/Anna/Save3.ini", "[Player]\nLevel = 4\n");
  WriteFile("Profiles/Anna/Other2.ini", "[Player]\nName = Max\n");
  // An old value from an earlier run must not survive when its file is missing.
  g_MainIni->SetString("Slots", "Save2", "stale");
  GetIniInfo(nullptr, &action);
  EXPECT_STREQ(g_MainIni->GetStringPtr("Slots", "Save1", ""), "Zoe");
  EXPECT_EQ(g_MainIni->GetDouble("Slots", "Save2", 0), -1.0);
  // Save3.ini exists but has no Name in it, which counts the same as no file.
  EXPECT_EQ(g_MainIni->GetDouble("Slots", "Save3", 0), -1.0);

  // The section and entry must begin with a separator; "Player" alone can't be split into the two.
  SMenuAction bad = MakeAction(ACT_GET_INI_INFO, {"Save", "Player", "Slots"});
  const std::string log = CaptureLog([&] { GetIniInfo(nullptr, &bad); });
  EXPECT_NE(log.find("Warning: bad format 'Player' for /Section/Entry in e_GetIniInfo in Item 'Test/1/'"),
            std::string::npos)
      << log;

  // The start of the file name may not lead out of the profile's folder.
  SMenuAction unsafe = MakeAction(ACT_GET_INI_INFO, {"..\\Save", "\\Player\\Name", "Slots"});
  const std::string refused = CaptureLog([&] { GetIniInfo(nullptr, &unsafe); });
  EXPECT_NE(refused.find("Warning"), std::string::npos);
}

// Puts a shell script in place of the system's opener through an environment variable, so the
// tests see which arguments would be opened without starting a program.
class MenuSysOpen : public MenuProfiles {
 protected:
  void SetUp() override {
    MenuProfiles::SetUp();
    m_Record = m_Root + "/opened.txt";
    const std::string opener = m_Root + "/opener.sh";
    FILE* f = std::fopen(opener.c_str(), "wb");
    ASSERT_TRUE(f);
    // The script's printf repeats its format for each argument, so two arguments a and b give
    // "a|b|". The line is put together first and written with its newline in one go, which lets
    // Recorded count finished lines. The doubled percent signs are for fprintf.
    std::fprintf(f, "#!/bin/sh\nline=$(printf '%%s|' \"$@\")\nprintf '%%s\\n' \"$line\" >> '%s'\n", m_Record.c_str());
    std::fclose(f);
    chmod(opener.c_str(), 0755);
    setenv("ORVALE_OPENER", opener.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable would otherwise reach the
    // tests that follow.
    unsetenv("ORVALE_OPENER");
    MenuProfiles::TearDown();
  }
  std::string Recorded(int lines) const {
    std::string text;
    // The opener may still be running when SysOpen returns, so this waits for the wanted number of
    // lines, up to 500 times 10 ms or about 5 seconds. After that it returns what there is, and
    // the caller's check fails with that text.
    for (int i = 0; i < 500; ++i) {
      text = ReadFile(m_Record);
      if (std::count(text.begin(), text.end(), '\n') >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  std::string m_Record;
};

TEST_F(MenuSysOpen, PagesAddressesAndDocumentsOpenOthersAreRefused) {
  WriteFile("Help/Page.htm", "<p>x</p>");
  WriteFile("Help/Manual.pdf", "%PDF");
  WriteFile("x.desktop", "[Desktop Entry]\n");
  // This page exists and has an accepted extension, so its place outside the game folder is the
  // reason left for refusing it.
  WriteFile("../x.htm", "<p>outside</p>");
  for (const char* target : {"/bin/sh", "..\\x.htm", "file:///etc/passwd", "x.desktop"}) {
    SMenuAction action = MakeAction(ACT_SYS_OPEN, {target});
    int sound = 1;
    const std::string log = CaptureLog([&] { SysOpen(nullptr, &action, sound); });
    EXPECT_EQ(sound, 0) << target;
    EXPECT_NE(log.find("Warning: can't open"), std::string::npos) << target << ": " << log;
  }
  // Only the target reaches the opener and further parameters are dropped. A path is given in the
  // spelling found on disk, so help\manual.pdf becomes Help/Manual.pdf, and backslashes in a web
  // address turn into slashes.
  const struct {
    std::vector<const char*> m_Params;
    std::string m_Opened;
  } k_Opened[] = {
      {{"Help\\Page.htm", "ignored"}, "Help/Page.htm|"},
      {{"help\\manual.pdf", "-p", "2"}, "Help/Manual.pdf|"},
      {{"https://example.org\\a\\b"}, "https://example.org/a/b|"},
      {{"mailto:someone@example.org"}, "mailto:someone@example.org|"},
  };
  int lines = 0;
  for (const auto& c : k_Opened) {
    SMenuAction action = MakeAction(ACT_SYS_OPEN, c.m_Params);
    int sound = 1;
    const std::string log = CaptureLog([&] { SysOpen(nullptr, &action, sound); });
    EXPECT_EQ(sound, 1) << log;
    // The record grows over the whole loop, so each round waits for one line more than the last.
    const std::string record = Recorded(++lines);
    // The newline right behind the last bar makes the match fail if another argument followed the
    // target.
    EXPECT_NE(record.find(c.m_Opened + "\n"), std::string::npos) << record;
  }
}

}  // namespace
