// The process's base services: time, sleep, global memory blocks.
#pragma once

#include <windows.h>

// Time. The performance counter runs on the monotonic clock; the time-stamp
// counter is the processor's own. In a fixed-step test run (ORVALE_FIXED_STEP_MS)
// all three follow one virtual clock; see the layer's README section.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
ULONGLONG ReadTimeStampCounter();
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// Movable global memory, as the clipboard hands it out.
typedef HANDLE HGLOBAL;
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL mem);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
