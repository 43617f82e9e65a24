/*
 * Checks the frame timer and PerfCounter against a virtual clock. The fixture sets the globals
 * that steer TickFrameTimer to known values; a test changes a few, ticks, and looks at the frame
 * time, the counter, the history or the recorded sleeps. Where a test calls ResetFrameTimer it
 * sets the cap first, because the reset fills the history with times spaced by the cap's period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <plattest.h>

#include "KelTimer.h"

namespace {

// Every case runs on the platform's virtual clock, so the results are exact
// on every machine.
class CFrameClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatTestSetFixedStep(10);
    PlatTestSetPerfCounterAvailable(TRUE);
    PlatTestSetPerfCounterStalled(FALSE);
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // No system start runs here, so the frequency the timer divides by is set by hand, after the
    // counter has been made available.
    g_CounterFrequency = static_cast<ULONGLONG>(f.QuadPart);
    g_FixedFrameStep = 0.0f;
    g_FrameRateCap = 0;
    g_SmoothTime = 1;
    g_AllowSleep = 0;
    g_FrameTime = 0.0;
    PlatTestResetSleeps();
  }
  void TearDown() override {
    PlatTestSetFixedStep(0);
    PlatTestSetPerfCounterAvailable(TRUE);
    PlatTestSetPerfCounterStalled(FALSE);
    g_FrameRateCap = 0;
    g_AllowSleep = 0;
    g_FixedFrameStep = 0.0f;
  }
  std::vector<double> Ticks(int n) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
      TickFrameTimer();
      times.push_back(g_FrameTime);
    }
    return times;
  }
};

TEST_F(CFrameClockTest, CapOf60WithSmoothingGivesFramesOneSixtiethApart) {
  g_FrameRateCap = 60;
  ResetFrameTimer();
  const std::vector<double> t = Ticks(70);
  // The history holds 30 samples, so from frame 40 on the times made up by the reset have dropped
  // out of the average.
  for (size_t i = 40; i < t.size(); ++i) EXPECT_NEAR(t[i] - t[i - 1], 1000.0 / 60.0, 0.05) << i;
  EXPECT_EQ(PlatTestSleepCount(), 0);  // a busy wait, no sleep
}

TEST_F(CFrameClockTest, AllowSleepSleepsFourDividedByItWhileMoreThan5MsRemain) {
  struct SCase {
    int m_AllowSleep;
    DWORD m_Sleep;
  };
  // Whole-number division gives 4 / 1 = 4, 4 / 3 = 1, and 0 for both 5 and 8.
  for (const SCase c : {SCase{1, 4}, SCase{3, 1}, SCase{5, 0}, SCase{8, 0}}) {
    g_FrameRateCap = 60;
    g_AllowSleep = c.m_AllowSleep;
    ResetFrameTimer();
    Ticks(3);
    PlatTestResetSleeps();
    Ticks(5);
    ASSERT_GT(PlatTestSleepCount(), 0) << c.m_AllowSleep;
    for (int i = 0; i < PlatTestSleepCount(); ++i) { EXPECT_EQ(PlatTestSleepAt(i), c.m_Sleep) << c.m_AllowSleep; }
    if (c.m_AllowSleep == 1) {
      // A frame sleeps at 16.7, 12.7 and 8.7 ms remaining; at 4.7 it spins, hence three sleeps at
      // most.
      EXPECT_LE(PlatTestSleepCount(), 5 * 3);  // 16.7 ms: 4 ms at a time, then spin
    }
  }
}

TEST_F(CFrameClockTest, OneTickAfterResetIsFourteenAndAHalfPeriodsBack) {
  g_FrameRateCap = 50;
  ResetFrameTimer();
  const ULONGLONG period = g_CounterFrequency / 50;
  const ULONGLONG resetAt = g_FrameCounter;
  EXPECT_EQ(FrameHistory()[29], resetAt - period);
  EXPECT_EQ(FrameHistory()[0], resetAt - 30 * period);
  TickFrameTimer();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const double frames = (static_cast<double>(now.QuadPart) - static_cast<double>(g_FrameCounter)) / period;
  // The new sample replaces the oldest entry, leaving the others 1 to 29 periods behind it. Their
  // sum of 435 over 30 entries puts the average 14.5 periods back.
  EXPECT_NEAR(frames, 14.5, 0.05);
  EXPECT_EQ(FrameHistoryIndex(), 1);
}

TEST_F(CFrameClockTest, FixedStepAddsExactlyTheStep) {
  g_FixedFrameStep = 40.0f;
  g_FrameRateCap = 60;  // ignored while stepping
  g_FrameTime = 1000.0;
  g_FrameCounter = 5;
  const std::vector<double> t = Ticks(4);
  EXPECT_EQ(t, (std::vector<double>{1040.0, 1080.0, 1120.0, 1160.0}));
  // At 1,000,000 counts a millisecond, a step of 40 ms adds 40,000,000, so four steps from 5 give
  // 160,000,005.
  EXPECT_EQ(g_FrameCounter, 5u + 4u * 40000000u);
}

TEST_F(CFrameClockTest, WithoutSmoothingTheCounterIsTheRawSample) {
  g_SmoothTime = 0;
  TickFrameTimer();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  EXPECT_EQ(static_cast<LONGLONG>(g_FrameCounter), now.QuadPart - 10000);  // one read's quantum earlier
  EXPECT_DOUBLE_EQ(g_FrameTime, static_cast<double>(g_FrameCounter) / 1e6);
}

TEST_F(CFrameClockTest, WithoutPerformanceCounterTheMillisecondClockIsUsed) {
  PlatTestSetPerfCounterAvailable(FALSE);
  // A frequency of 0 goes with the missing counter and sends the timer to timeGetTime. That clock
  // has whole milliseconds, so a 20 ms period may come out as 21.
  g_CounterFrequency = 0;
  TickFrameTimer();
  EXPECT_NEAR(g_FrameTime, timeGetTime(), 1.0);
  g_FrameRateCap = 50;
  const std::vector<double> t = Ticks(5);
  for (size_t i = 1; i < t.size(); ++i) {
    EXPECT_GE(t[i] - t[i - 1], 20.0);
    EXPECT_LE(t[i] - t[i - 1], 21.0);
  }
}

TEST_F(CFrameClockTest, StalledCounterMakesTheCapWaitGiveUpAndRestart) {
  g_FrameRateCap = 60;
  ResetFrameTimer();
  Ticks(2);
  PlatTestSetPerfCounterStalled(TRUE);
  const DWORD before = timeGetTime();
  TickFrameTimer();
  const DWORD waited = timeGetTime() - before;
  EXPECT_GE(waited, 17u);  // the period and 0.99 ms, then one more pass
  EXPECT_LE(waited, 19u);
  // Without the restart, the third tick would have left the index at 3.
  EXPECT_EQ(FrameHistoryIndex(), 1);  // restarted, then one sample
}

TEST(PerfCounter, StopKeepsMinMaxSumAndCount) {
  PlatTestSetFixedStep(10);
  // The minimum starts huge so that the first Stop replaces it. The order 1, 3, 2 keeps both
  // extremes away from the last sample.
  PerfCounter c{1e30, 0.0, 0.0, 0, 0};
  for (DWORD ms : {1u, 3u, 2u}) {
    c.m_Start = ReadTimeStampCounter();
    Sleep(ms);
    c.Stop();
  }
  EXPECT_EQ(c.m_Count, 3);
  // The time stamp counter runs at twice the nanosecond clock, and a read adds 10000 ns: 1 ms
  // gives 2 x 1,010,000 = 2,020,000.
  EXPECT_DOUBLE_EQ(c.m_Min, 2.0 * (1000000 + 10000));
  EXPECT_DOUBLE_EQ(c.m_Max, 2.0 * (3000000 + 10000));
  EXPECT_DOUBLE_EQ(c.m_Sum, 2.0 * (6000000 + 30000));
  PlatTestSetFixedStep(0);
}

}  // namespace
