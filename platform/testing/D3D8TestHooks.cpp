// The display device's test hooks: the fault record, device loss and the
// count of live objects.
#include <d3d8testhooks.h>

SPlatD3DTestHooks& PlatD3DTestHooks() { return SoftFaults(); }

void PlatD3DResetTestHooks() { SoftFaults() = SSoftFaults(); }

void PlatD3DLoseDevice(IDirect3DDevice8* device) { SoftLoseDevice(device); }

int PlatD3DLiveObjects() { return SoftLiveObjects(); }
