// Stand-in body of MenuSys.h until the menu system stands; the menu manager
// replaces this file whole and no includer changes.
#include "MenuSys.h"

int g_MenuState = -1;
int g_MenuCovers = 0;
int g_DemoMode = 0;
int g_LastMenuKey = 0;

int MenuSysInit(const char*, const char*) { return 0; }
