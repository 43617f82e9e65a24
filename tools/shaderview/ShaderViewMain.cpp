// shaderview: one shader of a game folder drawn on one quad, as the engine
// draws 2D, into a BMP. The engine starts headless on the folder's own data
// and main ini, with the display and vertex path the options ask for set over
// the ini in memory (the folder's files are never written). Run with --help.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dispx8.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderLibrary.h"
#include "ShaderView.h"

namespace {

const char* const k_WindowClass = "shaderview";
constexpr DWORD BACKGROUND = 0xFF000000;  // the overlay pass's clear colour

// [3dEngine] "T&L", HwSupport and [Display] NoHard of each path.
struct SPathSettings {
  int m_TnL;
  int m_HwSupport;
  int m_NoHard;
};
const SPathSettings k_PathSettings[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 1}};

void SetViewSettings(CKelIni* ini, const SViewOptions& options) {
  const SPathSettings& path = k_PathSettings[options.m_Path];
  ini->SetNumber("Display", "Width", options.m_Width);
  ini->SetNumber("Display", "Height", options.m_Height);
  // A window's back buffer takes any size but the desktop's bits; a 16-bit
  // target needs a full-screen mode.
  ini->SetNumber("Display", "Window", options.m_Bits == 16 ? 0 : 1);
  ini->SetNumber("Display", "Bits", options.m_Bits);
  ini->SetNumber("Display", "MultiSample", 0);
  ini->SetNumber("Display", "NoHard", path.m_NoHard);
  ini->SetNumber("3dEngine", "1stTime", 0);
  ini->SetNumber("3dEngine", "T&L", path.m_TnL);
  ini->SetNumber("3dEngine", "HwSupport", path.m_HwSupport);
}

// The output path made absolute before the run moves into the game folder.
std::string FromStartFolder(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

int Run(const SViewOptions& options) {
  const std::string out = FromStartFolder(options.m_Out);
  if (chdir(options.m_Data.c_str()) != 0) {
    std::fprintf(stderr, "shaderview: can't enter the game folder '%s'\n", options.m_Data.c_str());
    return 2;
  }
  // The game's settings as the framework reads them: the main ini over the
  // folder's defaults.
  CKelIni defaults("Scripts\\GameSys.Ini");
  g_MainIni = new CKelIni();
  g_MainIni->Load("Orvale.Ini");
  g_MainIni->m_Parent = &defaults;
  g_MainIni->Reserve(4, 32);
  SetViewSettings(g_MainIni, options);

  WNDCLASSA wc{};
  wc.lpfnWndProc = EngineWindowHook;
  wc.lpszClassName = k_WindowClass;
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, k_WindowClass, k_WindowClass, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                 nullptr, nullptr, nullptr);
  if (!g_MainWindow) {
    std::fprintf(stderr, "shaderview: can't create the window\n");
    return 2;
  }
  OpenPak("Data\\Pak01.Pak", 0, 1);
  int result = 0;
  if (!EngineInit(nullptr, nullptr)) {
    std::fprintf(stderr, "shaderview: the engine did not start on '%s'\n", options.m_Data.c_str());
    result = 2;
  } else if ((g_EngineFlags & ENGINE_HW_TNL) && !CreateStaticMeshBuffers()) {
    // As the framework does after its start-up: the static buffers exist
    // before anything is drawn with transform and lighting.
    std::fprintf(stderr, "shaderview: can't create the static mesh buffers\n");
    result = 2;
  } else {
    g_Display->m_CacheEnabled = options.m_Cache;
    SShader* shader = GetShader(options.m_Shader.c_str(), SHADER_USED_IN_2D, 1);
    if (shader == &g_Shaders[0] && StrICmp(options.m_Shader.c_str(), "Default") != 0)
      std::fprintf(stderr, "shaderview: no shader or texture '%s': drawn with Default\n", options.m_Shader.c_str());
    g_ShaderTime = options.m_Time;
    g_EntityColour = options.m_Colour;
    g_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, BACKGROUND, 0.5f, nullptr);
    if (!DrawShaderQuad(shader, options.m_Path, options.m_Rect)) {
      std::fprintf(stderr, "shaderview: the device refused the draw\n");
      result = 2;
    } else if (!g_Display->SaveBmp(out.c_str(), g_Display->m_BackBuffer)) {
      std::fprintf(stderr, "shaderview: can't write '%s'\n", out.c_str());
      result = 2;
    }
    ReleaseShader(shader);
  }
  if (g_MainIni) g_MainIni->m_Parent = nullptr;
  while (g_DeviceList) delete g_DeviceList;
  delete g_MainIni;  // one the engine never took
  g_MainIni = nullptr;
  DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  SViewOptions options;
  bool help = false;
  std::string error;
  if (!ParseViewOptions(argc, argv, &options, &help, &error)) {
    std::fprintf(stderr, "shaderview: %s\n", error.c_str());
    PrintViewUsage(stderr);
    return 1;
  }
  if (help) {
    PrintViewUsage(stdout);
    return 0;
  }
  // Headless: no window shows and no message box waits.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return Run(options);
}
