// Test shaders built by hand in a free slot of the shader table: plain
// stages (each at its defaults), and the release of what compiling them made,
// so a test can build the same slot again.
#pragma once

#include <cstring>

#include "Dispx8.h"
#include "Shader.h"
#include "VertexShaderCache.h"

// A shader in slot `slot` whose stages start at g_ShaderStages[firstStage],
// in the compiled state; with blendLater every stage after the first blends
// One/One, so each starts a pass of its own.
inline SShader* MakePlainShader(int slot, int firstStage, const char* name, int stages, bool blendLater) {
  SShader* shader = &g_Shaders[slot];
  InitShader(shader);
  std::strncpy(shader->m_Name, name, SHADER_NAME_SIZE - 1);
  shader->m_Stages = &g_ShaderStages[firstStage];
  shader->m_NumStages = stages;
  shader->m_State = SHADER_COMPILED;
  for (int s = 0; s < stages; ++s) {
    SShaderStage& stage = shader->m_Stages[s];
    InitShaderStage(&stage);
    if (blendLater && s > 0) {
      stage.m_Flags |= STAGE_BLEND_FUNC;
      stage.m_SrcBlend = stage.m_DestBlend = D3DBLEND_ONE;
    }
  }
  return shader;
}

// The state blocks and vertex shaders compiling made; the slot back at its defaults.
inline void ReleasePlainShader(SShader* shader) {
  if (!shader) return;
  for (int s = 0; s < shader->m_NumStages; ++s) {
    SShaderStage& stage = shader->m_Stages[s];
    if (stage.m_StateBlock != NO_STATE_BLOCK) g_Display->DeleteStateBlock(stage.m_StateBlock);
    if (stage.m_VertexShader) ReleaseVertexShaderEntry(stage.m_VertexShader);
    InitShaderStage(&stage);
  }
  InitShader(shader);
}
