// Stand-in body of Mot3dInit.h until the 3D engine stands; the engine replaces
// this file whole and no includer changes.
#include "Mot3dInit.h"

#include <cstdio>
#include <cstdlib>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelString.h"
#include "KelSysInfo.h"
#include "KelSystem.h"
#include "KelTimer.h"

CMoteur3D* g_Moteur3D = nullptr;
CKelIni* g_MainIni = nullptr;
int g_EngineState = 0;
int g_DisplayReady = 0;
int g_SelfRender = 1;
int g_RenderPermission = 1;
double g_EngineClock = 0.0;
int g_Windowed = 1;
int g_CpuMhz = 0;
int g_AllowResize = 1;
DWORD g_EngineFlags = 0;
int g_Textures32 = 0;
void (*Draw2DHook)() = nullptr;
void (*FirstRunDisplayHook)(int* width, int* height) = nullptr;

namespace {

bool s_ChangingMode = false;
double s_LastRenderTime = -1.0;

bool IniHasRoom() { return g_MainIni && g_MainIni->m_EntryPoolSize > 0; }

void SetFirstRunDisplay(int* width, int* height) {
  g_CpuMhz = GetCpuMhz();
  int row = g_CpuMhz < 300 ? 0 : g_CpuMhz < 1024 ? 1 : g_CpuMhz < 2048 ? 2 : 3;
  D3DCAPS8 caps{};
  const bool hwTnL =
      g_Display && g_Display->m_D3D &&
      SUCCEEDED(g_Display->m_D3D->GetDeviceCaps(static_cast<UINT>(g_Display->m_Adapter), D3DDEVTYPE_HAL, &caps)) &&
      (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  if (g_MainIni) g_MainIni->SetNumber("3dEngine", "T&L", hwTnL ? ((caps.VertexShaderVersion & 0xFF00) ? 2 : 1) : 1);
  if (hwTnL && row < 3) ++row;
  *width = k_FirstRunModes[row][0];
  *height = k_FirstRunModes[row][1];
  if (IniHasRoom()) {
    g_MainIni->SetNumber("3dEngine", "1stTime", 0);
    g_MainIni->SetNumber("Display", "Width", k_FirstRunModes[row][0]);
    g_MainIni->SetNumber("Display", "Height", k_FirstRunModes[row][1]);
    g_MainIni->SetNumber("Display", "Bits", k_FirstRunModes[row][2]);
    g_MainIni->SetNumber("SpecialFx", "Mirror", row >= 1 ? 1 : 0);
  }
  if (FirstRunDisplayHook) FirstRunDisplayHook(width, height);
}

// The window's outer rectangle for a client area of width x height, placed a
// quarter of the free work area from its corner.
void PlaceWindow(int& width, int& height) {
  if (!g_MainWindow) return;
  RECT work{0, 0, 640, 480};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  if (width > workWidth) width = workWidth;
  if (height > workHeight) height = workHeight;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(g_MainWindow, GWL_STYLE)), FALSE, 0);
  const int x = work.left + (workWidth - width) / 4, y = work.top + (workHeight - height) / 4;
  SetWindowPos(g_MainWindow, HWND_NOTOPMOST, x, y, outer.right - outer.left, outer.bottom - outer.top,
               SWP_SHOWWINDOW | SWP_FRAMECHANGED);
}

}  // namespace

CMoteur3D::CMoteur3D() : CKelBaseDevice("3D Engine") { g_Moteur3D = this; }

CMoteur3D::~CMoteur3D() {
  g_EngineState = 0;
  g_DisplayReady = 0;
  delete g_MainIni;
  g_MainIni = nullptr;
  if (g_Moteur3D == this) g_Moteur3D = nullptr;
}

int CMoteur3D::Update() {
  if (!g_Display || !g_Display->m_Device) return 1;
  const HRESULT hr = g_Display->m_Device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) {
    g_DisplayReady = 0;
    return 1;
  }
  if (hr == D3DERR_DEVICENOTRESET || (!g_DisplayReady && SUCCEEDED(hr))) {
    if (!ChangeDisplayMode(0, 0, 1)) return 0;
    g_DisplayReady = 1;
  }
  return 1;
}

bool DisplayInit(int width, int height, int useGivenSize) {
  const int previousWindowed = g_Display ? ((g_Display->m_CreationFlags & DISP_WINDOWED) != 0) : -1;
  g_EngineFlags &= ~ENGINE_VERTEX_PATH;
  g_EngineState = -1;
  g_Windowed = MainInt("Display", "Window", 1) != 0;
  const DWORD style = g_Windowed ? WS_VISIBLE | WS_OVERLAPPEDWINDOW : WS_POPUP | WS_VISIBLE | WS_SYSMENU;
  if (g_MainWindow) SetWindowLongA(g_MainWindow, GWL_STYLE, static_cast<LONG>(style));

  char device[32];
  if (g_MainIni) g_MainIni->GetString("Display", "Device", "NULL", device, sizeof device);
  else Strncpy(device, "NULL", sizeof device);
  const int adapters = EnumAdapters();
  int adapter = 0;
  if (MainInt("Display", "Auto2ndCard", 0)) {
    adapter = adapters >= 2 ? 1 : 0;
  } else {
    for (int i = 0; i < adapters; ++i)
      if (StrICmp(g_Adapters[i].m_Description, device) == 0) {
        adapter = i;
        break;
      }
  }
  std::printf("\tDisplay Device: %s\n", adapters > 0 ? g_Adapters[adapter].m_Description : "");

  bool createdNow = false;
  if (!g_Display) {
    g_Display = new CDispX8(adapter);
    AddDevice(g_Display);
    if (g_DisplayStatus != DISPSTATUS_OK) {
      std::printf("Err_DisStatus: %d\n", g_DisplayStatus);
      std::fflush(stdout);
      return false;
    }
    createdNow = true;
  }
  if (MainInt("3dEngine", "1stTime", 1)) {
    SetFirstRunDisplay(&width, &height);
    useGivenSize = 1;
  }
  if (MainInt("3dEngine", "T&L", 1)) g_EngineFlags |= ENGINE_HW_TNL;
  if (!g_Windowed || !useGivenSize) {
    width = MainInt("Display", "Width", 512);
    height = MainInt("Display", "Height", 384);
  }
  int flags = DISP_ONE_BACKBUFFER | DISP_ANY_BITS_WEIGHTED;
  if (MainInt("3dEngine", "ZBuffer", 1)) flags |= DISP_AUTO_DEPTH | DISP_STENCIL;
  if (g_Windowed) flags |= DISP_WINDOWED | DISP_WINDOW_BACKBUFFER;
  if (MainInt("Display", "NoHard", 0)) flags |= DISP_REFERENCE;
  const int hwSupport = MainInt("3dEngine", "HwSupport", 1);
  if (hwSupport == 2) flags |= DISP_PURE_DEVICE;
  if (hwSupport <= 0) flags |= DISP_SOFTWARE_VP;
  if (MainInt("Display", "VSync", 0)) flags |= DISP_VSYNC;
  if (MainInt("3dEngine", "BackBufLockable", 0)) flags |= DISP_LOCKABLE;
  const int bits = MainInt("Display", "Bits", 16);
  const int refresh = MainInt("Display", "RefreshRate", 100);
  int multisample = MainInt("Display", "MultiSample", 0);
  if (multisample < 0) multisample = 0;
  (void)createdNow;
  (void)previousWindowed;
  if (g_Windowed) PlaceWindow(width, height);
  const int status = g_Display->CreateDevice(width, height, bits, flags, multisample, refresh, -1);
  if (status != 0) {
    std::printf("Disp->SVM Error: %d\n", status);
    return false;
  }
  if (IniHasRoom()) {
    g_MainIni->SetNumber(
        "Display", "MultiSample",
        g_Display->m_Params.MultiSampleType > 1 ? static_cast<double>(g_Display->m_Params.MultiSampleType) : 1.0);
    g_MainIni->SetString("Display", "Device",
                         g_Display->m_Adapter < g_AdapterCount ? g_Adapters[g_Display->m_Adapter].m_Description : "");
    if (g_Display->m_CurrentMode >= 0)
      g_MainIni->SetNumber("Display", "RefreshRate", g_Display->m_Modes[g_Display->m_CurrentMode].m_Refresh);
    const DWORD behavior = g_Display->m_Behavior;
    g_MainIni->SetNumber("3dEngine", "HwSupport",
                         (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 0
                         : (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)  ? 1
                                                                          : 2);
  }
  const int textures32 = MainInt("3dEngine", "Textures32bits", -1);
  g_Textures32 = textures32 == -1 ? g_Display->m_Bits == 32 : textures32;
  // The vertex-processing path from the setting and the device's shader versions.
  const int vertexShaders = static_cast<int>(D3DSHADER_VERSION_MAJOR(g_Display->m_Caps.VertexShaderVersion));
  if (MainInt("3dEngine", "T&L", 1) > 1 && vertexShaders >= 1) {
    g_EngineFlags |= ENGINE_HW_VERTEX_SHADERS;
  } else if (!(g_EngineFlags & ENGINE_HW_TNL)) {
    g_EngineFlags |= ENGINE_NO_VERTEX_SHADERS;
  } else {
    g_EngineFlags |= ENGINE_FIXED_TNL;
    // A pure device cannot run shaders through software vertex processing.
    if (vertexShaders == 0)
      g_EngineFlags |=
          (g_Display->m_Behavior & D3DCREATE_PUREDEVICE) ? ENGINE_NO_VERTEX_SHADERS : ENGINE_SW_VERTEX_SHADERS;
  }
  if (g_Display->m_Caps.PixelShaderVersion >= D3DPS_VERSION(1, 1)) g_EngineFlags |= ENGINE_PIXEL_SHADERS;
  g_AllowResize = MainInt("Display", "AllowResize", 1);
  g_EngineState = 1;
  return true;
}

int EngineInit(const SAppInfo*, SInitSystemParams*) {
  if (!g_Moteur3D) new CMoteur3D();
  AddDevice(g_Moteur3D);
  if (!DisplayInit(0, 0, 0)) {
    // Neither the configured mode nor the smallest one: the user is told.
    if (g_MainIni) {
      g_MainIni->SetNumber("Display", "Width", 640);
      g_MainIni->SetNumber("Display", "Height", 480);
    }
    if (!DisplayInit(640, 480, 1)) {
      MessageBoxA(g_MainWindow, "Can't create the display (640 x 480)", "Orvale", MB_OK);
      return 0;
    }
  }
  SetDefaultRenderStates();
  CreateDeviceBuffers(0);
  g_DisplayReady = 1;
  s_LastRenderTime = -1.0;
  return 1;
}

int SetDefaultRenderStates() {
  g_SmoothTime = MainInt("3dEngine", "SmoothTime", 0);
  g_AllowSleep = MainInt("3dEngine", "AllowSleep", 1);
  return 0;
}

// No shaders, texture pages or meshes exist yet: nothing to rebuild, free or
// hold in buffers; only the clipping switch is kept.
void RebuildShaders(int) {}

void ResetTexturePages() {}

bool CreateDeviceBuffers(int withStatic) {
  if (g_EngineFlags & ENGINE_HW_TNL) return withStatic ? CreateStaticMeshBuffers() : true;
  if (MainInt("3dEngine", "DoNotClip", 0)) g_EngineFlags |= ENGINE_DO_NOT_CLIP;
  else g_EngineFlags &= ~ENGINE_DO_NOT_CLIP;
  return true;
}

int ReleaseDeviceBuffers() { return 1; }

bool CreateStaticMeshBuffers() { return true; }

bool ChangeDisplayMode(int width, int height, int resetOnly) {
  if (s_ChangingMode) return true;
  s_ChangingMode = true;
  g_EngineState = -1;
  ReleaseDeviceBuffers();
  bool ok;
  if (resetOnly) {
    ok = g_Display && SUCCEEDED(g_Display->ResetDevice(width, height, 0, -1, -1, 0, -1));
  } else {
    ok = DisplayInit(width, height, 0);
  }
  if (!ok) {
    g_EngineState = 0;
  } else if (!CreateDeviceBuffers(1)) {
    ok = false;
  } else {
    g_EngineState = 1;
    if (g_Display && g_Display->m_Device) g_Display->Clear(D3DCLEAR_TARGET, 0, 0.5f, nullptr);
  }
  s_ChangingMode = false;
  return ok;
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
