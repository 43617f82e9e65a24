// One frame of the engine: the clock step, the frame's lights, every 3D camera
// of the camera list with its queued nodes and mirror passes, then the 2D
// overlay pass in which Draw2DHook draws everything flat. Also the camera
// set-up of each render, the engine device's Update and the engine's window hook.
#pragma once

#include <windows.h>
#include <d3d8.h>

class CCam;

// The last frame's milliseconds times the speed argument.
extern float g_FrameMs;
extern int g_FrameCount, g_FrameCountSecond;
// The engine clock's base: the frame counter (or frame time) at the last frame.
// (g_EngineClockBase, in Mot3dInit.h.)

// The per-frame counters: instances drawn without and with clipping, faces
// drawn, primitives drawn, triangles emitted. RenderFrame clears them.
struct SFrameCounters {
  int m_Unclipped, m_Clipped, m_Faces, m_Primitives, m_Triangles;
};
extern SFrameCounters g_FrameCounters;

extern CCam* g_CurrentCamera;
// The current viewport in pixels: x0, y0, x1, y1.
extern float g_Viewport[4];
extern D3DMATRIX g_ProjectionMatrix, g_ViewMatrix, g_InverseViewMatrix, g_ViewProjectionMatrix, g_View2DMatrix;
extern int g_DepthFlip;
extern float g_DepthSign;  // -12.5, or 12.5 while the depth range is flipped
extern float g_FarZ;
// 0.5 + g_DepthSign x 1e-7 and 0.5 + g_DepthSign x 0.04.
extern float g_DepthOffsetFar, g_DepthOffsetNear;

// The scene environment; nothing in the program sets it, the reflection
// camera swaps in its own set.
struct SSceneEnvironment {
  float m_SunColour[3];
  float m_SunDirection[3];
  float m_Ambient[3];
  D3DLIGHT8* m_SecondLight;
  BYTE m_ClearColour[3];  // all 0: opaque black
  DWORD m_FogColour;
  float m_FogStart, m_FogEnd;
};
extern SSceneEnvironment g_SceneEnvironment;
extern SSceneEnvironment g_ReflectionEnvironment;

extern void (*ReflectionHook)();
extern void (*g_CameraHook)();
// During a mirror pass only nodes below this index are drawn.
extern int g_MirrorDetailLimit;
extern int g_LandDrawing;

// 1, or 0 when the engine is not ready.
int RenderFrame(double speed, int full);
void SetupFrameLights();
void RenderCamera(CCam* camera, int reflection);
// null: the overlay camera.
void RenderOverlayCamera(CCam* camera);
void DrawMaterialBatches();
struct SRenderNode;
struct SShader;
// One queued node with a shader (its own or a pass's): the entity colour and
// shader time from its owner, then DrawMesh. DrawMesh's result.
int DrawRenderNode(SRenderNode* node, SShader* shader);
void DrawNodeBuckets();
void DrawLandPieces(int mode);
// A 3 x 3 rotation from three angles in 4096ths of a turn.
void RotationFromAngles(float (*m)[3], int first, int second, int third);
// After the view matrix changed: the device's view, the inverse and the view-projection product.
void SetViewTransform();
// 1 when the two rectangles differ in any component.
int SameViewport(const float* a, const float* b);
// The scene grid's cells a sphere covers, each range clamped to 0..3 (x0 > x1 when none).
void SceneCellRange(const float* centre, float radius, int* x0, int* x1, int* z0, int* z1);

// The window procedure the engine's window description installs.
LRESULT EngineWindowHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
