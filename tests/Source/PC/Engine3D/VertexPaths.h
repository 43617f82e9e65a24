// The engine flags of each vertex path as the display set-up leaves them, and
// the plain windowed display the engine tests start.
#pragma once

#include "Dispx8.h"
#include "Mot3dInit.h"

constexpr int WINDOWED = DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE | DISP_SOFTWARE_VP;
constexpr DWORD PATH_PRETRANSFORMED = ENGINE_NO_VERTEX_SHADERS;                            // "T&L" 0
constexpr DWORD PATH_FIXED = ENGINE_HW_TNL | ENGINE_FIXED_TNL | ENGINE_SW_VERTEX_SHADERS;  // "T&L" 1
constexpr DWORD PATH_PURE = ENGINE_HW_TNL | ENGINE_FIXED_TNL | ENGINE_NO_VERTEX_SHADERS;   // HwSupport 2
constexpr DWORD PATH_SHADERS = ENGINE_HW_TNL | ENGINE_HW_VERTEX_SHADERS;                   // "T&L" 2
