// Interim body: the network stand-in (the helper "executor" fills it in).
#include "NetworkStandIn.h"

int g_NetProviderCount = -1;
int g_NetworkPort = -1;
char g_ChatRecords[MAX_CHAT_RECORDS][CHAT_RECORD_SIZE];
int g_MaxChatLines = 0;

int NetworkInit() { return g_NetProviderCount = 0; }
const WCHAR* NetworkProviderName(int) { return nullptr; }
int HostSession(const char*, int, int, int, int) { return 0; }
void CloseSession() {}
int GetSessionStatus() { return -1; }
int EnumSessions(const char*, int, int) { return 0; }
const char* SessionName(int) { return nullptr; }
HRESULT JoinSession(int) { return E_FAIL; }
int SendPing(SMenuAction*) { return 0; }
int SendStartGame(int) { return 0; }
void GetHostInfo(SMenuAction*) {}
int ResetServerList(CParam*, int) { return -1; }
void RefreshServerSlots(int, int, CParam*) {}
void GetServerInfo(const char*, int, int) {}
int ConnectionTest(const char*, int) { return -1; }
int AddChatLine(const char*, int, int) { return 0; }
