// A raw ENet client for tests: it speaks the layer's wire format by hand, so
// a test can act as a well-behaved joiner or send what no joiner would.
#include <dplay8.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "PlatNetLocal.h"
#include "PlatNetWire.h"
#include "nettesthooks.h"

// Connects to a port on the loopback address and keeps the whole state of that connection in one
// record: the handshake's answer, the completions counted and the messages queued.
// PlatTestNetService pumps ENet and passes each event to Handle, which updates the record, so a
// test has to call it before it looks for anything new. The framed sends end in
// PlatTestNetSendRaw, which takes arbitrary bytes. The caller holds the record from
// PlatTestNetConnect until PlatTestNetClose deletes it.
struct SPlatNetRawClient {
  ENetHost* m_Host = nullptr;
  ENetPeer* m_Peer = nullptr;
  bool m_Connected = false;
  // Stays pending until a welcome or a refusal arrives, so also when no handshake was asked for.
  HRESULT m_Result = DPNERR_PENDING;
  DWORD m_Id = 0;
  uint32_t m_Serial = 0;
  int m_Dones = 0;
  struct SMessage {
    DWORD m_Sender;
    std::vector<BYTE> m_Data;
  };
  std::deque<SMessage> m_Messages;
};

namespace {

void Handle(SPlatNetRawClient* c, ENetEvent& event) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: c->m_Connected = true; break;
    case ENET_EVENT_TYPE_DISCONNECT:
      c->m_Connected = false;
      // With the peer gone, sends return FALSE, the close skips its disconnect, and a connect
      // still waiting gives up before its deadline.
      c->m_Peer = nullptr;
      break;
    case ENET_EVENT_TYPE_RECEIVE: {
      if (event.channelID == k_PlatNetControlChannel) {
        SNetControl control{};
        if (PlatNetParseControl(event.packet->data, event.packet->dataLength, &control)) {
          if (control.m_Type == NETCTL_WELCOME) {
            c->m_Result = DPN_OK;
            c->m_Id = control.m_You;
          } else if (control.m_Type == NETCTL_REFUSE) {
            c->m_Result = control.m_Result;
          } else if (control.m_Type == NETCTL_DONE) {
            ++c->m_Dones;
          }
        }
      } else {
        SNetDataHeader h{};
        const uint8_t* payload = nullptr;
        size_t size = 0;
        if (PlatNetParseData(event.packet->data, event.packet->dataLength, &h, &payload, &size)) {
          // The bytes are copied because the packet is destroyed at the end of this case.
          c->m_Messages.push_back({h.m_Origin, std::vector<BYTE>(payload, payload + size)});
          // Answer as the layer does, so the sender's completion comes.
          if ((h.m_Flags & k_NetDataProcessAck) && c->m_Peer) {
            SNetControl done{};
            done.m_Type = NETCTL_DONE;
            // Serial and origin go back unchanged to name the message being completed; the
            // receiver is this client's id, still 0 before a welcome.
            done.m_Serial = h.m_Serial;
            done.m_Origin = h.m_Origin;
            done.m_Receiver = c->m_Id;
            uint8_t out[MAX_NET_CONTROL];
            const size_t n = PlatNetWriteControl(done, out, sizeof out);
            PlatTestNetSendRaw(c, PLATNET_CHANNEL_CONTROL, out, n);
          }
        }
      }
      enet_packet_destroy(event.packet);
      break;
    }
    default: break;
  }
}

}  // namespace

// Returns null when no connection is made, but a refused or unanswered handshake still yields a
// client, and PlatTestNetResult tells which it was.
SPlatNetRawClient* PlatTestNetConnect(int port, const GUID& application, BOOL handshake, int timeoutMs) {
  if (!PlatNetStartEnet()) return nullptr;
  SPlatNetRawClient* c = new SPlatNetRawClient();
  c->m_Host = enet_host_create(nullptr, 1, PLATNET_CHANNEL_COUNT, 0, 0);
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = static_cast<enet_uint16>(port);
  if (c->m_Host) c->m_Peer = enet_host_connect(c->m_Host, &to, PLATNET_CHANNEL_COUNT, 0);
  if (!c->m_Peer) {
    PlatTestNetClose(c);
    return nullptr;
  }
  // One deadline covers both waits: of 1000 ms, a connection made after 300 leaves 700 for the
  // handshake's answer.
  const uint64_t deadline = PlatNetNowMs() + static_cast<uint64_t>(timeoutMs);
  while (!c->m_Connected && c->m_Peer && PlatNetNowMs() < deadline) PlatTestNetService(c, 1);
  if (!c->m_Connected) {
    PlatTestNetClose(c);
    return nullptr;
  }
  if (handshake) {
    SNetControl hello{};
    hello.m_Type = NETCTL_HELLO;
    hello.m_Version = k_PlatNetVersion;
    hello.m_Application = application;
    uint8_t out[MAX_NET_CONTROL];
    const size_t n = PlatNetWriteControl(hello, out, sizeof out);
    PlatTestNetSendRaw(c, PLATNET_CHANNEL_CONTROL, out, n);
    while (c->m_Result == DPNERR_PENDING && PlatNetNowMs() < deadline) PlatTestNetService(c, 1);
  }
  return c;
}

void PlatTestNetClose(SPlatNetRawClient* c) {
  if (!c) return;
  // Sends the notice at once and raises no event, so the host can be destroyed right after it.
  if (c->m_Peer) enet_peer_disconnect_now(c->m_Peer, 0);
  if (c->m_Host) enet_host_destroy(c->m_Host);
  delete c;
}

HRESULT PlatTestNetResult(SPlatNetRawClient* c) { return c ? c->m_Result : DPNERR_PENDING; }
DWORD PlatTestNetPlayerId(SPlatNetRawClient* c) { return c ? c->m_Id : 0; }
BOOL PlatTestNetConnected(SPlatNetRawClient* c) { return c && c->m_Connected; }

BOOL PlatTestNetSendRaw(SPlatNetRawClient* c, int channel, const void* data, size_t size) {
  if (!c || !c->m_Peer || channel < 0 || channel >= PLATNET_CHANNEL_COUNT) return FALSE;
  // ENet copies the bytes here, so the caller's buffer is free again on return.
  ENetPacket* packet = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return FALSE;
  if (enet_peer_send(c->m_Peer, static_cast<enet_uint8>(channel), packet) != 0) {
    // A queued packet belongs to ENet; one that could not be queued is still ours to destroy.
    enet_packet_destroy(packet);
    return FALSE;
  }
  // Sends now instead of at the next service call.
  enet_host_flush(c->m_Host);
  return TRUE;
}

BOOL PlatTestNetSendMessage(SPlatNetRawClient* c, const void* data, size_t size) {
  // The first message carries serial 1, and a failed send still uses up its number.
  return c && PlatTestNetSendFramed(c, ++c->m_Serial, FALSE, data, size);
}

int PlatTestNetDoneCount(SPlatNetRawClient* c) { return c ? c->m_Dones : 0; }

// The serial is the caller's choice and leaves m_Serial alone, so a test can repeat or skip
// numbers.
BOOL PlatTestNetSendFramed(SPlatNetRawClient* c, DWORD serial, BOOL onProcess, const void* data, size_t size) {
  if (!c) return FALSE;
  SNetDataHeader h{};
  h.m_Flags = onProcess ? k_NetDataProcessAck : 0;
  h.m_Serial = serial;
  h.m_Origin = c->m_Id;
  h.m_Target = DPNID_ALL_PLAYERS_GROUP;
  std::vector<uint8_t> bytes(k_NetDataHeaderSize + size);
  PlatNetWriteDataHeader(h, bytes.data(), k_NetDataHeaderSize);
  // The check lets an empty message come with a null pointer.
  if (size) std::memcpy(bytes.data() + k_NetDataHeaderSize, data, size);
  return PlatTestNetSendRaw(c, PLATNET_CHANNEL_DATA, bytes.data(), bytes.size());
}

void PlatTestNetService(SPlatNetRawClient* c, int waitMs) {
  if (!c || !c->m_Host) return;
  // The layer's peers of this process must move too, or a host here never answers.
  const uint64_t deadline = PlatNetNowMs() + static_cast<uint64_t>(waitMs > 0 ? waitMs : 0);
  // The body runs at least once, so a wait of zero or less is a single poll.
  do {
    PlatNetServiceOthers(nullptr);
    ENetEvent event;
    // Blocks for at most 1 ms a pass, so that the other peers get their turn again soon.
    int got = enet_host_service(c->m_Host, &event, waitMs > 0 ? 1 : 0);
    while (got > 0) {
      Handle(c, event);
      got = enet_host_check_events(c->m_Host, &event);
    }
  } while (PlatNetNowMs() < deadline);
}

// Returns the message's full size even when the buffer is smaller: 10 bytes read into a buffer of
// 4 copy 4, return 10 and lose the rest, as the message has left the queue. An empty queue gives
// -1, an empty message 0.
int PlatTestNetReceive(SPlatNetRawClient* c, void* buffer, size_t capacity, DWORD* sender) {
  if (!c || c->m_Messages.empty()) return -1;
  SPlatNetRawClient::SMessage m = std::move(c->m_Messages.front());
  c->m_Messages.pop_front();
  if (buffer && capacity) std::memcpy(buffer, m.m_Data.data(), std::min(capacity, m.m_Data.size()));
  if (sender) *sender = m.m_Sender;
  return static_cast<int>(m.m_Data.size());
}
