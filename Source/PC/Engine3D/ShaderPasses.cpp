// Body of ShaderPasses.h.
//
// One walk serves compilation and drawing. It takes the stages of a pass one
// by one as texture units, ends the pass where the geometry, the constant
// colour or the constant alpha would have to change or where a later stage
// blends with the frame buffer, evaluates the colour and alpha sources and
// chooses each unit's texture coordinates. Recording then issues the states
// that never change (into the pass's state block), applying the values that
// change with time and with the object drawn. Since both run the same walk, a
// pass drawn always has the units, sources and coordinates it was compiled with.
#include "ShaderPasses.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "KelMath.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderValidation.h"
#include "SpecialFx.h"
#include "TexturePages.h"
#include "VertexShaderCache.h"

DWORD g_PassFlags = 0;
DWORD g_TexGenMask = 0;
DWORD g_VertexShaderKey = 0;
SShader* g_AppliedShader = nullptr;
int g_AppliedPass = 0;
int g_NextPass = 0;
int g_TexturesOff = 0;
int g_SingleTextureStage = 0;
int g_ProjectedEnvironmentWarned = 0;
D3DMATERIAL8 g_ShaderMaterial = {};
SShaderScene g_ShaderScene;

SShaderScene::SShaderScene() {
  std::memset(&m_View, 0, sizeof m_View);
  m_View._11 = m_View._22 = m_View._33 = m_View._44 = 1.0f;
  m_ObjectMatrix = m_View;
  m_Arena = m_View;
}

namespace {

constexpr int MAX_UNITS = 4;
// Pixel shader constants of the per-pixel passes: c10, c9 and c12's values.
constexpr DWORD PSC_AMBIENT = 0, PSC_LIGHT = 1, PSC_SPECULAR = 2;
// The light the render frame gives the object it draws, beside the scene's light 0.
constexpr int DYNAMIC_LIGHT = 1;
constexpr float FIXED_SPECULAR_POWER = 16.0f;
inline constexpr char k_WaterFxBumpName[] = "#WaterFxBump";

// What the walk found for one unit.
struct SUnit {
  SShaderStage* m_Stage;
  int m_Template;    // the vertex shader template
  int m_Generation;  // TCGEN_* of the stage, or TCGEN_BASE
  bool m_Transform;  // tcMods
  DWORD m_Index;     // TEXCOORDINDEX
  DWORD m_Flags;     // TEXTURETRANSFORMFLAGS
  // The sources as the walk left them after this stage: its texture-stage
  // states are recorded once the whole pass is walked.
  int m_ColourSource;
  int m_AlphaSource;
};

struct SPass {
  SShader* m_Shader;
  int m_First;
  int m_Taken = 0;
  SUnit m_Units[MAX_UNITS] = {};
  bool m_NoLitColour = true;
  bool m_ConstantAlpha = false;
  bool m_Deformed = false;
  DWORD m_Templates = 0;  // the key's template bits
};

// A 4 x 4 matrix acting on column vectors: rows give the outputs.
struct SMat4 {
  float m[4][4];
};

SMat4 Identity4() {
  SMat4 r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

SMat4 Multiply(const SMat4& a, const SMat4& b) {
  SMat4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Direct3D's matrices act on row vectors: the column form is their transpose.
SMat4 FromD3D(const D3DMATRIX& d) {
  SMat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = d.m[j][i];
  return r;
}

// Gauss-Jordan with partial pivoting; a singular matrix gives the identity,
// so a degenerate camera draws untransformed coordinates rather than NaNs.
SMat4 Inverse(const SMat4& a) {
  float w[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      w[i][j] = a.m[i][j];
      w[i][j + 4] = i == j ? 1.0f : 0.0f;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(w[r][c]) > std::fabs(w[pivot][c])) pivot = r;
    if (std::fabs(w[pivot][c]) < 1e-20f) return Identity4();
    if (pivot != c)
      for (int j = 0; j < 8; ++j) std::swap(w[c][j], w[pivot][j]);
    const float inv = 1.0f / w[c][c];
    for (int j = 0; j < 8; ++j) w[c][j] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const float f = w[r][c];
      if (f != 0.0f)
        for (int j = 0; j < 8; ++j) w[r][j] -= f * w[c][j];
    }
  }
  SMat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = w[i][j + 4];
  return r;
}

// Three rows of four with (0, 0, 0, 1) below.
SMat4 FromRows(const float rows[3][4]) {
  SMat4 r = Identity4();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = rows[i][j];
  return r;
}

// The rotation part alone: directions keep no translation.
SMat4 Linear(SMat4 a) {
  for (int i = 0; i < 3; ++i) {
    a.m[i][3] = 0.0f;
    a.m[3][i] = 0.0f;
  }
  a.m[3][3] = 1.0f;
  return a;
}

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

float BitsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }

void SetRs(D3DRENDERSTATETYPE state, DWORD value) {
  if (g_Display) g_Display->SetRenderState(state, value);
}

void SetTss(int unit, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (g_Display) g_Display->SetTextureStageState(unit, state, value);
}

void SetVsConstant(DWORD reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (IDirect3DDevice8* device = Device()) device->SetVertexShaderConstant(reg, v, 1);
}

void SetPsConstant(DWORD reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (IDirect3DDevice8* device = Device()) device->SetPixelShaderConstant(reg, v, 1);
}

void SetBumpMatrix(int unit, float m00, float m01, float m10, float m11) {
  if (unit >= MAX_UNITS) return;
  SetTss(unit, D3DTSS_BUMPENVMAT00, FloatBits(m00));
  SetTss(unit, D3DTSS_BUMPENVMAT01, FloatBits(m01));
  SetTss(unit, D3DTSS_BUMPENVMAT10, FloatBits(m10));
  SetTss(unit, D3DTSS_BUMPENVMAT11, FloatBits(m11));
}

int MaxUnits() {
  if (!g_Display) return 1;
  const int units = static_cast<int>(g_Display->m_Caps.MaxSimultaneousTextures);
  return units < 1 ? 1 : units > MAX_UNITS ? MAX_UNITS : units;
}

bool Blends(const SShaderStage& s) { return (s.m_Flags & STAGE_BLEND_FUNC) != 0; }
// A deformation other than None (Prev included: it shares the previous geometry).
bool Deformed(const SShaderStage& s) {
  return s.m_NumDeforms > 0 && s.m_Deforms && s.m_Deforms[0].m_Kind != DEFORM_NONE;
}
bool OwnDeformation(const SShaderStage& s) { return Deformed(s) && s.m_Deforms[0].m_Kind != DEFORM_PREV; }
bool HasTcMod(const SShaderStage& s) { return s.m_NumTcMods > 0 && s.m_TcMods && s.m_TcMods[0].m_Kind != TCMOD_NONE; }
// MakeShaderUnlit gives RgbGen Identity without the generator flag: both count.
bool HasColourGen(const SShaderStage& s) {
  return (s.m_Flags & (STAGE_COLOUR_GEN | STAGE_RGB_GEN | STAGE_RED_GEN | STAGE_GREEN_GEN | STAGE_BLUE_GEN)) != 0;
}
bool RgbPrev(const SShaderStage& s) { return (s.m_Flags & STAGE_RGB_GEN) && s.m_Gens[0].m_Kind == GEN_PREV; }
bool IsLit(const SShader& shader) { return !(shader.m_Flags & SHADER_UNLIT); }

bool NormalGeneration(int kind) {
  return kind == TCGEN_CAMSPACE_NORMAL || kind == TCGEN_WORLDSPACE_NORMAL || kind == TCGEN_OBJECTSPACE_NORMAL;
}
bool SceneGeneration(int kind) {
  return kind == TCGEN_WORLDSPACE_POSITION || kind == TCGEN_WORLDSPACE_NORMAL || kind == TCGEN_ARENA;
}
bool ObjectGeneration(int kind) { return kind == TCGEN_OBJECTSPACE_POSITION || kind == TCGEN_OBJECTSPACE_NORMAL; }

DWORD SourceArgument(int source) {
  return source == SOURCE_DIFFUSE ? D3DTA_DIFFUSE : source == SOURCE_SPECULAR ? D3DTA_SPECULAR : D3DTA_TFACTOR;
}

IDirect3DBaseTexture8* PageTexture(const STexPage* page) { return page ? page->m_Bitmap.m_Texture : nullptr; }

// The water effect points its pages at other targets as it steps, so the
// texture a state block bound when the shader was compiled goes stale.
bool WaterFxPage(const STexPage* page) {
  return page && g_WaterFx && (page == g_WaterFx->m_NormalPage || page == g_WaterFx->m_BumpPage);
}

// The arena matrix's rows as the three tcGen rows (u, v, w of a scene position).
void CopyArenaRows(SShaderStage* stage) {
  const SMat4 arena = FromD3D(g_ShaderScene.m_Arena);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) stage->m_TcGenMatrix[i * 4 + j] = arena.m[i][j];
}

// The unit's coordinates: the vertex shader template, the coordinate set and
// the transform flags, with the mask and pass flags they bring.
void ChooseCoordinates(SPass& pass, int unit) {
  SUnit& u = pass.m_Units[unit];
  SShaderStage& s = *u.m_Stage;
  const bool vsPass = (g_PassFlags & PASS_VERTEX_SHADER) != 0;
  const bool hwTnl = (g_EngineFlags & ENGINE_HW_TNL) != 0;
  const bool projected = (s.m_Flags & STAGE_PROJECTED) != 0;
  const DWORD count = projected ? (D3DTTFF_COUNT3 | D3DTTFF_PROJECTED) : D3DTTFF_COUNT2;
  u.m_Index = static_cast<DWORD>(unit);
  u.m_Flags = D3DTTFF_DISABLE;
  u.m_Transform = HasTcMod(s);
  if (u.m_Transform) {
    SetTextureTransform(unit, &s);
    g_TexGenMask |= 1u << unit;
    g_PassFlags |= PASS_TEXTURE_TRANSFORM;
    if (unit > 0) g_PassFlags |= PASS_LATER_UNIT_COORDS;
    if (vsPass) {
      u.m_Template = VSTEMPLATE_TRANSFORMED;
    } else if (hwTnl) {
      u.m_Index = 0;
      u.m_Flags = count;
    }
  } else if (vsPass) {
    u.m_Template = VSTEMPLATE_COPY;
  } else if (hwTnl) {
    u.m_Index = 0;
  } else if (unit > 0 && (g_TexGenMask & 1u)) {
    // The software pipeline keeps the untransformed coordinates in set 1.
    u.m_Index = 1;
    g_TexGenMask |= TEXGEN_SET1_UNTRANSFORMED;
  }

  u.m_Generation = (s.m_Flags & STAGE_TC_GEN) ? s.m_TcGen : TCGEN_BASE;
  if (u.m_Generation == TCGEN_BASE) return;
  int generated = VSTEMPLATE_POSITION;
  DWORD index = D3DTSS_TCI_CAMERASPACEPOSITION;
  if (u.m_Generation == TCGEN_ENVIRONMENT) {
    generated = VSTEMPLATE_REFLECTION;
    index = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
    g_TexGenMask |= TEXGEN_NORMAL << unit;
    g_PassFlags |= PASS_ENVIRONMENT;
  } else if (NormalGeneration(u.m_Generation)) {
    generated = VSTEMPLATE_NORMAL;
    index = D3DTSS_TCI_CAMERASPACENORMAL;
    g_TexGenMask |= TEXGEN_NORMAL << unit;
  } else {
    g_TexGenMask |= TEXGEN_POSITION << unit;
  }
  if (u.m_Generation == TCGEN_ARENA) CopyArenaRows(&s);
  if (unit > 0) g_PassFlags |= PASS_LATER_UNIT_COORDS;
  if (projected) generated += 3;
  if (vsPass) {
    if (generated > VSTEMPLATE_PROJECTED_NORMAL) {
      // Projected reflections have no template in the key's three bits.
      if (!g_ProjectedEnvironmentWarned)
        std::printf("Warning: projected Environment has no vertex shader template (drawn unprojected)\n");
      g_ProjectedEnvironmentWarned = 1;
      generated = VSTEMPLATE_REFLECTION;
    }
    u.m_Template = generated;
    if (!(g_EngineFlags & ENGINE_HW_VERTEX_SHADERS)) {
      u.m_Index = static_cast<DWORD>(unit);
      u.m_Flags = D3DTTFF_DISABLE;
    }
  } else if (hwTnl) {
    u.m_Index = index;
    u.m_Flags = count;
  } else {
    u.m_Index = static_cast<DWORD>(unit);
    u.m_Flags = D3DTTFF_DISABLE;
  }
}

// Whether the stage at this unit ends the pass (it is then not taken); the
// sources stay as before it.
bool EndsPass(SPass& pass, int unit, const SShaderStage& s) {
  if (unit == 0) return false;  // a pass always takes its first stage
  if ((!Deformed(s) && pass.m_Deformed) || OwnDeformation(s)) {
    g_PassFlags |= PASS_GEOMETRY_CHANGES;
    return true;
  }
  if (HasColourGen(s) && !RgbPrev(s)) {
    const int source = g_ColourSource, alpha = g_AlphaSource;
    const DWORD constant = g_ConstantColour;
    EvalColourSource(&s);
    const bool second = g_ColourSource == SOURCE_CONSTANT && source == SOURCE_CONSTANT;
    g_ColourSource = source;
    g_AlphaSource = alpha;
    g_ConstantColour = constant;
    if (second) {
      g_PassFlags |= PASS_SECOND_CONSTANT;
      return true;
    }
  }
  const int alphaKind = s.m_Gens[3].m_Kind;
  if (pass.m_ConstantAlpha && alphaKind != GEN_IDENTITY && alphaKind != GEN_VERTEX &&
      alphaKind != GEN_LIGHTING_SPECULAR && alphaKind != GEN_PREV) {
    g_PassFlags |= PASS_ALPHA_CONSTANT;
    return true;
  }
  return Blends(s);
}

// The sources of a stage taken.
void EvaluateSources(SPass& pass, int unit, const SShaderStage& s) {
  if (!HasColourGen(s)) {
    g_ColourSource = pass.m_First + unit == 0 ? SOURCE_DIFFUSE : SOURCE_NONE;
    g_ConstantColour |= 0xFFFFFFu;
    g_PassFlags &= ~PASS_COLOUR_GEN;
  } else {
    g_PassFlags |= PASS_COLOUR_GEN;
    if (unit == 0 || !RgbPrev(s)) EvalColourSource(&s);
  }
  EvalAlphaSource(&s);
  g_PassFlags |= PASS_ALPHA_EVALUATED;
  if (g_AlphaSource == SOURCE_CONSTANT) pass.m_ConstantAlpha = true;
  if (s.m_Flags & STAGE_DOT3_NORMAL_MAP) g_PassFlags |= PASS_PER_PIXEL;
}

// Takes the pass's stages as units. The sources start over on the shader's
// first pass; later passes go on from the sources the pass before left.
void WalkUnits(SPass& pass, int maxUnits) {
  SShader& shader = *pass.m_Shader;
  g_TexGenMask = 0;
  if (pass.m_First == 0) {
    g_ColourSource = SOURCE_DIFFUSE;
    g_AlphaSource = SOURCE_DIFFUSE;
    g_ConstantColour = 0xFF000000u;
  }
  for (int unit = 0; unit < maxUnits && pass.m_First + unit < shader.m_NumStages; ++unit) {
    SShaderStage& s = shader.m_Stages[pass.m_First + unit];
    if (EndsPass(pass, unit, s)) break;
    EvaluateSources(pass, unit, s);
    if (Deformed(s)) pass.m_Deformed = true;
    pass.m_Units[unit].m_Stage = &s;
    pass.m_Units[unit].m_ColourSource = g_ColourSource;
    pass.m_Units[unit].m_AlphaSource = g_AlphaSource;
    ChooseCoordinates(pass, unit);
    pass.m_Templates |= static_cast<DWORD>(pass.m_Units[unit].m_Template) << (3 * unit);
    if (g_ColourSource == SOURCE_DIFFUSE || g_ColourSource == SOURCE_SPECULAR) pass.m_NoLitColour = false;
    pass.m_Taken = unit + 1;
  }
}

// The frame-buffer states of the pass's first unit.
void RecordFrameBuffer(const SShader& shader, const SShaderStage& s, int first) {
  if (shader.m_Flags & SHADER_STENCIL_WRITER) {
    SetRs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    SetRs(D3DRS_STENCILREF, 1);
    SetRs(D3DRS_ZWRITEENABLE, FALSE);
    SetRs(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRs(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    SetRs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  } else if (Blends(s)) {
    SetRs(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRs(D3DRS_SRCBLEND, s.m_SrcBlend);
    SetRs(D3DRS_DESTBLEND, s.m_DestBlend);
    const bool stencilMirror =
        (shader.m_Flags & SHADER_MIRROR) && (g_SpecialFxFlags & FX_MIRRORS) && !(g_SpecialFxFlags & FX_MIRROR_TEXTURE);
    if (stencilMirror && first == 0) {
      SetRs(D3DRS_ZWRITEENABLE, TRUE);
    } else {
      SetRs(D3DRS_ZWRITEENABLE, FALSE);
      if (stencilMirror) SetRs(D3DRS_STENCILENABLE, FALSE);
    }
  } else {
    SetRs(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRs(D3DRS_ZWRITEENABLE, (shader.m_Flags & SHADER_NO_DEPTH_WRITE) ? FALSE : TRUE);
  }
}

// The states of one unit that never change.
void RecordUnit(SPass& pass, int unit) {
  const SShader& shader = *pass.m_Shader;
  const SUnit& u = pass.m_Units[unit];
  const SShaderStage& s = *u.m_Stage;
  SetTss(unit, D3DTSS_TEXCOORDINDEX, u.m_Index);
  SetTss(unit, D3DTSS_TEXTURETRANSFORMFLAGS, u.m_Flags);
  if (s.m_Flags & STAGE_BUMP_ENV_MAP) {
    const SShaderStage& first = shader.m_Stages[pass.m_First];
    if (first.m_PixelShader) {
      // The water bump pixel shader reads the bump matrix of the unit after.
      float su = s.m_BumpScaleU, sv = s.m_BumpScaleV;
      if (std::strcmp(s.m_TextureName, k_WaterFxBumpName) == 0 && g_Display &&
          g_Display->m_Caps.PixelShaderVersion >= D3DPS_VERSION(1, 2)) {
        su *= 0.5f;
        sv *= 0.5f;
      }
      SetBumpMatrix(unit + 1, su, 0.0f, 0.0f, sv);
    } else if (!(s.m_Flags & STAGE_BUMP_ROTATE)) {
      SetBumpMatrix(unit, s.m_BumpScaleU, 0.0f, 0.0f, s.m_BumpScaleV);
    }
  }
  if (unit == 0) RecordFrameBuffer(shader, s, pass.m_First);
  // A later stage without colour generator leaves no source, yet the units
  // before it keep theirs (unit 0 still modulates by the lit colour).
  const int colour = g_ColourSource, alpha = g_AlphaSource;
  g_ColourSource = u.m_ColourSource;
  g_AlphaSource = u.m_AlphaSource;
  SetStageStates(u.m_Stage, unit);
  g_ColourSource = colour;
  g_AlphaSource = alpha;
}

// The vertex source of a pass on the transform path.
void RecordVertexSource(const SShader& shader, int first, bool vsPass) {
  if (shader.m_Flags & SHADER_DYNAMIC) {
    if (g_VertexPrint) g_Display->SetStreamSource(0, g_VertexPrint, MESH_VERTEX_SIZE);
    return;
  }
  IDirect3DVertexBuffer8* vertices = nullptr;
  IDirect3DIndexBuffer8* indices = nullptr;
  if (shader.m_Flags & SHADER_2D) {
    vertices = g_Vertex3D;
  } else if (first == 0 || (vsPass && !(g_EngineFlags & ENGINE_HW_VERTEX_SHADERS))) {
    vertices = g_SwVertex3D;
    indices = g_SwIndex3D;
  } else {
    const bool hwOnly = (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) && !(g_EngineFlags & ENGINE_SW_VERTEX_SHADERS);
    if (!hwOnly && !(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS)) {
      vertices = g_Vertex3D;
      indices = g_Index3D;
    }
  }
  // A pair the path lacks binds nothing: the drawing code binds what it draws from.
  if (vertices) g_Display->SetStreamSource(0, vertices, MESH_VERTEX_SIZE);
  if (indices) g_Display->SetIndices(indices, 0);
}

// The last stage taken lights specularly: it asks for it, the shader is lit and the switch is on.
bool SpecularLighting(const SPass& pass) {
  const SShaderStage* last = pass.m_Taken > 0 ? pass.m_Units[pass.m_Taken - 1].m_Stage : nullptr;
  return last && (last->m_Flags & STAGE_SPECULAR) && IsLit(*pass.m_Shader) && g_SpecularOn;
}

// The vertex shader key of a generated-vertex-shader pass: the units'
// templates, point sizes and the lighting kind (0 elsewhere).
DWORD PassKey(const SPass& pass) {
  if (!(g_PassFlags & PASS_VERTEX_SHADER)) return 0;
  const SShader& shader = *pass.m_Shader;
  DWORD key = pass.m_Templates;
  if (shader.m_Flags & SHADER_POINT_SPRITE) key |= VSKEY_POINT_SIZE;
  int lighting = SpecularLighting(pass) ? VSLIGHT_SPECULAR : VSLIGHT_LIT;
  if ((g_EngineFlags & ENGINE_HW_TNL) && !IsLit(shader)) lighting = VSLIGHT_UNLIT;
  if (g_PassFlags & PASS_PER_PIXEL)
    lighting = (shader.m_Flags & SHADER_WATER_EFFECT) ? VSLIGHT_WATER : VSLIGHT_PER_PIXEL;
  return key | static_cast<DWORD>(lighting) << VSKEY_LIGHTING_SHIFT;
}

// The states of the pass as a whole; the pass's vertex shader key.
DWORD RecordPassStates(SPass& pass) {
  SShader& shader = *pass.m_Shader;
  SShaderStage& first = shader.m_Stages[pass.m_First];
  const bool vsPass = (g_PassFlags & PASS_VERTEX_SHADER) != 0;
  const bool perPixel = (g_PassFlags & PASS_PER_PIXEL) != 0;
  const bool hwTnl = (g_EngineFlags & ENGINE_HW_TNL) != 0;
  const DWORD key = PassKey(pass);

  if (shader.m_Flags & SHADER_POINT_SPRITE) {
    SetRs(D3DRS_POINTSPRITEENABLE, TRUE);
    if (!vsPass) SetRs(D3DRS_POINTSCALEENABLE, TRUE);
  } else {
    SetRs(D3DRS_POINTSPRITEENABLE, FALSE);
    if (!vsPass) SetRs(D3DRS_POINTSCALEENABLE, FALSE);
  }
  if (pass.m_Taken < MAX_UNITS) {
    SetTss(pass.m_Taken, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTss(pass.m_Taken, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }

  D3DMATERIAL8 material = g_ShaderMaterial;
  material.Diffuse = {shader.m_Diffuse[0], shader.m_Diffuse[1], shader.m_Diffuse[2], 1.0f};
  material.Ambient = material.Diffuse;
  if (SpecularLighting(pass)) {
    SetRs(D3DRS_SPECULARENABLE, TRUE);
    if (!vsPass && hwTnl) {
      material.Specular = {shader.m_Specular[0], shader.m_Specular[1], shader.m_Specular[2], 1.0f};
      material.Power = FIXED_SPECULAR_POWER;
    }
  } else {
    SetRs(D3DRS_SPECULARENABLE, FALSE);
    if (!vsPass && hwTnl) {
      material.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
      material.Power = 0.0f;
    }
  }
  if (IDirect3DDevice8* device = Device()) device->SetMaterial(&material);
  if (!hwTnl || !g_Display) return key;

  if (!IsLit(shader)) {
    if (vsPass) {
      const float* d = shader.m_Diffuse;
      if (perPixel) SetPsConstant(PSC_AMBIENT, d[0], d[1], d[2], 1.0f);
      else SetVsConstant(VSREG_AMBIENT, d[0], d[1], d[2], 1.0f);
    } else {
      g_Display->LightEnable(0, FALSE);
      SetRs(D3DRS_AMBIENT, 0xFFFFFFFFu);
    }
  } else if (!vsPass) {
    g_Display->LightEnable(0, TRUE);
  }

  const bool softwareShaders = (g_EngineFlags & ENGINE_SW_VERTEX_SHADERS) != 0;
  if (vsPass) {
    // The new entry first: a pass compiled again with its old key keeps its shader.
    SVertexShaderEntry* entry = GetVertexShader(key);
    if (first.m_VertexShader) ReleaseVertexShaderEntry(first.m_VertexShader);
    first.m_VertexShader = entry;
    if (perPixel) {
      if (entry) g_Display->SetVertexShader(entry->m_Handle);
      g_Display->SetPixelShader(first.m_PixelShader);
      if (g_PplStream) g_Display->SetStreamSource(1, g_PplStream, PPL_VERTEX_SIZE);
      if (softwareShaders) SetRs(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
    } else {
      // Specular shaders choose between their shader and its dynamic-light parent per frame.
      const bool perFrame = LightingKind(key) == VSLIGHT_SPECULAR && !(shader.m_Flags & SHADER_NO_DYNAMIC_LIGHT);
      if (entry && !perFrame) g_Display->SetVertexShader(entry->m_Handle);
      g_Display->SetPixelShader(first.m_PixelShader);
      g_Display->SetStreamSource(1, nullptr, 0);
    }
  } else {
    g_Display->SetVertexShader(FVF_MESH_VERTEX);
    g_Display->SetPixelShader(first.m_PixelShader);
    g_Display->SetStreamSource(1, nullptr, 0);
    if (softwareShaders) SetRs(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
  }
  RecordVertexSource(shader, pass.m_First, vsPass);
  return key;
}

// The stage after the pass, when one remains.
int RemainingStage(const SPass& pass) {
  const int n = pass.m_First + pass.m_Taken;
  return pass.m_Taken > 0 && n < pass.m_Shader->m_NumStages ? n : 0;
}

// The texture matrix of a unit from its tcGen and tcMods, as camera-space
// rows (the fixed pipeline generates camera-space coordinates) or as
// object-space rows (the generated vertex shaders read the object's v0, v1).
void ApplyTextureMatrix(const SUnit& u, int unit, bool vsPass) {
  if (!u.m_Transform && u.m_Generation == TCGEN_BASE) return;
  const bool hwTnl = (g_EngineFlags & ENGINE_HW_TNL) != 0;
  SMat4 tcMod = u.m_Transform ? FromRows(g_TextureMatrices[unit].m_Rows) : Identity4();
  SMat4 result = tcMod;
  if (u.m_Generation != TCGEN_BASE) {
    const SShaderStage& s = *u.m_Stage;
    SMat4 rows = Identity4();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) rows.m[i][j] = s.m_TcGenMatrix[i * 4 + j];
    const bool direction = u.m_Generation == TCGEN_ENVIRONMENT || NormalGeneration(u.m_Generation);
    const SMat4 view = FromD3D(g_ShaderScene.m_View);
    const SMat4 objectToCamera = Multiply(view, FromD3D(g_ShaderScene.m_ObjectMatrix));
    SMat4 toCamera = Identity4();  // what takes camera-space points to the function's space
    if (SceneGeneration(u.m_Generation)) toCamera = Inverse(view);
    else if (ObjectGeneration(u.m_Generation)) toCamera = Inverse(objectToCamera);
    if (direction) toCamera = Linear(toCamera);
    rows = Multiply(rows, toCamera);
    if (direction)
      for (int i = 0; i < 3; ++i) rows.m[i][3] = 0.0f;
    if (NormalGeneration(u.m_Generation) && g_ShaderScene.m_GeometryScale != 0.0f)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) rows.m[i][j] /= g_ShaderScene.m_GeometryScale;
    if (!(s.m_Flags & STAGE_PROJECTED))
      for (int j = 0; j < 4; ++j) rows.m[2][j] = 0.0f;
    result = Multiply(tcMod, rows);
    if (vsPass) result = Multiply(result, direction ? Linear(objectToCamera) : objectToCamera);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) g_TextureMatrices[unit].m_Rows[i][j] = result.m[i][j];
  if (vsPass) {
    for (int i = 0; i < 3; ++i)
      SetVsConstant(VSREG_TEXTURE_ROWS + 4 * unit + i, result.m[i][0], result.m[i][1], result.m[i][2], result.m[i][3]);
    return;
  }
  if (!hwTnl) return;  // the software pipeline reads g_TextureMatrices
  // Direct3D multiplies row vectors: transformed coordinates arrive as
  // (u, v, 1, 0), so the translation column goes into the third row;
  // generated ones arrive as (x, y, z, 1).
  D3DMATRIX d{};
  for (int k = 0; k < 3; ++k) {
    if (u.m_Generation == TCGEN_BASE) {
      d.m[0][k] = result.m[k][0];
      d.m[1][k] = result.m[k][1];
      d.m[2][k] = result.m[k][3];
    } else {
      for (int j = 0; j < 4; ++j) d.m[j][k] = result.m[k][j];
    }
  }
  d.m[3][3] = 1.0f;
  if (IDirect3DDevice8* device = Device())
    device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + unit), &d);
}

void ApplyUnit(SPass& pass, int unit) {
  const SShader& shader = *pass.m_Shader;
  SUnit& u = pass.m_Units[unit];
  SShaderStage& s = *u.m_Stage;
  const bool vsPass = (g_PassFlags & PASS_VERTEX_SHADER) != 0;
  ApplyTextureMatrix(u, unit, vsPass);
  if ((s.m_Flags & STAGE_BUMP_ROTATE) && (s.m_Flags & STAGE_BUMP_ENV_MAP) && !(g_PassFlags & PASS_PER_PIXEL)) {
    const float su = s.m_BumpScaleU, sv = s.m_BumpScaleV;
    const float r = 0.4f * (su < sv ? su : sv);
    const int a = static_cast<int>(600.0f * g_ShaderTime), b = static_cast<int>(500.0f * g_ShaderTime);
    SetBumpMatrix(unit, su + r * AngleCos(a), -r * AngleSin(a), r * AngleSin(b), sv + r * AngleCos(b));
  }
  if (unit == 0 && Blends(s) && !(shader.m_Flags & SHADER_STENCIL_WRITER)) g_PassFlags |= PASS_FIRST_BLENDS;
  BindStageTexture(unit, &s);
}

bool DynamicLightReaches(const SShader& shader) {
  const SShaderScene& scene = g_ShaderScene;
  if (!scene.m_DynamicLight || (shader.m_Flags & SHADER_NO_DYNAMIC_LIGHT)) return false;
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = scene.m_ObjectCentre[i] - scene.m_DynamicPosition[i];
    d2 += d * d;
  }
  const float reach = scene.m_DynamicRange + scene.m_ObjectRadius;
  return d2 <= reach * reach;
}

float Limited(float v) { return v > 1.0f ? 1.0f : v; }

// Point sizes and lighting of the object drawn.
void ApplyPassValues(SPass& pass) {
  SShader& shader = *pass.m_Shader;
  const SShaderScene& scene = g_ShaderScene;
  const bool vsPass = (g_PassFlags & PASS_VERTEX_SHADER) != 0;
  const bool perPixel = (g_PassFlags & PASS_PER_PIXEL) != 0;
  const bool specular = (g_PassFlags & PASS_SPECULAR) != 0;
  const float geometry = scene.m_GeometryScale != 0.0f ? scene.m_GeometryScale : 1.0f;

  if (shader.m_Flags & SHADER_POINT_SPRITE) {
    const float scaleC = shader.m_PointSpriteSize / geometry;
    if (vsPass) {
      // The fixed pipeline's size with scale A and B 0 is Hv x size / (sqrt(C) x d):
      // the vertex shader divides c3.x by the distance, so both paths agree.
      const DWORD bits = g_Display ? g_Display->m_RsValue[D3DRS_POINTSIZE] : CDispX8::UNKNOWN_STATE;
      const float size = bits == CDispX8::UNKNOWN_STATE ? 1.0f : BitsFloat(bits);
      const float root = scaleC > 0.0f ? std::sqrt(scaleC) : 1.0f;
      SetVsConstant(VSREG_POINT_SIZE, scene.m_DisplayDimension * size / root, 0.0f, 0.0f, 0.0f);
    } else {
      SetRs(D3DRS_POINTSCALE_C, FloatBits(scaleC));
    }
  }
  if (!(g_EngineFlags & ENGINE_HW_TNL) || !g_Display) return;
  // The next frame's water step runs because this surface was drawn.
  if (perPixel && (shader.m_Flags & SHADER_WATER_EFFECT)) WaterFxPassDrawn();

  if (!IsLit(shader)) {
    if (!vsPass) g_Display->LightEnable(DYNAMIC_LIGHT, FALSE);
    if (shader.m_Flags & SHADER_SHOW_ALPHA) SetTss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    return;
  }
  if (shader.m_Flags & SHADER_SHOW_ALPHA) SetTss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
  const float* d = shader.m_Diffuse;
  const float* sp = shader.m_Specular;
  const bool dynamic = DynamicLightReaches(shader);
  if (!vsPass) {
    g_Display->LightEnable(DYNAMIC_LIGHT, dynamic ? TRUE : FALSE);
    SetRs(D3DRS_AMBIENT, scene.m_Ambient | 0xFF000000u);
    return;
  }
  const float ambient[3] = {static_cast<float>((scene.m_Ambient >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((scene.m_Ambient >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(scene.m_Ambient & 0xFF) / 255.0f};
  const float* light = scene.m_LightColour;
  float c10[3], c9[3], c12[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    c10[i] = Limited(d[i] * ambient[i]);
    c9[i] = Limited(d[i] * light[i]);
    if (specular) c12[i] = Limited(sp[i] * light[i]);
  }
  SetVsConstant(VSREG_EYE, scene.m_EyePosition[0], scene.m_EyePosition[1], scene.m_EyePosition[2], 1.0f);
  if (perPixel) {
    SetPsConstant(PSC_AMBIENT, c10[0], c10[1], c10[2], 1.0f);
    SetPsConstant(PSC_LIGHT, c9[0], c9[1], c9[2], 1.0f);
    SetPsConstant(PSC_SPECULAR, c12[0], c12[1], c12[2], specular ? 1.0f : 0.0f);
    return;
  }
  SetVsConstant(VSREG_AMBIENT, c10[0], c10[1], c10[2], 1.0f);
  SetVsConstant(VSREG_LIGHT_COLOUR, c9[0], c9[1], c9[2], 1.0f);
  if (specular) {
    SetVsConstant(VSREG_SPECULAR, c12[0], c12[1], c12[2], 1.0f);
    SetVsConstant(VSREG_SPECULAR_POWER, shader.m_SpecularPower, 0.0f, 0.0f, 0.0f);
  }
  if (dynamic) {
    g_VertexShaderKey &= ~VSKEY_LIGHTING_MASK;
    const float* dc = scene.m_DynamicColour;
    const float* ds = scene.m_DynamicSpecular;
    SetVsConstant(VSREG_DYNAMIC_COLOUR, dc[0] * d[0], dc[1] * d[1], dc[2] * d[2], 1.0f);
    if (specular) {
      SetVsConstant(VSREG_DYNAMIC_SPECULAR, ds[0] * sp[0], ds[1] * sp[1], ds[2] * sp[2], 1.0f);
    } else {
      SetVsConstant(VSREG_DYNAMIC_SPECULAR, 0.0f, 0.0f, 0.0f, 0.0f);
      SetVsConstant(VSREG_SPECULAR, 0.0f, 0.0f, 0.0f, 0.0f);
    }
  }
  // A specular shader's entry: its parent carries the dynamic light.
  const SVertexShaderEntry* entry = shader.m_Stages[pass.m_First].m_VertexShader;
  if (entry && LightingKind(entry->m_Key) == VSLIGHT_SPECULAR) {
    const bool cleared = (g_VertexShaderKey & VSKEY_LIGHTING_MASK) == 0;
    if (cleared && entry->m_Parent) g_Display->SetVertexShader(entry->m_Parent->m_Handle);
    else if (!(shader.m_Flags & SHADER_NO_DYNAMIC_LIGHT)) g_Display->SetVertexShader(entry->m_Handle);
  }
}

bool Walkable(const SShader* shader, int first) {
  return shader && shader->m_Stages && first >= 0 && first < shader->m_NumStages;
}

void DeleteBlock(DWORD* block) {
  if (*block == NO_STATE_BLOCK) return;
  if (g_Display && g_Display->m_Device) g_Display->DeleteStateBlock(*block);
  *block = NO_STATE_BLOCK;
}

}  // namespace

void CompileShader(SShader* shader) {
  if (!shader || shader->m_State == SHADER_PARSED || shader->m_NumStages <= 0 || !shader->m_Stages) return;
  if ((g_EngineFlags & ENGINE_HW_TNL) && !g_PplStream) return;
  for (int s = 0; s < shader->m_NumStages; ++s) DeleteBlock(&shader->m_Stages[s].m_StateBlock);
  if (!g_Display || !g_Display->m_Device) return;
  int a = 0;
  do {
    BeginShaderPass(shader, a);
    DWORD block = NO_STATE_BLOCK;
    if (FAILED(g_Display->BeginStateBlock())) return;
    const int next = RecordShaderPass(shader, a);
    if (FAILED(g_Display->EndStateBlock(&block))) block = NO_STATE_BLOCK;
    shader->m_Stages[a].m_StateBlock = block;
    if (next <= a) break;
    a = next;
  } while (a);
}

int RecordShaderPass(SShader* shader, int first) {
  if (!Walkable(shader, first)) return 0;
  SPass pass;
  pass.m_Shader = shader;
  pass.m_First = first;
  WalkUnits(pass, MaxUnits());
  for (int unit = 0; unit < pass.m_Taken; ++unit) RecordUnit(pass, unit);
  if (pass.m_NoLitColour && first == 0) shader->m_Flags |= SHADER_UNLIT;
  const int n = RemainingStage(pass);
  int next = 0;
  if (n) {
    SShaderStage& after = shader->m_Stages[n];
    SShaderStage& before = shader->m_Stages[n - 1];
    if ((after.m_Flags & STAGE_SPECULAR) && !(before.m_Flags & STAGE_NO_SPECULAR)) before.m_Flags |= STAGE_SPECULAR;
    if (Blends(after)) next = n;
  }
  g_VertexShaderKey = RecordPassStates(pass);
  return next;
}

void SetStageStates(SShaderStage* stage, int unit) {
  if (!stage || unit < 0 || unit >= MAX_UNITS || !g_Display) return;
  const SShaderStage& s = *stage;
  const bool inverted = (s.m_Flags & STAGE_INV_ARG) != 0;
  if (s.m_AnimFrames <= 0.0f && s.m_Page) g_Display->SetTexture(unit, PageTexture(s.m_Page));
  SetTss(unit, D3DTSS_ADDRESSU, s.m_AddressU);
  SetTss(unit, D3DTSS_ADDRESSV, s.m_AddressV);
  if (s.m_Flags & STAGE_BORDER_COLOUR) SetTss(unit, D3DTSS_BORDERCOLOR, s.m_BorderColour);

  if (s.m_Flags & STAGE_THIRD_ARG) {
    SetTss(unit, D3DTSS_COLORARG0, inverted ? D3DTA_TEXTURE : D3DTA_CURRENT);
    SetTss(unit, D3DTSS_COLORARG1, inverted ? D3DTA_CURRENT : D3DTA_TEXTURE);
    if (s.m_ThirdArg != D3DTA_CURRENT) SetTss(unit, D3DTSS_COLORARG2, s.m_ThirdArg);
  } else {
    SetTss(unit, D3DTSS_COLORARG1, inverted ? D3DTA_CURRENT : D3DTA_TEXTURE);
    SetTss(unit, D3DTSS_COLORARG2, inverted ? D3DTA_TEXTURE : D3DTA_CURRENT);
  }
  if (g_ColourSource == SOURCE_NONE) {
    if (unit == 0) SetTss(0, D3DTSS_COLOROP, inverted ? D3DTOP_SELECTARG2 : D3DTOP_SELECTARG1);
    else SetTss(unit, D3DTSS_COLOROP, s.m_ColourOp);
  } else {
    // The source takes the place of the current colour: a merged add becomes
    // current + texture x source through the multiply-add's argument 2.
    SetTss(unit, D3DTSS_COLOROP, s.m_ColourOp);
    SetTss(unit, unit == 0 && inverted ? D3DTSS_COLORARG1 : D3DTSS_COLORARG2, SourceArgument(g_ColourSource));
  }

  SetTss(unit, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  if (unit == 0) {
    DWORD op = D3DTOP_MODULATE;
    if (g_AlphaSource == SOURCE_NONE) {
      op = D3DTOP_SELECTARG1;
    } else if (g_DeviceLimits & LIMIT_ALPHA_MODULATE_CONSTANT) {
      // The device cannot modulate by the constant: the texture's alpha, or the
      // constant where the texture has none.
      const bool noAlpha = !s.m_Page || s.m_Page->m_Bitmap.m_Format == static_cast<D3DFORMAT>(g_RgbXFormat.m_Format);
      op = (g_DeviceLimits & LIMIT_ALPHA_SELECT_CONSTANT) ? D3DTOP_SELECTARG1
           : noAlpha                                      ? D3DTOP_SELECTARG2
                                                          : D3DTOP_SELECTARG1;
    }
    SetTss(0, D3DTSS_ALPHAOP, op);
    if (g_AlphaSource != SOURCE_NONE) SetTss(0, D3DTSS_ALPHAARG2, SourceArgument(g_AlphaSource));
  } else {
    SetTss(unit, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    if (g_AlphaSource != SOURCE_NONE && !(g_DeviceLimits & LIMIT_ALPHA_MULTIPLY_ADD)) {
      SetTss(unit, D3DTSS_ALPHAOP, D3DTOP_MULTIPLYADD);
      SetTss(unit, D3DTSS_ALPHAARG0, SourceArgument(g_AlphaSource));
    } else {
      SetTss(unit, D3DTSS_ALPHAOP, (s.m_Flags & STAGE_ALPHA_ADD) ? D3DTOP_ADD : D3DTOP_SELECTARG2);
    }
  }
}

int BeginShaderPass(SShader* shader, int first) {
  g_PassFlags = 0;
  if (!Walkable(shader, first)) return -1;
  const SShaderStage& s = shader->m_Stages[first];
  if ((s.m_Flags & (STAGE_SPECULAR | STAGE_SPECULAR_GROUP)) && g_SpecularOn) g_PassFlags |= PASS_SPECULAR;
  if ((s.m_Flags & STAGE_DOT3_NORMAL_MAP) || (shader->m_Flags & SHADER_WATER_EFFECT)) {
    g_PassFlags |= PASS_PER_PIXEL;
    if (!(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS)) g_PassFlags |= PASS_VERTEX_SHADER;
  } else if (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) {
    g_PassFlags |= PASS_VERTEX_SHADER;
  }
  if (Blends(s)) g_PassFlags |= PASS_FIRST_BLENDS;
  if (!Deformed(s)) return -1;
  if (s.m_Deforms[0].m_Kind == DEFORM_PREV) {
    if (first == 0) return -1;
    g_PassFlags |= PASS_DEFORMED;  // on the previous pass's deformed geometry
    return 0;
  }
  g_PassFlags |= PASS_DEFORMED;
  EvalDeform(&s);
  return 1;
}

int ApplyShaderPass(SShader* shader, int first, int full) {
  g_AppliedShader = shader;
  g_AppliedPass = first;
  g_NextPass = 0;
  if (!Walkable(shader, first)) return 0;
  SShaderStage& head = shader->m_Stages[first];
  if (full && head.m_StateBlock != NO_STATE_BLOCK && g_Display) g_Display->ApplyStateBlock(head.m_StateBlock);
  SPass pass;
  pass.m_Shader = shader;
  pass.m_First = first;
  WalkUnits(pass, g_SingleTextureStage ? 1 : MaxUnits());
  if (full)
    for (int unit = 0; unit < pass.m_Taken; ++unit) ApplyUnit(pass, unit);
  int next = 0;
  if (g_SingleTextureStage) {
    if (full) {
      SetTss(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      SetTss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
  } else if (const int n = RemainingStage(pass)) {
    if ((g_MultiPass || (g_PassFlags & PASS_GEOMETRY_CHANGES)) && Blends(shader->m_Stages[n])) next = n;
  }
  g_VertexShaderKey = head.m_VertexShader ? head.m_VertexShader->m_Key : PassKey(pass);
  if (full) ApplyPassValues(pass);
  g_NextPass = next;
  return next;
}

void BindStageTexture(int unit, SShaderStage* stage) {
  if (!stage || !g_Display || unit < 0 || unit >= MAX_UNITS) return;
  const SShaderStage& s = *stage;
  if (g_TexturesOff) {
    g_Display->SetTexture(unit, nullptr);
  } else if (s.m_AnimFrames >= 1.0f && s.m_Anim) {
    // rate = frames x frequency: floor(fmod(rate t, frames)) runs through every
    // frame once a cycle.
    const float position = std::fmod(s.m_AnimRate * g_ShaderTime, s.m_AnimFrames);
    int frame = static_cast<int>(std::floor(position < 0.0f ? position + s.m_AnimFrames : position));
    const int frames = static_cast<int>(s.m_AnimFrames);
    if (frame < 0 || frame >= frames) frame = 0;
    const STexPage* page = s.m_Anim[frame].m_Page;
    g_Display->SetTexture(unit, PageTexture(page));
    if (page && page->m_PaletteSlot >= 0) g_Display->SetCurrentTexturePalette(page->m_PaletteSlot);
  } else if (s.m_Page) {
    if ((s.m_Flags & STAGE_NO_LOAD) || WaterFxPage(s.m_Page)) g_Display->SetTexture(unit, PageTexture(s.m_Page));
    if (s.m_Page->m_PaletteSlot >= 0) g_Display->SetCurrentTexturePalette(s.m_Page->m_PaletteSlot);
  }
  if (g_ColourSource == SOURCE_CONSTANT || g_AlphaSource == SOURCE_CONSTANT)
    SetRs(D3DRS_TEXTUREFACTOR, g_ConstantColour);
}
