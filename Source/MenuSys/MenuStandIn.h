// What the framework and the game read of the scripted menus until the menu
// system stands: its state words and a start-up that finds no menu, so the
// game starts at once. The menu system replaces this file pair whole, with
// the same names.
#pragma once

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
