// The menu manager's Init on a generated menu folder of about 250 KB, made of
// menus like the golden fixtures' (fonts, variables, includes, every kind of
// item, value commands and conditions), with the [Menu] limits raised to hold
// it, on a headless engine so fonts, shaders and text measuring are real.
// Each iteration loads the set, then a set twice as large, and copies the
// first set's bytes: "ratio" is the load over the memcpy (goal: 1000),
// "twice" the larger load over the first (goal: 2.2, a load that grows with
// its text and no more).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Dispx8.h"
#include "GameSys.h"
#include "KelDevice.h"
#include "KelFontEx.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "MenuItem.h"
#include "MenuManager.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"
#include "RenderFrame.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t SET_BYTES = 250 * 1024;

const char* const k_Shaders =
    "Rectangle\n{\n\t{\n\t\tMap #White\n\t}\n}\n"
    "RectangleBlend\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "HugeChars\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n";

// One menu of the set: its globals, then items until it holds about bytes.
std::string MenuText(int menu, size_t bytes) {
  std::string text;
  char block[2048];
  std::snprintf(block, sizeof block,
                "// Menu %d\nInclude Common.inc\ndef Row%d 40\ndef $Title%d Menu%d\n"
                "Font Big HugeChars 20 24 ffffffff 7f000000 Center Top Shadow2\n"
                "Font Small HugeChars 8 10 ff00ff00 00000000 Left Bottom AS4 LH1.5\n"
                "Background RectangleBlend 10 20 600 440 ff000000 Rounded\nShrinkTo 40 600\n",
                menu, menu, menu, menu);
  text += block;
  for (int i = 0; text.size() < bytes; ++i) {
    switch (i % 4) {
      case 0:
        std::snprintf(block, sizeof block,
                      "item Play%d\n{\n\tFont Big\n\tText PlayT\n\tHelpText HelpT\n\tPos 320 Row%d+%d Center Top\n"
                      "\tOnAction\n\t{\n\t\tStartGame\n\t\tmenu Menu%d 1 2\n\t}\n}\n",
                      i, menu, i, menu + 1);
        break;
      case 1:
        std::snprintf(block, sizeof block,
                      "item Volume%d\n{\n\tText #%%Volume:%%g /Sound/Volume%d\n\tPos /Display/Width-%d $Title%d\n"
                      "\tSlideButton\n\tOnAction\n\t{\n\t\tSlideCfg /Sound/Volume%d 0 100 10 !Cycle !Apply\n\t}\n}\n",
                      i, i % 50, i % 300, menu, i % 50);
        break;
      case 2:
        std::snprintf(block, sizeof block,
                      "item Music%d\n{\n\tFont Small\n\tText \"Music %%s\" /Game/Music%d\n\tCheckButton #Action1\n"
                      "\tShowIf /Game/Level 2 4\n\tShowIfNot /Game/Music 1 !Or\n"
                      "\tOnAction\n\t{\n\t\tUpdateMusicVolume\n\t\tToggleCfg /Game/Music%d\n\t}\n}\n",
                      i, i % 50, i % 50);
        break;
      default:
        std::snprintf(block, sizeof block,
                      "item Bits%d\n{\n\tText BitsT\n\tCycleButton #Num /Display/Bits\n\tLife 1.5\n"
                      "\tOnAction\n\t{\n\t\tNumberCfg /Display/Bits 16 24 32\n\t\tSetCfg /Game/Language French "
                      "!SelectIf\n\t\tConfirmBox QuitT Exit\n\t}\n}\n",
                      i);
        break;
    }
    text += block;
  }
  return text;
}

// A menu folder of about bytes in folder/Menu, and its byte count.
size_t WriteSet(const fs::path& folder, size_t bytes) {
  const fs::path menus = folder / "Menu";
  fs::create_directories(menus);
  const std::string language = "PlayT Play\nHelpT Starts the game\nBitsT Colours\nQuitT Quit?\nPressKey Press\n";
  const std::string common = "def Shared 3\nAdd Shared 1\n";
  const std::string global = "item On\n{\n\tText PlayT\n}\nitem Off\n{\n\tText PlayT\n}\n";
  std::ofstream(menus / "lang_English.txt", std::ios::binary) << language;
  std::ofstream(menus / "Common.inc", std::ios::binary) << common;
  std::ofstream(menus / "Global.Def", std::ios::binary) << global;
  size_t total = language.size() + common.size() + global.size();
  const size_t perMenu = 16 * 1024;
  for (int menu = 0; total < bytes; ++menu) {
    const std::string text = MenuText(menu, perMenu);
    std::ofstream(menus / ("Menu" + std::to_string(menu) + ".menu"), std::ios::binary) << text;
    total += text.size() + common.size();
  }
  return total;
}

// The engine started once, headless, in folder: a white font and rectangles.
bool StartEngine(const fs::path& folder) {
  static bool s_Started = false;
  if (s_Started) return true;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  fs::create_directories(folder / "Scripts");
  std::ofstream(folder / "Scripts/Menu.Shader", std::ios::binary) << k_Shaders;
  fs::current_path(folder);
  // Windowed at the overlay's size, software, fixed function (no vertex
  // shader files needed), the white shaders as the only script.
  std::ofstream("Orvale.Ini", std::ios::binary)
      << "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nNoHard = 1\n[3dEngine]\n1stTime = 0\nT&L = 0\n"
         "[Path]\nTextures =\nShader01 = Scripts\\Menu.Shader\n";
  g_MainIni = new CKelIni("Orvale.Ini");
  WNDCLASSA wc{};
  wc.lpfnWndProc = EngineWindowHook;
  wc.lpszClassName = "MenuInitBench";
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  CQuietStdout quiet;
  if (!g_MainWindow || !EngineInit(nullptr, nullptr)) return false;
  g_DisplayReady = 1;
  g_HugeChars = new CKelFontEx("HugeChars", 0x7F000000);
  if (g_Display) g_Display->m_CurrentFont = g_HugeChars;
  s_Started = true;
  return true;
}

// Limits that hold a set of bytes: generous, as a large game raises them.
void RaiseLimits(size_t bytes) {
  const double k = static_cast<double>(bytes) / 1024.0;
  g_MainIni->SetNumber("Menu", "MaxAction", k * 20);
  g_MainIni->SetNumber("Menu", "MaxCfg", k * 20);
  g_MainIni->SetNumber("Menu", "MaxParam", k * 80);
  g_MainIni->SetNumber("Menu", "MaxItem", k * 8);
  g_MainIni->SetNumber("Menu", "MaxIniCode", 4096);
  g_MainIni->SetNumber("Menu", "IniTextSize", 65536);
}

// One Init of the folder's set with a fresh manager; its seconds.
double LoadOnce(const fs::path& folder, size_t bytes, int* items) {
  fs::current_path(folder);
  RaiseLimits(bytes);
  CMenuManager* manager = new CMenuManager();
  double seconds;
  {
    CQuietStdout quiet;
    const auto begin = std::chrono::steady_clock::now();
    manager->Init("Menu", "English");
    seconds = Seconds(begin);
    *items = g_NumItems;
    delete manager;
  }
  g_MenuManager = nullptr;
  return seconds;
}

void BM_MenuInit(benchmark::State& state) {
  char base[] = "/tmp/orvale-menuinit-bench-XXXXXX";
  if (!mkdtemp(base)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const fs::path start = fs::current_path();
  const fs::path one = fs::path(base) / "one", two = fs::path(base) / "two";
  if (!StartEngine(base)) {
    fs::current_path(start);
    state.SkipWithError("the engine did not start");
    return;
  }
  fs::create_directories(one);
  fs::create_directories(two);
  // Each run of the bench has its own folder; the engine started in the first.
  for (const fs::path& set : {one, two}) {
    fs::create_directories(set / "Scripts");
    std::ofstream(set / "Scripts/Menu.Shader", std::ios::binary) << k_Shaders;
  }
  const size_t bytes = WriteSet(one, SET_BYTES);
  const size_t bytesTwice = WriteSet(two, 2 * SET_BYTES);

  std::vector<char> from(bytes, 2), to(bytes, 3);
  double oneSeconds = 0, twoSeconds = 0, copySeconds = 0;
  int items = 0, itemsTwice = 0;
  for (auto _ : state) {
    oneSeconds += LoadOnce(one, bytes, &items);
    twoSeconds += LoadOnce(two, bytesTwice, &itemsTwice);
    const auto begin = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
    copySeconds += Seconds(begin);
  }
  fs::current_path(start);
  fs::remove_all(base);
  ReportBaselineRatio(state, oneSeconds, copySeconds, "memcpy_us", 1e6);
  state.counters["twice"] = oneSeconds > 0 ? twoSeconds / oneSeconds : 0.0;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_twice"] = static_cast<double>(bytesTwice);
  state.counters["items"] = items;
  state.counters["items_twice"] = itemsTwice;
}
BENCHMARK(BM_MenuInit)->Unit(benchmark::kMillisecond);

}  // namespace
