// Interim body: navigation and the per-step update (the helper "stack"
// replaces this file).
#include "MenuNavigation.h"

#include "MenuRuntime.h"
#include "MenuSys.h"

int g_LastMenuKey = 0;

void MoveSelection(int) {}
int MenuInputFires(int, int) { return 0; }
int DoDefaultBack(int) { return 1; }
int IsMouseInRect(const float* r) {
  return r[0] <= g_MenuSys.m_MouseX && g_MenuSys.m_MouseX < r[2] && r[1] <= g_MenuSys.m_MouseY &&
         g_MenuSys.m_MouseY < r[3];
}
void ShowItemHelp(SMenuItem*) {}
int CMenuManagerSys::Update(int) { return 0; }
void RenderMenus() {}
