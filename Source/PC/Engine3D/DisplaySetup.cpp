// Body of DisplaySetup.h.
#include "DisplaySetup.h"

#include <cstdio>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelString.h"
#include "KelSysInfo.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"

void (*FirstRunDisplayHook)(int* width, int* height) = nullptr;
D3DCOLOR g_FogColour = 0;
float g_FogStart = 0.0f, g_FogEnd = 0.0f, g_FogDensity = 0.0f;

namespace {

bool s_ChangingMode = false;

bool IniHasRoom() { return g_MainIni && g_MainIni->m_EntryPoolSize > 0; }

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
  g_EngineState = 1;
  return true;
}

int SetDefaultRenderStates() {
  g_SmoothTime = MainInt("3dEngine", "SmoothTime", 0);
  g_AllowSleep = MainInt("3dEngine", "AllowSleep", 1);
  return 0;
}

void RebuildShaders(int) {}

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

