// The executor's commands on profiles and files: switching and re-reading the
// main ini, cycling profile and demo files, numbered entries, sub-menu reset,
// the version-check rate limit, deleting a profile, renaming the last demo,
// collecting entries of profile files, and opening documents and addresses.
#pragma once

#include "KelIni.h"

struct CMenu;
struct SMenuAction;
struct SMenuItem;

// Makes newIni the main ini and moves over what must survive; with an old one
// it is deleted and the result is FindBestMode's.
int RestoreIniValues(CKelIni* newIni, CKelIni* oldIni, int setProfile);
// The next or previous file name of pattern (without extension), in a module
// buffer valid until the next call.
const char* CycleFileName(const char* pattern, const char* current, int step, const char* first);
// Sets the entry's key with number added to its trailing digits; a digit past
// 9 or a non-digit is refused (0).
int WriteNumberedEntry(int number, CKelIni::SEntry* entry, const char* text);
void ResetSubMenus(CMenu* menu);
int CheckNewBuild(int force);
// The one name check for the commands that make a path of a name: empty,
// "." or "..", and any '\', '/' or ':' are refused with a warning (what names
// the command) and the refusal sound; 1 when the name may be used. A caller
// with a sound request sets it to 0 on a refusal (the sound has played).
int IsSafeName(const char* name, const char* what);
// DeleteProfile, SaveLastDemo, GetIniInfo and SysOpen (codes 62, 43, 53, 61).
// A refusal or a failed file operation logs a warning and plays the refusal
// sound, and the sound request becomes 0.
void DeleteProfile(const char* name, int& sound);
void SaveLastDemo(int& sound);
void GetIniInfo(SMenuItem* item, SMenuAction* action);
void SysOpen(SMenuItem* item, SMenuAction* action, int& sound);
