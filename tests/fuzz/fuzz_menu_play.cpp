// The bundled menu set played by any bytes: each byte is one event of an
// input script (a key pressed and let go, typed text, a mouse move, a button
// of the mouse, a pause), which the platform layer injects as real events
// turn by turn while the menus update and draw as the game runs them. The
// engine runs headless on a copy of the built game folder (the release
// build's, or $ORVALE_GAME_DIR) once for the whole run. The commands that would end the program, write or delete files,
// start the game, change the display or wait for input are recorded, not done (and so is leaving the title menu, which
// ends the program), so every input starts from the same place and nothing leaves the fuzz folder. So are the
// commands that start the network or talk over it: nothing leaves the machine either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <plattest.h>

#include "Controls.h"
#include "Dispx8.h"
#include "FuzzFolder.h"
#include "GameSys.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelInput.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuLanguage.h"
#include "MenuManager.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"

namespace {

namespace fs = std::filesystem;

const int MAX_EVENTS = 200;
const int SETTLE_TURNS = 6;  // after the last event, for what it started

// What was asked and not done, by action code (0..99) and for the program's own.
int s_Recorded[100] = {};
int s_Exits = 0;
int s_ProfileSwitches = 0;

bool Recorded(int code) {
  switch (code) {
    case ACT_START_GAME:
    case ACT_RESTART_GAME:
    case ACT_EXIT:
    case ACT_PLAY_DEMO:
    case ACT_RESTART_SOUND:
    case ACT_UPDATE_VIDEO:
    case ACT_UPDATE_PROFILE:
    case ACT_TEXT_CFG:
    case ACT_EDIT_CFG:
    case ACT_FILE_NAME_CFG:
    case ACT_KEY_CFG:
    case ACT_JOY_CFG:
    case ACT_SAVE_LAST_DEMO:
    case ACT_SAVE_INI:
    case ACT_RESTORE_INI:
    case ACT_SAVE_INI_SECTION:
    case ACT_LOAD_INI_SECTION:
    case ACT_GET_INI_INFO:
    case ACT_SYS_OPEN:
    case ACT_DELETE_PROFILE:
    case ACT_RELOAD_ALL_SOUND:
    case ACT_GET_NB_NETWORK_PROVIDER:
    case ACT_HOST_SESSION:
    case ACT_GET_NB_HOSTED_GAME:
    case ACT_JOIN_SESSION:
    case ACT_GET_PINGS:
    case ACT_SET_NETWORK_LAG:
    case ACT_ADD_CHAT_MESSAGE: return true;
    default: return false;
  }
}

// The game's menu manager with the recording in front of its executor.
class CRecordingMenus : public CMenuManager {
 public:
  void ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound) override {
    const int code =
        item && item->m_Actions && index >= 0 && index < item->m_ActionCount ? item->m_Actions[index].m_Code : 0;
    if (Recorded(code)) {
      ++s_Recorded[code];
      return;
    }
    CMenuManager::ExecuteAction(item, index, value, result, sound);
  }
  int SwitchProfile(int) override {
    ++s_ProfileSwitches;
    return 0;
  }
  // Leaving the title menu ends the program: recorded, and the menus close.
  int MenuBack(int revert) override {
    CMenu* top = TopMenu();
    if (top && !(top->m_Flags & MENU_OVER_GAME) && StrICmp(top->m_Name, "Main") == 0) {
      ++s_Exits;
      OpenMenu(nullptr, 6);
      return 0;
    }
    return CMenuManager::MenuBack(revert);
  }
};

fs::path s_Folder;
bool s_Started = false;
CGameSys* s_Game = nullptr;  // the framework's frame, for the menus' pumped frames

// The built game folder: the release build's, unless $ORVALE_GAME_DIR names one.
fs::path GameFolder() {
  const char* named = std::getenv("ORVALE_GAME_DIR");
  return named && *named ? fs::path(named) : fs::path(ORVALE_RELEASE_GAME_DIR);
}

void CopyFromGame(const fs::path& relative) {
  const fs::path from = GameFolder() / relative;
  const fs::path to = s_Folder / relative;
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
}

// One byte as script lines at turn *turn; the turn moves on.
void AddEvent(std::string* script, int* turn, std::uint8_t byte, std::uint8_t next) {
  static const char* const k_Keys[] = {"Up",        "Down",  "Left", "Right", "Return", "Escape",
                                       "Backspace", "Space", "J",    "Tab",   "x",      "F12"};
  const int kind = byte & 0xF;
  const int hold = 1 + ((byte >> 4) & 3);
  char line[96];
  if (kind < 12) {
    std::snprintf(line, sizeof line, "%d down %s\n%d up %s\n", *turn, k_Keys[kind], *turn + hold, k_Keys[kind]);
  } else if (kind == 12) {
    std::snprintf(line, sizeof line, "%d text Anna\n", *turn);
  } else if (kind == 13) {
    // Over the window's 640 x 480 client area, a little beyond its edges too.
    std::snprintf(line, sizeof line, "%d mouse %d %d\n", *turn, next * 3 - 64, (byte >> 4) * 32 + (next & 31));
  } else if (kind == 14) {
    std::snprintf(line, sizeof line, "%d press left\n%d release left\n", *turn, *turn + hold);
  } else {
    line[0] = 0;  // a pause
  }
  *script += line;
  *turn += hold + 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("ORVALE_FIXED_STEP_MS", "33", 1);
  if (!fs::exists(GameFolder() / "Data" / "Pak01.Pak")) {
    std::fprintf(stderr, "fuzz_menu_play: no built game folder at %s\n", GameFolder().c_str());
    return 0;
  }
  s_Folder = MakeFuzzFolder("menu-play");
  for (const char* part : {"Data", "Menu", "Scripts"}) CopyFromGame(part);
  const fs::path start = fs::current_path();
  fs::current_path(s_Folder);
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  std::ofstream("Orvale.Ini", std::ios::binary)
      << "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nNoHard = 1\n[3dEngine]\n1stTime = 0\nT&L = 0\n"
         "[Path]\nTextures =\nShader01 = Scripts\\Engine.Shader\nShader02 = Scripts\\Menu.Shader\n"
         "[Game]\nLanguage = English\n";
  PlatTestReloadScript();
  s_Game = new CGameSys();
  OpenPak("Data\\Pak01.Pak", 0, 1);
  g_MainIni = new CKelIni("Orvale.Ini");
  g_MainIni->m_Parent = new CKelIni("Scripts\\GameSys.Ini");
  WNDCLASSA wc{};
  wc.lpfnWndProc = EngineWindowHook;
  wc.lpszClassName = "fuzz_menu_play";
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                 nullptr, nullptr, nullptr);
  g_MaxPlayers = 2;
  s_Started = g_MainWindow && InitInput() && InitControls() && EngineInit(nullptr, nullptr);
  if (s_Started) {
    g_DisplayReady = 1;
    Draw2DHook = DrawOverlay;
  }
  fs::current_path(start);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!s_Started || size > MAX_EVENTS) return 0;
  const fs::path startFolder = fs::current_path();
  fs::current_path(s_Folder);

  std::string script;
  int turn = 2;
  for (size_t i = 0; i < size; ++i) AddEvent(&script, &turn, data[i], i + 1 < size ? data[i + 1] : 0);
  PlatTestReloadScript();
  PlatTestLoadScriptText(script.data(), script.size());

  // Each input loads the menus afresh over the same settings, and opens the
  // title menu as the start-up does.
  UntrackIniEntries();
  g_MainIni->Reserve(128, 2048);
  CRecordingMenus* manager = new CRecordingMenus();  // its construction forgets the language tables
  g_MenuManager = manager;
  LoadLanguage("Menu", "English", 1);
  if (manager->Init("Menu", "None")) {
    g_MenuState = 1;
    manager->Update(0);
    CKeyboard* keyboard = static_cast<CKeyboard*>(FindDevice("System Keyboard"));
    for (int t = 0; t < turn + SETTLE_TURNS; ++t) {
      if (PumpFrame(0, 1) == -1) break;
      const int key = keyboard ? keyboard->GetLastKey() : 0;
      // As the game's step: the menus while they run; once they ended, the
      // title menu again at the next Escape.
      if (g_MenuState > 0) g_MenuState = manager->Update(key);
      else if (key == 1) g_MenuState = OpenMenu(FindMenu("InGame"), 7) ? 1 : 0;
      s_Game->Frame(1);
    }
  }
  OpenMenu(nullptr, 0);
  g_MenuState = -1;
  manager->Release();
  delete manager;
  g_MenuManager = nullptr;
  fs::current_path(startFolder);
  return 0;
}
