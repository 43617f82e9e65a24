// Body of Mot3dInit.h: the engine's start-up and shut-down, its cameras and mesh list.
#include "Mot3dInit.h"

#include <cstdio>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "Mesh.h"
#include "Mot3dStandIn.h"
#include "Shader.h"

CMoteur3D* g_Moteur3D = nullptr;
CKelIni* g_MainIni = nullptr;
int g_EngineState = 0;
int g_DisplayReady = 0;
int g_SelfRender = 1;
int g_RenderPermission = 1;
double g_EngineClock = 0.0;
ULONGLONG g_EngineClockBase = 0;
int g_Windowed = 0;
int g_AutoShrinkText = 0;
int g_AllowResize = 0;
int g_EnlargeWindow = 0;
int g_CpuMhz = 0;
float g_MaxTextureWidth = 0.0f, g_MaxTextureHeight = 0.0f;
int g_Textures32 = 0;
char g_TexturesPath[TEXTURES_PATH_SIZE] = {};
int g_PacketSize = 0;
int g_MipLevels = 0;
DWORD g_EngineFlags = 0;
DWORD g_SpecialFxFlags = 0;
void (*Draw2DHook)() = nullptr;

CMoteur3D::CMoteur3D() : CKelBaseDevice("3D Engine") { g_Moteur3D = this; }

CMoteur3D::~CMoteur3D() {
  g_EngineState = 0;
  g_DisplayReady = 0;
  delete g_MainIni;
  g_MainIni = nullptr;
  if (g_Moteur3D == this) g_Moteur3D = nullptr;
}

bool EngineInit(const SAppInfo*, SInitSystemParams*) {
  if (!g_Moteur3D) new CMoteur3D();
  AddDevice(g_Moteur3D);
  g_AllowResize = MainInt("Display", "AllowResize", 0);
  g_EnlargeWindow = MainInt("Display", "EnlargeWindow", 0);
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
  return 1;
}

