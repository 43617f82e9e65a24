// The system services' hooks: the clock, the turns, the video, the script.
// The main thread's Sleep calls are logged from the start of the process: the
// log hears of them as soon as this file is linked in.
#include <plattest.h>

#include <mutex>
#include <vector>

#include "PlatformLocal.h"

namespace {

constexpr size_t MAX_SLEEPS = 4096;  // the oldest go first beyond this

struct SSleepLog {
  std::mutex m_Lock;
  std::vector<DWORD> m_Sleeps;
};

SSleepLog& Sleeps() {
  static SSleepLog* s_Log = new SSleepLog;  // lives to the end: threads may sleep during exit
  return *s_Log;
}

void OnSleep(DWORD milliseconds) {
  SSleepLog& log = Sleeps();
  std::lock_guard<std::mutex> lock(log.m_Lock);
  log.m_Sleeps.push_back(milliseconds);
  if (log.m_Sleeps.size() > MAX_SLEEPS) log.m_Sleeps.erase(log.m_Sleeps.begin());
}

[[maybe_unused]] const bool s_Listening = [] {
  PlatClockSetSleepObserver(OnSleep);
  return true;
}();

}  // namespace

void PlatTestSetFixedStep(int stepMs) { PlatClockSetStep(stepMs); }

void PlatTestSetCpuMhz(int mhz) { PlatClockSetCpuMhz(mhz); }

void PlatTestSetPerfCounterAvailable(BOOL available) { PlatClockSetPerfAvailable(available != FALSE); }

void PlatTestSetPerfCounterStalled(BOOL stalled) { PlatClockSetPerfStalled(stalled != FALSE); }

int PlatTestTurn() { return PlatCurrentTurn(); }

void PlatTestQuitVideo() { PlatQuitVideo(); }

int PlatTestSleepCount() {
  std::lock_guard<std::mutex> lock(Sleeps().m_Lock);
  return static_cast<int>(Sleeps().m_Sleeps.size());
}

DWORD PlatTestSleepAt(int index) {
  std::lock_guard<std::mutex> lock(Sleeps().m_Lock);
  if (index < 0 || index >= static_cast<int>(Sleeps().m_Sleeps.size())) return 0;
  return Sleeps().m_Sleeps[index];
}

void PlatTestResetSleeps() {
  std::lock_guard<std::mutex> lock(Sleeps().m_Lock);
  Sleeps().m_Sleeps.clear();
}

void PlatTestReloadScript() { PlatReloadScript(); }

int PlatTestLoadScriptText(const char* text, size_t size) { return PlatLoadScriptText(text, size); }
