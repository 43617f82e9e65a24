// Network sessions over the DirectPlay 8 peer interface, driven by the menus'
// network actions: start DirectPlay and list its providers, host, find the
// sessions hosted on the network or at one address, join one, hand every
// player the start of the game (a delay and the whole game random state, so
// all machines draw the same sequence), and close. The layer calls
// NetMessageHandler on the main thread, at the start of each pump turn and
// inside its synchronous calls; one critical section still guards the tables
// the handler and the menu actions share, so the module holds if the handler
// ever runs elsewhere.
#pragma once

#include <windows.h>

#include <dplay8.h>

struct SMenuAction;
class CParam;

const int MAX_NET_PEERS = 8;
const int MAX_NET_SESSIONS = 30;
const int MAX_SESSION_NAME = 128;
const int MAX_SESSION_RESERVED = 256;
const int DEFAULT_HOST_PORT = 4321;

// The network state the menus read through GetSessionStatus.
enum {
  NET_NOT_STARTED = -1,
  NET_IDLE = 0,
  NET_HOSTING = 1,
  NET_CONNECTING = 2,
  NET_SEND_ERROR = 3,
  NET_HOSTING_DEFAULT_PORT = 4,
  NET_JOINED = 5,
  NET_STARTED = 6,
};

// The wire format: byte 0 is (send counter x 8 + type) mod 256.
enum { NET_MSG_PING = 0, NET_MSG_START = 1, NET_MSG_CHAT = 3 };
const int NET_START_SIZE = 30;  // type, delay in frames, the 28 random bytes
const int NET_MAX_CHAT_TEXT = 127;
const int NET_MAX_CHAT_SIZE = NET_MAX_CHAT_TEXT + 2;
const int MAX_START_DELAY = 255;  // the start message has one byte for it

// Only this program's sessions are seen and joined: "vorquelintabresk".
extern const GUID k_NetApplicationId;

// One player of the session; the record is the player's context.
struct NetPeer {
  DPNID m_Id;
  int m_InUse;
  int m_Local;
  int m_Host;
  int m_Warned;  // a malformed message of this player was already reported
};

// One hosted session found by EnumSessions.
struct NetSession {
  DPN_APPLICATION_DESC m_Desc;         // its pointers and sizes cleared
  IDirectPlay8Address* m_HostAddress;  // owned
  char m_Name[MAX_SESSION_NAME];
  // The host's first 4 bytes are its game build; bit 0 of the fifth is set
  // here to the full mark.
  BYTE m_Reserved[MAX_SESSION_RESERVED];
  DWORD m_ReservedSize;
  DWORD m_Latency;   // ms, of the latest answer
  int m_ServerSlot;  // -1 for sessions found by EnumSessions
};

extern NetPeer g_NetPeers[MAX_NET_PEERS];
extern NetSession g_NetSessions[MAX_NET_SESSIONS];
extern int g_NetSessionCount;

extern int g_NetState;
// -1 until NetworkInit ran (and again after ShutdownNetwork); then the number
// of providers found.
extern int g_NetProviderCount;
// The port the next host or search uses, -1 for none (SetNetworkPort).
extern int g_NetworkPort;
// 1 from a successful HostSession to CloseSession.
extern int g_NetHosting;
// The player count, changed only by interlocked increment and decrement.
extern LONG g_NetPlayerCount;
// The delay in frames of the last start message sent or received.
extern int g_NetStartDelay;
// Every message sent counts here; its low 5 bits number the next message.
extern int g_NetSendCounter;

// Action 63: the provider count.
int NetworkInit();
// Provider i's name, null past the count.
const WCHAR* NetworkProviderName(int index);
// 1 hosting, -1 hosting on the default port (mode 0), 0 failed; value and
// minDelay have no effect.
int HostSession(const char* name, int provider, int mode, int value, int minDelay);
void CloseSession();
int GetSessionStatus();
// The sessions of host (null, "" or "0": the whole network); their count.
int EnumSessions(const char* host, int provider, int value);
// Session i's name of the last EnumSessions, null past the count.
const char* SessionName(int index);
HRESULT JoinSession(int index);
// lag in ms, negative for the measured delay estimate; the send's result.
HRESULT SendStartGame(int lag);
// [p1] GameBuild and Full of session p0, or GameBuild -1 past the count.
void GetHostInfo(SMenuAction* action);
// No part of the system fills the list of game servers or answers the
// connection test; these are what the menus' server actions do without them.
// GetServerInfo's section is a permanent text (the ini keeps the pointer).
int ResetServerList(CParam* param, int value);
void RefreshServerSlots(int row, int value, CParam* params);
void GetServerInfo(const char* section, int row, int value);
int ConnectionTest(const char* text, int value);
// From the framework's destructor: closes and releases everything.
void ShutdownNetwork();
// The start-up report's line; returns connected.
int ReportInternetConnection(DWORD flags, int connected);
// The DirectPlay name of a result for the log; a buffer of the calling thread
// for codes without one.
const char* DPlayErrorName(HRESULT code);
// The handler given to DirectPlay.
HRESULT WINAPI NetMessageHandler(PVOID context, DWORD type, PVOID message);

// What the other components of the module need of the peer table.
// 1 when an in-use record is the local player's (we are in a session).
int LocalPlayerListed();
// 1 when an in-use record is another player's.
int OtherPlayerListed();
// The connection statistics of every other listed player, summed.
void SumPacketCounts(DWORD* sent, DWORD* lost);
// Sends one message to all players; the send's result.
HRESULT SendNetMessage(const BYTE* data, DWORD size, DWORD flags);
