// The game program's application: CGame fills the framework's CGameSys with
// the game: its start-up (window, settings, the interface and machine, the
// start part), its update that runs the machine at a fixed rate under pause,
// menus, speed keys and Escape, its render callback and its exit that keeps
// the player's progress.
#pragma once

#include <windows.h>

#include "GameSys.h"

class COvInterfaceEx;

class CGame : public CGameSys {
 public:
  CGame();
  ~CGame() override;

  int Init(HINSTANCE instance, int showCommand, const char* commandLine);
  int Update() override;
  void ApplyFxVolume() override;
  int ApplyVideoSettings(int argument) override;
  void SetLoadingScreen() override;
  int StartGame(const char* text) override;
  int StopGame() override;
  [[noreturn]] void Exit(int code, int flag) override;
};

extern CGame* g_Game;
extern COvInterfaceEx* g_OvInterface;
extern CGameSys::CIniEntry* g_SpeedBoost;
// The key of this turn, read by the main loop (Escape ends it when no menu was ever open).
extern int g_PendingKey;
extern double g_SavedEngineClock;

// The fixed-rate scheduler's arithmetic: the length factor of one step in a
// part, and whether another step is due after `elapsed` ms.
double StepFactor(int part, double speedBoost, double timeScale);
bool StepDue(double elapsed, double stepLength, double stepCounter, double factor, double timeScale);

// The game's page size from Display/OV_W and OV_H (-1: the back buffer's),
// bounded by what the display can show, with a warning when cut.
void GamePageSize(int* width, int* height);

// The developer keys T, S, N and M (Left Shift held, DevMode on) flip the
// shader switches: textures off, specular, single texture stage, multi-pass.
// False for any other key.
bool FlipShaderSwitch(int key);

void RenderCallback();
void ChooseDisplayMode(int* width, int* height);
// The process result: 1 when start-up fails, -666 when the main loop ends.
int GameMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);
