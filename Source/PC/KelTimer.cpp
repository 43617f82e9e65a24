/*
 * Advances the frame time along one of three paths: a fixed step, the millisecond timer when the
 * counter frequency is 0, or the performance counter, which can be held to a frame-rate cap and
 * averaged. The averaging ring is shared: the wait measures from its newest sample, the tick
 * overwrites its oldest and a reset refills it. The profiling counter at the end uses none of this
 * state.
 */
#include "KelTimer.h"

#include <array>

double g_FrameTime = 0.0;
ULONGLONG g_CounterFrequency = 0;
ULONGLONG g_FrameCounter = 0;
float g_FixedFrameStep = 0.0f;
int g_FrameRateCap = 0;
int g_SmoothTime = 1;
int g_AllowSleep = 0;

namespace {

std::array<ULONGLONG, FRAME_HISTORY> s_History{};
int s_HistoryIndex = 0;

ULONGLONG Counter() {
  LARGE_INTEGER now;
  if (!QueryPerformanceCounter(&now)) return 0;
  return static_cast<ULONGLONG>(now.QuadPart);
}

// Ms between two counter values; negative when b lies before a.
double ElapsedMs(ULONGLONG a, ULONGLONG b) {
  return static_cast<double>(static_cast<LONGLONG>(b - a)) * 1000.0 / static_cast<double>(g_CounterFrequency);
}

// Busy-waits until one cap period has passed since the last sample; gives up
// after a period and 0.99 ms of wall time, so a stalled counter cannot hold the loop.
ULONGLONG WaitForCap() {
  const DWORD t0 = timeGetTime();
  const double period = 1000.0 / g_FrameRateCap;
  // With smoothing on, g_FrameCounter is a mean that lags the clock by many frames, so the wait
  // measures from the newest raw sample; at index 0 that is slot 29.
  const ULONGLONG reference =
      g_SmoothTime ? s_History[s_HistoryIndex == 0 ? FRAME_HISTORY - 1 : s_HistoryIndex - 1] : g_FrameCounter;
  ULONGLONG now = 0;
  double elapsed = 0.0;
  bool giveUp = false;
  int pass = 0;
  do {
    if (giveUp) {
      ResetFrameTimer();
      break;
    }
    // Only sets a flag, so the counter is read once more before the reset. At a cap of 60 the
    // limit is 17.66 ms, first passed at 18.
    if (pass > 0 && static_cast<double>(timeGetTime() - t0) > period + 0.99) giveUp = true;
    now = Counter();
    elapsed = ElapsedMs(reference, now);
    if (g_AllowSleep && period - elapsed > 5.0) Sleep(static_cast<DWORD>(4.0 / g_AllowSleep));
    ++pass;
  } while (elapsed < period);
  return now;
}

}  // namespace

void ResetFrameTimer() {
  s_HistoryIndex = 0;
  g_FrameCounter = Counter();
  const ULONGLONG period = g_FrameRateCap > 0 ? g_CounterFrequency / static_cast<ULONGLONG>(g_FrameRateCap) : 0;
  // Slot 0 becomes the oldest sample, which the next smoothed tick replaces. Without a cap, all
  // slots equal the present count.
  for (int k = 0; k < FRAME_HISTORY; ++k)
    s_History[k] = g_FrameCounter - static_cast<ULONGLONG>(FRAME_HISTORY - k) * period;
}

void TickFrameTimer() {
  if (g_FixedFrameStep != 0.0f) {
    g_FrameTime += g_FixedFrameStep;
    g_FrameCounter = static_cast<ULONGLONG>(static_cast<double>(g_FixedFrameStep) *
                                                static_cast<double>(g_CounterFrequency) / 1000.0 +
                                            static_cast<double>(g_FrameCounter));
    return;
  }
  if (g_CounterFrequency == 0) {
    if (g_FrameRateCap > 0) {
      const float period = 1000.0f / static_cast<float>(g_FrameRateCap);
      // Going through 64 bits keeps the low 32 bits of a large frame time, so the unsigned
      // difference below survives a timer wrap.
      const DWORD start = static_cast<DWORD>(static_cast<ULONGLONG>(g_FrameTime));
      DWORD t;
      do {
        t = timeGetTime();
        g_FrameTime = t;
      } while (static_cast<float>(t - start) < period);
    } else {
      g_FrameTime = timeGetTime();
    }
    return;
  }
  const ULONGLONG now = g_FrameRateCap > 0 ? WaitForCap() : Counter();
  if (g_SmoothTime) {
    // The mean moves by a thirtieth of the ring's span: 29 frames of 16 ms and one of 46 advance
    // it 17 ms.
    s_History[s_HistoryIndex] = now;
    s_HistoryIndex = (s_HistoryIndex + 1) % FRAME_HISTORY;
    ULONGLONG sum = 0;
    for (ULONGLONG v : s_History) sum += v;
    g_FrameCounter = sum / FRAME_HISTORY;
  } else {
    g_FrameCounter = now;
  }
  g_FrameTime = static_cast<double>(g_FrameCounter) / static_cast<double>(g_CounterFrequency) * 1000.0;
}

const ULONGLONG* FrameHistory() { return s_History.data(); }

int FrameHistoryIndex() { return s_HistoryIndex; }

void PerfCounter::Stop() {
  const ULONGLONG now = ReadTimeStampCounter();
  // Takes the distance either way, since an unsigned difference would turn a slightly later start
  // into a huge value.
  const double elapsed = static_cast<double>(now > m_Start ? now - m_Start : m_Start - now);
  // The owner must preset m_Min high; from 0 it would never change.
  if (elapsed < m_Min) m_Min = elapsed;
  if (elapsed > m_Max) m_Max = elapsed;
  m_Sum += elapsed;
  m_Count += 1;
}
