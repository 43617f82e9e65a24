// Sessions of several peers in one process on loopback: rosters, sends with
// their completions, refusals, discovery and the end of a session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "PlatNetLocal.h"
#include "PlatNetTestPeers.h"
#include "PlatNetWire.h"
#include "nettesthooks.h"

namespace {

// Copies the text one char to one WCHAR, which suits ASCII only; the + 1 takes the terminating
// zero along. The returned pointer aims into *store, so it is good only while that vector lives
// unchanged.
WCHAR* Wide(const char* text, std::vector<WCHAR>* store) {
  store->assign(text, text + std::strlen(text) + 1);
  return store->data();
}

// Base of all the tests here. Peers come from NewSide, Host returns the port that Join and Enum
// aim at, and SNetTestSide::Handler records what each peer is told. A blocking call gives its
// result directly, but what the other peers learn from it shows only after servicing, so tests
// wait with ServiceUntil before they compare records.
class PlatNetSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test creates its first peer. The loopback broadcast address keeps discovery
    // inside the machine, and the port comes from the process id.
    ASSERT_EQ(DPN_OK, DirectPlay8SetDiscovery("127.255.255.255", NetTestDiscoveryPort()));
    m_App = NetTestApplication();
  }
  void TearDown() override {
    // Runs while m_Sides is still alive, because Close can call Handler, which writes into the
    // side. A peer that a test has already closed gets a second Close here.
    for (auto& side : m_Sides) {
      if (side->m_Peer) {
        side->m_Peer->Close(0);
        side->m_Peer->Release();
      }
    }
  }

  // The fixture owns the side and TearDown releases its peer. Each side has its own heap block, so
  // its address, which the peer keeps as handler context, stays the same when m_Sides grows.
  SNetTestSide* NewSide() {
    m_Sides.push_back(std::make_unique<SNetTestSide>());
    SNetTestSide* side = m_Sides.back().get();
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                     reinterpret_cast<void**>(&side->m_Peer)));
    EXPECT_EQ(DPN_OK, side->m_Peer->Initialize(side, SNetTestSide::Handler, 0));
    return side;
  }

  // The caller owns the returned address and must Release it. A null host or a negative port
  // leaves that component out altogether, which is how callers ask for a broadcast or for a port
  // of the system's choice.
  static IDirectPlay8Address* NewAddress(const char* host = nullptr, int port = -1) {
    IDirectPlay8Address* a = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                                     reinterpret_cast<void**>(&a)));
    a->SetSP(&CLSID_DP8SP_TCPIP);
    if (host)
      a->AddComponent(DPNA_KEY_HOSTNAME, host, static_cast<DWORD>(std::strlen(host) + 1), DPNA_DATATYPE_STRING_ANSI);
    if (port >= 0) {
      const DWORD p = static_cast<DWORD>(port);
      a->AddComponent(DPNA_KEY_PORT, &p, sizeof p, DPNA_DATATYPE_DWORD);
    }
    return a;
  }

  // The description only borrows the name, whose characters live in m_Names. When that outer
  // vector grows, the inner ones are moved with their buffers, so pointers handed out earlier stay
  // valid.
  DPN_APPLICATION_DESC Desc(const GUID& app, const char* name = nullptr) {
    DPN_APPLICATION_DESC d{};
    d.dwSize = sizeof d;
    d.guidApplication = app;
    if (name) d.pwszSessionName = Wide(name, &m_Names.emplace_back());
    return d;
  }

  // Hosts on a port the system picks; returns the game port.
  int Host(SNetTestSide* side, const char* name = "Table", const GUID* app = nullptr) {
    IDirectPlay8Address* device = NewAddress();
    DPN_APPLICATION_DESC d = Desc(app ? *app : m_App, name);
    EXPECT_EQ(DPN_OK, side->m_Peer->Host(&d, &device, 1, nullptr, nullptr, nullptr, DPNHOST_OKTOQUERYFORADDRESSING));
    device->Release();
    return GamePort(side);
  }

  // Gives -1 when the peer has no host address to report, and 0 when the address carries no port.
  // A caller that needs a usable port therefore checks for more than 0.
  static int GamePort(SNetTestSide* side) {
    IDirectPlay8Address* local = nullptr;
    DWORD count = 1;
    if (FAILED(side->m_Peer->GetLocalHostAddresses(&local, &count, 0))) return -1;
    DWORD port = 0, size = sizeof port, type = 0;
    local->GetComponentByName(DPNA_KEY_PORT, &port, &size, &type);
    local->Release();
    return static_cast<int>(port);
  }

  // With DPNCONNECT_SYNC the return value is the outcome of the handshake itself, so a refusal can
  // be compared directly. Both addresses are released whether or not the connection was made.
  HRESULT Join(SNetTestSide* side, int port, const GUID* app = nullptr) {
    IDirectPlay8Address* host = NewAddress("127.0.0.1", port);
    IDirectPlay8Address* device = NewAddress();
    DPN_APPLICATION_DESC d = Desc(app ? *app : m_App);
    const HRESULT hr = side->m_Peer->Connect(&d, host, device, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                             DPNCONNECT_SYNC | DPNCONNECT_OKTOQUERYFORADDRESSING);
    host->Release();
    device->Release();
    return hr;
  }

  // The zeros for count, interval and timeout ask for the provider's defaults. The call blocks
  // until the search is over, so the answers are already in side->m_Found when it returns.
  HRESULT Enum(SNetTestSide* side, const char* host, int port, const GUID* app = nullptr) {
    IDirectPlay8Address* hostAddress = NewAddress(host, port);
    IDirectPlay8Address* device = NewAddress();
    DPN_APPLICATION_DESC d = Desc(app ? *app : m_App);
    const HRESULT hr =
        side->m_Peer->EnumHosts(&d, hostAddress, device, nullptr, 0, 0, 0, 0, nullptr, nullptr, DPNENUMHOSTS_SYNC);
    hostAddress->Release();
    device->Release();
    return hr;
  }

  // Sends the text as one buffer without its terminating zero. The const_cast is there only
  // because DPN_BUFFER_DESC has no const pointer. The handle reads 0 if the call did not set one.
  static HRESULT SendAll(SNetTestSide* side, const std::string& text, DWORD flags, DPNHANDLE* handle = nullptr) {
    DPN_BUFFER_DESC b{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DPNHANDLE h = 0;
    const HRESULT hr = side->m_Peer->SendTo(DPNID_ALL_PLAYERS_GROUP, &b, 1, 0, nullptr, &h, flags);
    if (handle) *handle = h;
    return hr;
  }

  // Asks the peer about each id it was told of and returns the one flagged local. Ids the peer no
  // longer knows are skipped, and 0 means no local player was found, so fetch the id before
  // closing the peer.
  static DPNID LocalId(SNetTestSide* side) {
    for (DPNID id : side->m_Created) {
      DPN_PLAYER_INFO info{};
      info.dwSize = sizeof info;
      DWORD size = sizeof info;
      if (SUCCEEDED(side->m_Peer->GetPlayerInfo(id, &info, &size, 0)) && (info.dwPlayerFlags & DPNPLAYER_LOCAL))
        return id;
    }
    return 0;
  }

  // Created ids less destroyed ones: created 1, 2, 3 and destroyed 2 gives {1, 3}. The order of
  // events is not looked at, so an id created again after its destruction would still count as
  // gone.
  static std::set<DPNID> Live(const SNetTestSide* side) {
    std::set<DPNID> live(side->m_Created.begin(), side->m_Created.end());
    for (DPNID id : side->m_Destroyed) live.erase(id);
    return live;
  }

  GUID m_App{};
  std::vector<std::unique_ptr<SNetTestSide>> m_Sides;
  // Storage behind the session names given out by Desc, kept until the fixture is destroyed.
  std::vector<std::vector<WCHAR>> m_Names;
};

TEST_F(PlatNetSessionTest, EveryPeerHoldsTheSameRosterWithOneLocalPlayerAndTheHostFlagged) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  ASSERT_GT(port, 0);
  ASSERT_EQ(1u, host->m_Created.size()) << "the host's own player is created inside Host";
  std::vector<SNetTestSide*> joiners;
  for (int i = 0; i < 3; ++i) {
    joiners.push_back(NewSide());
    ASSERT_EQ(DPN_OK, Join(joiners.back(), port));
  }
  std::vector<SNetTestSide*> all = joiners;
  all.insert(all.begin(), host);
  // Join returns once the joiner itself is in. The peers that were there before hear of it through
  // servicing, so each roster is given time to reach the host plus three joiners.
  ASSERT_TRUE(ServiceUntil([&] {
    for (SNetTestSide* s : all)
      if (Live(s).size() != 4) return false;
    return true;
  }));
  std::set<DPNID> locals;
  for (SNetTestSide* s : all) {
    // Equal sets mean that a player has the same id on every peer, which is what lets ids be
    // compared across sides below.
    EXPECT_EQ(Live(host), Live(s));
    const DPNID local = LocalId(s);
    EXPECT_NE(0u, local);
    locals.insert(local);
    int hosts = 0;
    for (DPNID id : Live(s)) {
      DPN_PLAYER_INFO info{};
      info.dwSize = sizeof info;
      DWORD size = sizeof info;
      ASSERT_EQ(DPN_OK, s->m_Peer->GetPlayerInfo(id, &info, &size, 0));
      if (info.dwPlayerFlags & DPNPLAYER_HOST) {
        ++hosts;
        EXPECT_EQ(LocalId(host), id);
      }
    }
    EXPECT_EQ(1, hosts);
  }
  EXPECT_EQ(4u, locals.size()) << "each peer is a different local player";
  // The count covers the process but not once per peer: four peers each hold four players, and it
  // reads 4, not 16.
  EXPECT_EQ(4, PlatNetCount(PLATNET_PLAYERS));

  // One leaves: the others forget it.
  const DPNID gone = LocalId(joiners[2]);
  // The leaver's id was read just above because after Close it has no live player left to find.
  joiners[2]->m_Peer->Close(0);
  EXPECT_TRUE(Live(joiners[2]).empty()) << "Close destroys every player locally";
  ASSERT_TRUE(ServiceUntil([&] { return Live(host).size() == 3 && Live(joiners[0]).size() == 3; }));
  EXPECT_EQ(0u, Live(joiners[1]).count(gone));
  ASSERT_FALSE(host->m_Reasons.empty());
  EXPECT_EQ(static_cast<DWORD>(DPNDESTROYPLAYERREASON_NORMAL), host->m_Reasons.back()) << "it left, nothing was lost";
}

TEST_F(PlatNetSessionTest, GetPlayerInfoAsksForItsSizeFirst) {
  SNetTestSide* host = NewSide();
  Host(host);
  DWORD size = 0;
  // With no buffer and a size of 0 the call fails but writes back the size needed.
  EXPECT_EQ(DPNERR_BUFFERTOOSMALL, host->m_Peer->GetPlayerInfo(LocalId(host), nullptr, &size, 0));
  EXPECT_EQ(sizeof(DPN_PLAYER_INFO), size);
  // The size now fits a whole structure, so it is the unknown id that is refused here and not the
  // size.
  EXPECT_EQ(DPNERR_INVALIDPLAYER, host->m_Peer->GetPlayerInfo(0x7777, nullptr, &size, 0));
}

// One set of send flags with what to expect of it. m_Sync and m_Loopback restate what m_Flags says
// and must be kept in step with it, since the test's expectations are taken from them and not from
// the flags.
struct SSendCase {
  const char* m_Name;
  DWORD m_Flags;
  bool m_Sync;
  bool m_Loopback;
};

// Joins the fixture's helpers with a parameter, so the one test body runs once for each SSendCase.
class PlatNetSendTest : public PlatNetSessionTest, public ::testing::WithParamInterface<SSendCase> {};

TEST_P(PlatNetSendTest, ASendToAllReachesEveryOtherPlayerOnceAndCompletesOnce) {
  const SSendCase& c = GetParam();
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  SNetTestSide* a = NewSide();
  SNetTestSide* b = NewSide();
  ASSERT_EQ(DPN_OK, Join(a, port));
  ASSERT_EQ(DPN_OK, Join(b, port));
  std::vector<SNetTestSide*> all = {host, a, b};
  ASSERT_TRUE(ServiceUntil([&] { return Live(a).size() == 3 && Live(b).size() == 3; }));

  for (SNetTestSide* sender : all) {
    // The text carries the sender's own id, such as "from 5" for player 5, so a receiver can check
    // the id stamped on the message against its content.
    const std::string text = "from " + std::to_string(LocalId(sender));
    DPNHANDLE handle = 0;
    const HRESULT hr = SendAll(sender, text, c.m_Flags, &handle);
    if (c.m_Sync) {
      EXPECT_EQ(DPN_OK, hr) << "a synchronous send returns its completion's result";
    } else {
      EXPECT_EQ(DPNSUCCESS_PENDING, hr);
      EXPECT_NE(0u, handle);
    }
  }
  // Three peers send one message each. A peer gets all 3 when its own comes back to it, otherwise
  // the 2 from the others.
  const size_t perPeer = c.m_Loopback ? 3 : 2;
  // Waits for at least the expected number. An asynchronous case must also see its completion,
  // which may arrive later than the messages do.
  ASSERT_TRUE(ServiceUntil([&] {
    for (SNetTestSide* s : all)
      if (s->m_Received.size() < perPeer || (!c.m_Sync && s->m_Completed.empty())) return false;
    return true;
  }));
  ServiceUntil([] { return false; }, 50);  // nothing more may come
  for (SNetTestSide* s : all) {
    // An exact count after the extra 50 ms, where the wait above was content with more. A message
    // delivered twice fails here.
    ASSERT_EQ(perPeer, s->m_Received.size());
    std::set<DPNID> senders;
    for (const auto& r : s->m_Received) {
      EXPECT_EQ("from " + std::to_string(r.m_Sender), r.m_Data) << "stamped with the true sender";
      senders.insert(r.m_Sender);
    }
    // As many different senders as messages, so two from one peer cannot hide one that is missing
    // from another.
    EXPECT_EQ(perPeer, senders.size());
    EXPECT_EQ(c.m_Loopback, senders.count(LocalId(s)) == 1);
    if (c.m_Sync) {
      EXPECT_TRUE(s->m_Completed.empty()) << "no completion message for a synchronous send";
    } else {
      ASSERT_EQ(1u, s->m_Completed.size());
      EXPECT_EQ(DPN_OK, s->m_Completed[0].m_Result);
      EXPECT_LT(s->m_Completed[0].m_Time, 5000u);
    }
  }
}

// The cases cover completion on the handler's return or on delivery, blocking or not, and with the
// sender's own copy or without. The names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Flags, PlatNetSendTest,
    ::testing::Values(
        SSendCase{"PingOnProcess", DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_COMPLETEONPROCESS, false, false},
        SSendCase{"StartSync", DPNSEND_SYNC | DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_COMPLETEONPROCESS, true,
                  false},
        SSendCase{"ChatAcknowledged", DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK, false, false},
        SSendCase{"WithLoopback", DPNSEND_GUARANTEED | DPNSEND_COMPLETEONPROCESS, false, true}),
    [](const ::testing::TestParamInfo<SSendCase>& info) { return std::string(info.param.m_Name); });

TEST_F(PlatNetSessionTest, SendsOutsideASessionOrTooLargeAreRefused) {
  SNetTestSide* alone = NewSide();
  // This peer has neither hosted nor joined, so there is no session to send into.
  EXPECT_EQ(DPNERR_NOCONNECTION, SendAll(alone, "x", DPNSEND_GUARANTEED));
  SNetTestSide* host = NewSide();
  Host(host);
  // One byte over the limit, the smallest size that must be refused.
  EXPECT_EQ(DPNERR_DATATOOLARGE, SendAll(host, std::string(DPN_MAX_MESSAGE_SIZE + 1, 'x'), DPNSEND_GUARANTEED));
  // Alone in the session: nobody to wait for, so it completes at once.
  EXPECT_EQ(DPN_OK, SendAll(host, "x", DPNSEND_SYNC | DPNSEND_COMPLETEONPROCESS | DPNSEND_NOLOOPBACK));
}

TEST_F(PlatNetSessionTest, AWrongApplicationAndANinthPlayerAreRefusedAtTheHandshake) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  const GUID other = NetTestApplication(1);
  SNetTestSide* stranger = NewSide();
  // The host is found at the right port, so only the application id can be the cause of this
  // refusal.
  EXPECT_EQ(DPNERR_INVALIDAPPLICATION, Join(stranger, port, &other));
  EXPECT_TRUE(stranger->m_Created.empty());

  std::vector<SNetTestSide*> joiners;
  // One less than the limit because the host's own player takes a place. After the loop the
  // session is exactly full.
  for (int i = 0; i < DPN_MAX_SESSION_PLAYERS - 1; ++i) {
    joiners.push_back(NewSide());
    ASSERT_EQ(DPN_OK, Join(joiners.back(), port)) << "joiner " << i;
  }
  SNetTestSide* ninth = NewSide();
  EXPECT_EQ(DPNERR_SESSIONFULL, Join(ninth, port));
  EXPECT_TRUE(ninth->m_Created.empty());
  // Gives the host 50 ms in which a player wrongly made for a refused peer would show up in its
  // roster.
  ServiceUntil([] { return false; }, 50);
  EXPECT_EQ(static_cast<size_t>(DPN_MAX_SESSION_PLAYERS), Live(host).size())
      << "no player was made for the refused ones";
  // The accepted joiners are one fewer than the limit, and the one refused as surplus brings the
  // count up to it. The stranger with the wrong application is not in the sum, so its request
  // never got to the handler.
  EXPECT_EQ(DPN_MAX_SESSION_PLAYERS, host->m_Indications)
      << "the handler heard of the ninth, and its DPN_OK did not let it in";
  EXPECT_EQ(DPNERR_NOCONNECTION, SendAll(ninth, "x", DPNSEND_GUARANTEED)) << "the refused peer is in no session";
}

TEST_F(PlatNetSessionTest, TheHostsHandlerRefusesAJoinerWithItsResult) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  // Handler returns this value for DPN_MSGID_INDICATE_CONNECT. A session-full result reaches the
  // joiner unchanged, while a general error below turns into DPNERR_HOSTREJECTEDCONNECTION. The
  // same joiner peer is used for both, so a refused Connect must leave it able to try again.
  host->m_IndicateResult = DPNERR_SESSIONFULL;
  SNetTestSide* joiner = NewSide();
  EXPECT_EQ(DPNERR_SESSIONFULL, Join(joiner, port));
  host->m_IndicateResult = DPNERR_GENERIC;
  EXPECT_EQ(DPNERR_HOSTREJECTEDCONNECTION, Join(joiner, port));
  EXPECT_EQ(1u, Live(host).size());
}

TEST_F(PlatNetSessionTest, ABroadcastFindsBothHostsAndADirectedQueryStopsAtTheFirst) {
  SNetTestSide* first = NewSide();
  SNetTestSide* second = NewSide();
  const int firstPort = Host(first, "First");
  Host(second, "Second");
  SNetTestSide* other = NewSide();
  const GUID otherApp = NetTestApplication(2);
  Host(other, "Other", &otherApp);

  SNetTestSide* seeker = NewSide();
  // Neither host name nor port is given, so the query is broadcast to the discovery port.
  ASSERT_EQ(DPN_OK, Enum(seeker, nullptr, -1));
  // A set, so a host that answers more than one round of the query counts once.
  std::set<std::string> names;
  for (const auto& f : seeker->m_Found) {
    names.insert(f.m_Name);
    EXPECT_EQ(1u, f.m_Players);
    EXPECT_EQ(static_cast<DWORD>(DPN_MAX_SESSION_PLAYERS), f.m_MaxPlayers);
    // Desc fills in no reserved data, and with fewer than 4 bytes of it Handler leaves the build
    // at 0.
    EXPECT_EQ(0u, f.m_GameBuild);
  }
  EXPECT_EQ((std::set<std::string>{"First", "Second"}), names) << "the other application's host stays silent";
  EXPECT_GE(first->m_Queries, 1);

  seeker->m_Found.clear();
  // From here on Handler answers each found host with DPNERR_ABORTED, which ends the search.
  // EnumHosts still returns DPN_OK for a search ended this way.
  seeker->m_AbortOnAnswer = true;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(DPN_OK, Enum(seeker, "127.0.0.1", firstPort));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(1u, seeker->m_Found.size());
  EXPECT_EQ("First", seeker->m_Found[0].m_Name);
  EXPECT_EQ("tcpip:hostname=127.0.0.1;port=" + std::to_string(firstPort), seeker->m_Found[0].m_Url)
      << "the answer names the game port to connect to";
  EXPECT_LT(took, std::chrono::milliseconds(500)) << "ended by the first answer, not the 750 ms of the defaults";

  // A hostname alone goes to the discovery port, where one host's socket
  // takes the datagram (the system picks which: keep only this application's).
  other->m_Peer->Close(0);
  // m_AbortOnAnswer is still set, so this search too stops at its first answer and exactly one
  // entry is expected.
  seeker->m_Found.clear();
  ASSERT_EQ(DPN_OK, Enum(seeker, "127.0.0.1", -1));
  ASSERT_EQ(1u, seeker->m_Found.size());
  EXPECT_TRUE(seeker->m_Found[0].m_Name == "First" || seeker->m_Found[0].m_Name == "Second");

  // The layer's own query for the input script's "wait net hosts".
  PlatNetQueryHosts();
  // The answers come in while the peers are serviced, so the count is polled for up to two
  // seconds.
  EXPECT_TRUE(ServiceUntil([] { return PlatNetCount(PLATNET_HOSTS) >= 2; }, 2000));
}

TEST_F(PlatNetSessionTest, TheLayersOwnQueryBeforeAnyGameIsKnownIsAnsweredByEveryHost) {
  SNetTestSide* first = NewSide();
  SNetTestSide* second = NewSide();
  Host(first, "First");
  const GUID otherApp = NetTestApplication(4);
  Host(second, "Second", &otherApp);
  // As in a program that has hosted, searched and joined nothing yet.
  PlatNetNoteApplication(GUID_NULL);
  // The known application is cleared after both Host calls and just before this query. The query
  // then names no application, and hosts of two different ones both answer it.
  PlatNetQueryHosts();
  EXPECT_TRUE(ServiceUntil([] { return PlatNetCount(PLATNET_HOSTS) == 2; }, 2000)) << PlatNetCount(PLATNET_HOSTS);
  EXPECT_GE(first->m_Queries, 1);
  EXPECT_GE(second->m_Queries, 1);
}

TEST_F(PlatNetSessionTest, DamagedDatagramsAndOtherApplicationsGetNoAnswer) {
  SNetTestSide* host = NewSide();
  const int port = Host(host, "Kept");
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  // 200 * 1000 microseconds, so the recv below gives up after 200 ms instead of blocking the test
  // for good when no answer comes.
  timeval wait{0, 200 * 1000};
  setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  uint8_t query[k_NetQuerySize];
  // Well formed, but for an application that nobody hosts here.
  ASSERT_EQ(k_NetQuerySize, PlatNetWriteQuery(SNetQuery{NetTestApplication(3), 1}, query, sizeof query));
  uint8_t cut[k_NetQuerySize];
  // This one names the right application and is spoiled only by being sent short.
  PlatNetWriteQuery(SNetQuery{m_App, 2}, cut, sizeof cut);
  struct SDatagram {
    const uint8_t* m_Data;
    size_t m_Size;
  };
  // The foreign query whole, then the right one less its last byte, then only its first 4 bytes.
  // Each goes to both the game port and the discovery port, six datagrams in all.
  const SDatagram sent[] = {{query, sizeof query}, {cut, sizeof cut - 1}, {cut, 4}};
  for (int target : {port, static_cast<int>(NetTestDiscoveryPort())}) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(target));
    for (const SDatagram& d : sent) sendto(udp, d.m_Data, d.m_Size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The host reads its sockets only while serviced. Without this step the silence checked below
  // would prove nothing.
  ServiceUntil([] { return false; }, 30);
  uint8_t answer[256];
  EXPECT_LT(recv(udp, answer, sizeof answer, 0), 0) << "no answer to any of them";
  close(udp);
  // The handler was not asked either, so the datagrams were dropped before they reached it.
  EXPECT_EQ(0, host->m_Queries);

  // The host still answers and takes joiners.
  SNetTestSide* seeker = NewSide();
  ASSERT_EQ(DPN_OK, Enum(seeker, "0", -1));
  ASSERT_FALSE(seeker->m_Found.empty()) << "\"0\" asks the whole network";
  EXPECT_EQ("Kept", seeker->m_Found[0].m_Name);
  EXPECT_EQ(DPN_OK, Join(seeker, port));
}

TEST_F(PlatNetSessionTest, AClosedHostEndsTheSessionForEveryJoiner) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  SNetTestSide* a = NewSide();
  SNetTestSide* b = NewSide();
  ASSERT_EQ(DPN_OK, Join(a, port));
  ASSERT_EQ(DPN_OK, Join(b, port));
  // The first joiner learns of the second only through servicing, so its full roster is awaited
  // before the host goes.
  ASSERT_TRUE(ServiceUntil([&] { return Live(a).size() == 3; }));
  host->m_Peer->Close(0);
  ASSERT_TRUE(ServiceUntil([&] { return !a->m_Terminated.empty() && !b->m_Terminated.empty(); }));
  for (SNetTestSide* s : {a, b}) {
    // Comparing whole vectors also checks that each joiner was told of the end exactly once.
    EXPECT_EQ(std::vector<HRESULT>{DPNERR_HOSTTERMINATEDSESSION}, s->m_Terminated);
    EXPECT_TRUE(Live(s).empty()) << "every player, the local one too, is destroyed";
    for (DWORD reason : s->m_Reasons) EXPECT_EQ(static_cast<DWORD>(DPNDESTROYPLAYERREASON_SESSIONTERMINATED), reason);
    EXPECT_EQ(DPNERR_NOCONNECTION, SendAll(s, "x", DPNSEND_GUARANTEED));
  }
  EXPECT_EQ(0, PlatNetCount(PLATNET_PLAYERS));
}

TEST_F(PlatNetSessionTest, AReceiverThatLeavesCompletesAPendingSendWithConnectionLost) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  // A raw client is not one of the fixture's peers. It acts only when the test calls
  // PlatTestNetService on it, which lets a test hold back its replies.
  SPlatNetRawClient* raw = PlatTestNetConnect(port, m_App, TRUE, 3000);
  ASSERT_NE(nullptr, raw);
  ASSERT_EQ(DPN_OK, PlatTestNetResult(raw));
  ASSERT_TRUE(ServiceUntil([&] { return Live(host).size() == 2; }));
  // The raw client is not serviced, so its handler never "returns".
  ASSERT_EQ(DPNSUCCESS_PENDING, SendAll(host, "ping", DPNSEND_GUARANTEED | DPNSEND_COMPLETEONPROCESS));
  // The send completes only when the receiver reports it processed. 30 ms pass without that, so
  // the send is known to be still open when the client goes.
  ServiceUntil([] { return false; }, 30);
  EXPECT_TRUE(host->m_Completed.empty());
  PlatTestNetClose(raw);
  ASSERT_TRUE(ServiceUntil([&] { return !host->m_Completed.empty(); }));
  EXPECT_EQ(DPNERR_CONNECTIONLOST, host->m_Completed[0].m_Result);
  // The lost client's player is gone too, and only the host's own is left.
  EXPECT_EQ(1u, Live(host).size());
}

TEST_F(PlatNetSessionTest, NothingBeforeTheHandshakeReachesTheHandler) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  // FALSE leaves out the handshake: the client is connected but is no player yet.
  SPlatNetRawClient* raw = PlatTestNetConnect(port, m_App, FALSE, 3000);
  ASSERT_NE(nullptr, raw);
  // Sending works from the client's side. What counts is that the host passes neither this message
  // nor the junk below to its handler.
  EXPECT_TRUE(PlatTestNetSendMessage(raw, "early", 5));
  const BYTE junk[] = {1, 2, 3};
  EXPECT_TRUE(PlatTestNetSendRaw(raw, PLATNET_CHANNEL_CONTROL, junk, sizeof junk));
  PlatTestNetService(raw, 50);
  EXPECT_TRUE(host->m_Received.empty());
  // The one player is the host's own, so the bare connection created none.
  EXPECT_EQ(1u, host->m_Created.size());
  PlatTestNetClose(raw);

  // After it, the raw client's message arrives from its player.
  raw = PlatTestNetConnect(port, m_App, TRUE, 3000);
  ASSERT_NE(nullptr, raw);
  // The counter belongs to the process and may already hold messages of earlier tests, so only its
  // growth is checked.
  const int before = PlatNetCount(PLATNET_RECEIVED);
  EXPECT_TRUE(PlatTestNetSendMessage(raw, "late", 4));
  ASSERT_TRUE(ServiceUntil([&] { return !host->m_Received.empty(); }));
  EXPECT_EQ("late", host->m_Received[0].m_Data);
  EXPECT_EQ(PlatTestNetPlayerId(raw), host->m_Received[0].m_Sender);
  EXPECT_EQ(before + 1, PlatNetCount(PLATNET_RECEIVED));

  // And the host's message reaches it.
  ASSERT_EQ(DPNSUCCESS_PENDING, SendAll(host, "hello", DPNSEND_GUARANTEED | DPNSEND_COMPLETEONPROCESS));
  char text[16] = {};
  DWORD sender = 0;
  int got = -1;
  // A negative result means nothing has come yet. The number of rounds is bounded, so a lost
  // message fails the check after the loop instead of hanging the test.
  for (int i = 0; i < 200 && got < 0; ++i) {
    PlatTestNetService(raw, 5);
    got = PlatTestNetReceive(raw, text, sizeof text, &sender);
  }
  ASSERT_EQ(5, got);
  EXPECT_EQ(LocalId(host), sender);
  EXPECT_TRUE(ServiceUntil([&] { return !host->m_Completed.empty(); })) << "the raw client acknowledges its process";
  PlatTestNetClose(raw);
}

TEST_F(PlatNetSessionTest, AnOnProcessMessageIsSentAgainUntilAnsweredAndARepeatIsHandledOnce) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  SPlatNetRawClient* raw = PlatTestNetConnect(port, m_App, TRUE, 3000);
  ASSERT_NE(nullptr, raw);
  ASSERT_TRUE(ServiceUntil([&] { return Live(host).size() == 2; }));

  // The raw client keeps silent while only the host is serviced: the ping goes again.
  ASSERT_EQ(DPNSUCCESS_PENDING,
            SendAll(host, "p", DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_COMPLETEONPROCESS));
  // Long enough for the host to repeat the unanswered message at least once.
  ServiceUntil([] { return false; }, 350);
  EXPECT_TRUE(host->m_Completed.empty());
  // Only now does the client take in what has piled up, and it answers each copy.
  PlatTestNetService(raw, 20);
  int copies = 0;
  while (PlatTestNetReceive(raw, nullptr, 0, nullptr) >= 0) ++copies;
  EXPECT_GE(copies, 2) << "sent again while no DONE came";
  ASSERT_TRUE(ServiceUntil([&] { return !host->m_Completed.empty(); }));
  // Time for the replies to the other copies to arrive, so that a second completion would be seen.
  ServiceUntil([] { return false; }, 30);
  ASSERT_EQ(1u, host->m_Completed.size()) << "one completion however many DONEs";
  EXPECT_EQ(DPN_OK, host->m_Completed[0].m_Result);

  // A repeat of the client's own: one receive, a DONE for each copy.
  ASSERT_TRUE(PlatTestNetSendFramed(raw, 41, TRUE, "twice", 5));
  ASSERT_TRUE(ServiceUntil([&] { return host->m_Received.size() == 1; }));
  // Services the client until the host's DONE is counted, for at most 100 rounds.
  for (int i = 0; i < 100 && PlatTestNetDoneCount(raw) < 1; ++i) PlatTestNetService(raw, 5);
  ASSERT_EQ(1, PlatTestNetDoneCount(raw));
  // The same number 41 marks this as a repeat of the earlier message. The host must answer it
  // again, since its first DONE could have been lost, but must not hand it to the handler twice.
  ASSERT_TRUE(PlatTestNetSendFramed(raw, 41, TRUE, "twice", 5));
  for (int i = 0; i < 100 && PlatTestNetDoneCount(raw) < 2; ++i) PlatTestNetService(raw, 5);
  EXPECT_EQ(2, PlatTestNetDoneCount(raw));
  EXPECT_EQ(1u, host->m_Received.size());
  PlatTestNetClose(raw);
}

TEST_F(PlatNetSessionTest, ConnectionInfoCountsTheGuaranteedMessagesSent) {
  SNetTestSide* host = NewSide();
  const int port = Host(host);
  SNetTestSide* joiner = NewSide();
  ASSERT_EQ(DPN_OK, Join(joiner, port));
  for (int i = 0; i < 3; ++i) SendAll(joiner, "p", DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK);
  // Once the host has received all three, the joiner has surely sent them, so its counters can be
  // read.
  ASSERT_TRUE(ServiceUntil([&] { return host->m_Received.size() == 3; }));
  DPN_CONNECTION_INFO info{};
  info.dwSize = sizeof info;
  ASSERT_EQ(DPN_OK, joiner->m_Peer->GetConnectionInfo(LocalId(host), &info, 0));
  EXPECT_EQ(3u, info.dwPacketsSentGuaranteed);
  EXPECT_EQ(0u, info.dwPacketsSentNonGuaranteed);
  // A peer has no connection to its own player, so its own id is as invalid here as an unknown
  // one.
  EXPECT_EQ(DPNERR_INVALIDPLAYER, joiner->m_Peer->GetConnectionInfo(LocalId(joiner), &info, 0));
  // 88 bytes, one DWORD short of the full structure, so the call must refuse it.
  info.dwSize = 92 - 4;
  EXPECT_EQ(DPNERR_INVALIDPARAM, joiner->m_Peer->GetConnectionInfo(LocalId(host), &info, 0));
}

TEST_F(PlatNetSessionTest, TheProviderListAndCapsFollowTheSizeProtocol) {
  SNetTestSide* side = NewSide();
  DWORD size = 0, count = 0;
  // The first call has no buffer and only learns the size needed. It covers the text that pwszName
  // points to as well as the structure, hence the plain byte buffer below.
  ASSERT_EQ(DPNERR_BUFFERTOOSMALL,
            side->m_Peer->EnumServiceProviders(&CLSID_DP8SP_TCPIP, nullptr, nullptr, &size, &count, 0));
  std::vector<BYTE> buffer(size);
  auto* info = reinterpret_cast<DPN_SERVICE_PROVIDER_INFO*>(buffer.data());
  ASSERT_EQ(DPN_OK, side->m_Peer->EnumServiceProviders(&CLSID_DP8SP_TCPIP, nullptr, info, &size, &count, 0));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(CLSID_DP8SP_TCPIP, info->guid);
  std::string name;
  // Narrows the name one character at a time up to its zero, which is enough for the ASCII text
  // expected.
  for (const WCHAR* c = info->pwszName; *c; ++c) name += static_cast<char>(*c);
  EXPECT_EQ("TCP/IP Service Provider", name);
  DPN_SP_CAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(DPN_OK, side->m_Peer->GetSPCaps(&CLSID_DP8SP_TCPIP, &caps, 0));
  EXPECT_GT(caps.dwDefaultEnumRetryInterval, 0u);
  // Nine DWORDs of 4 bytes each: the layout must not gain padding or fields.
  EXPECT_EQ(36u, sizeof caps);
}

}  // namespace
