// The frame clock that every subsystem reads as "now", and the profiling
// counter of the engine's timing statistics. Main thread only.
#pragma once

#include <windows.h>

// The current frame's time in ms; changes only in TickFrameTimer.
extern double g_FrameTime;
// Performance-counter ticks a second; 0 on a machine without the counter.
extern ULONGLONG g_CounterFrequency;
// The current frame's counter value: the raw sample, or the mean of the history.
extern ULONGLONG g_FrameCounter;
// Milliseconds added a frame instead of real time (movie capture); 0 = real time.
extern float g_FixedFrameStep;
// Frames a second the tick waits for; 0 = no cap.
extern int g_FrameRateCap;
// 1: the frame counter is the mean of the last 30 samples.
extern int g_SmoothTime;
// Not 0: while waiting for the cap with more than 5 ms left, sleep 4 / g_AllowSleep ms.
extern int g_AllowSleep;

static const int FRAME_HISTORY = 30;

// Restarts the clock: the history is laid out one cap period apart, ending one
// period before now. g_FrameTime is left alone; callers tick afterwards.
void ResetFrameTimer();
// Advances the clock once a frame, waiting for the cap when there is one.
void TickFrameTimer();

// The frame history and its next slot, for the timing statistics and tests.
const ULONGLONG* FrameHistory();
int FrameHistoryIndex();

// A profiling counter in time-stamp-counter ticks. The owner stores
// ReadTimeStampCounter() into m_Start when a stretch begins and calls Stop at its end.
struct PerfCounter {
  double m_Min;
  double m_Max;
  double m_Sum;
  ULONGLONG m_Start;
  int m_Count;

  void Stop();
};
