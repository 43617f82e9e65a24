/*
 * Fallback speed factor, volume call and result names, defined weakly so that an ordinary
 * definition in another object file replaces each at link time.
 */
#include "SoundStandIn.h"

#include <dsound.h>

#include "SoundFamily.h"

// At exactly 1.0 PlayFamilySound skips its frequency scaling.
__attribute__((weak)) double g_TimeScale = 1.0;

__attribute__((weak)) void CallApplyFxVolume() { ApplyFxVolumeBase(); }

__attribute__((weak)) const char* D3dErrorName(HRESULT result) {
  switch (result) {
    case S_OK: return "S_OK";
    case E_FAIL: return "E_FAIL";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
    case DSERR_PRIOLEVELNEEDED: return "DSERR_PRIOLEVELNEEDED";
    default: return "Unknown error";
  }
}
