#include "MenuSys.h"


int g_MenuState = -1;
int g_MenuCovers = 0;
int g_DemoMode = 0;
int g_LastMenuKey = 0;

int MenuSysInit(const char*, const char*) { return 0; }
