// Body of ShaderValidation.h. Until the stage set-ups are tried: the
// reference vertex shader only.
#include "ShaderValidation.h"

#include "Mot3dInit.h"
#include "VertexShaderCache.h"

DWORD g_DeviceLimits = 0;

int ValidateTextureStages() {
  if (g_EngineFlags & ENGINE_NO_VERTEX_SHADERS) return 0;
  return CreateReferenceVertexShader();
}
