// Interim body: the DirectPlay 8 stand-in over ENet replaces this file.
#include <dplay8.h>
#include <wininet.h>

#include "PlatNet.h"

HRESULT PlatNetCreate(REFCLSID, REFIID, LPVOID* object) {
  if (object) *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}
void PlatNetService() {}
int PlatNetCount(EPlatNetCount) { return 0; }
void PlatNetQueryHosts() {}
HRESULT DirectPlay8SetDiscovery(const CHAR*, DWORD) { return DPN_OK; }
BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
  if (flags) *flags = 0;
  return FALSE;
}
