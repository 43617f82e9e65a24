// The test mode's network lines and its local time: under the fixed step the
// local time is noon of the day the run started, moved by the virtual clock,
// so the chat's time prefixes are the same on every run; "wait net" lines
// parse as the README says.
#include <gtest/gtest.h>

#include <ctime>

#include <plattest.h>
#include <windows.h>

#include "ScriptLineCases.h"

namespace {

int SecondsOfDay(const SYSTEMTIME& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

// The virtual clock's ms since the run started (it starts one second in),
// read where a whole second is not about to pass.
DWORD VirtualMsAwayFromASecond() {
  DWORD ms = timeGetTime();
  if (ms % 1000 > 900) {
    Sleep(200);
    ms = timeGetTime();
  }
  return ms - 1000;
}

TEST(PlatformLocalTime, FixedStepStartsAtNoonAndFollowsTheVirtualClock) {
  PlatTestSetFixedStep(33);
  SYSTEMTIME before{}, after{};
  const DWORD elapsed = VirtualMsAwayFromASecond();
  GetLocalTime(&before);
  EXPECT_EQ(SecondsOfDay(before), (12 * 3600 + static_cast<int>(elapsed / 1000)) % 86400);
  // The date is the real one.
  const time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(before.wYear, local.tm_year + 1900);
  // A minute of sleeping (the virtual clock moves, nothing waits) is a minute later.
  Sleep(60000);
  GetLocalTime(&after);
  EXPECT_EQ(SecondsOfDay(after), (SecondsOfDay(before) + 60) % 86400);
  EXPECT_EQ(after.wMilliseconds, before.wMilliseconds);
  PlatTestSetFixedStep(0);
}

TEST(PlatformLocalTime, RealClockGivesTheWallTime) {
  SYSTEMTIME t{};
  const time_t now = std::time(nullptr);
  GetLocalTime(&t);
  tm local{};
  localtime_r(&now, &local);
  const int wall = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_LE((SecondsOfDay(t) - wall + 86400) % 86400, 1);
  EXPECT_EQ(t.wDay, local.tm_mday);
}

TEST(PlatformScriptWaitNet, LinesParseOrAreSkipped) {
  const SScriptLineCase cases[] = {
      {"5 wait net players 3", 1},
      {"5 wait net hosts 1", 1},
      {"5 wait net received 12", 1},
      {"5 wait  net\treceived   0 ", 1},
      {"5 wait net received 1000000", 1},
      {"5 wait net received 1000001", 0},
      {"5 wait net received -1", 0},
      {"5 wait net received +1", 0},
      {"5 wait net received 2x", 0},
      {"5 wait net received 2 3", 0},
      {"5 wait net received", 0},
      {"5 wait net guests 2", 0},
      {"5 wait net", 0},
      {"5 wait", 0},
      {"5 wait disk players 2", 0},
      {"5 wait network players 2", 0},
      {"0 wait net players 2", 0},
      {"5 wait net players 2\r\n6 wait net hosts 1\n", 2},
  };
  ExpectScriptLineEvents(cases);
}

}  // namespace
