// The fixture of the network module's tests: a main ini whose [Network] keeps
// every datagram on loopback at this process's own ports, the module started
// (NetworkInit), and stand-in peers made through the same layer that play the
// other side of a session in the same process. Everything is serviced by pump
// turns, as in the game; waits use the real clock with a generous limit.
#pragma once

#include <gtest/gtest.h>

#include <dplay8.h>
#include <objbase.h>
#include <unistd.h>
#include <winuser.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "GameSys.h"
#include "KelIni.h"
#include "KelRandom.h"
#include "MenuAction.h"
#include "MenuValues.h"
#include "Mot3dInit.h"
#include "NetPingChat.h"
#include "Network.h"
#include "TestDir.h"

// Ports of this process below the system's ephemeral range, so parallel test
// programs do not meet: three game ports and a discovery port.
inline int NetTestPortBase() { return 20000 + static_cast<int>(getpid() % 3000) * 4; }

// One pump turn services every live peer of the process.
inline void PumpTurn() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}

// Turns until done() holds or limitMs of the real clock passed; done() at the end.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done() && std::chrono::steady_clock::now() < end) {
    PumpTurn();
    usleep(200);
  }
  return done();
}

inline std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

// The other side of a session: a peer of the same layer with a handler that
// records what it gets, and the module's state when its players came.
class CStandInPeer {
 public:
  CStandInPeer() {
    HRESULT hr = CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                  reinterpret_cast<void**>(&m_Peer));
    EXPECT_EQ(hr, DPN_OK);
    if (m_Peer) { EXPECT_EQ(m_Peer->Initialize(this, Handler, 0), DPN_OK); }
  }
  ~CStandInPeer() {
    if (!m_Peer) return;
    m_Peer->Close(0);
    m_Peer->Release();
  }
  CStandInPeer(const CStandInPeer&) = delete;
  CStandInPeer& operator=(const CStandInPeer&) = delete;

  // Hosts this program's session called name on 127.0.0.1:port; the answers
  // carry build, and maxPlayers as the description's limit.
  HRESULT Host(int port, const char* name, DWORD build = 0, DWORD maxPlayers = 0) {
    IDirectPlay8Address* device = Address(nullptr, port);
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidApplication = k_NetApplicationId;
    desc.dwMaxPlayers = maxPlayers;
    WCHAR wide[128] = {};
    for (size_t i = 0; name[i] && i < 127; ++i) wide[i] = static_cast<BYTE>(name[i]);
    desc.pwszSessionName = wide;
    BYTE reserved[4] = {BYTE(build), BYTE(build >> 8), BYTE(build >> 16), BYTE(build >> 24)};
    desc.pvApplicationReservedData = reserved;
    desc.dwApplicationReservedDataSize = sizeof reserved;
    const HRESULT hr = m_Peer->Host(&desc, &device, 1, nullptr, nullptr, nullptr, 0);
    device->Release();
    return hr;
  }
  // Joins the session hosted on 127.0.0.1:port.
  HRESULT Join(int port, const GUID& application = k_NetApplicationId) {
    IDirectPlay8Address* host = Address("127.0.0.1", port);
    IDirectPlay8Address* device = Address(nullptr, -1);
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidApplication = application;
    const HRESULT hr =
        m_Peer->Connect(&desc, host, device, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, DPNCONNECT_SYNC);
    host->Release();
    device->Release();
    return hr;
  }
  HRESULT Send(const std::vector<BYTE>& bytes, DWORD flags = DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK) {
    DPN_BUFFER_DESC buffer{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
    DPNHANDLE handle = 0;
    return m_Peer->SendTo(DPNID_ALL_PLAYERS_GROUP, &buffer, 1, 0, nullptr, &handle, flags);
  }
  void Leave() { m_Peer->Close(0); }

  IDirectPlay8Peer* m_Peer = nullptr;
  std::vector<std::vector<BYTE>> m_Received;
  std::vector<DPNID> m_Players;
  int m_StateAtCreate = -99;
  int m_Completions = 0;
  HRESULT m_Ended = DPN_OK;

 private:
  static IDirectPlay8Address* Address(const char* host, int port) {
    IDirectPlay8Address* address = nullptr;
    CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                     reinterpret_cast<void**>(&address));
    address->SetSP(&CLSID_DP8SP_TCPIP);
    if (host) {
      WCHAR wide[32] = {};
      for (size_t i = 0; host[i]; ++i) wide[i] = static_cast<BYTE>(host[i]);
      address->AddComponent(DPNA_KEY_HOSTNAME, wide, static_cast<DWORD>((std::strlen(host) + 1) * sizeof(WCHAR)),
                            DPNA_DATATYPE_STRING);
    }
    if (port >= 0) {
      const DWORD value = static_cast<DWORD>(port);
      address->AddComponent(DPNA_KEY_PORT, &value, sizeof value, DPNA_DATATYPE_DWORD);
    }
    return address;
  }
  static HRESULT WINAPI Handler(PVOID context, DWORD type, PVOID message) {
    CStandInPeer* self = static_cast<CStandInPeer*>(context);
    switch (type) {
      case DPN_MSGID_CREATE_PLAYER:
        self->m_Players.push_back(static_cast<DPNMSG_CREATE_PLAYER*>(message)->dpnidPlayer);
        self->m_StateAtCreate = g_NetState;
        break;
      case DPN_MSGID_RECEIVE: {
        const DPNMSG_RECEIVE* receive = static_cast<DPNMSG_RECEIVE*>(message);
        self->m_Received.emplace_back(receive->pReceiveData, receive->pReceiveData + receive->dwReceiveDataSize);
        break;
      }
      case DPN_MSGID_SEND_COMPLETE: ++self->m_Completions; break;
      case DPN_MSGID_TERMINATE_SESSION:
        self->m_Ended = static_cast<DPNMSG_TERMINATE_SESSION*>(message)->hResultCode;
        break;
      default: break;
    }
    return DPN_OK;
  }
};

class CNetTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    m_Port = NetTestPortBase();
    m_DiscoveryPort = m_Port + 3;
    WriteFile("Orvale.Ini",
              "[Network]\r\nBroadcastAddress = 127.255.255.255\r\nDiscoveryPort = " + std::to_string(m_DiscoveryPort) +
                  "\r\nTimeOutScale = 1.0\r\n[Intern]\r\nGameBuild = 77\r\n");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(16, 64);
    g_NetworkPort = -1;
    CreateValuePools(32, 32);
    if (m_StartNetwork) {
      const std::string log = Capture([] { NetworkInit(); });
      ASSERT_EQ(g_NetProviderCount, 1) << log;
    }
  }
  void TearDown() override {
    Capture([] { ShutdownNetwork(); });
    g_NetState = NET_NOT_STARTED;
    g_NetworkPort = -1;
    g_NetSendCounter = 0;
    g_NetStartDelay = 0;
    g_MaxChatLines = 0;
    std::memset(g_ChatRecords, 0, sizeof g_ChatRecords);
    ResetNetworkState();
    g_PingPending = 0;
    FreeValuePools();
    delete g_MainIni;
    g_MainIni = nullptr;
    CTestDir::TearDown();
  }

  // What fn printed.
  static std::string Capture(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }
  // A menu action whose value is [Out] Value and whose parameters refer to
  // [Out] P0, P1, ... (refs[i] true) or are the numbers given.
  SMenuAction* Action(const std::vector<float>& numbers, const std::vector<bool>& refs,
                      const std::vector<const char*>& texts = {}) {
    CCfg* cfg = NewCfg(static_cast<int>(numbers.size() + texts.size()));
    g_MainIni->SetNumber("Out", "Value", -99);
    cfg->m_Entry = g_MainIni->FindEntry("Out", "Value");
    static const char* const k_Keys[] = {"P0", "P1", "P2", "P3", "P4", "P5"};
    for (size_t i = 0; i < numbers.size(); ++i) {
      CParam* param = cfg->GetParam(static_cast<int>(i));
      if (i < refs.size() && refs[i]) {
        g_MainIni->SetNumber("Out", k_Keys[i], -99);
        CCfg* target = NewCfg(0);
        target->m_Entry = g_MainIni->FindEntry("Out", k_Keys[i]);
        param->m_Type = PARAM_REFERENCE;
        param->m_Value.m_Cfg = target;
      } else {
        param->m_Value.m_Number = numbers[i];
      }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      CParam* param = cfg->GetParam(static_cast<int>(numbers.size() + i));
      param->m_Type = PARAM_TEXT;
      param->m_Value.m_Text = texts[i];
    }
    m_Actions.push_back({});
    m_Actions.back().m_Value = cfg;
    return &m_Actions.back();
  }
  double Out(const char* key) { return g_MainIni->GetDouble("Out", key, -1000); }

  // Hosts the module's session on the first free of its game ports.
  int HostHere(int mode = 1) {
    g_NetworkPort = m_Port;
    int result = 0;
    m_Log += Capture([&] { result = HostSession("Here", 0, mode, 0, 0); });
    return result;
  }
  // Finds and joins the stand-in's session at port.
  HRESULT JoinThere(int port) {
    HRESULT hr = E_FAIL;
    m_Log += Capture([&] {
      g_NetworkPort = -1;
      const std::string host = "127.0.0.1:" + std::to_string(port);
      if (EnumSessions(host.c_str(), 0, -1) == 1) hr = JoinSession(0);
    });
    return hr;
  }

  bool m_StartNetwork = true;
  int m_Port = 0;
  int m_DiscoveryPort = 0;
  std::string m_Log;
  std::deque<SMenuAction> m_Actions;
};
