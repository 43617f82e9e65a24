// The application framework: CGameSys is the base class of every game on the
// engine, one instance that is itself a device of the device list. It starts
// the whole engine in a fixed order from the command line and the settings
// (main ini, profile, defaults in "Scripts\GameSys.Ini"), renders and presents
// one frame a turn, follows the window's activation, applies video changes and
// ends the program in order. Its state is global to the framework.
#pragma once

#include <windows.h>

#include "ChainedList.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelTimer.h"

class CMesh;
struct SInitSystemParams;
class CKelFontEx;

class CGameSys : public CKelBaseDevice {
 public:
  // One of the 32 tracked ini entries: found again by its names after a
  // profile switch.
  class CIniEntry : public CChainedList {
   public:
    double GetDouble() const;

    const char* m_Section = nullptr;
    const char* m_Key = nullptr;
    CKelIni::SEntry* m_Entry = nullptr;
  };
  static const int NUM_TRACKED_ENTRIES = 32;

  CGameSys();
  ~CGameSys() override;

  int Update() override;
  int Activate() override;
  int Deactivate() override;
  virtual void ApplyFxVolume();
  virtual void LoadModels();
  virtual void FreeModels();
  virtual int ApplyVideoSettings(int argument);
  virtual int UsesMouse();
  virtual void SetLoadingScreen();
  virtual void SuspendGame() {}
  virtual int StartGame(const char*) { return 1; }
  virtual int StopGame() { return 1; }
  virtual int RestartGame() { return 1; }
  virtual int Frame(int overlay);
  // Saves the settings, shuts down and ends the process with code.
  [[noreturn]] virtual void Exit(int code, int flag);

  int Init(HINSTANCE instance, int showCommand, const char* commandLine, const char* iniName,
           SInitSystemParams* description);
  void MenuStartUp();
};

extern CGameSys* g_GameSys;
// The defaults ini "Scripts\GameSys.Ini", the parent of the main ini.
extern CKelIni* g_GameSysIni;
// The program's ini name as given, and "Profiles\<name>".
extern char g_IniName[INI_NAME_SIZE];
extern char g_ProfileFolder[64];
extern int g_ProfileStartUp;
// 0: read Game/MaxPlayers (or MaxMesh) at start-up.
extern int g_MaxPlayers;
extern int g_MaxMesh;
extern int g_ReservedSections;
extern int g_ReservedEntries;
// The application's Update does nothing while this is 0.
extern int g_GameRunning;
extern CGameSys::CIniEntry* g_DevMode;
// The fixed-step state the game's update runs on: step length (ms), steps
// taken since the step clock base (ms of g_FrameTime).
extern double g_StepLength;
extern double g_StepCounter;
extern double g_StepClockBase;
// Game/TimeScale, 0.001 .. 1000.
extern double g_TimeScale;
extern int g_BoostFps;
extern int g_FasterThanGame;
// The game's pause flag (movie capture waits while it is set).
extern int g_GamePaused;
// The frame: 1 while Frame runs; the overlay flag of the last call; the
// measured frame rate; the engine's detail limit and last node count.
extern int g_InFrame;
extern int g_OverlayFlag;
extern float g_FrameRate;
extern int g_DetailLimit;
extern int g_NodeCount;
// Movie capture: frames left (0 = off).
extern int g_MovieFrames;
// The application's music folders by channel (null: the framework's) and their count.
extern const char* const* g_AppMusicFolders;
extern int g_AppMusicChannels;
// Intern/ values the menus read.
extern int g_SystemClass;
// The current level of detail of the models, and the model table (MaxMesh
// slots; a slot without a model of its own holds the shared "DefaultQuad").
extern int g_MeshLOD;
extern CMesh** g_Models;
// A command line without the option "Menu" starts straight into the game.
extern int g_MenuOption;
// The engine font "HugeChars": the loading screen's, then the display's font
// whenever the overlay starts. Made once the engine stands, deleted at exit.
extern CKelFontEx* g_HugeChars;

inline double TrackedValue(const CGameSys::CIniEntry* node, double defaultValue) {
  return node && node->m_Entry ? node->GetDouble() : defaultValue;
}
inline int DevModeOn() { return TrackedValue(g_DevMode, 0.0) != 0.0; }

// Cuts the token at text in place (a token that starts with '"' runs to the
// next '"' followed by a blank, a tab or the end, without the quotes); returns
// the offset of the next token.
int TokenizeCommandLine(char* text);
CKelIni* OpenGameSysIni(const char* name);
CGameSys::CIniEntry* TrackIniEntry(const char* section, const char* key, double defaultValue);
CKelIni::SEntry* GetOrCreateIniEntry(const char* key, const char* section, double defaultValue);
void UntrackIniEntries();
// Binds every tracked entry again to the main ini (after it was replaced).
void RefindTrackedIniEntries();
// Restarts the frame clock and the step clock.
void ResetGameTimer();
// The 2D hook while the display is made: the Intro picture, the publisher's
// logo when its file is there, and the "loading" text in "HugeChars" at y 20,
// placed by Menu/LoadJustH (0 left, 1 right, 2 centred).
void DrawLoadingScreen();
// The overlay's part of the frame: the display's font back to "HugeChars"
// (left-aligned while no menu is open) and, with DevMode 2 or more, the debug
// views of the water effect and the mirror texture when they exist.
void DrawOverlay();
// The level-of-detail suffix of name that the models ini has, from level toward 0.
const char* ModelSectionName(char* name, int size, CKelIni* ini, int level);
// The engine's detail limit after one measurement of the frame rate.
int AdaptDetailLimit(int limit, int nodeCount, float rate, int cap);
LRESULT CALLBACK GameWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
void CallApplyFxVolume();
