// Body of Shader.h: the tables and the records' defaults.
#include "Shader.h"

#include <cstdio>
#include <cstring>

#include "KelFile.h"
#include "KelString.h"
#include "ShaderPasses.h"
#include "TexturePages.h"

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

void InitShaderFromTexture(STexPage* page, SShader* shader, const char* name) {
  InitShader(shader);
  Strncpy(shader->m_Name, name ? name : "", SHADER_NAME_SIZE);
  ReplaceExtension(shader->m_Name, "");
  if (g_NumShaderStages >= MAX_SHADER_STAGES) {
    std::printf("Warning: too much Stages for all shaders !!! (Max = %d)\n", MAX_SHADER_STAGES);
    return;
  }
  SShaderStage* stage = &g_ShaderStages[g_NumShaderStages];
  InitShaderStage(stage);
  stage->m_Flags |= STAGE_SPECULAR;
  stage->m_Page = page;
  Strncpy(stage->m_TextureName, page ? page->m_Name : "#NULL", SHADER_NAME_SIZE);
  shader->m_Stages = stage;
  shader->m_NumStages = 1;
  shader->m_State = SHADER_COMPILED;
  shader->m_RefCount = 0;
}

SShader* CreateShaderFromTexture(const char* name, STexPage* page) {
  if (g_NumShaders >= MAX_SHADERS) return &g_Shaders[0];
  SShader* shader = &g_Shaders[g_NumShaders];
  InitShaderFromTexture(page, shader, name);
  if (shader->m_Stages) ++g_NumShaderStages;
  shader->m_Flags |= SHADER_FROM_TEXTURE;
  CompileShader(shader);
  shader->m_RefCount = 1;
  ++g_NumShaders;
  return shader;
}

void MakeShaderUnlit(SShader* shader) {
  shader->m_Flags |= SHADER_UNLIT;
  for (int i = 0; i < shader->m_NumStages; ++i) {
    SShaderStage& stage = shader->m_Stages[i];
    stage.m_Flags = (stage.m_Flags & ~STAGE_SPECULAR) | STAGE_NO_SPECULAR;
    if (!(stage.m_Flags & STAGE_COLOUR_GEN)) {
      stage.m_Flags |= STAGE_RGB_GEN;
      for (int g = 0; g < 3; ++g) stage.m_Gens[g].m_Kind = GEN_IDENTITY;
    }
  }
}

// Until the binding is built: the state only.
int PrepareShader(SShader* shader, int) {
  shader->m_State = SHADER_COMPILED;
  return 0;
}

// Until the unbinding is built: the count and the state only.
int ReleaseShader(SShader* shader) {
  if (shader && shader->m_RefCount > 0 && --shader->m_RefCount == 0 && shader->m_State == SHADER_COMPILED)
    shader->m_State = SHADER_PARSED;
  return 0;
}

// A group is the run of stages sharing one geometry; it ends at the stage
// before the last one that a previous group marked Specular (or NoSpecular).
void MarkSpecularGroup(int first, SShader* shader) {
  if (!shader || !shader->m_Stages) return;
  if (first >= shader->m_NumStages) first = shader->m_NumStages - 1;
  for (int i = first; i >= 0; --i) {
    shader->m_Stages[i].m_Flags |= STAGE_SPECULAR_GROUP;
    if (i > 0 && (shader->m_Stages[i - 1].m_Flags & (STAGE_SPECULAR | STAGE_NO_SPECULAR))) break;
  }
}
