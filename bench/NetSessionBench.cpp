// The network layer's costs beside the sockets under it, in the same program:
// a ping (a send to all that completes when the receiver's handler has
// returned) between a host and a joiner of this process against a raw UDP
// echo on loopback (limit 2x), and one servicing pass of an idle host with 7
// joiners against non-blocking receives on its two empty sockets (limit 3x).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dplay8.h>
#include <netinet/in.h>
#include <objbase.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "BenchClock.h"
#include "PlatNet.h"
#include "nettesthooks.h"

namespace {

struct SBenchSide {
  IDirectPlay8Peer* m_Peer = nullptr;
  int m_Completions = 0;
  int m_Players = 0;
  static HRESULT WINAPI Handler(PVOID context, DWORD id, PVOID) {
    SBenchSide* side = static_cast<SBenchSide*>(context);
    if (id == DPN_MSGID_SEND_COMPLETE) ++side->m_Completions;
    if (id == DPN_MSGID_CREATE_PLAYER) ++side->m_Players;
    return DPN_OK;
  }
};

const GUID k_BenchApp = {0x62656E63, 0x684E, 0x6574, {'s', 'e', 's', 's', 'i', 'o', 'n', 0}};

IDirectPlay8Address* Address(const char* host, int port) {
  IDirectPlay8Address* a = nullptr;
  CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                   reinterpret_cast<void**>(&a));
  a->SetSP(&CLSID_DP8SP_TCPIP);
  if (host)
    a->AddComponent(DPNA_KEY_HOSTNAME, host, static_cast<DWORD>(std::strlen(host) + 1), DPNA_DATATYPE_STRING_ANSI);
  if (port > 0) {
    const DWORD p = static_cast<DWORD>(port);
    a->AddComponent(DPNA_KEY_PORT, &p, sizeof p, DPNA_DATATYPE_DWORD);
  }
  return a;
}

// The port the host's session listens on; false when it has no address.
bool HostPort(IDirectPlay8Peer* host, DWORD* port) {
  IDirectPlay8Address* local = nullptr;
  DWORD count = 1, size = sizeof *port, type = 0;
  if (FAILED(host->GetLocalHostAddresses(&local, &count, 0))) return false;
  local->GetComponentByName(DPNA_KEY_PORT, port, &size, &type);
  local->Release();
  return true;
}

// A host and joiners of this process; false when any step failed.
bool StartSession(std::vector<SBenchSide>* sides, int joiners) {
  DirectPlay8SetDiscovery("127.255.255.255", 20000 + static_cast<DWORD>(getpid()) % 40000);
  sides->resize(1 + joiners);
  for (SBenchSide& s : *sides) {
    if (FAILED(CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                reinterpret_cast<void**>(&s.m_Peer))) ||
        FAILED(s.m_Peer->Initialize(&s, SBenchSide::Handler, 0)))
      return false;
  }
  DPN_APPLICATION_DESC desc{};
  desc.dwSize = sizeof desc;
  desc.guidApplication = k_BenchApp;
  IDirectPlay8Address* device = Address(nullptr, 0);
  HRESULT hr = (*sides)[0].m_Peer->Host(&desc, &device, 1, nullptr, nullptr, nullptr, 0);
  device->Release();
  if (FAILED(hr)) return false;
  DWORD port = 0;
  if (!HostPort((*sides)[0].m_Peer, &port)) return false;
  for (int i = 1; i <= joiners; ++i) {
    IDirectPlay8Address* host = Address("127.0.0.1", static_cast<int>(port));
    device = Address(nullptr, 0);
    hr = (*sides)[i].m_Peer->Connect(&desc, host, device, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                     DPNCONNECT_SYNC);
    host->Release();
    device->Release();
    if (FAILED(hr)) return false;
  }
  for (int i = 0; i < 1000 && (*sides)[0].m_Players < 1 + joiners; ++i) PlatNetService();
  return true;
}

void EndSession(std::vector<SBenchSide>* sides) {
  for (SBenchSide& s : *sides) {
    if (!s.m_Peer) continue;
    s.m_Peer->Close(0);
    s.m_Peer->Release();
  }
}

struct SUdpPair {
  int m_A = -1, m_B = -1;
  sockaddr_in m_AddrA{}, m_AddrB{};
  bool Open() {
    for (int* s : {&m_A, &m_B}) {
      *s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      if (*s < 0) return false;
    }
    for (auto [s, addr] : {std::pair<int, sockaddr_in*>{m_A, &m_AddrA}, {m_B, &m_AddrB}}) {
      addr->sin_family = AF_INET;
      addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(s, reinterpret_cast<sockaddr*>(addr), sizeof *addr) != 0) return false;
      socklen_t n = sizeof *addr;
      getsockname(s, reinterpret_cast<sockaddr*>(addr), &n);
    }
    return true;
  }
  ~SUdpPair() {
    if (m_A >= 0) close(m_A);
    if (m_B >= 0) close(m_B);
  }
  // One byte there and back, both sides polling as the layer's peers do.
  void Echo() {
    char byte = 1;
    sendto(m_A, &byte, 1, 0, reinterpret_cast<sockaddr*>(&m_AddrB), sizeof m_AddrB);
    sockaddr_in from{};
    socklen_t n = sizeof from;
    while (recvfrom(m_B, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &n) != 1) {}
    sendto(m_B, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), n);
    while (recvfrom(m_A, &byte, 1, 0, nullptr, nullptr) != 1) {}
  }
};

// A session of a host and joiners beside a raw UDP pair, ended when it goes.
struct SBenchSession {
  std::vector<SBenchSide> m_Sides;
  SUdpPair m_Udp;
  // False, with the benchmark skipped, when the session or the sockets failed.
  bool Start(benchmark::State& state, int joiners) {
    if (StartSession(&m_Sides, joiners) && m_Udp.Open()) return true;
    state.SkipWithError("no session on loopback");
    return false;
  }
  ~SBenchSession() { EndSession(&m_Sides); }
};

void BM_PingRoundTripBesideUdpEcho(benchmark::State& state) {
  SBenchSession session;
  if (!session.Start(state, 1)) return;
  SBenchSide& joiner = session.m_Sides[1];
  double pingSeconds = 0, echoSeconds = 0;
  BYTE ping = 0;
  DPN_BUFFER_DESC buffer{1, &ping};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const int before = joiner.m_Completions;
    DPNHANDLE handle = 0;
    joiner.m_Peer->SendTo(DPNID_ALL_PLAYERS_GROUP, &buffer, 1, 0, nullptr, &handle,
                          DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_COMPLETEONPROCESS);
    while (joiner.m_Completions == before) PlatNetService();
    pingSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    session.m_Udp.Echo();
    echoSeconds += Seconds(start);
  }
  ReportBaselineRatio(state, pingSeconds, echoSeconds, "echo_us", 1e6);
  state.counters["limit"] = 2.0;
}
BENCHMARK(BM_PingRoundTripBesideUdpEcho)->UseRealTime();

void BM_IdleHostWithSevenJoinersBesideEmptyReceives(benchmark::State& state) {
  SBenchSession session;
  if (!session.Start(state, 0)) return;
  // The joiners are raw clients, which the layer's servicing leaves alone:
  // only the host's pass is measured.
  DWORD port = 0;
  HostPort(session.m_Sides[0].m_Peer, &port);
  std::vector<SPlatNetRawClient*> joiners;
  for (int i = 0; i < 7; ++i) {
    joiners.push_back(PlatTestNetConnect(static_cast<int>(port), k_BenchApp, TRUE, 3000));
    if (!joiners.back() || PlatTestNetResult(joiners.back()) != DPN_OK) {
      state.SkipWithError("a joiner was not accepted");
      break;
    }
  }
  for (int i = 0; i < 100; ++i) PlatNetService();
  if (session.m_Sides[0].m_Players != 8) state.SkipWithError("the host does not hold 8 players");
  double serviceSeconds = 0, receiveSeconds = 0;
  char byte = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    PlatNetService();
    serviceSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(recv(session.m_Udp.m_A, &byte, 1, 0));
    benchmark::DoNotOptimize(recv(session.m_Udp.m_B, &byte, 1, 0));
    receiveSeconds += Seconds(start);
  }
  ReportBaselineRatio(state, serviceSeconds, receiveSeconds, "receives_us", 1e6);
  state.counters["limit"] = 3.0;
  for (SPlatNetRawClient* j : joiners) PlatTestNetClose(j);
}
BENCHMARK(BM_IdleHostWithSevenJoinersBesideEmptyReceives)->UseRealTime();

}  // namespace
