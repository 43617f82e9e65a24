// Interim body: the raw ENet client replaces this file.
#include <dplay8.h>

#include "nettesthooks.h"

SPlatNetRawClient* PlatTestNetConnect(int, const GUID&, BOOL, int) { return nullptr; }
void PlatTestNetClose(SPlatNetRawClient*) {}
HRESULT PlatTestNetResult(SPlatNetRawClient*) { return DPNERR_PENDING; }
DWORD PlatTestNetPlayerId(SPlatNetRawClient*) { return 0; }
BOOL PlatTestNetSendRaw(SPlatNetRawClient*, int, const void*, size_t) { return FALSE; }
BOOL PlatTestNetSendMessage(SPlatNetRawClient*, const void*, size_t) { return FALSE; }
void PlatTestNetService(SPlatNetRawClient*, int) {}
int PlatTestNetReceive(SPlatNetRawClient*, void*, size_t, DWORD*) { return -1; }
BOOL PlatTestNetConnected(SPlatNetRawClient*) { return FALSE; }
