// A machine without a network: no provider, no session, every send fails.
// The chat lines still work locally (the menus show them through ini entries
// bound to the records): a line scrolls in with its time prefix, and a typed
// line is kept although nobody receives it.
#include "NetworkStandIn.h"

#include <cstdio>
#include <cstring>

#include "KelString.h"

int g_NetProviderCount = -1;
int g_NetworkPort = -1;
char g_ChatRecords[MAX_CHAT_RECORDS][CHAT_RECORD_SIZE];
int g_MaxChatLines = 0;

namespace {

const int CHAT_TEXT_SIZE = CHAT_RECORD_SIZE - 2;

char* ChatText(int record) { return g_ChatRecords[record] + 2; }

}  // namespace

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

int AddChatLine(const char* text, int source, int send) {
  const int max = g_MaxChatLines < MAX_CHAT_LINES ? g_MaxChatLines : MAX_CHAT_LINES;
  if (max < 1) return 0;
  // The typed line is taken aside: record 0 is emptied afterwards.
  char line[CHAT_TEXT_SIZE];
  Strncpy(line, text ? text : ChatText(0), sizeof line, 0);
  for (int i = max; i > 1; --i) std::memcpy(g_ChatRecords[i], g_ChatRecords[i - 1], CHAT_RECORD_SIZE);

  char* record = g_ChatRecords[1];
  std::memcpy(record, "0", 2);
  SYSTEMTIME local{};
  GetLocalTime(&local);
  char* shown = ChatText(1);
  std::snprintf(shown, CHAT_TEXT_SIZE, "[%02d:%02d:%02d] ", local.wHour, local.wMinute, local.wSecond);
  // Nobody else is in a session here: no marker of the local player, no sound.
  if (source >= 0) std::strncat(shown, "> ", CHAT_TEXT_SIZE - 1 - std::strlen(shown));
  const size_t used = std::strlen(shown);
  Strncpy(shown + used, line, static_cast<int>(CHAT_TEXT_SIZE - used), 0);
  if (!text) ChatText(0)[0] = '\0';
  // Without a session the send fails.
  return send ? -1 : 0;
}
