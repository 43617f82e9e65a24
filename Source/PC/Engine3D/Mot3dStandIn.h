// What the engine's start-up calls of the parts that are not built yet: the
// water effect, the mesh post-passes, the engine fonts and 2D batch, the
// render frame. Each comes with its own file pair later and leaves this one;
// until then the bodies in Mot3dStandIn.cpp do the least that keeps the
// engine's records true (nothing is drawn).
#pragma once

#include <windows.h>

class CMesh;
class CDispX8;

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

// The mesh post-passes, in the order the conversion runs them.
void ComputeMeshNormals(CMesh* mesh);
void ComputeTangentFrames(CMesh* mesh);
void ComputeMeshBounds(CMesh* mesh);

// The engine fonts' print and flush hooks of the display, and the text shrink band.
int PrintTextCallback(const char* text);
void FlushSpriteBatch(CDispX8* display);
extern float ShrinkBandLeft, ShrinkBandRight;

// The render frame's: the last viewport in pixels (forgotten after a change),
// the per-camera hook, and the packet statistics of the software pipeline.
extern float g_Viewport[4];
extern void (*g_CameraHook)();
struct SPacketStats {
  int m_MaxVertices, m_MaxIndices, m_Packets;
  long long m_SumVertices, m_SumIndices;
};
extern SPacketStats g_PacketStats;

// The mesh file search, the 3DS loader and the conversion into a named mesh
// (Init done, names copied). Until the model loader stands every named mesh
// stays empty, as one whose file is missing does.
void LoadMeshFile(CMesh* mesh, const char* texturePath);
