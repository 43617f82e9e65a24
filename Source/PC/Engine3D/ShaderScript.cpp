// Body of ShaderScript.h.
//
// Commands are line based: the first token of a line is the command, the
// tokens after it on the same line its arguments, and the rest of the line is
// ignored. A missing argument reads as an empty token (the tokenizer stops at
// the line end), so no command can run into the next line. Records go into
// the fixed pools and stay used even when the stage that took them is
// dropped later: nothing in a parse is undone.
#include "ShaderScript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dispx8.h"
#include "KelString.h"
#include "KelToken.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderLibrary.h"
#include "ShaderValidation.h"

namespace {

// Token buffers: words and numbers are at most 31 characters, file names and
// command names 255.
constexpr int WORD_SIZE = 32;
constexpr int NAME_SIZE = 256;
// Stages that share their vertices in one geometry group.
constexpr int MAX_GROUP_STAGES = 4;
// Further stage records a Mirror or Water shader needs past its own: the
// mirror blend record, the built copy's stages and what the library adds.
constexpr int MIRROR_EXTRA_STAGES = 2;
constexpr int WATER_EXTRA_STAGES = 3;
// The parse of a Mirror or Water shader is kept under this prefix.
constexpr char k_BackupPrefix[] = "#Bak.";
constexpr int BACKUP_NAME_KEPT = SHADER_NAME_SIZE - 1 - 5;  // 58 characters of the name

// The record the parser fills when the stage table is full: it is parsed like
// any other and then not kept.
SShaderStage s_OverflowStage;

// Hands out the record at the count without advancing it, so calls give the same record until
// CloseShaderStage counts a stage. Global deformations and texture modifiers rely on this: they
// are written into the record that the next opened stage then fills. With a full table the spare
// record takes the writes, so nothing lands past the end of the table.
SShaderStage* NextFreeStage() {
  return g_NumShaderStages < MAX_SHADER_STAGES ? &g_ShaderStages[g_NumShaderStages] : &s_OverflowStage;
}

// No display yet (a tool, a test without a device): a device that can do nothing optional.
const D3DCAPS8& Caps() {
  // Zeroed capabilities make HasTextureOp false for each operation asked for, and MaxUnits 1.
  static const D3DCAPS8 k_None{};
  return g_Display ? g_Display->m_Caps : k_None;
}

// At least 1 whatever the device reports, because MergeStageIntoPass divides by it to find where a
// pass starts.
int MaxUnits() {
  const int units = static_cast<int>(Caps().MaxSimultaneousTextures);
  return units < 1 ? 1 : units;
}

bool HasTextureOp(DWORD cap) { return (Caps().TextureOpCaps & cap) != 0; }

// The number used in messages, counted from 1. The stage being parsed is not yet in m_NumStages,
// so while the second stage is read the count is 1 and the message says 2.
int StageNumber(const SShader* shader) { return shader->m_NumStages + 1; }

bool IsWord(const char* token, const char* word) { return StrICmp(token, word) == 0; }

// Text that is no number reads as 0 without a report, and trailing characters are ignored, so "2x"
// is 2. strtod also accepts "nan" and "inf", which callers with a range have to handle.
float Number(const char* token) { return static_cast<float>(std::strtod(token, nullptr)); }

// Reads up to count numbers into values; the missing ones are 0. The numbers found.
int ReadNumbers(const char*& pos, float* values, int count) {
  // Moves the caller's pos past what it read, so further tokens can follow. A word that is no
  // number still counts as found, with value 0; the first empty token ends the list. For count 4,
  // "0.5 2" gives 0.5, 2, 0, 0 and returns 2.
  int found = 0;
  for (int i = 0; i < count; ++i) {
    char token[WORD_SIZE];
    pos = ReadToken(pos, token, sizeof token);
    if (!token[0]) break;
    values[i] = Number(token);
    ++found;
  }
  for (int i = found; i < count; ++i) values[i] = 0.0f;
  return found;
}

// The flag of a stage's own deformation: one that starts a geometry group.
bool HasOwnDeform(const SShaderStage* stage) {
  // The count has to be tested first, since m_Deforms is pointed into the pool when a stage gets
  // its first record. DEFORM_PREV is excluded because it reuses the vertices of the stage before
  // instead of starting a group.
  return stage->m_NumDeforms > 0 && stage->m_Deforms[0].m_Kind != DEFORM_PREV;
}

// ---- Value tables ----

struct SValueWord {
  const char* m_Word;
  DWORD m_Value;
  DWORD m_Cap;  // the capability bit the device must report, 0 when none
};

// The row of the word, or -1. The table size is deduced from the array, so rows can be added
// without touching a count.
template <int N>
int FindWord(const SValueWord (&table)[N], const char* token) {
  for (int i = 0; i < N; ++i)
    if (IsWord(token, table[i].m_Word)) return i;
  return -1;
}

// The values are offsets: ParseWaveFunc adds one to a function's base kind. The kinds of each
// function that takes a wave must therefore lie in the same order and spacing as the WAVE_ values.
const SValueWord k_Waves[] = {
    {"Sin", WAVE_SIN, 0},           {"Triangle", WAVE_TRIANGLE, 0},
    {"Square", WAVE_SQUARE, 0},     {"Sawtooth", WAVE_SAWTOOTH, 0},
    {"InverseSawtooth", WAVE_INVERSE_SAWTOOTH, 0},
};

// The capability column is 0 throughout: ParseBlendFunc takes these factors without asking the
// device.
const SValueWord k_BlendFactors[] = {
    {"Zero", D3DBLEND_ZERO, 0},
    {"One", D3DBLEND_ONE, 0},
    {"SrcColor", D3DBLEND_SRCCOLOR, 0},
    {"InvSrcColor", D3DBLEND_INVSRCCOLOR, 0},
    {"SrcAlpha", D3DBLEND_SRCALPHA, 0},
    {"InvSrcAlpha", D3DBLEND_INVSRCALPHA, 0},
    {"DestAlpha", D3DBLEND_DESTALPHA, 0},
    {"InvDestAlpha", D3DBLEND_INVDESTALPHA, 0},
    {"DestColor", D3DBLEND_DESTCOLOR, 0},
    {"InvDestColor", D3DBLEND_INVDESTCOLOR, 0},
    {"SrcAlphaSat", D3DBLEND_SRCALPHASAT, 0},
    {"BothSrcAlpha", D3DBLEND_BOTHSRCALPHA, 0},
    {"BothInvSrcAlpha", D3DBLEND_BOTHINVSRCALPHA, 0},
};

// The short forms of a blend: the pair in one word.
struct SBlendPair {
  const char* m_Word;
  DWORD m_Src, m_Dest;
};
// "filter" multiplies what is drawn already by the stage's colour, "add" sums the two, and "blend"
// mixes them by the stage's alpha.
const SBlendPair k_BlendPairs[] = {
    {"filter", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {"add", D3DBLEND_ONE, D3DBLEND_ONE},
    {"blend", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
};

// Each operation is paired with the bit the device must report for it; ParseColorOp puts Modulate
// in place of one that is not reported.
const SValueWord k_ColourOps[] = {
    {"Disable", D3DTOP_DISABLE, D3DTEXOPCAPS_DISABLE},
    {"SelectArg1", D3DTOP_SELECTARG1, D3DTEXOPCAPS_SELECTARG1},
    {"SelectArg2", D3DTOP_SELECTARG2, D3DTEXOPCAPS_SELECTARG2},
    {"Modulate", D3DTOP_MODULATE, D3DTEXOPCAPS_MODULATE},
    {"Modulate2X", D3DTOP_MODULATE2X, D3DTEXOPCAPS_MODULATE2X},
    {"Modulate4X", D3DTOP_MODULATE4X, D3DTEXOPCAPS_MODULATE4X},
    {"Add", D3DTOP_ADD, D3DTEXOPCAPS_ADD},
    {"AddSigned", D3DTOP_ADDSIGNED, D3DTEXOPCAPS_ADDSIGNED},
    {"AddSigned2X", D3DTOP_ADDSIGNED2X, D3DTEXOPCAPS_ADDSIGNED2X},
    {"Subtract", D3DTOP_SUBTRACT, D3DTEXOPCAPS_SUBTRACT},
    {"AddSmooth", D3DTOP_ADDSMOOTH, D3DTEXOPCAPS_ADDSMOOTH},
    {"BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTEXOPCAPS_BLENDDIFFUSEALPHA},
    {"BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA, D3DTEXOPCAPS_BLENDTEXTUREALPHA},
    {"BlendFactorAlpha", D3DTOP_BLENDFACTORALPHA, D3DTEXOPCAPS_BLENDFACTORALPHA},
    {"BlendTextureAlphaPM", D3DTOP_BLENDTEXTUREALPHAPM, D3DTEXOPCAPS_BLENDTEXTUREALPHAPM},
    {"BlendCurrentAlpha", D3DTOP_BLENDCURRENTALPHA, D3DTEXOPCAPS_BLENDCURRENTALPHA},
    {"Premodulate", D3DTOP_PREMODULATE, D3DTEXOPCAPS_PREMODULATE},
    {"ModulateAlpha_AddColor", D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR},
    {"ModulateColor_AddAlpha", D3DTOP_MODULATECOLOR_ADDALPHA, D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA},
    {"ModulateInvAlpha_AddColor", D3DTOP_MODULATEINVALPHA_ADDCOLOR, D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR},
    {"ModulateInvColor_AddAlpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA, D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA},
    {"BumpEnvMap", D3DTOP_BUMPENVMAP, D3DTEXOPCAPS_BUMPENVMAP},
    {"BumpEnvMapLuminance", D3DTOP_BUMPENVMAPLUMINANCE, D3DTEXOPCAPS_BUMPENVMAPLUMINANCE},
    {"DotProduct3", D3DTOP_DOTPRODUCT3, D3DTEXOPCAPS_DOTPRODUCT3},
    {"MultiplyAdd", D3DTOP_MULTIPLYADD, D3DTEXOPCAPS_MULTIPLYADD},
    {"Lerp", D3DTOP_LERP, D3DTEXOPCAPS_LERP},
};

// In fallback order: a mode the device lacks takes the one before it.
const SValueWord k_AddressModes[] = {
    {"Wrap", D3DTADDRESS_WRAP, D3DPTADDRESSCAPS_WRAP},
    {"Mirror", D3DTADDRESS_MIRROR, D3DPTADDRESSCAPS_MIRROR},
    {"Clamp", D3DTADDRESS_CLAMP, D3DPTADDRESSCAPS_CLAMP},
    {"Border", D3DTADDRESS_BORDER, D3DPTADDRESSCAPS_BORDER},
    {"MirrorOnce", D3DTADDRESS_MIRRORONCE, D3DPTADDRESSCAPS_MIRRORONCE},
};

// A function word: its kind, its parameters and whether a wave word comes first.
struct SFunctionWord {
  const char* m_Word;
  int m_Kind;
  // How many numbers follow the word, and follow the wave word when there is one. The parsers read
  // this many and warn when fewer are found.
  int m_Params;
  bool m_Wave;
};

template <int N>
int FindFunction(const SFunctionWord (&table)[N], const char* token) {
  for (int i = 0; i < N; ++i)
    if (IsWord(token, table[i].m_Word)) return i;
  return -1;
}

// Rotate lists two numbers, but ParseTcMod is content with one. For a row with a wave the kind is
// only the base that the wave's offset is added to.
const SFunctionWord k_TcMods[] = {
    {"Rotate", TCMOD_ROTATE, 2, false},       {"Scale", TCMOD_SCALE, 2, false},
    {"Scroll", TCMOD_SCROLL, 2, false},       {"Stretch", TCMOD_STRETCH, 4, true},
    {"Transform", TCMOD_TRANSFORM, 6, false}, {"Turb", TCMOD_TURB, 4, false},
    {"None", TCMOD_NONE, 0, false},
};

// Rows marked true hold the base kind of a run of kinds, one for each wave. "Normal Triangle" thus
// becomes DEFORM_NORMAL + WAVE_TRIANGLE, and code that tests a finished record has to allow for
// that offset.
const SFunctionWord k_Deforms[] = {
    {"Wave", DEFORM_WAVE, 4, true},         {"Normal", DEFORM_NORMAL, 4, true},
    {"Scale", DEFORM_SCALE, 4, true},       {"Move", DEFORM_MOVE, 7, true},
    {"RotateW", DEFORM_ROTATEW, 7, true},   {"Rotate", DEFORM_ROTATE, 4, false},
    {"AutoSprite", DEFORM_AUTOSPRITE, 0, false}, {"None", DEFORM_NONE, 0, false},
    {"Prev", DEFORM_PREV, 0, false},
};

// Colour generators; m_Params counts the numbers (Fixed: one hexadecimal ARGB).
struct SGeneratorWord {
  const char* m_Word;
  int m_Kind;
  int m_Params;
  bool m_Wave;
  bool m_Channel;  // RedGen, GreenGen and BlueGen accept it
};
// Vertex and LightingDiffuse are two words for one kind. Wave holds the first of the wave kinds;
// ParseColourGen later recognises the whole run from GEN_WAVE_SIN to GEN_WAVE_INVERSE_SAWTOOTH.
const SGeneratorWord k_Generators[] = {
    {"Identity", GEN_IDENTITY, 0, false, true},
    {"Vertex", GEN_VERTEX, 0, false, false},
    {"LightingDiffuse", GEN_VERTEX, 0, false, false},
    {"LightingSpecular", GEN_LIGHTING_SPECULAR, 0, false, false},
    {"Wave", GEN_WAVE_SIN, 4, true, true},
    {"Entity", GEN_ENTITY, 0, false, true},
    {"OneMinusEntity", GEN_ONE_MINUS_ENTITY, 0, false, true},
    {"Prev", GEN_PREV, 0, false, true},
    {"Fixed", GEN_FIXED, 1, false, true},
};

// The generator commands, in the order their slots are taken.
enum { GEN_CMD_RGB, GEN_CMD_RED, GEN_CMD_GREEN, GEN_CMD_BLUE, GEN_CMD_ALPHA };
// Both arrays are indexed by the GEN_CMD_ values, so a new command needs its entry at the same
// position in the enum, the names and the flags.
const char* const k_GeneratorCommands[] = {"RgbGen", "RedGen", "GreenGen", "BlueGen", "AlphaGen"};
const DWORD k_GeneratorFlags[] = {STAGE_RGB_GEN, STAGE_RED_GEN, STAGE_GREEN_GEN, STAGE_BLUE_GEN, STAGE_ALPHA_GEN};

struct STcGenWord {
  const char* m_Word;
  int m_Kind;
  int m_Params;  // 0: no parameters
};
// Vector and WorldSpacePosition are two words for the same kind. Eight parameters are two rows of
// four, one for each texture coordinate, with the offset last in its row.
const STcGenWord k_TcGens[] = {
    {"Base", TCGEN_BASE, 0},
    {"Environment", TCGEN_ENVIRONMENT, 8},
    {"CamSpacePosition", TCGEN_CAMSPACE_POSITION, 8},
    {"CamSpaceNormal", TCGEN_CAMSPACE_NORMAL, 8},
    {"Arena", TCGEN_ARENA, 0},
    {"Vector", TCGEN_WORLDSPACE_POSITION, 8},
    {"WorldSpacePosition", TCGEN_WORLDSPACE_POSITION, 8},
    {"WorldSpaceNormal", TCGEN_WORLDSPACE_NORMAL, 8},
    {"ObjectSpacePosition", TCGEN_OBJECTSPACE_POSITION, 8},
    {"ObjectSpaceNormal", TCGEN_OBJECTSPACE_NORMAL, 8},
};
// With the word Projection a third row of four follows the usual two, so twelve numbers are read.
constexpr int TCGEN_PROJECTED_PARAMS = 12;

// ---- Stage commands ----

// Reads a wave word and adds its number to *kind; a missing or unknown word
// makes the kind -1 (the caller then reads no parameters).
const char* ParseWaveFunc(const char* text, SShader* shader, int* kind, const char* function) {
  // On entry *kind holds the function's base kind and on success the base plus the wave's offset.
  // Callers must test for a negative kind before they take a pool record; on failure the returned
  // position is only past the word that was read.
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  if (!word[0]) {
    std::printf("Warning: no Wave func specified after '%s' (in Stage %d of Shader '%s')\n", function,
                StageNumber(shader), shader->m_Name);
    *kind = -1;
    return pos;
  }
  const int wave = FindWord(k_Waves, word);
  if (wave < 0) {
    std::printf("Warning: '%s' is not a recognized Wave func (for '%s' func in Stage %d of Shader '%s')\n", word,
                function, StageNumber(shader), shader->m_Name);
    *kind = -1;
    return pos;
  }
  *kind += static_cast<int>(k_Waves[wave].m_Value);
  return pos;
}

// A texture name into the stage (Map and the normal-map commands).
const char* ParseTextureName(const char* text, SShaderStage* stage, SShader* shader, const char* command,
                             bool* found) {
  // The buffer is larger than the stage's name field so that an overlong name can be seen whole
  // and reported. With no name the stage keeps the texture it had, and the caller learns of it
  // through *found.
  char name[NAME_SIZE];
  const char* pos = ReadToken(text, name, sizeof name);
  *found = name[0] != 0;
  if (!*found) {
    std::printf("Warning: no file entered after %s command for Stage %d of Shader '%s'\n", command,
                StageNumber(shader), shader->m_Name);
    return pos;
  }
  // The terminator needs one place, so with a size of 64 a name of 63 characters fits and one of
  // 64 is reported. The copy below is limited to the field's size either way.
  if (std::strlen(name) >= SHADER_NAME_SIZE) {
    if (IsWord(command, "Map"))
      std::printf("Warning: Texture for Stage %d of Shader '%s' has too long name (%s)\n", StageNumber(shader),
                  shader->m_Name, name);
    else
      std::printf("Warning: %s for Stage %d of Shader '%s' has too long name (%s)\n", command, StageNumber(shader),
                  shader->m_Name, name);
  }
  // A second texture command in a stage is only reported; the later name replaces the earlier one.
  if (stage->m_TextureName[0])
    std::printf("Info: more than 1 Texture for Stage %d of Shader '%s'\n", StageNumber(shader), shader->m_Name);
  Strncpy(stage->m_TextureName, name, SHADER_NAME_SIZE, 0);
  return pos;
}

// One optional word may follow the file name. NoLoad sets a flag on the stage, and a different
// word is reported while the texture name stays.
void ParseMap(const char* text, SShaderStage* stage, SShader* shader) {
  bool found = false;
  const char* pos = ParseTextureName(text, stage, shader, "Map", &found);
  if (!found) return;
  char word[WORD_SIZE];
  ReadToken(pos, word, sizeof word);
  if (!word[0]) return;
  if (IsWord(word, "NoLoad"))
    stage->m_Flags |= STAGE_NO_LOAD;
  else
    std::printf("Warning: unknow parameter '%s' after Map command for Stage %d of Shader '%s'\n", word,
                StageNumber(shader), shader->m_Name);
}

// These values index k_Commands in ParseNormalMap, so the two orders must match.
enum { NORMAL_CMD_BUMP, NORMAL_CMD_NORMAL, NORMAL_CMD_HEIGHT };

// BumpMap, NormalMap and HeightMap; false when the stage is dropped (a bump
// map on a device without bump environment mapping).
bool ParseNormalMap(const char* text, SShaderStage* stage, SShader* shader, SShaderParseOptions* options,
                    int which) {
  static const char* const k_Commands[] = {"BumpMap", "NormalMap", "HeightMap"};
  const bool bump = HasTextureOp(D3DTEXOPCAPS_BUMPENVMAP);
  const bool dot3 = HasTextureOp(D3DTEXOPCAPS_DOTPRODUCT3);
  // The bump and normal-map flags are set only when the device has the operation, so a stage that
  // falls back carries no flag for an effect it cannot draw.
  if (which == NORMAL_CMD_BUMP && bump) stage->m_Flags |= STAGE_BUMP_ENV_MAP | STAGE_HEIGHT_MAP;
  if (which != NORMAL_CMD_BUMP && dot3) {
    stage->m_Flags |= STAGE_DOT3_NORMAL_MAP;
    if (which == NORMAL_CMD_HEIGHT) stage->m_Flags |= STAGE_HEIGHT_MAP;
    shader->m_Flags |= SHADER_PER_PIXEL_NORMAL;
  }
  // Together with the GEN_VERTEX kind set at the end, this marks the stage as coloured by the
  // vertices. A RedGen, GreenGen or BlueGen after it in the same stage is therefore refused by
  // ParseColourGen, while an RgbGen can still replace it.
  stage->m_Flags |= STAGE_RGB_GEN;
  bool found = false;
  const char* pos = ParseTextureName(text, stage, shader, k_Commands[which], &found);
  char token[WORD_SIZE];
  pos = ReadToken(pos, token, sizeof token);
  float scaleU = Number(token);
  // A zero that is not written as one ("", "x") is the default scale.
  if (scaleU == 0.0f && token[0] != '0') scaleU = 1.0f;
  // A single scale serves both directions: "BumpMap file 0.5" gives 0.5 and 0.5, "BumpMap file 0.5
  // 2" gives 0.5 and 2.
  pos = ReadToken(pos, token, sizeof token);
  const float scaleV = token[0] ? Number(token) : scaleU;
  stage->m_BumpScaleU = scaleU;
  stage->m_BumpScaleV = scaleV;
  bool kept = true;
  if (which == NORMAL_CMD_BUMP) {
    ReadToken(pos, token, sizeof token);
    if (IsWord(token, "Rotate")) stage->m_Flags |= STAGE_BUMP_ROTATE;
    if (bump) {
      stage->m_ColourOp = D3DTOP_BUMPENVMAP;
    } else {
      // Without bump environment mapping the stage is given up: the false result travels through
      // ParseStageCommand to ParseShaderStage, which closes the stage as not kept.
      stage->m_ColourOp = D3DTOP_MODULATE;
      kept = false;
    }
  } else if (dot3) {
    stage->m_ColourOp = D3DTOP_DOTPRODUCT3;
  } else {
    // Without dot-product support the stage stays as an ordinary modulated texture, without
    // specular. Setting the shader's option as well makes the stages opened after this one start
    // with STAGE_NO_SPECULAR and turns off the default specular at the shader's end.
    stage->m_Flags |= STAGE_NO_SPECULAR;
    options->m_NoSpecular = 1;
    stage->m_ColourOp = D3DTOP_MODULATE;
  }
  stage->m_Gens[0].m_Kind = GEN_VERTEX;
  return kept;
}

// The address mode of a table row the device can do, falling back along the table.
DWORD SupportedAddressMode(int row) {
  // Walks down to the nearest supported row. Row 0, Wrap, is not tested, which ends the walk even
  // on a device that reports nothing. MirrorOnce (row 4) on a device with just Wrap, Mirror and
  // Clamp passes Border (row 3) and ends at Clamp (row 2).
  const DWORD caps = Caps().TextureAddressCaps;
  while (row > 0 && !(caps & k_AddressModes[row].m_Cap)) --row;
  return k_AddressModes[row].m_Value;
}

// Takes a mode for U and then either a mode for V or, after Border, a border colour. The limits of
// the device are applied last, once both words are known.
void ParseAddressMode(SShader* shader, const char* text, SShaderStage* stage) {
  char first[WORD_SIZE], second[WORD_SIZE];
  const char* pos = ReadToken(text, first, sizeof first);
  ReadToken(pos, second, sizeof second);
  if (!first[0]) {
    std::printf("Warning: no parameter specified after AddressMode (in Stage %d of Shader '%s')\n",
                StageNumber(shader), shader->m_Name);
    return;
  }
  const int u = FindWord(k_AddressModes, first);
  if (u < 0) {
    std::printf("Warning: '%s' is not a recognized AddressMode (in Stage %d of Shader '%s')\n", first,
                StageNumber(shader), shader->m_Name);
  } else {
    // Follows the word in the script, not what the device can do: the flag is what lets the second
    // word be read as a colour. It is taken away again at the end if the device has no border
    // mode.
    if (k_AddressModes[u].m_Value == D3DTADDRESS_BORDER) stage->m_Flags |= STAGE_BORDER_COLOUR;
    stage->m_AddressU = SupportedAddressMode(u);
  }
  if (!second[0]) {
    // One word sets both directions.
    stage->m_AddressV = stage->m_AddressU;
  } else {
    const int v = FindWord(k_AddressModes, second);
    if (v >= 0) {
      if (k_AddressModes[v].m_Value == D3DTADDRESS_BORDER) stage->m_Flags |= STAGE_BORDER_COLOUR;
      stage->m_AddressV = SupportedAddressMode(v);
    } else if ((stage->m_Flags & STAGE_BORDER_COLOUR) && second[0] == '0') {
      stage->m_BorderColour = static_cast<DWORD>(std::strtoul(second, nullptr, 16));
      stage->m_AddressV = stage->m_AddressU;
    } else {
      std::printf("Warning: '%s' is not a recognized AddressMode (in Stage %d of Shader '%s')\n", second,
                  StageNumber(shader), shader->m_Name);
    }
  }
  const DWORD caps = Caps().TextureAddressCaps;
  // A device that cannot address U and V separately gets the U mode for both. This has to come
  // after the second word is handled, or that word would undo it.
  if (!(caps & D3DPTADDRESSCAPS_INDEPENDENTUV)) stage->m_AddressV = stage->m_AddressU;
  if (!(caps & D3DPTADDRESSCAPS_BORDER)) stage->m_Flags &= ~STAGE_BORDER_COLOUR;
}

// The blendFunc grammar into the stage's factors; the Mirror command reads its
// blend the same way with reports off.
void ParseBlendFunc(SShaderStage* stage, SShader* shader, const char* text, bool report) {
  // Set before anything is read, so a blendFunc without usable words still makes the stage a
  // blended one, with the factors it held before.
  stage->m_Flags |= STAGE_BLEND_FUNC;
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  if (!word[0]) {
    if (report)
      std::printf("Warning: no %sfunction specified after BlendFunc (in Stage %d of Shader '%s')\n", "",
                  StageNumber(shader), shader->m_Name);
    return;
  }
  bool shortForm = false;
  // "blendFunc add" is the same as "blendFunc One One". After a short form the next word is
  // already the option; the long form first reads a second factor.
  for (const SBlendPair& pair : k_BlendPairs)
    if (IsWord(word, pair.m_Word)) {
      stage->m_SrcBlend = pair.m_Src;
      stage->m_DestBlend = pair.m_Dest;
      shortForm = true;
    }
  if (!shortForm) {
    // An unknown source factor leaves the old one in place and the destination is still read, so
    // one misspelt word does not cost the other half of the pair.
    const int src = FindWord(k_BlendFactors, word);
    if (src >= 0)
      stage->m_SrcBlend = k_BlendFactors[src].m_Value;
    else if (report)
      std::printf("Warning: '%s' is not a recognized Blend Mode (in Stage %d of Shader '%s')\n", word,
                  StageNumber(shader), shader->m_Name);
    pos = ReadToken(pos, word, sizeof word);
    if (!word[0]) {
      if (report)
        std::printf("Warning: no %sfunction specified after BlendFunc (in Stage %d of Shader '%s')\n", "enough ",
                    StageNumber(shader), shader->m_Name);
      return;
    }
    const int dest = FindWord(k_BlendFactors, word);
    if (dest >= 0)
      stage->m_DestBlend = k_BlendFactors[dest].m_Value;
    else if (report)
      std::printf("Warning: '%s' is not a recognized Blend Mode (in Stage %d of Shader '%s')\n", word,
                  StageNumber(shader), shader->m_Name);
  }
  // By now pos is past the factors in either form. AlphaAdd matters to MergeStageIntoPass: it lets
  // a stage with an alpha source be merged even when the shader blends with the scene.
  ReadToken(pos, word, sizeof word);
  if (!word[0]) return;
  if (IsWord(word, "AlphaAdd"))
    stage->m_Flags |= STAGE_ALPHA_ADD;
  else if (report)
    std::printf("Warning: '%s' is not a recognized Blend Mode Option (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
}

void ParseColorOp(SShader* shader, const char* text, SShaderStage* stage) {
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  if (!word[0]) {
    std::printf("Warning: no func specified after ColorOp (in Stage %d of Shader '%s')\n", StageNumber(shader),
                shader->m_Name);
    return;
  }
  // An unknown word leaves the stage's operation as it was, while a known one the device lacks
  // becomes Modulate. InvArg is looked for in both cases.
  const int op = FindWord(k_ColourOps, word);
  if (op < 0)
    std::printf("Warning: '%s' is not a recognized ColorOp (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
  else
    stage->m_ColourOp = HasTextureOp(k_ColourOps[op].m_Cap) ? k_ColourOps[op].m_Value : static_cast<DWORD>(D3DTOP_MODULATE);
  ReadToken(pos, word, sizeof word);
  if (IsWord(word, "InvArg")) stage->m_Flags |= STAGE_INV_ARG;
}

void ParseTcGen(const char* text, SShaderStage* stage, SShader* shader) {
  // Cleared first so that a second tcGen in the stage, or one with too few numbers, does not mix
  // in values from an earlier one.
  for (float& value : stage->m_TcGenMatrix) value = 0.0f;
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  int row = -1;
  for (int i = 0; i < static_cast<int>(sizeof k_TcGens / sizeof k_TcGens[0]); ++i)
    if (IsWord(word, k_TcGens[i].m_Word)) row = i;
  if (row < 0) {
    std::printf("Warning: '%s' is not a recognized TcGen function (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
    return;
  }
  const STcGenWord& gen = k_TcGens[row];
  stage->m_TcGen = gen.m_Kind;
  // Base needs neither the flag nor a matrix, so it ends before STAGE_TC_GEN is set.
  if (gen.m_Kind == TCGEN_BASE) return;
  stage->m_Flags |= STAGE_TC_GEN;
  float* matrix = stage->m_TcGenMatrix;
  if (gen.m_Kind == TCGEN_ENVIRONMENT) {
    shader->m_Flags |= SHADER_ENVIRONMENT;
    // The default matrix brings a component from -1..1 into the texture's 0..1: 0.5 * -1 + 0.5 = 0
    // and 0.5 * 1 + 0.5 = 1. Indices 0 and 3 are the scale and offset of the first row, 5 and 7
    // those of the second. Numbers in the script overwrite it from index 0 on.
    matrix[0] = 0.5f;
    matrix[3] = 0.5f;
    matrix[5] = 0.5f;
    matrix[7] = 0.5f;
  }
  if (gen.m_Params == 0) return;
  char token[WORD_SIZE];
  // The first token has to be read ahead, since it may be the word Projection instead of a number.
  // The loop below therefore starts with a token in hand and reads a new one only while more are
  // needed; otherwise the first number would be lost.
  pos = ReadToken(pos, token, sizeof token);
  int count = gen.m_Params;
  if (IsWord(token, "Projection")) {
    stage->m_Flags |= STAGE_PROJECTED;
    count = TCGEN_PROJECTED_PARAMS;
    pos = ReadToken(pos, token, sizeof token);
  }
  int found = 0;
  while (found < count && token[0]) {
    matrix[found++] = Number(token);
    if (found < count) pos = ReadToken(pos, token, sizeof token);
  }
  // Environment is exempt because its default matrix stands in for whatever is left out. For the
  // other kinds the missing numbers stay 0.
  if (found < count && gen.m_Kind != TCGEN_ENVIRONMENT)
    std::printf("Warning: not enough parameters specified for TcGen Vector (in Stage %d of Shader '%s')\n",
                StageNumber(shader), shader->m_Name);
}

void ParseTcMod(SShader* shader, const char* text, SShaderStage* stage) {
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  if (!word[0]) {
    std::printf("Warning: no func specified after TcMod (in Stage %d of Shader '%s')\n", StageNumber(shader),
                shader->m_Name);
    return;
  }
  const int row = FindFunction(k_TcMods, word);
  if (row < 0) {
    std::printf("Warning: '%s' is not a recognized TcMod func (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
    return;
  }
  const SFunctionWord& function = k_TcMods[row];
  // Built locally and copied to the pool only after each check has passed, so a refused command
  // uses up no pool record.
  STcMod record{};
  record.m_Kind = function.m_Kind;
  if (function.m_Wave) {
    pos = ParseWaveFunc(pos, shader, &record.m_Kind, function.m_Word);
    if (record.m_Kind < 0) return;
  }
  // None is refused once the stage has a modifier. Given first it does take a record, and the
  // stage's count of 1 then keeps CloseShaderStage from adding the shader-wide modifier: this is
  // how a stage opts out.
  if (function.m_Kind == TCMOD_NONE && stage->m_NumTcMods > 0) {
    std::printf("Warning: '%s' TcMod func must be used alone (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
    return;
  }
  if (g_NumTcMods >= MAX_TCMODS) {
    std::printf("Warning: too much TcMod for all shaders !!! (Max = %d)\n", MAX_TCMODS);
    return;
  }
  const int found = ReadNumbers(pos, record.m_Values, function.m_Params);
  // Rotate's start angle may be left out.
  const int needed = function.m_Kind == TCMOD_ROTATE ? 1 : function.m_Params;
  if (found < needed)
    std::printf("Warning: not enough parameters specified for TcMod func (in Stage %d of Shader '%s')\n",
                StageNumber(shader), shader->m_Name);
  // A stage stores just a pointer to its first record and a count, so its records must be
  // neighbours in the pool. That holds because one stage is parsed at a time and records are only
  // ever appended.
  g_TcMods[g_NumTcMods] = record;
  if (stage->m_NumTcMods == 0) stage->m_TcMods = &g_TcMods[g_NumTcMods];
  ++g_NumTcMods;
  ++stage->m_NumTcMods;
}

void ParseDeformVertexes(SShader* shader, const char* text, SShaderStage* stage) {
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  if (!word[0]) {
    std::printf("Warning: no func specified after DeformVertex (in Stage %d of Shader '%s')\n",
                StageNumber(shader), shader->m_Name);
    return;
  }
  const int row = FindFunction(k_Deforms, word);
  if (row < 0) {
    std::printf("Warning: '%s' is not a recognized DeformVertex func (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
    return;
  }
  const SFunctionWord& function = k_Deforms[row];
  // As in ParseTcMod, the record reaches the pool only after the checks, and a stage's records lie
  // next to each other there.
  SDeform record{};
  record.m_Kind = function.m_Kind;
  if (function.m_Wave) {
    pos = ParseWaveFunc(pos, shader, &record.m_Kind, function.m_Word);
    if (record.m_Kind < 0) return;
  }
  const bool alone = record.m_Kind == DEFORM_NONE || record.m_Kind == DEFORM_PREV ||
                     record.m_Kind == DEFORM_NORMAL + WAVE_SIN;
  // Only what came earlier in the stage is looked at: the command is refused when the stage
  // already has a deformation.
  if (alone && stage->m_NumDeforms > 0) {
    std::printf("Warning: '%s' DeformVertex func must be used alone (in Stage %d of Shader '%s')\n", word,
                StageNumber(shader), shader->m_Name);
    return;
  }
  // None takes no record, so the stage goes on counting as one without a deformation.
  if (record.m_Kind == DEFORM_NONE) return;
  if (g_NumDeforms >= MAX_DEFORMS) {
    std::printf("Warning: too much DeformVertex for all shaders !!! (Max = %d)\n", MAX_DEFORMS);
    return;
  }
  const int found = ReadNumbers(pos, record.m_Values, function.m_Params);
  if (found < function.m_Params)
    std::printf(
        "Warning: not enough parameters specified for DeformVertex func (in Stage %d of Shader '%s') (found: %d; "
        "needed: %d)\n",
        StageNumber(shader), shader->m_Name, found, function.m_Params);
  // Tests the kind from the table, because the record's own kind may already include a wave offset
  // and would then match the base only for an offset of 0.
  if (function.m_Kind == DEFORM_SCALE || function.m_Kind == DEFORM_ROTATEW || function.m_Kind == DEFORM_ROTATE)
    shader->m_Flags |= SHADER_DEFORM_CHANGES_SIZE;
  g_Deforms[g_NumDeforms] = record;
  if (stage->m_NumDeforms == 0) stage->m_Deforms = &g_Deforms[g_NumDeforms];
  ++g_NumDeforms;
  ++stage->m_NumDeforms;
}

void ParseColourGen(SShaderStage* stage, SShader* shader, const char* text, int which) {
  const char* command = k_GeneratorCommands[which];
  const bool channel = which >= GEN_CMD_RED && which <= GEN_CMD_BLUE;
  // A working copy, written back on the last line: a command refused on the way leaves the stage's
  // flags as they were.
  DWORD flags = stage->m_Flags;
  const int rgbKind = stage->m_Gens[0].m_Kind;
  // With the vertices as colour source a single channel cannot be generated apart, so the channel
  // commands are turned away before a word is read.
  if (channel && (flags & STAGE_RGB_GEN) && (rgbKind == GEN_VERTEX || rgbKind == GEN_LIGHTING_SPECULAR)) {
    std::printf("Warning: can't use %s after RgbGen Lighting[Diffuse][Specular] (in Stage %d of Shader '%s')\n",
                command, StageNumber(shader), shader->m_Name);
    return;
  }
  char word[WORD_SIZE];
  const char* pos = ReadToken(text, word, sizeof word);
  if (!word[0]) {
    std::printf("Warning: no func specified after %s (in Stage %d of Shader '%s')\n", command, StageNumber(shader),
                shader->m_Name);
    return;
  }
  int row = -1;
  // For RedGen, GreenGen and BlueGen the rows without m_Channel do not match, so "RedGen Vertex"
  // is reported as unknown. AlphaGen is no channel command here and may use the whole table.
  for (int i = 0; i < static_cast<int>(sizeof k_Generators / sizeof k_Generators[0]); ++i)
    if (IsWord(word, k_Generators[i].m_Word) && (!channel || k_Generators[i].m_Channel)) row = i;
  if (row < 0) {
    std::printf("Warning: '%s' is not a recognized %s func (in Stage %d of Shader '%s')\n", word, command,
                StageNumber(shader), shader->m_Name);
    return;
  }
  const SGeneratorWord& generator = k_Generators[row];
  SColourGen gen{};
  gen.m_Kind = generator.m_Kind;
  if (gen.m_Kind == GEN_PREV && which != GEN_CMD_RGB)
    std::printf("Warning: '%s' func can't be used with %s (in Stage %d of Shader '%s')\n", word, command,
                StageNumber(shader), shader->m_Name);
  if (generator.m_Wave) {
    pos = ParseWaveFunc(pos, shader, &gen.m_Kind, generator.m_Word);
    if (gen.m_Kind < 0) return;
  }
  int found = 0;
  if (gen.m_Kind == GEN_FIXED) {
    char token[WORD_SIZE];
    ReadToken(pos, token, sizeof token);
    if (token[0]) {
      // Read as unsigned because an opaque ARGB colour such as FF8000FF exceeds a signed 32-bit
      // long, where strtol would clamp it. A leading 0x is optional.
      gen.m_Colour = static_cast<DWORD>(std::strtoul(token, nullptr, 16));
      found = 1;
    }
  } else {
    found = ReadNumbers(pos, gen.m_Params, generator.m_Params);
  }
  if (found < generator.m_Params)
    std::printf("Warning: not enough parameters specified for %s func (in Stage %d of Shader '%s')\n", command,
                StageNumber(shader), shader->m_Name);
  // A card too weak for the constant colour draws these as if not given.
  const bool constant = (gen.m_Kind >= GEN_WAVE_SIN && gen.m_Kind <= GEN_WAVE_INVERSE_SAWTOOTH) ||
                        gen.m_Kind == GEN_ENTITY || gen.m_Kind == GEN_ONE_MINUS_ENTITY;
  // Leaves before the flags and the slot are touched, so a generator given earlier in the stage
  // stays in force. The words have been checked by then and their warnings still appear.
  if (constant && (g_DeviceLimits & LIMIT_TOO_WEAK_CARD)) return;

  // Slot 3 belongs to alpha. The colour generators are packed into slots 0 to 2 in the order RGB,
  // red, green, blue, with no gap for those not given, so a slot can be read only together with
  // the flags: RgbGen and GreenGen alone take slots 0 and 1.
  int slot = 3;
  switch (which) {
    case GEN_CMD_RGB:
      if (flags & (STAGE_RED_GEN | STAGE_GREEN_GEN | STAGE_BLUE_GEN)) {
        std::printf("Warning: RgbGen should be specified before [Red][Green][Blue]Gen funcs (in Stage %d of "
                    "Shader '%s')\n",
                    StageNumber(shader), shader->m_Name);
        // A generator's slot depends on those that come before it in the fixed order. One given
        // too early sits where this one belongs or would be counted wrongly, so its flag is
        // dropped and it no longer counts.
        flags &= ~(STAGE_RED_GEN | STAGE_GREEN_GEN | STAGE_BLUE_GEN);
      }
      slot = 0;
      break;
    case GEN_CMD_RED:
      if (flags & (STAGE_GREEN_GEN | STAGE_BLUE_GEN)) {
        std::printf("Warning: RedGen should be specified before [Green][Blue]Gen funcs (in Stage %d of Shader "
                    "'%s')\n",
                    StageNumber(shader), shader->m_Name);
        flags &= ~(STAGE_GREEN_GEN | STAGE_BLUE_GEN);
      }
      // Red follows the general colour if there is one, otherwise it is the first. Green and blue
      // use the same count of flags already set.
      slot = (flags & STAGE_RGB_GEN) ? 1 : 0;
      break;
    case GEN_CMD_GREEN:
      if (flags & STAGE_BLUE_GEN) {
        std::printf("Warning: GreenGen should be specified before BlueGen funcs (in Stage %d of Shader '%s')\n",
                    StageNumber(shader), shader->m_Name);
        flags &= ~STAGE_BLUE_GEN;
      }
      slot = ((flags & STAGE_RGB_GEN) ? 1 : 0) + ((flags & STAGE_RED_GEN) ? 1 : 0);
      break;
    case GEN_CMD_BLUE: {
      const DWORD all = STAGE_RGB_GEN | STAGE_RED_GEN | STAGE_GREEN_GEN;
      // Four colour generators do not fit three slots. RgbGen is dropped, since the three channels
      // replace it completely: red moves from slot 1 to 0, green from 2 to 1, and blue then gets 0
      // + 1 + 1 = 2.
      if ((flags & all) == all) {
        std::printf("Warning: all RgbGen func should not be specified at the same time !! (in Stage %d of Shader "
                    "'%s')\n",
                    StageNumber(shader), shader->m_Name);
        stage->m_Gens[0] = stage->m_Gens[1];
        stage->m_Gens[1] = stage->m_Gens[2];
        flags &= ~STAGE_RGB_GEN;
      }
      slot = ((flags & STAGE_RGB_GEN) ? 1 : 0) + ((flags & STAGE_RED_GEN) ? 1 : 0) +
             ((flags & STAGE_GREEN_GEN) ? 1 : 0);
      break;
    }
    default:
      break;
  }
  stage->m_Gens[slot] = gen;
  flags |= k_GeneratorFlags[which];
  // Marks that one of the colour commands was given; AlphaGen alone does not set it.
  if (which != GEN_CMD_ALPHA) flags |= STAGE_COLOUR_GEN;
  stage->m_Flags = flags;
}

void ParseAnimMap(const char* text, SShaderStage* stage, SShader* shader) {
  char token[NAME_SIZE];
  // The first token is the frequency and the rest of the line are frame names, so a line without a
  // frequency has its first name read as a number, usually 0.
  const char* pos = ReadToken(text, token, WORD_SIZE);
  float frequency = 0.0f;
  if (!token[0])
    std::printf("Warning: no parameter after 'AnimMap' (in Stage %d of Shader '%s')\n", StageNumber(shader),
                shader->m_Name);
  else
    frequency = Number(token);
  bool any = false;
  for (;;) {
    pos = ReadToken(pos, token, sizeof token);
    if (!token[0]) break;
    // Set before the pool is checked, so a full pool gives only its own warning and not also the
    // one about missing textures.
    any = true;
    if (g_NumAnimFrames >= MAX_ANIM_FRAMES) {
      std::printf("Warning: too much Anim Maps! (from Stage %d of Shader '%s') (Max = %d)\n", StageNumber(shader),
                  shader->m_Name, MAX_ANIM_FRAMES);
      break;
    }
    if (std::strlen(token) >= SHADER_NAME_SIZE)
      std::printf("Warning: Texture '%s' for AnimMap has too long name (in Stage %d of Shader '%s') (max = %d)\n",
                  token, StageNumber(shader), shader->m_Name, SHADER_NAME_SIZE);
    SAnimFrame& frame = g_AnimFrames[g_NumAnimFrames];
    Strncpy(frame.m_Name, token, SHADER_NAME_SIZE, 0);
    frame.m_Page = nullptr;
    // The frame count is kept as a float; while it is 0 this is the stage's first frame. As with
    // the modifiers, the stage relies on its frames being neighbours in the pool.
    if (stage->m_AnimFrames == 0.0f) stage->m_Anim = &frame;
    ++g_NumAnimFrames;
    stage->m_AnimFrames += 1.0f;
  }
  if (!any)
    std::printf("Warning: no Texture specified after AnimMap (in Stage %d of Shader '%s')\n", StageNumber(shader),
                shader->m_Name);
  // The rate is the frame count times the script's frequency: 4 frames with frequency 2 give 8. It
  // needs the final count, so it is worked out after the loop.
  stage->m_AnimRate = stage->m_AnimFrames * frequency;
}

// The stage commands other than the blocks' own structure; false when the
// command drops the stage.
bool ParseStageCommand(const char* command, const char* args, SShader* shader, SShaderStage* stage,
                       SShaderParseOptions* options) {
  // Compares the command with one word after another and passes the rest of the line on. The
  // result is false only when BumpMap finds no device support; an unknown command is reported and
  // the stage stays.
  if (IsWord(command, "Map")) {
    ParseMap(args, stage, shader);
  } else if (IsWord(command, "BumpMap")) {
    return ParseNormalMap(args, stage, shader, options, NORMAL_CMD_BUMP);
  } else if (IsWord(command, "NormalMap")) {
    return ParseNormalMap(args, stage, shader, options, NORMAL_CMD_NORMAL);
  } else if (IsWord(command, "HeightMap")) {
    return ParseNormalMap(args, stage, shader, options, NORMAL_CMD_HEIGHT);
  } else if (IsWord(command, "AddressMode")) {
    ParseAddressMode(shader, args, stage);
  } else if (IsWord(command, "blendFunc")) {
    ParseBlendFunc(stage, shader, args, true);
  } else if (IsWord(command, "ColorOp")) {
    ParseColorOp(shader, args, stage);
  } else if (IsWord(command, "tcGen")) {
    ParseTcGen(args, stage, shader);
  } else if (IsWord(command, "tcMod")) {
    ParseTcMod(shader, args, stage);
  } else if (IsWord(command, "DeformVertexes")) {
    ParseDeformVertexes(shader, args, stage);
  } else if (IsWord(command, "NoPicMip")) {
    stage->m_Flags |= STAGE_NO_PIC_MIP;
  } else if (IsWord(command, "NoMipMap")) {
    stage->m_Flags |= STAGE_NO_MIP_MAP;
  } else if (IsWord(command, "LimitedMipMap")) {
    stage->m_Flags |= STAGE_LIMITED_MIP_MAP;
  } else if (IsWord(command, "NoSpecular")) {
    stage->m_Flags |= STAGE_NO_SPECULAR;
  } else if (IsWord(command, "Specular")) {
    stage->m_Flags |= STAGE_SPECULAR;
  } else if (IsWord(command, "AnimMap")) {
    ParseAnimMap(args, stage, shader);
  } else {
    // The table position is also the GEN_CMD_ value that ParseColourGen needs to choose the flag
    // and the slot.
    for (int which = GEN_CMD_RGB; which <= GEN_CMD_ALPHA; ++which)
      if (IsWord(command, k_GeneratorCommands[which])) {
        ParseColourGen(stage, shader, args, which);
        return true;
      }
    std::printf("Warning: '%s' is not a recognized shader stage command (in Stage %d of Shader '%s')\n", command,
                StageNumber(shader), shader->m_Name);
  }
  return true;
}

// What a stage's closing line does: the options, the geometry group, the
// blend merge, and the stage counted (or not).
void CloseShaderStage(SShader* shader, SShaderStage* stage, const SShaderParseOptions* options, bool kept) {
  // The options are read as they stand when the stage closes, so a global command placed between
  // two stages affects the later one and not the earlier.
  if (options->m_NoPicMip) stage->m_Flags |= STAGE_NO_PIC_MIP;
  if (options->m_NoMipMap) stage->m_Flags |= STAGE_NO_MIP_MAP;
  if (options->m_LimitedMipMap) stage->m_Flags |= STAGE_LIMITED_MIP_MAP;
  if (g_NumShaderStages >= MAX_SHADER_STAGES) {
    std::printf("Warning: too much Stages for all shaders !!! (Max = %d)\n", MAX_SHADER_STAGES);
    kept = false;
  }
  if (kept) {
    const int index = shader->m_NumStages;
    // Only the first kept stage sets the pointer. Kept stages are counted one after another, so
    // they are neighbours in the table and m_Stages[index] is this stage.
    if (index == 0) shader->m_Stages = stage;
    // After a shader-wide deformation, a stage without one of its own gets a PREV record and so
    // shares the deformed vertices. The deformation itself is held by the stage that was opened
    // next after the global command.
    if (options->m_GlobalDeform && stage->m_NumDeforms == 0 && g_NumDeforms < MAX_DEFORMS) {
      SDeform& prev = g_Deforms[g_NumDeforms++];
      prev = SDeform{};
      prev.m_Kind = DEFORM_PREV;
      stage->m_Deforms = &prev;
      stage->m_NumDeforms = 1;
    }
    const SShaderStage* before = index > 0 ? &shader->m_Stages[index - 1] : nullptr;
    if (!options->m_NoSpecular && before && HasOwnDeform(stage)) {
      // A new geometry group: the previous one ends with a specular stage.
      if (!(before->m_Flags & STAGE_NO_SPECULAR)) shader->m_Stages[index - 1].m_Flags |= STAGE_SPECULAR;
      MarkSpecularGroup(index - 2, shader);
    }
    // A stage that has any tcMod, None included, is left alone. The upper bound is tested because
    // the copy takes a new record from the pool.
    if (options->m_GlobalTcMod && stage->m_NumTcMods == 0 && g_NumTcMods > 0 && g_NumTcMods < MAX_TCMODS) {
      g_TcMods[g_NumTcMods] = g_TcMods[g_NumTcMods - 1];
      stage->m_TcMods = &g_TcMods[g_NumTcMods++];
      stage->m_NumTcMods = 1;
    }
    // The stage starts a group if it deforms by itself or if it is undeformed after a deformed
    // one. The PREV record must have been added before this, or a stage sharing vertices would
    // look undeformed.
    const bool ownGroup = HasOwnDeform(stage) || (stage->m_NumDeforms == 0 && before && before->m_NumDeforms > 0);
    // A blend in the first stage, or in one with new vertices, has no earlier stage of the same
    // geometry to combine with, so it works on what is already in the frame. MergeStageIntoPass
    // reads the flag, which is why it is set before that call.
    if ((stage->m_Flags & STAGE_BLEND_FUNC) && (index == 0 || ownGroup)) shader->m_Flags |= SHADER_BLENDS_WITH_SCENE;
    // The earlier stages that share this one's vertices.
    int group = 0;
    // Walks back while each stage shares the vertices of the one before, by PREV or because both
    // are undeformed. With an own deformation in stage 0 and PREV in 1 and 2, the count for stage
    // 2 is 2.
    for (int i = index; i > 0; --i) {
      const SShaderStage* current = i == index ? stage : &shader->m_Stages[i];
      const SShaderStage* previous = &shader->m_Stages[i - 1];
      const bool sharesPrev = current->m_NumDeforms > 0 && current->m_Deforms[0].m_Kind == DEFORM_PREV;
      if (!sharesPrev && !(current->m_NumDeforms == 0 && previous->m_NumDeforms == 0)) break;
      ++group;
    }
    // The count is also the stage's position in its group, so positions 0 to 3 pass and a fifth
    // stage is dropped.
    if (group >= MAX_GROUP_STAGES) {
      std::printf("Warning: Too much stages in shader '%s' ! (Max = %d)\n", shader->m_Name, MAX_GROUP_STAGES);
      kept = false;
    } else {
      MergeStageIntoPass(group, stage, shader);
    }
  }
  // Both counts move together and only here for a parsed stage. If the stage was dropped, its
  // record is still the free one and is cleared below for the next stage.
  if (kept) {
    ++shader->m_NumStages;
    ++g_NumShaderStages;
  }
  // Must follow the counting, so that the record cleared is the next free one. ParseShader does
  // not clear a record when a stage opens, because it may hold global commands by then.
  InitShaderStage(NextFreeStage());
}

// ---- Global commands ----

// Specular and Diffuse: one number is a grey, three a colour.
void ParseColour(const char* text, float* colour, const SShader* shader, const char* command) {
  // Reading writes all three values even when numbers are missing: "Specular" with nothing after
  // it warns and leaves 0, 0, 0, and two numbers leave the third 0.
  const char* pos = text;
  const int found = ReadNumbers(pos, colour, 3);
  if (found == 1) {
    colour[1] = colour[0];
    colour[2] = colour[0];
  } else if (found < 3) {
    std::printf("Warning: not enough parameters specified after %s (in Shader '%s')\n", command, shader->m_Name);
  }
}

// The blend a Mirror command asks for, kept aside until the whole shader is parsed, because the
// record it goes into is only created in SplitMirrorWaterShader. The defaults apply to a Mirror
// without factors, and to Water.
struct SMirrorBlend {
  DWORD m_Src = D3DBLEND_ONE;
  DWORD m_Dest = D3DBLEND_INVSRCCOLOR;
};

void ParseGlobalCommand(const char* command, const char* args, SShader* shader, SShaderParseOptions* options,
                        SMirrorBlend* mirror) {
  char token[NAME_SIZE];
  const char* pos = args;
  if (IsWord(command, "NoPicMip")) {
    options->m_NoPicMip = 1;
  } else if (IsWord(command, "NoMipMap")) {
    options->m_NoMipMap = 1;
  } else if (IsWord(command, "LimitedMipMap")) {
    options->m_LimitedMipMap = 1;
  } else if (IsWord(command, "NoSpecular")) {
    options->m_NoSpecular = 1;
  } else if (IsWord(command, "LimitSize")) {
    pos = ReadToken(pos, token, WORD_SIZE);
    // Base 0 lets the script write decimal, 0x hexadecimal or, with a leading 0, octal numbers. A
    // missing number reads as 0.
    shader->m_Limits.m_Width = static_cast<int>(std::strtol(token, nullptr, 0));
    ReadToken(pos, token, WORD_SIZE);
    shader->m_Limits.m_Height = static_cast<int>(std::strtol(token, nullptr, 0));
    if (!token[0]) std::printf("Warning: not enough parameters for 'LimiteSize' (in Shader '%s')\n", shader->m_Name);
  } else if (IsWord(command, "Cull")) {
    ReadToken(pos, token, WORD_SIZE);
    // Other words leave the cull mode as it was, without a report.
    if (IsWord(token, "Disable") || IsWord(token, "None"))
      shader->m_CullMode = D3DCULL_NONE;
    else if (IsWord(token, "Front"))
      shader->m_CullMode = D3DCULL_CCW;
    else if (IsWord(token, "Back"))
      shader->m_CullMode = D3DCULL_CW;
  } else if (IsWord(command, "DeformVertexes")) {
    // Written into the record that the next opened stage will fill, so the command has to stand
    // before the stages it is meant for. Stages that follow without a deformation share this one
    // when CloseShaderStage adds PREV to them.
    ParseDeformVertexes(shader, args, NextFreeStage());
    options->m_GlobalDeform = 1;
  } else if (IsWord(command, "tcMod")) {
    ParseTcMod(shader, args, NextFreeStage());
    options->m_GlobalTcMod = 1;
  } else if (IsWord(command, "SpecPower")) {
    ReadToken(pos, token, WORD_SIZE);
    if (!token[0]) {
      std::printf("Warning: not parameter specified after SpecPower (in Shader '%s')\n", shader->m_Name);
    } else {
      float power = Number(token);
      if (!(power >= -128.0f)) power = -128.0f;  // NaN as well
      if (power > 128.0f) power = 128.0f;
      shader->m_SpecularPower = power;
    }
  } else if (IsWord(command, "Specular")) {
    ParseColour(args, shader->m_Specular, shader, "Specular");
  } else if (IsWord(command, "Diffuse")) {
    ParseColour(args, shader->m_Diffuse, shader, "Diffuse");
  } else if (IsWord(command, "Mirror")) {
    shader->m_Flags |= SHADER_MIRROR;
    // A scratch stage lets ParseBlendFunc do the reading. It is loaded with the current blend
    // first, so factors left out keep their value: plain "Mirror" stays One and InvSrcColor,
    // "Mirror add" becomes One and One.
    SShaderStage blend;
    InitShaderStage(&blend);
    blend.m_SrcBlend = mirror->m_Src;
    blend.m_DestBlend = mirror->m_Dest;
    ParseBlendFunc(&blend, shader, args, false);
    mirror->m_Src = blend.m_SrcBlend;
    mirror->m_Dest = blend.m_DestBlend;
  } else if (IsWord(command, "Water")) {
    shader->m_Flags |= SHADER_WATER;
    ReadToken(pos, token, WORD_SIZE);
    shader->m_Water = static_cast<int>(std::strtol(token, nullptr, 0));
  } else if (IsWord(command, "AutoLighted")) {
    shader->m_Flags |= SHADER_UNLIT;
  } else if (IsWord(command, "NoDynamicLight")) {
    shader->m_Flags |= SHADER_NO_DYNAMIC_LIGHT;
  } else if (IsWord(command, "PointSprite")) {
    shader->m_Flags |= SHADER_POINT_SPRITE;
    ReadToken(pos, token, WORD_SIZE);
    const float size = Number(token);
    // A size that is no positive number is taken as none.
    float factor = size > 0.0f ? 1.0f / size : 0.01f;
    // With hardware vertex shaders the stored value is a size again, not its inverse square
    // factor: size 4 gives 1 / 4 = 0.25 and then 2 / sqrt(0.25) = 4. No size gives 0.01 and then 2
    // / 0.1 = 20. The factor is above 0 for ordinary sizes, so the root and the division are
    // defined.
    if (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) factor = 2.0f / std::sqrt(factor);
    shader->m_PointSpriteSize = factor;
  } else if (IsWord(command, "RoundSize")) {
    pos = ReadToken(pos, token, WORD_SIZE);
    if (!token[0]) {
      std::printf("Warning: no value specified after 'RoundSize' in shader '%s'\n", shader->m_Name);
    } else {
      // The second value is optional; when it is missing, m_RoundSize[1] keeps what it had.
      shader->m_RoundSize[0] = Number(token);
      ReadToken(pos, token, WORD_SIZE);
      if (token[0]) shader->m_RoundSize[1] = Number(token);
    }
  } else if (IsWord(command, "Shader")) {
    ReadToken(pos, token, sizeof token);
    // The name is looked up while parsing and the result kept as a pointer. If nothing is found
    // the flag stays off and the shader is used as itself.
    SShader* target = FindShader(token);
    if (target) {
      shader->m_Indirection = target;
      shader->m_Flags |= SHADER_INDIRECTION;
    } else {
      std::printf("Warning: can't find shader indirection '%s' for shader '%s'\n", token, shader->m_Name);
    }
  } else {
    std::printf("Warning: '%s' is not a recognized shader global command (in Shader '%s')\n", command,
                shader->m_Name);
  }
}

// A Mirror or Water shader: the parse is kept as "#Bak.<name>" and a copy in
// the next slot is built into the drawable shader.
void SplitMirrorWaterShader(SShader* shader, const SMirrorBlend& mirror) {
  const bool water = (shader->m_Flags & SHADER_WATER) != 0;
  const int extra = water ? WATER_EXTRA_STAGES : MIRROR_EXTRA_STAGES;
  // The built copy goes into the slot after this one, so the shader must lie in g_Shaders and not
  // in its last slot. A shader parsed into a record elsewhere keeps its stages but loses the
  // Mirror and Water flags.
  const bool inTable = shader >= g_Shaders && shader < g_Shaders + MAX_SHADERS;
  if (!inTable || shader + 1 >= g_Shaders + MAX_SHADERS) {
    std::printf("Warning: too much shaders for the Mirror or Water shader '%s' (Max = %d)\n", shader->m_Name,
                MAX_SHADERS);
    shader->m_Flags &= ~(SHADER_MIRROR | SHADER_WATER);
    return;
  }
  // The copy needs a second set of stages besides the extras. A Water shader with 3 stages takes 3
  // + 3 = 6 more records; without room for all of them the shader stays an ordinary one.
  if (g_NumShaderStages + shader->m_NumStages + extra > MAX_SHADER_STAGES) {
    shader->m_Flags &= ~(SHADER_MIRROR | SHADER_WATER);
    return;
  }
  // Whatever stood in the next slot is overwritten. The copy must be made before the rename below,
  // since it keeps the real name and supplies it for the backup.
  SShader* built = shader + 1;
  *built = *shader;
  // Five characters of prefix, at most 58 of the name and the terminator make 64, the size of the
  // field.
  std::snprintf(shader->m_Name, sizeof shader->m_Name, "%s%.*s", k_BackupPrefix, BACKUP_NAME_KEPT, built->m_Name);
  // The new records lie as one block: the blend record, the copied stages, then cleared spares.
  // For Water with 3 stages that is 1 + 3 + 2 = 6, the number added to the count below.
  SShaderStage* blend = &g_ShaderStages[g_NumShaderStages];
  InitShaderStage(blend);
  blend->m_SrcBlend = mirror.m_Src;
  blend->m_DestBlend = mirror.m_Dest;
  SShaderStage* stages = blend + 1;
  // The stages are copied by value but still point to the same modifier, deformation and animation
  // records as the backup's, so a change to one of those pool records shows in both shaders.
  for (int i = 0; i < shader->m_NumStages; ++i) stages[i] = shader->m_Stages[i];
  for (int i = shader->m_NumStages; i < shader->m_NumStages + extra - 1; ++i) InitShaderStage(&stages[i]);
  // Points past the blend record, which therefore lies directly before the first stage of the
  // built shader and is not counted as one of its stages.
  built->m_Stages = stages;
  // The block is counted before the next free record is cleared; the other way round, the clearing
  // would wipe the blend record just filled.
  g_NumShaderStages += shader->m_NumStages + extra;
  InitShaderStage(NextFreeStage());
  BuildMirrorWaterShader(built);
}

}  // namespace

// Expects text at the line after the opening brace and a stage record that is already initialised.
// Returns the line of the closing brace, not the one after it, so that the caller can tell it from
// the end of the text, where the result points at the terminator.
const char* ParseShaderStage(SShader* shader, const char* text, SShaderStage* stage, SShaderParseOptions* options) {
  bool kept = true;
  const char* line = text;
  for (;;) {
    if (!*line) {
      std::printf("Warning: End of file before end of stage %d of shader '%s' !\n", StageNumber(shader),
                  shader->m_Name);
      // The stage is not closed here, so it is neither counted nor merged.
      return line;
    }
    const char* start = SkipBlanks(line);
    // The closing brace counts only as the first thing on its line; after a command on the same
    // line it is among the ignored arguments.
    if (*start == '}') break;
    char command[NAME_SIZE];
    const char* args = ReadToken(start, command, sizeof command);
    // A dropped stage is still read to its brace, or its remaining lines would be taken for global
    // commands.
    if (command[0] && !ParseStageCommand(command, args, shader, stage, options)) kept = false;
    line = NextLine(line);
  }
  CloseShaderStage(shader, stage, options, kept);
  return line;
}

const char* ParseShader(SShader* shader, const char* text) {
  // Done before the text is looked at, so the record is initialised even when there is no text or
  // no name in it.
  InitShader(shader);
  if (!text) return text;
  const char* line = text;
  char name[NAME_SIZE];
  for (;;) {
    if (!*line) return line;
    // Lines without a token are skipped until one gives the name. If the text ends first, the
    // state is not set to SHADER_PARSED.
    ReadToken(line, name, sizeof name);
    if (name[0]) break;
    line = NextLine(line);
  }
  Strncpy(shader->m_Name, name, SHADER_NAME_SIZE, 0);
  shader->m_State = SHADER_PARSED;
  // The search starts on the line after the name, so a brace on the name's own line is not found.
  const char* brace = FindOpenBrace(NextLine(line));
  if (!brace) {
    std::printf("Warning: error in Shader '%s' => no opening bracket\n", shader->m_Name);
    // Without a brace there is no telling where the next shader starts, so the end of the text is
    // returned and a caller reading on finds nothing more.
    return line + std::strlen(line);
  }
  SShaderParseOptions options{};
  SMirrorBlend mirror;
  // Has to come before the body, because a global DeformVertexes or tcMod may write into this
  // record before any stage is opened.
  InitShaderStage(NextFreeStage());
  line = NextLine(brace);
  for (;;) {
    if (!*line) {
      std::printf("Warning: End of file before end of shader '%s' !\n", shader->m_Name);
      return line;
    }
    const char* start = SkipBlanks(line);
    if (*start == '}') break;
    if (*start == '{') {
      // Not initialised here on purpose of the global commands: the record may already carry their
      // deformation or modifier. Only the specular flag is set afresh, from the options as they
      // stand now; a NoSpecular inside the stage can still add it.
      SShaderStage* stage = NextFreeStage();
      if (options.m_NoSpecular)
        stage->m_Flags |= STAGE_NO_SPECULAR;
      else
        stage->m_Flags &= ~STAGE_NO_SPECULAR;
      // The stage's commands start on the line after its brace; anything behind the brace is
      // ignored.
      const char* close = ParseShaderStage(shader, NextLine(line), stage, &options);
      // An unfinished stage ends the shader as well, without the default specular and without the
      // Mirror or Water split below.
      if (!*close) return close;
      line = NextLine(close);
      continue;
    }
    char command[NAME_SIZE];
    const char* args = ReadToken(start, command, sizeof command);
    if (command[0]) ParseGlobalCommand(command, args, shader, &options, &mirror);
    line = NextLine(line);
  }
  // The default specular: the last stage of the shader and the group before it.
  if (shader->m_NumStages > 0 && !options.m_NoSpecular) {
    // CloseShaderStage gives a group its specular stage only when the next group begins. The last
    // group has no successor, so it is handled here, after the final stage count is known.
    SShaderStage& last = shader->m_Stages[shader->m_NumStages - 1];
    if (!(last.m_Flags & STAGE_NO_SPECULAR)) last.m_Flags |= STAGE_SPECULAR;
    MarkSpecularGroup(shader->m_NumStages - 2, shader);
  }
  // Comes last because the split copies the finished shader: stages, flags and specular marks must
  // be complete by then.
  if (shader->m_Flags & (SHADER_MIRROR | SHADER_WATER)) SplitMirrorWaterShader(shader, mirror);
  return NextLine(line);
}

void MergeStageIntoPass(int groupPosition, SShaderStage* stage, SShader* shader) {
  // Tries to turn the stage's blend with the frame into a texture operation on the next unit, so
  // that it can be drawn in the pass of the stage before it. Not possible for the first stage of a
  // group, for other vertices, or where the units are used up: with 2 units, position 2 would be
  // unit 0 of a new pass.
  if (groupPosition <= 0 || HasOwnDeform(stage) || !(stage->m_Flags & STAGE_BLEND_FUNC) ||
      groupPosition % MaxUnits() == 0)
    return;
  // Valid because a position above 0 means that an earlier stage of this shader lies directly
  // before this record in the table.
  const SShaderStage* previous = stage - 1;
  // The pass state is borrowed for the evaluation and given back.
  const int savedColour = g_ColourSource, savedAlpha = g_AlphaSource;
  const DWORD savedConstant = g_ConstantColour;
  // The evaluators report through these globals, so they are reset before a stage's colour is
  // evaluated. Without that, the previous stage's source would be taken for this one's.
  g_ColourSource = SOURCE_NONE;
  g_AlphaSource = SOURCE_NONE;
  g_ConstantColour = 0xFF000000;
  EvalColourSource(previous);
  const int previousColour = g_ColourSource;
  const bool rgbPrev = (stage->m_Flags & STAGE_RGB_GEN) && stage->m_Gens[0].m_Kind == GEN_PREV;
  g_ColourSource = SOURCE_NONE;
  g_ConstantColour = 0xFF000000;
  // RgbGen Prev means the colour of the stage before, so that stage is evaluated in its place.
  EvalColourSource(rgbPrev ? previous : stage);
  // The alpha source is not reset between the two calls, unlike the colour source, so the second
  // starts from what the first left.
  EvalAlphaSource(previous);
  EvalAlphaSource(stage);
  const int colour = g_ColourSource, alpha = g_AlphaSource;
  g_ColourSource = savedColour;
  g_AlphaSource = savedAlpha;
  g_ConstantColour = savedConstant;

  // A stage with an alpha source stays a separate blend when the shader blends with the scene,
  // unless AlphaAdd permits the merge.
  if (alpha != SOURCE_NONE && !(stage->m_Flags & STAGE_ALPHA_ADD) && (shader->m_Flags & SHADER_BLENDS_WITH_SCENE))
    return;
  const DWORD src = stage->m_SrcBlend, dest = stage->m_DestBlend;
  const bool multiplyAdd = HasTextureOp(D3DTEXOPCAPS_MULTIPLYADD);
  // Removing the blend flag together with setting the operation is what makes the merge: the stage
  // then combines on its texture unit instead of with the frame. A stage that matches none of the
  // cases below keeps its flag and its factors.
  auto merge = [stage](DWORD op) {
    stage->m_Flags &= ~STAGE_BLEND_FUNC;
    stage->m_ColourOp = op;
  };
  // Accepts the two factors in either order; the reversed order is then expressed by
  // STAGE_INV_ARG.
  auto isPair = [src, dest](DWORD a, DWORD b) { return (src == a && dest == b) || (src == b && dest == a); };
  // Both spellings are the product of the two colours: 0 * src + dest * src and src * dest + 0 *
  // dest. Modulate gives the same, provided the stage has no colour of its own to multiply in as
  // well.
  if ((src == D3DBLEND_ZERO && dest == D3DBLEND_SRCCOLOR) || (src == D3DBLEND_DESTCOLOR && dest == D3DBLEND_ZERO)) {
    if (colour == SOURCE_NONE) merge(D3DTOP_MODULATE);
  } else if (src == D3DBLEND_ONE && dest == D3DBLEND_ONE) {
    if (colour == SOURCE_NONE) {
      merge(D3DTOP_ADD);
    } else if (multiplyAdd && (previousColour != SOURCE_CONSTANT || rgbPrev)) {
      // With a colour of its own the stage needs a product and a sum in one operation. A previous
      // stage drawn with the constant colour rules this out, unless RgbGen Prev makes this stage
      // use that very colour.
      merge(D3DTOP_MULTIPLYADD);
      stage->m_Flags |= STAGE_THIRD_ARG;
    }
  } else if (isPair(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA)) {
    // The operation depends on where the alpha comes from: the vertices, the constant colour, or
    // otherwise the texture. With alpha 0.25, stage 0.8 and earlier result 0.4, SrcAlpha and
    // InvSrcAlpha give 0.2 + 0.3 = 0.5; the reversed pair gives 0.6 + 0.1 = 0.7, hence the flag.
    if (colour == SOURCE_NONE) {
      if (src == D3DBLEND_INVSRCALPHA) stage->m_Flags |= STAGE_INV_ARG;
      merge(alpha == SOURCE_DIFFUSE    ? D3DTOP_BLENDDIFFUSEALPHA
            : alpha == SOURCE_CONSTANT ? D3DTOP_BLENDFACTORALPHA
                                       : D3DTOP_BLENDTEXTUREALPHA);
    }
  } else if (isPair(D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA)) {
    // The factor here is the alpha already drawn, which within a pass is that of the current
    // result, so BLENDCURRENTALPHA is the last choice instead of the texture's alpha.
    if (colour == SOURCE_NONE) {
      if (src == D3DBLEND_INVDESTALPHA) stage->m_Flags |= STAGE_INV_ARG;
      merge(alpha == SOURCE_DIFFUSE    ? D3DTOP_BLENDDIFFUSEALPHA
            : alpha == SOURCE_CONSTANT ? D3DTOP_BLENDFACTORALPHA
                                       : D3DTOP_BLENDCURRENTALPHA);
    }
  } else if (src == D3DBLEND_ONE || dest == D3DBLEND_ONE) {
    // One and One was dealt with above, so exactly one factor is One here and this is the other.
    const DWORD other = src == D3DBLEND_ONE ? dest : src;
    const bool colourFactor = other == D3DBLEND_SRCCOLOR || other == D3DBLEND_INVSRCCOLOR ||
                              other == D3DBLEND_DESTCOLOR || other == D3DBLEND_INVDESTCOLOR;
    if (colourFactor && colour == SOURCE_NONE && multiplyAdd) {
      const bool invArg = (src == D3DBLEND_ONE && (dest == D3DBLEND_SRCCOLOR || dest == D3DBLEND_INVSRCCOLOR)) ||
                          (dest == D3DBLEND_ONE && (src == D3DBLEND_DESTCOLOR || src == D3DBLEND_INVDESTCOLOR));
      if (invArg) stage->m_Flags |= STAGE_INV_ARG;
      // An inverse factor is taken from the complement of the texture. With texture 0.5 and
      // current 0.4, One and InvSrcColor give 0.5 + 0.4 * 0.5 = 0.7, and InvDestColor and One give
      // 0.5 * 0.6 + 0.4 = 0.7, so these two spellings share one operation.
      const bool inverse = other == D3DBLEND_INVSRCCOLOR || other == D3DBLEND_INVDESTCOLOR;
      stage->m_ThirdArg = inverse ? (D3DTA_TEXTURE | D3DTA_COMPLEMENT) : D3DTA_TEXTURE;
      merge(D3DTOP_MULTIPLYADD);
      stage->m_Flags |= STAGE_THIRD_ARG;
    }
  }
}
