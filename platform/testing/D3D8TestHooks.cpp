// The display device's test hooks: the fault record and device loss.
#include <d3d8testhooks.h>

SPlatD3DTestHooks& PlatD3DTestHooks() { return SoftFaults(); }

void PlatD3DResetTestHooks() { SoftFaults() = SSoftFaults(); }

void PlatD3DLoseDevice(IDirect3DDevice8* device) { SoftLoseDevice(device); }
