// The render frame. Every camera render leaves the camera's orientation scaled
// row by row by its projection scales and its view position turned by that
// orientation, so the software pipeline projects a point p as
// centre + (orientation x p - view position) / depth without further set-up;
// the overlay camera gets the same pair from SetDefaultCamera, which maps the
// 640 x 480 space onto the screen just as the 2D view matrix does on the
// transform path.
#include "RenderFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "Entity.h"
#include "KelMath.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "MeshDraw.h"
#include "MirrorPasses.h"
#include "Mot3dInit.h"
#include "SpecialFx.h"
#include "PacketClipper.h"
#include "RenderPackets.h"
#include "RenderQueue.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"
#include "SpriteBatch.h"
#include "d3dx8.h"

// Turns elapsed time into a drawn frame: RenderFrame advances the clock, then renders the listed
// cameras with their overlays, the shared overlay and, when its hook is set, a reflection view.
// RenderCamera sets viewport, depth mapping, projection and view in that order, because later
// steps read globals set by earlier ones; then it updates objects and draws batches, mirrors, land
// and depth buckets. With hardware transform the device receives matrices and lights; otherwise
// the packet buffer is the vertex source. The render stamp tells nodes queued for the current
// camera from older ones.
float g_FrameMs = 0.0f;
int g_FrameCount = 0, g_FrameCountSecond = 0;
SFrameCounters g_FrameCounters = {};
CCam* g_CurrentCamera = nullptr;
// Left, top, right and bottom in pixels of the camera being rendered; PixelViewport fills it
// before anything else reads it.
float g_Viewport[4] = {};
D3DMATRIX g_ProjectionMatrix = {}, g_ViewMatrix = {}, g_InverseViewMatrix = {}, g_ViewProjectionMatrix = {},
          g_View2DMatrix = {};
int g_DepthFlip = 0;
// Depth is 0.5 + sign / camera depth, so the sign chooses which half of the depth range a render
// uses.
float g_DepthSign = -12.5f;
float g_FarZ = 9999999.0f;
float g_DepthOffsetFar = 0.5f, g_DepthOffsetNear = 0.5f;
SSceneEnvironment g_SceneEnvironment = {};
SSceneEnvironment g_ReflectionEnvironment = {};
void (*ReflectionHook)() = nullptr;
void (*g_CameraHook)() = nullptr;
// An index into g_RenderNodes: while a mirror node is set, nodes from this index on are left out
// (SkippedInPass).
int g_MirrorDetailLimit = 800;
int g_LandDrawing = 1;

namespace {

constexpr float NEAR_DEPTH = 25.0f;
constexpr float FAR_DEPTH = 9999999.0f;
constexpr float DEPTH_SIGN = 12.5f;
constexpr double MAX_FRAME_MS = 500.0;
constexpr double CLOCK_WRAP = 900.0;
// The overlay's plane: the depth at which one unit of the 640 x 480 space is one screen unit.
constexpr float OVERLAY_DEPTH = 25.25f;
// The software path's overlay factors: the overlay scales (SetDefaultCamera) over these give 1 at 4:3.
constexpr float OVERLAY_SOFT_X = 716.8f, OVERLAY_SOFT_Y = 537.6f;
// The grid rule: each cell 26214.4 units, the grid from -52428.8, a margin of 16384 around a sphere.
constexpr float GRID_CELL = 26214.4f;
// Added to a coordinate before dividing by the cell size, so that the grid's lower border falls on
// cell 0.
constexpr float GRID_HALF = 52428.8f;
constexpr float GRID_MARGIN = 16384.0f;
constexpr int LIGHT_ZERO = 0, LIGHT_SECOND = 1;

bool HasTnL() { return (g_EngineFlags & ENGINE_HW_TNL) != 0; }
IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }
float ScreenW() { return g_Display ? g_Display->m_Width : 640.0f; }
float ScreenH() { return g_Display ? g_Display->m_Height : 480.0f; }

void SetRs(D3DRENDERSTATETYPE state, DWORD value) {
  if (g_Display) g_Display->SetRenderState(state, value);
}

D3DCOLOR ClearColour() {
  const BYTE* c = g_SceneEnvironment.m_ClearColour;
  return D3DCOLOR_ARGB(255, c[0], c[1], c[2]);
}

// The depth mapping of a render: the flipped range alternates on the software
// path so the depth buffer need not be cleared; the 2D pass always maps as unflipped.
void SetDepthMapping(int flipped, float sign) {
  // At the near limit, 1 / 25 = 0.04, so the unflipped sign -12.5 gives 0.5 - 0.5 = 0 and the
  // flipped sign gives 1; both approach 0.5 in the distance. One render uses 0 to 0.5 and the next
  // 1 to 0.5, so with the matching depth test new pixels win over what the previous render left.
  g_DepthFlip = flipped;
  g_DepthSign = sign;
  g_FarZ = FAR_DEPTH;
  g_DepthOffsetFar = 0.5f + g_DepthSign * 1e-7f;
  g_DepthOffsetNear = 0.5f + g_DepthSign * 0.04f;
}

// The camera stores its viewport as fractions of the screen: 0.5 on a 640 pixel wide screen
// becomes 320.
void PixelViewport(const CCam* camera) {
  const float w = ScreenW(), h = ScreenH();
  g_Viewport[0] = camera->m_Viewport[0] * w;
  g_Viewport[1] = camera->m_Viewport[1] * h;
  g_Viewport[2] = camera->m_Viewport[2] * w;
  g_Viewport[3] = camera->m_Viewport[3] * h;
  if (g_Display) g_Display->SetViewportCenter(g_Viewport, 0);
}

void SetDeviceViewport(float minZ, float maxZ) {
  IDirect3DDevice8* device = Device();
  if (!device) return;
  D3DVIEWPORT8 vp{};
  vp.X = static_cast<DWORD>(g_Viewport[0]);
  vp.Y = static_cast<DWORD>(g_Viewport[1]);
  vp.Width = static_cast<DWORD>(g_Viewport[2] - g_Viewport[0]);
  vp.Height = static_cast<DWORD>(g_Viewport[3] - g_Viewport[1]);
  vp.MinZ = minZ;
  vp.MaxZ = maxZ;
  device->SetViewport(&vp);
  // The display's copy must follow the device, because DrawLandPieces saves and restores the
  // viewport from it.
  g_Display->m_Viewport = vp;
}

// The viewport must be set first, since its height is read here. _22 is the cotangent of half the
// vertical field, so the value stored for the shaders is the tangent of that half angle, or 1 when
// _22 is 0.
void SetProjection(float fovy, float aspect) {
  D3DXMatrixPerspectiveFovLH(&g_ProjectionMatrix, fovy, aspect, NEAR_DEPTH, FAR_DEPTH);
  g_ShaderScene.m_ProjectionValue = g_ProjectionMatrix._22 != 0.0f ? 1.0f / g_ProjectionMatrix._22 : 1.0f;
  g_ShaderScene.m_DisplayDimension = g_Viewport[3] - g_Viewport[1];
}

// Call after SetDepthMapping: the comparison has to match the half of the depth range chosen
// there. The near limit goes back to 25 with its reciprocal, because the packet clipper reads both
// as globals.
void NearLimitAndDepthTest() {
  g_NearZ = NEAR_DEPTH;
  g_NearRhw = 1.0f / NEAR_DEPTH;
  SetRs(D3DRS_ZFUNC, g_DepthFlip ? D3DCMP_GREATEREQUAL : D3DCMP_LESSEQUAL);
}

float Byte(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

// The shader runtime's copy of the frame's lights.
void FillSceneLights() {
  const SSceneEnvironment& env = g_SceneEnvironment;
  SShaderScene& scene = g_ShaderScene;
  // Each channel is limited before packing, because the macro keeps just the low eight bits: 300
  // would otherwise wrap to 44 instead of staying at 255.
  scene.m_Ambient = D3DCOLOR_ARGB(255, static_cast<int>(Byte(env.m_Ambient[0])),
                                  static_cast<int>(Byte(env.m_Ambient[1])), static_cast<int>(Byte(env.m_Ambient[2])));
  for (int i = 0; i < 3; ++i) scene.m_LightColour[i] = env.m_SunColour[i];
  const D3DLIGHT8* second = env.m_SecondLight;
  scene.m_DynamicLight = second ? 1 : 0;
  // Without a second light its old position and colours stay in the scene; m_DynamicLight at 0
  // marks them as not valid.
  if (!second) return;
  scene.m_DynamicPosition[0] = second->Position.x;
  scene.m_DynamicPosition[1] = second->Position.y;
  scene.m_DynamicPosition[2] = second->Position.z;
  scene.m_DynamicRange = second->Range;
  const float colour[3] = {second->Diffuse.r, second->Diffuse.g, second->Diffuse.b};
  const float specular[3] = {second->Specular.r, second->Specular.g, second->Specular.b};
  for (int i = 0; i < 3; ++i) {
    scene.m_DynamicColour[i] = colour[i];
    scene.m_DynamicSpecular[i] = specular[i];
  }
}

void SetVsConstant(int reg, float x, float y, float z, float w) {
  IDirect3DDevice8* device = Device();
  const float v[4] = {x, y, z, w};
  if (device) device->SetVertexShaderConstant(reg, v, 1);
}

void StartPerf(EPerfCounter counter) { g_PerfCounters[counter].m_Start = ReadTimeStampCounter(); }
void StopPerf(EPerfCounter counter) { g_PerfCounters[counter].Stop(); }

// The mirror's own node is left out of the pass that draws its reflection. The index comes from
// pointer subtraction, so node must lie in g_RenderNodes. With no mirror node set, nothing is
// skipped.
bool SkippedInPass(const SRenderNode* node) {
  if (node == g_MirrorNode) return true;
  return g_MirrorNode && node - g_RenderNodes >= g_MirrorDetailLimit;
}


// One cell range of the grid rule along one axis.
void CellSpan(float centre, float radius, int* first, int* last) {
  // Clamped as floats before the conversion: a sphere far outside (or not a
  // number) covers no cell.
  const auto cell = [](float at) {
    // The cast cuts towards zero, so values between -1 and 0 land in cell 0. Anything lower, and a
    // NaN, gives -1; anything past the grid gives SCENE_GRID_SIZE.
    const float c = at / GRID_CELL;
    return c > -1.0f ? (c < static_cast<float>(SCENE_GRID_SIZE) ? static_cast<int>(c) : SCENE_GRID_SIZE) : -1;
  };
  *first = cell(centre - radius + GRID_HALF - GRID_MARGIN);
  *last = cell(centre + radius + GRID_HALF + GRID_MARGIN);
  // Only the outer ends are limited, so a sphere beyond the grid leaves first above last and a
  // loop over the range does nothing. A point at 0 gives 36044.8 / 26214.4 = 1.375 and 68812.8 /
  // 26214.4 = 2.625, hence cells 1 to 2.
  if (*first < 0) *first = 0;
  if (*last > SCENE_GRID_SIZE - 1) *last = SCENE_GRID_SIZE - 1;
}

void UpdateSceneObjects() {
  if (!g_SceneCellLists) return;
  for (int cz = 0; cz < SCENE_GRID_SIZE; ++cz)
    for (int cx = 0; cx < SCENE_GRID_SIZE; ++cx)
      for (CChainedList* n = g_SceneCellLists[cz * SCENE_GRID_SIZE + cx]; n;) {
        // The link is read before Update runs, so the walk does not depend on what the update does
        // to the entity's own links.
        CChainedList* next = n->next;
        CEntity* entity = static_cast<CEntity*>(n);
        for (int i = 0; i < 3; ++i) entity->m_ScenePosition[i] = entity->m_Position[i];
        entity->Update(g_IdentityMatrix, nullptr, 1.0f, -1);
        n = next;
      }
}

void MultiplyRows(float (*m)[3], const float* scale) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= scale[i];
}

// View position = orientation x position, using the orientation as it stands at the call. It has
// to be called again whenever the rows are rescaled.
void TurnPosition(CCam* camera) {
  for (int i = 0; i < 3; ++i) {
    camera->m_ViewPosition[i] = 0.0f;
    for (int j = 0; j < 3; ++j) camera->m_ViewPosition[i] += camera->m_Orientation[i][j] * camera->m_Position[j];
  }
}

// The view matrix of an unscaled orientation (rows = the camera's axes) in
// row-vector form: the transpose, with the translation -view position.
void ViewFromOrientation(const CCam* camera) {
  D3DMATRIX& v = g_ViewMatrix;
  std::memset(&v, 0, sizeof v);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) v.m[j][i] = camera->m_Orientation[i][j];
    // Subtracting the turned position puts the camera itself at the origin of view space.
    v.m[3][i] = -camera->m_ViewPosition[i];
  }
  v._44 = 1.0f;
}

}  // namespace

// Checks the device and, with g_SelfRender, draws one full frame. The result is 0 only when the
// mode change that should bring a lost device back fails; while the device cannot be reset yet, it
// stays 1 and the next call tries again.
int CMoteur3D::Update() {
  IDirect3DDevice8* device = Device();
  if (!device) return 1;
  const HRESULT hr = device->TestCooperativeLevel();
  // A loss the present did not report yet is seen here first.
  if (g_DisplayReady && (hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET)) g_DisplayReady = 0;
  if (!g_DisplayReady) {
    if (hr == D3DERR_DEVICELOST) {
      std::printf("\tInfo: DeviceLost\n");
      return 1;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
      std::printf("\tInfo: DeviceNotReset\n");
      // The device can be reset now. Zero sizes are passed, and this call draws nothing;
      // g_DisplayReady is set again by a later call that finds the device working.
      return ChangeDisplayMode(0, 0, 1) ? 1 : 0;
    }
    std::printf("\tBack to rendering\n");
    g_DisplayReady = 1;
  }
  if (g_SelfRender && (device = Device()) != nullptr) {
    device->BeginScene();
    RenderFrame(1.0, 1);
    device->EndScene();
  }
  return 1;
}

// The first frame after an activation measures from now, not from the deactivation.
int CMoteur3D::Activate() {
  // The base is in counter ticks when there is a counter frequency, otherwise in milliseconds, the
  // same units RenderFrame subtracts it in.
  g_EngineClockBase = g_CounterFrequency ? g_FrameCounter : static_cast<ULONGLONG>(g_FrameTime);
  return 1;
}

// Returns 0 when the engine state is not 1, after the clock has advanced but before anything is
// drawn; 1 otherwise. With full at 0 the listed cameras are left out, while the shared overlay and
// the reflection are still rendered.
int RenderFrame(double speed, int full) {
  ++g_FrameCount;
  ++g_FrameCountSecond;
  double ms;
  if (g_CounterFrequency) {
    const ULONGLONG now = g_FrameCounter;
    // Both values are unsigned, so a counter that has not advanced gives 0 here instead of a huge
    // difference. At 10,000,000 ticks a second, 166,667 ticks give about 16.7 ms.
    ms = now > g_EngineClockBase ? static_cast<double>(now - g_EngineClockBase) * 1000.0 /
                                       static_cast<double>(g_CounterFrequency)
                                 : 0.0;
    g_EngineClockBase = now;
  } else {
    ms = g_FrameTime - static_cast<double>(g_EngineClockBase);
    if (ms < 0.0) ms = 0.0;
    g_EngineClockBase = static_cast<ULONGLONG>(g_FrameTime < 0.0 ? 0.0 : g_FrameTime);
  }
  // The limit comes before the speed factor, so a long stall counts as 500 ms and half speed then
  // makes 250 ms of it.
  if (ms > MAX_FRAME_MS) ms = MAX_FRAME_MS;
  g_FrameMs = static_cast<float>(ms * speed);
  g_EngineClock += g_FrameMs * 0.001;
  // Subtracting rather than zeroing keeps the remainder: 900.01 seconds continues at 0.01.
  if (g_EngineClock > CLOCK_WRAP) g_EngineClock -= CLOCK_WRAP;

  if (g_EngineState != 1) return 0;

  g_FrameCounters = SFrameCounters{};
  SetupFrameLights();

  if (full) {
    if (g_WaterFx) WaterFxUpdate();
    for (CCam* camera = g_CameraList; camera; camera = static_cast<CCam*>(camera->next)) {
      // Each camera gets its own stamp, hidden ones too, so batches queued for an earlier camera
      // no longer match in DrawMaterialBatches.
      ++g_RenderStamp;
      if (!(camera->m_Flags & CCam::CAM_HIDDEN)) RenderCamera(camera, 0);
      // The camera's own overlay is drawn straight after its scene, before the next camera; a
      // hidden camera still gets its overlay.
      if (camera->m_Overlay && Draw2DHook) RenderOverlayCamera(camera->m_Overlay);
    }
  }
  if (Draw2DHook) RenderOverlayCamera(nullptr);

  if (ReflectionHook) {
    // The reflection render reads the same globals as the main one, so its environment is swapped
    // in for the call and put back afterwards, with land drawing off meanwhile.
    const SSceneEnvironment saved = g_SceneEnvironment;
    const int savedLand = g_LandDrawing;
    g_SceneEnvironment = g_ReflectionEnvironment;
    g_LandDrawing = 0;
    // Run again so that the device lights and the shader runtime's copy both come from the
    // reflection's environment.
    SetupFrameLights();
    ++g_RenderStamp;
    RenderCamera(&g_DefaultCamera, 1);
    g_SceneEnvironment = saved;
    g_LandDrawing = savedLand;
    // Refreshes just the shader runtime's copy; the device lights are set again by
    // SetupFrameLights at the next frame.
    FillSceneLights();
  }

  // Stage 0 is left alone. Disabling the later stages keeps a multi-texture pass from this frame
  // from affecting whatever is drawn next.
  if (g_Display)
    for (int stage = 1; stage < CDispX8::NUM_STAGES; ++stage) {
      g_Display->SetTexture(stage, nullptr);
      g_Display->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
  return 1;
}

// Prepares lights and vertex sources for the chosen path. Without hardware transform it selects
// the packet vertex format and buffer, empties the packet counts and returns, since the device
// does no lighting there.
void SetupFrameLights() {
  FillSceneLights();
  if (!g_Display) return;
  if (!HasTnL()) {
    g_Display->SetVertexShader(FVF_PACKET_VERTEX);
    g_Display->SetStreamSource(0, g_PacketVertices, PACKET_VERTEX_SIZE);
    g_Packet.m_NumVertices = 0;
    g_Packet.m_NumIndices = 0;
    return;
  }
  IDirect3DDevice8* device = g_Display->m_Device;
  const SSceneEnvironment& env = g_SceneEnvironment;
  if (!(g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) && device) {
    D3DLIGHT8 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {env.m_SunColour[0], env.m_SunColour[1], env.m_SunColour[2], 1.0f};
    sun.Specular = sun.Diffuse;
    // The device wants the direction light travels, so the stored vector is reversed and divided
    // by 255: (0, 255, 0) becomes (0, -1, 0).
    sun.Direction = {env.m_SunDirection[0] * (-1.0f / 255.0f), env.m_SunDirection[1] * (-1.0f / 255.0f),
                     env.m_SunDirection[2] * (-1.0f / 255.0f)};
    device->SetLight(LIGHT_ZERO, &sun);
    g_Display->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    if (env.m_SecondLight) device->SetLight(LIGHT_SECOND, env.m_SecondLight);
  }
  if (!(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS)) SetVsConstant(VSREG_CONSTANTS, 0.0f, 0.5f, 1.0f, 2.0f);
  g_Display->SetStreamSource(0, g_Vertex3D, MESH_VERTEX_SIZE);
  g_Display->SetIndices(g_Index3D, 0);
}

// Renders one camera; does nothing while the display is not ready. A nonzero reflection keeps the
// colour already on screen and calls ReflectionHook instead of updating the grid's entities.
void RenderCamera(CCam* camera, int reflection) {
  if (!g_DisplayReady || !camera) return;
  ResetRenderQueue();
  g_CurrentCamera = camera;
  // Must be set before objects are updated; the overlay sets it to 0 instead.
  g_DepthSortMask = SHADER_BLENDS_WITH_SCENE;
  PixelViewport(camera);

  // The bit changes at each render of this camera, which is what alternates the depth half. With
  // hardware transform it is cleared at once, because depth is cleared there on every render.
  camera->m_Flags ^= CCam::CAM_SOFT_TOGGLE;
  if (HasTnL()) camera->m_Flags &= ~CCam::CAM_SOFT_TOGGLE;
  const int flipped = camera->m_Flags & CCam::CAM_SOFT_TOGGLE;
  SetDepthMapping(flipped, flipped ? DEPTH_SIGN : -DEPTH_SIGN);
  SetRs(D3DRS_FILLMODE, camera->m_FillMode);

  const float aspect = camera->m_Aspect != 0.0f ? camera->m_Aspect : 1.0f;
  // The factor 2.06 makes the field slightly wider than the exact 2: an inverse focal of 1 with
  // aspect 1 gives about 92.7 degrees rather than 90.
  SetProjection(2.06f * std::atan(camera->m_InverseFocal) / aspect, aspect);

  if (!(camera->m_Flags & CCam::CAM_KEEP_ORIENTATION)) {
    // The orientation is rebuilt from the angles each time, so the scaling below never
    // accumulates. The view matrix needs unscaled rows and is made first; after scaling, the
    // position is turned again so that both carry the same factors. With CAM_KEEP_ORIENTATION all
    // of these, and the global view matrices, stay as they were.
    RotationFromAngles(camera->m_Orientation, -camera->m_Angles[0], -camera->m_Angles[1], -camera->m_Angles[2]);
    TurnPosition(camera);
    ViewFromOrientation(camera);
    SetViewTransform();
    MultiplyRows(camera->m_Orientation, camera->m_Scale);
    TurnPosition(camera);
  }
  for (int i = 0; i < 3; ++i) g_ShaderScene.m_EyePosition[i] = camera->m_Position[i];

  if (HasTnL()) {
    if (IDirect3DDevice8* device = Device()) device->SetTransform(D3DTS_PROJECTION, &g_ProjectionMatrix);
    SetDeviceViewport(g_DepthFlip ? 1.0f : 0.0f, 0.5f);
  }

  if (g_Display) {
    // Lines and points do not cover the old picture, so colour is cleared as well, except in a
    // reflection. The clear depth 0.5 is the far end of both halves and so suits either mapping.
    if (camera->m_FillMode != D3DFILL_SOLID) {
      const bool stencil = g_Display->m_DepthFormat.m_StencilBits > 0;
      const DWORD flags = reflection ? D3DCLEAR_ZBUFFER
                                     : (stencil ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL
                                                : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
      g_Display->Clear(flags, ClearColour(), 0.5f, g_Viewport);
    } else if (HasTnL()) {
      // Colour is left uncleared when a land list exists. On the software path a solid,
      // non-reflection render clears nothing at all and relies on the alternating depth halves.
      const DWORD flags = reflection || g_LandList ? D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
      g_Display->Clear(flags, ClearColour(), 0.5f, g_Viewport);
    } else if (reflection) {
      g_Display->Clear(D3DCLEAR_ZBUFFER, 0, 0.5f, g_Viewport);
    }
  }
  NearLimitAndDepthTest();

  StartPerf(PERF_OBJECTS);
  // Updates and hooks come before the draw calls, which walk the node lists as they stand at that
  // moment.
  if (!reflection) {
    UpdateSceneObjects();
    if (g_CameraHook) g_CameraHook();
  } else if (ReflectionHook) {
    ReflectionHook();
  }
  StopPerf(PERF_OBJECTS);

  StartPerf(PERF_3D);
  DrawMaterialBatches();
  if (g_FirstMirrorNode) {
    if (g_MirrorFlags & MIRROR_TEXTURE_QUEUED) RenderMirrorPass(g_FirstMirrorNode);
    if (g_MirrorFlags & MIRROR_STENCIL_QUEUED) RenderStencilMirrorPass(g_FirstMirrorNode);
  }
  DrawLandPieces(HasTnL() ? 0 : -1);
  // Nodes in the depth buckets come after batches, mirrors and land, so anything that blends finds
  // the scene behind it already drawn.
  DrawNodeBuckets();
  StopPerf(PERF_3D);
}

// Draws the 2D layer through Draw2DHook; null selects g_OverlayCamera. The mirror and batch lists
// are emptied first so that nothing left from a 3D render is drawn here.
void RenderOverlayCamera(CCam* camera) {
  if (!g_DisplayReady) return;
  if (!camera) camera = &g_OverlayCamera;
  g_FirstMirrorNode = nullptr;
  g_MirrorFlags = 0;

  StartPerf(PERF_2D);
  PixelViewport(camera);
  g_CurrentCamera = camera;
  g_FirstBatchShader = nullptr;
  g_DepthSortMask = 0;

  SetDepthMapping(camera->m_Flags & CCam::CAM_SOFT_TOGGLE, -DEPTH_SIGN);
  SetRs(D3DRS_FILLMODE, camera->m_FillMode);

  const float aspect = camera->m_Aspect != 0.0f ? camera->m_Aspect : 1.0f;
  SetProjection(2.0f * std::atan(camera->m_InverseFocal) / aspect, aspect);

  float sx, sy;
  if (HasTnL()) {
    // Dividing by the projection's own scale cancels it: x 480 is 160 units right of the centre,
    // and 160 x sx x _11 / 25.25 gives 0.5, halfway to the right edge. The depth 25.25 lies just
    // beyond the near limit of 25, so nothing is cut away.
    sx = OVERLAY_DEPTH / (g_ProjectionMatrix._11 * 320.0f);
    sy = OVERLAY_DEPTH / (g_ProjectionMatrix._22 * 240.0f);
    if (IDirect3DDevice8* device = Device()) device->SetTransform(D3DTS_PROJECTION, &g_ProjectionMatrix);
    SetDeviceViewport(0.0f, 0.5f);
  } else {
    // The overlay's y scale is negative (screen y grows downwards); the
    // factor keeps its size, the matrix below gives the sign.
    sx = OVERLAY_DEPTH * ScreenW() / (camera->m_Scale[0] * OVERLAY_SOFT_X);
    sy = std::fabs(OVERLAY_DEPTH * ScreenH() / (camera->m_Scale[1] * OVERLAY_SOFT_Y));
  }
  // y 240 lands on the centre with -sy on both paths (-sx would only agree at 4:3).
  D3DMATRIX& v = g_View2DMatrix;
  std::memset(&v, 0, sizeof v);
  v._11 = sx;
  v._22 = -sy;
  v._33 = 1.0f;
  v._41 = -320.0f * sx;
  v._42 = 240.0f * sy;
  v._43 = OVERLAY_DEPTH;
  v._44 = 1.0f;
  // The 2D matrix also becomes the view matrix, so that SetViewTransform derives the inverse and
  // the combined matrix from it.
  g_ViewMatrix = v;
  SetViewTransform();
  for (int i = 0; i < 3; ++i) g_ShaderScene.m_EyePosition[i] = camera->m_Position[i];

  if (camera->m_FillMode != D3DFILL_SOLID && g_Display)
    g_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, ClearColour(), 0.5f, g_Viewport);
  NearLimitAndDepthTest();
  // With the depth test off, overlay items cover one another in drawing order. It stays off until
  // the remaining sprites have been flushed.
  SetRs(D3DRS_ZENABLE, D3DZB_FALSE);
  if (HasTnL() && g_Display) g_Display->SetIndices(g_Index3D, 0);

  if (Draw2DHook) Draw2DHook();
  if (g_SpriteBatch.m_Count > 0 && g_Display) FlushSpriteBatch(g_Display);
  SetRs(D3DRS_ZENABLE, D3DZB_TRUE);
  StopPerf(PERF_2D);
}

// Sets the globals for colour and time that belong to one node, then draws its mesh. Without an
// owner the colour is white and the time is the engine clock; an owner with time base 10 at clock
// 12.5 gives 2.5.
int DrawRenderNode(SRenderNode* node, SShader* shader) {
  const CEntity* owner = node->m_Owner;
  g_EntityColour = owner ? owner->m_Colour : 0xFFFFFFFFu;
  g_ShaderTime = static_cast<float>(g_EngineClock - (owner ? owner->m_TimeBase : 0.0f));
  return DrawMesh(node->m_Mesh, shader, node->m_Rotation, node->m_InverseRotation, node->m_Position, node->m_Scale);
}

void DrawMaterialBatches() {
  for (SShader* shader = g_FirstBatchShader; shader; shader = shader->m_NextInBatch) {
    // A shader whose stamp is older still links nodes from another camera's render, so its list
    // must not be followed.
    if (shader->m_RenderStamp != g_RenderStamp) continue;
    for (SRenderNode* node = shader->m_FirstNode; node; node = node->m_Next)
      if (!SkippedInPass(node)) DrawRenderNode(node, node->m_Shader);
  }
}

void DrawNodeBuckets() {
  for (int b = 0; b < NUM_DEPTH_BUCKETS; ++b)
    for (SRenderNode* node = g_DepthBuckets[b]; node; node = node->m_Next)
      if (!SkippedInPass(node)) DrawRenderNode(node, node->m_Shader);
  const CCam* camera = g_CurrentCamera;
  if (!camera) return;
  // Entities of this list are updated after the buckets, with the camera's scaled orientation
  // where the grid's entities get the identity matrix.
  for (CChainedList* n = g_ObjectList; n;) {
    CChainedList* next = n->next;
    static_cast<CEntity*>(n)->Update(camera->m_Orientation, nullptr, 1.0f, -1);
    n = next;
  }
}

// The land list is empty in this program; its pieces carry only their shader
// and their two state blocks, so each is drawn with its state block chosen and
// the depth range pulled to the back in mode 1.
void DrawLandPieces(int mode) {
  if (!g_LandList || !g_LandDrawing || !g_Display) return;
  StartPerf(PERF_LAND);
  // The anchor is taken before the state is pushed, so that popping to it restores the depth test.
  // The viewport is saved separately, because the state stack does not cover it.
  const int anchor = mode == 1 ? g_Display->PushAnchor() : 0;
  D3DVIEWPORT8 savedViewport = g_Display->m_Viewport;
  if (mode == 1) {
    g_Display->PushRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    if (HasTnL()) SetDeviceViewport(0.4990f, 0.5f);
  }
  for (CChainedList* n = g_LandList; n; n = n->next) {
    SLandPiece* piece = static_cast<SLandPiece*>(n);
    const DWORD block = piece->m_StateBlocks[mode == 1 ? 1 : 0];
    if (block != NO_STATE_BLOCK) g_Display->ApplyStateBlock(block);
  }
  if (mode == 1) {
    if (HasTnL() && g_Display->m_Device) {
      g_Display->m_Device->SetViewport(&savedViewport);
      g_Display->m_Viewport = savedViewport;
    }
    g_Display->PopToAnchor(anchor);
  }
  StopPerf(PERF_LAND);
}

// Builds Z(third) x X(first) x Y(second): a column vector is turned by the second angle, then the
// first, then the third. The last row does not contain the third angle, so roll leaves the viewing
// axis unchanged.
void RotationFromAngles(float (*m)[3], int first, int second, int third) {
  const float s1 = AngleSin(first), c1 = AngleCos(first);
  const float s2 = AngleSin(second), c2 = AngleCos(second);
  const float s3 = AngleSin(third), c3 = AngleCos(third);
  m[0][0] = c2 * c3 - s1 * s2 * s3;
  m[0][1] = -c1 * s3;
  m[0][2] = -s1 * c2 * s3 - s2 * c3;
  m[1][0] = c2 * s3 + s1 * s2 * c3;
  m[1][1] = c1 * c3;
  m[1][2] = s1 * c2 * c3 - s2 * s3;
  m[2][0] = c1 * s2;
  m[2][1] = -s1;
  m[2][2] = c1 * c2;
}

// Call after SetProjection, since the combined matrix uses the current projection. The inverse and
// combined matrices are kept on both paths, but only hardware transform passes the view to the
// device.
void SetViewTransform() {
  if (HasTnL())
    if (IDirect3DDevice8* device = Device()) device->SetTransform(D3DTS_VIEW, &g_ViewMatrix);
  D3DXMatrixInverse(&g_InverseViewMatrix, nullptr, &g_ViewMatrix);
  D3DXMatrixMultiply(&g_ViewProjectionMatrix, &g_ViewMatrix, &g_ProjectionMatrix);
  g_ShaderScene.m_View = g_ViewMatrix;
}

// Returns 0 when all four edges are equal and 1 at the first that differs, so a nonzero result
// means the viewports are not the same.
int SameViewport(const float* a, const float* b) {
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return 1;
  return 0;
}

// Uses x and z only; height plays no part. Both ends are inclusive, and a first above its last
// means no cell.
void SceneCellRange(const float* centre, float radius, int* x0, int* x1, int* z0, int* z1) {
  CellSpan(centre[0], radius, x0, x1);
  CellSpan(centre[2], radius, z0, z1);
}

// Handles messages of the main window once the engine is running; others go straight to
// SystemWndProc. Resizing is followed only in a window, with a live device and g_AllowResize set.
LRESULT EngineWindowHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd != g_MainWindow || g_EngineState <= 0) return SystemWndProc(hwnd, msg, wParam, lParam);
  const bool canResize = g_Display && g_Display->m_Device && g_EngineState == 1 && g_Windowed && g_AllowResize;
  switch (msg) {
    case WM_SIZE: {
      const int width = LOWORD(lParam), height = HIWORD(lParam);
      KelPrint("WM_SIZE: %d x %d\n", width, height);
      // While the border is dragged the mode is not changed at every step; WM_EXITSIZEMOVE does it
      // once at the end. A minimized window reports 0 x 0 and an unchanged size needs no reset, so
      // both are passed over.
      if (canResize && (wParam == SIZE_MAXIMIZED || (wParam == SIZE_RESTORED && !g_InSizeMove)) && width > 0 &&
          height > 0 &&
          (width != static_cast<int>(g_Display->m_Width) || height != static_cast<int>(g_Display->m_Height))) {
        KelPrint("change to: %d x %d\n", width, height);
        ChangeDisplayMode(width, height, 1);
      }
      break;
    }
    case WM_PAINT:
      // The repaint of an inactive window is a whole frame: inside a scene, then shown.
      if (g_AppActive == 0 && g_RenderPermission != -1) {
        IDirect3DDevice8* device = Device();
        if (device && g_DisplayReady) {
          device->BeginScene();
          RenderFrame(1.0, 1);
          device->EndScene();
          g_Display->Present();
        }
        // Marks the window as painted even when no frame could be drawn; otherwise the system
        // would keep sending WM_PAINT.
        ValidateRect(hwnd, nullptr);
      }
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_EXITSIZEMOVE: {
      RECT client{};
      GetClientRect(hwnd, &client);
      KelPrint("WM_EXITSIZEMOVE: %d x %d\n", static_cast<int>(client.right), static_cast<int>(client.bottom));
      // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
      if (canResize && client.right > 0 && client.bottom > 0) ChangeDisplayMode(client.right, client.bottom, 1);
      break;
    }
    default: break;
  }
  return SystemWndProc(hwnd, msg, wParam, lParam);
}
