// Until the render frame is built: the engine clock, a clear and the 2D hook;
// the device's Update resets a lost display. Its owner replaces this file whole.
#include "RenderFrame.h"

#include <cstdio>

#include "Dispx8.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"

float g_FrameMs = 0.0f;
int g_FrameCount = 0, g_FrameCountSecond = 0;
SFrameCounters g_FrameCounters = {};
CCam* g_CurrentCamera = nullptr;
float g_Viewport[4] = {};
D3DMATRIX g_ProjectionMatrix = {}, g_ViewMatrix = {}, g_InverseViewMatrix = {}, g_ViewProjectionMatrix = {},
          g_View2DMatrix = {};
int g_DepthFlip = 0;
float g_DepthSign = -12.5f;
float g_FarZ = 9999999.0f;
float g_DepthOffsetFar = 0.5f, g_DepthOffsetNear = 0.5f;
SSceneEnvironment g_SceneEnvironment = {};
SSceneEnvironment g_ReflectionEnvironment = {};
void (*ReflectionHook)() = nullptr;
void (*g_CameraHook)() = nullptr;
int g_MirrorDetailLimit = 800;
int g_LandDrawing = 1;

namespace {

double s_LastRenderTime = -1.0;

}  // namespace

int CMoteur3D::Update() {
  if (!g_Display || !g_Display->m_Device) return 1;
  const HRESULT hr = g_Display->m_Device->TestCooperativeLevel();
  if (g_DisplayReady && (hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET)) g_DisplayReady = 0;
  if (!g_DisplayReady) {
    if (hr == D3DERR_DEVICELOST) {
      std::printf("\tInfo: DeviceLost\n");
      return 1;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
      std::printf("\tInfo: DeviceNotReset\n");
      return ChangeDisplayMode(0, 0, 1) ? 1 : 0;
    }
    std::printf("\tBack to rendering\n");
    g_DisplayReady = 1;
  }
  return 1;
}

int CMoteur3D::Activate() { return CKelBaseDevice::Activate(); }

int RenderFrame(double timeScale, int) {
  if (s_LastRenderTime < 0.0) s_LastRenderTime = g_FrameTime;
  double step = (g_FrameTime - s_LastRenderTime) / 1000.0;
  s_LastRenderTime = g_FrameTime;
  if (step > 0.5) step = 0.5;
  if (step < 0.0) step = 0.0;
  g_EngineClock += step * timeScale;
  if (g_EngineClock >= 900.0) g_EngineClock -= 900.0;
  if (!g_Display || !g_Display->m_Device) return 0;
  g_Display->Clear(D3DCLEAR_TARGET, 0xFF000000, 0.5f, nullptr);
  if (Draw2DHook) Draw2DHook();
  return 1;
}

void SetupFrameLights() {}
void RenderCamera(CCam*, int) {}
void RenderOverlayCamera(CCam*) {}
void DrawMaterialBatches() {}
void DrawNodeBuckets() {}
void DrawLandPieces(int) {}
void RotationFromAngles(float (*m)[3], int, int, int) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}
void SetViewTransform() {}
int SameViewport(const float* a, const float* b) {
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return 1;
  return 0;
}
void SceneCellRange(const float*, float, int* x0, int* x1, int* z0, int* z1) {
  *x0 = *z0 = 0;
  *x1 = *z1 = -1;
}

LRESULT EngineWindowHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd != g_MainWindow || g_EngineState <= 0) return SystemWndProc(hwnd, msg, wParam, lParam);
  const bool canResize = g_Display && g_Display->m_Device && g_Windowed && g_AllowResize;
  switch (msg) {
    case WM_SIZE: {
      const int width = LOWORD(lParam), height = HIWORD(lParam);
      KelPrint("WM_SIZE: %d x %d\n", width, height);
      if (canResize && (wParam == SIZE_MAXIMIZED || (wParam == SIZE_RESTORED && !g_InSizeMove)) && width > 0 &&
          height > 0 &&
          (width != static_cast<int>(g_Display->m_Width) || height != static_cast<int>(g_Display->m_Height))) {
        KelPrint("change to: %d x %d\n", width, height);
        ChangeDisplayMode(width, height, 1);
      }
      break;
    }
    case WM_PAINT:
      if (g_AppActive == 0) {
        RenderFrame(1.0, 1);
        ValidateRect(hwnd, nullptr);
      }
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_EXITSIZEMOVE: {
      RECT client{};
      GetClientRect(hwnd, &client);
      KelPrint("WM_EXITSIZEMOVE: %d x %d\n", static_cast<int>(client.right), static_cast<int>(client.bottom));
      if (canResize && client.right > 0 && client.bottom > 0) ChangeDisplayMode(client.right, client.bottom, 1);
      break;
    }
    default: break;
  }
  return SystemWndProc(hwnd, msg, wParam, lParam);
}
