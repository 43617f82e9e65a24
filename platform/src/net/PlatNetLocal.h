// What the network layer's files share: the clock, the process's discovery
// settings and counts, and the registry of live peers.
#pragma once

#include <dplay8.h>

#include <cstdint>

class CPlatNetPeer;

// Milliseconds of the real clock (network waits never follow the test clock).
uint64_t PlatNetNowMs();
// ENet started once for the process; false when it cannot start.
bool PlatNetStartEnet();
// The discovery settings: IPv4 address in network order, port.
uint32_t PlatNetBroadcastHost();
uint16_t PlatNetDiscoveryPort();
// The application of the last Host, EnumHosts or Connect, for the layer's own query.
void PlatNetNoteApplication(const GUID& application);
const GUID& PlatNetLastApplication();
// Random bits for instances and nonces.
uint32_t PlatNetRandom();

void PlatNetRegister(CPlatNetPeer* peer);
void PlatNetUnregister(CPlatNetPeer* peer);
// Services every live peer but one (null: all) once, without waiting.
void PlatNetServiceOthers(CPlatNetPeer* except);
void PlatNetCountReceived();
// The layer's own query's socket, serviced with the peers.
void PlatNetServiceOwnQuery();

HRESULT PlatNetCreatePeer(REFIID iid, LPVOID* object);
int PlatNetMostPlayers();
