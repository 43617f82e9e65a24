// The interface between the bytecode machine and the engine: data files, texts,
// the machine's sounds and music, input actions, progress and frame hand-over.
// The machine's library holds none of these bodies: the game links its own,
// and the tools and tests link small hosts of their own.
#pragma once

#include <windows.h>

class CGameVM;
struct SMenuItem;

class COvInterface {
 public:
  enum {
    NUM_INPUT_ACTIONS = 6,
    MAX_VM_SOUNDS = 146,
    NUM_VM_CHANNELS = 4,
    NUM_CHECKPOINTS = 36,
    NUM_GAME_TEXTS = 157,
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
  virtual ~COvInterface();
  virtual void ReportProgress(int part, int var0);

  // Frame.
  void RunFrame();
  void SetFrame(BYTE* pixels, DWORD* palette);
  int Resize(int width, int height);
  void BlitFrame();

  // Files and texts. The destination of LoadDataFileInto holds size bytes; a
  // longer file is cut to it with a warning. Both return the bytes read.
  const char* DataFilePath(const char* name);
  int LoadDataFile(const char* name, BYTE** bufferOut, int warn);
  int LoadDataFileInto(const char* name, void* destination, int size, int warn);
  const char* GetGameText(int id);

  // Progress.
  void StartAtCheckpoint(int n);
  int ContinueGame();

  // Input.
  void ResetInputActions();
  void UpdateInputActions();
  int GetInputAction(int k) const;

  // Sounds.
  void ResetVmSounds();
  int LoadVmSound(const char* name, int id);
  // The file a machine sound plays from: "RmSnd\" + name when remastered and
  // present, else name with "B.wav" for its extension when present, else name.
  // 1 for the first two (they play at Game/HiresWavScale times the rate).
  int ChooseVmSoundFile(const char* name, char* out, int size);
  void FreeVmSound(int handle);
  void SetVmSoundLoop(int handle, int loop);
  int PlayVmSound(int handle, int volume, int rate, int channel);
  void StopVmChannel(int channelHandle, int flag);
  void StopAllVmSounds();
  void ResetVmVolumes();
  void ReloadAllSounds();

  // Music.
  int PlayVmMusic(const char* name);
  void StartVmMusic();
  void StopVmMusic();

  CGameVM* m_Machine;
  int m_Width;
  int m_Height;
  void* m_Buffer;
  BYTE* m_FramePixels;
  DWORD* m_FramePalette;

  BYTE m_InputAction[NUM_INPUT_ACTIONS];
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
