// Hooks for tests that play the other side of a session without the engine:
// a raw ENet client that connects to a host, does the handshake or skips it,
// and sends the layer's messages or any bytes on any channel.
#pragma once

#include <windows.h>

#include <cstddef>

// The channels of a connection: the handshake, the roster and the process
// acknowledgements; the game's messages.
const int PLATNET_CHANNEL_CONTROL = 0;
const int PLATNET_CHANNEL_DATA = 1;

struct SPlatNetRawClient;

// Connects to 127.0.0.1:port and, with handshake, sends {magic, version,
// application} and waits for the host's answer (the real clock, at most
// timeoutMs). Null when no ENet connection was made. PlatTestNetResult tells
// how the handshake went.
SPlatNetRawClient* PlatTestNetConnect(int port, const GUID& application, BOOL handshake, int timeoutMs);
void PlatTestNetClose(SPlatNetRawClient* client);
// DPN_OK when accepted, the refusal's code, DPNERR_PENDING while no answer
// came (or no handshake was sent).
HRESULT PlatTestNetResult(SPlatNetRawClient* client);
// The player id the host gave; 0 before.
DWORD PlatTestNetPlayerId(SPlatNetRawClient* client);
// Any bytes, reliable, on the channel; FALSE when ENet refused them.
BOOL PlatTestNetSendRaw(SPlatNetRawClient* client, int channel, const void* data, size_t size);
// A game message to all players, framed as the layer frames it.
BOOL PlatTestNetSendMessage(SPlatNetRawClient* client, const void* data, size_t size);
// Services the client for up to waitMs; the game messages received are kept.
void PlatTestNetService(SPlatNetRawClient* client, int waitMs);
// The oldest kept game message: its size (copied up to capacity) and sender,
// or -1 when none is kept.
int PlatTestNetReceive(SPlatNetRawClient* client, void* buffer, size_t capacity, DWORD* sender);
// A game message framed by hand: the serial, and whether its sender waits
// for the receivers' handlers (as a ping does).
BOOL PlatTestNetSendFramed(SPlatNetRawClient* client, DWORD serial, BOOL onProcess, const void* data, size_t size);
// The DONE answers received (a handler returned for one of its messages).
int PlatTestNetDoneCount(SPlatNetRawClient* client);
// TRUE while the ENet connection stands.
BOOL PlatTestNetConnected(SPlatNetRawClient* client);
