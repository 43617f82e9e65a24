// Stand-in for the running side of the menus (the menu stack, navigation, the
// action executor and the item drawing) until it is built: no menu ever
// opens. The menus' running side replaces this file and MenuStandIn.h whole.
#include "MenuStandIn.h"

#include "MenuScript.h"
#include "MenuSys.h"
#include "MenuSysLocal.h"

int g_MenuState = -1;
int g_MenuCovers = 0;
int g_DemoMode = 0;
int g_LastMenuKey = 0;
double g_MenuOpenTime = 0.0;
const char* g_CurrentDemoName = nullptr;
int g_CurrentDemoNumber = -1;

int CMenuManagerSys::SwitchProfile(int) { return 0; }
int CMenuManagerSys::MenuBack(int) { return 0; }
void CMenuManagerSys::ExecuteAction(SMenuItem*, int&, int, int&, int&) {}
int CMenuManagerSys::Update(int) { return 0; }
int OpenMenu(CMenu*, int) { return 0; }
void SetMenuVariable(CKelIni::SEntry* entry, const char* text, float number) {
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  if (!entry || entry->m_Section || !entry->m_Key || !menu) return;
  const char* key = entry->m_Key;
  if (key[0] != '$' || key[1] < '1' || key[1] > '4' || key[2]) return;
  menu->m_RuntimeVariables[key[1] - '1'] = text ? static_cast<float>(IniStrtod(text)) : number;
}
void RevertApplyValues() {}
void ClearApplySnapshot() {}
int DrawItem(SMenuItem*, CMenu*, int, const float*, int) { return 0; }
