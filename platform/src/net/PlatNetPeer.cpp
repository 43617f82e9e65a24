// The session peer over ENet.
//
// Everything happens on the caller's thread: ENet is serviced at the start of
// each pump turn (PlatNetService) and inside the synchronous calls, and the
// handler is called only from Dispatch, which runs the queued messages in
// order once servicing is done, so a handler may call the peer again (its
// own nested calls leave the queue to the outer Dispatch). Teardown while
// ENet is being serviced waits until the service loop has left ENet.
//
// The host keeps one ENet peer per joiner; a joiner becomes a player only
// after its handshake. Every send records a pending completion: a send that
// completes on process waits for a DONE from each receiver (relayed by the
// host for a joiner's send), any other send for ENet to free its packet
// (acknowledged by every link, or sent when not guaranteed).
//
// A send that completes on process (the pings) needs no acknowledgement of
// ENet's: its DONE is one. It goes unsequenced and is sent again to the
// receivers still silent, with a growing delay, until their DONE or their
// leaving; a receiver knows a repeat by its serial and answers DONE again.
// So a ping costs one datagram each way, as a bare UDP echo does.
#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PlatNetAddress.h"
#include "PlatNetLocal.h"
#include "PlatNetWire.h"
#include "PlatUnknown.h"

// Has to stand before the class below, which derives from CPlatUnknown for this interface: a
// specialization must be declared before its first use.
template <>
inline const GUID* const PlatInterfaceId<IDirectPlay8Peer> = &IID_IDirectPlay8Peer;

namespace {

// The host's own player gets this id and joiners count up from it, so the first joiner is
// 0x00010002. An id of 0 is kept for "no player yet".
const DPNID k_HostPlayerId = 0x00010001;
// Bounds the whole of Connect's wait, from the first packet to the host's welcome or refusal.
const DWORD k_ConnectTimeoutMs = 5000;
// Used for a synchronous SendTo whose timeOut is 0.
const DWORD k_SyncSendTimeoutMs = 10000;
// EnumHosts takes these three for parameters of 0: queries go out at 0 and 250 ms, and the call
// ends 500 ms after the last one, at about 750 ms. GetSPCaps reports the same values.
const DWORD k_DefaultEnumCount = 2;
const DWORD k_DefaultEnumRetryMs = 250;
const DWORD k_DefaultEnumTimeoutMs = 500;
const size_t k_MaxWaitingData = 64 * 1024;
// The largest payload with this layer's header in front. ENet is told this limit, so a message of
// exactly DPN_MAX_MESSAGE_SIZE still passes.
const size_t k_MaxPacket = DPN_MAX_MESSAGE_SIZE + k_NetDataHeaderSize;
// Bounds one pass over ENet's events and one over the discovery socket, so a flood cannot hold the
// caller in Service. What is left waits for the next pass.
const int MAX_EVENTS_PER_SERVICE = 256;
// The data of the host's disconnect when it ends the session: ENet drops what
// a peer has not yet taken when the disconnect arrives, so the reason rides
// on the disconnect itself.
const enet_uint32 k_DisconnectSessionEnded = 1;
// ...and a joiner's when it leaves by its own Close.
const enet_uint32 k_DisconnectLeft = 2;
// The delay doubles from the first value up to the last. Counted from the send, the repeats are
// due at about 100, 200, 400, 800, 1600 and 2600 ms, then once a second.
const uint64_t k_FirstResendMs = 100;
const uint64_t k_LastResendMs = 1000;
// The serials a receiver remembers of each sender, to know repeats.
const size_t MAX_SEEN_SERIALS = 64;
const char k_ProviderName[] = "TCP/IP Service Provider";

// The role also says whether there is a session at all: None stands for before, between and after
// sessions.
enum class ERole { None, Host, Joiner };

// One ENet connection seen from this side. The ENetPeer's data field points back to it, so it must
// not move while the connection lives: the host holds its links by unique_ptr, and the joiner's
// single one is a member of the peer.
struct SLink {
  ENetPeer* m_Peer = nullptr;
  DPNID m_Id = 0;  // 0 until the handshake is accepted
  bool m_Refused = false;
  bool m_WarnedEarly = false;  // data before the handshake was reported once
  // The loss count at the last look and the sum over ENet's restarts of it, both kept by
  // SampleLinks.
  uint32_t m_LastLost = 0;
  DWORD m_LostTotal = 0;
};

// Stored by value in m_Players, so a pointer from FindPlayer is good only until a player is added
// or removed.
struct SPlayer {
  DPNID m_Id = 0;
  bool m_Local = false;
  SLink* m_Link = nullptr;  // host: the joiner's link; else null
  DPN_CONNECTION_INFO m_Stats{};
};

// A send from SendTo until its completion. It is complete when m_Waiting is empty (on process) or
// m_Released is set (otherwise); CheckSends makes that test, FinishSend fixes result and time, and
// the entry then goes, except that a synchronous one stays for its SendTo to collect.
struct SSend {
  DPNHANDLE m_Handle = 0;
  PVOID m_Context = nullptr;
  DWORD m_Flags = 0;
  uint64_t m_Start = 0;
  uint32_t m_Serial = 0;
  std::vector<DPNID> m_Receivers;  // the links' players it went to
  std::vector<DPNID> m_Waiting;    // on process: receivers whose handler has not returned
  bool m_Process = false;
  std::vector<uint8_t> m_Wire;  // on process: the framed message, to send again
  uint64_t m_NextResend = 0;
  uint64_t m_ResendDelay = k_FirstResendMs;
  bool m_Released = false;  // ENet freed the packet (or none was needed)
  // A receiver left before the send was complete. FinishSend makes DPNERR_CONNECTIONLOST of it
  // unless another result is already set.
  bool m_Lost = false;
  bool m_Done = false;
  HRESULT m_Result = DPN_OK;
  DWORD m_Time = 0;
};

// One queued message for the handler; which fields count depends on m_Type. The payload is a copy,
// since HandleEvent destroys the ENet packet long before Dispatch gets here.
struct SEvent {
  DWORD m_Type = 0;
  DPNID m_Player = 0;
  DWORD m_Reason = 0;
  HRESULT m_Result = DPN_OK;
  std::vector<BYTE> m_Data;
  // Receive: a DONE to send after the handler returns.
  bool m_Ack = false;
  uint32_t m_Serial = 0;
  // Send complete.
  DPNHANDLE m_Handle = 0;
  PVOID m_Context = nullptr;
  DWORD m_Time = 0;
  // Enumeration query: where it came from.
  uint32_t m_Host = 0;
  uint16_t m_Port = 0;
};

struct SPacketTag;

// What a receiver has seen of one sender's on-process messages: serial and
// whether its handler has returned.
struct SSeen {
  // Oldest first, and at most MAX_SEEN_SERIALS long. The bool turns true once the handler has
  // returned.
  std::deque<std::pair<uint32_t, bool>> m_Serials;
};

// Keeps the low byte of each character and cuts the name at MAX_NET_NAME. A null name gives an
// empty string.
std::string SessionNameBytes(const WCHAR* name) {
  std::string out;
  for (int i = 0; name && i < MAX_NET_NAME && name[i]; ++i) out += static_cast<char>(name[i] & 0xFF);
  return out;
}

// The host is in network byte order, as ENet keeps it.
std::string Dotted(uint32_t host) {
  ENetAddress a{};
  a.host = host;
  char text[64] = "0.0.0.0";
  enet_address_get_host_ip(&a, text, sizeof text);
  return text;
}

// The cast checks nothing: the address must be an object of this layer's own class. Null stays
// null, so optional addresses can be passed through.
CPlatNetAddress* OurAddress(IDirectPlay8Address* address) {
  return address ? static_cast<CPlatNetAddress*>(address) : nullptr;
}

// Four 32-bit draws fill the 16 bytes: one for Data1, one split over Data2 and Data3, two for
// Data4.
GUID RandomGuid() {
  GUID g{};
  g.Data1 = PlatNetRandom();
  const uint32_t b = PlatNetRandom();
  g.Data2 = static_cast<WORD>(b);
  g.Data3 = static_cast<WORD>(b >> 16);
  for (int i = 0; i < 8; i += 4) {
    const uint32_t r = PlatNetRandom();
    std::memcpy(g.Data4 + i, &r, 4);
  }
  return g;
}

}  // namespace

// One side of one session at a time, as host or as joiner. ENet events change the players, links
// and sends and put messages in m_Queue; Dispatch hands these to the handler afterwards. Two calls
// go to the handler directly because their return value is needed at once: a joiner's request in
// HostControl and a found host in EnumHosts.
class CPlatNetPeer : public CPlatUnknown<IDirectPlay8Peer> {
 public:
  CPlatNetPeer() = default;

  HRESULT Initialize(PVOID context, PFNDPNMESSAGEHANDLER handler, DWORD flags) override;
  HRESULT EnumServiceProviders(const GUID* provider, const GUID* application, DPN_SERVICE_PROVIDER_INFO* buffer,
                               DWORD* bufferSize, DWORD* count, DWORD flags) override;
  HRESULT GetSPCaps(const GUID* provider, DPN_SP_CAPS* caps, DWORD flags) override;
  HRESULT Host(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address** devices, DWORD deviceCount,
               const DPN_SECURITY_DESC* security, const DPN_SECURITY_CREDENTIALS* credentials, PVOID playerContext,
               DWORD flags) override;
  HRESULT EnumHosts(PDPN_APPLICATION_DESC desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                    PVOID userEnumData, DWORD userEnumDataSize, DWORD enumCount, DWORD retryInterval, DWORD timeOut,
                    PVOID userContext, DPNHANDLE* asyncHandle, DWORD flags) override;
  HRESULT Connect(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                  const DPN_SECURITY_DESC* security, const DPN_SECURITY_CREDENTIALS* credentials,
                  const void* userConnectData, DWORD userConnectDataSize, PVOID playerContext, PVOID asyncContext,
                  DPNHANDLE* asyncHandle, DWORD flags) override;
  HRESULT SendTo(DPNID target, const DPN_BUFFER_DESC* buffers, DWORD bufferCount, DWORD timeOut, PVOID asyncContext,
                 DPNHANDLE* asyncHandle, DWORD flags) override;
  HRESULT GetPlayerInfo(DPNID player, DPN_PLAYER_INFO* info, DWORD* size, DWORD flags) override;
  HRESULT GetConnectionInfo(DPNID player, DPN_CONNECTION_INFO* info, DWORD flags) override;
  HRESULT GetApplicationDesc(DPN_APPLICATION_DESC* desc, DWORD* size, DWORD flags) override;
  HRESULT GetLocalHostAddresses(IDirectPlay8Address** addresses, DWORD* count, DWORD flags) override;
  HRESULT TerminateSession(void* data, DWORD dataSize, DWORD flags) override;
  HRESULT Close(DWORD flags) override;

  // One pass over ENet and the discovery socket, waiting up to waitMs for
  // the first ENet event; then the queued messages go to the handler.
  void Service(DWORD waitMs);
  // Zero without a session, though m_Players includes the local player while one runs.
  int PlayerCount() const { return m_Role == ERole::None ? 0 : static_cast<int>(m_Players.size()); }
  ENetHost* Enet() const { return m_Enet; }
  // The game socket's discovery datagrams (ENet's intercept).
  void AnswerDatagram(const ENetAddress& from, const uint8_t* data, size_t size, ENetSocket socket);
  void PacketFreed(DPNHANDLE handle);

 protected:
  ~CPlatNetPeer() override;

 private:
  SPlayer* FindPlayer(DPNID id);
  // Null for a connection that was never given a link or has had it taken away, so the callers
  // test the result.
  SLink* LinkOf(ENetPeer* peer) { return peer ? static_cast<SLink*>(peer->data) : nullptr; }
  void Queue(SEvent event) { m_Queue.push_back(std::move(event)); }
  void Dispatch();
  void HandleEvent(ENetEvent& event);
  void HostControl(SLink* link, const uint8_t* data, size_t size);
  void HostData(SLink* link, ENetPacket* packet);
  void EarlyData(SLink* link, size_t size);
  void JoinerControl(const uint8_t* data, size_t size);
  void JoinerData(ENetPacket* packet);
  void SendControl(ENetPeer* peer, const SNetControl& control, enet_uint32 flags = ENET_PACKET_FLAG_RELIABLE);
  // On-process messages: false for a repeat (answered DONE again when done).
  bool FirstSight(DPNID origin, uint32_t serial);
  void MarkProcessed(DPNID origin, uint32_t serial);
  void Resend(SSend& send, uint64_t now);
  void Refuse(SLink* link, HRESULT result);
  void Accept(SLink* link);
  void AddPlayer(DPNID id, bool local, SLink* link);
  void RemovePlayer(DPNID id, DWORD reason);
  void ReceiverDone(uint32_t serial, DPNID receiver);
  void CheckSends();
  void FinishSend(SSend& send);
  // The sends still pending when the session goes complete now: lost when
  // the link went, cancelled when we ended it.
  void DropPendingSends(bool lost);
  void SessionLost(HRESULT result, DWORD reason);
  void EndSession();
  void DestroyEnet();
  void SampleLinks();
  void OpenDiscoverySocket();
  void DrainDiscoverySocket();
  void AnswerQuery(const ENetAddress& from, const SNetQuery& query, ENetSocket socket);
  void SendDone(uint32_t serial, DPNID origin);

  PFNDPNMESSAGEHANDLER m_Handler = nullptr;
  // The caller's value from Initialize, passed as the first argument of each handler call.
  PVOID m_Context = nullptr;
  bool m_Initialized = false;
  ERole m_Role = ERole::None;
  ENetHost* m_Enet = nullptr;
  ENetPeer* m_HostLink = nullptr;  // joiner
  SLink m_HostLinkStats;           // joiner: the host link's counts
  ENetSocket m_Discovery = ENET_SOCKET_NULL;
  std::vector<std::unique_ptr<SLink>> m_Links;  // host
  // The application asked for or hosted. Host answers discovery and accepts joiners by it.
  GUID m_Application{};
  GUID m_Instance{};
  std::string m_SessionName;
  uint32_t m_GameBuild = 0;
  DWORD m_MaxPlayers = MAX_NET_PLAYERS;
  DWORD m_Flags = 0;
  std::vector<WCHAR> m_DescName;
  DPNID m_LocalId = 0;
  DPNID m_HostId = 0;
  // Counts up through the session, so the id of a player who left is not given to the next one.
  DPNID m_NextId = k_HostPlayerId + 1;
  std::vector<SPlayer> m_Players;
  // What the handler set as context in CREATE_PLAYER. Kept apart from m_Players because a player
  // is already gone from there when its DESTROY_PLAYER message is dispatched and still needs the
  // context.
  std::map<DPNID, PVOID> m_Contexts;
  // On-process serials by sender, dropped when the sender leaves.
  std::map<DPNID, SSeen> m_Seen;
  // Elements move when others are erased, so packets and SendTo name a send by its handle and not
  // by a pointer.
  std::vector<SSend> m_Sends;
  std::deque<SEvent> m_Queue;
  DPNHANDLE m_NextHandle = 0;
  uint32_t m_NextSerial = 0;
  // A depth and not a flag: a handler called from HostControl may make a synchronous call, which
  // runs Service again inside this one. ENet may be destroyed only at depth zero.
  int m_InService = 0;
  bool m_Dispatching = false;
  // The session has ended inside Service; the outermost Service destroys the ENet host on its way
  // out.
  bool m_DestroyLater = false;
  // Connect's handshake: pending until the host answers.
  HRESULT m_ConnectResult = DPNSUCCESS_PENDING;
};

namespace {

// Made at first use, so it does not depend on the order in which globals are constructed. It holds
// no references; a peer takes itself out in Close and in its destructor.
std::vector<CPlatNetPeer*>& Registry() {
  static std::vector<CPlatNetPeer*> s_Peers;
  return s_Peers;
}

// ENet's intercept gets the ENetHost and no user pointer, so the owner has to be looked up.
CPlatNetPeer* PeerOfHost(ENetHost* host) {
  for (CPlatNetPeer* p : Registry())
    if (p->Enet() == host) return p;
  return nullptr;
}

// ENet calls this for each datagram before it reads it as its own. Returning 1 makes ENet drop the
// datagram as handled, also when no peer was found for it; 0 lets ENet go on.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
  if (!PlatNetIsDiscovery(host->receivedData, host->receivedDataLength)) return 0;
  CPlatNetPeer* peer = PeerOfHost(host);
  if (peer) peer->AnswerDatagram(host->receivedAddress, host->receivedData, host->receivedDataLength, host->socket);
  return 1;
}

// Hangs on an outgoing packet and tells which send to release when ENet frees it. A handle that is
// no longer in m_Sends simply matches nothing.
struct SPacketTag {
  CPlatNetPeer* m_Peer;
  DPNHANDLE m_Handle;
};

// Deletes the tag after use. A packet is freed once however many links it was queued on, so the
// tag is used once too.
void ENET_CALLBACK PacketFreed(ENetPacket* packet) {
  SPacketTag* tag = static_cast<SPacketTag*>(packet->userData);
  packet->userData = nullptr;
  if (!tag) return;
  tag->m_Peer->PacketFreed(tag->m_Handle);
  delete tag;
}

}  // namespace

// A peer already listed is not added twice, which would service it twice in each pass.
void PlatNetRegister(CPlatNetPeer* peer) {
  auto& peers = Registry();
  if (std::find(peers.begin(), peers.end(), peer) == peers.end()) peers.push_back(peer);
}

void PlatNetUnregister(CPlatNetPeer* peer) {
  auto& peers = Registry();
  peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
}

void PlatNetServiceOthers(CPlatNetPeer* except) {
  // A handler may create or release peers: work on a held snapshot.
  std::vector<CPlatNetPeer*> peers = Registry();
  // A handler run for one peer may release another. The extra reference keeps each entry valid
  // until the loop is through.
  for (CPlatNetPeer* p : peers) p->AddRef();
  for (CPlatNetPeer* p : peers)
    if (p != except) p->Service(0);
  for (CPlatNetPeer* p : peers) p->Release();
  PlatNetServiceOwnQuery();
}

int PlatNetMostPlayers() {
  int most = 0;
  for (CPlatNetPeer* p : Registry()) most = std::max(most, p->PlayerCount());
  return most;
}

// QueryInterface takes the caller's reference and Release drops the one from construction, so a
// failed query destroys the peer.
HRESULT PlatNetCreatePeer(REFIID iid, LPVOID* object) {
  CPlatNetPeer* peer = new CPlatNetPeer();
  const HRESULT hr = peer->QueryInterface(iid, object);
  peer->Release();
  return hr;
}

// The handler goes first, so that EndSession's messages are thrown away in Dispatch: the
// application must not be called with a peer that is being destroyed.
CPlatNetPeer::~CPlatNetPeer() {
  m_Handler = nullptr;
  EndSession();
  DestroyEnet();
  PlatNetUnregister(this);
}

// Must come before the other interface calls, and once only until Close. The peer is serviced from
// here on because this is where it enters the registry.
HRESULT CPlatNetPeer::Initialize(PVOID context, PFNDPNMESSAGEHANDLER handler, DWORD flags) {
  if (m_Initialized) return DPNERR_ALREADYINITIALIZED;
  if (!handler) return DPNERR_INVALIDPARAM;
  if (!PlatNetStartEnet()) return DPNERR_GENERIC;
  m_Context = context;
  m_Handler = handler;
  m_Flags = flags;
  m_Initialized = true;
  PlatNetRegister(this);
  return DPN_OK;
}

HRESULT CPlatNetPeer::Close(DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  // Runs while the handler is still set, so the application can hear of the cancelled sends and
  // the leaving players before Close returns.
  EndSession();
  m_Handler = nullptr;
  m_Queue.clear();
  m_Contexts.clear();
  m_Initialized = false;
  // During Service the host must stay, since ENet is still on the call stack; EndSession has then
  // set m_DestroyLater.
  if (!m_InService) DestroyEnet();
  PlatNetUnregister(this);
  return DPN_OK;
}

// The data argument is not sent on. A host ends the session for all; a joiner only leaves it.
HRESULT CPlatNetPeer::TerminateSession(void*, DWORD, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (m_Role == ERole::None) return DPNERR_NOCONNECTION;
  EndSession();
  return DPN_OK;
}

HRESULT CPlatNetPeer::EnumServiceProviders(const GUID* provider, const GUID*, DPN_SERVICE_PROVIDER_INFO* buffer,
                                           DWORD* bufferSize, DWORD* count, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!bufferSize || !count) return DPNERR_INVALIDPOINTER;
  if (provider && *provider != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
  const size_t nameChars = sizeof k_ProviderName;
  // The name is stored right behind the structure in the caller's buffer, so the size covers both:
  // 24 characters with the NUL. pwszName points into that buffer and lives as long as it does.
  const DWORD need = static_cast<DWORD>(sizeof(DPN_SERVICE_PROVIDER_INFO) + nameChars * sizeof(WCHAR));
  if (!buffer || *bufferSize < need) {
    *bufferSize = need;
    *count = 0;
    return DPNERR_BUFFERTOOSMALL;
  }
  std::memset(buffer, 0, need);
  WCHAR* name = reinterpret_cast<WCHAR*>(buffer + 1);
  for (size_t i = 0; i < nameChars; ++i) name[i] = static_cast<unsigned char>(k_ProviderName[i]);
  buffer->guid = CLSID_DP8SP_TCPIP;
  buffer->pwszName = name;
  *bufferSize = need;
  *count = 1;
  return DPN_OK;
}

HRESULT CPlatNetPeer::GetSPCaps(const GUID* provider, DPN_SP_CAPS* caps, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!provider || !caps) return DPNERR_INVALIDPOINTER;
  if (*provider != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
  // The caller has to fill in dwSize before the call.
  if (caps->dwSize != sizeof(DPN_SP_CAPS)) return DPNERR_INVALIDPARAM;
  caps->dwFlags = 0;
  caps->dwNumThreads = 1;
  caps->dwDefaultEnumCount = k_DefaultEnumCount;
  caps->dwDefaultEnumRetryInterval = k_DefaultEnumRetryMs;
  caps->dwDefaultEnumTimeout = k_DefaultEnumTimeoutMs;
  caps->dwMaxEnumPayloadSize = 0;
  caps->dwBuffersPerThread = 0;
  caps->dwSystemBufferSize = static_cast<DWORD>(k_MaxWaitingData);
  return DPN_OK;
}

SPlayer* CPlatNetPeer::FindPlayer(DPNID id) {
  for (SPlayer& p : m_Players)
    if (p.m_Id == id) return &p;
  return nullptr;
}

// Opens the ENet host at the device address, then the discovery socket, and only then sets the
// role and the host's own player. The checks return before any session state changes, so a failed
// call leaves the peer free for another Host or Connect.
HRESULT CPlatNetPeer::Host(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address** devices, DWORD deviceCount,
                           const DPN_SECURITY_DESC*, const DPN_SECURITY_CREDENTIALS*, PVOID, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (m_Role != ERole::None) return DPNERR_ALREADYCONNECTED;
  if (!desc || desc->dwSize != sizeof(DPN_APPLICATION_DESC)) return DPNERR_INVALIDPARAM;
  if (!devices || deviceCount < 1 || !devices[0]) return DPNERR_INVALIDDEVICEADDRESS;
  const CPlatNetAddress* device = OurAddress(devices[0]);
  if (!device->HasProvider()) return DPNERR_INVALIDDEVICEADDRESS;
  ENetAddress bind{};
  bind.host = ENET_HOST_ANY;
  const int port = device->Port();
  // Port 0 lets the system choose one; answers to queries and GetLocalHostAddresses report the
  // port that ENet then has.
  bind.port = static_cast<enet_uint16>(port > 0 ? port : 0);
  const std::string hostname = device->Hostname();
  if (!hostname.empty() && enet_address_set_host_ip(&bind, hostname.c_str()) != 0) return DPNERR_INVALIDDEVICEADDRESS;
  // The host is a player itself, so a full session has MAX_NET_PLAYERS - 1 joiners. The spare
  // slots let a further joiner connect and be told why it is refused, instead of running into a
  // timeout.
  m_Enet = enet_host_create(&bind, MAX_NET_PLAYERS + 1, PLATNET_CHANNEL_COUNT, 0, 0);
  if (!m_Enet) return DPNERR_INVALIDDEVICEADDRESS;
  // Discovery datagrams also arrive at the game port, and ENet could not read them.
  m_Enet->intercept = Intercept;
  m_Enet->maximumPacketSize = k_MaxPacket;
  m_Enet->maximumWaitingData = k_MaxWaitingData;
  OpenDiscoverySocket();

  m_Application = desc->guidApplication;
  m_Instance = RandomGuid();
  m_SessionName = SessionNameBytes(desc->pwszSessionName);
  m_GameBuild = 0;
  // The first four reserved bytes, lowest first: 0x39 0x30 0x00 0x00 gives 12345. EnumHosts writes
  // them back in the same order, whatever the machine's byte order.
  if (desc->pvApplicationReservedData && desc->dwApplicationReservedDataSize >= 4) {
    const BYTE* b = static_cast<const BYTE*>(desc->pvApplicationReservedData);
    m_GameBuild = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  // Zero asks for no limit of its own and gets the layer's; a larger number is cut to it.
  m_MaxPlayers = desc->dwMaxPlayers == 0 ? MAX_NET_PLAYERS : std::min<DWORD>(desc->dwMaxPlayers, MAX_NET_PLAYERS);
  PlatNetNoteApplication(m_Application);
  m_Role = ERole::Host;
  m_LocalId = m_HostId = k_HostPlayerId;
  m_NextId = k_HostPlayerId + 1;
  AddPlayer(m_LocalId, true, nullptr);
  // Lets the handler see the host's own CREATE_PLAYER before Host returns, unless Host was itself
  // called from a handler.
  Dispatch();
  return DPN_OK;
}

// A second socket at the well-known discovery port, where broadcast queries arrive. Hosting works
// without it.
void CPlatNetPeer::OpenDiscoverySocket() {
  m_Discovery = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (m_Discovery == ENET_SOCKET_NULL) return;
  // Has to be set before the bind to have an effect on it.
  enet_socket_set_option(m_Discovery, ENET_SOCKOPT_REUSEADDR, 1);
  enet_socket_set_option(m_Discovery, ENET_SOCKOPT_NONBLOCK, 1);
  ENetAddress a{};
  a.host = ENET_HOST_ANY;
  a.port = PlatNetDiscoveryPort();
  if (enet_socket_bind(m_Discovery, &a) != 0) {
    // Directed queries to the game port still find this host.
    enet_socket_destroy(m_Discovery);
    m_Discovery = ENET_SOCKET_NULL;
  }
}

// Reads until the socket is empty or the limit is reached. Nothing waits here, because the socket
// does not block.
void CPlatNetPeer::DrainDiscoverySocket() {
  if (m_Discovery == ENET_SOCKET_NULL) return;
  uint8_t data[MAX_NET_DATAGRAM + 1];
  for (int i = 0; i < MAX_EVENTS_PER_SERVICE; ++i) {
    ENetAddress from{};
    ENetBuffer buffer{};
    buffer.data = data;
    buffer.dataLength = sizeof data;
    const int got = enet_socket_receive(m_Discovery, &from, &buffer, 1);
    if (got <= 0) break;
    AnswerDatagram(from, data, static_cast<size_t>(got), m_Discovery);
  }
}

// Both ways in meet here, the discovery socket and the game port. The answer leaves by the socket
// the query came to.
void CPlatNetPeer::AnswerDatagram(const ENetAddress& from, const uint8_t* data, size_t size, ENetSocket socket) {
  SNetQuery query{};
  if (m_Role != ERole::Host || !PlatNetParseQuery(data, size, &query)) return;
  AnswerQuery(from, query, socket);
}

void CPlatNetPeer::AnswerQuery(const ENetAddress& from, const SNetQuery& query, ENetSocket socket) {
  // GUID_NULL asks every application, as the layer's own query may.
  if (query.m_Application != m_Application && query.m_Application != GUID_NULL) return;
  SNetAnswer answer{};
  answer.m_Application = m_Application;
  // The asker finds out by the nonce which of its queries this answers.
  answer.m_Nonce = query.m_Nonce;
  answer.m_Instance = m_Instance;
  answer.m_GameBuild = m_GameBuild;
  answer.m_Players = static_cast<uint32_t>(m_Players.size());
  answer.m_MaxPlayers = m_MaxPlayers;
  // The query may have come to the discovery port, so the answer has to name the port to connect
  // to.
  answer.m_GamePort = m_Enet ? m_Enet->address.port : 0;
  answer.m_NameLength = static_cast<uint8_t>(std::min<size_t>(m_SessionName.size(), MAX_NET_NAME));
  std::memcpy(answer.m_Name, m_SessionName.data(), answer.m_NameLength);
  uint8_t out[MAX_NET_DATAGRAM];
  ENetBuffer buffer{};
  buffer.data = out;
  buffer.dataLength = PlatNetWriteAnswer(answer, out, sizeof out);
  if (buffer.dataLength) enet_socket_send(socket, &from, &buffer, 1);
  // The handler is told later, from Dispatch, since this may run inside ENet's receive.
  SEvent event;
  event.m_Type = DPN_MSGID_ENUM_HOSTS_QUERY;
  event.m_Host = from.host;
  event.m_Port = from.port;
  Queue(std::move(event));
}

// Runs to its end before it returns, whatever the flags ask. It sends a number of queries at an
// interval, hands each valid answer to the handler as it comes, and stops after the timeout or
// when the handler returns DPNERR_ABORTED. A host that answers two queries is reported twice.
HRESULT CPlatNetPeer::EnumHosts(PDPN_APPLICATION_DESC desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                                PVOID, DWORD, DWORD enumCount, DWORD retryInterval, DWORD timeOut, PVOID userContext,
                                DPNHANDLE*, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!desc || desc->dwSize != sizeof(DPN_APPLICATION_DESC)) return DPNERR_INVALIDPARAM;
  ENetAddress to{};
  const CPlatNetAddress* hostAddress = OurAddress(host);
  const std::string hostname = hostAddress ? hostAddress->Hostname() : std::string();
  const int hostPort = hostAddress ? hostAddress->Port() : -1;
  // "0" names the whole network, as an empty hostname does.
  if (hostname.empty() || hostname == "0") {
    to.host = PlatNetBroadcastHost();
    to.port = PlatNetDiscoveryPort();
  } else {
    if (enet_address_set_host(&to, hostname.c_str()) != 0) return DPNERR_INVALIDHOSTADDRESS;
    // A hostname without a port is asked at the discovery port.
    to.port = static_cast<enet_uint16>(hostPort > 0 ? hostPort : PlatNetDiscoveryPort());
  }
  const DWORD count = enumCount ? enumCount : k_DefaultEnumCount;
  const DWORD interval = retryInterval ? retryInterval : k_DefaultEnumRetryMs;
  const DWORD timeout = timeOut ? timeOut : k_DefaultEnumTimeoutMs;

  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (socket == ENET_SOCKET_NULL) return DPNERR_GENERIC;
  enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
  // Without this option the system refuses to send to a broadcast address.
  enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
  ENetAddress local{};
  local.host = ENET_HOST_ANY;
  const CPlatNetAddress* deviceAddress = OurAddress(device);
  local.port = static_cast<enet_uint16>(deviceAddress && deviceAddress->Port() > 0 ? deviceAddress->Port() : 0);
  if (enet_socket_bind(socket, &local) != 0) {
    enet_socket_destroy(socket);
    return DPNERR_INVALIDDEVICEADDRESS;
  }
  // Reads back the port the system chose, for the device address in the responses.
  enet_socket_get_address(socket, &local);
  PlatNetNoteApplication(desc->guidApplication);

  // Query i carries nonceBase + i, which lets an answer be matched to its sending time, and
  // strangers' answers be told apart.
  const uint32_t nonceBase = PlatNetRandom();
  std::vector<uint64_t> sentAt(count, 0);
  DWORD sent = 0;
  uint64_t nextSend = PlatNetNowMs();
  uint64_t end = 0;
  bool aborted = false;
  uint8_t data[MAX_NET_DATAGRAM + 1];
  while (!aborted) {
    const uint64_t now = PlatNetNowMs();
    if (sent < count && now >= nextSend) {
      SNetQuery query{desc->guidApplication, nonceBase + sent};
      uint8_t out[k_NetQuerySize];
      ENetBuffer buffer{};
      buffer.data = out;
      buffer.dataLength = PlatNetWriteQuery(query, out, sizeof out);
      enet_socket_send(socket, &to, &buffer, 1);
      sentAt[sent++] = now;
      nextSend = now + interval;
      // The closing time is known only once the last query is out; until then end is not looked
      // at.
      if (sent == count) end = now + timeout;
    }
    if (sent == count && now >= end) break;
    for (;;) {
      ENetAddress from{};
      ENetBuffer buffer{};
      buffer.data = data;
      buffer.dataLength = sizeof data;
      const int got = enet_socket_receive(socket, &from, &buffer, 1);
      if (got <= 0) break;
      SNetAnswer answer{};
      if (!PlatNetParseAnswer(data, static_cast<size_t>(got), &answer)) continue;
      if (answer.m_Application != desc->guidApplication && desc->guidApplication != GUID_NULL) continue;
      // Unsigned, so a nonce below the base wraps to a huge index and fails the test too. With
      // base 100 and two queries sent, 101 gives 1 and 99 gives 0xFFFFFFFF.
      const uint32_t index = answer.m_Nonce - nonceBase;
      if (index >= sent) continue;
      CPlatNetAddress* sender = new CPlatNetAddress();
      // The address is where the answer came from, but the port is the one it names, because the
      // datagram may have left by the discovery socket.
      sender->SetHostAndPort(Dotted(from.host).c_str(), answer.m_GamePort);
      CPlatNetAddress* at = new CPlatNetAddress();
      at->SetHostAndPort("0.0.0.0", local.port);
      std::vector<WCHAR> name(answer.m_NameLength + 1, 0);
      for (int i = 0; i < answer.m_NameLength; ++i) name[i] = static_cast<unsigned char>(answer.m_Name[i]);
      BYTE reserved[4] = {static_cast<BYTE>(answer.m_GameBuild), static_cast<BYTE>(answer.m_GameBuild >> 8),
                          static_cast<BYTE>(answer.m_GameBuild >> 16), static_cast<BYTE>(answer.m_GameBuild >> 24)};
      DPN_APPLICATION_DESC found{};
      found.dwSize = sizeof found;
      found.guidInstance = answer.m_Instance;
      found.guidApplication = answer.m_Application;
      found.dwMaxPlayers = answer.m_MaxPlayers;
      found.dwCurrentPlayers = answer.m_Players;
      found.pwszSessionName = name.data();
      found.pvApplicationReservedData = reserved;
      found.dwApplicationReservedDataSize = sizeof reserved;
      // The message points at locals of this loop and at two addresses released right after the
      // call. A handler that wants to keep an address must add a reference or duplicate it.
      DPNMSG_ENUM_HOSTS_RESPONSE message{};
      message.dwSize = sizeof message;
      message.pAddressSender = sender;
      message.pAddressDevice = at;
      message.pApplicationDescription = &found;
      message.pvUserContext = userContext;
      // Measured to the start of this pass: a query sent at 1000 and read in the pass begun at
      // 1012 counts 12 ms.
      message.dwRoundTripLatencyMS = static_cast<DWORD>(now - sentAt[index]);
      HRESULT hr = DPN_OK;
      // Tested for each answer, since an earlier call may have closed the peer.
      if (m_Handler) hr = m_Handler(m_Context, DPN_MSGID_ENUM_HOSTS_RESPONSE, &message);
      sender->Release();
      at->Release();
      if (hr == DPNERR_ABORTED) {
        aborted = true;
        break;
      }
    }
    if (aborted) break;
    // Hosts of this process answer only while they are serviced.
    PlatNetServiceOthers(this);
    Service(0);
    enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
    // Sleeps for up to a millisecond, or less when an answer arrives, so the loop neither spins
    // nor starves the other peers.
    enet_socket_wait(socket, &wait, 1);
  }
  enet_socket_destroy(socket);
  return DPN_OK;
}

// Blocks until the host has answered or the time is up, though DirectPlay's own call can run in
// the background. Two things have to succeed: ENet's connection and then this layer's handshake,
// begun by the HELLO in HandleEvent and ended in JoinerControl.
HRESULT CPlatNetPeer::Connect(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                              const DPN_SECURITY_DESC*, const DPN_SECURITY_CREDENTIALS*, const void*, DWORD, PVOID,
                              PVOID, DPNHANDLE*, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (m_Role != ERole::None) return DPNERR_ALREADYCONNECTED;
  if (!desc || desc->dwSize != sizeof(DPN_APPLICATION_DESC)) return DPNERR_INVALIDPARAM;
  const CPlatNetAddress* hostAddress = OurAddress(host);
  if (!hostAddress) return DPNERR_INVALIDHOSTADDRESS;
  const std::string hostname = hostAddress->Hostname();
  const int port = hostAddress->Port();
  if (hostname.empty() || port < 1) return DPNERR_INCOMPLETEADDRESS;
  ENetAddress to{};
  if (enet_address_set_host(&to, hostname.c_str()) != 0) return DPNERR_INVALIDHOSTADDRESS;
  to.port = static_cast<enet_uint16>(port);
  const CPlatNetAddress* deviceAddress = OurAddress(device);
  ENetAddress bind{};
  bind.host = ENET_HOST_ANY;
  bind.port = static_cast<enet_uint16>(deviceAddress && deviceAddress->Port() > 0 ? deviceAddress->Port() : 0);
  // A joiner has one connection, to the host; what it sends to other players goes through there.
  m_Enet = enet_host_create(&bind, 1, PLATNET_CHANNEL_COUNT, 0, 0);
  if (!m_Enet) return DPNERR_INVALIDDEVICEADDRESS;
  m_Enet->maximumPacketSize = k_MaxPacket;
  m_Enet->maximumWaitingData = k_MaxWaitingData;
  m_HostLink = enet_host_connect(m_Enet, &to, PLATNET_CHANNEL_COUNT, 0);
  if (!m_HostLink) {
    DestroyEnet();
    return DPNERR_GENERIC;
  }
  // Starts the loss counts afresh; the link must be in place before the first event comes.
  m_HostLinkStats = SLink{};
  m_HostLinkStats.m_Peer = m_HostLink;
  m_HostLink->data = &m_HostLinkStats;
  m_Application = desc->guidApplication;
  PlatNetNoteApplication(m_Application);
  // Set before the loop, because HandleEvent ignores events of a peer without a role.
  m_Role = ERole::Joiner;
  m_ConnectResult = DPNSUCCESS_PENDING;
  const uint64_t deadline = PlatNetNowMs() + k_ConnectTimeoutMs;
  while (m_ConnectResult == DPNSUCCESS_PENDING && PlatNetNowMs() < deadline) {
    // The host may live in this very process and answers only while it is serviced.
    PlatNetServiceOthers(this);
    Service(1);
  }
  HRESULT result = m_ConnectResult;
  if (result == DPNSUCCESS_PENDING) result = DPNERR_NORESPONSE;
  // Undoes all that was set up, so the peer can try again. The queue is emptied too: the handler
  // must not hear of players of a session that did not come about.
  if (FAILED(result)) {
    if (m_HostLink) enet_peer_disconnect_now(m_HostLink, 0);
    m_Role = ERole::None;
    m_Players.clear();
    m_Queue.clear();
    DestroyEnet();
    return result;
  }
  Dispatch();
  return DPN_OK;
}

// Does nothing for a null peer or a message that cannot be written. ENet takes the packet over
// when the send succeeds; after a refused send it is still ours to destroy.
void CPlatNetPeer::SendControl(ENetPeer* peer, const SNetControl& control, enet_uint32 flags) {
  uint8_t out[MAX_NET_CONTROL];
  const size_t n = PlatNetWriteControl(control, out, sizeof out);
  if (!peer || !n) return;
  ENetPacket* packet = enet_packet_create(out, n, flags);
  if (packet && enet_peer_send(peer, k_PlatNetControlChannel, packet) != 0) enet_packet_destroy(packet);
}

void CPlatNetPeer::Refuse(SLink* link, HRESULT result) {
  SNetControl c{};
  c.m_Type = NETCTL_REFUSE;
  c.m_Result = result;
  SendControl(link->m_Peer, c);
  link->m_Refused = true;
  // The "later" form sends what is queued first. An immediate disconnect would throw the refusal
  // away and the joiner would not learn the reason.
  enet_peer_disconnect_later(link->m_Peer, 0);
}

// Makes a player of a link. HostControl has already checked version, application, handler and
// room.
void CPlatNetPeer::Accept(SLink* link) {
  link->m_Id = m_NextId++;
  // Before the welcome is filled, so that the joiner finds itself in the list of players.
  AddPlayer(link->m_Id, false, link);
  SNetControl welcome{};
  welcome.m_Type = NETCTL_WELCOME;
  welcome.m_You = link->m_Id;
  welcome.m_Host = m_HostId;
  for (const SPlayer& p : m_Players) welcome.m_Ids[welcome.m_Count++] = p.m_Id;
  SendControl(link->m_Peer, welcome);
  SNetControl add{};
  add.m_Type = NETCTL_ADD;
  add.m_Id = link->m_Id;
  // Links still without an id have not finished their own handshake; they get the full list in
  // their own welcome.
  for (const auto& other : m_Links)
    if (other.get() != link && other->m_Id) SendControl(other->m_Peer, add);
}

// The player counts at once, but the handler hears of it only when the queue is dispatched.
void CPlatNetPeer::AddPlayer(DPNID id, bool local, SLink* link) {
  SPlayer p;
  p.m_Id = id;
  p.m_Local = local;
  p.m_Link = link;
  p.m_Stats.dwSize = sizeof(DPN_CONNECTION_INFO);
  // May move the whole list, so pointers into it are stale afterwards.
  m_Players.push_back(p);
  SEvent event;
  event.m_Type = DPN_MSGID_CREATE_PLAYER;
  event.m_Player = id;
  Queue(std::move(event));
}

// Besides removing the player, this lets sends go on that would wait for it for ever. An id that
// is not there is ignored, so a repeated removal does not make a second message.
void CPlatNetPeer::RemovePlayer(DPNID id, DWORD reason) {
  auto it = std::find_if(m_Players.begin(), m_Players.end(), [id](const SPlayer& p) { return p.m_Id == id; });
  if (it == m_Players.end()) return;
  m_Players.erase(it);
  m_Seen.erase(id);
  for (SSend& s : m_Sends) {
    const bool wasReceiver = std::find(s.m_Receivers.begin(), s.m_Receivers.end(), id) != s.m_Receivers.end();
    auto w = std::find(s.m_Waiting.begin(), s.m_Waiting.end(), id);
    // With its last waiting receiver gone the send counts as complete, and the next CheckSends
    // finishes it as lost. A send to three players of whom one leaves still waits for the other
    // two.
    if (w != s.m_Waiting.end()) s.m_Waiting.erase(w);
    if (wasReceiver && !s.m_Done) s.m_Lost = true;
  }
  SEvent event;
  event.m_Type = DPN_MSGID_DESTROY_PLAYER;
  event.m_Player = id;
  event.m_Reason = reason;
  Queue(std::move(event));
}

// Turns one ENet event into changes of links and players. ENet's connect makes a link but no
// player; that takes the HELLO, which the joiner sends from here.
void CPlatNetPeer::HandleEvent(ENetEvent& event) {
  SLink* link = LinkOf(event.peer);
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      if (m_Role == ERole::Host) {
        m_Links.push_back(std::make_unique<SLink>());
        m_Links.back()->m_Peer = event.peer;
        // From now on the link is found through the peer in each later event.
        event.peer->data = m_Links.back().get();
      } else if (m_Role == ERole::Joiner && event.peer == m_HostLink) {
        SNetControl hello{};
        hello.m_Type = NETCTL_HELLO;
        hello.m_Version = k_PlatNetVersion;
        hello.m_Application = m_Application;
        SendControl(m_HostLink, hello);
      }
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      if (m_Role == ERole::Host && link) {
        // Control messages are read at any stage. Data counts only from a link that has its player
        // id, since the sender could not be named otherwise.
        if (event.channelID == k_PlatNetControlChannel) HostControl(link, event.packet->data, event.packet->dataLength);
        else if (link->m_Id) HostData(link, event.packet);
        else EarlyData(link, event.packet->dataLength);
      } else if (m_Role == ERole::Joiner && event.peer == m_HostLink) {
        if (event.channelID == k_PlatNetControlChannel) JoinerControl(event.packet->data, event.packet->dataLength);
        else if (m_ConnectResult == DPN_OK) JoinerData(event.packet);
      }
      // A received packet belongs to the receiver. The functions above have copied what they keep.
      enet_packet_destroy(event.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      if (m_Role == ERole::Host && link) {
        // Read before the erase, which destroys the link.
        const DPNID id = link->m_Id;
        event.peer->data = nullptr;
        m_Links.erase(std::remove_if(m_Links.begin(), m_Links.end(),
                                     [link](const std::unique_ptr<SLink>& l) { return l.get() == link; }),
                      m_Links.end());
        if (id) {
          // The joiner's own Close sends a reason with the disconnect; a timeout or a broken
          // connection does not and counts as lost.
          RemovePlayer(id, event.data == k_DisconnectLeft ? DPNDESTROYPLAYERREASON_NORMAL
                                                          : DPNDESTROYPLAYERREASON_CONNECTIONLOST);
          // Sent after the link has left m_Links, so it goes only to those who remain.
          SNetControl remove{};
          remove.m_Type = NETCTL_REMOVE;
          remove.m_Id = id;
          for (const auto& other : m_Links)
            if (other->m_Id) SendControl(other->m_Peer, remove);
        }
      } else if (m_Role == ERole::Joiner && event.peer == m_HostLink) {
        // ENet has reset this peer already. Clearing the pointers keeps later code from sending to
        // it or disconnecting it again.
        m_HostLink = nullptr;
        m_HostLinkStats.m_Peer = nullptr;
        if (m_ConnectResult == DPNSUCCESS_PENDING) {
          m_ConnectResult = DPNERR_NORESPONSE;
        } else if (m_ConnectResult == DPN_OK && event.data == k_DisconnectSessionEnded) {
          SessionLost(DPNERR_HOSTTERMINATEDSESSION, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
        } else if (m_ConnectResult == DPN_OK) {
          SessionLost(DPNERR_CONNECTIONLOST, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
        }
      }
      break;
    default: break;
  }
}

// The host's side of the handshake, and after it the handling of DONE. A refused link is ignored
// while its disconnect is on the way, so it cannot try a second HELLO.
void CPlatNetPeer::HostControl(SLink* link, const uint8_t* data, size_t size) {
  SNetControl c{};
  if (!PlatNetParseControl(data, size, &c) || link->m_Refused) return;
  if (!link->m_Id) {
    if (c.m_Type != NETCTL_HELLO) return;
    if (c.m_Version != k_PlatNetVersion) return Refuse(link, DPNERR_INVALIDVERSION);
    if (c.m_Application != m_Application) return Refuse(link, DPNERR_INVALIDAPPLICATION);
    // The handler hears of a joiner a full session refuses too, so the
    // application may say why; the limit below holds whatever it answers.
    if (m_Handler) {
      DPNMSG_INDICATE_CONNECT indicate{};
      indicate.dwSize = sizeof indicate;
      CPlatNetAddress* player = new CPlatNetAddress();
      player->SetHostAndPort(Dotted(link->m_Peer->address.host).c_str(), link->m_Peer->address.port);
      indicate.pAddressPlayer = player;
      // Called from here and not through the queue, because the answer decides the handshake.
      const HRESULT hr = m_Handler(m_Context, DPN_MSGID_INDICATE_CONNECT, &indicate);
      player->Release();
      // The handler may have ended the session, which destroys the links; this link must not be
      // touched then.
      if (m_Role != ERole::Host) return;
      // A full session is passed on as such; any other failure reaches the joiner as a plain
      // rejection.
      if (FAILED(hr)) return Refuse(link, hr == DPNERR_SESSIONFULL ? hr : DPNERR_HOSTREJECTEDCONNECTION);
    }
    // Also keeps the welcome's list of ids within MAX_NET_PLAYERS.
    if (m_Players.size() >= m_MaxPlayers) return Refuse(link, DPNERR_SESSIONFULL);
    Accept(link);
    return;
  }
  if (c.m_Type != NETCTL_DONE) return;
  // The receiver is the link's player whatever it claims.
  if (c.m_Origin == m_LocalId) {
    ReceiverDone(c.m_Serial, link->m_Id);
    return;
  }
  // One joiner answers another's send: B's DONE with origin A arrives here, gets B written in as
  // receiver and goes on to A. If A has left, nobody waits for it any more.
  SPlayer* origin = FindPlayer(c.m_Origin);
  if (!origin || !origin->m_Link) return;
  c.m_Receiver = link->m_Id;
  SendControl(origin->m_Link->m_Peer, c, ENET_PACKET_FLAG_UNSEQUENCED);
  // Sends it now and not at the next service, since the origin measures the time until it arrives.
  enet_host_flush(m_Enet);
}

// A raw client may send before its handshake: dropped, told once per link so
// a flood does not fill the log.
void CPlatNetPeer::EarlyData(SLink* link, size_t size) {
  if (link->m_WarnedEarly) return;
  link->m_WarnedEarly = true;
  std::printf("Warning: network data from %s:%u before its handshake dropped (%u bytes)\n",
              Dotted(link->m_Peer->address.host).c_str(), static_cast<unsigned>(link->m_Peer->address.port),
              static_cast<unsigned>(size));
}

// Takes a joiner's message for the host, passes it on to other joiners, or both, as the target
// says. Serial and flags stay as they were, so a receiver's DONE can find its way back to the
// first sender.
void CPlatNetPeer::HostData(SLink* link, ENetPacket* packet) {
  SNetDataHeader h{};
  const uint8_t* payload = nullptr;
  size_t size = 0;
  if (!PlatNetParseData(packet->data, packet->dataLength, &h, &payload, &size)) return;
  // The link decides who sent it, so a joiner cannot speak in another's name.
  h.m_Origin = link->m_Id;
  const bool process = (h.m_Flags & k_NetDataProcessAck) != 0;
  const bool reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
  // On-process messages count as guaranteed, because they are repeated until answered although the
  // packet itself is not reliable.
  const bool guaranteed = reliable || process;
  SPlayer* from = FindPlayer(link->m_Id);
  if (from) {
    DWORD& count =
        guaranteed ? from->m_Stats.dwPacketsReceivedGuaranteed : from->m_Stats.dwPacketsReceivedNonGuaranteed;
    DWORD& bytes = guaranteed ? from->m_Stats.dwBytesReceivedGuaranteed : from->m_Stats.dwBytesReceivedNonGuaranteed;
    ++count;
    bytes += static_cast<DWORD>(size);
    ++from->m_Stats.dwMessagesReceived;
  }
  const bool toHost = h.m_Target == DPNID_ALL_PLAYERS_GROUP || h.m_Target == m_LocalId;
  // A repeat still goes on to the others: they may be the ones that missed it.
  const bool first = !process || !toHost || FirstSight(h.m_Origin, h.m_Serial);
  if (toHost && first) {
    SEvent event;
    event.m_Type = DPN_MSGID_RECEIVE;
    event.m_Player = link->m_Id;
    event.m_Data.assign(payload, payload + size);
    event.m_Ack = process;
    event.m_Serial = h.m_Serial;
    Queue(std::move(event));
  }
  if (h.m_Target == m_LocalId) return;
  // Passed on in the way it came. An on-process message needs no reliability from ENet on the
  // second stretch either, as the first sender repeats it.
  const enet_uint32 forwardFlags = reliable ? ENET_PACKET_FLAG_RELIABLE : (process ? ENET_PACKET_FLAG_UNSEQUENCED : 0);
  ENetPacket* forward = nullptr;
  for (const auto& other : m_Links) {
    if (!other->m_Id || other.get() == link) continue;
    if (h.m_Target != DPNID_ALL_PLAYERS_GROUP && h.m_Target != other->m_Id) continue;
    // One packet serves all links; ENet counts the references. It is made only when the first
    // receiver is found.
    if (!forward) {
      forward = enet_packet_create(nullptr, k_NetDataHeaderSize + size, forwardFlags);
      if (!forward) return;
      PlatNetWriteDataHeader(h, forward->data, k_NetDataHeaderSize);
      if (size) std::memcpy(forward->data + k_NetDataHeaderSize, payload, size);
    }
    enet_peer_send(other->m_Peer, k_PlatNetDataChannel, forward);
  }
  // No link took it, so ENet will not free it.
  if (forward && forward->referenceCount == 0) enet_packet_destroy(forward);
}

// Before the welcome only WELCOME and REFUSE count, afterwards only the messages about a running
// session.
void CPlatNetPeer::JoinerControl(const uint8_t* data, size_t size) {
  SNetControl c{};
  if (!PlatNetParseControl(data, size, &c)) return;
  if (m_ConnectResult == DPNSUCCESS_PENDING) {
    if (c.m_Type == NETCTL_REFUSE) {
      // A refusal must end the attempt, so a result that is not a failure is replaced by one.
      m_ConnectResult = FAILED(c.m_Result) ? c.m_Result : DPNERR_HOSTREJECTEDCONNECTION;
    } else if (c.m_Type == NETCTL_WELCOME && c.m_You && c.m_Host) {
      m_LocalId = c.m_You;
      m_HostId = c.m_Host;
      // Ends Connect's loop. The players are queued in the order of the host's list, in which the
      // host comes first.
      m_ConnectResult = DPN_OK;
      for (int i = 0; i < c.m_Count; ++i)
        if (c.m_Ids[i] && !FindPlayer(c.m_Ids[i])) AddPlayer(c.m_Ids[i], c.m_Ids[i] == m_LocalId, nullptr);
      if (!FindPlayer(m_LocalId)) AddPlayer(m_LocalId, true, nullptr);
    }
    return;
  }
  if (m_ConnectResult != DPN_OK) return;
  switch (c.m_Type) {
    case NETCTL_ADD:
      if (c.m_Id && !FindPlayer(c.m_Id)) AddPlayer(c.m_Id, false, nullptr);
      break;
    case NETCTL_REMOVE:
      // The local player goes with the session and not by this message.
      if (c.m_Id != m_LocalId) RemovePlayer(c.m_Id, DPNDESTROYPLAYERREASON_NORMAL);
      break;
    case NETCTL_END: SessionLost(DPNERR_HOSTTERMINATEDSESSION, DPNDESTROYPLAYERREASON_SESSIONTERMINATED); break;
    case NETCTL_DONE:
      if (c.m_Origin == m_LocalId) ReceiverDone(c.m_Serial, c.m_Receiver);
      break;
    default: break;
  }
}

// Data reaches a joiner through the host, so the origin comes from the header and not from the
// link. A sender that is unknown, or is this player, is dropped.
void CPlatNetPeer::JoinerData(ENetPacket* packet) {
  SNetDataHeader h{};
  const uint8_t* payload = nullptr;
  size_t size = 0;
  if (!PlatNetParseData(packet->data, packet->dataLength, &h, &payload, &size)) return;
  SPlayer* from = FindPlayer(h.m_Origin);
  if (!from || from->m_Local) return;
  const bool process = (h.m_Flags & k_NetDataProcessAck) != 0;
  const bool guaranteed = process || (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
  ++(guaranteed ? from->m_Stats.dwPacketsReceivedGuaranteed : from->m_Stats.dwPacketsReceivedNonGuaranteed);
  (guaranteed ? from->m_Stats.dwBytesReceivedGuaranteed : from->m_Stats.dwBytesReceivedNonGuaranteed) +=
      static_cast<DWORD>(size);
  ++from->m_Stats.dwMessagesReceived;
  // A repeat is counted as a packet but not handed to the handler again. FirstSight has answered
  // it if that was due.
  if (process && !FirstSight(h.m_Origin, h.m_Serial)) return;
  SEvent event;
  event.m_Type = DPN_MSGID_RECEIVE;
  event.m_Player = h.m_Origin;
  event.m_Data.assign(payload, payload + size);
  event.m_Ack = process;
  event.m_Serial = h.m_Serial;
  Queue(std::move(event));
}

// Reports that the handler has returned. The local player's own looped message is settled
// directly, without a packet; a joiner reports to the host, which relays, and a host to the
// origin's link.
void CPlatNetPeer::SendDone(uint32_t serial, DPNID origin) {
  if (origin == m_LocalId) {
    ReceiverDone(serial, m_LocalId);
    return;
  }
  SNetControl done{};
  done.m_Type = NETCTL_DONE;
  done.m_Serial = serial;
  done.m_Origin = origin;
  done.m_Receiver = m_LocalId;
  if (m_Role == ERole::Joiner) {
    // May be lost without harm: the sender then repeats its message and is answered again.
    SendControl(m_HostLink, done, ENET_PACKET_FLAG_UNSEQUENCED);
  } else if (m_Role == ERole::Host) {
    SPlayer* p = FindPlayer(origin);
    if (p && p->m_Link) SendControl(p->m_Link->m_Peer, done, ENET_PACKET_FLAG_UNSEQUENCED);
  }
  if (m_Enet) enet_host_flush(m_Enet);
}

// A DONE that comes twice, or for a send already gone, finds nothing to erase and changes nothing.
void CPlatNetPeer::ReceiverDone(uint32_t serial, DPNID receiver) {
  for (SSend& s : m_Sends) {
    if (s.m_Serial != serial || !s.m_Process) continue;
    auto w = std::find(s.m_Waiting.begin(), s.m_Waiting.end(), receiver);
    if (w != s.m_Waiting.end()) s.m_Waiting.erase(w);
  }
  CheckSends();
}

// Runs inside ENet, so it only sets a flag; CheckSends draws the conclusions later. Messages on
// process are tagged as well, but their completion does not look at the flag.
void CPlatNetPeer::PacketFreed(DPNHANDLE handle) {
  for (SSend& s : m_Sends)
    if (s.m_Handle == handle) s.m_Released = true;
}

// Repeats what is overdue, finishes what is complete and removes finished sends. It only queues
// completions and does not call the handler, so it may be used in the middle of other work.
void CPlatNetPeer::CheckSends() {
  // The clock is read once and only if some send waits for a DONE.
  uint64_t now = 0;
  for (SSend& s : m_Sends) {
    if (s.m_Done) continue;
    if (s.m_Process && !s.m_Wire.empty() && !s.m_Waiting.empty()) {
      if (!now) now = PlatNetNowMs();
      if (now >= s.m_NextResend) Resend(s, now);
    }
    // A send on process to nobody has no one to wait for and is complete at once.
    const bool complete = s.m_Process ? s.m_Waiting.empty() : s.m_Released;
    if (complete) FinishSend(s);
  }
  // Synchronous sends are taken by their SendTo.
  m_Sends.erase(std::remove_if(m_Sends.begin(), m_Sends.end(),
                               [](const SSend& s) { return s.m_Done && !(s.m_Flags & DPNSEND_SYNC); }),
                m_Sends.end());
}

// Happens once for a send, as CheckSends skips those already done. A synchronous send returns its
// result through SendTo, and one with DPNSEND_NOCOMPLETE tells nobody.
void CPlatNetPeer::FinishSend(SSend& s) {
  s.m_Done = true;
  s.m_Time = static_cast<DWORD>(PlatNetNowMs() - s.m_Start);
  if (s.m_Lost && s.m_Result == DPN_OK) s.m_Result = DPNERR_CONNECTIONLOST;
  if (s.m_Flags & (DPNSEND_SYNC | DPNSEND_NOCOMPLETE)) return;
  SEvent event;
  event.m_Type = DPN_MSGID_SEND_COMPLETE;
  event.m_Handle = s.m_Handle;
  event.m_Context = s.m_Context;
  event.m_Result = s.m_Result;
  event.m_Time = s.m_Time;
  Queue(std::move(event));
}

// Frames the buffers as one message, records the send, passes it to ENet and, if asked, loops it
// back to the local player through the queue. An asynchronous call then returns pending; a
// synchronous one services the network until the send is done or its time is up.
HRESULT CPlatNetPeer::SendTo(DPNID target, const DPN_BUFFER_DESC* buffers, DWORD bufferCount, DWORD timeOut,
                             PVOID asyncContext, DPNHANDLE* asyncHandle, DWORD flags) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (m_Role == ERole::None || (m_Role == ERole::Joiner && m_ConnectResult != DPN_OK)) return DPNERR_NOCONNECTION;
  if (!buffers && bufferCount) return DPNERR_INVALIDPOINTER;
  // Adds up and checks all buffers before anything is recorded, so these errors leave no trace of
  // a send.
  size_t total = 0;
  for (DWORD i = 0; i < bufferCount; ++i) {
    if (!buffers[i].pBufferData && buffers[i].dwBufferSize) return DPNERR_INVALIDPOINTER;
    total += buffers[i].dwBufferSize;
  }
  if (total > DPN_MAX_MESSAGE_SIZE) return DPNERR_DATATOOLARGE;
  if (target != DPNID_ALL_PLAYERS_GROUP && !FindPlayer(target)) return DPNERR_INVALIDPLAYER;

  SSend s;
  // Skips 0 when the counter wraps, so a handle of 0 does not name a send.
  s.m_Handle = ++m_NextHandle ? m_NextHandle : ++m_NextHandle;
  s.m_Context = asyncContext;
  s.m_Flags = flags;
  s.m_Start = PlatNetNowMs();
  s.m_Serial = ++m_NextSerial;
  s.m_Process = (flags & DPNSEND_COMPLETEONPROCESS) != 0;
  const bool guaranteed = (flags & DPNSEND_GUARANTEED) != 0;
  // Receivers are remote players; the local one is handled by the loopback below.
  for (const SPlayer& p : m_Players)
    if (!p.m_Local && (target == DPNID_ALL_PLAYERS_GROUP || target == p.m_Id)) s.m_Receivers.push_back(p.m_Id);
  // The local player gets a message addressed to it directly, whatever DPNSEND_NOLOOPBACK says;
  // the flag only matters for a send to all.
  const bool loopback = target == m_LocalId || (target == DPNID_ALL_PLAYERS_GROUP && !(flags & DPNSEND_NOLOOPBACK));
  if (s.m_Process) {
    s.m_Waiting = s.m_Receivers;
    if (loopback) s.m_Waiting.push_back(m_LocalId);
  }
  std::vector<BYTE> payload(total);
  size_t at = 0;
  for (DWORD i = 0; i < bufferCount; ++i) {
    if (buffers[i].dwBufferSize) std::memcpy(payload.data() + at, buffers[i].pBufferData, buffers[i].dwBufferSize);
    at += buffers[i].dwBufferSize;
  }

  // Without remote receivers there is no packet for ENet to free, so the release must be noted
  // here or the send would stay pending.
  s.m_Released = s.m_Receivers.empty();
  if (!s.m_Receivers.empty()) {
    // On process wins over guaranteed: such a message goes unsequenced and its repeats make up for
    // losses.
    const enet_uint32 packetFlags =
        s.m_Process ? ENET_PACKET_FLAG_UNSEQUENCED : (guaranteed ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet allocates the space and leaves it unfilled for a null source; header and payload are
    // written into it below.
    ENetPacket* packet = enet_packet_create(nullptr, k_NetDataHeaderSize + total, packetFlags);
    if (!packet) return DPNERR_OUTOFMEMORY;
    SNetDataHeader h{};
    h.m_Flags = s.m_Process ? k_NetDataProcessAck : 0;
    h.m_Serial = s.m_Serial;
    h.m_Origin = m_LocalId;
    h.m_Target = target;
    PlatNetWriteDataHeader(h, packet->data, k_NetDataHeaderSize);
    if (total) std::memcpy(packet->data + k_NetDataHeaderSize, payload.data(), total);
    if (s.m_Process) {
      // Copied with its header, serial included, so that each repeat is recognized as the same
      // message.
      s.m_Wire.assign(packet->data, packet->data + packet->dataLength);
      s.m_NextResend = s.m_Start + k_FirstResendMs;
    }
    // Set before the packet is given to ENet, which may free it as early as the flush below.
    packet->userData = new SPacketTag{this, s.m_Handle};
    packet->freeCallback = ::PacketFreed;
    if (m_Role == ERole::Joiner) {
      // One copy to the host is enough even for a send to all; the host reads the target and
      // forwards.
      enet_peer_send(m_HostLink, k_PlatNetDataChannel, packet);
    } else {
      for (DPNID id : s.m_Receivers) {
        SPlayer* p = FindPlayer(id);
        if (p && p->m_Link) enet_peer_send(p->m_Link->m_Peer, k_PlatNetDataChannel, packet);
      }
    }
    // The counts are kept by receiver, so a joiner's single packet to all counts once for each
    // remote player.
    for (DPNID id : s.m_Receivers) {
      SPlayer* p = FindPlayer(id);
      if (!p) continue;
      ++(guaranteed ? p->m_Stats.dwPacketsSentGuaranteed : p->m_Stats.dwPacketsSentNonGuaranteed);
      (guaranteed ? p->m_Stats.dwBytesSentGuaranteed : p->m_Stats.dwBytesSentNonGuaranteed) +=
          static_cast<DWORD>(total);
      ++p->m_Stats.dwMessagesTransmittedNormalPriority;
    }
    // Must be in the list before the packet can be freed. Destroying it or flushing it calls back
    // into PacketFreed, which looks for the handle here; a release missed now would not come
    // again.
    m_Sends.push_back(std::move(s));
    // Not sent to anyone (every link refused it): freed now, and so complete.
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
    enet_host_flush(m_Enet);
  } else {
    m_Sends.push_back(std::move(s));
  }
  const DPNHANDLE handle = m_Sends.back().m_Handle;
  const uint32_t serial = m_Sends.back().m_Serial;
  if (loopback) {
    SEvent event;
    event.m_Type = DPN_MSGID_RECEIVE;
    event.m_Player = m_LocalId;
    event.m_Data = std::move(payload);
    // The local player takes part in completion on process too: its DONE comes from Dispatch after
    // the handler returns.
    event.m_Ack = m_Sends.back().m_Process;
    event.m_Serial = serial;
    Queue(std::move(event));
  }
  if (!(flags & DPNSEND_SYNC)) {
    // Written before anything can complete. The completion message is only queued here, so the
    // handler hears of it after the caller has its handle, unless the caller itself dispatches
    // first.
    if (asyncHandle) *asyncHandle = handle;
    CheckSends();
    return DPNSUCCESS_PENDING;
  }
  const uint64_t deadline = PlatNetNowMs() + (timeOut ? timeOut : k_SyncSendTimeoutMs);
  // Looked up afresh on each turn, because servicing may erase or move the entries.
  auto find = [this, handle]() {
    return std::find_if(m_Sends.begin(), m_Sends.end(), [handle](const SSend& x) { return x.m_Handle == handle; });
  };
  HRESULT result = DPNERR_TIMEDOUT;
  for (;;) {
    CheckSends();
    auto it = find();
    // Gone without being collected here: the session was torn down while this call serviced it.
    if (it == m_Sends.end()) {
      result = DPNERR_CONNECTIONLOST;
      break;
    }
    if (it->m_Done) {
      result = it->m_Result;
      m_Sends.erase(it);
      break;
    }
    if (PlatNetNowMs() >= deadline) {
      // ENet may still free its packet: the tag then finds nothing.
      m_Sends.erase(it);
      break;
    }
    // A receiver in this process can answer only while it is serviced.
    PlatNetServiceOthers(this);
    Service(1);
  }
  return result;
}

// Makes each pending send complete by emptying its waiting list and marking it released, then lets
// CheckSends finish them all. Lost sends get DPNERR_CONNECTIONLOST, the others DPNERR_USERCANCEL.
void CPlatNetPeer::DropPendingSends(bool lost) {
  for (SSend& s : m_Sends)
    if (!s.m_Done) {
      if (lost) s.m_Lost = true;
      else s.m_Result = DPNERR_USERCANCEL;
      s.m_Waiting.clear();
      s.m_Released = true;
    }
  CheckSends();
}

// The joiner's end when the host or the connection goes away. The queue then holds, in this order,
// the failed sends, the leaving of each player and TERMINATE_SESSION, so the application hears of
// the end last.
void CPlatNetPeer::SessionLost(HRESULT result, DWORD reason) {
  DropPendingSends(true);
  while (!m_Players.empty()) RemovePlayer(m_Players.back().m_Id, reason);
  SEvent event;
  event.m_Type = DPN_MSGID_TERMINATE_SESSION;
  event.m_Result = result;
  Queue(std::move(event));
  m_Role = ERole::None;
  m_ConnectResult = DPNSUCCESS_PENDING;
  // This runs inside HandleEvent, with ENet still in its service loop, so the host cannot be
  // destroyed yet.
  m_DestroyLater = true;
}

// The end by our own wish, for a host, a joiner or a peer without a session, so Close and the
// destructor can call it blindly. No TERMINATE_SESSION is queued.
void CPlatNetPeer::EndSession() {
  if (m_Role == ERole::Host && m_Enet) {
    SNetControl end{};
    end.m_Type = NETCTL_END;
    for (const auto& link : m_Links)
      if (link->m_Id) SendControl(link->m_Peer, end);
    // The disconnect below empties each connection's queues, so the END message has to leave
    // first.
    enet_host_flush(m_Enet);
    for (const auto& link : m_Links) {
      // The links are destroyed below; the peer must not point at them any longer.
      link->m_Peer->data = nullptr;
      // Sends the disconnect at once and leaves no event behind, so HandleEvent will not see these
      // links again.
      enet_peer_disconnect_now(link->m_Peer, k_DisconnectSessionEnded);
    }
    m_Links.clear();
  } else if (m_Role == ERole::Joiner && m_HostLink) {
    m_HostLink->data = nullptr;
    enet_peer_disconnect_now(m_HostLink, k_DisconnectLeft);
    m_HostLink = nullptr;
  }
  // Before the players go, because RemovePlayer would otherwise mark their sends as lost instead
  // of cancelled.
  DropPendingSends(false);
  while (!m_Players.empty()) RemovePlayer(m_Players.back().m_Id, DPNDESTROYPLAYERREASON_NORMAL);
  m_Role = ERole::None;
  m_ConnectResult = DPNSUCCESS_PENDING;
  m_LocalId = m_HostId = 0;
  // Does nothing when the call comes from a handler; the outer Dispatch then takes the messages.
  Dispatch();
  if (m_InService) m_DestroyLater = true;
  else DestroyEnet();
}

// May be called with nothing open. Whoever calls it makes sure that Service is not running.
void CPlatNetPeer::DestroyEnet() {
  m_DestroyLater = false;
  if (m_Enet) {
    ENetHost* host = m_Enet;
    // Cleared first: destroying the host frees the packets still queued and so calls back into
    // this object.
    m_Enet = nullptr;
    enet_host_destroy(host);
  }
  m_HostLink = nullptr;
  m_HostLinkStats.m_Peer = nullptr;
  m_Links.clear();
  if (m_Discovery != ENET_SOCKET_NULL) {
    enet_socket_destroy(m_Discovery);
    m_Discovery = ENET_SOCKET_NULL;
  }
  // Takes away the finished synchronous sends, which CheckSends leaves standing; their SendTo
  // finds them missing and reports a lost connection.
  m_Sends.erase(std::remove_if(m_Sends.begin(), m_Sends.end(), [](const SSend& s) { return s.m_Done; }), m_Sends.end());
}

void CPlatNetPeer::SampleLinks() {
  // ENet restarts its loss counts every few seconds: add what grew since
  // the last look.
  auto sample = [](SLink& link) {
    if (!link.m_Peer) return;
    const uint32_t lost = link.m_Peer->packetsLost;
    // A count below the last one means a restart. With 7 at the last look and 2 now, the base
    // becomes 0 and 2 are added.
    if (lost < link.m_LastLost) link.m_LastLost = 0;
    link.m_LostTotal += lost - link.m_LastLost;
    link.m_LastLost = lost;
  };
  if (m_Role == ERole::Host)
    for (auto& link : m_Links) sample(*link);
  else if (m_Role == ERole::Joiner && m_HostLink) sample(m_HostLinkStats);
}

// The order matters: events first, then the loss counts, then the sends that those events may have
// completed, then a teardown that was put off, and the handler last, when the peer's state is
// whole again.
void CPlatNetPeer::Service(DWORD waitMs) {
  ++m_InService;
  if (m_Enet) {
    ENetEvent event;
    // Only this call may wait. The ones in the loop take events that have already arrived.
    int got = enet_host_service(m_Enet, &event, waitMs);
    for (int i = 0; got > 0 && m_Enet && !m_DestroyLater && i < MAX_EVENTS_PER_SERVICE; ++i) {
      HandleEvent(event);
      // An event may have ended the session, and no further one may then be taken from this host.
      if (!m_Enet || m_DestroyLater) break;
      got = enet_host_check_events(m_Enet, &event);
    }
  }
  if (m_Role == ERole::Host) DrainDiscoverySocket();
  SampleLinks();
  CheckSends();
  --m_InService;
  // A nested Service leaves this to the outermost one, whose event loop still uses the host.
  if (m_DestroyLater && !m_InService) DestroyEnet();
  Dispatch();
}

// Builds the DirectPlay message for each queued event and calls the handler with it. The message
// and its data live only for the length of the call.
void CPlatNetPeer::Dispatch() {
  // A call from inside a handler returns at once, so the messages keep their order and the handler
  // is not entered a second time from here.
  if (m_Dispatching) return;
  m_Dispatching = true;
  while (!m_Queue.empty()) {
    // Taken out before the call, since the handler may add to the queue or, with Close, empty it.
    SEvent event = std::move(m_Queue.front());
    m_Queue.pop_front();
    // Without a handler, after Close or in the destructor, the events are simply used up.
    if (!m_Handler) continue;
    switch (event.m_Type) {
      case DPN_MSGID_CREATE_PLAYER: {
        DPNMSG_CREATE_PLAYER m{};
        m.dwSize = sizeof m;
        m.dpnidPlayer = event.m_Player;
        m_Handler(m_Context, event.m_Type, &m);
        // Stored after the call, because it is the handler that fills in the context.
        m_Contexts[event.m_Player] = m.pvPlayerContext;
        break;
      }
      case DPN_MSGID_DESTROY_PLAYER: {
        DPNMSG_DESTROY_PLAYER m{};
        m.dwSize = sizeof m;
        m.dpnidPlayer = event.m_Player;
        m.dwReason = event.m_Reason;
        auto it = m_Contexts.find(event.m_Player);
        if (it != m_Contexts.end()) {
          m.pvPlayerContext = it->second;
          // Removed before the call; nothing later may name this player again.
          m_Contexts.erase(it);
        }
        m_Handler(m_Context, event.m_Type, &m);
        break;
      }
      case DPN_MSGID_RECEIVE: {
        DPNMSG_RECEIVE m{};
        m.dwSize = sizeof m;
        m.dpnidSender = event.m_Player;
        auto it = m_Contexts.find(event.m_Player);
        if (it != m_Contexts.end()) m.pvPlayerContext = it->second;
        m.pReceiveData = event.m_Data.empty() ? nullptr : event.m_Data.data();
        m.dwReceiveDataSize = static_cast<DWORD>(event.m_Data.size());
        PlatNetCountReceived();
        m_Handler(m_Context, event.m_Type, &m);
        // The handler may have ended the session, and there is nobody left to answer then.
        if (event.m_Ack && m_Role != ERole::None) {
          // Before the answer, so that a repeat arriving when this DONE is lost gets another one
          // at once.
          MarkProcessed(event.m_Player, event.m_Serial);
          SendDone(event.m_Serial, event.m_Player);
        }
        break;
      }
      case DPN_MSGID_SEND_COMPLETE: {
        DPNMSG_SEND_COMPLETE m{};
        m.dwSize = sizeof m;
        m.hAsyncOp = event.m_Handle;
        m.pvUserContext = event.m_Context;
        m.hResultCode = event.m_Result;
        m.dwSendTime = event.m_Time;
        m_Handler(m_Context, event.m_Type, &m);
        break;
      }
      case DPN_MSGID_TERMINATE_SESSION: {
        DPNMSG_TERMINATE_SESSION m{};
        m.dwSize = sizeof m;
        m.hResultCode = event.m_Result;
        m_Handler(m_Context, event.m_Type, &m);
        break;
      }
      case DPN_MSGID_ENUM_HOSTS_QUERY: {
        // Made only for this message and released after it; a handler that keeps the address must
        // add its own reference.
        CPlatNetAddress* sender = new CPlatNetAddress();
        sender->SetHostAndPort(Dotted(event.m_Host).c_str(), event.m_Port);
        DPNMSG_ENUM_HOSTS_QUERY m{};
        m.dwSize = sizeof m;
        m.pAddressSender = sender;
        m_Handler(m_Context, event.m_Type, &m);
        sender->Release();
        break;
      }
      default: break;
    }
  }
  m_Dispatching = false;
}

// Players have no name or data in this layer, so both come back empty; the flags for local player
// and host are what a caller gets from it.
HRESULT CPlatNetPeer::GetPlayerInfo(DPNID player, DPN_PLAYER_INFO* info, DWORD* size, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!size) return DPNERR_INVALIDPOINTER;
  const SPlayer* p = FindPlayer(player);
  if (!p) return DPNERR_INVALIDPLAYER;
  const DWORD need = sizeof(DPN_PLAYER_INFO);
  // The size is checked before dwSize is read, as a smaller buffer might not hold that field.
  if (!info || *size < need) {
    *size = need;
    return DPNERR_BUFFERTOOSMALL;
  }
  if (info->dwSize != sizeof(DPN_PLAYER_INFO)) return DPNERR_INVALIDPARAM;
  info->dwInfoFlags = DPNINFO_NAME | DPNINFO_DATA;
  info->pwszName = nullptr;
  info->pvData = nullptr;
  info->dwDataSize = 0;
  info->dwPlayerFlags = (p->m_Local ? DPNPLAYER_LOCAL : 0) | (p->m_Id == m_HostId ? DPNPLAYER_HOST : 0);
  *size = need;
  return DPN_OK;
}

// Counts come from the player's own record, latency and losses from the link beneath. The local
// player has no connection and is refused.
HRESULT CPlatNetPeer::GetConnectionInfo(DPNID player, DPN_CONNECTION_INFO* info, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!info) return DPNERR_INVALIDPOINTER;
  if (info->dwSize != sizeof(DPN_CONNECTION_INFO)) return DPNERR_INVALIDPARAM;
  const SPlayer* p = FindPlayer(player);
  if (!p || p->m_Local) return DPNERR_INVALIDPLAYER;
  *info = p->m_Stats;
  info->dwSize = sizeof(DPN_CONNECTION_INFO);
  // A joiner reaches all others through the host, so each player shows the values of that one
  // link.
  const SLink* link = m_Role == ERole::Host ? p->m_Link : &m_HostLinkStats;
  if (link && link->m_Peer) {
    info->dwRoundTripLatencyMS = link->m_Peer->roundTripTime;
    info->dwPacketsRetried = link->m_LostTotal;
  }
  return DPN_OK;
}

HRESULT CPlatNetPeer::GetApplicationDesc(DPN_APPLICATION_DESC* desc, DWORD* size, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!size) return DPNERR_INVALIDPOINTER;
  if (m_Role == ERole::None) return DPNERR_NOCONNECTION;
  const size_t nameChars = m_SessionName.size() + 1;
  // The session name follows the structure in the caller's buffer, and pwszSessionName points to
  // it there.
  const DWORD need = static_cast<DWORD>(sizeof(DPN_APPLICATION_DESC) + nameChars * sizeof(WCHAR));
  if (!desc || *size < need) {
    *size = need;
    return DPNERR_BUFFERTOOSMALL;
  }
  if (desc->dwSize != sizeof(DPN_APPLICATION_DESC)) return DPNERR_INVALIDPARAM;
  // Clears the name's space too, which leaves its closing NUL in place. The caller's dwSize has
  // been checked by now and is written again.
  std::memset(desc, 0, need);
  desc->dwSize = sizeof(DPN_APPLICATION_DESC);
  desc->guidInstance = m_Instance;
  desc->guidApplication = m_Application;
  desc->dwMaxPlayers = m_MaxPlayers;
  desc->dwCurrentPlayers = static_cast<DWORD>(m_Players.size());
  WCHAR* name = reinterpret_cast<WCHAR*>(desc + 1);
  for (size_t i = 0; i < m_SessionName.size(); ++i) name[i] = static_cast<unsigned char>(m_SessionName[i]);
  desc->pwszSessionName = name;
  *size = need;
  return DPN_OK;
}

HRESULT CPlatNetPeer::GetLocalHostAddresses(IDirectPlay8Address** addresses, DWORD* count, DWORD) {
  if (!m_Initialized) return DPNERR_UNINITIALIZED;
  if (!count) return DPNERR_INVALIDPOINTER;
  if (m_Role == ERole::None || !m_Enet) return DPNERR_NOCONNECTION;
  if (!addresses || *count < 1) {
    *count = 1;
    return DPNERR_BUFFERTOOSMALL;
  }
  CPlatNetAddress* address = new CPlatNetAddress();
  // A host bound to all interfaces has no single address to name, so the loopback address stands
  // in. The caller owns the address object returned.
  const std::string host = m_Enet->address.host == ENET_HOST_ANY ? "127.0.0.1" : Dotted(m_Enet->address.host);
  address->SetHostAndPort(host.c_str(), m_Enet->address.port);
  addresses[0] = address;
  *count = 1;
  return DPN_OK;
}

// True for a serial not seen from this sender yet, and then remembers it as not yet processed.
bool CPlatNetPeer::FirstSight(DPNID origin, uint32_t serial) {
  SSeen& seen = m_Seen[origin];
  for (const auto& entry : seen.m_Serials) {
    if (entry.first != serial) continue;
    // The first DONE was evidently lost or late. If the handler has not returned yet nothing is
    // sent, since the DONE follows when it does.
    if (entry.second) SendDone(serial, origin);
    return false;
  }
  seen.m_Serials.emplace_back(serial, false);
  // The 65th serial pushes out the oldest, which bounds the memory for each sender.
  if (seen.m_Serials.size() > MAX_SEEN_SERIALS) seen.m_Serials.pop_front();
  return true;
}

// Finds nothing when the sender has left in the meantime, or for the local player's own looped
// message, which is not recorded.
void CPlatNetPeer::MarkProcessed(DPNID origin, uint32_t serial) {
  auto it = m_Seen.find(origin);
  if (it == m_Seen.end()) return;
  for (auto& entry : it->second.m_Serials)
    if (entry.first == serial) entry.second = true;
}

// Sends the kept message again to those still silent; CheckSends calls it when the time has come.
void CPlatNetPeer::Resend(SSend& s, uint64_t now) {
  // Uses the delay as it stands and then doubles it. Both happen even if no packet can be made, so
  // a failure waits its turn and is not retried in each pass.
  s.m_NextResend = now + s.m_ResendDelay;
  s.m_ResendDelay = std::min(s.m_ResendDelay * 2, k_LastResendMs);
  if (!m_Enet) return;
  ENetPacket* packet = enet_packet_create(s.m_Wire.data(), s.m_Wire.size(), ENET_PACKET_FLAG_UNSEQUENCED);
  if (!packet) return;
  // A joiner sends nothing when only its own looped message is outstanding. The host's loop below
  // skips that one by itself, since the local player has no link.
  const bool remote = std::any_of(s.m_Waiting.begin(), s.m_Waiting.end(), [this](DPNID id) { return id != m_LocalId; });
  if (m_Role == ERole::Joiner) {
    if (m_HostLink && remote) enet_peer_send(m_HostLink, k_PlatNetDataChannel, packet);
  } else if (m_Role == ERole::Host) {
    for (DPNID id : s.m_Waiting) {
      SPlayer* p = FindPlayer(id);
      if (p && p->m_Link) enet_peer_send(p->m_Link->m_Peer, k_PlatNetDataChannel, packet);
    }
  }
  // Nobody took it. The packet carries no tag, so destroying it does not touch the send.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  enet_host_flush(m_Enet);
}
