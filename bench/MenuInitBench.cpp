// The menu manager's Init on a generated menu folder of about 250 KB, made of
// menus like the golden fixtures' (fonts, variables, includes, every kind of
// item, value commands and conditions), with the [Menu] limits raised to hold
// it, on a headless engine so fonts, shaders and text measuring are real.
// A first load of each set, untimed, must parse every item without a warning
// (the limits taking effect); then each iteration loads the set, then a set
// twice as large, and copies the first set's bytes: "ratio" is the load over
// the memcpy (goal: 1000), "twice" the larger load over the first (goal: 2.2,
// a load that grows with its text and no more). The engine is shut down at
// the end of each run.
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
    "HugeChars\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    // A menu background is dynamic, the items' ones are not: a shader of its own.
    "MenuBack\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "Menu/Cursor\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "Menu/CursorLeft\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "Menu/CursorRight\n{\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n";

// One menu of the set: its globals, then items until it holds about bytes.
std::string MenuText(int menu, size_t bytes) {
  std::string text;
  char block[2048];
  std::snprintf(block, sizeof block,
                "// Menu %d\nInclude Common.inc\ndef Row%d 40\ndef $Top %d\n"
                "Font Big HugeChars 20 24 ffffffff 7f000000 Center Top Shadow2\n"
                "Font Small HugeChars 8 10 ff00ff00 00000000 Left Bottom AS4 LH1.5\n"
                "Background MenuBack 10 20 600 440 ff000000 Rounded\nShrinkTo 40 600\n",
                menu, menu, 40 + menu % 10);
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
                      "item Volume%d\n{\n\tText #%%Volume:%%g /Sound/Volume%d\n\tPos /Display/Width-%d $Top\n"
                      "\tSlideButton\n\tOnAction\n\t{\n\t\tSlideCfg /Sound/Volume%d 0 100 10 !Cycle !Apply\n\t}\n}\n",
                      i, i % 50, i % 300, i % 50);
        break;
      case 2:
        std::snprintf(block, sizeof block,
                      "item Music%d\n{\n\tFont Small\n\tText #%%Music:%%s /Game/Music%d\n\tCheckButton #Action1\n"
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

// A menu folder of about bytes in folder/Menu, and its byte count; items
// gets the number of items it holds.
size_t WriteSet(const fs::path& folder, size_t bytes, int* items) {
  const fs::path menus = folder / "Menu";
  fs::create_directories(menus);
  // Every code the set and the engine's built-in texts ask for: a load that
  // warns did not parse the set as meant.
  const std::string language =
      "PlayT Play\nHelpT Starts the game\nBitsT Colours\nQuitT Quit?\nPressKey Press\nTooLow3dCardT Weak card\n"
      "TooLow3dCardH Card\nExceptionT Crash\nExceptionH Error\nNoDisp1 No display\nNoDisp2 Display\n";
  const std::string common = "def Shared 3\nAdd Shared 1\n";
  // The graph items of the check and slide buttons.
  const std::string global =
      "item On\n{\n\tText PlayT\n}\nitem Off\n{\n\tText PlayT\n}\nitem SlideBar\n{\n\tText PlayT\n}\n"
      "item SlideButton\n{\n\tText PlayT\n}\n";
  std::ofstream(menus / "lang_English.txt", std::ios::binary) << language;
  std::ofstream(menus / "Common.inc", std::ios::binary) << common;
  std::ofstream(menus / "Global.Def", std::ios::binary) << global;
  size_t total = language.size() + common.size() + global.size();
  *items = 4;
  const size_t perMenu = 16 * 1024;
  for (int menu = 0; total < bytes; ++menu) {
    const std::string text = MenuText(menu, perMenu);
    std::ofstream(menus / ("Menu" + std::to_string(menu) + ".menu"), std::ios::binary) << text;
    total += text.size() + common.size();
    for (size_t at = text.find("\nitem "); at != std::string::npos; at = text.find("\nitem ", at + 1)) ++*items;
  }
  return total;
}

// The engine started headless in folder: a white font and rectangles.
bool StartEngine(const fs::path& folder) {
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
  // Room for the [Menu] limits and the entries the menus add, as the game's.
  g_MainIni->Reserve(128, 2048);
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
  return true;
}

// Everything StartEngine made, given back.
void StopEngine() {
  CQuietStdout quiet;
  if (g_Display) g_Display->m_CurrentFont = nullptr;
  delete g_HugeChars;
  g_HugeChars = nullptr;
  while (g_DeviceList) delete g_DeviceList;
  UntrackIniEntries();  // Game/Help, tracked by Init
  delete g_MainIni;     // when the engine did not take it
  g_MainIni = nullptr;
  if (g_MainWindow) DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
  g_DisplayReady = 0;
}

// Limits that hold a set of bytes with room to spare (per KB the set takes
// about 6 items, 14 actions, 26 values and 52 parameters), so the pools grow
// with the set as a large game raises them.
void RaiseLimits(size_t bytes) {
  const double k = static_cast<double>(bytes) / 1024.0;
  g_MainIni->SetNumber("Menu", "MaxAction", k * 20);
  g_MainIni->SetNumber("Menu", "MaxCfg", k * 40);
  g_MainIni->SetNumber("Menu", "MaxParam", k * 80);
  g_MainIni->SetNumber("Menu", "MaxItem", k * 8);
  g_MainIni->SetNumber("Menu", "MaxIniCode", 4096);
  g_MainIni->SetNumber("Menu", "IniTextSize", 65536);
}

// One Init of the folder's set with a fresh manager; its seconds. With log,
// what the load wrote goes there (else nowhere) and items gets the items it
// parsed.
double LoadOnce(const fs::path& folder, size_t bytes, std::string* log = nullptr, int* items = nullptr) {
  fs::current_path(folder);
  RaiseLimits(bytes);
  CMenuManager* manager = new CMenuManager();
  double seconds;
  {
    const fs::path logFile = folder / "load.log";
    std::FILE* file = log ? std::fopen(logFile.c_str(), "w+") : nullptr;
    CQuietStdout quiet;
    if (file) dup2(fileno(file), 1);
    const auto begin = std::chrono::steady_clock::now();
    manager->Init("Menu", "English");
    seconds = Seconds(begin);
    if (items) *items = g_NumItems;
    delete manager;
    std::fflush(stdout);
    if (file) {
      std::rewind(file);
      char line[512];
      while (std::fgets(line, sizeof line, file)) *log += line;
      std::fclose(file);
    }
  }
  g_MenuManager = nullptr;
  return seconds;
}

// A first load of a set: every item parsed and nothing warned about, so the
// timed loads read the whole set as meant. An empty result, or what is wrong.
std::string CheckWhole(const fs::path& folder, size_t bytes, int expectedItems) {
  std::string log;
  int items = 0;
  LoadOnce(folder, bytes, &log, &items);
  if (items != expectedItems)
    return folder.filename().string() + ": " + std::to_string(items) + " items of " + std::to_string(expectedItems);
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find("arning") != std::string::npos || line.find("rror") != std::string::npos)
      return folder.filename().string() + ": " + line;
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return "";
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
    StopEngine();
    fs::current_path(start);
    fs::remove_all(base);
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
  int items = 0, itemsTwice = 0;
  const size_t bytes = WriteSet(one, SET_BYTES, &items);
  const size_t bytesTwice = WriteSet(two, 2 * SET_BYTES, &itemsTwice);
  std::string fault = CheckWhole(one, bytes, items);
  if (fault.empty()) fault = CheckWhole(two, bytesTwice, itemsTwice);
  if (!fault.empty()) {
    StopEngine();
    fs::current_path(start);
    fs::remove_all(base);
    state.SkipWithError(fault.c_str());
    return;
  }

  std::vector<char> from(bytes, 2), to(bytes, 3);
  double oneSeconds = 0, twoSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    oneSeconds += LoadOnce(one, bytes);
    twoSeconds += LoadOnce(two, bytesTwice);
    const auto begin = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
    copySeconds += Seconds(begin);
  }
  StopEngine();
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
