/*
 * Checks the table of SDL event listeners: a function and its context are added as a pair, and
 * dispatching calls the pairs in the order they were added. Each listener appends a letter to the
 * log passed as its context, so the string shows who ran and when. The table outlives a test, so
 * each one removes what it added.
 */
#include <gtest/gtest.h>

#include <string>

#include "PlatformLocal.h"

namespace {

struct SLog {
  std::string m_Calls;
};

void ListenerA(const SDL_Event&, void* context) { static_cast<SLog*>(context)->m_Calls += 'A'; }
void ListenerB(const SDL_Event&, void* context) { static_cast<SLog*>(context)->m_Calls += 'B'; }

// Changes the table while dispatching walks it. The listener registered after it must still run in
// that same pass, giving RB and then B.
void RemovesItself(const SDL_Event&, void* context) {
  static_cast<SLog*>(context)->m_Calls += 'R';
  PlatRemoveEventListener(RemovesItself, context);
}

}  // namespace

TEST(PlatformEvents, ListenersRunInRegistrationOrderOncePerRegistration) {
  SLog log;
  ASSERT_TRUE(PlatAddEventListener(ListenerA, &log));
  ASSERT_TRUE(PlatAddEventListener(ListenerB, &log));
  ASSERT_TRUE(PlatAddEventListener(ListenerA, &log));  // already there: not added twice
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  PlatDispatchEvent(event);
  EXPECT_EQ(log.m_Calls, "AB");
  PlatRemoveEventListener(ListenerA, &log);
  PlatDispatchEvent(event);
  EXPECT_EQ(log.m_Calls, "ABB");
  PlatRemoveEventListener(ListenerB, &log);
  PlatDispatchEvent(event);
  EXPECT_EQ(log.m_Calls, "ABB");
}

TEST(PlatformEvents, ListenerMayRemoveItselfWhileDispatching) {
  SLog log;
  ASSERT_TRUE(PlatAddEventListener(RemovesItself, &log));
  ASSERT_TRUE(PlatAddEventListener(ListenerB, &log));
  SDL_Event event{};
  PlatDispatchEvent(event);
  PlatDispatchEvent(event);
  EXPECT_EQ(log.m_Calls, "RBB");
  PlatRemoveEventListener(ListenerB, &log);
}

TEST(PlatformEvents, TableRefusesListenersPastItsLimit) {
  SLog logs[17];
  int added = 0;
  for (SLog& log : logs) added += PlatAddEventListener(ListenerA, &log) ? 1 : 0;
  EXPECT_EQ(added, 16);
  // Includes the refused seventeenth pair, so removing one that isn't there must do no harm.
  for (SLog& log : logs) PlatRemoveEventListener(ListenerA, &log);
  EXPECT_TRUE(PlatAddEventListener(ListenerA, &logs[16]));
  PlatRemoveEventListener(ListenerA, &logs[16]);
}
