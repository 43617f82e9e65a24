// Test hooks of the software display device. It never fails or loses itself
// on its own; tests use these to reach the callers' recovery paths.
#pragma once

#include <d3d8.h>

// The device's own fault record: the one private piece tests see.
#include "../../src/d3d/SoftFaults.h"

using SPlatD3DTestHooks = SSoftFaults;

SPlatD3DTestHooks& PlatD3DTestHooks();
void PlatD3DResetTestHooks();
// The device reports loss: Present gives D3DERR_DEVICELOST, TestCooperativeLevel
// gives D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until a Reset.
void PlatD3DLoseDevice(IDirect3DDevice8* device);
