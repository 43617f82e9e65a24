// What the platform layer's own services share with each other; never included
// outside platform/. Each service registers what it needs of the SDL event
// stream here, so the one pump on the main thread feeds them all in order.
#pragma once

#include <SDL.h>

#include <string>

#include <windows.h>

// The window behind an HWND. The window layer owns the full record; the display
// presents into m_SdlWindow and input reads its focus and size. A destroyed
// window keeps its record (handles stay safe to pass) and its hidden SDL window,
// so devices that still hold it can let go of it in their own time.
struct HWND__ {
  SDL_Window* m_SdlWindow = nullptr;
  Uint32 m_SdlId = 0;
  WNDPROC m_WndProc = nullptr;
  std::string m_ClassName;
  DWORD m_Style = 0;
  DWORD m_ExStyle = 0;
  LONG m_UserData = 0;
  bool m_Destroying = false;  // WM_DESTROY is being sent
  bool m_Destroyed = false;
  bool m_NeedsPaint = false;
  // The activation last posted: a window starts active (a headless run never
  // gets the focus), and SDL's several events for one change give one message.
  bool m_PostedActive = true;
  // The last WM_SIZE sent, so that SDL's several events for one change give one message.
  int m_SizeKind = -1;
  int m_SizeWidth = -1;
  int m_SizeHeight = -1;
};

// The SDL window of a window handle, or null.
SDL_Window* PlatSdlWindow(HWND hwnd);

// Services that consume SDL events (input devices, the window layer, the audio
// device for its own housekeeping) register a listener; the pump hands each
// event to every listener in registration order.
typedef void (*PlatEventListener)(const SDL_Event& event, void* context);
bool PlatAddEventListener(PlatEventListener listener, void* context);
void PlatRemoveEventListener(PlatEventListener listener, void* context);
void PlatDispatchEvent(const SDL_Event& event);

// Initialise an SDL subsystem once (reference counted by SDL); chooses the
// dummy drivers when no display or sound card is reachable.
bool PlatInitSdl(Uint32 flags);

// Paths (PlatFiles.cpp). The program's path (Windows-1252, '\' or '/', any
// case, "C:\" the user's data folder) as a path on disk, each existing
// component found without regard to case. False for a drive other than C.
bool PlatResolvePath(const char* path, std::string* out);
// $XDG_DATA_HOME/Orvale, else ~/.local/share/Orvale; created when missing.
std::string PlatDataFolder();
std::string PlatCp1252ToUtf8(const std::string& text);
std::string PlatUtf8ToCp1252(const std::string& text);
// The window of an SDL window id, live or not; null when unknown.
HWND PlatWindowFromSdlId(Uint32 id);
// The first window created that is not destroyed, or null.
HWND PlatMainWindow();
// The client area becomes width x height as the user's drag of the frame makes
// it: WM_ENTERSIZEMOVE, WM_SIZE (SIZE_RESTORED, the new size) and
// WM_EXITSIZEMOVE are queued in that order, the SDL window resized at once.
void PlatDragResize(HWND hwnd, int width, int height);
// Every display device alive is lost, as a switch to another screen mode makes
// it (the display device's, D3D8Device.cpp).
void PlatLoseDisplayDevices();

// The fixed-step clock (PlatTime.cpp): whether it runs, and the move of one turn.
bool PlatFixedStepActive();
void PlatAdvanceTurnClock();
// How far the virtual clock has run since the process started, in ns; reading
// it does not move it (the local time of a fixed-step run follows it).
LONGLONG PlatVirtualClockNs();
// What the test-support library switches: the step (0 = real time), a machine
// without a performance counter, a stalled one, and who hears of the main
// thread's Sleep calls (null: nobody).
void PlatClockSetStep(int stepMs);
// The time-stamp counter's rate under the fixed step (0: the default 2000 MHz).
void PlatClockSetCpuMhz(int mhz);
void PlatClockSetPerfAvailable(bool available);
void PlatClockSetPerfStalled(bool stalled);
typedef void (*PlatSleepObserver)(DWORD milliseconds);
void PlatClockSetSleepObserver(PlatSleepObserver observer);

// The test mode's script and turn limit (PlatScript.cpp): called by the pump at
// the start of each turn; injects the turn's scripted SDL events.
void PlatStartTurn(int turn);
void PlatResetTurns();
// The number of the pump's current turn (1 for the first).
int PlatCurrentTurn();
// Closes the video subsystem however often it was opened, the window records
// forgetting their SDL windows (the test-support library's; windows destroyed first).
void PlatQuitVideo();
// Reads ORVALE_INPUT_SCRIPT and ORVALE_MAX_TURNS again (with the turn count
// restarted), or takes a script's text in place of the file's and returns the
// number of events understood.
void PlatReloadScript();
int PlatLoadScriptText(const char* text, size_t size);
// The recording of ORVALE_RECORD_INPUT (PlatScript.cpp): the pump hands it
// every event it takes, with the turn that handles it. PlatScriptLine gives an
// event's script line (false for an event the script has no word for);
// PlatRecordInputTo starts a new recording into a file (null: none).
bool PlatScriptLine(int turn, const SDL_Event& event, std::string* line);
void PlatRecordEvent(int turn, const SDL_Event& event);
void PlatRecordInputTo(const char* path);
// Whether any ORVALE_ variable is set: an unattended (test) run, where nothing may block.
bool PlatUnattendedRun();

// The DirectX diagnostics provider (PlatDxDiag.cpp), created through CoCreateInstance.
HRESULT PlatCreateDxDiagProvider(REFIID iid, void** object);
