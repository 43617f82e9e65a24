// Body of Shader.h: the tables and the records' defaults.
#include "Shader.h"

#include <cstring>

SShader g_Shaders[MAX_SHADERS];
SShaderStage g_ShaderStages[MAX_SHADER_STAGES];
STcMod g_TcMods[MAX_TCMODS];
SDeform g_Deforms[MAX_DEFORMS];
SAnimFrame g_AnimFrames[MAX_ANIM_FRAMES];
int g_NumShaders = 0, g_NumShaderStages = 0, g_NumTcMods = 0, g_NumDeforms = 0, g_NumAnimFrames = 0;

void InitShaderStage(SShaderStage* stage) {
  std::memset(stage, 0, sizeof *stage);
  stage->m_AddressU = D3DTADDRESS_WRAP;
  stage->m_AddressV = D3DTADDRESS_WRAP;
  stage->m_SrcBlend = D3DBLEND_ONE;
  stage->m_DestBlend = D3DBLEND_ONE;
  stage->m_ColourOp = D3DTOP_MODULATE;
  stage->m_ThirdArg = D3DTA_CURRENT;
  for (int i = 0; i < 3; ++i) stage->m_Gens[i].m_Kind = GEN_PREV;
  stage->m_Gens[3].m_Kind = GEN_IDENTITY;
  stage->m_TcGen = 0;
  stage->m_VertexShader = nullptr;
  stage->m_StateBlock = NO_STATE_BLOCK;
}

void InitShader(SShader* shader) {
  std::memset(shader, 0, sizeof *shader);
  shader->m_CullMode = D3DCULL_CW;
  shader->m_Limits.m_Extra[0] = -1;
  shader->m_Limits.m_Extra[1] = -1;
  for (int i = 0; i < 3; ++i) {
    shader->m_Specular[i] = 1.0f;
    shader->m_Diffuse[i] = 1.0f;
  }
  shader->m_SpecularPower = 16.0f;
  shader->m_PointSpriteSize = 0.1f;
  shader->m_RoundSize[0] = 16.0f;
  shader->m_RoundSize[1] = 1.0f;
}
