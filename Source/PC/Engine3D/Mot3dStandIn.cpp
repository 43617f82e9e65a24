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

DWORD g_ReferenceVertexShader = 0;

namespace {

// The engine's vertex: v0 position, v1 normal, v2 texture coordinates, 32 bytes.
const DWORD k_EngineVertexDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                           D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};

}  // namespace

// The shader library: named records and reference counts, no scripts, no
// state blocks. A name asked for gets a slot of its own while there is room.
int InitShaders() {
  g_ReferenceVertexShader = 0;
  if (!(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS) && g_Display && g_Display->m_Device) {
    const HRESULT hr = g_Display->CreateShaderFromFile(k_ReferenceVertexShaderFile, &g_ReferenceVertexShader, 0,
                                                       k_EngineVertexDeclaration);
    if (FAILED(hr)) {
      g_ReferenceVertexShader = 0;
      std::printf("Error: can't create the reference vertex shader '%s' (%s)\n", k_ReferenceVertexShaderFile,
                  D3dErrorName(hr));
      return hr < 0 ? hr : -1;
    }
  }
  for (int i = 0; i < MAX_SHADERS; ++i) InitShader(&g_Shaders[i]);
  g_NumShaders = 0;
  g_NumShaderStages = 0;
  InitShaderStage(&g_ShaderStages[0]);
  InitShaderFromTexture(nullptr, &g_Shaders[0], "Default");
  ++g_NumShaderStages;
  InitShaderStage(&g_ShaderStages[g_NumShaderStages]);
  g_NumShaders = 1;
  return 0;
}

SShader* GetShader(const char* name, DWORD usage, int) {
  if (g_NumShaders == 0) InitShaders();
  for (int i = 0; i < g_NumShaders; ++i)
    if (name && StrICmp(g_Shaders[i].m_Name, name) == 0) {
      ++g_Shaders[i].m_RefCount;
      return &g_Shaders[i];
    }
  SShader* shader = &g_Shaders[0];
  if (name && *name && g_NumShaders < MAX_SHADERS) {
    shader = &g_Shaders[g_NumShaders++];
    InitShader(shader);
    Strncpy(shader->m_Name, name, SHADER_NAME_SIZE);
    shader->m_Flags |= usage & (SHADER_USED_IN_2D | SHADER_DYNAMIC);
    shader->m_State = SHADER_COMPILED;
  }
  ++shader->m_RefCount;
  return shader;
}

int ReleaseShader(SShader* shader) {
  if (shader && shader->m_RefCount > 0 && --shader->m_RefCount == 0 && shader->m_State == SHADER_COMPILED)
    shader->m_State = SHADER_PARSED;
  return 0;
}

void InitShaderFromTexture(STexPage* page, SShader* shader, const char* name) {
  InitShader(shader);
  Strncpy(shader->m_Name, name ? name : "", SHADER_NAME_SIZE);
  ReplaceExtension(shader->m_Name, "");
  if (g_NumShaderStages >= MAX_SHADER_STAGES) {
    std::printf("Warning: too much Stages for all shaders !!! (Max = %d)\n", MAX_SHADER_STAGES);
    return;
  }
  SShaderStage* stage = &g_ShaderStages[g_NumShaderStages];
  InitShaderStage(stage);
  stage->m_Flags |= STAGE_SPECULAR;
  stage->m_Page = page;
  Strncpy(stage->m_TextureName, page ? page->m_Name : "#NULL", SHADER_NAME_SIZE);
  shader->m_Stages = stage;
  shader->m_NumStages = 1;
  shader->m_State = SHADER_COMPILED;
  shader->m_RefCount = 0;
}

SShader* CreateShaderFromTexture(const char* name, STexPage* page) {
  if (g_NumShaders >= MAX_SHADERS) return &g_Shaders[0];
  SShader* shader = &g_Shaders[g_NumShaders];
  InitShaderFromTexture(page, shader, name);
  if (shader->m_Stages) ++g_NumShaderStages;
  shader->m_Flags |= SHADER_FROM_TEXTURE;
  CompileShader(shader);
  shader->m_RefCount = 1;
  ++g_NumShaders;
  return shader;
}

void MakeShaderUnlit(SShader* shader) {
  shader->m_Flags |= SHADER_UNLIT;
  for (int i = 0; i < shader->m_NumStages; ++i) {
    SShaderStage& stage = shader->m_Stages[i];
    stage.m_Flags = (stage.m_Flags & ~STAGE_SPECULAR) | STAGE_NO_SPECULAR;
    if (!(stage.m_Flags & STAGE_COLOUR_GEN)) {
      stage.m_Flags |= STAGE_RGB_GEN;
      for (int g = 0; g < 3; ++g) stage.m_Gens[g].m_Kind = GEN_IDENTITY;
    }
  }
}

void CompileShader(SShader*) {}

int PrepareShader(SShader* shader, int) {
  shader->m_State = SHADER_COMPILED;
  return 0;
}

SShader* BuildMirrorWaterShader(SShader* shader) { return shader ? shader->m_Indirection : nullptr; }

int ValidateTextureStages() { return 0; }

void ReleaseVertexShaders() {
  if (g_ReferenceVertexShader && g_Display && g_Display->m_Device)
    g_Display->m_Device->DeleteVertexShader(g_ReferenceVertexShader);
  g_ReferenceVertexShader = 0;
}

// No water effect can start: pixel-shader water stays off.
SWaterFx* g_WaterFx = nullptr;
HRESULT WaterFxInit() { return D3DERR_NOTAVAILABLE; }
HRESULT WaterFxCreateTargets(SWaterFx*, void*) { return D3DERR_NOTAVAILABLE; }
void WaterFxReleaseTargets(SWaterFx*) {}
void WaterFxRelease(SWaterFx*) {}
void DeleteWaterFx() { g_WaterFx = nullptr; }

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

const char* GetText(const char* key, int) {
  if (StrICmp(key, "NoDisp1") == 0)
    return "Can't initialize display.\nTry to reset to the default values.Display Init Error";
  if (StrICmp(key, "NoDisp2") == 0) return "";
  return key;
}
