// Peer-to-peer network sessions in the DirectPlay 8 shape, over ENet (UDP).
// One provider, TCP/IP. The objects come from CoCreateInstance
// (CLSID_DirectPlay8Peer, CLSID_DirectPlay8Address).
//
// What differs from the classic model, on purpose:
// - Everything runs on the main thread. The layer services the live peers at
//   the start of each message-pump turn and inside its synchronous calls
//   (EnumHosts, Connect, a synchronous SendTo); the message handler is only
//   ever called from there, never from a thread of its own.
// - A session is a star: every joiner holds one connection to the host; a
//   send to all goes to the host, which delivers it and forwards it stamped
//   with the true sender.
// - Records carry the sizeof of these 64-bit layouts in dwSize.
// - The result codes are this layer's own: every DPNERR_* is distinct and
//   negative, DPN_OK and DPNSUCCESS_PENDING are not.
#pragma once

#include <windows.h>

#include <objbase.h>

// {5E0C7A21-8F3B-4C55-9A61-0B7D4E2C1F01}
inline constexpr GUID CLSID_DirectPlay8Peer = {
    0x5E0C7A21, 0x8F3B, 0x4C55, {0x9A, 0x61, 0x0B, 0x7D, 0x4E, 0x2C, 0x1F, 0x01}};
// {5E0C7A21-8F3B-4C55-9A61-0B7D4E2C1F02}
inline constexpr GUID IID_IDirectPlay8Peer = {
    0x5E0C7A21, 0x8F3B, 0x4C55, {0x9A, 0x61, 0x0B, 0x7D, 0x4E, 0x2C, 0x1F, 0x02}};
// {5E0C7A21-8F3B-4C55-9A61-0B7D4E2C1F03}
inline constexpr GUID CLSID_DirectPlay8Address = {
    0x5E0C7A21, 0x8F3B, 0x4C55, {0x9A, 0x61, 0x0B, 0x7D, 0x4E, 0x2C, 0x1F, 0x03}};
// {5E0C7A21-8F3B-4C55-9A61-0B7D4E2C1F04}
inline constexpr GUID IID_IDirectPlay8Address = {
    0x5E0C7A21, 0x8F3B, 0x4C55, {0x9A, 0x61, 0x0B, 0x7D, 0x4E, 0x2C, 0x1F, 0x04}};
// The one service provider: TCP/IP (datagrams over UDP).
// {5E0C7A21-8F3B-4C55-9A61-0B7D4E2C1F10}
inline constexpr GUID CLSID_DP8SP_TCPIP = {
    0x5E0C7A21, 0x8F3B, 0x4C55, {0x9A, 0x61, 0x0B, 0x7D, 0x4E, 0x2C, 0x1F, 0x10}};

typedef DWORD DPNID;
typedef DWORD DPNHANDLE;
#define DPNID_ALL_PLAYERS_GROUP 0

// Results. Facility 0x15; the codes are distinct, including the general ones.
#define DPN_OK S_OK
#define DPNSUCCESS_PENDING MAKE_HRESULT(0, 0x15, 0x0E)
#define DPNERR_PENDING DPNSUCCESS_PENDING
#define DPNERR_GENERIC MAKE_HRESULT(1, 0x15, 0x0001)
#define DPNERR_UNSUPPORTED MAKE_HRESULT(1, 0x15, 0x0002)
#define DPNERR_NOINTERFACE MAKE_HRESULT(1, 0x15, 0x0003)
#define DPNERR_INVALIDPOINTER MAKE_HRESULT(1, 0x15, 0x0004)
#define DPNERR_OUTOFMEMORY MAKE_HRESULT(1, 0x15, 0x0005)
#define DPNERR_INVALIDPARAM MAKE_HRESULT(1, 0x15, 0x0006)
#define DPNERR_ABORTED MAKE_HRESULT(1, 0x15, 0x0010)
#define DPNERR_ADDRESSING MAKE_HRESULT(1, 0x15, 0x0011)
#define DPNERR_ALREADYCLOSING MAKE_HRESULT(1, 0x15, 0x0012)
#define DPNERR_ALREADYCONNECTED MAKE_HRESULT(1, 0x15, 0x0013)
#define DPNERR_ALREADYDISCONNECTING MAKE_HRESULT(1, 0x15, 0x0014)
#define DPNERR_ALREADYINITIALIZED MAKE_HRESULT(1, 0x15, 0x0015)
#define DPNERR_BUFFERTOOSMALL MAKE_HRESULT(1, 0x15, 0x0016)
#define DPNERR_CANNOTCANCEL MAKE_HRESULT(1, 0x15, 0x0017)
#define DPNERR_CANTCREATEGROUP MAKE_HRESULT(1, 0x15, 0x0018)
#define DPNERR_CANTCREATEPLAYER MAKE_HRESULT(1, 0x15, 0x0019)
#define DPNERR_CANTLAUNCHAPPLICATION MAKE_HRESULT(1, 0x15, 0x001A)
#define DPNERR_CONNECTING MAKE_HRESULT(1, 0x15, 0x001B)
#define DPNERR_CONNECTIONLOST MAKE_HRESULT(1, 0x15, 0x001C)
#define DPNERR_DATATOOLARGE MAKE_HRESULT(1, 0x15, 0x001D)
#define DPNERR_DOESNOTEXIST MAKE_HRESULT(1, 0x15, 0x001E)
#define DPNERR_ENUMQUERYTOOLARGE MAKE_HRESULT(1, 0x15, 0x001F)
#define DPNERR_ENUMRESPONSETOOLARGE MAKE_HRESULT(1, 0x15, 0x0020)
#define DPNERR_EXCEPTION MAKE_HRESULT(1, 0x15, 0x0021)
#define DPNERR_GROUPNOTEMPTY MAKE_HRESULT(1, 0x15, 0x0022)
#define DPNERR_HOSTREJECTEDCONNECTION MAKE_HRESULT(1, 0x15, 0x0023)
#define DPNERR_HOSTTERMINATEDSESSION MAKE_HRESULT(1, 0x15, 0x0024)
#define DPNERR_INCOMPLETEADDRESS MAKE_HRESULT(1, 0x15, 0x0025)
#define DPNERR_INVALIDADDRESSFORMAT MAKE_HRESULT(1, 0x15, 0x0026)
#define DPNERR_INVALIDAPPLICATION MAKE_HRESULT(1, 0x15, 0x0027)
#define DPNERR_INVALIDCOMMAND MAKE_HRESULT(1, 0x15, 0x0028)
#define DPNERR_INVALIDDEVICEADDRESS MAKE_HRESULT(1, 0x15, 0x0029)
#define DPNERR_INVALIDFLAGS MAKE_HRESULT(1, 0x15, 0x002A)
#define DPNERR_INVALIDGROUP MAKE_HRESULT(1, 0x15, 0x002B)
#define DPNERR_INVALIDHANDLE MAKE_HRESULT(1, 0x15, 0x002C)
#define DPNERR_INVALIDHOSTADDRESS MAKE_HRESULT(1, 0x15, 0x002D)
#define DPNERR_INVALIDINSTANCE MAKE_HRESULT(1, 0x15, 0x002E)
#define DPNERR_INVALIDINTERFACE MAKE_HRESULT(1, 0x15, 0x002F)
#define DPNERR_INVALIDOBJECT MAKE_HRESULT(1, 0x15, 0x0030)
#define DPNERR_INVALIDPASSWORD MAKE_HRESULT(1, 0x15, 0x0031)
#define DPNERR_INVALIDPLAYER MAKE_HRESULT(1, 0x15, 0x0032)
#define DPNERR_INVALIDPRIORITY MAKE_HRESULT(1, 0x15, 0x0033)
#define DPNERR_INVALIDSTRING MAKE_HRESULT(1, 0x15, 0x0034)
#define DPNERR_INVALIDURL MAKE_HRESULT(1, 0x15, 0x0035)
#define DPNERR_INVALIDVERSION MAKE_HRESULT(1, 0x15, 0x0036)
#define DPNERR_NOCAPS MAKE_HRESULT(1, 0x15, 0x0037)
#define DPNERR_NOCONNECTION MAKE_HRESULT(1, 0x15, 0x0038)
#define DPNERR_NOHOSTPLAYER MAKE_HRESULT(1, 0x15, 0x0039)
#define DPNERR_NORESPONSE MAKE_HRESULT(1, 0x15, 0x003A)
#define DPNERR_NOTALLOWED MAKE_HRESULT(1, 0x15, 0x003B)
#define DPNERR_NOTHOST MAKE_HRESULT(1, 0x15, 0x003C)
#define DPNERR_PLAYERLOST MAKE_HRESULT(1, 0x15, 0x003D)
#define DPNERR_PLAYERNOTREACHABLE MAKE_HRESULT(1, 0x15, 0x003E)
#define DPNERR_SESSIONFULL MAKE_HRESULT(1, 0x15, 0x003F)
#define DPNERR_TIMEDOUT MAKE_HRESULT(1, 0x15, 0x0040)
#define DPNERR_UNINITIALIZED MAKE_HRESULT(1, 0x15, 0x0041)
#define DPNERR_USERCANCEL MAKE_HRESULT(1, 0x15, 0x0042)

// Flags.
#define DPNINITIALIZE_DISABLEPARAMVAL 0x00000001
#define DPNINITIALIZE_HINT_LANSESSION 0x00000002
#define DPNINITIALIZE_DISABLELINKTUNING 0x00000004
#define DPNENUMSERVICEPROVIDERS_ALL 0x00000001
#define DPNHOST_OKTOQUERYFORADDRESSING 0x00000001
#define DPNENUMHOSTS_OKTOQUERYFORADDRESSING 0x00000001
#define DPNENUMHOSTS_NOBROADCASTFALLBACK 0x00000002
#define DPNENUMHOSTS_SYNC 0x80000000
#define DPNCONNECT_OKTOQUERYFORADDRESSING 0x00000001
#define DPNCONNECT_SYNC 0x80000000
#define DPNSEND_NOCOPY 0x00000001
#define DPNSEND_NOCOMPLETE 0x00000002
// Completes when every receiver's handler has returned.
#define DPNSEND_COMPLETEONPROCESS 0x00000004
#define DPNSEND_GUARANTEED 0x00000008
#define DPNSEND_NONSEQUENTIAL 0x00000010
// The sender's own handler does not get the message.
#define DPNSEND_NOLOOPBACK 0x00000020
#define DPNSEND_PRIORITY_LOW 0x00000040
#define DPNSEND_PRIORITY_HIGH 0x00000080
// The call returns the completion's result and no completion message comes.
#define DPNSEND_SYNC 0x80000000
#define DPNPLAYER_LOCAL 0x00000002
#define DPNPLAYER_HOST 0x00000004
#define DPNINFO_NAME 0x00000001
#define DPNINFO_DATA 0x00000002
#define DPNSESSION_NODPNSVR 0x00000040
#define DPNDESTROYPLAYERREASON_NORMAL 0x0001
#define DPNDESTROYPLAYERREASON_CONNECTIONLOST 0x0002
#define DPNDESTROYPLAYERREASON_SESSIONTERMINATED 0x0003
#define DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER 0x0004
#define DPNSPINFO_NETWORKSIMULATORDEVICE 0x00000001

// The session's most players, the host included; a further joiner is refused
// with DPNERR_SESSIONFULL at the handshake.
#define DPN_MAX_SESSION_PLAYERS 8
// The largest message SendTo takes (a received one is never larger).
#define DPN_MAX_MESSAGE_SIZE 4096
// The longest session name an answer carries, in characters.
#define DPN_MAX_SESSION_NAME 127

struct DPN_APPLICATION_DESC {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidInstance;
  GUID guidApplication;
  DWORD dwMaxPlayers;  // 0: no limit beyond DPN_MAX_SESSION_PLAYERS
  DWORD dwCurrentPlayers;
  WCHAR* pwszSessionName;
  WCHAR* pwszPassword;
  PVOID pvReservedData;
  DWORD dwReservedDataSize;
  // On Host: its first 4 bytes (little-endian) are the game build the
  // discovery answer carries; in an answer, those 4 bytes.
  PVOID pvApplicationReservedData;
  DWORD dwApplicationReservedDataSize;
};
typedef DPN_APPLICATION_DESC* PDPN_APPLICATION_DESC;

struct DPN_SERVICE_PROVIDER_INFO {
  DWORD dwFlags;
  GUID guid;
  WCHAR* pwszName;  // points into the same buffer, after the records
  PVOID pvReserved;
  DWORD dwReserved;
};

struct DPN_SP_CAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwNumThreads;
  DWORD dwDefaultEnumCount;
  DWORD dwDefaultEnumRetryInterval;  // ms
  DWORD dwDefaultEnumTimeout;        // ms
  DWORD dwMaxEnumPayloadSize;
  DWORD dwBuffersPerThread;
  DWORD dwSystemBufferSize;
};

struct DPN_PLAYER_INFO {
  DWORD dwSize;
  DWORD dwInfoFlags;
  WCHAR* pwszName;
  PVOID pvData;
  DWORD dwDataSize;
  DWORD dwPlayerFlags;  // DPNPLAYER_LOCAL, DPNPLAYER_HOST
};

// Cumulative counts of the link to one player (a joiner's links all run
// through the host's connection).
struct DPN_CONNECTION_INFO {
  DWORD dwSize;
  DWORD dwRoundTripLatencyMS;
  DWORD dwThroughputBPS;
  DWORD dwPeakThroughputBPS;
  DWORD dwBytesSentGuaranteed;
  DWORD dwPacketsSentGuaranteed;
  DWORD dwBytesSentNonGuaranteed;
  DWORD dwPacketsSentNonGuaranteed;
  DWORD dwBytesRetried;
  DWORD dwPacketsRetried;
  DWORD dwBytesDropped;
  DWORD dwPacketsDropped;
  DWORD dwMessagesTransmittedHighPriority;
  DWORD dwMessagesTimedOutHighPriority;
  DWORD dwMessagesTransmittedNormalPriority;
  DWORD dwMessagesTimedOutNormalPriority;
  DWORD dwMessagesTransmittedLowPriority;
  DWORD dwMessagesTimedOutLowPriority;
  DWORD dwBytesReceivedGuaranteed;
  DWORD dwPacketsReceivedGuaranteed;
  DWORD dwBytesReceivedNonGuaranteed;
  DWORD dwPacketsReceivedNonGuaranteed;
  DWORD dwMessagesReceived;
};

struct DPN_BUFFER_DESC {
  DWORD dwBufferSize;
  BYTE* pBufferData;
};

// Not used by this provider; accepted as null.
struct DPN_SECURITY_DESC;
struct DPN_SECURITY_CREDENTIALS;

// Address components. Strings are wide; "port" is a DWORD.
#define DPNA_DATATYPE_STRING 0x00000001
#define DPNA_DATATYPE_DWORD 0x00000002
#define DPNA_DATATYPE_GUID 0x00000003
#define DPNA_DATATYPE_BINARY 0x00000004
#define DPNA_DATATYPE_STRING_ANSI 0x00000005
inline constexpr WCHAR DPNA_KEY_HOSTNAME[] = {'h', 'o', 's', 't', 'n', 'a', 'm', 'e', 0};
inline constexpr WCHAR DPNA_KEY_PORT[] = {'p', 'o', 'r', 't', 0};
inline constexpr WCHAR DPNA_KEY_PROVIDER[] = {'p', 'r', 'o', 'v', 'i', 'd', 'e', 'r', 0};

// An address: a provider and named components. Its URL is this layer's own
// text form, "tcpip:hostname=127.0.0.1;port=4321" (components in the order
// added; "none:" before a provider is set).
struct IDirectPlay8Address : IUnknown {
  virtual HRESULT BuildFromURLA(const CHAR* url) = 0;
  // url null or *length too small: DPNERR_BUFFERTOOSMALL and the size needed
  // (characters with the NUL) in *length.
  virtual HRESULT GetURLA(CHAR* url, DWORD* length) = 0;
  virtual HRESULT Duplicate(IDirectPlay8Address** copy) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT GetSP(GUID* provider) = 0;
  virtual HRESULT SetSP(const GUID* provider) = 0;
  virtual HRESULT GetNumComponents(DWORD* count) = 0;
  virtual HRESULT GetComponentByName(const WCHAR* name, void* buffer, DWORD* size, DWORD* dataType) = 0;
  virtual HRESULT AddComponent(const WCHAR* name, const void* data, DWORD size, DWORD dataType) = 0;
};
typedef IDirectPlay8Address* PDIRECTPLAY8ADDRESS;

// The handler's messages.
#define DPN_MSGID_OFFSET 0xFFFF0000
#define DPN_MSGID_CONNECT_COMPLETE (DPN_MSGID_OFFSET | 0x0005)
#define DPN_MSGID_CREATE_PLAYER (DPN_MSGID_OFFSET | 0x0007)
#define DPN_MSGID_DESTROY_PLAYER (DPN_MSGID_OFFSET | 0x0009)
#define DPN_MSGID_ENUM_HOSTS_QUERY (DPN_MSGID_OFFSET | 0x000D)
#define DPN_MSGID_ENUM_HOSTS_RESPONSE (DPN_MSGID_OFFSET | 0x000E)
#define DPN_MSGID_INDICATE_CONNECT (DPN_MSGID_OFFSET | 0x000F)
#define DPN_MSGID_RECEIVE (DPN_MSGID_OFFSET | 0x0011)
#define DPN_MSGID_SEND_COMPLETE (DPN_MSGID_OFFSET | 0x0014)
#define DPN_MSGID_TERMINATE_SESSION (DPN_MSGID_OFFSET | 0x0016)

// Once per player of the session, the local one too; the handler may set
// pvPlayerContext, which later messages about that player carry.
struct DPNMSG_CREATE_PLAYER {
  DWORD dwSize;
  DPNID dpnidPlayer;
  PVOID pvPlayerContext;
};

// Once per created player: when it leaves, when its link is lost, and for
// every player when the session ends (also at the local Close).
struct DPNMSG_DESTROY_PLAYER {
  DWORD dwSize;
  DPNID dpnidPlayer;
  PVOID pvPlayerContext;
  DWORD dwReason;
};

// On a host, before a joiner with the right application becomes a player. A
// failed result refuses it with DPNERR_HOSTREJECTEDCONNECTION, or with the
// result itself when that is DPNERR_SESSIONFULL. A full session (at its
// dwMaxPlayers) asks too, and refuses with DPNERR_SESSIONFULL whatever the
// result.
struct DPNMSG_INDICATE_CONNECT {
  DWORD dwSize;
  PVOID pvUserConnectData;
  DWORD dwUserConnectDataSize;
  PVOID pvReplyData;
  DWORD dwReplyDataSize;
  PVOID pvReplyContext;
  PVOID pvPlayerContext;
  IDirectPlay8Address* pAddressPlayer;
  IDirectPlay8Address* pAddressDevice;
};

// On a host, for each discovery query with its application (or GUID_NULL,
// any application); the query is answered whatever the result.
struct DPNMSG_ENUM_HOSTS_QUERY {
  DWORD dwSize;
  IDirectPlay8Address* pAddressSender;
  IDirectPlay8Address* pAddressDevice;
  PVOID pvReceivedData;
  DWORD dwReceivedDataSize;
  DWORD dwMaxResponseDataSize;
  PVOID pvResponseData;
  DWORD dwResponseDataSize;
  PVOID pvResponseContext;
};

// During EnumHosts, for every answer (a host answering each retry comes
// several times). The addresses and the description live only for the call;
// pAddressSender names the host's game port (Duplicate it to keep it).
// DPNERR_ABORTED from the handler ends the enumeration.
struct DPNMSG_ENUM_HOSTS_RESPONSE {
  DWORD dwSize;
  IDirectPlay8Address* pAddressSender;
  IDirectPlay8Address* pAddressDevice;
  const DPN_APPLICATION_DESC* pApplicationDescription;
  PVOID pvResponseData;
  DWORD dwResponseDataSize;
  PVOID pvUserContext;  // EnumHosts' user context
  DWORD dwRoundTripLatencyMS;
};

// The buffer lives only for the call.
struct DPNMSG_RECEIVE {
  DWORD dwSize;
  DPNID dpnidSender;
  PVOID pvPlayerContext;
  BYTE* pReceiveData;
  DWORD dwReceiveDataSize;
  DPNHANDLE hBufferHandle;
};

struct DPNMSG_SEND_COMPLETE {
  DWORD dwSize;
  DPNHANDLE hAsyncOp;
  PVOID pvUserContext;
  HRESULT hResultCode;  // DPNERR_CONNECTIONLOST when a receiver left first
  DWORD dwSendTime;     // ms from SendTo to the completion
};

// The session ended without the local Close: DPNERR_HOSTTERMINATEDSESSION
// (the host closed) or DPNERR_CONNECTIONLOST.
struct DPNMSG_TERMINATE_SESSION {
  DWORD dwSize;
  HRESULT hResultCode;
  PVOID pvTerminateData;
  DWORD dwTerminateDataSize;
};

typedef HRESULT(WINAPI* PFNDPNMESSAGEHANDLER)(PVOID context, DWORD messageId, PVOID message);

struct IDirectPlay8Peer : IUnknown {
  virtual HRESULT Initialize(PVOID context, PFNDPNMESSAGEHANDLER handler, DWORD flags) = 0;
  // buffer null or *bufferSize too small: DPNERR_BUFFERTOOSMALL and the size
  // needed. provider null: all providers; else only that one.
  virtual HRESULT EnumServiceProviders(const GUID* provider, const GUID* application, DPN_SERVICE_PROVIDER_INFO* buffer,
                                       DWORD* bufferSize, DWORD* count, DWORD flags) = 0;
  virtual HRESULT GetSPCaps(const GUID* provider, DPN_SP_CAPS* caps, DWORD flags) = 0;
  // The device address's "port" is the game port (absent: the system picks
  // one, found by discovery); the host also answers discovery queries on the
  // discovery port (DirectPlay8SetDiscovery).
  virtual HRESULT Host(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address** devices, DWORD deviceCount,
                       const DPN_SECURITY_DESC* security, const DPN_SECURITY_CREDENTIALS* credentials,
                       PVOID playerContext, DWORD flags) = 0;
  // Synchronous whatever the flags. Host address with a hostname and a port:
  // a query to that port; a hostname alone: to its discovery port; no
  // hostname (or "0"): to the broadcast address at the discovery port. An
  // application of GUID_NULL asks every application. Count, retry
  // interval and time-out 0 take the provider's defaults; the call ends the
  // time-out after the last query, or at the handler's DPNERR_ABORTED.
  virtual HRESULT EnumHosts(PDPN_APPLICATION_DESC desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                            PVOID userEnumData, DWORD userEnumDataSize, DWORD enumCount, DWORD retryInterval,
                            DWORD timeOut, PVOID userContext, DPNHANDLE* asyncHandle, DWORD flags) = 0;
  // Synchronous whatever the flags, 5 s of the real clock at most: DPN_OK
  // once the local roster's players were created, or the refusal
  // (DPNERR_INVALIDAPPLICATION, DPNERR_SESSIONFULL,
  // DPNERR_HOSTREJECTEDCONNECTION), or DPNERR_NORESPONSE.
  virtual HRESULT Connect(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                          const DPN_SECURITY_DESC* security, const DPN_SECURITY_CREDENTIALS* credentials,
                          const void* userConnectData, DWORD userConnectDataSize, PVOID playerContext,
                          PVOID asyncContext, DPNHANDLE* asyncHandle, DWORD flags) = 0;
  // To DPNID_ALL_PLAYERS_GROUP or one player; the buffers are copied. Async:
  // DPNSUCCESS_PENDING and *asyncHandle, then one DPN_MSGID_SEND_COMPLETE
  // (unless DPNSEND_NOCOMPLETE).
  virtual HRESULT SendTo(DPNID target, const DPN_BUFFER_DESC* buffers, DWORD bufferCount, DWORD timeOut,
                         PVOID asyncContext, DPNHANDLE* asyncHandle, DWORD flags) = 0;
  virtual HRESULT GetPlayerInfo(DPNID player, DPN_PLAYER_INFO* info, DWORD* size, DWORD flags) = 0;
  virtual HRESULT GetConnectionInfo(DPNID player, DPN_CONNECTION_INFO* info, DWORD flags) = 0;
  virtual HRESULT GetApplicationDesc(DPN_APPLICATION_DESC* desc, DWORD* size, DWORD flags) = 0;
  // The address of the local game socket: one address, its port, and the
  // bound IPv4 address (127.0.0.1 when bound to every interface). addresses
  // null or *count 0: DPNERR_BUFFERTOOSMALL and *count 1. The caller releases it.
  virtual HRESULT GetLocalHostAddresses(IDirectPlay8Address** addresses, DWORD* count, DWORD flags) = 0;
  // Host: ends the session for everyone; joiner: leaves it.
  virtual HRESULT TerminateSession(void* data, DWORD dataSize, DWORD flags) = 0;
  // Leaves or ends the session and forgets the handler; Initialize again to reuse.
  virtual HRESULT Close(DWORD flags) = 0;
};
typedef IDirectPlay8Peer* PDIRECTPLAY8PEER;

// The discovery settings of this process: where a query without a hostname
// goes, and the datagram port every host of the machine also listens on
// (shared, SO_REUSEADDR). Until set: 255.255.255.255 and 4322. Returns
// DPNERR_INVALIDHOSTADDRESS for an address that is not dotted IPv4 and
// DPNERR_INVALIDPARAM for a port outside 1 to 65535 (nothing changes then).
HRESULT DirectPlay8SetDiscovery(const CHAR* broadcastAddress, DWORD discoveryPort);
