// Hooks of the layer for tests only: they reach the clock paths that a normal
// machine never takes, and read what the test mode did.
#pragma once

#include <windows.h>

// Switches the virtual clock on (step > 0: moves by step ms each turn) or off.
void PlatTestSetFixedStep(int stepMs);
// The processor clock the time-stamp counter shows under the fixed step
// (0: the default 2000 MHz).
void PlatTestSetCpuMhz(int mhz);
// Makes QueryPerformanceFrequency and QueryPerformanceCounter fail, as on a
// machine without a performance counter.
void PlatTestSetPerfCounterAvailable(BOOL available);
// Freezes the performance counter while timeGetTime keeps going.
void PlatTestSetPerfCounterStalled(BOOL stalled);
// The number of the message pump's current turn (1 for the first).
int PlatTestTurn();
// The main thread's Sleep calls since the last reset, in ms, oldest first.
int PlatTestSleepCount();
DWORD PlatTestSleepAt(int index);
void PlatTestResetSleeps();
// Closes the video subsystem however often it was opened; the next window
// opens it on the driver SDL_VIDEODRIVER names then. Destroy the windows first.
void PlatTestQuitVideo();
// Reads ORVALE_INPUT_SCRIPT and ORVALE_MAX_TURNS again and restarts the turn count.
void PlatTestReloadScript();

// Virtual game controllers for the input tests: attach one (its device index,
// or -1), move its axes (-32768..32767), hats (SDL_HAT_* bits: 1 up, 2 right,
// 4 down, 8 left) and buttons; the values show at the device's next poll.
int PlatTestAttachJoystick(const char* name, int axes, int buttons, int hats);
void PlatTestSetJoystickAxis(int index, int axis, int value);
void PlatTestSetJoystickHat(int index, int hat, int bits);
void PlatTestSetJoystickButton(int index, int button, BOOL down);
void PlatTestDetachJoystick(int index);
// Takes a script's text in place of the file's; the number of events understood.
int PlatTestLoadScriptText(const char* text, size_t size);
