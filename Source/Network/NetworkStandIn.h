// What the network sessions, pings and chat will provide to the menus,
// standing in until they are built: a machine without a network (no
// provider, no session). The network's own files replace this pair whole.
#pragma once

#include <windows.h>

struct SMenuAction;
class CParam;

const int MAX_CHAT_RECORDS = 17;   // record 0 is the line being typed
const int CHAT_RECORD_SIZE = 130;  // a 2-byte marker, then 128 bytes of text
const int MAX_CHAT_LINES = 16;

// -1 until NetworkInit ran.
extern int g_NetProviderCount;
extern int g_NetworkPort;
// The chat lines and the chat's maximum line count (0: chat off).
extern char g_ChatRecords[MAX_CHAT_RECORDS][CHAT_RECORD_SIZE];
extern int g_MaxChatLines;

// The provider count.
int NetworkInit();
// Provider i's name, null past the count.
const WCHAR* NetworkProviderName(int index);
int HostSession(const char* name, int provider, int mode, int value, int minDelay);
void CloseSession();
int GetSessionStatus();
int EnumSessions(const char* host, int provider, int value);
// Session i's name of the last EnumSessions, null past the count.
const char* SessionName(int index);
HRESULT JoinSession(int index);
int SendPing(SMenuAction* action);
int SendStartGame(int lag);
void GetHostInfo(SMenuAction* action);
int ResetServerList(CParam* param, int value);
void RefreshServerSlots(int row, int value, CParam* params);
void GetServerInfo(const char* section, int row, int value);
int ConnectionTest(const char* text, int value);
// Adds a chat line (text null: the typed line of record 0); source -1 the
// system, 0 typed here, 1 received; send also sends it to the others.
int AddChatLine(const char* text, int source, int send);
