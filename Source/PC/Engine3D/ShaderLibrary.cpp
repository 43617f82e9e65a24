// Body of ShaderLibrary.h.
//
// Names are looked up normalised (extension dropped, '/' as '\') against the
// names as the scripts wrote them, newest slot first, so a later script hides
// an earlier shader of the same name. Shaders the library makes itself (from a
// template or a texture) are named with the normalised request, so that the
// next request of the same name finds them instead of making another.
#include "ShaderLibrary.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelToken.h"
#include "Mot3dInit.h"
#include "ShaderScript.h"
#include "ShaderValidation.h"
#include "SpecialFx.h"

float g_WaterBumpDivisor = 0.0f;

namespace {

// A lookup name: at most 255 characters.
constexpr int LOOKUP_NAME_SIZE = 256;
// A request keeps 251 characters, so that "_low" still fits.
constexpr int REQUEST_NAME_SIZE = 252;
constexpr char k_LowSuffix[] = "_low";
// [Path] Shader01 to Shader98.
constexpr int MAX_SHADER_FILES = 98;
constexpr int SHADER_FILE_NAME_SIZE = 256;
constexpr char k_BackupPrefix[] = "#Bak.";
constexpr int BACKUP_PREFIX_LENGTH = 5;
// The water-mirror shaders "#WaterMirror" and "#WaterMirror1" to "#WaterMirror9".
constexpr char k_WaterMirrorName[] = "#WaterMirror";
constexpr char k_WaterBumpMirrorName[] = "#WaterBumpMirror";
constexpr int MAX_WATER_DIGIT = 9;
constexpr DWORD STAGE_SPECULAR_CHOICE = STAGE_SPECULAR | STAGE_NO_SPECULAR;

void NormaliseName(const char* name, char* out) {
  Strncpy(out, name ? name : "", LOOKUP_NAME_SIZE);
  SlashesToBackslashes(out);
  ReplaceExtension(out, "");
}

bool IsBackup(const SShader* shader) { return StrNICmp(shader->m_Name, k_BackupPrefix, BACKUP_PREFIX_LENGTH) == 0; }

// The last used slot of that (already normalised) name, itself, not its indirection.
SShader* FindShaderSlot(const char* normalised) {
  for (int i = g_NumShaders - 1; i >= 0; --i)
    if (StrICmp(g_Shaders[i].m_Name, normalised) == 0) return &g_Shaders[i];
  return nullptr;
}

// The last used slot whose name and a '\' begin the (normalised) request.
SShader* FindTemplateSlot(const char* normalised) {
  for (int i = g_NumShaders - 1; i >= 0; --i) {
    SShader& shader = g_Shaders[i];
    if (shader.m_State == SHADER_EMPTY) continue;
    const int length = static_cast<int>(std::strlen(shader.m_Name));
    if (length > 0 && StrNICmp(normalised, shader.m_Name, length) == 0 && normalised[length] == '\\') return &shader;
  }
  return nullptr;
}

SShader* Resolved(SShader* shader) {
  return shader && (shader->m_Flags & SHADER_INDIRECTION) && shader->m_Indirection ? shader->m_Indirection : shader;
}

STexPage* WhitePage() { return g_TexturePages ? &g_TexturePages[0] : nullptr; }

// The parse of a Mirror or Water shader keeps room for the stages the build adds.
bool HasRoom(const SShader* shader, int extra) {
  return shader->m_Stages + shader->m_NumStages + extra <= g_ShaderStages + MAX_SHADER_STAGES;
}

void DeleteStateBlocks(SShader* shader) {
  for (int i = 0; i < shader->m_NumStages; ++i) {
    SShaderStage& stage = shader->m_Stages[i];
    if (stage.m_StateBlock != NO_STATE_BLOCK && g_Display) g_Display->DeleteStateBlock(stage.m_StateBlock);
    stage.m_StateBlock = NO_STATE_BLOCK;
  }
}

// A stage record taken from another shader: the pool records it points to are
// shared, but what the device holds (state block, vertex and pixel shader,
// bound page) stays with its owner, so that no handle is deleted twice.
void CopyForeignStage(SShaderStage* to, const SShaderStage& from) {
  *to = from;
  to->m_Page = nullptr;
  to->m_StateBlock = NO_STATE_BLOCK;
  to->m_VertexShader = nullptr;
  to->m_PixelShader = 0;
}

void TakeBlend(SShaderStage* stage, DWORD source, DWORD destination) {
  stage->m_SrcBlend = source;
  stage->m_DestBlend = destination;
  stage->m_Flags |= STAGE_BLEND_FUNC;
}

void TakeSpecularChoice(SShaderStage* to, const SShaderStage& from) {
  to->m_Flags = (to->m_Flags & ~STAGE_SPECULAR_CHOICE) | (from.m_Flags & STAGE_SPECULAR_CHOICE);
}

// The usage asked of a shader that did not serve it yet.
void ApplyUsage(SShader* shader, DWORD usage) {
  if ((usage & SHADER_USED_IN_2D) && !(shader->m_Flags & SHADER_USED_IN_2D)) {
    if (shader->m_RefCount > 1) std::printf("Warning: shader '%s' is needed for 2D and for 3D\n", shader->m_Name);
    MakeShaderUnlit(shader);
    shader->m_Flags |= SHADER_2D | SHADER_USED_IN_2D | SHADER_NO_DEPTH_WRITE;
    shader->m_CullMode = D3DCULL_NONE;
  }
  if ((usage & SHADER_DYNAMIC) && !(shader->m_Flags & SHADER_DYNAMIC)) {
    if (shader->m_RefCount > 1)
      std::printf("Warning: shader '%s' is needed for static and dynamic usage\n", shader->m_Name);
    shader->m_Flags |= SHADER_DYNAMIC;
  }
}

// A new shader of a template (the slot found, or its indirection): the
// template's first texture path with its file name replaced by what the
// request names after the slot's name and its '\'.
SShader* CreateFromTemplate(const char* request, const SShader* found, DWORD usage, int withTexture) {
  SShader* templ = GetShader(found->m_Name, usage, 0);
  const SShaderStage* first = templ->m_NumStages > 0 ? templ->m_Stages : nullptr;
  // Room for a stage's texture name and a whole request.
  char path[SHADER_NAME_SIZE + LOOKUP_NAME_SIZE];
  Strncpy(path, first ? first->m_TextureName : "", SHADER_NAME_SIZE);
  ReplaceFileNamePart(path, request + std::strlen(found->m_Name) + 1);
  STexPage* page = LoadTexture(&templ->m_Limits, path, 0, StageMipLevels(first));
  if (page == WhitePage()) std::printf("Warning: can't find shader%s '%s'\n", withTexture ? " & texture" : "", request);
  SShader* shader = CreateShaderFromTexture(request, page);
  shader->m_Flags |= SHADER_FROM_TEMPLATE;
  shader->m_Indirection = templ;
  shader->m_Limits = templ->m_Limits;
  return shader;
}

// A new shader of the texture of that name ("_low" first when allowed).
SShader* CreateFromTexture(const char* request, const char* lowRequest, bool lowFirst) {
  STexPage* white = WhitePage();
  STexPage* page = nullptr;
  if (lowFirst) {
    page = LoadTexture(nullptr, lowRequest, 0, -1);
    if (page == white) {
      ReleaseTexturePage(page);
      page = nullptr;
    }
  }
  if (!page) page = LoadTexture(nullptr, request, 0, -1);
  if (page == white) std::printf("Warning: can't find shader & texture '%s'\n", request);
  return CreateShaderFromTexture(request, page);
}

// The pair of a Mirror or Water shader: its "#Bak." parse and the slot after
// it; false when shader is neither of a pair.
bool FindPair(SShader* shader, SShader** backup, SShader** built) {
  if (!shader || shader < g_Shaders || shader >= g_Shaders + MAX_SHADERS) return false;
  if (IsBackup(shader)) {
    if (shader + 1 >= g_Shaders + MAX_SHADERS) return false;
    *backup = shader;
    *built = shader + 1;
    return true;
  }
  if (shader == g_Shaders || !IsBackup(shader - 1)) return false;
  *backup = shader - 1;
  *built = shader;
  return true;
}

// Water: the water-mirror shader joins the shader, under it (Water alone) or
// over it as its indirection (Water with Mirror).
void JoinWaterMirror(SShader* shader, const SShaderStage& mirrorBlend) {
  char name[SHADER_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s",
                (g_SpecialFxFlags & FX_WATER_BUMP) ? k_WaterBumpMirrorName : k_WaterMirrorName);
  if (shader->m_Water != 0) {
    const size_t length = std::strlen(name);
    std::snprintf(name + length, sizeof name - length, "%d", shader->m_Water);
  }
  SShader* water = FindShader(name);
  const bool waterEffect = (g_SpecialFxFlags & FX_WATER_EFFECT) != 0;
  SShaderStage* stages = shader->m_Stages;
  if ((shader->m_Flags & SHADER_MIRROR) && (g_SpecialFxFlags & FX_MIRRORS)) {
    if (!water || water->m_NumStages == 0) {
      std::printf(
          "Warning: can't find '%s' WaterMirror shader (it should be in file 'SpecialFx\\WaterMirror.Shader')\n", name);
      shader->m_Flags &= ~(SHADER_WATER | SHADER_MIRROR);
      return;
    }
    shader->m_Flags |= SHADER_MIRROR_STAGE_ADDED;
    if (shader->m_NumStages > 0 && !(stages[0].m_Flags & STAGE_BLEND_FUNC))
      TakeBlend(&stages[0], mirrorBlend.m_SrcBlend, mirrorBlend.m_DestBlend);
    shader->m_Indirection = water;
    if (waterEffect) LoadWaterBumpPixelShader(&water->m_Stages[0]);
    else if ((g_SpecialFxFlags & FX_WATER_BUMP) && shader->m_NumStages > 0)
      TakeSpecularChoice(&water->m_Stages[water->m_NumStages - 1], stages[shader->m_NumStages - 1]);
    return;
  }
  shader->m_Flags &= ~SHADER_MIRROR;
  if (!HasRoom(shader, 2)) {
    shader->m_Flags &= ~SHADER_WATER;
    return;
  }
  if (!water || water->m_NumStages == 0) {
    std::printf("Warning: can't find '%s' WaterMirror shader (it should be in SpecialFx\\WaterMirror.Shader)\n", name);
    shader->m_Flags &= ~SHADER_WATER;
    return;
  }
  shader->m_Flags |= water->m_Flags;
  // The parse left room for one stage before the shader's and one after.
  std::memmove(&stages[1], &stages[0], sizeof(SShaderStage) * shader->m_NumStages);
  CopyForeignStage(&stages[0], water->m_Stages[0]);
  ++shader->m_NumStages;
  if (shader->m_NumStages > 1 && (stages[1].m_Flags & STAGE_BLEND_FUNC)) {
    TakeBlend(&stages[0], stages[1].m_SrcBlend, stages[1].m_DestBlend);
    stages[1].m_Flags &= ~STAGE_BLEND_FUNC;
  }
  if (waterEffect) {
    shader->m_Flags |= SHADER_WATER_EFFECT;
    CopyForeignStage(&stages[shader->m_NumStages], water->m_Stages[water->m_NumStages - 1]);
    ++shader->m_NumStages;
    std::memcpy(shader->m_Diffuse, water->m_Diffuse, sizeof shader->m_Diffuse);
    std::memcpy(shader->m_Specular, water->m_Specular, sizeof shader->m_Specular);
    LoadWaterBumpPixelShader(&stages[0]);
  }
}

// Mirror through "#Mirror": a stage of the mirror texture appended, blending
// with the mirror blend turned round.
void AppendMirrorStage(SShader* shader, const SShaderStage& mirrorBlend) {
  SShaderStage* stages = shader->m_Stages;
  const int count = shader->m_NumStages;
  shader->m_Flags |= SHADER_MIRROR_STAGE_ADDED;
  if (count > 0) stages[0].m_Flags &= ~STAGE_BLEND_FUNC;
  SShaderStage* mirror = &stages[count];
  InitShaderStage(mirror);
  Strncpy(mirror->m_TextureName, "#Mirror", SHADER_NAME_SIZE);
  mirror->m_AddressU = D3DTADDRESS_CLAMP;
  mirror->m_AddressV = D3DTADDRESS_CLAMP;
  mirror->m_TcGen = TCGEN_OBJECTSPACE_POSITION;
  mirror->m_Flags |= STAGE_TC_GEN;
  if (count > 0) TakeSpecularChoice(mirror, stages[count - 1]);
  TakeBlend(mirror, SwapBlendFactor(mirrorBlend.m_DestBlend), SwapBlendFactor(mirrorBlend.m_SrcBlend));
  ++shader->m_NumStages;
  MergeStageIntoPass(count, mirror, shader);
}

}  // namespace

int InitShaders() {
  std::printf("=====> Shaders init <=====\n");
  const int validated = ValidateTextureStages();
  if (validated < 0) return validated;

  // A second start-up parses everything again from empty tables.
  ClearShaderTables();
  InitShaderFromTexture(WhitePage(), &g_Shaders[0], "Default");
  g_NumShaders = 1;

  LoadShaderFile(g_NumShaders, k_WaterMirrorShaderFile, MAX_SHADERS - g_NumShaders);
  for (int digit = 0; digit <= MAX_WATER_DIGIT; ++digit) {
    char name[SHADER_NAME_SIZE];
    if (digit == 0) std::snprintf(name, sizeof name, "%s", k_WaterMirrorName);
    else std::snprintf(name, sizeof name, "%s%d", k_WaterMirrorName, digit);
    if (SShader* water = FindShaderSlot(name)) water->m_Flags |= SHADER_WATER_EFFECT;
  }

  for (int n = 1; n <= MAX_SHADER_FILES; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "Shader%02d", n);
    char file[SHADER_FILE_NAME_SIZE] = "";
    if (g_MainIni) g_MainIni->GetString("Path", key, "", file, sizeof file);
    if (!file[0]) continue;
    LoadShaderFile(g_NumShaders, file, MAX_SHADERS - g_NumShaders);
    if (g_NumShaders >= MAX_SHADERS) {
      g_NumShaders = MAX_SHADERS;
      std::printf("Warning: too much shaders ! (max = %d\n)", MAX_SHADERS);
      break;
    }
  }

  std::printf("\t%d Shaders loaded: %d stages, %d TcMod, %d DeformVertex and %d AnimMaps\n", g_NumShaders - 1,
              g_NumShaderStages - 1, g_NumTcMods, g_NumDeforms, g_NumAnimFrames);

  g_ShaderMaterial = D3DMATERIAL8{};
  g_ShaderMaterial.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  g_ShaderMaterial.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  g_ShaderMaterial.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  g_ShaderMaterial.Power = 16.0f;
  g_WaterFxPending = 0;
  g_SpecularOn = MainInt("Display", "Specular", 1) != 0;
  return 0;
}

int LoadShaderFile(int first, const char* name, int maximum) {
  CKelFile* file = OpenFile(name, 4);
  if (!file) {
    std::printf("Warning: can't find shader file '%s'\n", name);
    return 0;
  }
  std::printf("\tLoad shader file '%s'\n", name);
  const __int64 length = file->GetLength();
  // Two zero bytes end the text, whatever a damaged or short file gives.
  const int size = length > 0 && length < INT_MAX - 2 ? static_cast<int>(length) : 0;
  char* text = new char[static_cast<size_t>(size) + 2];
  const int read = size > 0 ? file->Read(text, size) : 0;
  const int kept = read > 0 ? read : 0;
  text[kept] = '\0';
  text[kept + 1] = '\0';
  file->Close();
  StripBlockComments(text, kept + 1);

  int filled = 0;
  const char* pos = text;
  while (*pos && filled < maximum && first + filled < MAX_SHADERS) {
    SShader* shader = &g_Shaders[first + filled];
    const char* next = ParseShader(shader, pos);
    if (shader->m_Name[0]) {
      const int taken = IsBackup(shader) ? 2 : 1;
      filled += taken;
      g_NumShaders += taken;
    }
    if (!next || next <= pos) break;
    pos = next;
  }
  delete[] text;
  return filled;
}

SShader* FindShader(const char* name) {
  char normalised[LOOKUP_NAME_SIZE];
  NormaliseName(name, normalised);
  return Resolved(FindShaderSlot(normalised));
}

SShader* FindShaderTemplate(const char* name) {
  char normalised[LOOKUP_NAME_SIZE];
  NormaliseName(name, normalised);
  return Resolved(FindTemplateSlot(normalised));
}

SShader* GetShader(const char* name, DWORD usage, int withTexture) {
  char request[LOOKUP_NAME_SIZE];
  char requestName[REQUEST_NAME_SIZE];
  Strncpy(requestName, name ? name : "", REQUEST_NAME_SIZE);
  NormaliseName(requestName, request);
  char lowRequest[LOOKUP_NAME_SIZE + sizeof k_LowSuffix];
  std::snprintf(lowRequest, sizeof lowRequest, "%s%s", request, k_LowSuffix);
  const bool lowFirst = (g_DeviceLimits & LIMIT_TOO_WEAK_CARD) && (usage & SHADER_LOW_VARIANT_OK);

  SShader* shader = lowFirst ? FindShader(lowRequest) : nullptr;
  if (!shader) shader = FindShader(request);
  if (shader) {
    ++shader->m_RefCount;
    if (SShader* indirection = shader->m_Indirection) {
      if (indirection->m_State != SHADER_COMPILED) PrepareShader(indirection, indirection->m_RefCount == 0);
      ++indirection->m_RefCount;
    }
  } else if (g_NumShaders >= MAX_SHADERS) {
    std::printf("Warning: too much shaders used !! (Max = %d)\n", MAX_SHADERS);
  } else if (const SShader* slot = FindTemplateSlot(request); slot || withTexture) {
    // A new shader needs a stage of its own: none is shared, "Default" serves.
    if (g_NumShaderStages >= MAX_SHADER_STAGES)
      std::printf("Warning: too much Stages for all shaders !!! (Max = %d)\n", MAX_SHADER_STAGES);
    else if (slot) shader = CreateFromTemplate(request, slot, usage, withTexture);
    else shader = CreateFromTexture(request, lowRequest, lowFirst);
  }
  if (!shader) {
    // "Default" serves as it is: the fallback never changes its usage.
    ++g_Shaders[0].m_RefCount;
    return &g_Shaders[0];
  }

  ApplyUsage(shader, usage);
  if (shader->m_State != SHADER_COMPILED) PrepareShader(shader, 1);
  else if (usage & (SHADER_USED_IN_2D | SHADER_DYNAMIC)) CompileShader(shader);
  return shader;
}

SShader* BuildMirrorWaterShader(SShader* given) {
  SShader* backup = nullptr;
  SShader* shader = nullptr;
  // The parse keeps the mirror blend in the record just before the stages.
  if (!FindPair(given, &backup, &shader) || !shader->m_Stages || shader->m_Stages == g_ShaderStages ||
      shader->m_Stages + backup->m_NumStages > g_ShaderStages + MAX_SHADER_STAGES)
    return nullptr;

  if (SShader* old = shader->m_Indirection) {
    old->m_RefCount -= shader->m_RefCount;
    if (old->m_RefCount <= 0) {
      old->m_RefCount = 0;
      if (old->m_State == SHADER_COMPILED) {
        old->m_State = SHADER_PARSED;
        RestoreWaterBumpScales(old);
      }
    }
  }
  DeleteStateBlocks(shader);

  shader->m_Flags = backup->m_Flags;
  shader->m_Indirection = backup->m_Indirection;
  std::memcpy(shader->m_Diffuse, backup->m_Diffuse, sizeof shader->m_Diffuse);
  std::memcpy(shader->m_Specular, backup->m_Specular, sizeof shader->m_Specular);
  shader->m_NumStages = backup->m_NumStages;
  for (int i = 0; i < backup->m_NumStages; ++i) shader->m_Stages[i] = backup->m_Stages[i];
  const SShaderStage mirrorBlend = shader->m_Stages[-1];

  if (shader->m_Flags & SHADER_WATER) {
    if (g_SpecialFxFlags & FX_WATER) JoinWaterMirror(shader, mirrorBlend);
    else shader->m_Flags &= ~SHADER_WATER;
  }
  if ((shader->m_Flags & SHADER_MIRROR) && (g_SpecialFxFlags & FX_MIRRORS) && !(shader->m_Flags & SHADER_WATER)) {
    if (g_SpecialFxFlags & FX_MIRROR_TEXTURE) {
      if (HasRoom(shader, 1)) AppendMirrorStage(shader, mirrorBlend);
    } else {
      if (shader->m_NumStages > 0 && !(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC))
        TakeBlend(&shader->m_Stages[0], mirrorBlend.m_SrcBlend, mirrorBlend.m_DestBlend);
      shader->m_Flags |= SHADER_BLENDS_WITH_SCENE;
    }
  }
  if (shader->m_NumStages > 0) {
    SShaderStage& last = shader->m_Stages[shader->m_NumStages - 1];
    if (!(last.m_Flags & STAGE_NO_SPECULAR)) last.m_Flags |= STAGE_SPECULAR;
    MarkSpecularGroup(shader->m_NumStages - 2, shader);
  }

  SShader* indirection = shader->m_Indirection;
  if (indirection) {
    const int before = indirection->m_RefCount;
    indirection->m_RefCount += shader->m_RefCount;
    if (indirection->m_RefCount > 0 && indirection->m_State != SHADER_COMPILED) PrepareShader(indirection, before == 0);
  }
  return indirection;
}

void LoadWaterBumpPixelShader(SShaderStage* stage) {
  if (!stage || stage->m_PixelShader || !g_Display) return;
  const DWORD version = g_Display->m_Caps.PixelShaderVersion & 0xFFFF;
  const char* file = version >= (D3DPS_VERSION(1, 4) & 0xFFFF)  ? "DxShaders\\Water_Bump_1-4.pso"
                     : version < (D3DPS_VERSION(1, 2) & 0xFFFF) ? "DxShaders\\Water_Bump.pso"
                                                                : "DxShaders\\Water_Bump_1-2.pso";
  DWORD handle = 0;
  if (SUCCEEDED(g_Display->CreateShaderFromFile(file, &handle, 1, nullptr))) stage->m_PixelShader = handle;
}

DWORD SwapBlendFactor(DWORD factor) {
  switch (factor) {
    case D3DBLEND_SRCCOLOR: return D3DBLEND_DESTCOLOR;
    case D3DBLEND_DESTCOLOR: return D3DBLEND_SRCCOLOR;
    case D3DBLEND_INVSRCCOLOR: return D3DBLEND_INVDESTCOLOR;
    case D3DBLEND_INVDESTCOLOR: return D3DBLEND_INVSRCCOLOR;
    case D3DBLEND_SRCALPHA: return D3DBLEND_DESTALPHA;
    case D3DBLEND_DESTALPHA: return D3DBLEND_SRCALPHA;
    case D3DBLEND_INVSRCALPHA: return D3DBLEND_INVDESTALPHA;
    case D3DBLEND_INVDESTALPHA: return D3DBLEND_INVSRCALPHA;
    case D3DBLEND_ZERO:
    case D3DBLEND_ONE:
    case D3DBLEND_SRCALPHASAT:
    case D3DBLEND_BOTHSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: return factor;
    default: return D3DBLEND_ZERO;
  }
}
