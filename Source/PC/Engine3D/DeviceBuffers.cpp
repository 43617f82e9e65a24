// Body of DeviceBuffers.h.
#include "DeviceBuffers.h"

#include "Mot3dInit.h"

bool CreateDeviceBuffers(int withStatic) {
  if (g_EngineFlags & ENGINE_HW_TNL) return withStatic ? CreateStaticMeshBuffers() : true;
  if (MainInt("3dEngine", "DoNotClip", 0)) g_EngineFlags |= ENGINE_DO_NOT_CLIP;
  else g_EngineFlags &= ~ENGINE_DO_NOT_CLIP;
  return true;
}

int ReleaseDeviceBuffers() { return 1; }

bool CreateStaticMeshBuffers() { return true; }

