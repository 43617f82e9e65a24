// Profiles are files made from names the player types or the scripts give,
// so every name that becomes part of a path passes IsSafeName first, and a
// path that would not fit is refused rather than cut (a cut name could be
// another profile's). A replaced main ini frees the texts its entries point
// into: everything that keeps an entry of it (values, parameters, tracked
// entries, the Apply snapshot) is bound again before the old one is deleted,
// and every name or text handed to the new one is pooled.
#include "MenuProfiles.h"

#include <fileapi.h>
#include <io.h>
#include <direct.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Controls.h"
#include "KelFile.h"
#include "KelMath.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuAction.h"
#include "MenuControls.h"
#include "MenuItem.h"
#include "MenuLanguage.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuStrings.h"
#include "MenuSys.h"
#include "MenuTextEdit.h"
#include "MenuValues.h"
#include "Mot3dInit.h"
#include "MusicChannel.h"

namespace {

const int MAX_CYCLE_NAME = 31;
const int MAX_NUMBERED_KEY = 127;
const int MAX_DELETE_FOLDER = 241;
const int MAX_SYS_OPEN_ARGUMENTS = 255;

// The selected index (1-based) of the current menu, for the warnings.
int CurrentSelection() {
  const CMenu* menu = g_MenuSys.m_CurrentMenu;
  return menu ? menu->m_SelectedIndex + 1 : 0;
}

const char* ItemName(const SMenuItem* item) { return item ? item->m_Graphics.m_Name : ""; }

// A refused command: its warning was logged; the refusal sound plays instead
// of the confirmation.
void Refused(int* sound) {
  PlayMenuSound(MENU_SOUND_REFUSED);
  if (sound) *sound = 0;
}

// A file operation that failed: the warning and the refusal sound.
void FileFailed(const char* what, const char* path, int* sound) {
  std::printf("Warning: can't %s '%s' (%s)\n", what, path, std::strerror(errno));
  Refused(sound);
}

// Text for the main ini, which keeps the pointer: pooled.
const char* Pooled(const char* text) { return InternString(text ? text : ""); }

// The name of the active profile (the last part of the profile folder).
const char* ActiveProfile() { return GetFileNamePart(static_cast<const char*>(g_ProfileFolder)); }

// The disk and Pak files (no folders) of pattern, in the order found. Taken
// whole first: work done on them may start searches of its own.
struct SFoundFile {
  std::string m_Name;
  bool m_OnDisk;
};
std::vector<SFoundFile> ListFiles(const char* pattern) {
  std::vector<SFoundFile> files;
  _finddata64i32_t record{};
  for (int cursor = FindFile(pattern, &record, 0); cursor != 0; cursor = FindFile(pattern, &record, cursor)) {
    if (record.attrib & _A_SUBDIR) continue;
    files.push_back({record.name, cursor == -1});
  }
  return files;
}

// The entry of section/key in the main ini for what was bound to entry.
CKelIni::SEntry* RebindEntry(CKelIni::SEntry* entry) {
  if (!entry || !entry->m_Section || !entry->m_Key || !entry->m_Section->m_Name || !g_MainIni) return entry;
  if (CKelIni::SEntry* found = g_MainIni->FindEntry(entry->m_Section->m_Name, entry->m_Key)) return found;
  const char* section = Pooled(entry->m_Section->m_Name);
  const char* key = section ? Pooled(entry->m_Key) : nullptr;
  if (!key) return &g_DummyEntry;  // the store is full (logged); never the freed entry
  CKelIni::SEntry* made = GetOrCreateIniEntry(key, section, entry->GetDouble());
  return made ? made : &g_DummyEntry;
}

void RebindCfg(CCfg* cfg) {
  if (cfg && cfg->m_Entry && cfg->m_Entry != &g_DummyEntry) cfg->m_Entry = RebindEntry(cfg->m_Entry);
}

// Step 5 of RestoreIniValues: the sections never saved live on in the new ini.
void CopyNoSaveSections(CKelIni* from, CKelIni* to) {
  for (CKelIni::SSection* s = from->m_FirstSection; s; s = static_cast<CKelIni::SSection*>(s->next)) {
    if (!s->m_NoSave || !s->m_Name) continue;
    const char* section = Pooled(s->m_Name);
    if (!section) continue;
    int left = s->m_NumEntries;
    for (CKelIni::SEntry* e = s->m_FirstEntry; e && left > 0; e = static_cast<CKelIni::SEntry*>(e->next), --left) {
      if (e->m_Section != s || !e->m_Key) break;
      const char* key = Pooled(e->m_Key);
      if (!key) continue;
      if (e->m_Value) {
        if (const char* text = Pooled(e->m_Value)) to->SetString(section, key, text);
      } else {
        to->SetNumber(section, key, e->m_Number);
      }
    }
    to->SetSectionNoSave(section, 1, 1);
  }
}

// The Apply snapshot keeps entries and saved text pointers of the old ini.
void RebindApplySnapshot() {
  for (int i = 0; i < g_MenuRun.m_NumApply && i < MAX_APPLY_RECORDS; ++i) {
    SApplyRecord& record = g_MenuRun.m_Apply[i];
    if (record.m_Entry) record.m_Entry = RebindEntry(record.m_Entry);
    if (record.m_SavedText) {
      const char* kept = InternString(record.m_SavedText);
      record.m_SavedText = kept ? kept : record.m_Copy;
    }
  }
}

}  // namespace

int IsSafeName(const char* name, const char* what) {
  bool safe = name && name[0] && !std::strpbrk(name, "\\/:");
  // "." names the folder itself and ".." the one above.
  if (safe && std::strspn(name, ".") == std::strlen(name)) safe = false;
  if (safe) return 1;
  std::printf("Warning: name '%s' refused by %s (in %s/%d)\n", name ? name : "", what ? what : "", CurrentMenuName(),
              CurrentSelection());
  PlayMenuSound(MENU_SOUND_REFUSED);
  return 0;
}

int CMenuManagerSys::SwitchProfile(int) {
  if (!g_MainIni) return 0;
  char name[INI_NAME_SIZE];
  Strncpy(name, g_MainIni->GetStringPtr("Game", "Profile", "Default"), sizeof name, 0);
  if (!name[0]) Strncpy(name, "Default", sizeof name);
  if (StrICmp(name, ActiveProfile()) == 0) return 0;
  // The profile file's whole name must fit the ini's name field, which a new
  // profile is saved under.
  char file[INI_NAME_SIZE];
  const bool fits = std::snprintf(file, sizeof file, "Profiles\\%s.ini", name) < static_cast<int>(sizeof file);
  char folder[INI_NAME_SIZE + 16];
  std::snprintf(folder, sizeof folder, "Profiles\\%s", name);
  if (!fits) std::printf("Warning: profile name '%s' too long\n", name);
  if (!fits || !IsSafeName(name, "UpdateProfile")) {
    // The refused name is not kept: the active profile stays the one named.
    if (!fits) PlayMenuSound(MENU_SOUND_REFUSED);
    if (const char* active = Pooled(ActiveProfile())) g_MainIni->SetString("Game", "Profile", active);
    return 0;
  }
  g_MainIni->Save();
  Strncpy(g_ProfileFolder, folder, sizeof g_ProfileFolder);

  CKelIni* old = nullptr;
  if (StrICmp(name, "Default") == 0) {
    old = g_MainIni;
    g_MainIni = OpenGameSysIni(g_IniName);
  } else {
    // The main ini file remembers the chosen profile.
    CKelIni* mainFile = OpenGameSysIni(g_IniName);
    mainFile->Reserve(1, 1);
    mainFile->SetString("Game", "Profile", name);
    mainFile->Save();
    delete mainFile;
    if (CKelFile* probe = OpenDiskFile(file, 0x8000, 0)) {
      probe->Close();
      old = g_MainIni;
      g_MainIni = new CKelIni(file);
    } else {
      // The new profile starts as a copy of the present settings.
      Strncpy(g_MainIni->m_Name, file, INI_NAME_SIZE, 0);
      g_MainIni->Save();
    }
  }
  RestoreIniValues(g_MainIni, old, 1);
  if (!old) return 1;
  ReadMouseSettings();
  if (g_GameSys) g_GameSys->ApplyFxVolume();
  SetMusicVolume();
  if (g_GameSys) g_GameSys->ApplyVideoSettings(1);
  ReadBindings();
  PumpFrame(0, 1);
  MouseToDirection();
  return 2;
}

int RestoreIniValues(CKelIni* newIni, CKelIni* oldIni, int setProfile) {
  if (!newIni) return 0;
  g_MainIni = newIni;
  if (oldIni) {
    newIni->Reserve(oldIni->m_SectionPoolSize - oldIni->m_SectionsUsed + oldIni->m_NumSections,
                    oldIni->m_EntryPoolSize - oldIni->m_EntriesUsed + oldIni->m_NumEntries);
    newIni->m_Parent = oldIni->m_Parent;
  }
  if (setProfile) {
    if (const char* profile = Pooled(ActiveProfile())) {
      newIni->SetString("Game", "Profile", profile);
      newIni->SetString("Hiscore", "Last", profile);
    }
  }
  if (!oldIni) return 0;
  newIni->SetNumber("Game", "ProfileStartUp", oldIni->GetDouble("Game", "ProfileStartUp", 0.0));
  CopyNoSaveSections(oldIni, newIni);
  for (int i = 0; CCfg* cfg = UsedCfg(i); ++i) RebindCfg(cfg);
  for (int i = 0; CParam* param = UsedParam(i); ++i)
    if ((param->m_Type & PARAM_TYPE_MASK) == PARAM_REFERENCE) RebindCfg(param->m_Value.m_Cfg);
  RebindApplySnapshot();
  delete oldIni;
  RefindTrackedIniEntries();
  return FindBestMode();
}

const char* CycleFileName(const char* pattern, const char* current, int step, const char* first) {
  char now[MAX_CYCLE_NAME + 1];
  Strncpy(now, current, sizeof now, 0);
  char smallest[MAX_CYCLE_NAME + 1] = {}, largest[MAX_CYCLE_NAME + 1] = {}, neighbour[MAX_CYCLE_NAME + 1] = {};
  bool any = false, hasCurrent = false, hasNeighbour = false;
  for (const SFoundFile& file : ListFiles(pattern)) {
    char name[MAX_CYCLE_NAME + 1];
    Strncpy(name, file.m_Name.c_str(), sizeof name, 0);
    ReplaceExtension(name, "");
    if (!any || StrICmp(name, smallest) < 0) Strncpy(smallest, name, sizeof smallest);
    if (!any || StrICmp(name, largest) > 0) Strncpy(largest, name, sizeof largest);
    any = true;
    const int order = StrICmp(name, now);
    if (order == 0) hasCurrent = true;
    bool take = false;
    if (step == -1) take = order < 0 && (!hasNeighbour || StrICmp(name, neighbour) > 0);
    else if (step != 0) take = order > 0 && (!hasNeighbour || StrICmp(name, neighbour) < 0);
    else take = order == 0;
    if (take) {
      Strncpy(neighbour, name, sizeof neighbour);
      hasNeighbour = true;
    }
  }
  const char* result = neighbour;
  if (!any) result = now;
  else if (step == 0 && !hasCurrent) result = smallest;
  else if (first && StrICmp(first, now) == 0) result = step == -1 ? largest : smallest;
  else if ((StrICmp(now, smallest) == 0 && step == -1) || (StrICmp(now, largest) == 0 && step == 1))
    result = first ? first : step == -1 ? largest : smallest;
  Strncpy(g_EditBuffer, result, sizeof g_EditBuffer, 0);
  return g_EditBuffer;
}

int WriteNumberedEntry(int number, CKelIni::SEntry* entry, const char* text) {
  if (!g_MainIni || !entry || !entry->m_Key || !entry->m_Section || !entry->m_Section->m_Name) return 0;
  char key[MAX_NUMBERED_KEY + 1];
  Strncpy(key, entry->m_Key, sizeof key);
  if (number < 0) {
    std::printf("Warning: can't number key '%s' with %d\n", key, number);
    return 0;
  }
  int position = static_cast<int>(std::strlen(key)) - 1;
  int rest = number;
  do {
    const int digit = rest % 10;
    if (position < 0 || key[position] < '0' || key[position] > '9') {
      std::printf("Warning: key '%s' has no digit to number with %d\n", key, number);
      return 0;
    }
    if (key[position] - '0' + digit > 9) {
      std::printf("Warning: can't number key '%s' with %d (digit past 9)\n", key, number);
      return 0;
    }
    key[position] = static_cast<char>(key[position] + digit);
    --position;
    rest /= 10;
  } while (rest > 0);
  const char* section = Pooled(entry->m_Section->m_Name);
  const char* pooledKey = section ? Pooled(key) : nullptr;
  const char* pooledText = pooledKey ? Pooled(text) : nullptr;
  if (!pooledText) return 0;
  return g_MainIni->SetString(section, pooledKey, pooledText);
}

namespace {

void ResetSubMenusAt(CMenu* menu, int depth) {
  if (!menu || depth > MaxMenuChain()) return;
  for (int i = 0; i < menu->m_NumItems; ++i) {
    SMenuItem* item = &menu->m_Items[i];
    if (item->m_Type != ITEM_SUB_MENU) continue;
    if (item->m_Submenu && item->m_Submenu != menu) ResetSubMenusAt(item->m_Submenu, depth + 1);
    if (item->m_Flags & ITEM_NO_SUBMENU_RESET) continue;
    if (CParam* offset = item->m_Values ? item->m_Values->GetParam(3) : nullptr) offset->Reset();
  }
}

}  // namespace

void ResetSubMenus(CMenu* menu) { ResetSubMenusAt(menu, 0); }

int CheckNewBuild(int force) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int days = local.tm_yday - MainInt("Menu", "LastVersionCheck", -7);
  if (days < 0) days += 365;
  if (days < 7 && !force) return 0;
  if (!g_InFrame && g_EngineState == 1 && g_GameSys) g_GameSys->Frame(0);
  if (g_MainIni) g_MainIni->SetNumber("NW_Intern", "VersionChecked", 1.0);
  return -1;
}

void DeleteProfile(const char* name, int& sound) {
  if (!IsSafeName(name, "DeleteProfile")) {
    sound = 0;
    return;
  }
  if (StrICmp(name, "Default") == 0) {
    std::printf("Warning: profile 'Default' is the main ini, not deleted\n");
    Refused(&sound);
    return;
  }
  char folder[MAX_DELETE_FOLDER + 1];
  char file[MAX_DELETE_FOLDER + 8];
  if (std::snprintf(folder, sizeof folder, "Profiles\\%s", name) >= static_cast<int>(sizeof folder)) {
    std::printf("Warning: profile name '%s' too long\n", name);
    Refused(&sound);
    return;
  }
  std::snprintf(file, sizeof file, "%s.ini", folder);
  // The active profile is left first, so nothing saves its file again.
  if (g_MainIni && StrICmp(name, ActiveProfile()) == 0) {
    g_MainIni->SetString("Game", "Profile", "Default");
    if (g_MenuManager) g_MenuManager->SwitchProfile(1);
  }
  char pattern[MAX_DELETE_FOLDER + 8];
  std::snprintf(pattern, sizeof pattern, "%s\\*.*", folder);
  for (const SFoundFile& found : ListFiles(pattern)) {
    if (!found.m_OnDisk) continue;  // a Pak's file is not the profile's
    const std::string path = std::string(folder) + "\\" + found.m_Name;
    if (_unlink(path.c_str()) != 0) FileFailed("remove", path.c_str(), &sound);
  }
  // A profile made by a switch alone has no folder: nothing to remove there.
  if (_rmdir(folder) != 0 && errno != ENOENT) FileFailed("remove folder", folder, &sound);
  if (_unlink(file) != 0 && errno != ENOENT) FileFailed("remove", file, &sound);
  if (!g_MainIni) return;
  g_MainIni->SetString("Game", "Profile", "Default");
  if (g_MenuManager) g_MenuManager->SwitchProfile(1);
}

void SaveLastDemo(int& sound) {
  const int number = g_CurrentDemoNumber;
  if (number == -1) return;
  g_CurrentDemoNumber = -1;
  const char* profile = ActiveProfile();
  if (!IsSafeName(profile, "SaveLastDemo")) {
    sound = 0;
    return;
  }
  char target[MAX_PATH];
  if (std::snprintf(target, sizeof target, "Demos\\%s_%03d.dmo", profile, number) >= static_cast<int>(sizeof target)) {
    std::printf("Warning: demo name for profile '%s' too long\n", profile);
    Refused(&sound);
    return;
  }
  // Flags 0: an older demo of that name is kept, never replaced.
  if (!MoveFileExA("Demos\\LastGame.dmo", target, 0)) FileFailed("rename 'Demos\\LastGame.dmo' to", target, &sound);
}

void GetIniInfo(SMenuItem* item, SMenuAction* action) {
  CCfg* cfg = action ? action->m_Value : nullptr;
  if (!cfg || !g_MainIni) return;
  const char* prefix = Pooled(cfg->GetString(0, 0));
  const char* what = Pooled(cfg->GetString(1, 0));
  const char* target = Pooled(cfg->GetString(2, 0));
  if (!prefix || !what || !target) return;
  if (!IsSafeName(prefix, "GetIniInfo")) return;
  if (_mkdir(g_ProfileFolder) != 0 && errno != EEXIST) FileFailed("create folder", g_ProfileFolder, nullptr);
  char pattern[MAX_PATH];
  if (std::snprintf(pattern, sizeof pattern, "%s\\%s*.ini", g_ProfileFolder, prefix) >=
      static_cast<int>(sizeof pattern)) {
    std::printf("Warning: name '%s' too long for GetIniInfo\n", prefix);
    PlayMenuSound(MENU_SOUND_REFUSED);
    return;
  }
  const std::string stem(prefix);
  for (char digit = '0'; digit <= '9'; ++digit)
    if (const char* key = Pooled((stem + digit).c_str())) g_MainIni->SetNumber(target, key, -1.0);

  const char* path = what[0] == '\\' ? what + 1 : what;
  const char* cut = std::strchr(path, '\\');
  if (!cut) {
    std::printf("Warning: bad format '%s' for /Section/Entry in e_GetIniInfo in Item '%s/%d/%s'\n", what,
                CurrentMenuName(), CurrentSelection(), ItemName(item));
    return;
  }
  const std::string section(path, cut);
  const std::string entry(cut + 1);
  for (const SFoundFile& found : ListFiles(pattern)) {
    char name[MAX_PATH];
    Strncpy(name, found.m_Name.c_str(), sizeof name, 0);
    ReplaceExtension(name, "");
    if (!name[0]) continue;
    const char* key = Pooled((stem + name[std::strlen(name) - 1]).c_str());
    if (!key) continue;
    CKelIni file((std::string(g_ProfileFolder) + "\\" + found.m_Name).c_str());
    const char* text = file.GetStringPtr(section.c_str(), entry.c_str(), nullptr);
    const char* kept = text ? Pooled(text) : nullptr;
    if (kept) g_MainIni->SetString(target, key, kept);
    else g_MainIni->SetNumber(target, key, -1.0);
  }
}

void SysOpen(SMenuItem* item, SMenuAction* action, int& sound) {
  CCfg* cfg = action ? action->m_Value : nullptr;
  if (!cfg) return;
  char target[MAX_PATH];
  Strncpy(target, cfg->GetString(0, 0), sizeof target);
  if (action->m_Flags & ACTION_ABS_DELTA)
    if (const char* text = GetText(target, 0)) Strncpy(target, text, sizeof target);
  std::string arguments;
  for (int i = 1; i < cfg->m_NumParams; ++i) {
    if (i > 1) arguments += ' ';
    arguments += cfg->GetString(i, 0);
  }
  if (arguments.size() > MAX_SYS_OPEN_ARGUMENTS) arguments.resize(MAX_SYS_OPEN_ARGUMENTS);
  // Pages and addresses once went to an outside opener; the one opener takes
  // them now, the address in its own form.
  const bool address = std::strstr(target, "://") != nullptr;
  const bool page = StrNICmp(GetExtension(static_cast<const char*>(target)), ".ht", 3) == 0;
  HINSTANCE started;
  if (address || page) {
    for (char* c = target; *c; ++c)
      if (*c == '\\') *c = '/';
    started = ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
  } else {
    started = ShellExecuteA(nullptr, "open", target, arguments.c_str(), nullptr, SW_SHOWNORMAL);
  }
  if (reinterpret_cast<intptr_t>(started) <= 32) {
    std::printf("Warning: can't open '%s' in Item '%s/%d/%s'\n", target, CurrentMenuName(), CurrentSelection(),
                ItemName(item));
    Refused(&sound);
  }
}
