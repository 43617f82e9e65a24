// The process-wide side of the network layer: ENet's start, the discovery
// settings, the counts of the input script's "wait net" lines with the
// layer's own discovery query, and whether the machine is on a network.
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <wininet.h>

#include "PlatNet.h"
#include "PlatNetAddress.h"
#include "PlatNetLocal.h"
#include "PlatNetWire.h"

namespace {

const uint16_t k_DefaultDiscoveryPort = 4322;
// A gap in milliseconds: a query sent at 1000 is sent again by the first service call at 1500 or
// later.
const uint64_t k_OwnQueryRepeatMs = 500;

struct SNetState {
  bool m_EnetStarted = false;
  // Kept apart from m_EnetStarted so that a failed start is remembered and not tried again on each
  // call.
  bool m_EnetFailed = false;
  // The limited broadcast address. ENet keeps hosts in network byte order, and this value is the
  // same in either order.
  uint32_t m_Broadcast = 0xFFFFFFFFu;
  uint16_t m_DiscoveryPort = k_DefaultDiscoveryPort;
  // While this equals GUID_NULL, the layer's own query counts answers for any application.
  GUID m_Application{};
  int m_Received = 0;
  // The layer's own query.
  ENetSocket m_QuerySocket = ENET_SOCKET_NULL;
  uint32_t m_QueryNonce = 0;
  uint64_t m_QuerySentAt = 0;
  // A set, because a host answers each repeat of the query and must count once.
  std::set<std::string> m_Answered;  // instances, as bytes
};

SNetState& State() {
  static SNetState s_State;
  return s_State;
}

// Needs m_QuerySocket open. The send time is stored whether or not the send worked, so a failed
// send waits for the next repeat instead of being tried on every service call.
void SendOwnQuery() {
  SNetState& s = State();
  SNetQuery query{s.m_Application, s.m_QueryNonce};
  uint8_t out[k_NetQuerySize];
  ENetBuffer buffer{};
  buffer.data = out;
  buffer.dataLength = PlatNetWriteQuery(query, out, sizeof out);
  ENetAddress to{};
  to.host = s.m_Broadcast;
  to.port = s.m_DiscoveryPort;
  enet_socket_send(s.m_QuerySocket, &to, &buffer, 1);
  s.m_QuerySentAt = PlatNetNowMs();
}

}  // namespace

// The steady clock does not jump when the system time is changed. Only differences between two
// values mean anything.
uint64_t PlatNetNowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool PlatNetStartEnet() {
  SNetState& s = State();
  if (!s.m_EnetStarted && !s.m_EnetFailed) {
    if (enet_initialize() == 0) s.m_EnetStarted = true;
    else s.m_EnetFailed = true;
  }
  return s.m_EnetStarted;
}

uint32_t PlatNetBroadcastHost() { return State().m_Broadcast; }
uint16_t PlatNetDiscoveryPort() { return State().m_DiscoveryPort; }
void PlatNetNoteApplication(const GUID& application) { State().m_Application = application; }
const GUID& PlatNetLastApplication() { return State().m_Application; }

uint32_t PlatNetRandom() {
  static std::mt19937 s_Random(std::random_device{}());
  return static_cast<uint32_t>(s_Random());
}

void PlatNetCountReceived() { ++State().m_Received; }

// Both arguments are checked before either setting is stored, so a refused call leaves the old
// pair in place. SendOwnQuery reads the settings on each send, so a change also reaches a query
// that is already repeating.
HRESULT DirectPlay8SetDiscovery(const CHAR* broadcastAddress, DWORD discoveryPort) {
  // Checked before the cast to 16 bits, where 65536 would turn into port 0.
  if (discoveryPort < 1 || discoveryPort > 65535) return DPNERR_INVALIDPARAM;
  ENetAddress a{};
  // Takes a numeric address only; this ENet call does no name lookup.
  if (!broadcastAddress || enet_address_set_host_ip(&a, broadcastAddress) != 0) return DPNERR_INVALIDHOSTADDRESS;
  State().m_Broadcast = a.host;
  State().m_DiscoveryPort = static_cast<uint16_t>(discoveryPort);
  return DPN_OK;
}

HRESULT PlatNetCreate(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid == CLSID_DirectPlay8Peer) return PlatNetCreatePeer(iid, object);
  if (clsid == CLSID_DirectPlay8Address) return PlatNetCreateAddress(iid, object);
  return REGDB_E_CLASSNOTREG;
}

void PlatNetService() { PlatNetServiceOthers(nullptr); }

int PlatNetCount(EPlatNetCount what) {
  switch (what) {
    case PLATNET_PLAYERS: return PlatNetMostPlayers();
    // Distinct instances that answered since PlatNetQueryHosts last cleared the set.
    case PLATNET_HOSTS: return static_cast<int>(State().m_Answered.size());
    case PLATNET_RECEIVED: return State().m_Received;
  }
  return 0;
}

// Starts a new count of hosts. The socket is opened on the first call and kept for later ones; if
// ENet or the socket fails, the function returns before the old answers are cleared.
void PlatNetQueryHosts() {
  SNetState& s = State();
  if (!PlatNetStartEnet()) return;
  if (s.m_QuerySocket == ENET_SOCKET_NULL) {
    s.m_QuerySocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s.m_QuerySocket == ENET_SOCKET_NULL) return;
    // PlatNetServiceOwnQuery reads until nothing is waiting; on a blocking socket that last read
    // would stall the caller.
    enet_socket_set_option(s.m_QuerySocket, ENET_SOCKOPT_NONBLOCK, 1);
    // The system refuses to send to a broadcast address without this option.
    enet_socket_set_option(s.m_QuerySocket, ENET_SOCKOPT_BROADCAST, 1);
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    any.port = 0;
    if (enet_socket_bind(s.m_QuerySocket, &any) != 0) {
      enet_socket_destroy(s.m_QuerySocket);
      // Back to null so that the next call tries again and the service function returns at once.
      s.m_QuerySocket = ENET_SOCKET_NULL;
      return;
    }
  }
  s.m_Answered.clear();
  // A new nonce makes late answers to the previous query fail the comparison in
  // PlatNetServiceOwnQuery.
  s.m_QueryNonce = PlatNetRandom();
  SendOwnQuery();
}

void PlatNetServiceOwnQuery() {
  SNetState& s = State();
  if (s.m_QuerySocket == ENET_SOCKET_NULL) return;
  // The largest answer is 55 + 127 = 182 bytes. The spare byte lets a datagram of 183 arrive at
  // its full length, so the parser refuses it instead of seeing a valid 182.
  uint8_t data[MAX_NET_DATAGRAM + 1];
  for (;;) {
    ENetAddress from{};
    ENetBuffer buffer{};
    buffer.data = data;
    buffer.dataLength = sizeof data;
    const int got = enet_socket_receive(s.m_QuerySocket, &from, &buffer, 1);
    if (got <= 0) break;
    SNetAnswer answer{};
    if (!PlatNetParseAnswer(data, static_cast<size_t>(got), &answer) || answer.m_Nonce != s.m_QueryNonce) continue;
    if (s.m_Application != GUID_NULL && answer.m_Application != s.m_Application) continue;
    // The 16 raw bytes serve as an ordered key; the explicit length keeps zero bytes inside the
    // GUID from ending the string.
    s.m_Answered.insert(std::string(reinterpret_cast<const char*>(&answer.m_Instance), sizeof(GUID)));
  }
  // A host that starts after the first query is still found.
  if (PlatNetNowMs() - s.m_QuerySentAt >= k_OwnQueryRepeatMs) SendOwnQuery();
}

BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
  // Cleared first, so every FALSE return leaves the flags at 0.
  if (flags) *flags = 0;
  // The variable overrides the real interfaces; a value other than "none" or "lan" falls through
  // to them.
  const char* forced = std::getenv("ORVALE_NET_STATE");
  if (forced && std::strcmp(forced, "none") == 0) return FALSE;
  if (forced && std::strcmp(forced, "lan") == 0) {
    if (flags) *flags = INTERNET_CONNECTION_LAN;
    return TRUE;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return FALSE;
  bool lan = false;
  for (const ifaddrs* i = list; i && !lan; i = i->ifa_next) {
    // getifaddrs may give an entry without an address, so the pointer is tested before the family
    // is read. Loopback is skipped because it is up even on a machine with no network.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    lan = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
  }
  freeifaddrs(list);
  if (!lan) return FALSE;
  if (flags) *flags = INTERNET_CONNECTION_LAN;
  return TRUE;
}
