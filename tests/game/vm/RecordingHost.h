// The machine's interface as the tests see it: data files from memory, texts
// by id, input actions set by the test, and every sound, music and progress
// call recorded as a line of text.
#pragma once

#include "GameVM.h"
#include "GameVMHost.h"
#include "GameVideo.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct SRecordingHost {
  std::map<std::string, std::string> m_Files;  // "dlx" names, as the machine asks
  std::map<int, std::string> m_Texts;
  std::vector<std::string> m_Calls;  // sounds and music, in order
  std::vector<std::pair<int, int>> m_Progress;
  std::vector<std::string> m_Loaded;  // every file asked for
  int m_SoundRows = 0;

  void Reset() { *this = SRecordingHost(); }
  int CallCount(const std::string& prefix) const;
};

extern SRecordingHost g_Host;

// The host itself: files and texts from g_Host, every call recorded there.
class CRecordingHost : public CGameVMHost {
 public:
  CRecordingHost(int width, int height, int startPart);
  ~CRecordingHost() override;
  void ReportProgress(int part, int var0) override;
  int LoadDataFile(const char* name, BYTE** bufferOut, int warn) override;
  const char* GetGameText(int id) override;
  int LoadVmSound(const char* name, int id) override;
  void FreeVmSound(int handle) override;
  void SetVmSoundLoop(int handle, int loop) override;
  int PlayVmSound(int handle, int volume, int rate, int channel) override;
  void StopVmChannel(int channelHandle, int flag) override;
  int PlayVmMusic(const char* name) override;
  void StartVmMusic() override;
  void StopVmMusic() override;
};

// The lines of captured output that are not missing-file warnings.
int FaultLines(const std::string& out);

// Assembles source; fails the test on an assembler error.
std::string Assemble(const std::string& source);

// A machine on part 16000 (palettes FILE020, code FILE021, polygons FILE022).
class CVmFixture : public ::testing::Test {
 protected:
  void SetUp() override { g_Host.Reset(); }
  void TearDown() override { m_Host.reset(); }

  // Puts the code (and optional polygon and palette data) in place and builds
  // the interface; frames run on with Frame().
  void Start(const std::string& source, int width = 320, int height = 200, int part = 16000);
  void Frame(int count = 1);
  CGameVM& Vm() { return *m_Host->m_Machine; }
  CGameVideo& Video() { return *m_Host->m_Machine->m_Video; }
  SHORT Var(int v) { return m_Host->m_Machine->m_Var[v]; }

  std::unique_ptr<CRecordingHost> m_Host;
};
