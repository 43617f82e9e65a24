// Test hooks of the software display device. It never fails or loses itself
// on its own; tests use these to reach the callers' recovery paths.
#pragma once

#include <d3d8.h>

// The device's own fault record: the one private piece tests see.
#include "../../src/d3d/SoftFaults.h"

using SPlatD3DTestHooks = SSoftFaults;

// The faults, caps and texture formats the device shows; reset clears them all
// (the live count stays: it is no setting).
SPlatD3DTestHooks& PlatD3DTestHooks();
void PlatD3DResetTestHooks();
// The device reports loss: Present gives D3DERR_DEVICELOST, TestCooperativeLevel
// gives D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until a Reset.
void PlatD3DLoseDevice(IDirect3DDevice8* device);
// The display objects alive in the process: factories, devices and what they
// made (surfaces, back and depth buffers included, textures, vertex and index
// buffers; a texture's levels count with it). 0 once every one is released.
int PlatD3DLiveObjects();
