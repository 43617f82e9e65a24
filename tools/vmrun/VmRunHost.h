// vmrun's host of the machine: data files from a game folder's "dlx"
// subfolder (names found without regard to case), texts from its
// "Menu/lang_English.txt", input actions set by the runner, sounds and music
// counted but silent.
#pragma once

#include "GameVMHost.h"

#include <string>

class CVmRunHost : public CGameVMHost {
 public:
  CVmRunHost(const std::string& dataDir, int width, int height, int startPart);
  ~CVmRunHost() override;

  // Reads the language file of the game folder; false when it is missing.
  bool LoadTexts();

  void ReportProgress(int, int) override {}
  int LoadDataFile(const char* name, BYTE** bufferOut, int warn) override;
  const char* GetGameText(int id) override;
  int LoadVmSound(const char* name, int id) override;
  void FreeVmSound(int) override {}
  void SetVmSoundLoop(int, int) override {}
  int PlayVmSound(int handle, int volume, int rate, int channel) override;
  void StopVmChannel(int, int) override {}
  int PlayVmMusic(const char*) override { return 0; }
  void StartVmMusic() override { ++m_MusicStarts; }
  void StopVmMusic() override {}

  std::string m_DataDir;
  int m_SoundCount = 0;
  int m_SoundPlays = 0;
  int m_MusicStarts = 0;
  std::string m_Texts[NUM_GAME_TEXTS];
  bool m_HasText[NUM_GAME_TEXTS] = {};
};
