// Any bytes as a menu folder loaded by the menu manager: the input is split at
// each NUL into "Global.Def", "Main.menu" and the includes "A.inc", "B.inc" ...
// (which the scripts may name, and which may include each other). The first
// byte picks small [Menu] limits, so full pools are reached. The engine runs
// headless on a white font once for the whole run, so shaders, fonts and text
// measuring are real. Every load is released again, and nothing may read or
// write out of bounds or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Dispx8.h"
#include "FuzzFolder.h"
#include "GameSys.h"
#include "KelDevice.h"
#include "KelFontEx.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "MenuLanguage.h"
#include "MenuManager.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"

namespace {

const int MAX_INCLUDES = 6;
const char* const k_Shaders =
    "Rectangle\n{\n\t{\n\t\tMap #White\n\t}\n}\n"
    "RectangleBlend\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "HugeChars\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n";

std::filesystem::path s_Folder;
bool s_Started = false;

void Write(const std::string& name, const char* data, size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  s_Folder = MakeFuzzFolder("menu-script");
  std::filesystem::create_directories(s_Folder / "Menu");
  std::filesystem::create_directories(s_Folder / "Scripts");
  // The run's own folder only while the engine starts and while an input is
  // loaded: libFuzzer reads and writes its corpus by the paths it was given.
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);
  Write("Scripts/Menu.Shader", k_Shaders, std::strlen(k_Shaders));
  const std::string language = "PressKey Press a key\nQuitT Quit\n";
  Write("Menu/lang_English.txt", language.data(), language.size());
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  // Windowed at the overlay's size, software, fixed function (no vertex
  // shader files needed), the white shaders as the only script.
  std::ofstream("Orvale.Ini", std::ios::binary)
      << "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nNoHard = 1\n[3dEngine]\n1stTime = 0\nT&L = 0\n"
         "[Path]\nTextures =\nShader01 = Scripts\\Menu.Shader\n";
  g_MainIni = new CKelIni("Orvale.Ini");
  WNDCLASSA wc{};
  wc.lpfnWndProc = EngineWindowHook;
  wc.lpszClassName = "fuzz_menu_script";
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  s_Started = g_MainWindow && EngineInit(nullptr, nullptr);
  if (s_Started) {
    g_DisplayReady = 1;
    delete g_HugeChars;
    g_HugeChars = new CKelFontEx("HugeChars", 0x7F000000);
    if (g_Display) g_Display->m_CurrentFont = g_HugeChars;
  }
  std::filesystem::current_path(start);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!s_Started || size < 1 || size > (1u << 16)) return 0;
  const uint8_t mode = data[0];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t restSize = size - 1;
  const std::filesystem::path startFolder = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);

  for (const auto& entry : std::filesystem::directory_iterator("Menu"))
    if (entry.path().extension() != ".txt") std::filesystem::remove(entry.path());
  size_t start = 0;
  for (int part = 0; part < 2 + MAX_INCLUDES && start <= restSize; ++part) {
    const char* nul = static_cast<const char*>(std::memchr(rest + start, 0, restSize - start));
    const size_t end = nul ? static_cast<size_t>(nul - rest) : restSize;
    std::string name = part == 0   ? "Menu/Global.Def"
                       : part == 1 ? "Menu/Main.menu"
                                   : "Menu/" + std::string(1, 'A' + part - 2) + ".inc";
    Write(name, rest + start, end - start);
    if (!nul) break;
    start = end + 1;
  }

  // Each load starts from the same ini: the entries the last one added go
  // (Game/Help, tracked by Init, with them), and the [Menu] limits need the
  // room. Small limits at times, so every pool and the string store fill up.
  UntrackIniEntries();
  g_MainIni->Reserve(128, 2048);
  const bool small = mode & 1;
  g_MainIni->SetNumber("Menu", "MaxAction", small ? 1 + ((mode >> 1) & 7) : 512);
  g_MainIni->SetNumber("Menu", "MaxCfg", small ? 1 + ((mode >> 4) & 7) : 256);
  g_MainIni->SetNumber("Menu", "MaxParam", small ? 2 + (mode >> 5) : 2048);
  g_MainIni->SetNumber("Menu", "MaxItem", small ? 1 + ((mode >> 2) & 3) : 512);
  g_MainIni->SetNumber("Menu", "MaxIniCode", small ? 2 + ((mode >> 3) & 7) : 256);
  g_MainIni->SetNumber("Menu", "IniTextSize", small ? 16 + (mode & 0xF0) : 2048);

  CMenuManagerSys* manager = new CMenuManager();
  LoadLanguage("Menu", "English", 1);
  manager->Init("Menu", "None");
  for (const char* name : {"Main", "Global", "main"}) FindMenu(name);
  delete manager;
  g_MenuManager = nullptr;
  std::filesystem::current_path(startFolder);
  return 0;
}
