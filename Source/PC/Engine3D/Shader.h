// The shader records: a shader is a list of texture stages in one global
// stage table, kept in one global shader table and handed out by name. This
// file holds the records, their tables and their defaults; the scripts, the
// lookup and the compilation into state blocks build on them.
#pragma once

#include <windows.h>
#include <d3d8.h>

struct STexPage;
class CKelBitmapX8;
struct SRenderNode;
struct SVertexShaderEntry;

constexpr int MAX_SHADERS = 512;
constexpr int MAX_SHADER_STAGES = 1024;
constexpr int MAX_TCMODS = 1024;
constexpr int MAX_DEFORMS = 256;
constexpr int MAX_ANIM_FRAMES = 128;
constexpr int SHADER_NAME_SIZE = 64;
constexpr DWORD NO_STATE_BLOCK = 0xFFFFFFFFu;  // a stage's state block when it has none

// Shader flags.
enum : DWORD {
  SHADER_UNLIT = 0x1,
  SHADER_BLENDS_WITH_SCENE = 0x8,
  SHADER_NO_DYNAMIC_LIGHT = 0x10,
  SHADER_POINT_SPRITE = 0x20,
  SHADER_MIRROR = 0x40,
  SHADER_STENCIL_WRITER = 0x80,
  SHADER_MIRROR_STAGE_ADDED = 0x200,
  SHADER_WATER = 0x400,
  SHADER_PER_PIXEL_NORMAL = 0x800,
  SHADER_NO_DEPTH_WRITE = 0x2000,
  SHADER_FROM_TEXTURE = 0x4000,
  SHADER_INDIRECTION = 0x8000,
  SHADER_2D = 0x10000,
  SHADER_WATER_EFFECT = 0x20000,
  SHADER_ENVIRONMENT = 0x40000,
  SHADER_USED_IN_2D = 0x80000,
  SHADER_DYNAMIC = 0x100000,
  SHADER_SHOW_ALPHA = 0x200000,
  SHADER_LOW_VARIANT_OK = 0x400000,  // a usage bit of GetShader
  SHADER_DEFORM_CHANGES_SIZE = 0x800000,
  SHADER_FROM_TEMPLATE = 0x1000000,
};

// Stage flags.
enum : DWORD {
  STAGE_BLEND_FUNC = 0x1,
  STAGE_NO_PIC_MIP = 0x2,
  STAGE_NO_MIP_MAP = 0x4,
  STAGE_INV_ARG = 0x8,
  STAGE_COLOUR_GEN = 0x10,
  STAGE_TC_GEN = 0x20,
  STAGE_RGB_GEN = 0x40,
  STAGE_RED_GEN = 0x80,
  STAGE_GREEN_GEN = 0x100,
  STAGE_BLUE_GEN = 0x200,
  STAGE_ALPHA_GEN = 0x400,
  STAGE_SPECULAR = 0x800,
  STAGE_NO_SPECULAR = 0x1000,
  STAGE_SPECULAR_GROUP = 0x2000,
  STAGE_BUMP_ENV_MAP = 0x4000,
  STAGE_HEIGHT_MAP = 0x8000,
  STAGE_DOT3_NORMAL_MAP = 0x10000,
  STAGE_THIRD_ARG = 0x20000,
  STAGE_PROJECTED = 0x40000,
  STAGE_BORDER_COLOUR = 0x80000,
  STAGE_BUMP_ROTATE = 0x100000,
  STAGE_LIMITED_MIP_MAP = 0x200000,
  STAGE_ALPHA_ADD = 0x400000,
  STAGE_NO_LOAD = 0x800000,
};

// Kinds of the colour generators.
enum {
  GEN_IDENTITY = 0,
  GEN_VERTEX = 1,
  GEN_LIGHTING_SPECULAR = 2,
  GEN_WAVE_SIN = 3,
  GEN_WAVE_TRIANGLE = 4,
  GEN_WAVE_SQUARE = 5,
  GEN_WAVE_SAWTOOTH = 6,
  GEN_WAVE_INVERSE_SAWTOOTH = 7,
  GEN_ENTITY = 8,
  GEN_ONE_MINUS_ENTITY = 9,
  GEN_PREV = 10,
  GEN_FIXED = 11,
};

// Kinds of the tcMod records (Stretch adds its wave, 3 to 7).
enum {
  TCMOD_ROTATE = 0,
  TCMOD_SCALE = 1,
  TCMOD_SCROLL = 2,
  TCMOD_STRETCH = 3,
  TCMOD_TRANSFORM = 8,
  TCMOD_TURB = 9,
  TCMOD_NONE = 11
};
// Kinds of the deformation records (the wave ones add their wave, 0 to 4).
enum {
  DEFORM_WAVE = 0,
  DEFORM_NORMAL = 5,
  DEFORM_SCALE = 10,
  DEFORM_MOVE = 15,
  DEFORM_ROTATEW = 20,
  DEFORM_ROTATE = 25,
  DEFORM_AUTOSPRITE = 26,
  DEFORM_NONE = 27,
  DEFORM_PREV = 28
};
// Kinds of tcGen.
enum {
  TCGEN_BASE = 0,
  TCGEN_ENVIRONMENT = 1,
  TCGEN_CAMSPACE_POSITION = 2,
  TCGEN_CAMSPACE_NORMAL = 3,
  TCGEN_ARENA = 4,
  TCGEN_WORLDSPACE_POSITION = 5,
  TCGEN_WORLDSPACE_NORMAL = 6,
  TCGEN_OBJECTSPACE_POSITION = 7,
  TCGEN_OBJECTSPACE_NORMAL = 8
};
// The wave functions, added to a command's base kind.
enum { WAVE_SIN = 0, WAVE_TRIANGLE = 1, WAVE_SQUARE = 2, WAVE_SAWTOOTH = 3, WAVE_INVERSE_SAWTOOTH = 4 };

// Shader states.
enum { SHADER_EMPTY = 0, SHADER_PARSED = 1, SHADER_COMPILED = 2 };

struct STcMod {
  int m_Kind;
  float m_Values[6];
};

struct SDeform {
  int m_Kind;
  float m_Values[7];
};

struct SAnimFrame {
  char m_Name[SHADER_NAME_SIZE];
  STexPage* m_Page;
};

// What the texture loader is told of a shader's textures.
struct STextureLimits {
  int m_Width;  // LimitSize, 0 = no limit
  int m_Height;
  int m_Extra[2];  // -1 until a script sets them
};

// One generator: a kind and four parameters (Fixed keeps one ARGB in m_Colour).
struct SColourGen {
  int m_Kind;
  union {
    float m_Params[4];
    DWORD m_Colour;
  };
};

struct SShaderStage {
  char m_TextureName[SHADER_NAME_SIZE];
  STexPage* m_Page;
  DWORD m_AddressU, m_AddressV;
  DWORD m_BorderColour;
  DWORD m_Flags;
  float m_BumpScaleU, m_BumpScaleV;
  DWORD m_SrcBlend, m_DestBlend;
  DWORD m_ColourOp;
  DWORD m_ThirdArg;
  SColourGen m_Gens[4];  // 0-2 RGB and the channels, 3 alpha
  int m_TcGen;
  float m_TcGenMatrix[12];
  int m_NumTcMods;
  STcMod* m_TcMods;
  int m_NumDeforms;
  SDeform* m_Deforms;
  float m_AnimFrames;
  float m_AnimRate;
  SAnimFrame* m_Anim;
  DWORD m_PixelShader;
  DWORD m_StateBlock;  // NO_STATE_BLOCK when none
  SVertexShaderEntry* m_VertexShader;
};

struct SShader {
  // The render-node queue's, valid only for the render whose stamp they carry.
  SRenderNode* m_FirstNode;
  int m_RenderStamp;
  SShader* m_NextInBatch;
  char m_Name[SHADER_NAME_SIZE];
  DWORD m_Flags;
  int m_Water;
  DWORD m_CullMode;
  int m_NumStages;
  int m_RefCount;
  STextureLimits m_Limits;
  float m_Specular[3];
  float m_Diffuse[3];
  float m_SpecularPower;
  float m_PointSpriteSize;
  float m_RoundSize[2];
  SShaderStage* m_Stages;
  int m_State;  // SHADER_EMPTY, SHADER_PARSED, SHADER_COMPILED
  SShader* m_Indirection;
};

// The tables and their counters (the shader counter is also the next free slot).
extern SShader g_Shaders[MAX_SHADERS];
extern SShaderStage g_ShaderStages[MAX_SHADER_STAGES];
extern STcMod g_TcMods[MAX_TCMODS];
extern SDeform g_Deforms[MAX_DEFORMS];
extern SAnimFrame g_AnimFrames[MAX_ANIM_FRAMES];
extern int g_NumShaders, g_NumShaderStages, g_NumTcMods, g_NumDeforms, g_NumAnimFrames;

// Empties every table and pool and zeroes their counters (each shader slot at
// its defaults), for a start-up that parses everything again.
void ClearShaderTables();
// Clears the stage and sets its defaults (wrap, one/one, modulate, current,
// generators Prev Prev Prev Identity, no state block).
void InitShaderStage(SShaderStage* stage);
// The shader's defaults (cull 2, no stages, white colours, power 16, sprite
// factor 0.1, RoundSize 16 and 1, limits 0 0 -1 -1).
void InitShader(SShader* shader);

// A one-stage shader of a page (null: "#NULL"), named after it without the
// extension; state 2, no reference. Its stage is the table's next one (the
// stage counter advances and the record after it is initialised). A full
// stage table: the warning, no stage, and the counter does not advance.
void InitShaderFromTexture(STexPage* page, SShader* shader, const char* name);
// The next free shader slot made from a page and compiled, one reference;
// the shader owns the page's reference the caller's load gave (the caller
// checks the table's limit first; a full table gives slot 0 untouched).
SShader* CreateShaderFromTexture(const char* name, STexPage* page);
// Unlit; every stage NoSpecular, and Identity where no colour generator was given.
void MakeShaderUnlit(SShader* shader);
// Loads the textures of one stage (first: the shader's first binding, which
// divides "#WaterFxBump" bump scales by the water effect's divisor): an empty
// name becomes "#white", "#None" is read as it, "#NULL" binds nothing, other
// '#' names are found (page 0 when none), files loaded with the stage's mips.
void BindStageTextures(SShaderStage* stage, int first, const STextureLimits* limits);
// The mip levels a stage's loads ask for: 0 NoMipMap, 3 LimitedMipMap, else -1 (all).
int StageMipLevels(const SShaderStage* stage);
// Multiplies the "#WaterFxBump" stages' bump scales back by g_WaterBumpDivisor
// (the first binding divided them); nothing when the divisor is 0.
void RestoreWaterBumpScales(SShader* shader);
// Binds every stage's textures and compiles; CompileShader's result.
int PrepareShader(SShader* shader, int first);
// Drops one reference (its indirection's first); at 0 unbinds the textures,
// AnimMap frames, state blocks and vertex shaders (the slot and its parse
// stay); a NoLoad stage's page, lent by code, is dropped uncounted. 0.
int ReleaseShader(SShader* shader);
// From stage index first down to 0: in a specular group, stopping after a
// stage whose predecessor has Specular or NoSpecular.
void MarkSpecularGroup(int first, SShader* shader);
// Height-map texels: alpha, then the normal as red, green, blue (normal maps)
// or the V and U offsets (bump maps).
DWORD PackNormalColour(const float* normal, float alpha);
DWORD PackBumpColour(const float* normal, float alpha);
// A 32-bit height map made a normal or bump map in place; 1 when converted.
int ConvertHeightMap(CKelBitmapX8* bitmap, SShaderStage* stage);
