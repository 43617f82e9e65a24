// The multimedia services: time, and the RIFF file I/O that reads WAVE sounds.
#pragma once

#include <windows.h>

#include <mmiowave.h>

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

// Milliseconds on the monotonic clock (the virtual clock in a fixed-step run).
DWORD timeGetTime();
// The timer period: the layer's sleeps are already as fine as the system's, so
// these only check their argument.
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);
