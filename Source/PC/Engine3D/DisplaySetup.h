// The display set-up: [Display] and [3dEngine] turned into a running device
// (adapter, first-run choice, window size, creation flags, texture limits and
// formats, what the device gave written back, the vertex-processing path),
// the default render states, and the mode change that resets the device in
// place or rebuilds the display with what depends on it.
#pragma once

#include <windows.h>
#include <d3d8.h>

// The display modes of a first run, one a class of machine from the slowest:
// width, height, bits.
constexpr int NUM_FIRST_RUN_MODES = 4;
inline constexpr int k_FirstRunModes[NUM_FIRST_RUN_MODES][3] = {
    {512, 384, 16}, {640, 480, 16}, {800, 600, 32}, {1024, 768, 32}};

// Called by the first-run choice with the chosen size, which it may change.
extern void (*FirstRunDisplayHook)(int* width, int* height);
// The engine's fog; nothing in this program sets them.
extern D3DCOLOR g_FogColour;
extern float g_FogStart, g_FogEnd, g_FogDensity;
// [Display] Specular and [3dEngine] MultiPass as the render settings last
// read them; the shader compilation follows them.
extern int g_SpecularOn;
extern int g_MultiPass;

// The creation flags of CDispX8::CreateDevice that [Display] and [3dEngine] ask for.
int DisplayCreationFlags();

// width and height count only when useGivenSize is set and the display is
// windowed, or when the first-run choice gives them. False on failure.
bool DisplayInit(int width, int height, int useGivenSize);
void SetFirstRunDisplay(int* width, int* height);
// The render settings; the last stage-state result.
int SetDefaultRenderStates();
// resetOnly 1: reset the device keeping what it can (0 or -1 keep the size);
// 0: rebuild the display from the settings. False on failure.
bool ChangeDisplayMode(int width, int height, int resetOnly);
// After a change of the vertex-processing path; 1 when vertex shaders were in use before.
void RebuildShaders(int hadVertexShaders);
