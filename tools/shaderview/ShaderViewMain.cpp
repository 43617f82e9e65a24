// shaderview: one shader of a game folder drawn on one quad, as the engine
// draws 2D, into a BMP. The engine starts headless on the folder's own data
// and main ini, with the display and vertex path the options ask for set over
// the ini in memory (the folder's files are never written). Run with --help.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dispx8.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderLibrary.h"
#include "ShaderView.h"
#include "ToolEngine.h"
#include "ToolOptions.h"

namespace {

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

int Run(const SViewOptions& options) {
  const std::string out = FromStartFolder(options.m_Out);
  CToolEngine engine("shaderview");
  if (!engine.EnterFolder(options.m_Data)) return 2;
  engine.LoadSettings();
  SetViewSettings(g_MainIni, options);
  if (!engine.OpenWindow()) return 2;
  int result = 0;
  if (!engine.Start() || !engine.CreateStaticBuffers()) {
    result = 2;
  } else {
    g_Display->m_CacheEnabled = options.m_Cache;
    // A name no script defines is a texture of that name, or the white page
    // with the library's warning.
    SShader* shader = GetShader(options.m_Shader.c_str(), SHADER_USED_IN_2D, 1);
    g_ShaderTime = options.m_Time;
    g_EntityColour = options.m_Colour;
    g_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, BACKGROUND, 0.5f, nullptr);
    if (!DrawShaderQuad(shader, options.m_Path, options.m_Rect)) {
      std::fprintf(stderr, "shaderview: the device refused the draw\n");
      result = 2;
    } else if (!engine.SaveBackBuffer(out)) {
      result = 2;
    }
    ReleaseShader(shader);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return ToolMain<SViewOptions>("shaderview", argc, argv, ParseViewOptions, PrintViewUsage, Run);
}
