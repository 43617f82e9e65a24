// The water effect: a height and velocity field in render-target textures,
// advanced on the card by full-texture passes of assembled shaders from
// "DxShaders", blurred, and turned into a normal map (and, below pixel
// shaders 1.2, a bump map). The results are the texture pages
// "#WaterFxNormal" and "#WaterFxBump", which water shaders use like any
// texture. The effect is made by the first FindTexture of either name while
// g_SpecialFxFlags has FX_WATER_EFFECT, and steps only in frames after a
// water shader was drawn, at the rate of its settings.
#pragma once

#include <windows.h>
#include <d3d8.h>

class CKelIni;
struct STexPage;

inline constexpr char k_WaterFxIniFile[] = "SpecialFx\\WaterFx.Ini";
inline constexpr char k_WaterNormalPage[] = "#WaterFxNormal";
inline constexpr char k_WaterBumpPage[] = "#WaterFxBump";

constexpr int MAX_WATER_TARGETS = 4;
constexpr int MAX_WATER_DROPLETS = 100;

// Methods of [Water] Method.
enum { WATER_METHOD_RING = 0, WATER_METHOD_PAIR = 1 };

struct SWaterDroplet {
  float x, y, z, m_Size;
};

struct SWaterFx {
  // Handles of the vertex shaders (offset, droplet) and the pixel shaders.
  DWORD m_OffsetShader, m_DropletShader;
  DWORD m_ForceShader, m_ApplyShader, m_NormalShader, m_BumpShader, m_DropletPixelShader, m_EqualShader;
  IDirect3DTexture8* m_Targets[MAX_WATER_TARGETS];
  IDirect3DSurface8* m_Surfaces[MAX_WATER_TARGETS];
  int m_Width, m_Height;
  float m_TexelU, m_TexelV, m_HalfU, m_HalfV;
  STexPage* m_NormalPage;
  STexPage* m_BumpPage;
  // The role of each target slot. For the ring (Method 0) state A is the
  // current slot, state B also the force target.
  int m_StateA, m_StateB, m_Older, m_Force, m_Apply, m_NormalSlot, m_BumpSlot;
  SWaterDroplet m_Droplets[MAX_WATER_DROPLETS];
  int m_NumDroplets;
  STexPage* m_DropletPage;
  float m_DropletScale[2];
  // [Water] settings; m_NormalDist holds NormalDist + NormalDist2.
  float m_HeightBlend, m_VelFactor, m_BlurDist, m_HalfOff, m_EqRestore;
  float m_NormalScale, m_NormalDist, m_NormalDist2;
  int m_NeighborAngle;  // 4096ths of a turn
  int m_Method, m_Fps, m_Clamp;
  float m_PeriodMs;  // 0: every frame
  float m_TimeMs;
  DWORD m_AddressMode;
  int m_Phase;
};

// Null unless started.
extern SWaterFx* g_WaterFx;
// Raised by every per-pixel pass of a water-effect shader, lowered by each
// WaterFxUpdate that finds it set.
extern int g_WaterFxPending;

// Makes g_WaterFx and starts it: the settings, the shaders, the droplet
// texture and the targets. 0 or a negative result; on failure everything
// made is released again (the caller then deletes the effect).
HRESULT WaterFxInit();
// The [Water] settings into the effect (the sizes aside, which the targets
// read); false, with the error line, when a value is not a number a float holds.
bool WaterFxReadSettings(SWaterFx* water, CKelIni* ini);
// (Re)creates the targets; with the ini also the sizes and the start image
// (without it, after a device reset, the water starts flat).
HRESULT WaterFxCreateTargets(SWaterFx* water, CKelIni* ini);
void WaterFxReleaseTargets(SWaterFx* water);
void WaterFxRelease(SWaterFx* water);
// Releases and deletes the water effect; g_WaterFx := null.
void DeleteWaterFx();
// The divisor of the "#WaterFxBump" stages' bump scales ([Water] NormalScale); 0 without the effect.
float WaterFxBumpDivisor();
// Once a frame before the cameras: 1 when a step ran or is pending, 0 idle.
int WaterFxUpdate();
// A per-pixel pass of a water-effect shader was applied: the next update
// steps, and the ring's current textures go on units 0 and 2.
void WaterFxPassDrawn();
// The developer views: the effect's targets as four 64 x 64 rectangles, and
// any texture page over a rectangle (x, y, width, height) of the 640 x 480
// space at a shader time.
void WaterFxDebugView();
void DrawTextureDebug(STexPage* page, const float* rect, float time);
// The first two rows of a texture matrix for water shaders' tangent frames;
// the effect defines none, so null: water meshes keep their own mapping.
const float* WaterFxTextureRows();
