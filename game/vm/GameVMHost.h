// What the bytecode machine asks of the program that runs it: data files,
// texts, sounds, music and progress, each program answering in its own way
// (the game through its engine, the runner from a folder, the tests from
// memory). The frame hand-over, the input actions and the text table are the
// same for every host and live here.
//
// A host creates the machine with StartMachine at the end of its constructor
// and deletes it with StopMachine in its destructor, while its own answers
// still stand: the machine loads its sounds as it is made and frees them as
// it goes.
#pragma once

#include <windows.h>

class CGameVM;

class CGameVMHost {
 public:
  enum {
    NUM_INPUT_ACTIONS = 6,
    NUM_GAME_TEXTS = 157,
  };

  CGameVMHost(int width, int height);
  virtual ~CGameVMHost();
  CGameVMHost(const CGameVMHost&) = delete;
  CGameVMHost& operator=(const CGameVMHost&) = delete;

  // The part and variable 0, at the start of every fresh frame.
  virtual void ReportProgress(int part, int var0) = 0;
  // A whole data file in a buffer of its length that the caller frees;
  // missing: 0, with "Warning: can't find file '%s'\n" when warn is set.
  virtual int LoadDataFile(const char* name, BYTE** bufferOut, int warn) = 0;
  // The text of a text id; the empty text for an id not in the table.
  virtual const char* GetGameText(int id) = 0;
  // Sounds by handle (0 = none) and channel handle (channel + 1).
  virtual int LoadVmSound(const char* name, int id) = 0;
  virtual void FreeVmSound(int handle) = 0;
  virtual void SetVmSoundLoop(int handle, int loop) = 0;
  virtual int PlayVmSound(int handle, int volume, int rate, int channel) = 0;
  virtual void StopVmChannel(int channelHandle, int flag) = 0;
  virtual int PlayVmMusic(const char* name) = 0;
  virtual void StartVmMusic() = 0;
  virtual void StopVmMusic() = 0;

  void RunFrame();
  // The shown page and its palette, from every display update and resize.
  void SetFrame(BYTE* pixels, DWORD* palette);
  // LoadDataFile into a destination of size bytes; a longer file is cut to
  // it with a warning. Returns the bytes read.
  int LoadDataFileInto(const char* name, void* destination, int size, int warn);
  void ResetInputActions();
  int GetInputAction(int k) const;
  // The code of a text id (its place in the game's table, written "%03d"),
  // or -1 for an id not in it.
  static int TextCode(int id);

  CGameVM* m_Machine;
  int m_Width;
  int m_Height;
  BYTE* m_FramePixels;
  DWORD* m_FramePalette;
  BYTE m_InputAction[NUM_INPUT_ACTIONS];

 protected:
  void StartMachine(int startPart);
  void StopMachine();
};
