/*
 * Serves COM object creation inside the program: CoCreateInstance compares the class id with the
 * few known here and passes the request to the matching factory. The initialising calls just
 * succeed and leave no state that it checks.
 */
#include <objbase.h>

#include <dplay8.h>
#include <dshow.h>
#include <dxdiag.h>

#include "PlatAudio.h"
#include "PlatNet.h"
#include "PlatformLocal.h"

HRESULT CoInitialize(LPVOID) { return S_OK; }
HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid == CLSID_FilterGraph) return PlatCreateFilterGraph(iid, object);
  if (clsid == CLSID_DxDiagProvider) return PlatCreateDxDiagProvider(iid, object);
  if (clsid == CLSID_DirectPlay8Peer || clsid == CLSID_DirectPlay8Address) return PlatNetCreate(clsid, iid, object);
  return REGDB_E_CLASSNOTREG;
}
