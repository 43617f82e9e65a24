/*
 * Runs the game's turns from start-up to exit. GameMain initialises a CGame, then pumps messages
 * and calls Frame until the pump returns -1 or an Escape is left in g_PendingKey. Update turns the
 * time since g_StepClockBase into machine steps, counted in g_StepCounter, and sends each key to
 * the menus or the game according to g_MenuState. RenderCallback, hooked in by Init, puts the
 * machine's page on the display. Init must finish first: until g_GameRunning is set, Update does
 * little more than watch for Alt+F4.
 */
#include "Game.h"

#include <cstdio>
#include <cstdlib>

#include <dinput.h>

#include "Controls.h"
#include "Dispx8.h"
#include "GameVM.h"
#include "GameVideo.h"
#include "KelInput.h"
#include "KelRandom.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuManager.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "MusicChannel.h"
#include "OvInterface.h"
#include "RenderFrame.h"

CGame* g_Game = nullptr;
COvInterfaceEx* g_OvInterface = nullptr;
CGameSys::CIniEntry* g_SpeedBoost = nullptr;
int g_PendingKey = 0;
double g_SavedEngineClock = 0.0;

namespace {

// Init logs this text, but the title given to SInitSystemParams and the k_Version in
// MenuManager.cpp are separate copies, so the three have to change together.
const char* const k_Version = "1.1c";
const char* const k_BuildDate = "Jan  4 2007";
const char* const k_BuildTime = "11:19:43";
// Init hands over this array and the count 5 separately; a folder added here needs the new count
// there.
const char* const k_MusicFolders[5] = {"", "Ov\\", "Lost\\", "Menu\\", "Menu_Ingame\\"};
// The most steps one Update runs before it drops what is left of the backlog. The larger limit
// holds whenever g_TimeScale is not 1: after five presses of the speed key it is about 7.6, so one
// step length already holds more than 6 steps.
const int MAX_STEPS = 6;
const int MAX_STEPS_SCALED = 100;
// The catch-up after a restart at the last checkpoint gives bytecode that
// never waits for the display this many frames a stage.
const int MAX_CATCH_UP_FRAMES = 300;
// The developer line's cell size in the 640 x 480 space.
const float DEVELOPER_CELL_SIZE = 8.0f;

// Null when the device is not found, so callers test the result before reading keys.
CKeyboard* Keyboard() { return static_cast<CKeyboard*>(FindDevice("System Keyboard")); }

// Without a display that reports its modes, the page is bounded by the
// largest resolution the settings program offers.
const int FALLBACK_MAX_PAGE_WIDTH = 2048;
const int FALLBACK_MAX_PAGE_HEIGHT = 1536;

// The largest picture the display can show: its largest mode, or its back
// buffer when a window is larger still.
void LargestShownSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (g_Display) {
    // Width and height are maximised separately, so the result may join the width of one mode with
    // the height of another.
    for (int i = 0; i < g_Display->m_NumModes; ++i) {
      if (g_Display->m_Modes[i].m_Width > *width) *width = g_Display->m_Modes[i].m_Width;
      if (g_Display->m_Modes[i].m_Height > *height) *height = g_Display->m_Modes[i].m_Height;
    }
    if (static_cast<int>(g_Display->m_Width) > *width) *width = static_cast<int>(g_Display->m_Width);
    if (static_cast<int>(g_Display->m_Height) > *height) *height = static_cast<int>(g_Display->m_Height);
  }
  if (*width <= 0 || *height <= 0) {
    *width = FALLBACK_MAX_PAGE_WIDTH;
    *height = FALLBACK_MAX_PAGE_HEIGHT;
  }
}

}  // namespace

// The -1 is resolved before the test for values below 1, which would otherwise turn it into the
// default. Each side is then cut on its own: 4000 x 200 on a display of at most 1920 x 1080
// becomes 1920 x 200, so the proportions can change.
void GamePageSize(int* width, int* height) {
  *width = MainInt("Display", "OV_W", 320);
  *height = MainInt("Display", "OV_H", 200);
  if (*width == -1) *width = g_Display ? static_cast<int>(g_Display->m_Width) : 320;
  if (*height == -1) *height = g_Display ? static_cast<int>(g_Display->m_Height) : 200;
  if (*width < 1) *width = 320;
  if (*height < 1) *height = 200;
  // Four pages of this size are cleared at every change: a size no display
  // shows would only exhaust the memory.
  int maxWidth, maxHeight;
  LargestShownSize(&maxWidth, &maxHeight);
  if (*width > maxWidth) {
    std::printf("Warning: Display/OV_W %d is more than the display can show; %d is used\n", *width, maxWidth);
    *width = maxWidth;
  }
  if (*height > maxHeight) {
    std::printf("Warning: Display/OV_H %d is more than the display can show; %d is used\n", *height, maxHeight);
    *height = maxHeight;
  }
}

// The share of g_StepLength that one step takes; a smaller factor means more steps in the same
// time. A boost of 2 at time scale 1 gives 0.5, and at time scale 1.5 about 0.33. Parts 16001 and
// 16007 ignore the boost and follow the time scale alone.
double StepFactor(int part, double speedBoost, double timeScale) {
  double factor = 1.0;
  if (part != 16001 && part != 16007) {
    if (speedBoost < 0.01) speedBoost = 0.01;
    if (speedBoost > 100.0) speedBoost = 100.0;
    factor = 1.0 / speedBoost;
  }
  return factor / timeScale;
}

// The step about to run must have its whole length behind it: with a length of 20, a counter of 3
// and a factor of 0.5 it is due from 70 ms on. The time scale is already inside the factor.
bool StepDue(double elapsed, double stepLength, double stepCounter, double factor, double timeScale) {
  (void)timeScale;
  return elapsed >= stepLength * (stepCounter + factor);
}

namespace {

// The game's menu manager, made on the first Init: a program that links the
// game without starting it keeps the menu system untouched.
CMenuManager* s_MenuManager = nullptr;

}  // namespace

CGame::CGame() : CGameSys() {
  g_Game = this;
  g_OvInterface = nullptr;
}

CGame::~CGame() {
  // Before the engine goes: the menus give their shaders and fonts back.
  if (s_MenuManager) {
    s_MenuManager->Release();
    // Cleared only while it still points to this manager, so one installed by somebody else stays
    // in place.
    if (g_MenuManager == s_MenuManager) g_MenuManager = nullptr;
  }
  // This body runs before the base class destructor, so the interface goes while CGameSys still
  // exists. The null pointer then stops the functions here that test it first.
  delete g_OvInterface;
  g_OvInterface = nullptr;
  if (g_Game == this) g_Game = nullptr;
}

int CGame::Init(HINSTANCE instance, int showCommand, const char* commandLine) {
  const DWORD start = timeGetTime();
  SInitSystemParams params("Orvale 1.1c", showCommand, "OV_ICO", 0, 0, -1, -1, GameWndProc, WS_OVERLAPPEDWINDOW, 0);
  params.m_FallbackLog = "C:\\KelSystem.Log";
  g_MaxPlayers = 2;
  g_MaxMesh = 1;
  g_AppMusicFolders = k_MusicFolders;
  g_AppMusicChannels = 5;
  g_ReservedSections = 128;
  g_ReservedEntries = 2048;
  static CMenuManager manager;
  s_MenuManager = &manager;
  g_MenuManager = &manager;  // again on a later Init, after ~CGame cleared it
  if (!CGameSys::Init(instance, showCommand, commandLine, "Orvale.Ini", &params)) {
    ShutdownSystem(1);
    return 0;
  }
  std::printf("\n===> Orvale Init <=== (version: %s; date: %s; time: %s)\n", k_Version, k_BuildDate, k_BuildTime);
  Strncpy(m_Name, "Game", NAME_SIZE);
  Draw2DHook = RenderCallback;

  // The page size comes from the settings and the display, so it can be worked out only after
  // CGameSys::Init.
  int width, height;
  GamePageSize(&width, &height);
  g_OvInterface = new COvInterfaceEx(width, height, 16001);
  g_SpeedBoost = TrackIniEntry("Game", "SpeedBoost", 1.0);
  MenuStartUp();

  const double seconds = (timeGetTime() - start) / 1000.0;
  std::printf("\t===> Total Init Time = %g s\n", seconds);
  // A quick start is stretched to the minimum: 0.5 s of loading against 2.0 sleeps for 1500 ms.
  const double minimum = g_MainIni->GetDouble("Menu", "MinLoadTime", 2.0);
  if (seconds < minimum) Sleep(static_cast<DWORD>((minimum - seconds) * 1000.0));

  // A negative state after MenuStartUp means the game begins without menus. StartGame gets no
  // checkpoint text, so Restart alone chooses the place, with the part held to 16001..16008.
  if (g_MenuState < 0) {
    StartGame(nullptr);
    int part = g_MainIni->GetInt("Game", "StartPart", 16001);
    if (part < 16001) part = 16001;
    if (part > 16008) part = 16008;
    g_OvInterface->m_Machine->Restart(part, g_MainIni->GetInt("Game", "StartSubPart", 0));
  }
  g_GameRunning = 1;
  return 1;
}

int CGame::Update() {
  CKeyboard* keyboard = Keyboard();
  if (keyboard && keyboard->IsDown(DIK_F4) && keyboard->IsDown(DIK_LMENU)) {
    // Exit does not return, so the quit message is posted only in developer mode.
    if (!DevModeOn()) Exit(0, 0);
    PostQuitMessage(0);
  }
  if (!g_GameRunning || !g_OvInterface) return 1;
  if (!g_DisplayReady) {
    // The base follows the clock while the display is away, so no backlog of steps waits when it
    // returns.
    g_StepClockBase = g_FrameTime;
    g_StepCounter = 0.0;
    return 1;
  }
  CGameVM* machine = g_OvInterface->m_Machine;
  double elapsed = g_FrameTime - g_StepClockBase;
  const double boost = TrackedValue(g_SpeedBoost, 1.0);
  // Without g_FasterThanGame each call makes at least one pass, however early it comes. With it, a
  // length of 20 and a counter of 3 hold the game back until 60 ms have passed.
  if (g_FasterThanGame && g_StepLength * g_StepCounter > elapsed) return 1;

  const int limit = g_TimeScale != 1.0 ? MAX_STEPS_SCALED : MAX_STEPS;
  int steps = 0;
  for (;;) {
    int key = keyboard ? keyboard->GetLastKey() : 0;
    if ((key == DIK_F12 || key == DIK_PAUSE) && g_MenuState <= 0) {
      g_GamePaused = !g_GamePaused;
      if (g_GamePaused) {
        // Clock and random state are put back when the pause ends, so whatever advanced them
        // meanwhile leaves no trace in the game.
        g_SavedEngineClock = g_EngineClock;
        g_GameRandom.SaveState();
      } else {
        g_EngineClock = g_SavedEngineClock;
        g_GameRandom.RestoreState();
      }
    }
    bool runMachine = true;
    if (g_MenuState > 0) {
      // The menus take the key (an Escape is theirs alone).
      g_MenuState = g_MenuManager ? g_MenuManager->Update(key) : 0;
      if (key == DIK_ESCAPE) key = 0;
      if (g_MenuState == 0) {
        g_OvInterface->ReadUseDeluxe();
        // Pairs with the SaveState made when the menu was opened over the game. The break leaves
        // before the machine runs, so play resumes with the next Update.
        g_GameRandom.RestoreState();
        break;
      }
      // Under the menus the game stands still, unless the top one lets it run.
      const CMenu* top = TopMenu();
      runMachine = top && (top->m_Flags & MENU_RUN_GAME);
    } else {
      MouseToDirection();
      for (int p = 0; p < g_MaxPlayers && g_PlayerControllers; ++p)
        if (g_PlayerControllers[p] && g_PlayerControllers[p]->GetState(CONTROL_MENU) == 2) key = DIK_ESCAPE;
      g_OvInterface->UpdateInputActions();
    }

    // Several steps may run in one turn; only a real key replaces the stored one, so a later step
    // without a key does not lose it.
    if (key != 0) g_PendingKey = key;
    if (key == DIK_ESCAPE && g_DemoMode == 2) break;
    if (DevModeOn()) {
      if (key == DIK_MULTIPLY) g_TimeScale *= 1.5;
      if (key == DIK_DIVIDE) g_TimeScale /= 1.5;
    }
    if (key == DIK_F11 || key == DIK_SYSRQ) {
      if (g_Display) g_Display->SaveScreenshot("OV_", 3);
      ResetGameTimer();
      elapsed = g_FrameTime - g_StepClockBase;
    }
    if (!g_GamePaused && runMachine) g_OvInterface->RunFrame();

    // The step is counted even when a pause or a menu kept the machine still; otherwise the idle
    // time would be made up in a burst afterwards.
    const double factor = StepFactor(machine->m_CurrentPart, boost, g_TimeScale);
    g_StepCounter += factor;
    if (++steps >= limit) {
      // Still behind at the limit: the remaining time is forgotten and counting starts afresh from
      // now, so a long stall slows the game instead of being replayed.
      g_StepClockBase = g_FrameTime;
      g_StepCounter = 0.0;
      break;
    }
    elapsed = g_FrameTime - g_StepClockBase;
    if (!StepDue(elapsed, g_StepLength, g_StepCounter, factor, g_TimeScale)) break;
  }

  // Clearing the key here keeps GameMain from ending on it. With a negative g_MenuState the Escape
  // stays and does end the main loop.
  if (g_PendingKey == DIK_ESCAPE && g_MenuState == 0) {
    g_PendingKey = 0;
    if (machine->m_CurrentPart == 16001) {
      machine->Restart(16002, 0);
    } else if (g_DemoMode == 2) {
      SuspendGame();
      g_DemoMode = 0;
      g_MenuState = 1;
    } else if (CMenu* menu = FindMenu("InGame")) {
      // The progress is kept before the menu over the game can end it.
      g_OvInterface->WriteSaveSlots();
      // A paused game saved its state when the pause began; saving again would replace that copy,
      // which both the menu's closing and the end of the pause restore.
      if (!g_GamePaused) g_GameRandom.SaveState();
      menu->m_Flags |= MENU_OVER_GAME;
      OpenMenu(menu, 7);
    }
  }
  return 1;
}

void CGame::ApplyFxVolume() {
  CGameSys::ApplyFxVolume();
  if (g_OvInterface) g_OvInterface->ResetVmVolumes();
}

int CGame::ApplyVideoSettings(int argument) {
  CGameSys::ApplyVideoSettings(argument);
  g_RenderPermission = -1;
  int width, height;
  GamePageSize(&width, &height);
  if (g_OvInterface) {
    g_OvInterface->ReadUseDeluxe();
    g_OvInterface->Resize(width, height);
    if (g_OvInterface->ContinueGame()) {
      CGameVM* machine = g_OvInterface->m_Machine;
      // The catch-up has three stages, each cut off at its own limit: run until the machine waits,
      // run until no resume task is left, then run until it waits again. Only then is a frame
      // drawn.
      int n = 0;
      while (machine->m_WaitFrames == 0 && n++ < MAX_CATCH_UP_FRAMES) machine->RunFrame();
      n = 0;
      while (machine->m_ResumeTask != 0 && n++ < MAX_CATCH_UP_FRAMES) machine->RunFrame();
      n = 0;
      while (machine->m_WaitFrames == 0 && n++ < MAX_CATCH_UP_FRAMES) machine->RunFrame();
      Frame(1);
    }
  }
  ResetGameTimer();
  g_RenderPermission = 1;
  return 1;
}

void CGame::SetLoadingScreen() {
  CGameSys::SetLoadingScreen();
  FirstRunDisplayHook = ChooseDisplayMode;
}

int CGame::StartGame(const char* text) {
  PlayMusic(0, 1, 1, 1);
  if (g_Windowed && g_MainWindow) {
    RECT r;
    if (GetWindowRect(g_MainWindow, &r)) SetCursorPos((r.left + r.right) / 2, r.top + 5);
  }
  // Base 0 lets the text be decimal, hex or octal: "0x10" is checkpoint 16 and "010" is 8.
  if (text && g_OvInterface) g_OvInterface->StartAtCheckpoint(static_cast<int>(std::strtol(text, nullptr, 0)));
  return 1;
}

int CGame::StopGame() {
  if (g_OvInterface) g_OvInterface->StopAllVmSounds();
  return 1;
}

void CGame::Exit(int code, int flag) {
  if (g_Display && g_Display->m_Device)
    std::printf("\tMem available for Textures: %g MB\n", g_Display->m_Device->GetAvailableTextureMem() / 1048576.0);
  // The slots must be written first, because the base Exit does not come back.
  if (g_OvInterface) g_OvInterface->WriteSaveSlots();
  CGameSys::Exit(code, flag);
}

void RenderCallback() {
  if (!(g_MenuState > 0 && g_MenuCovers) && g_OvInterface) g_OvInterface->BlitFrame();
  DrawOverlay();
  if (!DevModeOn() || !g_Display) return;
  // The developer line, in the display's font at cells of 8 x 8 from the top
  // left corner; the main loop's overlay flag gives it its dark box. Poly is
  // faces drawn / triangles emitted, um and cm the mesh instances drawn
  // without and with clipping, this frame.
  g_Display->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  if (CKelFont2D* font = g_Display->m_CurrentFont) {
    font->m_Background = g_OverlayFlag ? 0x7F000000 : 0;
    font->m_CellWidth = DEVELOPER_CELL_SIZE;
    font->m_CellHeight = DEVELOPER_CELL_SIZE;
    font->m_VerticalOffset = 0.0f;
  }
  g_Display->m_TextX = 0.0f;
  g_Display->m_TextY = 0.0f;
  const int var255 = g_OvInterface && g_OvInterface->m_Machine ? g_OvInterface->m_Machine->m_Var[0xFF] : 0;
  g_Display->PrintText("Poly: %d/%d; %dum/%dcm; Fps: %02.1f; TimeS: %02.2f, Var255: %d", g_FrameCounters.m_Faces,
                       g_FrameCounters.m_Triangles, g_FrameCounters.m_Unclipped, g_FrameCounters.m_Clipped,
                       static_cast<double>(g_FrameRate), g_TimeScale, var255);
}

// Picks a row of k_FirstRunModes by processor speed, one row higher with hardware transform and
// lighting: 450 MHz gives row 1, or row 2 with it. A speed of 0 leaves the caller's size alone.
// The colour depth goes only to the settings, not to the caller.
void ChooseDisplayMode(int* width, int* height) {
  if (g_CpuMhz == 0) return;
  int row = g_CpuMhz < 300 ? 0 : g_CpuMhz < 600 ? 1 : 2;
  D3DCAPS8 caps{};
  if (g_Display && g_Display->m_D3D &&
      SUCCEEDED(g_Display->m_D3D->GetDeviceCaps(static_cast<UINT>(g_Display->m_Adapter), D3DDEVTYPE_HAL, &caps)) &&
      (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && row < 3) {
    ++row;
  }
  *width = k_FirstRunModes[row][0];
  *height = k_FirstRunModes[row][1];
  if (g_MainIni && g_MainIni->m_EntryPoolSize > 0) {
    g_MainIni->SetNumber("Display", "Width", k_FirstRunModes[row][0]);
    g_MainIni->SetNumber("Display", "Height", k_FirstRunModes[row][1]);
    g_MainIni->SetNumber("Display", "Bits", k_FirstRunModes[row][2]);
  }
}

bool FlipShaderSwitch(int key) {
  int* flag = nullptr;
  switch (key) {
    case DIK_T: flag = &g_TexturesOff; break;
    case DIK_S: flag = &g_SpecularOn; break;
    case DIK_N: flag = &g_SingleTextureStage; break;
    case DIK_M: flag = &g_MultiPass; break;
    default: return false;
  }
  *flag = !*flag;
  return true;
}

int GameMain(HINSTANCE instance, HINSTANCE, const char* commandLine, int showCommand) {
  CGame* game = new CGame();
  if (!game->Init(instance, showCommand, commandLine)) {
    ShutdownSystem(1);
    return 1;
  }
  int overlay = 1;
  bool frozen = false;
  double frozenClock = 0.0;
  bool singleStep = false;
  int antialias = 0;
  int fogOn = -1;
  for (;;) {
    if (PumpFrame(1, 1) == -1) break;
    game->Frame(overlay);
    // Frame may have moved the clock, so it is put back after each one.
    if (frozen) g_EngineClock = frozenClock;  // no engine time passes
    if (singleStep) WaitForKey();
    CKeyboard* keyboard = Keyboard();
    if (DevModeOn() && keyboard && keyboard->IsDown(DIK_LSHIFT)) {
      switch (g_PendingKey) {
        case DIK_GRAVE: overlay = !overlay; break;
        case DIK_P:
          frozen = !frozen;
          frozenClock = g_EngineClock;
          break;
        case DIK_A:
          if (g_Display) g_Display->SetRenderState(D3DRS_EDGEANTIALIAS, static_cast<DWORD>(antialias));
          antialias = !antialias;
          break;
        case DIK_F:
          // The setting is read on the first press only, then inverted: with Fog at 1 that press
          // switches the fog off.
          if (fogOn < 0) fogOn = MainInt("Display", "Fog", 1) > 0;
          fogOn = !fogOn;
          if (g_Display) g_Display->SetRenderState(D3DRS_FOGENABLE, static_cast<DWORD>(fogOn));
          break;
        case DIK_K: singleStep = !singleStep; break;
        default: FlipShaderSwitch(g_PendingKey); break;
      }
    }
    // Escape is noted before the key is cleared; the clearing makes each key act for one turn
    // only.
    const bool escape = g_PendingKey == DIK_ESCAPE;
    g_PendingKey = 0;
    if (escape) break;
  }
  std::printf("\n\t=== Exit from Main! ===\n");
  std::fflush(stdout);
  ShutdownSystem(1);
  return -666;
}
