// The menu manager's public header, the one menu header the framework
// includes: the menu state words and the menu start-up. Until the menu system
// stands, the body behind it is MenuSysStandIn.cpp, whose start-up finds no
// menu, so the game starts at once.
#pragma once

// The language texts are part of the manager's face: the framework loads them
// at start-up.
#include "MenuLanguage.h"

// -2 no menus by command line, -1 no menu opened yet, above 0 menus are open,
// 0 the last menu was closed.
extern int g_MenuState;
// The open menus cover the whole screen (the game's frame is not drawn).
extern int g_MenuCovers;
// 2 while a demo started by the menus runs.
extern int g_DemoMode;
// The last key code the menus were given.
extern int g_LastMenuKey;

// Loads the menu scripts of folder; 0 when there are none.
int MenuSysInit(const char* folder, const char* name);
