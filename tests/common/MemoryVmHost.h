// A host of the bytecode machine for the benchmark and the fuzz targets: data
// files and texts from memory, silent sounds and music, every action released.
#pragma once

#include "GameVMHost.h"

#include <map>
#include <string>

// The data files by the names the machine asks for; an empty one is missing.
// Each is handed over with exactly its own bytes, so a read past its end is
// caught by the sanitizers.
extern std::map<std::string, std::string> g_MemoryVmFiles;
// The texts by id; any other id is the empty text.
extern std::map<int, std::string> g_MemoryVmTexts;

class CMemoryVmHost : public CGameVMHost {
 public:
  CMemoryVmHost(int width, int height, int startPart);
  ~CMemoryVmHost() override;
  void ReportProgress(int, int) override {}
  int LoadDataFile(const char* name, BYTE** bufferOut, int warn) override;
  const char* GetGameText(int id) override;
  int LoadVmSound(const char*, int) override { return ++m_SoundCount; }
  void FreeVmSound(int) override {}
  void SetVmSoundLoop(int, int) override {}
  int PlayVmSound(int, int, int, int channel) override { return channel + 1; }
  void StopVmChannel(int, int) override {}
  int PlayVmMusic(const char*) override { return 0; }
  void StartVmMusic() override {}
  void StopVmMusic() override {}

  int m_SoundCount = 0;
};
