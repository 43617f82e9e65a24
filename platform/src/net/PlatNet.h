// The network layer's entry points for the rest of the platform: object
// creation for CoCreateInstance, the servicing of the pump turn, and the
// counts the input script waits on.
#pragma once

#include <windows.h>

// CLSID_DirectPlay8Peer and CLSID_DirectPlay8Address; REGDB_E_CLASSNOTREG
// for any other class.
HRESULT PlatNetCreate(REFCLSID clsid, REFIID iid, LPVOID* object);

// Services every live peer once without waiting: ENet events, discovery
// answers and the handler's messages. Called at the start of each pump turn.
void PlatNetService();

// What the input script's "wait net" lines count.
enum EPlatNetCount {
  PLATNET_PLAYERS,   // players in the session of the live peer with the most
  PLATNET_HOSTS,     // hosts that answered the layer's own discovery query
  PLATNET_RECEIVED,  // messages handed to the handlers since the start
};
int PlatNetCount(EPlatNetCount what);
// Sends the layer's own discovery query (to the broadcast address at the
// discovery port, for the application of the last Host, EnumHosts or Connect,
// or for any application before one is known) and starts counting the hosts
// that answer it; the query goes again every half second while the peers are
// serviced, so a host that starts later is counted too. The count restarts at
// the next call.
void PlatNetQueryHosts();
