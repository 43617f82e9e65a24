// Interim body: the open-menu stack (the helper "stack" replaces this file).
#include "MenuStack.h"

#include "GameSys.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuSys.h"
#include "SoundFamily.h"

int g_MenuState = -1;
int g_MenuCovers = 0;
double g_MenuOpenTime = 0.0;
SMenuRuntime g_MenuRun;

void SetApplyPending(bool pending) {
  if (pending) g_ApplyItem.m_Flags |= 0x2;
  else g_ApplyItem.m_Flags &= ~0x2;
}

void PlayMenuSound(int family) { PlayFamilySound(family, 0, 0, 0x7fffffff, -1, 0, -1.0f); }

int OpenMenu(CMenu*, int) { return 0; }
void CloseAllMenus() {}
int GoBack(int, int) { return 1; }
int CMenuManagerSys::MenuBack(int) { return 0; }
int EnterMenu(CMenu*, int) { return 1; }
void CMenu::RunExitActions(int) {}
int CMenu::TrackContextItem(int, CMenu*) { return 0; }
void SetCurrentMenu(CMenu* menu) { g_MenuSys.m_CurrentMenu = menu; }
void SetMenuVariable(CKelIni::SEntry* entry, const char* text, float number) {
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  if (!entry || entry->m_Section || !entry->m_Key || !menu) return;
  const char* key = entry->m_Key;
  if (key[0] != '$' || key[1] < '1' || key[1] > '4' || key[2]) return;
  menu->m_RuntimeVariables[key[1] - '1'] = text ? static_cast<float>(IniStrtod(text)) : number;
}
int TrackContextItem(int) { return 0; }
void SetCursorVisible(int) {}
void SnapshotApplyValues(CMenu*, int) {}
void RevertApplyValues() { g_MenuRun.m_NumApply = 0; }
void ClearApplySnapshot() { g_MenuRun.m_NumApply = 0; }
CMenu* MenuBelow(const CMenu*) { return nullptr; }
void UnlinkMenu(CMenu*) {}
