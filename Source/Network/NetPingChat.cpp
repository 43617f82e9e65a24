// Pings are timed by the completion of a guaranteed send that completes when
// every receiver processed it, so a sample is one round trip through the
// other players' handlers. The delay estimate only ever moves on the grid of
// the game's step length: a start message carries it as whole frames.
#include "NetPingChat.h"

#include <cstdio>
#include <cstring>

#include <dplay8.h>
#include <mmiowave.h>

#include "GameSys.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuSys.h"
#include "Network.h"
#include "SoundFamily.h"

char g_ChatRecords[MAX_CHAT_RECORDS][CHAT_RECORD_SIZE];
int g_MaxChatLines = 0;

int g_PingPending = 0;
int g_LastPing = 0;
std::array<int, PING_HISTORY> g_PingHistory = EmptyPingHistory();
int g_AveragePing = 0;
int g_DelayEstimate = 0;
int g_LostPacketBase = -1;
int g_SentPacketBase = 0;

namespace {

// A sample this far above the average of a full history is a spike, left out.
// The factor is the single-precision 1.4, compared in double precision.
const double k_SpikeFactor = static_cast<double>(1.4f);
const double k_SpikeMargin = 20.0;
const int TIME_PREFIX_SIZE = 12;  // "[hh:mm:ss] " and its NUL

// The chat sound when the window is inactive: a file, played without holding
// the game up.
const char* const k_InactiveChatSound = "Sound\\MenuIn.wav";

char* ChatText(int record) { return g_ChatRecords[record] + 2; }

}  // namespace

void ResetNetworkState() {
  g_DelayEstimate = 0;
  g_AveragePing = 0;
  g_LastPing = 0;
  for (int& slot : g_PingHistory) slot = -1;
  g_LostPacketBase = -1;
  g_SentPacketBase = 0;
}

int SendPing(SMenuAction* action) {
  if (g_PingPending || g_NetPlayerCount < 2) return 0;
  SetActionNumber(action, -1, static_cast<float>(g_LastPing));
  g_PingPending = 1;

  DWORD sent = 0, lost = 0;
  SumPacketCounts(&sent, &lost);
  // The loss counts from the first ping after a reset: both totals then are its base.
  if (g_LostPacketBase == -1) {
    g_LostPacketBase = static_cast<int>(lost);
    g_SentPacketBase = static_cast<int>(sent);
  }
  const float sentSince = static_cast<float>(static_cast<int>(sent) - g_SentPacketBase);
  const float lostSince = static_cast<float>(static_cast<int>(lost) - g_LostPacketBase);
  const float loss = sentSince > 0.0f ? lostSince * 100.0f / sentSince : 0.0f;

  const int count = ActionParamCount(action);
  for (int i = 0; i < count; ++i) {
    if (!ActionParamIsReference(action, i)) continue;
    const float value = i == 0   ? static_cast<float>(g_AveragePing)
                        : i == 2 ? loss
                                 : static_cast<float>(g_DelayEstimate);
    SetActionNumber(action, i, value);
  }

  // The layer copies what it sends.
  const BYTE ping[1] = {static_cast<BYTE>((g_NetSendCounter & 31) * 8 + NET_MSG_PING)};
  ++g_NetSendCounter;
  const HRESULT hr =
      SendNetMessage(ping, sizeof ping, DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_COMPLETEONPROCESS);
  if (FAILED(hr)) {
    std::printf("Error: can't send Network message (code = %s)\n", DPlayErrorName(hr));
    // The pending flag stays: nothing will complete this ping.
    if (g_NetState >= NET_HOSTING && g_NetState <= NET_JOINED) g_NetState = g_NetHosting ? NET_HOSTING : NET_SEND_ERROR;
    else if (g_NetState == NET_STARTED) g_NetState = NET_SEND_ERROR;
  }
  return hr;
}

void UpdatePingStats(HRESULT result, DWORD sendTime) {
  g_PingPending = 0;
  if (FAILED(result)) {
    std::printf("Warning : ping message failed (code = %s)\n", DPlayErrorName(result));
    return;
  }
  const float step = static_cast<float>(g_StepLength);
  g_LastPing = static_cast<int>(sendTime);
  const int previous = g_AveragePing;

  int n = 0, sum = 0, k = 0, sumAbove = 0;
  for (int i = 0; i < PING_HISTORY && g_PingHistory[i] >= 0; ++i) {
    ++n;
    sum += g_PingHistory[i];
    if (g_PingHistory[i] > previous) {
      ++k;
      sumAbove += g_PingHistory[i];
    }
  }
  g_AveragePing = n > 0 ? (sum + (n + 1) / 2) / n : 0;
  const int average = g_AveragePing;

  // A high average well above the whole one that the delay no longer needs:
  // one step less.
  if (k > 0) {
    const int high = (sumAbove + (k + 1) / 2) / k;
    if (average < high && ((high - average) * 2 + average) * 0.5 <= g_DelayEstimate &&
        high * 0.5 < g_DelayEstimate - step) {
      const int steps = static_cast<int>(g_DelayEstimate / step + 0.5f);
      g_DelayEstimate = static_cast<int>(step * (steps - 1) + 0.5f);
    }
  }

  const double threshold = average * k_SpikeFactor + k_SpikeMargin;
  if (n == PING_HISTORY && threshold < g_LastPing) return;
  if (threshold >= g_LastPing) {
    int steps = static_cast<int>((step + g_LastPing * 0.5f - 2.0f) / step);
    if (steps < 1) steps = 1;
    const int estimate = static_cast<int>(step * steps + 0.5f);
    if (g_DelayEstimate < estimate) g_DelayEstimate = estimate;
  }
  std::memmove(g_PingHistory.data() + 1, g_PingHistory.data(), (PING_HISTORY - 1) * sizeof g_PingHistory[0]);
  g_PingHistory[0] = g_LastPing;
}

HRESULT AddChatLine(const char* text, int source, int send) {
  const int max = g_MaxChatLines < MAX_CHAT_LINES ? g_MaxChatLines : MAX_CHAT_LINES;
  if (max < 1) return 0;
  // The typed line is taken aside: record 0 is emptied afterwards.
  char line[CHAT_TEXT_SIZE];
  Strncpy(line, text ? text : ChatText(0), sizeof line, 0);
  for (int i = max; i > 1; --i) std::memcpy(g_ChatRecords[i], g_ChatRecords[i - 1], CHAT_RECORD_SIZE);

  std::memcpy(g_ChatRecords[1], "0", 2);
  SYSTEMTIME local{};
  GetLocalTime(&local);
  char* shown = ChatText(1);
  std::snprintf(shown, TIME_PREFIX_SIZE, "[%02d:%02d:%02d] ", local.wHour % 100, local.wMinute % 100,
                local.wSecond % 100);
  if (source == 0) {
    if (LocalPlayerListed()) std::memcpy(g_ChatRecords[1], "1", 2);
  } else if (source > 0 && OtherPlayerListed()) {
    if (g_AppActive) PlayFamilySound(0, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f);
    else PlaySoundA(k_InactiveChatSound, nullptr, SND_FILENAME | SND_ASYNC);
  }
  size_t used = std::strlen(shown);
  if (source >= 0) {
    std::memcpy(shown + used, "> ", 3);
    used += 2;
  }
  Strncpy(shown + used, line, static_cast<int>(CHAT_TEXT_SIZE - used), 0);
  if (!text) ChatText(0)[0] = '\0';
  if (!send) return 0;

  BYTE message[NET_MAX_CHAT_SIZE];
  message[0] = static_cast<BYTE>((g_NetSendCounter & 31) * 8 + NET_MSG_CHAT);
  ++g_NetSendCounter;
  char* sent = reinterpret_cast<char*>(message + 1);
  Strncpy(sent, line, NET_MAX_CHAT_TEXT + 1);
  const HRESULT hr =
      SendNetMessage(message, static_cast<DWORD>(std::strlen(sent) + 2), DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK);
  if (FAILED(hr)) std::printf("Error: can't send Network message (code = %s)\n", DPlayErrorName(hr));
  return hr;
}
