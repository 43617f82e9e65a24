// The layer's own little-endian messages, read field by field.
//
// Discovery datagrams (raw UDP, to a host's game port or its discovery port):
//   query  {magic, application, nonce}
//   answer {magic, application, nonce, instance, game build, players,
//           maximum players, game port, name length, name (at most 127 bytes)}
// The answer echoes the query's nonce, so the enumerating side times it.
//
// On a connection, channel 0 carries control messages {magic, type, body};
// channel 1 the game's messages {flags, serial, origin, target, payload}: the
// host stamps origin with the true sender before it forwards.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

const int PLATNET_CHANNEL_COUNT = 2;
const int k_PlatNetControlChannel = 0;
const int k_PlatNetDataChannel = 1;
const int MAX_NET_PLAYERS = 8;
const int MAX_NET_NAME = 127;
const uint16_t k_PlatNetVersion = 1;

const size_t k_NetQuerySize = 24;
const size_t k_NetAnswerMinSize = 55;
const size_t MAX_NET_DATAGRAM = k_NetAnswerMinSize + MAX_NET_NAME;
const size_t k_NetDataHeaderSize = 13;
const size_t MAX_NET_CONTROL = 4 + 1 + 4 + 4 + 1 + 4 * MAX_NET_PLAYERS;

struct SNetQuery {
  GUID m_Application;
  uint32_t m_Nonce;
};

struct SNetAnswer {
  GUID m_Application;
  uint32_t m_Nonce;
  GUID m_Instance;
  uint32_t m_GameBuild;
  uint32_t m_Players;
  uint32_t m_MaxPlayers;
  uint16_t m_GamePort;
  uint8_t m_NameLength;
  char m_Name[MAX_NET_NAME + 1];  // NUL-terminated
};

enum ENetControl : uint8_t {
  NETCTL_HELLO = 1,    // joiner: version, application
  NETCTL_WELCOME = 2,  // host: your id, host id, count, the ids
  NETCTL_REFUSE = 3,   // host: the result code
  NETCTL_ADD = 4,      // host: a player joined
  NETCTL_REMOVE = 5,   // host: a player left
  NETCTL_END = 6,      // host: the session ends
  NETCTL_DONE = 7,     // a receiver's handler returned: serial, origin, receiver
};

struct SNetControl {
  uint8_t m_Type;
  uint16_t m_Version;
  GUID m_Application;
  uint32_t m_You;
  uint32_t m_Host;
  uint8_t m_Count;
  uint32_t m_Ids[MAX_NET_PLAYERS];
  int32_t m_Result;
  uint32_t m_Id;  // ADD, REMOVE
  uint32_t m_Serial;
  uint32_t m_Origin;
  uint32_t m_Receiver;
};

// Data flags.
const uint8_t k_NetDataProcessAck = 0x01;

struct SNetDataHeader {
  uint8_t m_Flags;
  uint32_t m_Serial;
  uint32_t m_Origin;
  uint32_t m_Target;  // 0: all players
};

// Each parser takes any bytes: false for anything but an exact message.
bool PlatNetParseQuery(const uint8_t* data, size_t size, SNetQuery* query);
bool PlatNetParseAnswer(const uint8_t* data, size_t size, SNetAnswer* answer);
bool PlatNetParseControl(const uint8_t* data, size_t size, SNetControl* control);
bool PlatNetParseData(const uint8_t* data, size_t size, SNetDataHeader* header, const uint8_t** payload,
                      size_t* payloadSize);
// Each writer returns the bytes written, 0 when they do not fit.
size_t PlatNetWriteQuery(const SNetQuery& query, uint8_t* out, size_t capacity);
size_t PlatNetWriteAnswer(const SNetAnswer& answer, uint8_t* out, size_t capacity);
size_t PlatNetWriteControl(const SNetControl& control, uint8_t* out, size_t capacity);
size_t PlatNetWriteDataHeader(const SNetDataHeader& header, uint8_t* out, size_t capacity);
// Whether a datagram is one of ours (a query or an answer, damaged or not),
// so the game socket keeps it from ENet.
bool PlatNetIsDiscovery(const uint8_t* data, size_t size);
