// What a peer that does not keep to the wire format can send the module's
// host, from a raw ENet client: each message is dropped with one warning for
// its player, and the session goes on (a well-formed chat line sent after it
// arrives, which also tells that the bad one was handled, the channel being
// in order).
#include <gtest/gtest.h>

#include <nettesthooks.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NetTestEnv.h"

namespace {

class NetMalformed : public CNetTest {
 protected:
  void SetUp() override {
    CNetTest::SetUp();
    ASSERT_EQ(HostHere(), 1) << m_Log;
    g_MaxChatLines = 4;
    g_GameRandom = Reference();
  }
  void TearDown() override {
    for (SPlatNetRawClient* client : m_Clients) PlatTestNetClose(client);
    CNetTest::TearDown();
  }
  static CTaus88 Reference() {
    CTaus88 random;
    random.Seed(11, 22, 33);
    return random;
  }
  SPlatNetRawClient* Connect(const GUID& application = k_NetApplicationId, BOOL handshake = TRUE) {
    SPlatNetRawClient* client = nullptr;
    m_Log += Capture([&] {
      client = PlatTestNetConnect(m_Port, application, handshake, 5000);
      if (client && handshake) PumpUntil([&] { return PlatTestNetResult(client) != DPNERR_PENDING; });
    });
    if (client) m_Clients.push_back(client);
    return client;
  }
  // Sends messages, then a good line, and waits until that line is shown;
  // what was printed meanwhile.
  std::string SendThenChat(SPlatNetRawClient* client, const std::vector<std::vector<BYTE>>& messages) {
    return Capture([&] {
      for (const std::vector<BYTE>& message : messages)
        EXPECT_TRUE(PlatTestNetSendMessage(client, message.data(), message.size()));
      const std::vector<BYTE> good = Bytes({3, 'o', 'k', 0});
      EXPECT_TRUE(PlatTestNetSendMessage(client, good.data(), good.size()));
      EXPECT_TRUE(PumpUntil([&] {
        PlatTestNetService(client, 0);
        return std::string(g_ChatRecords[1] + 2).find("> ok") != std::string::npos;
      }));
    });
  }
  void Leave(SPlatNetRawClient* client) {
    PlatTestNetClose(client);
    m_Clients.erase(std::find(m_Clients.begin(), m_Clients.end(), client));
    EXPECT_TRUE(PumpUntil([] { return g_NetPlayerCount == 1; }));
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  void ExpectNothingChanged() {
    EXPECT_EQ(g_NetState, NET_HOSTING);
    std::vector<BYTE> now(CTaus88::STATE_BYTES), before(CTaus88::STATE_BYTES);
    g_GameRandom.ToBytes(now.data());
    Reference().ToBytes(before.data());
    EXPECT_EQ(now, before);
    EXPECT_EQ(std::string(g_ChatRecords[2] + 2), "");  // only the good line came
  }

  std::vector<SPlatNetRawClient*> m_Clients;
};

std::vector<BYTE> Message(int type, size_t size, BYTE fill) {
  std::vector<BYTE> message(size, fill);
  if (size) message[0] = static_cast<BYTE>(type);
  return message;
}

TEST_F(NetMalformed, MessageOutsideItsLayoutIsDroppedWithOneWarning) {
  struct Case {
    const char* what;
    std::vector<BYTE> message;
    const char* reason;
  } cases[] = {
      {"empty", {}, "empty"},
      {"short start", Message(NET_MSG_START, 12, 1), "start of a wrong size"},
      {"long start", Message(NET_MSG_START, 31, 1), "start of a wrong size"},
      {"start from a joiner", Message(NET_MSG_START, NET_START_SIZE, 1), "start not from the host"},
      {"chat without its end", Message(NET_MSG_CHAT, 20, 'a'), "chat text without its end"},
      {"chat of 130 bytes", Message(NET_MSG_CHAT, 130, 0), "chat text without its end"},
      {"4 KB chat", Message(NET_MSG_CHAT, 4096, 0), "chat text without its end"},
      {"4 KB ping", Message(NET_MSG_PING, 4096, 0), "ping of a wrong size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SPlatNetRawClient* client = Connect();
    ASSERT_NE(client, nullptr) << m_Log;
    ASSERT_EQ(PlatTestNetResult(client), DPN_OK) << m_Log;
    std::memset(g_ChatRecords, 0, sizeof g_ChatRecords);
    // The same fault twice: the player's first is reported, the second not.
    const std::string log = SendThenChat(client, {c.message, c.message});
    char warning[128];
    std::snprintf(warning, sizeof warning, "Warning: network message from player 0x%X dropped (%s, %u bytes)\n",
                  static_cast<unsigned>(PlatTestNetPlayerId(client)), c.reason,
                  static_cast<unsigned>(c.message.size()));
    EXPECT_EQ(Count(log, warning), 1u) << log;
    EXPECT_EQ(Count(log, "Warning"), 1u) << log;
    ExpectNothingChanged();
    // Room for the next case's player: a session holds 8.
    Leave(client);
  }
}

TEST_F(NetMalformed, TypesNoOneSendsAreIgnoredQuietly) {
  SPlatNetRawClient* client = Connect();
  ASSERT_NE(client, nullptr) << m_Log;
  const std::string log = SendThenChat(client, {Message(2, 40, 9), Message(7, 1, 0), Bytes({0})});
  EXPECT_EQ(Count(log, "Warning"), 0u) << log;
  ExpectNothingChanged();
}

TEST_F(NetMalformed, NothingReachesTheHandlerBeforeTheHandshake) {
  SPlatNetRawClient* early = Connect(k_NetApplicationId, FALSE);
  ASSERT_NE(early, nullptr) << m_Log;
  const std::vector<BYTE> chat = Bytes({3, 'e', 'a', 'r', 'l', 'y', 0});
  std::string log = Capture([&] {
    PlatTestNetSendRaw(early, PLATNET_CHANNEL_DATA, chat.data(), chat.size());
    PlatTestNetSendMessage(early, chat.data(), chat.size());
  });
  // A handshaken client's line shows that the early bytes were handled first.
  SPlatNetRawClient* late = Connect();
  ASSERT_NE(late, nullptr) << m_Log;
  log += SendThenChat(late, {});
  EXPECT_EQ(std::string(g_ChatRecords[2] + 2).find("early"), std::string::npos);
  // Two messages dropped, one warning for that link (printed while the
  // host was serviced, the late client's connection included).
  const std::string all = m_Log + log;
  EXPECT_EQ(Count(all, "before its handshake dropped (7 bytes)\n"), 1u) << all;
  EXPECT_EQ(Count(all, "Warning"), 1u) << all;
  EXPECT_EQ(g_NetPlayerCount, 2);
  ExpectNothingChanged();
}

TEST_F(NetMalformed, OtherApplicationIsRefused) {
  GUID other = k_NetApplicationId;
  other.Data4[7] ^= 1;
  SPlatNetRawClient* client = Connect(other);
  ASSERT_NE(client, nullptr) << m_Log;
  EXPECT_EQ(PlatTestNetResult(client), DPNERR_INVALIDAPPLICATION);
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(g_NetPlayerCount, 1);
  EXPECT_EQ(OtherPlayerListed(), 0);
}

TEST_F(NetMalformed, NinthPlayerIsRefusedAtTheHandshake) {
  for (int i = 0; i < MAX_NET_PEERS - 1; ++i) {
    SPlatNetRawClient* client = Connect();
    ASSERT_NE(client, nullptr) << m_Log;
    ASSERT_EQ(PlatTestNetResult(client), DPN_OK) << i;
  }
  EXPECT_TRUE(PumpUntil([] { return g_NetPlayerCount == MAX_NET_PEERS; }));
  m_Log.clear();
  SPlatNetRawClient* ninth = Connect();
  ASSERT_NE(ninth, nullptr) << m_Log;
  EXPECT_EQ(PlatTestNetResult(ninth), DPNERR_SESSIONFULL);
  EXPECT_EQ(Count(m_Log, "Warning: too much network peers (Max = 8)\n"), 1u) << m_Log;
  // Its link goes, and no record is left for it.
  EXPECT_TRUE(PumpUntil([&] {
    PlatTestNetService(ninth, 0);
    return !PlatTestNetConnected(ninth);
  }));
  EXPECT_EQ(g_NetPlayerCount, MAX_NET_PEERS);
  int inUse = 0;
  for (const NetPeer& peer : g_NetPeers) inUse += peer.m_InUse;
  EXPECT_EQ(inUse, MAX_NET_PEERS);
}

}  // namespace
