// Stand-in bodies of Mot3dStandIn.h: no water effect can start (the display
// has no pixel shaders), so pixel-shader water stays off.
#include "Mot3dStandIn.h"

#include <d3d8.h>

SWaterFx* g_WaterFx = nullptr;
HRESULT WaterFxInit() { return D3DERR_NOTAVAILABLE; }
HRESULT WaterFxCreateTargets(SWaterFx*, void*) { return D3DERR_NOTAVAILABLE; }
void WaterFxReleaseTargets(SWaterFx*) {}
void WaterFxRelease(SWaterFx*) {}
void DeleteWaterFx() { g_WaterFx = nullptr; }
float WaterFxBumpDivisor() { return 0.0f; }
void WaterFxUpdate() {}
void WaterFxDebugView() {}
void DrawTextureDebug(STexPage*, const float*, float) {}
const float* WaterFxTextureRows() { return nullptr; }
