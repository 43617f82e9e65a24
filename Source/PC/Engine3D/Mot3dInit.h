// The 3D engine's public header: the "3D Engine" device, the engine's globals
// and its start-up, display change and frame. Until the engine stands, the
// body behind it is Mot3dStandIn.cpp: it creates the display from [Display] and
// [3dEngine] and decides the vertex-processing path, keeps it running through a
// lost device, advances the engine clock and runs the 2D overlay pass of each
// frame; its shader, texture-page and buffer calls hold nothing yet.
#pragma once

#include <windows.h>

#include "KelDevice.h"
#include "KelIni.h"

struct SAppInfo;
struct SInitSystemParams;

class CMoteur3D : public CKelBaseDevice {
 public:
  CMoteur3D();
  // Deletes the main ini (the engine's shut-down owns it).
  ~CMoteur3D() override;
  // Resets a lost display; 0 when that fails, which ends the main loop.
  int Update() override;
};

extern CMoteur3D* g_Moteur3D;
// The main settings file (or the active profile's).
extern CKelIni* g_MainIni;
// The main ini's numbers, or the default while there is no main ini (before
// the framework loads it, after the engine's shut-down deletes it).
inline int MainInt(const char* section, const char* key, int defaultValue) {
  return g_MainIni ? g_MainIni->GetInt(section, key, defaultValue) : defaultValue;
}
inline double MainDouble(const char* section, const char* key, double defaultValue) {
  return g_MainIni ? g_MainIni->GetDouble(section, key, defaultValue) : defaultValue;
}
// 1 ready, -1 while the display changes, 0 failed or shut down.
extern int g_EngineState;
// The device can render.
extern int g_DisplayReady;
// 1 until the framework takes over the drawing of frames.
extern int g_SelfRender;
// -1 while video settings are applied (no WM_PAINT frame), 1 otherwise.
extern int g_RenderPermission;
// Seconds, advanced by every RenderFrame (at most 0.5 a frame), wrapping from 900 to 0.
extern double g_EngineClock;
extern int g_Windowed;
// [Display] AllowResize: a resized window gets a back buffer of its size.
extern int g_AllowResize;
// The processor clock read by the first-run choice; 0 until read.
extern int g_CpuMhz;
// The engine's switches. The display set-up decides the vertex-processing
// path ([3dEngine] "T&L" and the device's shader versions); the device buffers
// follow [3dEngine] DoNotClip.
extern DWORD g_EngineFlags;
constexpr DWORD ENGINE_DO_NOT_CLIP = 0x20000;
constexpr DWORD ENGINE_HW_TNL = 0x100000;  // hardware transform and lighting
constexpr DWORD ENGINE_HW_VERTEX_SHADERS = 0x200000;
constexpr DWORD ENGINE_SW_VERTEX_SHADERS = 0x400000;  // through software vertex processing
constexpr DWORD ENGINE_NO_VERTEX_SHADERS = 0x800000;
constexpr DWORD ENGINE_FIXED_TNL = 0x1000000;      // fixed function, no hardware shaders
constexpr DWORD ENGINE_PIXEL_SHADERS = 0x2000000;  // version 1.1 or higher
constexpr DWORD ENGINE_VERTEX_PATH = 0x3F00000;    // the six bits above, cleared by each set-up
// 1 when textures are 32-bit ([3dEngine] Textures32bits, -1: as the back buffer).
extern int g_Textures32;
// The application's 2D drawing inside the overlay pass.
extern void (*Draw2DHook)();
// Called by the first-run display choice with the chosen size.
extern void (*FirstRunDisplayHook)(int* width, int* height);
// The display modes of a first run, one a class of machine from the slowest:
// width, height, bits.
constexpr int NUM_FIRST_RUN_MODES = 4;
inline constexpr int k_FirstRunModes[NUM_FIRST_RUN_MODES][3] = {
    {512, 384, 16}, {640, 480, 16}, {800, 600, 32}, {1024, 768, 32}};

// Creates the display from the settings and registers the engine device; 0 on failure.
int EngineInit(const SAppInfo* app, SInitSystemParams* params);
// Creates (or recreates) the device from [Display] and [3dEngine]; false on failure.
bool DisplayInit(int width, int height, int useGivenSize);
// resetOnly 1: reset the device in place (0 or -1 keep the size); 0: rebuild from the settings.
bool ChangeDisplayMode(int width, int height, int resetOnly);
// The render settings of [Display], [3dEngine] and [SpecialFx].
int SetDefaultRenderStates();
// After a change of the vertex-processing path; 1 when vertex shaders were in use before.
void RebuildShaders(int hadVertexShaders);
// Frees every texture page for a change of the texture formats.
void ResetTexturePages();
// The per-path device buffers; withStatic not 0 also makes the static mesh
// buffers (hardware transform and lighting only). False on failure.
bool CreateDeviceBuffers(int withStatic);
int ReleaseDeviceBuffers();
bool CreateStaticMeshBuffers();
// The frame's render: the engine clock, then the 2D overlay pass (clear, Draw2DHook).
void RenderFrame(double timeScale, int full);
// The messages the engine follows: a size change resets the display.
LRESULT EngineWindowHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
