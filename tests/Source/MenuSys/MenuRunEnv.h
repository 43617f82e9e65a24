// The fixture of the running menus: the engine headless in a 200 x 100
// window, menu scripts loaded by the manager's Init, three controller sets
// (the mouse and both keyboard rows) whose inputs a test presses and holds
// itself, a fixed frame clock, and a framework object that records what the
// menus ask of it. CGameSys::Exit ends the process, so the recording one throws
// SExitCalled instead and a test catches it where the program would end.
#pragma once

#include <map>
#include <string>

#include "Controls.h"
#include "GameSys.h"
#include "KelTimer.h"
#include "MenuExecutor.h"
#include "MenuNavigation.h"
#include "MenuRuntime.h"
#include "MenuStack.h"
#include "MenuTestEnv.h"
#include "Mot3dInit.h"

struct SExitCalled {
  int m_Code;
};

class CRecordingGame : public CGameSys {
 public:
  [[noreturn]] void Exit(int code, int) override { throw SExitCalled{code}; }
  // A frame of the menus only: what the drawing finds under the cursor.
  int Frame(int) override {
    ++m_Frames;
    RenderMenus();
    return 1;
  }
  void SuspendGame() override { ++m_Suspends; }
  int StartGame(const char*) override {
    ++m_Starts;
    return 1;
  }
  int m_Frames = 0;
  int m_Suspends = 0;
  int m_Starts = 0;
};

// Records every action record run: "<item>:<value> ".
class CRecordingManager : public CMenuManagerSys {
 public:
  void ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound) override {
    m_Calls += std::string(item->m_Graphics.m_Name) + ":" + std::to_string(value) + " ";
    CMenuManagerSys::ExecuteAction(item, index, value, result, sound);
  }
  std::string m_Calls;
};

class CMenuRunEnv : public CMenuTestEnv {
 protected:
  static const int k_Escape = 1;
  static const int k_Mouse = 0;
  static const int k_Keys = 1;

  void SetUp() override {
    CMenuTestEnv::SetUp();
    ASSERT_TRUE(StartEngine()) << m_EngineLog;
    m_Game = new CRecordingGame();
    for (int set = 0; set < 3; ++set) g_ControllerSets[set] = new ControllerSet();
    g_FixedFrameStep = 10.0f;
    g_FrameTime = 1000.0;
    g_EngineClock = 0.0;
    g_TimeScale = 1.0;
    g_MenuState = -1;
    g_LastMenuKey = 0;
    g_MenuCovers = 0;
    SetCursorPos(100, 50);  // inside the client area
  }
  void TearDown() override {
    g_MenuSys.m_OpenMenus = nullptr;
    for (ControllerSet*& set : g_ControllerSets) {
      delete set;
      set = nullptr;
    }
    delete m_Game;  // frees what the framework would: controls, language, tracked entries
    m_Game = nullptr;
    g_FixedFrameStep = 0.0f;
    g_TimeScale = 1.0;
    g_SystemClass = 3;
    g_MouseSpeed = 1.0f;
    g_MenuState = -1;
    g_MenuCovers = 0;
    CMenuTestEnv::TearDown();
  }
  CMenuManagerSys* MakeManager() override { return m_Recorder = new CRecordingManager(); }
  std::string IniLines() const override { return "[Sound]\nFx = 1\n[Game]\nLanguage = English\n"; }

  // Writes the menu files (name without ".menu" -> text) and a Global.Def,
  // then loads them all with the manager's Init; its log in m_Log.
  void Load(const std::map<std::string, std::string>& menus, const std::string& global = "") {
    WriteScript("Global.Def", global);
    for (const auto& menu : menus) WriteScript(menu.first + ".menu", menu.second);
    m_Log = CaptureLog([&] { m_Manager->Init("Menu", "English"); });
    m_Recorder->m_Calls.clear();
  }
  // An item block; actions, when given, are its OnAction block.
  static std::string Item(const std::string& name, const std::string& lines = "", const std::string& actions = "") {
    std::string text = "item " + name + "\n{\n" + lines;
    if (!actions.empty()) text += "OnAction\n{\n" + actions + "}\n";
    return text + "}\n";
  }
  // A selectable item whose action does nothing but is recorded.
  static std::string Button(const std::string& name, const std::string& lines = "") {
    return Item(name, lines, "ResetHelpText\n");
  }

  // One game step of the menus after ms of the frame clock (and engine time).
  int Turn(int key = 0, double ms = 20.0) {
    g_FrameTime += ms;
    g_EngineClock += ms / 1000.0;
    m_Result = m_Manager->Update(key);
    // A device would report a press as held from the next evaluation on.
    for (ControllerSet* set : g_ControllerSets) {
      if (!set) continue;
      for (int i = 0; i < set->GetCount(); ++i) set->GetBinding(i)->m_PrevState = set->GetBinding(i)->m_State;
    }
    return m_Result;
  }
  static void Press(int set, int input) { SetInput(set, input, 1, 0); }
  static void Hold(int set, int input) { SetInput(set, input, 1, 1); }
  static void Release(int set, int input) { SetInput(set, input, 0, 0); }
  static void SetInput(int set, int input, int state, int previous) {
    InputBinding* binding = g_ControllerSets[set]->GetBinding(input);
    binding->m_State = state;
    binding->m_PrevState = previous;
  }

  static CMenu* Top() { return g_MenuSys.m_OpenMenus; }
  static std::string Selected() {
    const SMenuItem* item = g_MenuRun.m_SelectedItem;
    return item ? item->m_Graphics.m_Name : "<none>";
  }
  // The open menus from the top down, by name.
  static std::string Stack() {
    std::string names;
    for (const CMenu* m = Top(); m; m = MenuBelow(m)) names += std::string(m->m_Name) + " ";
    return names;
  }
  std::string Calls() {
    std::string calls = m_Recorder->m_Calls;
    m_Recorder->m_Calls.clear();
    return calls;
  }

  CRecordingGame* m_Game = nullptr;
  CRecordingManager* m_Recorder = nullptr;
  std::string m_Log;
  int m_Result = 0;
};
