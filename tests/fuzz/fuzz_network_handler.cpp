// Any bytes as what the network handler is given by peers: a series of
// received messages (from the host, a joiner or a player without a record,
// in any state, with the chat on or off), host answers with any description
// and name, and send completions with any result and time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <dplay8.h>
#include <objbase.h>

#include "FuzzReader.h"
#include "NetPingChat.h"
#include "Network.h"

namespace {

const DPNID k_Host = 0x101, k_Joiner = 0x202, k_Stranger = 0x303;
const int k_States[] = {NET_IDLE, NET_HOSTING, NET_JOINED, NET_STARTED, NET_HOSTING_DEFAULT_PORT};

void StartSession() {
  std::memset(g_NetPeers, 0, sizeof g_NetPeers);
  g_NetPeers[0] = {k_Host, 1, 0, 1, 0};
  g_NetPeers[1] = {k_Joiner, 1, 1, 0, 0};
  g_NetPlayerCount = 2;
  g_NetSessionCount = 0;
  ResetNetworkState();
  std::memset(g_ChatRecords, 0, sizeof g_ChatRecords);
}

void Receive(CFuzzReader& in, BYTE selector) {
  const DPNID senders[] = {k_Host, k_Joiner, k_Stranger};
  std::vector<BYTE> data(in.Byte() | (in.Byte() & 0x0f) << 8);
  for (BYTE& b : data) b = in.Byte();
  DPNMSG_RECEIVE message{};
  message.dwSize = sizeof message;
  message.dpnidSender = senders[selector % 3];
  message.pReceiveData = data.empty() ? nullptr : data.data();
  message.dwReceiveDataSize = static_cast<DWORD>(data.size());
  NetMessageHandler(nullptr, DPN_MSGID_RECEIVE, &message);
}

void Answer(CFuzzReader& in, IDirectPlay8Address* sender) {
  DPN_APPLICATION_DESC desc{};
  desc.dwSize = sizeof desc;
  desc.guidInstance.Data1 = in.Byte() % 40;
  desc.dwMaxPlayers = in.Byte() % 10;
  desc.dwCurrentPlayers = in.Byte() % 10;
  // The layer hands over a name of at most 127 characters, ended.
  WCHAR name[DPN_MAX_SESSION_NAME + 1] = {};
  const int length = in.Byte() % (DPN_MAX_SESSION_NAME + 1);
  for (int i = 0; i < length; ++i) name[i] = static_cast<WCHAR>(in.Byte() | in.Byte() << 8);
  desc.pwszSessionName = name;
  BYTE reserved[8];
  for (BYTE& b : reserved) b = in.Byte();
  desc.pvApplicationReservedData = reserved;
  desc.dwApplicationReservedDataSize = in.Byte() % 9;
  DPNMSG_ENUM_HOSTS_RESPONSE message{};
  message.dwSize = sizeof message;
  message.pAddressSender = sender;
  message.pApplicationDescription = &desc;
  message.dwRoundTripLatencyMS = in.Dword();
  NetMessageHandler(nullptr, DPN_MSGID_ENUM_HOSTS_RESPONSE, &message);
}

void Complete(CFuzzReader& in) {
  DPNMSG_SEND_COMPLETE message{};
  message.dwSize = sizeof message;
  message.hResultCode = in.Byte() & 1 ? DPNERR_CONNECTIONLOST : DPN_OK;
  message.dwSendTime = in.Dword() % 100000;
  NetMessageHandler(nullptr, DPN_MSGID_SEND_COMPLETE, &message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IDirectPlay8Address* s_Sender = nullptr;
  if (!s_Sender) {
    CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                     reinterpret_cast<void**>(&s_Sender));
    if (!s_Sender) return 0;
    s_Sender->SetSP(&CLSID_DP8SP_TCPIP);
  }
  CFuzzReader in(data, size);
  StartSession();
  while (in.Left()) {
    const BYTE selector = in.Byte();
    g_NetState = k_States[(selector >> 2) % 5];
    g_MaxChatLines = (selector >> 5) * 3 - 3;
    switch (selector & 3) {
      case 0:
      case 1: Receive(in, selector); break;
      case 2: Answer(in, s_Sender); break;
      default: Complete(in); break;
    }
  }
  // Every shown text stays ended inside its record, free of control bytes
  // that came from a peer.
  for (int i = 0; i < MAX_CHAT_RECORDS; ++i)
    if (!std::memchr(g_ChatRecords[i] + 2, 0, CHAT_TEXT_SIZE)) __builtin_trap();
  for (int i = 0; i < g_NetSessionCount; ++i)
    for (const char* c = g_NetSessions[i].m_Name; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x20) __builtin_trap();
  return 0;
}
