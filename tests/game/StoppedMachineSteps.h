// The game's update stepping a machine whose tasks are all stopped, so that
// each machine frame shows only as one progress report: the tests count
// frames per turn against a known step clock.
#pragma once

#include "Game.h"
#include "GameSys.h"
#include "GameVM.h"
#include "KelTimer.h"

// Stops every task of `vm` with no part change asked for, and starts the
// step clock at 1000 ms with steps of 1/30 s at normal speed: the game
// running, not paused, no key pending. Game/SpeedBoost is read from
// g_MainIni, which must be open.
inline void StartStoppedMachineSteps(CGameVM* vm) {
  vm->m_RequestedPart = 0;
  for (int t = 0; t < CGameVM::NUM_TASKS; ++t) {
    vm->m_Pc[t] = CGameVM::NO_TASK;
    vm->m_RequestedPc[t] = CGameVM::NO_REQUEST;
  }
  g_SpeedBoost = TrackIniEntry("Game", "SpeedBoost", 1.0);
  g_StepLength = 1000.0 / 30.0;
  g_TimeScale = 1.0;
  g_FasterThanGame = 0;
  g_GamePaused = 0;
  g_PendingKey = 0;
  g_GameRunning = 1;
  g_FrameTime = 1000.0;
  g_StepClockBase = g_FrameTime;
  g_StepCounter = 0.0;
}
