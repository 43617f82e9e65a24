// Stand-in bodies of Mot3dStandIn.h and of the render frame's part of
// Mot3dInit.h; each part leaves this file when its own pair is built.
#include "Mot3dStandIn.h"

#include <cstdio>
#include <cstring>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelPrint.h"
#include "KelString.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "TexturePages.h"

namespace {

double s_LastRenderTime = -1.0;

}  // namespace

int CMoteur3D::Update() {
  if (!g_Display || !g_Display->m_Device) return 1;
  const HRESULT hr = g_Display->m_Device->TestCooperativeLevel();
  // A present that finds the device lost clears g_DisplayReady; until the
  // render frame presents by itself, a loss is also looked for here.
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

void RenderFrame(double timeScale, int) {
  if (s_LastRenderTime < 0.0) s_LastRenderTime = g_FrameTime;
  double step = (g_FrameTime - s_LastRenderTime) / 1000.0;
  s_LastRenderTime = g_FrameTime;
  if (step > 0.5) step = 0.5;
  if (step < 0.0) step = 0.0;
  g_EngineClock += step * timeScale;
  if (g_EngineClock >= 900.0) g_EngineClock -= 900.0;
  if (!g_Display || !g_Display->m_Device) return;
  g_Display->Clear(D3DCLEAR_TARGET, 0xFF000000, 0.5f, nullptr);
  if (Draw2DHook) Draw2DHook();
}

LRESULT EngineWindowHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd != g_MainWindow || g_EngineState <= 0) return SystemWndProc(hwnd, msg, wParam, lParam);
  // A window the user resizes gets a back buffer of its new size.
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

int CMoteur3D::Activate() { return CKelBaseDevice::Activate(); }

// No water effect can start: pixel-shader water stays off.
SWaterFx* g_WaterFx = nullptr;
HRESULT WaterFxInit() { return D3DERR_NOTAVAILABLE; }
HRESULT WaterFxCreateTargets(SWaterFx*, void*) { return D3DERR_NOTAVAILABLE; }
void WaterFxReleaseTargets(SWaterFx*) {}
void WaterFxRelease(SWaterFx*) {}
void DeleteWaterFx() { g_WaterFx = nullptr; }
float WaterFxBumpDivisor() { return 0.0f; }

void ComputeMeshNormals(CMesh*) {}
void ComputeTangentFrames(CMesh*) {}
void ComputeMeshBounds(CMesh*) {}

// Until the engine fonts stand, the display's own bitmap text draws.
float ShrinkBandLeft = 0.0f, ShrinkBandRight = 640.0f;

int PrintTextCallback(const char* text) {
  if (!g_Display) return 0;
  char copy[CDispX8::TEXT_BUFFER_SIZE];
  Strncpy(copy, text, sizeof copy, 0);
  const CDispX8::PrintHook hook = g_Display->m_PrintHook;
  g_Display->m_PrintHook = nullptr;
  const int result = g_Display->PrintText("%s", copy);
  g_Display->m_PrintHook = hook;
  return result;
}

void FlushSpriteBatch(CDispX8* display) {
  const CDispX8::FlushHook hook = display->m_FlushHook;
  display->m_FlushHook = nullptr;
  display->FlushText();
  display->m_FlushHook = hook;
}

float g_Viewport[4] = {};
void (*g_CameraHook)() = nullptr;
SPacketStats g_PacketStats = {};

void LoadMeshFile(CMesh*, const char*) {}
