// What the controls read of the application class (CGameSys) and of the menus
// until those exist: the main ini, the number of players, the demo mode and the
// menus' last key. ControlsStandIn.cpp defines them weakly, so the application
// and the menus take them over by defining them; then these two files go.
#pragma once

class CKelIni;

extern CKelIni* g_MainIni;  // the active main ini (or profile ini)
extern int g_MaxPlayers;    // players of the application, at most 7
extern int g_DemoMode;      // 2 while a demo started by the menus runs
extern int g_LastMenuKey;   // the last key code the menus were given
