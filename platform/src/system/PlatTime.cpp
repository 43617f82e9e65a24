// The clocks. Normally the performance counter and timeGetTime read the
// monotonic clock and the time-stamp counter is the processor's. A fixed-step
// run (ORVALE_FIXED_STEP_MS=N) replaces all three by one virtual clock that the
// pump moves by N ms at each turn and the main thread's Sleep(n) by n ms; each
// clock read of the main thread moves it by a small quantum, so that every
// busy wait on a clock still ends. The run is then the same on every machine.
// Recorded (ORVALE_RECORD_INPUT as well), it also keeps its turns to real
// time, one every N ms, so that a person can play the session being recorded.
#include "PlatformLocal.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <mmsystem.h>

namespace {

constexpr LONGLONG NS_PER_SECOND = 1000000000LL;
constexpr LONGLONG READ_QUANTUM_NS = 10000;  // 10 us per clock read on the main thread

struct SClockState {
  std::atomic<int> m_StepMs{0};
  std::atomic<LONGLONG> m_VirtualNs{0};
  std::atomic<bool> m_PerfAvailable{true};
  std::atomic<bool> m_PerfStalled{false};
  std::atomic<LONGLONG> m_StalledAt{-1};
  // A recorded fixed-step run keeps its turns to real time, one every step,
  // so that a person can play it; the monotonic time the next turn is due.
  bool m_Paced = false;
  LONGLONG m_NextTurnNs = 0;
};

// Apart from the clock, which reads its variables at first use: the observer
// is set while the process starts.
std::atomic<PlatSleepObserver> s_SleepObserver{nullptr};

SClockState& Clock() {
  static SClockState* s_State = [] {
    SClockState* state = new SClockState;
    if (const char* step = std::getenv("ORVALE_FIXED_STEP_MS")) {
      const int ms = std::atoi(step);
      if (ms > 0) state->m_StepMs = ms;
    }
    const char* record = std::getenv("ORVALE_RECORD_INPUT");
    state->m_Paced = state->m_StepMs > 0 && record && *record;
    // The virtual clock starts one second in, so no reader ever sees 0.
    state->m_VirtualNs = NS_PER_SECOND;
    return state;
  }();
  return *s_State;
}

bool IsMainThread() {
  static thread_local int s_Main = -1;
  if (s_Main < 0) s_Main = syscall(SYS_gettid) == getpid() ? 1 : 0;
  return s_Main == 1;
}

LONGLONG MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<LONGLONG>(ts.tv_sec) * NS_PER_SECOND + ts.tv_nsec;
}

// "Now" in ns: the virtual clock, which a main-thread read moves on, or the real one.
LONGLONG ReadNs() {
  SClockState& clock = Clock();
  if (clock.m_StepMs > 0) {
    if (IsMainThread()) return clock.m_VirtualNs.fetch_add(READ_QUANTUM_NS);
    return clock.m_VirtualNs.load();
  }
  return MonotonicNs();
}

}  // namespace

bool PlatFixedStepActive() { return Clock().m_StepMs > 0; }

LONGLONG PlatVirtualClockNs() { return Clock().m_VirtualNs.load() - NS_PER_SECOND; }

void PlatAdvanceTurnClock() {
  SClockState& clock = Clock();
  if (clock.m_StepMs <= 0) return;
  const LONGLONG step = static_cast<LONGLONG>(clock.m_StepMs) * 1000000LL;
  clock.m_VirtualNs += step;
  if (!clock.m_Paced) return;
  // A turn that ran late is not made up: the next is due a step after it.
  const LONGLONG now = MonotonicNs();
  if (clock.m_NextTurnNs > now) {
    timespec wait;
    wait.tv_sec = (clock.m_NextTurnNs - now) / NS_PER_SECOND;
    wait.tv_nsec = static_cast<long>((clock.m_NextTurnNs - now) % NS_PER_SECOND);
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {}
  }
  clock.m_NextTurnNs = std::max(now, clock.m_NextTurnNs) + step;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!Clock().m_PerfAvailable) {
    if (frequency) frequency->QuadPart = 0;
    return FALSE;
  }
  if (frequency) frequency->QuadPart = NS_PER_SECOND;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  SClockState& clock = Clock();
  if (!clock.m_PerfAvailable) {
    if (count) count->QuadPart = 0;
    return FALSE;
  }
  LONGLONG now = ReadNs();
  if (clock.m_PerfStalled) {
    LONGLONG expected = -1;
    clock.m_StalledAt.compare_exchange_strong(expected, now);
    now = clock.m_StalledAt.load();
  }
  if (count) count->QuadPart = now;
  return TRUE;
}

namespace {
// The virtual processor's clock under the fixed step (a test may choose another).
std::atomic<int> s_VirtualCpuMhz{2000};
}  // namespace

void PlatClockSetCpuMhz(int mhz) { s_VirtualCpuMhz = mhz > 0 ? mhz : 2000; }

ULONGLONG ReadTimeStampCounter() {
  if (PlatFixedStepActive()) {
    const ULONGLONG ns = static_cast<ULONGLONG>(ReadNs()), mhz = static_cast<ULONGLONG>(s_VirtualCpuMhz.load());
    return ns / 1000 * mhz + ns % 1000 * mhz / 1000;
  }
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<ULONGLONG>(MonotonicNs());
#endif
}

DWORD timeGetTime() { return static_cast<DWORD>(ReadNs() / 1000000LL); }

DWORD GetTickCount() { return timeGetTime(); }

MMRESULT timeBeginPeriod(UINT periodMs) { return periodMs >= 1 ? TIMERR_NOERROR : TIMERR_NOCANDO; }

MMRESULT timeEndPeriod(UINT periodMs) { return periodMs >= 1 ? TIMERR_NOERROR : TIMERR_NOCANDO; }

void Sleep(DWORD milliseconds) {
  SClockState& clock = Clock();
  if (IsMainThread()) {
    if (PlatSleepObserver observer = s_SleepObserver.load()) observer(milliseconds);
  }
  if (clock.m_StepMs > 0 && IsMainThread()) {
    clock.m_VirtualNs += static_cast<LONGLONG>(milliseconds) * 1000000LL;
    return;
  }
  timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

void PlatClockSetStep(int stepMs) { Clock().m_StepMs = stepMs > 0 ? stepMs : 0; }

void PlatClockSetPerfAvailable(bool available) { Clock().m_PerfAvailable = available; }

void PlatClockSetPerfStalled(bool stalled) {
  Clock().m_StalledAt = -1;
  Clock().m_PerfStalled = stalled;
}

void PlatClockSetSleepObserver(PlatSleepObserver observer) { s_SleepObserver = observer; }
