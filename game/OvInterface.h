// The game's host of the bytecode machine: data files through the Pak layer,
// texts, the machine's sounds and music through the framework, the player's
// bindings as the six input actions, progress and the blit of each frame.
#pragma once

#include <windows.h>

#include "GameVMHost.h"

struct SMenuItem;

class COvInterface : public CGameVMHost {
 public:
  enum {
    MAX_VM_SOUNDS = 146,
    NUM_VM_CHANNELS = 4,
    NUM_CHECKPOINTS = 36,
    DATA_PATH_SIZE = 256,
  };

  // One row of the machine sound table; a sound handle is the row index + 1.
  struct SVmSound {
    int m_Loop;
    int m_Family;
    int m_Id;
    int m_LastVolume[NUM_VM_CHANNELS];  // -1 = unknown
    float m_RateScale;
    char m_Name[32];
  };
  // A channel handle is the channel number + 1.
  struct SVmChannel {
    int m_Family;
    int m_Instance;
    int m_Row;
  };

  COvInterface(int width, int height, int startPart);
  ~COvInterface() override;
  void ReportProgress(int part, int var0) override;

  // Frame.
  int Resize(int width, int height);
  void BlitFrame();

  // Files and texts.
  const char* DataFilePath(const char* name);
  int LoadDataFile(const char* name, BYTE** bufferOut, int warn) override;
  const char* GetGameText(int id) override;

  // Progress.
  void StartAtCheckpoint(int n);
  int ContinueGame();

  // Input.
  void UpdateInputActions();

  // Sounds.
  void ResetVmSounds();
  int LoadVmSound(const char* name, int id) override;
  // The file a machine sound plays from: "RmSnd\" + name when remastered and
  // present, else name with "B.wav" for its extension when present, else name.
  // 1 for the first two (they play at Game/HiresWavScale times the rate).
  int ChooseVmSoundFile(const char* name, char* out, int size);
  void FreeVmSound(int handle) override;
  void SetVmSoundLoop(int handle, int loop) override;
  int PlayVmSound(int handle, int volume, int rate, int channel) override;
  void StopVmChannel(int channelHandle, int flag) override;
  void StopAllVmSounds();
  void ResetVmVolumes();
  void ReloadAllSounds();

  // Music.
  int PlayVmMusic(const char* name) override;
  void StartVmMusic() override;
  void StopVmMusic() override;

  void* m_Buffer;
  SVmSound m_VmSound[MAX_VM_SOUNDS];
  int m_VmSoundCount;
  SVmChannel m_VmChannel[NUM_VM_CHANNELS];
  int m_GameSlot;  // last checkpoint reached, -1 = none
  char m_DataPath[DATA_PATH_SIZE];
};

class COvInterfaceEx : public COvInterface {
 public:
  COvInterfaceEx(int width, int height, int startPart);
  ~COvInterfaceEx() override;
  void ReportProgress(int part, int var0) override;

  void ReadUseDeluxe();
  void UnlockCheckpoint(int index);
  void WriteSaveSlots();
  int SlideGameSlot(SMenuItem* item, int valueIndex, int step);

  // The checkpoint index that a slider step lands on: the index moves by step
  // until it reaches an unlocked checkpoint, wrapping past either end when
  // wrap is set; a refused move, or one that comes back, keeps the old index.
  int SlideCheckpoint(int index, int step, int wrap) const;

  DWORD m_UnlockMask[2];  // Game/SaveSlotA and Game/SaveSlotB
  int m_LastPart;
  int m_LastVar0;
};
