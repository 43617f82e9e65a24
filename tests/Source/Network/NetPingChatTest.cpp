// The ping statistics and the chat lines on their own numbers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "NetTestEnv.h"

namespace {

// Puts ping samples and chat lines straight into the network code's global state and checks the
// numbers and texts that result. The ping tests reset that state, lay down a history, set the
// average and delay, and then call UpdatePingStats or SendPing; the reset has to come first
// because it clears those values. The chat tests call AddChatLine or NetMessageHandler and read
// g_ChatRecords, where record 0 holds the typed line, record 1 the newest shown one, and the text
// starts at offset 2.
class PingStats : public CNetTest {
 protected:
  // Set in the constructor, which runs before SetUp, so the base SetUp already finds it false.
  PingStats() { m_StartNetwork = false; }
  void SetUp() override {
    CNetTest::SetUp();
    // One step is 33.33 ms; the expected delays are whole steps of it, rounded, such as 200 -
    // 33.33 = 167.
    g_StepLength = 1000.0 / 30.0;
  }
  // The history newest first from samples (oldest first, as they came).
  static void History(const std::vector<int>& samples) {
    // The reset fills the history with -1, which marks the slots that no sample has reached.
    ResetNetworkState();
    // {10, 10, 100, 100} is stored as 100, 100, 10, 10, with the last sample in slot 0.
    for (size_t i = 0; i < samples.size(); ++i) g_PingHistory[samples.size() - 1 - i] = samples[i];
  }
};

TEST_F(PingStats, SampleMovesTheAverageTheDelayAndTheHistory) {
  // The expected average covers the history before the new sample: {10, 10, 100, 100} gives 220 /
  // 4 = 55, with the 12 left out. The 30 in the step 7 note is half of the sample 60. In the same
  // way 159 gives (33.33 + 79.5 - 2) / 33.33 = 3.3, cut to 3 steps, which is a delay of 100.
  struct Case {
    const char* what;
    std::vector<int> history;
    int average;  // before the sample
    int delay;
    int sample;
    int wantAverage;
    int wantDelay;
    bool recorded;
  } cases[] = {
      // step 7: s = (33.33 + 30 - 2) / 33.33 = 1, e = 33
      {"raise to one step", {50, 50, 50}, 50, 0, 60, 50, 33, true},
      // A full history averaging 100: 160 is above 100 x 1.4 + 20 (159.9999976), 159 is not.
      {"spike of a full history", std::vector<int>(100, 100), 100, 0, 160, 100, 0, false},
      {"just below the spike", std::vector<int>(100, 100), 100, 0, 159, 100, 100, true},
      // 99 samples: no spike test; above the threshold step 7 is skipped.
      {"spike of a history not full", std::vector<int>(99, 100), 100, 0, 160, 100, 0, true},
      {"empty history", {}, 0, 0, 10, 0, 33, true},
      // The high samples (above the old average 20) average 100 and the delay
      // 200 is more than they need: one step less, 167.
      {"lower by one step", {10, 10, 100, 100}, 20, 200, 12, 55, 167, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    History(c.history);
    g_AveragePing = c.average;
    g_DelayEstimate = c.delay;
    g_PingPending = 1;
    UpdatePingStats(DPN_OK, static_cast<DWORD>(c.sample));
    EXPECT_EQ(g_PingPending, 0);
    // The last ping takes the sample even when it is a spike that the history leaves out.
    EXPECT_EQ(g_LastPing, c.sample);
    EXPECT_EQ(g_AveragePing, c.wantAverage);
    EXPECT_EQ(g_DelayEstimate, c.wantDelay);
    // In each row the newest old sample differs from the new one, so equality in slot 0 means that
    // it was recorded.
    EXPECT_EQ(g_PingHistory[0] == c.sample, c.recorded);
    const size_t kept = c.history.size() + (c.recorded ? 1 : 0);
    // The first slot past the kept samples must still be -1: 3 samples and a recorded one leave
    // slot 4 empty. With 100 or more, slot 99 must be filled.
    EXPECT_EQ(g_PingHistory[kept < 100 ? kept : 99] == -1, kept < 100);
  }
}

TEST_F(PingStats, FailedCompletionOnlyClearsThePendingFlag) {
  History({40, 40});
  g_PingPending = 1;
  g_LastPing = 3;
  std::string log = Capture([] { UpdatePingStats(DPNERR_CONNECTIONLOST, 500); });
  EXPECT_EQ(log, "Warning : ping message failed (code = DPNERR_CONNECTIONLOST)\n");
  EXPECT_EQ(g_PingPending, 0);
  EXPECT_EQ(g_LastPing, 3);
  // Two samples fill slots 0 and 1; had the 500 been recorded, they would have moved up and filled
  // this slot.
  EXPECT_EQ(g_PingHistory[2], -1);
}

TEST_F(PingStats, ResetClearsAllButThePendingFlag) {
  History({1, 2, 3});
  g_AveragePing = g_DelayEstimate = g_LastPing = 9;
  g_LostPacketBase = 4;
  // Set before the reset to show that it survives, unlike the statistics around it.
  g_PingPending = 1;
  ResetNetworkState();
  EXPECT_EQ(g_AveragePing + g_DelayEstimate + g_LastPing, 0);
  EXPECT_EQ(g_LostPacketBase, -1);
  EXPECT_EQ(g_PingHistory, EmptyPingHistory());
  EXPECT_EQ(g_PingPending, 1);
}

TEST_F(PingStats, AloneThePingSendsNothing) {
  g_NetPlayerCount = 1;
  SMenuAction* action = Action({0}, {true});
  EXPECT_EQ(SendPing(action), 0);
  EXPECT_EQ(Out("Value"), -99);
  EXPECT_EQ(Out("P0"), -99);
  // A flag left at 1 would silence later pings, so the early return must not set it.
  EXPECT_EQ(g_PingPending, 0);
  EXPECT_EQ(g_NetSendCounter, 0);
  g_NetPlayerCount = 0;
}

// A ping that cannot be sent (no session under a count of 2) moves the state
// as the table says and keeps later pings silent.
TEST_F(PingStats, FailedPingSendMovesTheState) {
  // The hosting flag decides where a failure leads: NET_CONNECTING with it set becomes
  // NET_HOSTING, NET_JOINED without it becomes NET_SEND_ERROR. NET_IDLE and NET_NOT_STARTED stay
  // as they are.
  struct Case {
    int state;
    int hosting;
    int want;
  } cases[] = {
      {NET_IDLE, 0, NET_IDLE},          {NET_HOSTING_DEFAULT_PORT, 1, NET_HOSTING},
      {NET_JOINED, 0, NET_SEND_ERROR},  {NET_CONNECTING, 1, NET_HOSTING},
      {NET_STARTED, 0, NET_SEND_ERROR}, {NET_NOT_STARTED, 0, NET_NOT_STARTED},
  };
  g_NetPlayerCount = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    g_NetState = c.state;
    g_NetHosting = c.hosting;
    // Each row leaves the flag at 1, so without this the next row's ping would return 0 without
    // trying to send.
    g_PingPending = 0;
    const std::string log = Capture([&] { EXPECT_TRUE(FAILED(SendPing(Action({}, {})))); });
    EXPECT_EQ(log, "Error: can't send Network message (code = DPNERR_UNINITIALIZED)\n");
    EXPECT_EQ(g_NetState, c.want);
    EXPECT_EQ(g_PingPending, 1);
    // The flag is still set, so this call returns 0 instead of failing again.
    EXPECT_EQ(SendPing(Action({}, {})), 0);
  }
  g_NetPlayerCount = 0;
  g_NetHosting = 0;
}

using ChatLines = CNetTest;

// "[hh:mm:ss] " at the start of text.
bool IsTimePrefix(const std::string& text) {
  // Each 0 stands for any digit and the other characters must match exactly; 8 for the time, 2
  // brackets and a space make 11.
  const char* pattern = "[00:00:00] ";
  if (text.size() < 11) return false;
  for (int i = 0; i < 11; ++i)
    if (pattern[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  return true;
}

TEST_F(ChatLines, LinesTakeTheirPrefixMarkerAndCut) {
  // The shown line is cut to 127 characters: 11 of time, 2 of marker and 114 of the text.
  const std::string long127(127, 'y');
  struct Case {
    const char* text;  // null: the typed line
    // Source -1 gets no marker, while 0 and 1 get "> ".
    int source;
    std::string shown;  // after the time prefix
  } cases[] = {
      {"***", -1, "***"},
      {nullptr, 0, "> typed"},
      {"from afar", 1, "> from afar"},
      {long127.c_str(), 1, "> " + long127.substr(0, 114)},
      {"%s%n", -1, "%s%n"},
  };
  g_MaxChatLines = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Filled again for each row, because the row with null text empties it.
    std::strcpy(g_ChatRecords[0] + 2, "typed");
    // Starts as "1", so the "0" expected below proves that the call wrote it.
    std::strcpy(g_ChatRecords[1], "1");
    EXPECT_EQ(AddChatLine(c.text, c.source, 0), 0);
    const std::string shown = g_ChatRecords[1] + 2;
    // Has to stop the test here, since substr(11) throws on a shorter string.
    ASSERT_GE(shown.size(), 11u);
    EXPECT_TRUE(IsTimePrefix(shown)) << shown;
    EXPECT_EQ(shown.substr(11), c.shown);
    EXPECT_STREQ(g_ChatRecords[1], "0");  // no session: never the local player's
    EXPECT_STREQ(g_ChatRecords[0] + 2, c.text ? "typed" : "");
  }
}

TEST_F(ChatLines, OnlyTheCountedRecordsScroll) {
  // Records 1 to 3 scroll: "new" enters, old1 and old2 move down, and old3 drops out.
  g_MaxChatLines = 3;
  for (int i = 1; i <= MAX_CHAT_LINES; ++i) std::snprintf(g_ChatRecords[i] + 2, CHAT_TEXT_SIZE, "old%d", i);
  AddChatLine("new", -1, 0);
  EXPECT_STREQ(g_ChatRecords[1] + 2 + 11, "new");
  EXPECT_STREQ(g_ChatRecords[2] + 2, "old1");
  EXPECT_STREQ(g_ChatRecords[3] + 2, "old2");
  EXPECT_STREQ(g_ChatRecords[4] + 2, "old4");  // outside the chat's lines
  // With no lines the call still returns 0 but scrolls nothing, so "new" stays in record 1.
  g_MaxChatLines = 0;
  EXPECT_EQ(AddChatLine("off", -1, 0), 0);
  EXPECT_STREQ(g_ChatRecords[1] + 2 + 11, "new");
}

TEST_F(ChatLines, ReceivedLineIgnoredWhileTheChatIsOff) {
  DPNMSG_RECEIVE message{};
  message.dwSize = sizeof message;
  BYTE data[] = {3, 'o', 'k', 0};
  message.pReceiveData = data;
  message.dwReceiveDataSize = sizeof data;
  // The record is not cleared between passes, so the values that turn the chat off must come
  // before 2. A negative maximum counts as off, like 0.
  for (int max : {0, -3, 2}) {
    g_MaxChatLines = max;
    NetMessageHandler(nullptr, DPN_MSGID_RECEIVE, &message);
    EXPECT_EQ(std::string(g_ChatRecords[1] + 2).find("> ok") != std::string::npos, max > 0) << max;
  }
}

}  // namespace
