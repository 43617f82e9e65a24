// Body of ShaderLibrary.h. Until the library is built: "Default", then one
// record a name asked for, never compiled.
#include "ShaderLibrary.h"

#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "KelString.h"
#include "Mot3dInit.h"
#include "ShaderValidation.h"

float g_WaterBumpDivisor = 0.0f;

// The shader library: named records and reference counts, no scripts, no
// state blocks. A name asked for gets a slot of its own while there is room.
int InitShaders() {
  const int validated = ValidateTextureStages();
  if (validated < 0) return validated;
  for (int i = 0; i < MAX_SHADERS; ++i) InitShader(&g_Shaders[i]);
  g_NumShaders = 0;
  g_NumShaderStages = 0;
  InitShaderStage(&g_ShaderStages[0]);
  InitShaderFromTexture(nullptr, &g_Shaders[0], "Default");
  ++g_NumShaderStages;
  InitShaderStage(&g_ShaderStages[g_NumShaderStages]);
  g_NumShaders = 1;
  return 0;
}

SShader* GetShader(const char* name, DWORD usage, int) {
  if (g_NumShaders == 0) InitShaders();
  for (int i = 0; i < g_NumShaders; ++i)
    if (name && StrICmp(g_Shaders[i].m_Name, name) == 0) {
      ++g_Shaders[i].m_RefCount;
      return &g_Shaders[i];
    }
  SShader* shader = &g_Shaders[0];
  if (name && *name && g_NumShaders < MAX_SHADERS) {
    shader = &g_Shaders[g_NumShaders++];
    InitShader(shader);
    Strncpy(shader->m_Name, name, SHADER_NAME_SIZE);
    shader->m_Flags |= usage & (SHADER_USED_IN_2D | SHADER_DYNAMIC);
    shader->m_State = SHADER_COMPILED;
  }
  ++shader->m_RefCount;
  return shader;
}

SShader* BuildMirrorWaterShader(SShader* shader) { return shader ? shader->m_Indirection : nullptr; }
