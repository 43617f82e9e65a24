// The sessions end to end: the module on one side, stand-in peers of the same
// layer on the other, all on loopback in this process.
#include <gtest/gtest.h>

#include <dsoundtesthooks.h>
#include <mmiowave.h>
#include <wininet.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KelInput.h"
#include "KelSystem.h"
#include "NetTestEnv.h"
#include "WaveBuilder.h"

namespace {

using NetSessions = CNetTest;

// The stand-in's host on one of this process's game ports.
std::unique_ptr<CStandInPeer> HostThere(int port, const char* name, DWORD build = 0, DWORD maxPlayers = 0) {
  // Hosting is asynchronous to the caller only in its answers: a failure is noted with its port
  // but the peer is still returned. Whoever holds the pointer holds the session, since resetting
  // it closes the peer.
  auto peer = std::make_unique<CStandInPeer>();
  EXPECT_EQ(peer->Host(port, name, build, maxPlayers), DPN_OK) << port;
  return peer;
}

// Turns a generator into its full byte state, so tests can compare two generators, or a generator
// with message contents, byte for byte.
std::vector<BYTE> RandomBytes(const CTaus88& random) {
  std::vector<BYTE> bytes(CTaus88::STATE_BYTES);
  random.ToBytes(bytes.data());
  return bytes;
}

// A start message as a host sends it: counter 5, the delay, then the state.
std::vector<BYTE> StartMessage(int delay, const CTaus88& random) {
  // The first byte holds the send counter in its upper five bits and the message type in the lower
  // three, hence the factor 8. The second byte is the start delay in game steps.
  std::vector<BYTE> message = {static_cast<BYTE>(5 * 8 + NET_MSG_START), static_cast<BYTE>(delay)};
  const std::vector<BYTE> state = RandomBytes(random);
  message.insert(message.end(), state.begin(), state.end());
  return message;
}

// Spreads one seed over three words, so 9 gives 9, 28 and 68. The draw after SaveState moves the
// generator on from the point that was saved, so the two do not simply coincide in the state being
// compared.
CTaus88 SomeRandom(DWORD seed) {
  CTaus88 random;
  random.Seed(seed, seed * 3 + 1, seed * 7 + 5);
  random.Next();
  random.SaveState();
  random.Next();
  return random;
}

TEST_F(NetSessions, HostAddressHasThePortTheModeAsks) {
  struct Case {
    int mode;
    int port;  // -2: this process's game port
    int result;
    int state;
    std::string url;
  } cases[] = {
      {1, -1, 1, NET_HOSTING, "tcpip:"},
      {1, -2, 1, NET_HOSTING, "tcpip:port=" + std::to_string(m_Port)},
      {0, -2, -1, NET_HOSTING_DEFAULT_PORT, "tcpip:port=" + std::to_string(m_Port)},
  };
  // Each round closes its session before the next one hosts, which frees the port for reuse. Mode
  // 0 answers -1 and has its own state although hosting succeeded; g_NetHosting is 1 in both
  // modes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The marker is -2 because -1 is itself a tested value: with it the address carries no port at
    // all.
    g_NetworkPort = c.port == -2 ? m_Port : c.port;
    int result = 0;
    const std::string log = Capture([&] { result = HostSession("Here", 0, c.mode, 0, 0); });
    EXPECT_EQ(result, c.result) << log;
    EXPECT_EQ(g_NetState, c.state);
    EXPECT_EQ(g_NetHosting, 1);
    // The closing quote belongs to the searched text, so the bare 'tcpip:' of the first case
    // cannot match an address that goes on with a port.
    EXPECT_NE(log.find("\tAddress built: '" + c.url + "'\n\tHosting session started\n"), std::string::npos) << log;
    Capture([] { CloseSession(); });
    EXPECT_EQ(g_NetState, NET_IDLE);
    EXPECT_EQ(g_NetHosting, 0);
  }
}

// Mode 0 without a port hosts on the fixed default port, which another test
// program may hold for a moment: the host is tried again for a while.
TEST_F(NetSessions, DefaultModeWithoutAPortHostsOn4321) {
  int result = 0;
  std::string log;
  // Only 0 counts as a failed try, since success in mode 0 is -1. Fifty tries with 100 ms between
  // them give the port about five seconds to come free, and log keeps just the last try.
  for (int tries = 0; tries < 50 && result == 0; ++tries) {
    log = Capture([&] { result = HostSession(nullptr, 0, 0, 0, 0); });
    if (result == 0) usleep(100000);
  }
  EXPECT_EQ(result, -1) << log;
  EXPECT_EQ(g_NetState, NET_HOSTING_DEFAULT_PORT);
  EXPECT_NE(log.find("\tAddress built: 'tcpip:port=4321'\n"), std::string::npos) << log;
  // A real join shows that the session listens on the port, beyond the address the log claims.
  CStandInPeer joiner;
  EXPECT_EQ(joiner.Join(DEFAULT_HOST_PORT), DPN_OK);
}

TEST_F(NetSessions, StatesFollowTheSession) {
  EXPECT_EQ(GetSessionStatus(), NET_IDLE);

  auto host = HostThere(m_Port, "There");
  EXPECT_EQ(JoinThere(m_Port), DPN_OK) << m_Log;
  EXPECT_EQ(host->m_StateAtCreate, NET_CONNECTING);
  EXPECT_EQ(GetSessionStatus(), NET_JOINED);
  EXPECT_EQ(g_NetPlayerCount, 2);

  // Send asks for no synchronous completion, so a pending result means the message was accepted.
  // The state can change only once pump turns deliver it.
  ASSERT_EQ(host->Send(StartMessage(3, SomeRandom(9))), DPNSUCCESS_PENDING);
  EXPECT_TRUE(PumpUntil([] { return g_NetState == NET_STARTED; }));

  Capture([] { CloseSession(); });
  EXPECT_EQ(GetSessionStatus(), NET_IDLE);
  EXPECT_EQ(g_NetPlayerCount, 0);

  // A listed session whose host has gone: the join fails back to idle.
  EXPECT_EQ(JoinThere(m_Port), DPN_OK);
  // Closing the session leaves the list of found sessions in place. That lets JoinSession(0) below
  // pick the old entry without a new search, after the host behind it is gone.
  Capture([] { CloseSession(); });
  host.reset();
  HRESULT hr = DPN_OK;
  const std::string log = Capture([&] { hr = JoinSession(0); });
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(GetSessionStatus(), NET_IDLE);
  EXPECT_NE(log.find("Error: connection to host 'There' failed (code = "), std::string::npos) << log;

  // No session: the start cannot be sent.
  const std::string sendLog = Capture([] { SendStartGame(10); });
  EXPECT_EQ(g_NetState, NET_SEND_ERROR);
  EXPECT_NE(sendLog.find("Error: can't send Network message (code = "), std::string::npos) << sendLog;
}

TEST_F(NetSessions, WaitedTimeCountsFromTheHostingStart) {
  ASSERT_EQ(HostHere(), 1) << m_Log;
  // Moves the frame clock on by 3725 seconds, given in milliseconds: 3600 + 120 + 5, which reads
  // as 1:02:05. The call to GetSessionStatus is needed because it writes the text into the ini.
  g_FrameTime += 3725.0 * 1000.0;
  GetSessionStatus();
  EXPECT_STREQ(g_MainIni->GetStringPtr("NW_Intern", "WaitedTime", ""), "1:02:05");
}

TEST_F(NetSessions, SearchOfTheWholeNetworkListsEveryHost) {
  auto first = HostThere(m_Port, "First");
  auto second = HostThere(m_Port + 1, "Second");
  struct Case {
    std::string host;
    int count;
    const char* only = nullptr;  // the one session's name, when known
  } cases[] = {
      {"0", 2},  // the broadcast address, no stop
      // A host without a port: its discovery port, no stop; the broadcast
      // address as the host shows that no answer was left out.
      {"127.255.255.255", 2},
      {"127.0.0.1", 1},  // on one machine a unicast reaches one discovery socket
      // A ':' stops at the first answer.
      {"127.255.255.255:" + std::to_string(m_DiscoveryPort), 1},
      {"127.0.0.1:" + std::to_string(m_Port + 1), 1, "Second"},
  };
  // Answers may arrive in either order, so both names are accepted at each index. When two
  // sessions are listed the names must also differ, or one host entered twice would pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    int count = 0;
    const std::string log = Capture([&] { count = EnumSessions(c.host.c_str(), 0, -1); });
    EXPECT_EQ(count, c.count) << log;
    for (int i = 0; i < count; ++i) {
      const std::string name = SessionName(i);
      EXPECT_TRUE(name == "First" || name == "Second") << name;
      EXPECT_NE(log.find("\tHosted Session " + std::to_string(i) + ": '" + name + "', at 'tcpip:"), std::string::npos)
          << log;
      EXPECT_EQ(g_NetSessions[i].m_ServerSlot, -1);
    }
    if (count == 2) { EXPECT_STRNE(SessionName(0), SessionName(1)); }
  }
}

TEST_F(NetSessions, PortAfterTheColonIsDecimalInRange) {
  struct Case {
    const char* host;
    const char* url;
    bool warned;
  } cases[] = {
      {"127.0.0.1:4000", "hostname=127.0.0.1;port=4000", false},
      {"127.0.0.1:65535", "hostname=127.0.0.1;port=65535", false},
      {"127.0.0.1:0", "hostname=127.0.0.1'", true},
      {"127.0.0.1:65536", "hostname=127.0.0.1'", true},
      {"127.0.0.1:0x10", "hostname=127.0.0.1'", true},
      {"127.0.0.1:12a", "hostname=127.0.0.1'", true},
      {"127.0.0.1:-5", "hostname=127.0.0.1'", true},
      {"127.0.0.1:", "hostname=127.0.0.1'", true},
  };
  // Nobody hosts in this test and only the log is checked, so the time-out scale is cut from the
  // fixture's 1.0 to 0.01 to keep the eight searches short.
  g_MainIni->SetNumber("Network", "TimeOutScale", 0.01);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string log = Capture([&] { EnumSessions(c.host, 0, -1); });
    // For a bad port the expected text ends in a quote right after the host, so any port part left
    // in the address fails the case. For example 65536, one past the range, must give the plain
    // host and a warning.
    EXPECT_NE(log.find(std::string("\tAddress built: 'tcpip:") + c.url), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning: bad port") != std::string::npos, c.warned) << log;
  }
}

TEST_F(NetSessions, JoinPastTheListJoinsTheLast) {
  auto a = HostThere(m_Port, "A");
  auto b = HostThere(m_Port + 1, "B");
  auto c = HostThere(m_Port + 2, "C");
  int count = 0;
  Capture([&] { count = EnumSessions("0", 0, -1); });
  ASSERT_EQ(count, 3);
  const std::string last = SessionName(2);
  HRESULT hr = E_FAIL;
  // Index 99 is beyond the valid 0 to 2 and is taken as 2.
  const std::string log = Capture([&] { hr = JoinSession(99); });
  EXPECT_EQ(hr, DPN_OK) << log;
  EXPECT_NE(log.find("\tTrying to connect to host '" + last + "'\n"), std::string::npos) << log;
  CStandInPeer* joined = last == "A" ? a.get() : last == "B" ? b.get() : c.get();
  // Two players are the host's own and the module's.
  EXPECT_EQ(joined->m_Players.size(), 2u);
  for (CStandInPeer* other : {a.get(), b.get(), c.get()})
    if (other != joined) {
      EXPECT_EQ(other->m_Players.size(), 1u);  // its own player only
    }
}

TEST_F(NetSessions, EmptyListRefusesTheJoin) {
  // With no search made there is nothing to fall back on, so an index past the end is refused here
  // instead of being moved to the last entry, and the state stays idle.
  EXPECT_EQ(JoinSession(0), E_FAIL);
  EXPECT_EQ(g_NetState, NET_IDLE);
}

TEST_F(NetSessions, StartFromTheHostReplacesTheRandomStateOnce) {
  auto host = HostThere(m_Port, "There");
  ASSERT_EQ(JoinThere(m_Port), DPN_OK) << m_Log;
  const CTaus88 sent = SomeRandom(1234);
  ASSERT_EQ(host->Send(StartMessage(7, sent)), DPNSUCCESS_PENDING);
  ASSERT_TRUE(PumpUntil([] { return g_NetState == NET_STARTED; }));
  EXPECT_EQ(RandomBytes(g_GameRandom), RandomBytes(sent));
  EXPECT_EQ(g_NetStartDelay, 7);

  // A second start in state 6 changes nothing.
  ASSERT_EQ(host->Send(StartMessage(9, SomeRandom(99))), DPNSUCCESS_PENDING);
  // The condition never holds, so this pumps for the full 300 ms. It gives the second start time
  // to arrive; without it the checks below could pass before the message was handled.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(RandomBytes(g_GameRandom), RandomBytes(sent));
  EXPECT_EQ(g_NetStartDelay, 7);
  EXPECT_EQ(g_NetState, NET_STARTED);
}

TEST_F(NetSessions, HostsStartCarriesItsWholeRandomStateAndTheDelay) {
  ASSERT_EQ(HostHere(), 1) << m_Log;
  CStandInPeer joiner;
  ASSERT_EQ(joiner.Join(m_Port), DPN_OK);
  EXPECT_EQ(g_NetPlayerCount, 2);
  g_GameRandom = SomeRandom(4242);
  struct Case {
    int lag;
    int frames;
  } cases[] = {{0, 0}, {50, 2}, {static_cast<int>(300 * g_StepLength), 255}, {100000, 255}};
  // The delay travels in one byte, so it is capped at 255: a lag of 300 steps and one of 100000 ms
  // both give 255. The lag in milliseconds is turned into steps, with 50 giving 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lag);
    // Clearing the list makes entry 0 this round's message. The state is put back to hosting
    // because the previous round's send left it at started.
    joiner.m_Received.clear();
    g_NetState = NET_HOSTING;
    // Read before the send, since the message carries the counter's value from that moment.
    const int counter = g_NetSendCounter;
    EXPECT_EQ(SendStartGame(c.lag), DPN_OK);
    EXPECT_EQ(g_NetState, NET_STARTED);
    EXPECT_EQ(g_NetStartDelay, c.frames);
    ASSERT_TRUE(PumpUntil([&] { return !joiner.m_Received.empty(); }));
    const std::vector<BYTE>& message = joiner.m_Received[0];
    // Thirty bytes are the header byte, the delay byte and 28 bytes of generator state.
    ASSERT_EQ(message.size(), 30u);
    EXPECT_EQ(message[0], static_cast<BYTE>(counter * 8 + NET_MSG_START));
    EXPECT_EQ(message[1], c.frames);
    EXPECT_EQ(std::vector<BYTE>(message.begin() + 2, message.end()), RandomBytes(g_GameRandom));
  }
}

// The host measures its pings like a joiner, so a start without a lag takes
// the measured estimate: on loopback one step of the game.
TEST_F(NetSessions, StartWithoutALagUsesTheMeasuredPings) {
  ASSERT_EQ(HostHere(), 1) << m_Log;
  CStandInPeer joiner;
  ASSERT_EQ(joiner.Join(m_Port), DPN_OK);
  for (int i = 0; i < 5; ++i) {
    SMenuAction* action = Action({0, 0, 0}, {true, false, true});
    ASSERT_NE(SendPing(action), 0);
    ASSERT_TRUE(PumpUntil([] { return g_PingPending == 0; }));
  }
  // The newest ping is at index 0. Five pings fill indexes 0 to 4, and index 5 still holds -1, the
  // mark of an unused place.
  EXPECT_EQ(g_PingHistory[0], g_LastPing);
  EXPECT_GE(g_PingHistory[4], 0);
  EXPECT_EQ(g_PingHistory[5], -1);
  // Adding a half before the cut rounds the step length to the nearest whole millisecond, so 33.3
  // would give 33 and 33.6 would give 34.
  const int step = static_cast<int>(static_cast<float>(g_StepLength) + 0.5f);
  EXPECT_EQ(g_DelayEstimate, step);
  joiner.m_Received.clear();
  // A lag of -1 selects the measured estimate. That is one step here, so the delay byte of the
  // message is 1.
  EXPECT_EQ(SendStartGame(-1), DPN_OK);
  ASSERT_TRUE(PumpUntil([&] { return !joiner.m_Received.empty(); }));
  EXPECT_EQ(joiner.m_Received.back()[1], 1);
}

TEST_F(NetSessions, PingWritesItsStatisticsIntoTheAction) {
  ASSERT_EQ(HostHere(), 1) << m_Log;
  CStandInPeer joiner;
  ASSERT_EQ(joiner.Join(m_Port), DPN_OK);
  // Known values are planted because a ping reports the figures present when it is sent; its own
  // result comes later. They reach the action in the order last ping, average, estimate, loss.
  g_AveragePing = 12;
  g_DelayEstimate = 66;
  g_LastPing = 8;
  SMenuAction* action = Action({0, 0, 0, 5}, {true, true, true, false});
  ASSERT_NE(SendPing(action), 0);
  EXPECT_EQ(Out("Value"), 8);
  EXPECT_EQ(Out("P0"), 12);
  EXPECT_EQ(Out("P1"), 66);
  EXPECT_EQ(Out("P2"), 0);  // no loss: the base was taken now
  EXPECT_EQ(g_PingPending, 1);
  ASSERT_TRUE(PumpUntil([&] { return !joiner.m_Received.empty(); }));
  // The whole ping is one byte. Counter 0 and type 0 give 0 * 8 + 0 = 0.
  EXPECT_EQ(joiner.m_Received[0], Bytes({0}));

  // While it is pending no further ping goes.
  SMenuAction* again = Action({0}, {true});
  EXPECT_EQ(SendPing(again), 0);
  // Action reset this entry to -99, so finding that value again shows that the refused ping wrote
  // nothing.
  EXPECT_EQ(Out("Value"), -99);
}

TEST_F(NetSessions, HostInfoGivesTheBuildAndTheFullMark) {
  // The limit of 1 on the second host is used up by the host's own player, so that session is full
  // from the start.
  auto open = HostThere(m_Port, "Open", 1234);
  auto full = HostThere(m_Port + 1, "Full", 99, 1);
  int count = 0;
  Capture([&] { count = EnumSessions("0", 0, -1); });
  ASSERT_EQ(count, 2);
  for (int i = 0; i < count; ++i) {
    // The answers come in no fixed order, so the expected figures are chosen by session name. The
    // default of -5 in the reads tells a missing entry from one that was written.
    const bool isFull = std::string(SessionName(i)) == "Full";
    GetHostInfo(Action({static_cast<float>(i)}, {false}, {"Host"}));
    EXPECT_EQ(g_MainIni->GetDouble("Host", "GameBuild", -5), isFull ? 99 : 1234);
    EXPECT_EQ(g_MainIni->GetDouble("Host", "Full", -5), isFull ? 1 : 0);
  }
  // Index 2 is past the two sessions. Unlike a join, this is not moved to the last entry: the
  // build is written as -1.
  GetHostInfo(Action({2}, {false}, {"Host"}));
  EXPECT_EQ(g_MainIni->GetDouble("Host", "GameBuild", -5), -1);
}

TEST_F(NetSessions, HostGoneEndsTheSession) {
  auto host = HostThere(m_Port, "There");
  ASSERT_EQ(JoinThere(m_Port), DPN_OK) << m_Log;
  EXPECT_EQ(LocalPlayerListed(), 1);
  host.reset();
  std::string log;
  // The pumping itself runs inside the capture, because the line about the ended session is
  // printed while the layer's message is handled.
  log = Capture([] { PumpUntil([] { return g_NetState == NET_IDLE; }); });
  EXPECT_EQ(g_NetState, NET_IDLE);
  EXPECT_EQ(LocalPlayerListed(), 0);
  EXPECT_EQ(OtherPlayerListed(), 0);
  EXPECT_NE(log.find("\tNetwork session ended (code = DPNERR_HOSTTERMINATEDSESSION)\n"), std::string::npos) << log;
}

TEST_F(NetSessions, HostsCloseEndsTheJoinersSessionAsTerminated) {
  ASSERT_EQ(HostHere(), 1) << m_Log;
  CStandInPeer joiner;
  ASSERT_EQ(joiner.Join(m_Port), DPN_OK);
  ASSERT_TRUE(PumpUntil([] { return g_NetPlayerCount == 2; }));
  Capture([] { CloseSession(); });
  EXPECT_TRUE(PumpUntil([&] { return joiner.m_Ended != DPN_OK; }));
  EXPECT_EQ(joiner.m_Ended, DPNERR_HOSTTERMINATEDSESSION);
}

TEST_F(NetSessions, ChatGoesToTheOthersAndComesBack) {
  ASSERT_EQ(HostHere(), 1) << m_Log;
  CStandInPeer joiner;
  ASSERT_EQ(joiner.Join(m_Port), DPN_OK);
  g_MaxChatLines = 4;
  const std::string typed(127, 'x');
  // Record 0 is the line being typed. A record keeps a one-character mark with its terminator in
  // bytes 0 and 1, and the text starts at byte 2.
  std::memcpy(g_ChatRecords[0] + 2, typed.c_str(), typed.size() + 1);
  const int counter = g_NetSendCounter;
  EXPECT_EQ(AddChatLine(nullptr, 0, 1), DPNSUCCESS_PENDING);
  EXPECT_STREQ(g_ChatRecords[1], "1");  // typed here while in a session
  // The shown line is cut to 127 characters: 11 of prefix, 2 for "> " and 114 of the typed text.
  // The line sent to the others is not cut.
  EXPECT_EQ(std::strlen(g_ChatRecords[1] + 2), 127u);
  EXPECT_EQ(std::string(g_ChatRecords[1] + 2 + 11, 2), "> ");
  EXPECT_EQ(std::string(g_ChatRecords[1] + 2 + 13), typed.substr(0, 114));
  ASSERT_TRUE(PumpUntil([&] { return !joiner.m_Received.empty(); }));
  std::vector<BYTE> sent = {static_cast<BYTE>(counter * 8 + NET_MSG_CHAT)};
  sent.insert(sent.end(), typed.begin(), typed.end());
  sent.push_back(0);
  EXPECT_EQ(joiner.m_Received[0], sent);
  // The header byte, 127 characters and the terminating zero make 129.
  EXPECT_EQ(joiner.m_Received[0].size(), 129u);

  // A first byte of 3 is a chat message with counter 0. The control bytes 1 and 0x1f must each
  // turn into '?' on arrival, and the mark becomes "0" for a line that came from outside.
  ASSERT_EQ(joiner.Send(Bytes({3, 'h', 'i', 1, 0x1f, 'a', 0})), DPNSUCCESS_PENDING);
  ASSERT_TRUE(PumpUntil([] { return std::strstr(g_ChatRecords[1] + 2, "hi") != nullptr; }));
  EXPECT_STREQ(g_ChatRecords[1], "0");
  EXPECT_EQ(std::string(g_ChatRecords[1] + 2 + 11), "> hi??a");
}

// With the window inactive a received line plays "Sound\MenuIn.wav" and
// returns at once: nobody mixes here, so a call that waited for the sound's
// end would never return.
TEST_F(NetSessions, InactiveChatSoundPlaysWithoutHoldingTheGame) {
  // From here sound advances only when the test asks for a mix. This makes the loudness checks
  // independent of real time.
  DSoundSetManualMixing(TRUE);
  // Samples of 8000 peak at about 0.24 of full scale, well above the 0.1 asked for below. At 22050
  // per second, 4000 of them last about 0.18 seconds.
  WriteFile("Sound/MenuIn.wav", WaveFile16(1, 22050, std::vector<int>(4000, 8000)));
  ASSERT_EQ(HostHere(), 1) << m_Log;
  g_AppActive = 0;
  g_MaxChatLines = 2;
  // Mixes 512 stereo frames and returns the highest absolute sample. Each call also moves playback
  // on by those frames.
  auto loudness = [] {
    std::vector<float> out(2 * 512);
    DSoundMixForTest(out.data(), 512);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    return peak;
  };
  // Alone in the session: the line comes in silence.
  DPNMSG_RECEIVE message{};
  message.dwSize = sizeof message;
  BYTE data[] = {3, 'h', 'i', 0};
  message.pReceiveData = data;
  message.dwReceiveDataSize = sizeof data;
  // The handler is called directly because no other player exists yet who could send the line. It
  // is still stored as chat, but the mixed output stays at zero.
  NetMessageHandler(nullptr, DPN_MSGID_RECEIVE, &message);
  EXPECT_EQ(std::string(g_ChatRecords[1] + 2).substr(11), "> hi");
  EXPECT_EQ(loudness(), 0.0f);

  CStandInPeer joiner;
  ASSERT_EQ(joiner.Join(m_Port), DPN_OK);
  ASSERT_EQ(joiner.Send(Bytes({3, 'y', 'o', 0})), DPNSUCCESS_PENDING);
  ASSERT_TRUE(PumpUntil([] { return std::string(g_ChatRecords[1] + 2).find("> yo") != std::string::npos; }));
  EXPECT_GT(loudness(), 0.1f);
  // A null name stops the sound that is still playing, before mixing is handed back.
  PlaySoundA(nullptr, nullptr, 0);
  DSoundSetManualMixing(FALSE);
}

// The handler met directly, for what a live session of the layer never gives.
using NetHandler = CNetTest;

TEST_F(NetHandler, NinthPlayerGetsNoRecordButCounts) {
  std::string log;
  // Players 101 to 109 arrive. The handler returns the record through pvPlayerContext, which
  // starts null and stays null for the ninth, as the table has eight places.
  for (DPNID id = 1; id <= 9; ++id) {
    DPNMSG_CREATE_PLAYER message{sizeof message, 100 + id, nullptr};
    log += Capture([&] { NetMessageHandler(nullptr, DPN_MSGID_CREATE_PLAYER, &message); });
    EXPECT_EQ(message.pvPlayerContext != nullptr, id <= 8) << id;
  }
  EXPECT_EQ(g_NetPlayerCount, 9);
  EXPECT_EQ(log, "Warning: too much network peers (Max = 8)\n");
  // A joiner the table has no room for is refused before it becomes a player.
  DPNMSG_INDICATE_CONNECT indicate{};
  indicate.dwSize = sizeof indicate;
  HRESULT refusal = DPN_OK;
  log = Capture([&] { refusal = NetMessageHandler(nullptr, DPN_MSGID_INDICATE_CONNECT, &indicate); });
  EXPECT_EQ(refusal, DPNERR_SESSIONFULL);
  EXPECT_EQ(log, "Warning: too much network peers (Max = 8)\n");
  // The ninth player leaves with the null context it was given: the count drops from 9 to 8 while
  // all eight records stay in use.
  DPNMSG_DESTROY_PLAYER ninth{sizeof ninth, 109, nullptr, DPNDESTROYPLAYERREASON_NORMAL};
  NetMessageHandler(nullptr, DPN_MSGID_DESTROY_PLAYER, &ninth);
  EXPECT_EQ(g_NetPlayerCount, 8);
  int inUse = 0;
  for (const NetPeer& peer : g_NetPeers) inUse += peer.m_InUse;
  EXPECT_EQ(inUse, 8);
  // This player's context points at record 0, so its leaving frees that record, and the connection
  // refused above is accepted at the end.
  DPNMSG_DESTROY_PLAYER first{sizeof first, 101, &g_NetPeers[0], DPNDESTROYPLAYERREASON_NORMAL};
  NetMessageHandler(nullptr, DPN_MSGID_DESTROY_PLAYER, &first);
  EXPECT_EQ(g_NetPlayerCount, 7);
  EXPECT_EQ(g_NetPeers[0].m_InUse, 0);
  EXPECT_EQ(NetMessageHandler(nullptr, DPN_MSGID_INDICATE_CONNECT, &indicate), DPN_OK);
}

// Feeds made-up search answers straight into the module's handler, with no search running and no
// host behind them. This gives exact control over identity, latency, order and number of answers.
class NetAnswers : public CNetTest {
 protected:
  void SetUp() override {
    CNetTest::SetUp();
    CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                     reinterpret_cast<void**>(&m_Sender));
    m_Sender->SetSP(&CLSID_DP8SP_TCPIP);
  }
  // The address is released before the base fixture shuts the module down, the reverse of the
  // order in which they were set up.
  void TearDown() override {
    m_Sender->Release();
    CNetTest::TearDown();
  }
  // An answer of the session numbered instance, as the layer hands it over.
  HRESULT Answer(int instance, DWORD latency, const char* name = "S") {
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidApplication = k_NetApplicationId;
    // Sessions are told apart by their instance GUID. Only its first field varies here, so the
    // same number means the same session.
    desc.guidInstance.Data1 = static_cast<DWORD>(instance);
    desc.dwMaxPlayers = 8;
    desc.dwCurrentPlayers = 2;
    WCHAR wide[16] = {};
    for (int i = 0; name[i] && i < 15; ++i) wide[i] = static_cast<BYTE>(name[i]);
    // The name and the description live on this function's stack and are gone once it returns, so
    // the handler must copy whatever it keeps.
    desc.pwszSessionName = wide;
    DPNMSG_ENUM_HOSTS_RESPONSE message{};
    message.dwSize = sizeof message;
    message.pAddressSender = m_Sender;
    message.pApplicationDescription = &desc;
    message.pvUserContext = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    message.dwRoundTripLatencyMS = latency;
    return NetMessageHandler(nullptr, DPN_MSGID_ENUM_HOSTS_RESPONSE, &message);
  }
  IDirectPlay8Address* m_Sender = nullptr;
};

TEST_F(NetAnswers, SameSessionTwiceKeepsOneEntryWithTheLatestLatency) {
  EXPECT_EQ(Answer(1, 30), DPN_OK);
  EXPECT_EQ(Answer(2, 10), DPN_OK);
  // The repeated answer updates entry 0 in place, from 30 to 12, and adds nothing; the second
  // session keeps its index.
  EXPECT_EQ(Answer(1, 12), DPN_OK);
  ASSERT_EQ(g_NetSessionCount, 2);
  EXPECT_EQ(g_NetSessions[0].m_Desc.guidInstance.Data1, 1u);
  EXPECT_EQ(g_NetSessions[0].m_Latency, 12u);
  EXPECT_EQ(g_NetSessions[1].m_Latency, 10u);
  // The kept description must not hold the name pointer, which would refer to memory of an answer
  // already over.
  EXPECT_EQ(g_NetSessions[0].m_Desc.pwszSessionName, nullptr);
}

TEST_F(NetAnswers, ThirtyFirstSessionIsLeftOutWithOneInfoLine) {
  std::string log;
  // Of 32 answers the first 30 are kept. The 31st prints the line and the 32nd is dropped
  // silently, and index 29 still holding session 30 shows that nothing was replaced.
  for (int i = 1; i <= 32; ++i) log += Capture([&] { Answer(i, 5); });
  EXPECT_EQ(g_NetSessionCount, MAX_NET_SESSIONS);
  EXPECT_EQ(g_NetSessions[29].m_Desc.guidInstance.Data1, 30u);
  EXPECT_EQ(log, "Info: more than 30 hosted sessions answered, the others are left out\n");
}

TEST_F(NetAnswers, NamesLoseTheirControlBytes) {
  // The tab and the byte 1 each become one '?', so the name keeps its length.
  Answer(1, 5, "a\tb\x01");
  EXPECT_STREQ(SessionName(0), "a?b?");
}

TEST(NetReports, InternetConnectionLine) {
  struct Case {
    DWORD flags;
    int connected;
    const char* line;
  } cases[] = {
      {0, 0, "\tNot Connected to Internet: no info\n"},
      {INTERNET_CONNECTION_LAN, 1, "\tConnected to Internet : INTERNET_CONNECTION_LAN\n"},
      {INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_MODEM_BUSY, 0,
       "\tNot Connected to Internet: INTERNET_CONNECTION_MODEM INTERNET_CONNECTION_PROXY "
       "INTERNET_CONNECTION_MODEM_BUSY\n"},
  };
  // The connected argument decides the wording and is passed back as the result, whatever the
  // flags say. The third case has a modem flag set and is still reported as not connected.
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReportInternetConnection(c.flags, c.connected), c.connected);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

TEST(NetReports, ResultNames) {
  struct Case {
    HRESULT code;
    const char* name;
  } cases[] = {
      {DPNSUCCESS_PENDING, "DPNERR_PENDING"},
      {DPNERR_SESSIONFULL, "DPNERR_SESSIONFULL"},
      {DPNERR_INVALIDAPPLICATION, "DPNERR_INVALIDAPPLICATION"},
      {DPNERR_USERCANCEL, "DPNERR_USERCANCEL"},
      {E_FAIL, DIResultName(E_FAIL)},
  };
  // The pending code is a success value, yet its name has the error prefix. For E_FAIL the
  // expected name is taken from DIResultName, so both functions must agree on it.
  for (const Case& c : cases) EXPECT_STREQ(DPlayErrorName(c.code), c.name);
}

}  // namespace
