// menudump: the menus of a game folder loaded as the game loads them, written
// out as text. The engine starts headless in the folder (its start-up log is
// dropped); the language and then the menus load through the game's menu
// manager, and their log lines are printed in order, then everything the
// loader built, then the log of the shut-down. Run with --help.
#include <unistd.h>
#include <sanitizerleaks.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Dispx8.h"
#include "DeviceBuffers.h"
#include "GameSys.h"
#include "KelDevice.h"
#include "KelFontEx.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelSystem.h"
#include "MenuDump.h"
#include "MenuManager.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "ToolEngine.h"

#if ORVALE_SANITIZED
// Allocations that the system's libraries keep for the life of the process
// (the video start opens the session bus even for the dummy driver when a
// display is set).
extern "C" const char* __lsan_default_suppressions() { return PLAT_SYSTEM_LEAK_SUPPRESSIONS; }
#endif

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: menudump DIR [--language NAME] [--keys]\n"
               "Loads the menus of the game folder DIR (its \"Menu\" folder) as the game does,\n"
               "headless, and prints the log of the load, every menu, item, action and value,\n"
               "the run-time variables and the pool counts, then the log of the shut-down.\n"
               "The language is NAME, else the folder's Game/Language. The elapsed time of the\n"
               "\"Menus loaded\" line is printed as \"#\", so the output of a folder never changes.\n"
               "With --keys the built-in texts and the key names the language gave follow the menus.\n");
}

// stdout into a scratch file while the loader logs, so that the lines can be
// printed after the engine's own start-up log is dropped.
class CLogCapture {
 public:
  CLogCapture() {
    std::fflush(stdout);
    m_File = std::tmpfile();
    m_Saved = dup(fileno(stdout));
    if (m_File && m_Saved >= 0) dup2(fileno(m_File), fileno(stdout));
  }
  ~CLogCapture() { Stop(); }
  std::string Stop() {
    std::string text;
    if (m_Saved < 0) return text;
    std::fflush(stdout);
    dup2(m_Saved, fileno(stdout));
    close(m_Saved);
    m_Saved = -1;
    if (!m_File) return text;
    std::rewind(m_File);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_File)) > 0) text.append(buffer, n);
    std::fclose(m_File);
    m_File = nullptr;
    return text;
  }

 private:
  FILE* m_File = nullptr;
  int m_Saved = -1;
};

// The engine font of the overlay, the display's font while the menus load
// (the framework makes the same one after its engine start).
void MakeDisplayFont() {
  delete g_HugeChars;
  g_HugeChars = new CKelFontEx("HugeChars", 0x7F000000);
  g_HugeChars->m_Flags &= ~FONT_WORD_WRAP;
  g_HugeChars->m_Shadow = 0.0f;
  if (g_Display) g_Display->m_CurrentFont = g_HugeChars;
}

int Run(const char* folder, const char* languageOption, bool keys) {
  CToolEngine engine("menudump");
  if (!engine.EnterFolder(folder)) return 2;
  std::string dropped;
  {
    CLogCapture engineLog;
    OpenPak("Data\\Pak01.Pak", 0, 1);
    g_MainIni = new CKelIni("Orvale.Ini");
    g_GameSysIni = new CKelIni("Scripts\\GameSys.Ini");
    g_MainIni->m_Parent = g_GameSysIni;
    // Room for the entries the menus add, as much as the game's Init reserves:
    // a smaller pool would bind references to the ini's first entry.
    g_MainIni->Reserve(128, 2048);
    g_DevMode = TrackIniEntry("3dEngine", "DevMode", 0);
    // Headless and windowed at the overlay's size, whatever the folder says.
    g_MainIni->SetNumber("Display", "Window", 1);
    g_MainIni->SetNumber("Display", "Width", 640);
    g_MainIni->SetNumber("Display", "Height", 480);
    g_MainIni->SetNumber("3dEngine", "1stTime", 0);
    dropped = engineLog.Stop();
  }
  char language[64];
  if (languageOption) std::snprintf(language, sizeof language, "%s", languageOption);
  else g_MainIni->GetString("Game", "Language", "French", language, sizeof language);

  // Made first, as the game makes its static one before the framework starts:
  // the manager's constructor empties the language tables.
  CMenuManager* manager = new CMenuManager();
  std::string log;
  {
    CLogCapture languageLog;
    LoadLanguage("Menu", language, 1);
    log = languageLog.Stop();
  }

  int result = 0;
  bool started = false;
  if (!engine.OpenWindow()) {
    result = 2;
  } else {
    CLogCapture engineLog;
    started = EngineInit(nullptr, nullptr) && (!(g_EngineFlags & ENGINE_HW_TNL) || CreateStaticMeshBuffers());
    dropped += engineLog.Stop();
    if (getenv("MENUDUMP_ENGINE_LOG")) std::fputs(dropped.c_str(), stderr);
    if (!started) {
      std::fprintf(stderr, "menudump: the engine did not start in '%s'\n%s", folder, dropped.c_str());
      result = 2;
    }
  }
  if (started) {
    MakeDisplayFont();
    int loaded = 0;
    {
      CLogCapture menuLog;
      loaded = manager->Init("Menu", "None");
      log += menuLog.Stop();
    }
    std::fputs("== log\n", stdout);
    std::fputs(StableLog(log).c_str(), stdout);
    std::printf("== init %d\n", loaded);
    std::fputs(DumpMenus().c_str(), stdout);
    if (keys) std::fputs(DumpLanguage().c_str(), stdout);
    std::string releaseLog;
    {
      CLogCapture release;
      delete manager;
      releaseLog = release.Stop();
    }
    std::fputs("== release\n", stdout);
    std::fputs(releaseLog.c_str(), stdout);
    std::fflush(stdout);
  } else {
    delete manager;
  }
  if (g_MenuManager == manager) g_MenuManager = nullptr;
  {
    CLogCapture shutdown;
    FreeLanguageTables();
    delete g_HugeChars;
    g_HugeChars = nullptr;
    if (g_Display) g_Display->m_CurrentFont = nullptr;
    UntrackIniEntries();
    g_DevMode = nullptr;
    engine.Stop();
    delete g_GameSysIni;  // the main ini's parent, gone with it
    g_GameSysIni = nullptr;
    shutdown.Stop();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = nullptr;
  const char* language = nullptr;
  bool keys = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      PrintUsage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--language") && i + 1 < argc) {
      language = argv[++i];
    } else if (!std::strcmp(argv[i], "--keys")) {
      keys = true;
    } else if (argv[i][0] != '-' && !folder) {
      folder = argv[i];
    } else {
      std::fprintf(stderr, "menudump: unknown argument '%s'\n", argv[i]);
      PrintUsage(stderr);
      return 1;
    }
  }
  if (!folder) {
    PrintUsage(stderr);
    return 1;
  }
  // Headless: no window shows and no message box waits.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return Run(folder, language, keys);
}
