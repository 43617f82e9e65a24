/*
 * Weakly defines four globals the controls read; strong definitions replace them.
 */
#include "ControlsStandIn.h"

__attribute__((weak)) CKelIni* g_MainIni = nullptr;
__attribute__((weak)) int g_MaxPlayers = 1;
__attribute__((weak)) int g_DemoMode = 0;
__attribute__((weak)) int g_LastMenuKey = 0;
