// What the engine's start-up calls of the water effect, which is not built
// yet. It comes with its own file pair later and this one goes; until then the
// bodies in Mot3dStandIn.cpp do the least that keeps the engine's records true.
#pragma once

#include <windows.h>

// The water effect: null unless started.
struct SWaterFx;
extern SWaterFx* g_WaterFx;
HRESULT WaterFxInit();
HRESULT WaterFxCreateTargets(SWaterFx* water, void* ini);
void WaterFxReleaseTargets(SWaterFx* water);
void WaterFxRelease(SWaterFx* water);
// Releases and deletes the water effect; g_WaterFx := null.
void DeleteWaterFx();
// The divisor of the "#WaterFxBump" stages' bump scales ([Water] NormalScale); 0 without the effect.
float WaterFxBumpDivisor();
// Runs the effect's frame (the render frame calls it while the effect exists).
void WaterFxUpdate();
// The developer views: the effect's render targets as four small rectangles,
// and any texture page over a rectangle (x, y, width, height) of the 640 x 480
// space at a shader time. They draw nothing until the effect is built.
void WaterFxDebugView();
struct STexPage;
void DrawTextureDebug(STexPage* page, const float* rect, float time);
// The first two rows of the effect's texture matrix (u, v of a position, four
// floats each), which water shaders' tangent frames are built from; null
// without the effect.
const float* WaterFxTextureRows();
