// What sound and music read of the application class (CGameSys) and of the
// display until those exist: the speed factor Game/TimeScale, the virtual
// ApplyFxVolume call, and the names of result codes. SoundStandIn.cpp defines
// them weakly; CGameSys and the display take them over by defining them, and
// then these two files go.
#pragma once

#include <windows.h>

extern double g_TimeScale;  // Game/TimeScale, 0.001 .. 1000
extern HWND g_MainWindow;   // the system layer's main window: the music events go there

// Runs the application's ApplyFxVolume through CGameSys's virtual slot; the
// stand-in runs the framework's own (ApplyFxVolumeBase).
void CallApplyFxVolume();

const char* D3dErrorName(HRESULT result);
