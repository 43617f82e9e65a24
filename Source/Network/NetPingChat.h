// Pings and chat on top of the network sessions. Pings are small guaranteed
// messages timed by their send completion; the last 100 times give the
// average ping and the delay estimate that a start message carries when it is
// given no lag. The chat keeps a short list of time-stamped lines that the
// menus show through ini entries bound to the records themselves.
#pragma once

#include <array>

#include <windows.h>

struct SMenuAction;

const int MAX_CHAT_RECORDS = 17;   // record 0 is the line being typed
const int CHAT_RECORD_SIZE = 130;  // a 2-byte marker, then 128 bytes of text
const int CHAT_TEXT_SIZE = CHAT_RECORD_SIZE - 2;
const int MAX_CHAT_LINES = 16;
const int PING_HISTORY = 100;

// The chat lines and the chat's maximum line count (below 1: chat off).
extern char g_ChatRecords[MAX_CHAT_RECORDS][CHAT_RECORD_SIZE];
extern int g_MaxChatLines;

// The ping statistics.
extern int g_PingPending;
extern int g_LastPing;
extern std::array<int, PING_HISTORY> g_PingHistory;  // newest first, -1 empty
extern int g_AveragePing;
extern int g_DelayEstimate;   // ms
extern int g_LostPacketBase;  // -1 until the first ping after a reset
extern int g_SentPacketBase;

constexpr std::array<int, PING_HISTORY> EmptyPingHistory() {
  std::array<int, PING_HISTORY> history{};
  for (size_t i = 0; i < history.size(); ++i) history[i] = -1;
  return history;
}

// Action 71: sends one ping and writes the statistics into the action's value
// and reference parameters; 0 without a ping to send.
int SendPing(SMenuAction* action);
// One send completion (its result and send time in ms) as a ping sample.
void UpdatePingStats(HRESULT result, DWORD sendTime);
// Clears the statistics (not the pending flag).
void ResetNetworkState();
// Adds a chat line (text null: the typed line of record 0, emptied after);
// source -1 the system, 0 typed here, 1 received; send also sends it to the
// other players. The send's result, 0 without one.
HRESULT AddChatLine(const char* text, int source, int send);
