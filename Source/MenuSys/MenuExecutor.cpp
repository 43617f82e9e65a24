// Interim body: item activation and the action executor (the helper
// "executor" replaces this file).
#include "MenuExecutor.h"

#include "MenuRuntime.h"
#include "MenuSys.h"

int g_DemoMode = 0;
const char* g_CurrentDemoName = nullptr;
int g_CurrentDemoNumber = -1;

int ActivateItem(SMenuItem*, int, int, int) { return 1; }
CMenu* MenuOfItem(const SMenuItem*) { return g_MenuSys.m_OpenMenus; }
void StartGameFromMenus(const char*) {}
void CMenuManagerSys::ExecuteAction(SMenuItem*, int&, int, int&, int&) {}
