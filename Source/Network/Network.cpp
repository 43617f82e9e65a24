// The sessions are a star the layer keeps: a send to all players reaches
// everyone through the host. This module only sees players come and go, host
// answers arrive and messages land in NetMessageHandler. Whatever a peer sends
// is checked against its type's layout before it is used: a start must be
// whole and come from the host, a chat text must end inside its message, and
// names and texts lose their control bytes before they reach ini entries that
// may be saved.
#include "Network.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dplay8.h>
#include <objbase.h>
#include <wininet.h>

#include "Dispx8.h"
#include "GameSys.h"
#include "KelInput.h"
#include "KelRandom.h"
#include "KelString.h"
#include "KelSysInfo.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "NetPingChat.h"

// The 16 bytes "vorquelintabresk" as a GUID: its first three fields little-endian.
const GUID k_NetApplicationId = {0x71726f76, 0x6575, 0x696c, {'n', 't', 'a', 'b', 'r', 'e', 's', 'k'}};
// A record is free when m_InUse is 0. OnCreatePlayer takes the first free one and OnDestroyPlayer
// gives it back, so the order of the records says nothing about the order of joining.
NetPeer g_NetPeers[MAX_NET_PEERS];
// Only the first g_NetSessionCount records are results of the latest search, but records past that
// count may still own a host address from an earlier one.
NetSession g_NetSessions[MAX_NET_SESSIONS];
int g_NetSessionCount = 0;
int g_NetState = NET_NOT_STARTED;
// -1 before NetworkInit and after ShutdownNetwork, 0 when NetworkInit found nothing or failed;
// HostSession refuses to start in both cases.
int g_NetProviderCount = -1;
// Below 0 no port is chosen: BuildNetAddress then leaves the port out of the address, or takes
// DEFAULT_HOST_PORT when its host argument is set.
int g_NetworkPort = -1;
int g_NetHosting = 0;
// A LONG because it is changed with the Interlocked functions, partly outside the lock.
LONG g_NetPlayerCount = 0;
int g_NetStartDelay = 0;
// Shared by all message types. Its low five bits go above the 3-bit type in a message's first
// byte: at count 33 that byte is 1 * 8 + type.
int g_NetSendCounter = 0;

namespace {

// Where a failed release of this file's objects says it happened.
const char* const k_SourceName = "..\\SOURCE\\Network\\Network.cpp";

const char* const k_DefaultSessionName = "Quillon";
const int MAX_URL = 512;
const int DEFAULT_DISCOVERY_PORT = 4322;
const char* const k_DefaultBroadcast = "255.255.255.255";
// Since this counts bytes, the wide buffers hold 128 WCHARs, terminator included.
const int MAX_WIDE_NAME = 256;  // bytes of the wide session name
const int MAX_PORT = 65535;
// DirectPlay answers "still connecting" only for a moment; a layer that keeps
// saying so must not hold the handler for ever.
const int MAX_INFO_TRIES = 64;
// With parameter validation off, DirectPlay does not catch a bad argument, so the calls here must
// pass correct sizes and pointers themselves.
const DWORD INIT_FLAGS = DPNINITIALIZE_DISABLEPARAMVAL;
const DWORD INIT_FLAGS_DX9 = DPNINITIALIZE_DISABLEPARAMVAL | DPNINITIALIZE_HINT_LANSESSION;
// The version code has the major version in its upper 16 bits, so this is the lowest code of
// version 9.
const DWORD DX9_VERSION_CODE = 9 << 16;

// Guards the tables and the state against DirectPlay's own threads, which call NetMessageHandler.
// A critical section may be entered again by the thread that holds it, and the code needs that:
// OnReceive holds it while AddChatLine calls OtherPlayerListed, which takes it too.
CRITICAL_SECTION s_Lock;
int s_LockReady = 0;
int s_OnlyTcpIp = 1;
DWORD s_InitFlags = INIT_FLAGS;
IDirectPlay8Peer* s_Peer = nullptr;
IDirectPlay8Address* s_DeviceAddress = nullptr;
IDirectPlay8Address* s_HostAddress = nullptr;
DPN_SERVICE_PROVIDER_INFO* s_Providers = nullptr;
DPNID s_LocalPlayer = 0;
double s_HostingStart = 0.0;
// Set by EnumSessions before its search and read by OnHostAnswer on the handler's thread to decide
// whether the first answer ends the search.
int s_StopAfterFirst = 0;
int s_SessionsDropped = 0;  // the Info line of this enumeration was given
int s_Closing = 0;          // our own CloseSession ends the session
int s_UnknownWarned = 0;    // malformed messages of players without a record
DPNHANDLE s_SendHandle = 0;

// The [NW_Intern] texts the menus show; only WaitedTime is ever filled.
char s_WaitedTime[32];
char s_AvrWait[32];
char s_MinWait[32];
char s_MaxWait[32];

// Holds the lock for the rest of the enclosing scope, early returns included. Before
// CreateDirectPlay and after ShutdownNetwork there is no critical section, and then it does
// nothing.
class CNetLock {
 public:
  CNetLock() {
    if (s_LockReady) EnterCriticalSection(&s_Lock);
  }
  ~CNetLock() {
    if (s_LockReady) LeaveCriticalSection(&s_Lock);
  }
  // A copy would leave the critical section a second time, so copying is ruled out.
  CNetLock(const CNetLock&) = delete;
  CNetLock& operator=(const CNetLock&) = delete;
};

// Bytes below 0x20 of a peer's text would end up in a saved ini line.
void MaskControlBytes(char* text) {
  // The cast matters: as a signed char an accented letter would be negative, hence below 0x20, and
  // would be masked as well.
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) < 0x20) *text = '?';
}

NetPeer* FindPeer(DPNID id) {
  // m_InUse is tested too, because a freed record keeps its old id until it is used again.
  for (NetPeer& peer : g_NetPeers)
    if (peer.m_InUse && peer.m_Id == id) return &peer;
  return nullptr;
}

// Both callers hold the lock. Clearing the warning flags along with the records lets the next
// session report its first malformed message again.
void ClearPeers() {
  std::memset(g_NetPeers, 0, sizeof g_NetPeers);
  s_LocalPlayer = 0;
  s_UnknownWarned = 0;
}

// The port after a ':' of a host text: decimal 1 to 65535, else -1.
int ParsePort(const char* text) {
  if (!*text) return -1;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good port.
  errno = 0;
  const long port = std::strtol(text, &end, 10);
  if (errno || *end || port < 1 || port > MAX_PORT) return -1;
  // strtol itself accepts leading blanks and a sign, so " 80" and "+80" get this far and are
  // refused here; "80x" was already stopped by the test of *end.
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return -1;
  return static_cast<int>(port);
}

// Fills a DirectPlay address for a provider: the device address (no host)
// or a host's, with its port. The result of the first step that failed.
HRESULT BuildNetAddress(int provider, IDirectPlay8Address** address, const char* hostText, int host) {
  HRESULT hr;
  // An address object is kept between calls and emptied, so that a host name or port of the
  // previous call does not remain in it.
  if (*address) {
    (*address)->Clear();
  } else {
    hr = CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                          reinterpret_cast<void**>(address));
    if (FAILED(hr)) {
      *address = nullptr;
      std::printf("Error: IDirectPlay8Address Object creation failed (code = 0x%X)\n", static_cast<unsigned>(hr));
      return hr;
    }
  }
  const GUID* sp = &CLSID_DP8SP_TCPIP;
  // A provider index past the end means the last one: with two providers, index 5 takes record 1.
  // A negative index, or no provider list, leaves TCP/IP.
  if (!s_OnlyTcpIp && provider >= 0 && s_Providers && g_NetProviderCount > 0)
    sp = &s_Providers[provider < g_NetProviderCount ? provider : g_NetProviderCount - 1].guid;
  hr = (*address)->SetSP(sp);
  if (FAILED(hr)) {
    std::printf("Error: cannot set Service Provider (code = 0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }

  int port = g_NetworkPort;
  char name[MAX_URL] = "";
  // The text "0" stands for no host, just as null and an empty text do.
  if (hostText && std::strcmp(hostText, "0") != 0) Strncpy(name, hostText, sizeof name, 0);
  if (char* colon = std::strchr(name, ':')) {
    *colon = '\0';
    // A port in the text replaces g_NetworkPort. If it is bad, -1 remains: an address that is not
    // for hosting then gets no port, and the name before the colon is still used.
    port = ParsePort(colon + 1);
    if (port < 0) std::printf("Warning: bad port '%s' in host address '%s' (1 to 65535)\n", colon + 1, hostText);
  }
  if (name[0]) {
    WCHAR wide[MAX_WIDE_NAME / sizeof(WCHAR)];
    StrncpyToW(wide, name, sizeof wide);
    DWORD length = 0;
    while (wide[length]) ++length;
    // The component size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
    hr = (*address)->AddComponent(DPNA_KEY_HOSTNAME, wide, (length + 1) * sizeof(WCHAR), DPNA_DATATYPE_STRING);
    if (FAILED(hr)) {
      std::printf("Error: Adding Hostname to HostAddress failed (code = 0x%X)\n", static_cast<unsigned>(hr));
      return hr;
    }
  }
  if (host && port < 1) port = DEFAULT_HOST_PORT;
  // Without this test a port of -1 would be stored as a huge DWORD. Leaving the component out lets
  // DirectPlay choose.
  if (host || port >= 0) {
    const DWORD value = static_cast<DWORD>(port);
    hr = (*address)->AddComponent(DPNA_KEY_PORT, &value, sizeof value, DPNA_DATATYPE_DWORD);
    if (FAILED(hr)) {
      std::printf("Error: Adding Hostname to HostAddress failed (code = 0x%X)\n", static_cast<unsigned>(hr));
      return hr;
    }
  }
  char url[MAX_URL] = "";
  DWORD size = sizeof url;
  // The URL is just for the log, so failing to get it does not fail the address.
  if (FAILED((*address)->GetURLA(url, &size))) url[0] = '\0';
  std::printf("\tAddress built: '%s'\n", url);
  return DPN_OK;
}

// Where searches go and where every host of the machine also answers.
void ApplyDiscoverySettings() {
  const char* broadcast = g_MainIni ? g_MainIni->GetStringPtr("Network", "BroadcastAddress", nullptr) : nullptr;
  const int port = MainInt("Network", "DiscoveryPort", DEFAULT_DISCOVERY_PORT);
  // Runs at creation and again before each hosting and search, so edited ini values take effect
  // without a restart of the network. A refusal is reported and the caller goes on.
  const HRESULT hr =
      DirectPlay8SetDiscovery(broadcast && broadcast[0] ? broadcast : k_DefaultBroadcast, static_cast<DWORD>(port));
  if (FAILED(hr))
    std::printf("Warning: bad [Network] BroadcastAddress '%s' or DiscoveryPort %d (code = %s)\n",
                broadcast ? broadcast : "", port, DPlayErrorName(hr));
}

// Used for the first start and again after CloseSession, since a closed peer must be initialized
// before it can be used again. The flags are kept in s_InitFlags so that both calls agree.
HRESULT InitializePeer() { return s_Peer->Initialize(nullptr, NetMessageHandler, s_InitFlags); }

HRESULT CreateDirectPlay() {
  if (g_MainIni) {
    // The buffers are emptied before the ini gets them. GetSessionStatus later rewrites
    // s_WaitedTime in place, with no further SetString.
    s_WaitedTime[0] = s_AvrWait[0] = s_MinWait[0] = s_MaxWait[0] = '\0';
    g_MainIni->SetString("NW_Intern", "WaitedTime", s_WaitedTime);
    g_MainIni->SetString("NW_Intern", "AvrWait", s_AvrWait);
    g_MainIni->SetString("NW_Intern", "MinWait", s_MinWait);
    g_MainIni->SetString("NW_Intern", "MaxWait", s_MaxWait);
  }
  // The lock must exist before InitializePeer registers the handler, because messages may arrive
  // on other threads from then on.
  if (!s_LockReady) {
    InitializeCriticalSection(&s_Lock);
    s_LockReady = 1;
  }
  s_OnlyTcpIp = MainInt("Network", "OnlyTCPIP", 1);
  ApplyDiscoverySettings();
  HRESULT hr = CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                reinterpret_cast<void**>(&s_Peer));
  if (FAILED(hr)) {
    // The other functions take a null s_Peer as "no network", so a failed creation must leave it
    // null.
    s_Peer = nullptr;
    std::printf("Error: IDirectPlay8Peer Object creation failed (code = 0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  DWORD dxCode = 0;
  GetDirectXVersion(&dxCode, nullptr, 0);
  s_InitFlags = dxCode >= DX9_VERSION_CODE ? INIT_FLAGS_DX9 : INIT_FLAGS;
  hr = InitializePeer();
  if (FAILED(hr)) std::printf("Error: DirectPlay 1st initialization failed ! (code = %s)\n", DPlayErrorName(hr));
  return hr;
}

// The zeroing gives every field not set later a defined value. The application GUID is what ties
// hosting, searching and joining to this game's sessions.
void FillApplicationDesc(DPN_APPLICATION_DESC* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->guidApplication = k_NetApplicationId;
}

// The game build this host advertises, in the answers' reserved data.
BYTE s_HostReserved[4];

void OnCreatePlayer(DPNMSG_CREATE_PLAYER* message) {
  CNetLock lock;
  // Counted before a record is looked for, so a player who finds the table full is still counted,
  // which matches the decrement OnDestroyPlayer makes for every player.
  const LONG count = InterlockedIncrement(&g_NetPlayerCount);
  // The first player is the host itself. When a second or later one arrives, ping figures gathered
  // with the earlier group no longer fit.
  if (count > 1 && g_NetHosting) ResetNetworkState();
  NetPeer* record = nullptr;
  for (NetPeer& peer : g_NetPeers)
    if (!peer.m_InUse) {
      record = &peer;
      break;
    }
  if (!record) {
    std::printf("Warning: too much network peers (Max = %d)\n", MAX_NET_PEERS);
    return;
  }
  // Clears what the previous user of the record left, including its m_Warned flag.
  std::memset(record, 0, sizeof *record);
  record->m_InUse = 1;
  record->m_Id = message->dpnidPlayer;
  message->pvPlayerContext = record;
  if (!s_Peer) return;
  DWORD size = 0;
  // This start value just gets the loop to run its first pass. With no buffer given, the expected
  // answer is DPNERR_BUFFERTOOSMALL together with the size needed.
  HRESULT hr = DPNERR_CONNECTING;
  for (int tries = 0; hr == DPNERR_CONNECTING && tries < MAX_INFO_TRIES; ++tries)
    hr = s_Peer->GetPlayerInfo(message->dpnidPlayer, nullptr, &size, 0);
  if (hr == DPNERR_BUFFERTOOSMALL && size >= sizeof(DPN_PLAYER_INFO)) {
    // The size is larger than the structure when strings follow it, so the block is made from the
    // reported size and not from sizeof.
    DPN_PLAYER_INFO* info = static_cast<DPN_PLAYER_INFO*>(std::calloc(1, size));
    if (info) {
      info->dwSize = sizeof(DPN_PLAYER_INFO);
      if (SUCCEEDED(s_Peer->GetPlayerInfo(message->dpnidPlayer, info, &size, 0))) {
        if (info->dwPlayerFlags & DPNPLAYER_LOCAL) {
          s_LocalPlayer = message->dpnidPlayer;
          record->m_Local = 1;
        }
        // OnReceive accepts a start message just from a player with this flag. If the info could
        // not be read the flag stays 0, and that player's starts are dropped.
        record->m_Host = (info->dwPlayerFlags & DPNPLAYER_HOST) != 0;
      }
      std::free(info);
    }
  }
}

// A joiner the peer table has no room for is refused before it becomes a player.
HRESULT OnIndicateConnect() {
  CNetLock lock;
  for (const NetPeer& peer : g_NetPeers)
    if (!peer.m_InUse) return DPN_OK;
  std::printf("Warning: too much network peers (Max = %d)\n", MAX_NET_PEERS);
  // A result other than DPN_OK makes DirectPlay refuse the connection, so no create-player message
  // follows for this joiner.
  return DPNERR_SESSIONFULL;
}

void OnDestroyPlayer(const DPNMSG_DESTROY_PLAYER* message) {
  InterlockedDecrement(&g_NetPlayerCount);
  CNetLock lock;
  // The rest of the record is left as it is; OnCreatePlayer clears it on the next use. A player
  // that got no record is simply not found.
  if (NetPeer* peer = FindPeer(message->dpnidPlayer)) peer->m_InUse = 0;
}

void OnHostQuery() {
  if (!g_MainIni) return;
  if (g_MainIni->GetInt("NW_Intern", "Connection", 0) != -2)
    g_MainIni->SetNumber("NW_Intern", "HostQueryTime", g_FrameTime);
}

HRESULT OnHostAnswer(const DPNMSG_ENUM_HOSTS_RESPONSE* message) {
  CNetLock lock;
  const DPN_APPLICATION_DESC* desc = message->pApplicationDescription;
  if (!desc) return DPN_OK;
  NetSession* known = nullptr;
  // The instance GUID identifies a session. A host can answer the repeated queries of one search
  // several times, and later answers refresh the latency instead of adding a record.
  for (int i = 0; i < g_NetSessionCount; ++i)
    if (std::memcmp(&g_NetSessions[i].m_Desc.guidInstance, &desc->guidInstance, sizeof(GUID)) == 0)
      known = &g_NetSessions[i];
  if (known) {
    known->m_Latency = message->dwRoundTripLatencyMS;
  } else if (g_NetSessionCount >= MAX_NET_SESSIONS) {
    if (!s_SessionsDropped)
      std::printf("Info: more than %d hosted sessions answered, the others are left out\n", MAX_NET_SESSIONS);
    s_SessionsDropped = 1;
  } else {
    NetSession& session = g_NetSessions[g_NetSessionCount];
    // EnumSessions sets the count to 0 without releasing anything, so an address from an earlier
    // search is given back here, before the memset would lose the pointer.
    if (session.m_HostAddress) ReleaseDispObject(session.m_HostAddress, k_SourceName, __LINE__);
    std::memset(&session, 0, sizeof session);
    // The sender's address belongs to the message, so a copy is needed for JoinSession to use
    // later. If copying fails the count does not move, and the next new session takes this record.
    if (!message->pAddressSender || FAILED(message->pAddressSender->Duplicate(&session.m_HostAddress))) {
      session.m_HostAddress = nullptr;
      return s_StopAfterFirst ? DPNERR_ABORTED : DPN_OK;
    }
    session.m_Latency = message->dwRoundTripLatencyMS;
    // DirectPlay hands back the context EnumSessions gave to EnumHosts, which is its value
    // argument.
    session.m_ServerSlot = static_cast<int>(reinterpret_cast<intptr_t>(message->pvUserContext));
    session.m_Desc = *desc;
    // These pointers lead into the message and are not valid after the handler returns. The name
    // and the reserved bytes are copied below; the others are dropped.
    session.m_Desc.pwszSessionName = nullptr;
    session.m_Desc.pwszPassword = nullptr;
    session.m_Desc.pvReservedData = nullptr;
    session.m_Desc.dwReservedDataSize = 0;
    session.m_Desc.pvApplicationReservedData = nullptr;
    session.m_Desc.dwApplicationReservedDataSize = 0;
    if (desc->pwszSessionName) StrncpyFromW(session.m_Name, desc->pwszSessionName, sizeof session.m_Name, 0);
    MaskControlBytes(session.m_Name);
    DWORD reserved = desc->dwApplicationReservedDataSize;
    if (!desc->pvApplicationReservedData) reserved = 0;
    // The size comes from the peer, so it is limited to the room in m_Reserved before the copy.
    if (reserved > MAX_SESSION_RESERVED) reserved = MAX_SESSION_RESERVED;
    if (reserved) std::memcpy(session.m_Reserved, desc->pvApplicationReservedData, reserved);
    session.m_ReservedSize = reserved;
    // A maximum of 0 means no limit, so such a session is not full. With 8 of 8 players full is 1.
    const int full = desc->dwMaxPlayers != 0 && desc->dwCurrentPlayers >= desc->dwMaxPlayers;
    // Bit 0 of byte 4 is overwritten with this side's own result, whatever the host sent there;
    // the other bits stay. GetHostInfo reads it as "Full".
    session.m_Reserved[4] = static_cast<BYTE>((session.m_Reserved[4] & ~1) | full);
    // Counted last, when the record is complete, since the count is what makes it visible to the
    // other functions.
    ++g_NetSessionCount;
  }
  // Returning the abort code ends a search that wants one answer; EnumSessions then does not treat
  // that code as an error.
  return s_StopAfterFirst ? DPNERR_ABORTED : DPN_OK;
}

// A peer's message that does not hold its type's layout is dropped; each
// player's first one is reported.
void DropMessage(const DPNMSG_RECEIVE* message, const char* why) {
  NetPeer* peer = FindPeer(message->dpnidSender);
  // A sender without a record shares one flag with all other such senders, so a stream of bad
  // messages cannot flood the log.
  int& warned = peer ? peer->m_Warned : s_UnknownWarned;
  if (warned) return;
  warned = 1;
  std::printf("Warning: network message from player 0x%X dropped (%s, %u bytes)\n",
              static_cast<unsigned>(message->dpnidSender), why, static_cast<unsigned>(message->dwReceiveDataSize));
}

void OnReceive(const DPNMSG_RECEIVE* message) {
  const BYTE* data = message->pReceiveData;
  const DWORD size = data ? message->dwReceiveDataSize : 0;
  if (size == 0) return DropMessage(message, "empty");
  // The low three bits are the type. The upper five carry the sender's counter, which is not
  // looked at here.
  switch (data[0] & 7) {
    case NET_MSG_PING:
      // A good ping needs no answer: the sender asked for completion on processing, so returning
      // from the handler is what ends its timing.
      if (size != 1) DropMessage(message, "ping of a wrong size");
      return;
    case NET_MSG_START: {
      if (size != NET_START_SIZE) return DropMessage(message, "start of a wrong size");
      CNetLock lock;
      const NetPeer* peer = FindPeer(message->dpnidSender);
      if (!peer || !peer->m_Host) return DropMessage(message, "start not from the host");
      // Only a joined player starts. After the first start the state is NET_STARTED, so a repeated
      // message cannot reset the delay or the random state.
      if (g_NetState != NET_JOINED) return;
      // The delay and the random state are stored before the state changes, so code that sees
      // NET_STARTED under the lock finds both ready. The delay counts frames, as SendStartGame
      // wrote it.
      g_NetStartDelay = data[1];
      g_GameRandom.FromBytes(data + 2);
      g_NetState = NET_STARTED;
      return;
    }
    case NET_MSG_CHAT: {
      // A chat message is the type byte, the text and its terminator, so two bytes are the least.
      // Finding the zero inside the message keeps the string functions below within the data.
      if (size < 2 || size > NET_MAX_CHAT_SIZE || !std::memchr(data + 1, 0, size - 1))
        return DropMessage(message, "chat text without its end");
      if (g_MaxChatLines < 1) return;
      char text[NET_MAX_CHAT_SIZE];
      // Masking writes into the text, so it works on a copy and not on DirectPlay's buffer. At
      // most NET_MAX_CHAT_SIZE - 1 bytes are copied, which fits.
      std::memcpy(text, data + 1, size - 1);
      MaskControlBytes(text);
      CNetLock lock;
      // Source 1 marks a received line, and send is 0 because the sender has already addressed
      // every player; sending it on would repeat it.
      AddChatLine(text, 1, 0);
      return;
    }
    default: return;  // types no one sends
  }
}

void OnSendComplete(const DPNMSG_SEND_COMPLETE* message) {
  CNetLock lock;
  // Once the game has started or the session is idle, a completion is not taken as a ping sample.
  // That leaves out the start message when the state has already moved on.
  if (g_NetState == NET_HOSTING || g_NetState == NET_HOSTING_DEFAULT_PORT || g_NetState == NET_JOINED)
    UpdatePingStats(message->hResultCode, message->dwSendTime);
}

void OnSessionEnd(const DPNMSG_TERMINATE_SESSION* message) {
  CNetLock lock;
  // CloseSession causes this message itself and does its own clearing, so the handler leaves the
  // state alone in that case.
  if (s_Closing) return;
  g_NetState = NET_IDLE;
  g_NetHosting = 0;
  ClearPeers();
  InterlockedExchange(&g_NetPlayerCount, 0);
  std::printf("\tNetwork session ended (code = %s)\n", DPlayErrorName(message->hResultCode));
}

}  // namespace

int LocalPlayerListed() {
  CNetLock lock;
  // Needs both the id and the local flag, which OnCreatePlayer sets together. After ClearPeers no
  // record is in use and the answer is 0.
  for (const NetPeer& peer : g_NetPeers)
    if (peer.m_InUse && peer.m_Id == s_LocalPlayer && peer.m_Local) return 1;
  return 0;
}

int OtherPlayerListed() {
  CNetLock lock;
  for (const NetPeer& peer : g_NetPeers)
    if (peer.m_InUse && !peer.m_Local) return 1;
  return 0;
}

void SumPacketCounts(DWORD* sent, DWORD* lost) {
  *sent = *lost = 0;
  // The sums are already 0 here, so without a peer the caller still gets defined values.
  if (!s_Peer) return;
  CNetLock lock;
  for (const NetPeer& peer : g_NetPeers) {
    // There is no connection to oneself to ask about. A remote player whose info cannot be read is
    // left out of both sums.
    if (!peer.m_InUse || peer.m_Local) continue;
    DPN_CONNECTION_INFO info{};
    info.dwSize = sizeof info;
    if (FAILED(s_Peer->GetConnectionInfo(peer.m_Id, &info, 0))) continue;
    *sent += info.dwPacketsSentGuaranteed + info.dwPacketsSentNonGuaranteed;
    *lost += info.dwPacketsRetried + info.dwPacketsDropped;
  }
}

HRESULT SendNetMessage(const BYTE* data, DWORD size, DWORD flags) {
  if (!s_Peer) return DPNERR_UNINITIALIZED;
  DPN_BUFFER_DESC buffer;
  buffer.dwBufferSize = size;
  // DirectPlay reads the buffer without changing it. As the callers here do not pass the no-copy
  // flag, the data is copied and may be a local array.
  buffer.pBufferData = const_cast<BYTE*>(data);
  // The time-out of 0 means that a waiting message does not expire. Whether the sender receives
  // its own message depends on the caller's flags.
  return s_Peer->SendTo(DPNID_ALL_PLAYERS_GROUP, &buffer, 1, 0, nullptr, &s_SendHandle, flags);
}

int NetworkInit() {
  // From here on a failure leaves 0 and not -1, which tells "tried and found none" from "not
  // started".
  g_NetProviderCount = 0;
  std::printf("=====> DirectPlay Network init <=====\n");
  // A peer that already exists is kept, so a second call just builds the provider list again.
  if (!s_Peer && FAILED(CreateDirectPlay())) return g_NetProviderCount;
  if (!s_Peer) return g_NetProviderCount;
  const GUID* only = s_OnlyTcpIp ? &CLSID_DP8SP_TCPIP : nullptr;
  DWORD size = 0, count = 0;
  HRESULT hr = s_Peer->EnumServiceProviders(only, nullptr, nullptr, &size, &count, 0);
  // With no buffer given, "too small" is the one useful answer because it comes with the size; any
  // other result, even a success, ends the initialization.
  if (hr != DPNERR_BUFFERTOOSMALL) {
    std::printf("Error: Service Provider buffer size request failed (code = 0x%X)\n", static_cast<unsigned>(hr));
    return g_NetProviderCount;
  }
  std::free(s_Providers);
  // At least one byte is asked for, because calloc may return null for a size of 0 and that would
  // look like a lack of memory.
  s_Providers = static_cast<DPN_SERVICE_PROVIDER_INFO*>(std::calloc(1, size ? size : 1));
  if (!s_Providers) return g_NetProviderCount;
  hr = s_Peer->EnumServiceProviders(only, nullptr, s_Providers, &size, &count, 0);
  if (FAILED(hr)) {
    std::printf("Error: Service Provider enumeration failed (code = 0x%X)\n", static_cast<unsigned>(hr));
    return g_NetProviderCount;
  }
  g_NetProviderCount = static_cast<int>(count);
  std::printf("\tFound %d Service Provider(s) (size required for info = %d bytes)\n", g_NetProviderCount,
              static_cast<int>(size));
  for (int i = 0; i < g_NetProviderCount; ++i) {
    char name[MAX_URL];
    // The names lie in the same block as the records, so s_Providers must be kept as long as a
    // name is in use.
    StrncpyFromW(name, s_Providers[i].pwszName, sizeof name, 0);
    std::printf("\tService Provider %d: %s\n", i, name);
  }
  g_NetState = NET_IDLE;
  return g_NetProviderCount;
}

const WCHAR* NetworkProviderName(int index) {
  if (!s_Providers || index < 0 || index >= g_NetProviderCount) return nullptr;
  // The pointer leads into s_Providers and is valid until the next NetworkInit or ShutdownNetwork
  // frees that block.
  return s_Providers[index].pwszName;
}

// Returns 0 on failure, -1 for mode 0 and 1 for any other mode. Mode 0 also gets its own state,
// NET_HOSTING_DEFAULT_PORT, so code that asks for a hosting state must test both.
int HostSession(const char* name, int provider, int mode, int, int) {
  if (g_NetProviderCount <= 0 || !s_Peer) return 0;
  ApplyDiscoverySettings();
  // Mode 0 asks for an address with a port in it, at worst the default one. In other modes a
  // negative g_NetworkPort leaves the choice to DirectPlay.
  if (FAILED(BuildNetAddress(provider, &s_DeviceAddress, nullptr, mode == 0))) return 0;
  DPN_APPLICATION_DESC desc;
  FillApplicationDesc(&desc);
  char shortName[MAX_SESSION_NAME];
  Strncpy(shortName, name && name[0] ? name : k_DefaultSessionName, sizeof shortName);
  WCHAR wideName[MAX_WIDE_NAME / sizeof(WCHAR)];
  StrncpyToW(wideName, shortName, sizeof wideName);
  desc.pwszSessionName = wideName;
  // The answers carry this host's game build where GetHostInfo reads it.
  const DWORD build = static_cast<DWORD>(MainInt("Intern", "GameBuild", 0));
  // Lowest byte first, so the order does not depend on the machine: build 258 becomes 2, 1, 0, 0,
  // and GetHostInfo puts it together as 2 + 1 * 256.
  for (int i = 0; i < 4; ++i) s_HostReserved[i] = static_cast<BYTE>(build >> (8 * i));
  desc.pvApplicationReservedData = s_HostReserved;
  desc.dwApplicationReservedDataSize = sizeof s_HostReserved;
  const HRESULT hr =
      s_Peer->Host(&desc, &s_DeviceAddress, 1, nullptr, nullptr, nullptr, DPNHOST_OKTOQUERYFORADDRESSING);
  if (FAILED(hr)) {
    std::printf("Error: Hosting failed (code = %s)\n", DPlayErrorName(hr));
    return 0;
  }
  std::printf("\tHosting session started\n");
  g_NetState = NET_HOSTING;
  g_NetHosting = 1;
  ResetGameTimer();
  // Read after ResetGameTimer, so the waiting time in GetSessionStatus is measured from the new
  // timer and not from a value before the reset.
  s_HostingStart = g_FrameTime;
  if (mode == 0) {
    g_NetState = NET_HOSTING_DEFAULT_PORT;
    return -1;
  }
  return 1;
}

void CloseSession() {
  if (!s_Peer) return;
  g_NetState = NET_IDLE;
  // Must be set before TerminateSession, whose message would otherwise make OnSessionEnd report an
  // ended session.
  s_Closing = 1;
  // Ending the session for everyone is the host's right. A joined player's call fails, which is
  // ignored, and that player leaves through Close.
  s_Peer->TerminateSession(nullptr, 0, 0);
  std::printf("\tClose session\n");
  s_Peer->Close(0);
  // Close also drops the handler, so the peer is set up again at once and is ready for the next
  // search or hosting.
  const HRESULT hr = InitializePeer();
  if (FAILED(hr)) std::printf("Error: DirectPlay re-initialization failed ! (code = %s)\n", DPlayErrorName(hr));
  s_Closing = 0;
  // Set outright, as the destroy messages during closing may not have brought the count to 0.
  InterlockedExchange(&g_NetPlayerCount, 0);
  g_NetHosting = 0;
  // The lock is taken this late because Close waits for running handlers, and those may themselves
  // be waiting for the lock; holding it during Close could block both sides.
  CNetLock lock;
  ClearPeers();
}

int GetSessionStatus() {
  CNetLock lock;
  if (g_NetHosting) {
    const double elapsed = (g_FrameTime - s_HostingStart) / 1000.0;
    // A start time later than the frame time counts as 0 seconds.
    const int seconds = elapsed > 0.0 ? static_cast<int>(elapsed) : 0;
    // For example, 3725 seconds give "1:02:05". The text changes just while hosting, so the last
    // waiting time remains after the session ends.
    std::snprintf(s_WaitedTime, sizeof s_WaitedTime, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return g_NetState;
}

int EnumSessions(const char* host, int provider, int value) {
  {
    CNetLock lock;
    // Forgets the old results but keeps their addresses; OnHostAnswer releases each one when it
    // fills the record again, and ShutdownNetwork releases the rest.
    g_NetSessionCount = 0;
    s_SessionsDropped = 0;
  }
  const int someHost = host && host[0] && std::strcmp(host, "0") != 0;
  // A host name with a port, from the text or from g_NetworkPort, can mean one session, so its
  // first answer is enough. A name without a port may cover several sessions, and the search runs
  // its full time.
  s_StopAfterFirst = someHost && (g_NetworkPort >= 0 || std::strchr(host, ':'));
  if (!s_Peer) return 0;
  ApplyDiscoverySettings();
  if (FAILED(BuildNetAddress(provider, &s_DeviceAddress, nullptr, 0))) return g_NetSessionCount;
  if (FAILED(BuildNetAddress(provider, &s_HostAddress, host, 0))) return g_NetSessionCount;
  DPN_APPLICATION_DESC desc;
  FillApplicationDesc(&desc);
  DPN_SP_CAPS caps{};
  caps.dwSize = sizeof caps;
  // 0 leaves the time-out to DirectPlay if the capabilities cannot be read. Otherwise it is a
  // multiple of the retry interval: with an interval of 1000 ms and the default scale of 3, the
  // search lasts 3000 ms.
  DWORD timeOut = 0;
  if (SUCCEEDED(s_Peer->GetSPCaps(&CLSID_DP8SP_TCPIP, &caps, 0)))
    timeOut = static_cast<DWORD>(MainDouble("Network", "TimeOutScale", 3.0) * caps.dwDefaultEnumRetryInterval);
  // The call blocks until the search ends, while OnHostAnswer fills the table on other threads. It
  // must therefore run without the lock, or the answers would wait for a lock held by this call.
  const HRESULT hr =
      s_Peer->EnumHosts(&desc, s_HostAddress, s_DeviceAddress, nullptr, 0, 0, 0, timeOut,
                        reinterpret_cast<void*>(static_cast<intptr_t>(value)), nullptr, DPNENUMHOSTS_SYNC);
  // Stopping at the first answer is how a search aimed at one host ends.
  if (FAILED(hr) && !(s_StopAfterFirst && (hr == DPNERR_USERCANCEL || hr == DPNERR_ABORTED))) {
    std::printf("Error: Host enumeration failed (code = %s)\n", DPlayErrorName(hr));
    return g_NetSessionCount;
  }
  CNetLock lock;
  for (int i = 0; i < g_NetSessionCount; ++i) {
    char url[MAX_URL] = "";
    DWORD size = sizeof url;
    if (g_NetSessions[i].m_HostAddress && SUCCEEDED(g_NetSessions[i].m_HostAddress->GetURLA(url, &size)))
      std::printf("\tHosted Session %d: '%s', at '%s'\n", i, g_NetSessions[i].m_Name, url);
  }
  return g_NetSessionCount;
}

// The pointer leads into the session table, and the lock is released on return, so the text can
// change when a later search fills that record again.
const char* SessionName(int index) {
  CNetLock lock;
  return index >= 0 && index < g_NetSessionCount ? g_NetSessions[index].m_Name : nullptr;
}

HRESULT JoinSession(int index) {
  if (!s_Peer) return E_FAIL;
  IDirectPlay8Address* hostAddress;
  {
    CNetLock lock;
    if (g_NetSessionCount <= 0) return E_FAIL;
    // An index out of range is moved to the nearest session: with three sessions, -1 joins 0 and 9
    // joins 2. An empty table has already returned E_FAIL.
    if (index < 0) index = 0;
    if (index > g_NetSessionCount - 1) index = g_NetSessionCount - 1;
    std::printf("\tTrying to connect to host '%s'\n", g_NetSessions[index].m_Name);
    // Borrowed from the table without a reference of its own, so no new search may replace the
    // record before Connect returns.
    hostAddress = g_NetSessions[index].m_HostAddress;
    g_NetState = NET_CONNECTING;
  }
  // The screen shows the current menu while the connection is made.
  if (!g_InFrame && g_EngineState == 1 && g_GameSys) g_GameSys->Frame(0);
  // Done before Connect, so samples of an earlier session do not count in the new one's average or
  // delay.
  ResetNetworkState();
  DPN_APPLICATION_DESC desc;
  FillApplicationDesc(&desc);
  // Blocks until the connection is made or refused. The lock was given back first, because the
  // create-player messages of this connection need it in OnCreatePlayer.
  const HRESULT hr = s_Peer->Connect(&desc, hostAddress, s_DeviceAddress, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, DPNCONNECT_SYNC | DPNCONNECT_OKTOQUERYFORADDRESSING);
  CNetLock lock;
  if (FAILED(hr)) {
    g_NetState = NET_IDLE;
    std::printf("Error: connection to host '%s' failed (code = %s)\n", g_NetSessions[index].m_Name, DPlayErrorName(hr));
  } else {
    // OnReceive ignores a start until this state is set, so it is set as soon as the connection
    // stands.
    g_NetState = NET_JOINED;
  }
  return hr;
}

HRESULT SendStartGame(int lag) {
  CNetLock lock;
  const double wanted = lag < 0 ? g_DelayEstimate : lag;
  // Rounds milliseconds to the nearest whole frame: a delay of 100 with a step of 40 gives 2.5 +
  // 0.5, so 3 frames.
  int frames = static_cast<int>(wanted / g_StepLength + 0.5);
  // Limited before use, because the count travels in one byte and the sender must wait just as
  // long as the others.
  if (frames > MAX_START_DELAY) frames = MAX_START_DELAY;
  if (frames < 0) frames = 0;
  g_NetStartDelay = frames;
  BYTE message[NET_START_SIZE];
  message[0] = static_cast<BYTE>((g_NetSendCounter & 31) * 8 + NET_MSG_START);
  ++g_NetSendCounter;
  message[1] = static_cast<BYTE>(frames);
  // The receivers load these bytes into their own g_GameRandom, so all players go on from the same
  // random state.
  g_GameRandom.ToBytes(message + 2);
  // Synchronous and completed on processing: the call returns after the other players have handled
  // the start, and only then does this side go to NET_STARTED.
  const HRESULT hr = SendNetMessage(message, sizeof message,
                                    DPNSEND_SYNC | DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_COMPLETEONPROCESS);
  if (FAILED(hr)) {
    std::printf("Error: can't send Network message (code = %s)\n", DPlayErrorName(hr));
    g_NetState = NET_SEND_ERROR;
  } else {
    g_NetState = NET_STARTED;
  }
  return hr;
}

void GetHostInfo(SMenuAction* action) {
  const int index = ActionParamCount(action) > 0 ? ActionParamInteger(action, 0) : 0;
  const char* section = ActionParamText(action, 1);
  if (!g_MainIni) return;
  CNetLock lock;
  if (index >= 0 && index < g_NetSessionCount) {
    const BYTE* reserved = g_NetSessions[index].m_Reserved;
    // The cast on the top byte keeps a value of 128 or more from being shifted into the sign bit
    // of an int.
    const DWORD build = reserved[0] | reserved[1] << 8 | reserved[2] << 16 | static_cast<DWORD>(reserved[3]) << 24;
    g_MainIni->SetNumber(section, "GameBuild", build);
    g_MainIni->SetNumber(section, "Full", reserved[4] & 1);
  } else {
    // -1 tells the menu that there is no such session; "Full" keeps its former value.
    g_MainIni->SetNumber(section, "GameBuild", -1);
  }
}

int ResetServerList(CParam* param, int) {
  SetReferencedNumber(param, 0.0f);
  return -1;
}

void RefreshServerSlots(int, int, CParam*) {}

void GetServerInfo(const char* section, int row, int) {
  if (row != -1 && g_MainIni && section) g_MainIni->SetNumber(section, "SvMaxPing", -1);
}

int ConnectionTest(const char*, int) { return -1; }

void ShutdownNetwork() {
  // Comes first, so the session and its handlers have ended before the tables and objects are
  // taken apart.
  CloseSession();
  {
    CNetLock lock;
    // Goes through the whole table and not just the counted part, since records past the count can
    // still hold addresses of an earlier, longer search.
    for (NetSession& session : g_NetSessions)
      if (session.m_HostAddress) ReleaseDispObject(session.m_HostAddress, k_SourceName, __LINE__);
    g_NetSessionCount = 0;
  }
  s_StopAfterFirst = 0;
  g_NetProviderCount = -1;
  ReleaseDispObject(s_HostAddress, k_SourceName, __LINE__);
  ReleaseDispObject(s_DeviceAddress, k_SourceName, __LINE__);
  ReleaseDispObject(s_Peer, k_SourceName, __LINE__);
  std::free(s_Providers);
  s_Providers = nullptr;
  if (s_LockReady) {
    // Cleared before the section is deleted, so a later CNetLock does nothing instead of entering
    // a deleted section. The peer is already released, so no handler can be inside.
    s_LockReady = 0;
    DeleteCriticalSection(&s_Lock);
  }
}

int ReportInternetConnection(DWORD flags, int connected) {
  // Both formats take the same five texts, and a flag that is not set adds an empty one. With no
  // flags at all the line ends in " no info".
  std::printf(connected ? "\tConnected to Internet :%s%s%s%s%s\n" : "\tNot Connected to Internet:%s%s%s%s%s\n",
              flags & INTERNET_CONNECTION_MODEM ? " INTERNET_CONNECTION_MODEM" : "",
              flags & INTERNET_CONNECTION_LAN ? " INTERNET_CONNECTION_LAN" : "",
              flags & INTERNET_CONNECTION_PROXY ? " INTERNET_CONNECTION_PROXY" : "",
              flags & INTERNET_CONNECTION_MODEM_BUSY ? " INTERNET_CONNECTION_MODEM_BUSY" : "", flags ? "" : " no info");
  return connected;
}

const char* DPlayErrorName(HRESULT code) {
  static const struct {
    HRESULT m_Code;
    const char* m_Name;
  } k_Names[] = {
      {DPNSUCCESS_PENDING, "DPNERR_PENDING"},
      {DPNERR_UNSUPPORTED, "DPNERR_UNSUPPORTED"},
      {DPNERR_NOINTERFACE, "DPNERR_NOINTERFACE"},
      {DPNERR_INVALIDPOINTER, "DPNERR_INVALIDPOINTER"},
      {DPNERR_GENERIC, "DPNERR_GENERIC"},
      {DPNERR_OUTOFMEMORY, "DPNERR_OUTOFMEMORY"},
      {DPNERR_INVALIDPARAM, "DPNERR_INVALIDPARAM"},
      {DPNERR_ABORTED, "DPNERR_ABORTED"},
      {DPNERR_ADDRESSING, "DPNERR_ADDRESSING"},
      {DPNERR_ALREADYCLOSING, "DPNERR_ALREADYCLOSING"},
      {DPNERR_ALREADYCONNECTED, "DPNERR_ALREADYCONNECTED"},
      {DPNERR_ALREADYDISCONNECTING, "DPNERR_ALREADYDISCONNECTING"},
      {DPNERR_ALREADYINITIALIZED, "DPNERR_ALREADYINITIALIZED"},
      {DPNERR_BUFFERTOOSMALL, "DPNERR_BUFFERTOOSMALL"},
      {DPNERR_CANNOTCANCEL, "DPNERR_CANNOTCANCEL"},
      {DPNERR_CANTCREATEGROUP, "DPNERR_CANTCREATEGROUP"},
      {DPNERR_CANTCREATEPLAYER, "DPNERR_CANTCREATEPLAYER"},
      {DPNERR_CANTLAUNCHAPPLICATION, "DPNERR_CANTLAUNCHAPPLICATION"},
      {DPNERR_CONNECTING, "DPNERR_CONNECTING"},
      {DPNERR_CONNECTIONLOST, "DPNERR_CONNECTIONLOST"},
      {DPNERR_DATATOOLARGE, "DPNERR_DATATOOLARGE"},
      {DPNERR_DOESNOTEXIST, "DPNERR_DOESNOTEXIST"},
      {DPNERR_ENUMQUERYTOOLARGE, "DPNERR_ENUMQUERYTOOLARGE"},
      {DPNERR_ENUMRESPONSETOOLARGE, "DPNERR_ENUMRESPONSETOOLARGE"},
      {DPNERR_EXCEPTION, "DPNERR_EXCEPTION"},
      {DPNERR_GROUPNOTEMPTY, "DPNERR_GROUPNOTEMPTY"},
      {DPNERR_HOSTREJECTEDCONNECTION, "DPNERR_HOSTREJECTEDCONNECTION"},
      {DPNERR_HOSTTERMINATEDSESSION, "DPNERR_HOSTTERMINATEDSESSION"},
      {DPNERR_INCOMPLETEADDRESS, "DPNERR_INCOMPLETEADDRESS"},
      {DPNERR_INVALIDADDRESSFORMAT, "DPNERR_INVALIDADDRESSFORMAT"},
      {DPNERR_INVALIDAPPLICATION, "DPNERR_INVALIDAPPLICATION"},
      {DPNERR_INVALIDCOMMAND, "DPNERR_INVALIDCOMMAND"},
      {DPNERR_INVALIDDEVICEADDRESS, "DPNERR_INVALIDDEVICEADDRESS"},
      {DPNERR_INVALIDFLAGS, "DPNERR_INVALIDFLAGS"},
      {DPNERR_INVALIDGROUP, "DPNERR_INVALIDGROUP"},
      {DPNERR_INVALIDHANDLE, "DPNERR_INVALIDHANDLE"},
      {DPNERR_INVALIDHOSTADDRESS, "DPNERR_INVALIDHOSTADDRESS"},
      {DPNERR_INVALIDINSTANCE, "DPNERR_INVALIDINSTANCE"},
      {DPNERR_INVALIDINTERFACE, "DPNERR_INVALIDINTERFACE"},
      {DPNERR_INVALIDOBJECT, "DPNERR_INVALIDOBJECT"},
      {DPNERR_INVALIDPASSWORD, "DPNERR_INVALIDPASSWORD"},
      {DPNERR_INVALIDPLAYER, "DPNERR_INVALIDPLAYER"},
      {DPNERR_INVALIDPRIORITY, "DPNERR_INVALIDPRIORITY"},
      {DPNERR_INVALIDSTRING, "DPNERR_INVALIDSTRING"},
      {DPNERR_INVALIDURL, "DPNERR_INVALIDURL"},
      {DPNERR_INVALIDVERSION, "DPNERR_INVALIDVERSION"},
      {DPNERR_NOCAPS, "DPNERR_NOCAPS"},
      {DPNERR_NOCONNECTION, "DPNERR_NOCONNECTION"},
      {DPNERR_NOHOSTPLAYER, "DPNERR_NOHOSTPLAYER"},
      {DPNERR_NORESPONSE, "DPNERR_NORESPONSE"},
      {DPNERR_NOTALLOWED, "DPNERR_NOTALLOWED"},
      {DPNERR_NOTHOST, "DPNERR_NOTHOST"},
      {DPNERR_PLAYERLOST, "DPNERR_PLAYERLOST"},
      {DPNERR_PLAYERNOTREACHABLE, "DPNERR_PLAYERNOTREACHABLE"},
      {DPNERR_SESSIONFULL, "DPNERR_SESSIONFULL"},
      {DPNERR_TIMEDOUT, "DPNERR_TIMEDOUT"},
      {DPNERR_UNINITIALIZED, "DPNERR_UNINITIALIZED"},
      {DPNERR_USERCANCEL, "DPNERR_USERCANCEL"},
  };
  // The first match wins. Some DirectPlay codes equal general COM codes, so the E_FAIL that
  // JoinSession returns is named DPNERR_GENERIC. Codes not in the table go to DIResultName.
  for (const auto& entry : k_Names)
    if (entry.m_Code == code) return entry.m_Name;
  return DIResultName(code);
}

// DirectPlay calls this on its own threads, possibly on several at once, so the functions it calls
// lock what they share. The message is valid just during the call; whatever is needed later must
// be copied.
HRESULT WINAPI NetMessageHandler(PVOID, DWORD type, PVOID message) {
  if (!message) return DPN_OK;
  switch (type) {
    case DPN_MSGID_CREATE_PLAYER: OnCreatePlayer(static_cast<DPNMSG_CREATE_PLAYER*>(message)); break;
    case DPN_MSGID_DESTROY_PLAYER: OnDestroyPlayer(static_cast<DPNMSG_DESTROY_PLAYER*>(message)); break;
    // Here and for a host's answer the result matters, because it can refuse a player or stop a
    // search; the other messages are answered with DPN_OK.
    case DPN_MSGID_INDICATE_CONNECT: return OnIndicateConnect();
    case DPN_MSGID_ENUM_HOSTS_QUERY: OnHostQuery(); break;
    case DPN_MSGID_ENUM_HOSTS_RESPONSE: return OnHostAnswer(static_cast<DPNMSG_ENUM_HOSTS_RESPONSE*>(message));
    case DPN_MSGID_RECEIVE: OnReceive(static_cast<DPNMSG_RECEIVE*>(message)); break;
    case DPN_MSGID_SEND_COMPLETE: OnSendComplete(static_cast<DPNMSG_SEND_COMPLETE*>(message)); break;
    case DPN_MSGID_TERMINATE_SESSION: OnSessionEnd(static_cast<DPNMSG_TERMINATE_SESSION*>(message)); break;
    default: break;
  }
  return DPN_OK;
}
