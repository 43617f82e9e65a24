// Body of Shader.h: the tables, the records' defaults, one-stage shaders,
// binding and unbinding a shader's textures, and height maps turned into
// normal or bump maps. A shader owns one reference to every page its stages
// hold (LoadTexture and FindTexture's page raised by binding, or the page a
// one-stage shader was made from); release gives exactly those back.
#include "Shader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KelFile.h"
#include "KelString.h"
#include "Mot3dInit.h"
#include "SpecialFx.h"
#include "ShaderLibrary.h"
#include "ShaderPasses.h"
#include "TexturePages.h"

SShader g_Shaders[MAX_SHADERS];
SShaderStage g_ShaderStages[MAX_SHADER_STAGES];
STcMod g_TcMods[MAX_TCMODS];
SDeform g_Deforms[MAX_DEFORMS];
SAnimFrame g_AnimFrames[MAX_ANIM_FRAMES];
int g_NumShaders = 0, g_NumShaderStages = 0, g_NumTcMods = 0, g_NumDeforms = 0, g_NumAnimFrames = 0;

void ClearShaderTables() {
  std::memset(g_ShaderStages, 0, sizeof g_ShaderStages);
  std::memset(g_TcMods, 0, sizeof g_TcMods);
  std::memset(g_Deforms, 0, sizeof g_Deforms);
  std::memset(g_AnimFrames, 0, sizeof g_AnimFrames);
  for (SShader& shader : g_Shaders) InitShader(&shader);
  g_NumShaders = g_NumShaderStages = g_NumTcMods = g_NumDeforms = g_NumAnimFrames = 0;
}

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

namespace {

constexpr char k_NullTexture[] = "#NULL";
constexpr char k_NoneTexture[] = "#None";
constexpr char k_WhiteTexture[] = "#white";
constexpr char k_WaterBumpTexture[] = "#WaterFxBump";
constexpr int LIMITED_MIP_LEVELS = 3;
constexpr int ALL_MIP_LEVELS = -1;
// A chain of indirections is never longer than the table; a damaged one stops there.
constexpr int MAX_INDIRECTIONS = MAX_SHADERS;

// The stages a shader may touch: its count, cut at the end of the stage table.
int StageCount(const SShader* shader) {
  if (!shader || !shader->m_Stages || shader->m_NumStages <= 0) return 0;
  const SShaderStage* end = g_ShaderStages + MAX_SHADER_STAGES;
  if (shader->m_Stages >= g_ShaderStages && shader->m_Stages < end) {
    const auto room = static_cast<int>(end - shader->m_Stages);
    return shader->m_NumStages < room ? shader->m_NumStages : room;
  }
  return shader->m_NumStages;
}

// The AnimMap frames of a stage, cut at the end of the frame pool.
int FrameCount(const SShaderStage& stage) {
  if (!stage.m_Anim || !(stage.m_AnimFrames > 0.0f)) return 0;
  int count = stage.m_AnimFrames < static_cast<float>(MAX_ANIM_FRAMES) ? static_cast<int>(stage.m_AnimFrames)
                                                                       : MAX_ANIM_FRAMES;
  const SAnimFrame* end = g_AnimFrames + MAX_ANIM_FRAMES;
  if (stage.m_Anim >= g_AnimFrames && stage.m_Anim < end) {
    const auto room = static_cast<int>(end - stage.m_Anim);
    if (count > room) count = room;
  }
  return count;
}

bool IsWaterBump(const SShaderStage& stage) { return StrICmp(stage.m_TextureName, k_WaterBumpTexture) == 0; }

void RestoreWaterBumpScale(SShaderStage& stage) {
  if (!IsWaterBump(stage) || g_WaterBumpDivisor == 0.0f) return;
  stage.m_BumpScaleU *= g_WaterBumpDivisor;
  stage.m_BumpScaleV *= g_WaterBumpDivisor;
}

// C++ leaves a float outside int's range undefined when converted; the
// texel bytes take such values (and NaN) as 0.
int Truncate(float value) {
  if (!(value > -2147483520.0f && value < 2147483520.0f)) return 0;
  return static_cast<int>(value);
}

DWORD LowByte(int value) { return static_cast<DWORD>(value) & 0xFFu; }

void DeleteStageBlock(SShaderStage& stage) {
  if (stage.m_StateBlock != NO_STATE_BLOCK && g_Display) g_Display->DeleteStateBlock(stage.m_StateBlock);
  stage.m_StateBlock = NO_STATE_BLOCK;
}

int ReleaseShaderChain(SShader* shader, int depth) {
  if (!shader || shader->m_RefCount <= 0) return 0;
  if (shader->m_Indirection && shader->m_Indirection != shader && depth < MAX_INDIRECTIONS)
    ReleaseShaderChain(shader->m_Indirection, depth + 1);
  if (--shader->m_RefCount > 0) return 0;

  shader->m_State = SHADER_PARSED;
  const int count = StageCount(shader);
  for (int i = 0; i < count; ++i) {
    SShaderStage& stage = shader->m_Stages[i];
    DeleteStageBlock(stage);
    // A NoLoad stage's page is lent by code, never counted by binding.
    if (!(stage.m_Flags & STAGE_NO_LOAD)) ReleaseTexturePage(stage.m_Page);
    stage.m_Page = nullptr;
    RestoreWaterBumpScale(stage);
    const int frames = FrameCount(stage);
    for (int f = 0; f < frames; ++f) {
      ReleaseTexturePage(stage.m_Anim[f].m_Page);
      stage.m_Anim[f].m_Page = nullptr;
    }
    if (stage.m_VertexShader) ReleaseVertexShaderEntry(stage.m_VertexShader);
    stage.m_VertexShader = nullptr;
  }
  return 0;
}

}  // namespace

void InitShaderFromTexture(STexPage* page, SShader* shader, const char* name) {
  InitShader(shader);
  Strncpy(shader->m_Name, name, SHADER_NAME_SIZE);
  ReplaceExtension(shader->m_Name, "");
  if (g_NumShaderStages < 0 || g_NumShaderStages >= MAX_SHADER_STAGES) {
    // No stage is shared: the shader stays without one and draws nothing.
    std::printf("Warning: too much Stages for all shaders !!! (Max = %d)\n", MAX_SHADER_STAGES);
  } else {
    SShaderStage* stage = &g_ShaderStages[g_NumShaderStages++];
    InitShaderStage(stage);
    stage->m_Flags |= STAGE_SPECULAR;
    stage->m_Page = page;
    Strncpy(stage->m_TextureName, page ? page->m_Name : k_NullTexture, SHADER_NAME_SIZE);
    shader->m_Stages = stage;
    shader->m_NumStages = 1;
    // The parser fills the record after the last used one.
    if (g_NumShaderStages < MAX_SHADER_STAGES) InitShaderStage(&g_ShaderStages[g_NumShaderStages]);
  }
  shader->m_State = SHADER_COMPILED;
  shader->m_RefCount = 0;
}

SShader* CreateShaderFromTexture(const char* name, STexPage* page) {
  if (g_NumShaders < 0 || g_NumShaders >= MAX_SHADERS) return &g_Shaders[0];
  SShader* shader = &g_Shaders[g_NumShaders];
  InitShaderFromTexture(page, shader, name);
  shader->m_Flags |= SHADER_FROM_TEXTURE;
  CompileShader(shader);
  shader->m_RefCount = 1;
  ++g_NumShaders;
  return shader;
}

void MakeShaderUnlit(SShader* shader) {
  if (!shader) return;
  shader->m_Flags |= SHADER_UNLIT;
  const int count = StageCount(shader);
  for (int i = 0; i < count; ++i) {
    SShaderStage& stage = shader->m_Stages[i];
    stage.m_Flags = (stage.m_Flags & ~STAGE_SPECULAR) | STAGE_NO_SPECULAR;
    // As "RgbGen Identity" would: the texture's colour alone, no vertex colour.
    if (!(stage.m_Flags & STAGE_COLOUR_GEN)) {
      stage.m_Flags |= STAGE_COLOUR_GEN | STAGE_RGB_GEN;
      stage.m_Gens[0].m_Kind = GEN_IDENTITY;
    }
  }
}

int StageMipLevels(const SShaderStage* stage) {
  if (!stage) return ALL_MIP_LEVELS;
  if (stage->m_Flags & STAGE_NO_MIP_MAP) return 0;
  if (stage->m_Flags & STAGE_LIMITED_MIP_MAP) return LIMITED_MIP_LEVELS;
  return ALL_MIP_LEVELS;
}

void RestoreWaterBumpScales(SShader* shader) {
  const int count = StageCount(shader);
  for (int i = 0; i < count; ++i) RestoreWaterBumpScale(shader->m_Stages[i]);
}

void BindStageTextures(SShaderStage* stage, int first, const STextureLimits* limits) {
  if (!stage || (stage->m_Flags & STAGE_NO_LOAD)) return;
  const int mipLevels = StageMipLevels(stage);
  const int frames = FrameCount(*stage);
  if (frames > 0) {
    for (int f = 0; f < frames; ++f)
      stage->m_Anim[f].m_Page = LoadTexture(limits, stage->m_Anim[f].m_Name, stage->m_Flags, mipLevels);
    stage->m_Page = nullptr;
    return;
  }

  if (stage->m_TextureName[0] == '\0') Strncpy(stage->m_TextureName, k_WhiteTexture, SHADER_NAME_SIZE, 0);
  const char* name = stage->m_TextureName;
  if (name[0] != '#') {
    stage->m_Page = LoadTexture(limits, name, stage->m_Flags, mipLevels);
    STexPage* page = stage->m_Page;
    // Only a page this load created is converted: a shared one is already.
    if ((stage->m_Flags & STAGE_HEIGHT_MAP) && page && page != g_TexturePages && page->m_RefCount == 1)
      ConvertHeightMap(&page->m_Bitmap, stage);
    return;
  }
  if (StrICmp(name, k_NullTexture) == 0) {
    stage->m_Page = nullptr;
    return;
  }
  if (StrICmp(name, k_NoneTexture) == 0) name = k_WhiteTexture;
  // Not found ("#white" among them, and a generated page that cannot be
  // made) is page 0, as a failed load is.
  const int slot = FindTexture(name, 0, nullptr);
  stage->m_Page = g_TexturePages ? &g_TexturePages[slot] : nullptr;
  if (stage->m_Page) ++stage->m_Page->m_RefCount;
  if (first && IsWaterBump(*stage) && g_WaterFx) {
    const float divisor = WaterFxBumpDivisor();
    if (divisor != 0.0f) {
      stage->m_BumpScaleU /= divisor;
      stage->m_BumpScaleV /= divisor;
      g_WaterBumpDivisor = divisor;
    }
  }
}

int PrepareShader(SShader* shader, int first) {
  if (!shader) return 0;
  shader->m_State = SHADER_COMPILED;
  const int count = StageCount(shader);
  for (int i = 0; i < count; ++i) BindStageTextures(&shader->m_Stages[i], first, &shader->m_Limits);
  if (!g_WaterFx) shader->m_Flags &= ~SHADER_WATER_EFFECT;
  if (!(g_SpecialFxFlags & FX_MIRRORS)) shader->m_Flags &= ~SHADER_MIRROR;
  CompileShader(shader);
  return 0;
}

int ReleaseShader(SShader* shader) { return ReleaseShaderChain(shader, 0); }

// A group is the run of stages sharing one geometry; it ends at the stage
// before the last one that a previous group marked Specular (or NoSpecular).
void MarkSpecularGroup(int first, SShader* shader) {
  const int count = StageCount(shader);
  if (first >= count) first = count - 1;
  for (int i = first; i >= 0; --i) {
    shader->m_Stages[i].m_Flags |= STAGE_SPECULAR_GROUP;
    if (i > 0 && (shader->m_Stages[i - 1].m_Flags & (STAGE_SPECULAR | STAGE_NO_SPECULAR))) break;
  }
}

// The height rides in the alpha byte; a bump scale above 1 would wrap it,
// so it stops at 255 (and at 0 below).
DWORD PackNormalColour(const float* normal, float alpha) {
  int height = Truncate(255.0f * alpha);
  if (height > 255) height = 255;
  if (height < 0) height = 0;
  return static_cast<DWORD>(height) << 24 | LowByte(Truncate(127.0f * normal[0] + 128.0f)) << 16 |
         LowByte(Truncate(127.0f * normal[1] + 128.0f)) << 8 | LowByte(Truncate(127.0f * normal[2] + 128.0f));
}

// Byte 0 the U offset, byte 1 the V offset (signed), byte 2 the luminance.
DWORD PackBumpColour(const float* normal, float alpha) {
  return LowByte(Truncate(255.0f * alpha)) << 24 | LowByte(Truncate(179.0f * normal[2])) << 16 |
         LowByte(Truncate(179.0f * normal[1])) << 8 | LowByte(Truncate(179.0f * normal[0]));
}

int ConvertHeightMap(CKelBitmapX8* bitmap, SShaderStage* stage) {
  if (!bitmap || !stage) return 0;
  // The lock covers the top level as the device made it, so its size and
  // format come from there, not from the file.
  D3DSURFACE_DESC desc{};
  if (bitmap->m_Surface) {
    if (FAILED(bitmap->m_Surface->GetDesc(&desc))) return 0;
  } else if (bitmap->m_Texture) {
    if (FAILED(bitmap->m_Texture->GetLevelDesc(0, &desc))) return 0;
  } else {
    return 0;
  }
  PixelFormatInfo info;
  GetFormatInfo(desc.Format, &info);
  if (info.m_BytesPerPixel != 4 || desc.Width == 0 || desc.Height == 0) return 0;
  if (FAILED(bitmap->Lock(0)) || !bitmap->m_Pixels) return 0;

  const int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
  const bool bump = (stage->m_Flags & STAGE_BUMP_ENV_MAP) != 0;
  const float scale = (bump ? 1.0f : stage->m_BumpScaleU) / 255.0f;
  BYTE* pixels = bitmap->m_Pixels;
  const auto pitch = static_cast<size_t>(bitmap->m_Pitch);
  // Heights are the texels' low (blue) bytes; bump maps centre them on 127.
  const auto heightOf = [bump, scale](BYTE value) {
    const int centred = bump ? (value + 127) % 256 : value;
    return static_cast<float>(centred) * scale;
  };
  // The last row wraps onto the first and the last column onto the row's
  // first texel, both read before conversion overwrote them.
  std::vector<BYTE> firstRow(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) firstRow[static_cast<size_t>(x)] = pixels[4 * static_cast<size_t>(x)];
  for (int y = 0; y < height; ++y) {
    BYTE* row = pixels + static_cast<size_t>(y) * pitch;
    const BYTE* below = y + 1 < height ? row + pitch : nullptr;
    const BYTE rowStart = row[0];
    for (int x = 0; x < width; ++x) {
      const size_t at = 4 * static_cast<size_t>(x);
      const float h = heightOf(row[at]);
      const float hr = heightOf(x + 1 < width ? row[at + 4] : rowStart);
      const float hd = heightOf(below ? below[at] : firstRow[static_cast<size_t>(x)]);
      float normal[3] = {h - hr, h - hd, 1.0f};
      const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      for (float& n : normal) n /= length;
      const DWORD texel = bump ? PackBumpColour(normal, h) : PackNormalColour(normal, h);
      for (int b = 0; b < 4; ++b) row[at + static_cast<size_t>(b)] = static_cast<BYTE>(texel >> (8 * b));
    }
  }
  bitmap->Unlock();
  return 1;
}
