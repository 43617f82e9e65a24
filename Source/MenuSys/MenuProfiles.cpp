// Interim body: the profile and file commands (the helper "profiles" replaces
// this file).
#include "MenuProfiles.h"

#include "MenuSys.h"

int CMenuManagerSys::SwitchProfile(int) { return 0; }
int RestoreIniValues(CKelIni*, CKelIni*, int) { return 0; }
const char* CycleFileName(const char*, const char* current, int, const char*) { return current; }
int WriteNumberedEntry(int, CKelIni::SEntry*, const char*) { return 0; }
void ResetSubMenus(CMenu*) {}
int CheckNewBuild(int) { return 0; }
int IsSafeName(const char*, const char*) { return 0; }
void DeleteProfile(const char*, int&) {}
void SaveLastDemo(int&) {}
void GetIniInfo(SMenuItem*, SMenuAction*) {}
void SysOpen(SMenuAction*, int&) {}
