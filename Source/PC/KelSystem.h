// The process-wide core of the system layer: its start and end (standard
// output to "System.Log", the 1 ms timer period, the system generator's
// starting value, DirectInput, the main window), the base window procedure that
// every application's procedure forwards to, the message pump that drives each
// turn of the main loop, and the crash entry. Main thread only.
#pragma once

#include <windows.h>

#include "KelDevice.h"
#include "KelTimer.h"

// Status left by the last system-layer step: 0 ok, 1 DirectInput creation
// failed, 2 an input device's creation failed, 3 an input device's set-up
// failed, 5 window class or window creation failed, 6 shut down.
extern int g_SystemStatus;
// 1 active, 0 inactive, -1 shut down; 0 before InitSystem.
extern int g_AppActive;
extern HINSTANCE g_hInstance;
// The main window; null when none was created.
extern HWND g_MainWindow;
// The character of the last WM_CHAR; readers clear it.
extern char g_LastChar;
// 1 once the pump took a WM_QUIT, also one it ignored after shut-down: a loop
// that waits for input ends on it instead of waiting for input that never comes.
extern int g_QuitReceived;
// 1 between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE.
extern int g_InSizeMove;
// timeGetTime() when InitSystem ran.
extern DWORD g_SystemStartTime;

// What InitSystem needs of its caller's application record: the module
// instance comes first; the rest of the record belongs to the caller.
struct SAppInfo {
  HINSTANCE m_hInstance = nullptr;
};

// The main window's description.
struct SInitSystemParams {
  SInitSystemParams(const char* className, int showCommand, const char* iconName, float x, float y, float width,
                    float height, WNDPROC wndProc, DWORD style, DWORD exStyle);

  const char* m_ClassName;  // window class name, title and class menu name
  int m_ShowCommand;
  DWORD m_Style;
  DWORD m_ExStyle;
  const char* m_IconName;
  const char* m_FallbackLog;  // where standard output goes when "System.Log" can't be opened
  // Outer rectangle in screen pixels; x = -1: no window; width or height -1:
  // half the work area's (written back here).
  float m_X;
  float m_Y;
  float m_Width;
  float m_Height;
  WNDPROC m_WndProc;
};

// Starts the system layer; 0, or 5 when the window class or window fails.
// Callers read g_SystemStatus afterwards. Without params no window is made.
int InitSystem(const SAppInfo* app, SInitSystemParams* params);
// Deletes every device from the head of the list, ends the timer period,
// flushes standard output and the log buffer; returns 1.
int ShutdownSystem(int destroyWindow);
LRESULT CALLBACK SystemWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// 0 when a WM_QUIT was dispatched (later messages stay queued), else 1.
int PumpMessages();
// One turn: messages (sleeping in 100 ms steps while inactive when asked),
// the frame clock's tick, then every device's Update from the head. 1, or -1
// when a device's Update returned 0. A WM_QUIT shuts down and ends the process
// with 0, unless the system is shut down already.
int PumpFrame(int waitWhileInactive, int updateDevices);
// Blocks, pumping without device updates, until a character arrives.
void WaitForKey();
// Every WM_CHAR is also queued, MAX_QUEUED_CHARS deep (further ones are
// dropped), so a reader that takes one character a frame loses none of a
// turn's typing. The oldest queued character (1 to 255), 0 when none.
constexpr int MAX_QUEUED_CHARS = 64;
int PopQueuedChar();
void ClearQueuedChars();
// The exception filter's entry: writes the crash report once; returns 0.
LONG CrashHook(EXCEPTION_POINTERS* info, const char* threadName);
