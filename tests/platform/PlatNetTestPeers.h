// Peers of one process on loopback for the network layer's tests: each side
// records what its handler was told.
#pragma once

#include <dplay8.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PlatNet.h"

// The records only grow as messages come in, unless a test clears one. Handler takes no lock, so a
// test may read them only while no callback can be running on another thread.
struct SNetTestSide {
  IDirectPlay8Peer* m_Peer = nullptr;
  std::vector<DPNID> m_Created;
  std::vector<DPNID> m_Destroyed;
  // Filled together with m_Destroyed, so equal indexes belong to the same player.
  std::vector<DWORD> m_Reasons;  // of each destruction
  struct SReceived {
    DPNID m_Sender;
    std::string m_Data;
  };
  std::vector<SReceived> m_Received;
  struct SCompleted {
    DPNHANDLE m_Handle;
    HRESULT m_Result;
    DWORD m_Time;
  };
  std::vector<SCompleted> m_Completed;
  std::vector<HRESULT> m_Terminated;
  struct SFound {
    std::string m_Name;
    GUID m_Instance;
    std::string m_Url;
    DWORD m_Players;
    DWORD m_MaxPlayers;
    DWORD m_GameBuild;
  };
  std::vector<SFound> m_Found;
  int m_Queries = 0;
  int m_Indications = 0;
  // Set by a test to end a host search at its first answer.
  bool m_AbortOnAnswer = false;
  // What Handler replies to a peer asking to join; anything but DPN_OK turns it away.
  HRESULT m_IndicateResult = DPN_OK;

  // The context is the side that was passed to Initialize, so it must outlive the peer. Contents
  // are copied out, because the message belongs to the caller and may be gone after the return.
  static HRESULT WINAPI Handler(PVOID context, DWORD id, PVOID message) {
    SNetTestSide* side = static_cast<SNetTestSide*>(context);
    switch (id) {
      case DPN_MSGID_CREATE_PLAYER:
        side->m_Created.push_back(static_cast<DPNMSG_CREATE_PLAYER*>(message)->dpnidPlayer);
        break;
      case DPN_MSGID_DESTROY_PLAYER:
        side->m_Destroyed.push_back(static_cast<DPNMSG_DESTROY_PLAYER*>(message)->dpnidPlayer);
        side->m_Reasons.push_back(static_cast<DPNMSG_DESTROY_PLAYER*>(message)->dwReason);
        break;
      case DPN_MSGID_RECEIVE: {
        auto* m = static_cast<DPNMSG_RECEIVE*>(message);
        // Built from pointer and length, so zero bytes within the data are kept.
        side->m_Received.push_back(
            {m->dpnidSender, std::string(reinterpret_cast<const char*>(m->pReceiveData), m->dwReceiveDataSize)});
        break;
      }
      case DPN_MSGID_SEND_COMPLETE: {
        auto* m = static_cast<DPNMSG_SEND_COMPLETE*>(message);
        side->m_Completed.push_back({m->hAsyncOp, m->hResultCode, m->dwSendTime});
        break;
      }
      case DPN_MSGID_TERMINATE_SESSION:
        side->m_Terminated.push_back(static_cast<DPNMSG_TERMINATE_SESSION*>(message)->hResultCode);
        break;
      case DPN_MSGID_ENUM_HOSTS_QUERY: ++side->m_Queries; break;
      case DPN_MSGID_INDICATE_CONNECT: ++side->m_Indications; return side->m_IndicateResult;
      case DPN_MSGID_ENUM_HOSTS_RESPONSE: {
        auto* m = static_cast<DPNMSG_ENUM_HOSTS_RESPONSE*>(message);
        SFound f{};
        // Accepts a missing name, which leaves m_Name empty, and cuts each character to one byte.
        for (const WCHAR* c = m->pApplicationDescription->pwszSessionName; c && *c; ++c)
          f.m_Name += static_cast<char>(*c);
        f.m_Instance = m->pApplicationDescription->guidInstance;
        f.m_Players = m->pApplicationDescription->dwCurrentPlayers;
        f.m_MaxPlayers = m->pApplicationDescription->dwMaxPlayers;
        if (m->pApplicationDescription->dwApplicationReservedDataSize >= 4) {
          const BYTE* b = static_cast<const BYTE*>(m->pApplicationDescription->pvApplicationReservedData);
          // Lowest byte first: 0x34, 0x12, 0, 0 gives 0x1234. The top byte is cast before the
          // shift because 0x80 or more would not fit a signed int.
          f.m_GameBuild = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
        }
        char url[256];
        DWORD length = sizeof url;
        // If the address does not fit the 256 bytes or the call fails, m_Url stays empty.
        if (SUCCEEDED(m->pAddressSender->GetURLA(url, &length))) f.m_Url = url;
        side->m_Found.push_back(f);
        return side->m_AbortOnAnswer ? DPNERR_ABORTED : DPN_OK;
      }
      default: break;
    }
    return DPN_OK;
  }
};

// Ports of this process's own: parallel test processes must not meet.
inline DWORD NetTestDiscoveryPort() { return 20000 + static_cast<DWORD>(getpid()) % 40000; }

// An application id of this process's own, so hosts of other test
// processes sharing a discovery port never answer it.
inline GUID NetTestApplication(BYTE variant = 0) {
  // The process id fills Data4[2] to [5], lowest byte first, and the variant sits in [7].
  // Different variants thus give one process several distinct applications.
  GUID g{0x6F725661, 0x6C65, 0x5465, {0x73, 0x74, 0, 0, 0, 0, 0, variant}};
  const DWORD pid = static_cast<DWORD>(getpid());
  g.Data4[2] = static_cast<BYTE>(pid);
  g.Data4[3] = static_cast<BYTE>(pid >> 8);
  g.Data4[4] = static_cast<BYTE>(pid >> 16);
  g.Data4[5] = static_cast<BYTE>(pid >> 24);
  return g;
}

// Services every peer of the process until the condition holds or the real
// clock passes the limit; whether it held.
inline bool ServiceUntil(const std::function<bool()>& done, int limitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The condition is tested before the clock, so one that already holds returns without any
  // servicing. A condition that is always false simply services the peers for the whole limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PlatNetService();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
