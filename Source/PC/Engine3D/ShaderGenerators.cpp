// Body of ShaderGenerators.h. Every periodic value reads the 12-bit sine
// tables (KelMath.h), never the library's trigonometry, so a value depends
// only on the angle's low 12 bits and a phase of 4096 equals a phase of 0.
#include "ShaderGenerators.h"

#include <cmath>

#include "KelMath.h"
#include "Shader.h"

// Turns a stage's generator, tcMod and deform records into values for the current g_ShaderTime and
// leaves them in globals. Waves go from WavePhase through EvalWave, whether they drive a colour
// byte, a texture matrix or a deformation. EvalColourSource and EvalAlphaSource share
// g_ConstantColour and keep earlier results for Prev, so the order in which stages are evaluated
// affects the outcome. SetTextureTransform and EvalDeform instead start from the identity on each
// call and apply their records in list order. The time, entity colour and camera rotation must be
// set before the evaluations that read them.
float g_ShaderTime = 0.0f;
DWORD g_EntityColour = 0xFFFFFFFF;
// Kept between calls: a Prev generator leaves the source as an earlier evaluation set it.
int g_ColourSource = SOURCE_NONE;
int g_AlphaSource = SOURCE_NONE;
// ARGB, starting as opaque black. The colour and alpha functions each replace their own part of
// it, and Prev builds on what is left here.
DWORD g_ConstantColour = 0xFF000000;
STexMatrix g_TextureMatrices[MAX_TEXTURE_MATRICES] = {};
SDeformTransform g_DeformTransform = {};
// Must stay a pure rotation, because ApplyRotation takes its transpose as its inverse.
float g_CameraRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

namespace {

constexpr DWORD RGB_MASK = 0x00FFFFFFu;
constexpr DWORD ALPHA_MASK = 0xFF000000u;
constexpr int HALF_TURN = ANGLE_UNITS / 2;

// A float turned into an angle as a C cast would, for any float: the cast is
// only defined inside int's range, and only the low 12 bits matter, so a
// value beyond it is first brought into one turn (NaN is angle 0).
int ToAngle(float value) {
  // Written as a negated comparison so that NaN, which fails every comparison, also enters the
  // branch. The bound is the largest float below 2^31.
  if (!(std::fabs(value) < 2147483520.0f)) {
    if (std::isnan(value) || std::isinf(value)) return 0;
    value = std::fmod(value, static_cast<float>(ANGLE_UNITS));
  }
  return static_cast<int>(value);
}

// A generator's value as a colour byte: the nearest integer to value x 255.9,
// limited to 0..255.
DWORD ToByte(float value) {
  // The factor 255.9 lets values slightly under 1 reach full brightness: 0.5 gives 127.95 and so
  // 128, while 1.0 gives 255.9 and is cut to 255.
  const float scaled = value * 255.9f;
  if (!(scaled > 0.0f)) return 0;  // NaN too
  if (scaled >= 255.0f) return 255;
  return static_cast<DWORD>(scaled + 0.5f);
}

bool IsWaveGen(int kind) { return kind >= GEN_WAVE_SIN && kind <= GEN_WAVE_INVERSE_SAWTOOTH; }

// The byte a channel generator gives (shift: the channel's place in ARGB), or
// the byte already there for Prev and kinds no channel takes.
DWORD ChannelByte(const SColourGen& gen, int shift) {
  const DWORD current = (g_ConstantColour >> shift) & 0xFF;
  switch (gen.m_Kind) {
    case GEN_IDENTITY:
      return 255;
    case GEN_ENTITY:
      return (g_EntityColour >> shift) & 0xFF;
    case GEN_ONE_MINUS_ENTITY:
      return 255 - ((g_EntityColour >> shift) & 0xFF);
    case GEN_FIXED:
      // A fixed channel value sits in the low byte whatever channel it is meant for, so shift is
      // not used here.
      return gen.m_Colour & 0xFF;
    default:
      if (IsWaveGen(gen.m_Kind)) return ToByte(EvalGenWave(gen));
      return current;
  }
}

void SetIdentityRows(float rows[3][4]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) rows[r][c] = r == c ? 1.0f : 0.0f;
}

// The matrix of one tcMod, rows as STexMatrix holds them.
void TcModRows(const STcMod& mod, float rows[3][4]) {
  SetIdentityRows(rows);
  const float* v = mod.m_Values;
  const float t = g_ShaderTime;
  // Stretch kinds carry their wave in the number: kind 5 is 5 - 3 = 2, the square wave. The range
  // must be tested before the switch, which has no cases for these kinds.
  if (mod.m_Kind >= TCMOD_STRETCH && mod.m_Kind <= TCMOD_STRETCH + WAVE_INVERSE_SAWTOOTH) {
    const float s = EvalWaveParams(mod.m_Kind - TCMOD_STRETCH, v);
    rows[0][0] = s;
    rows[1][1] = s;
    return;
  }
  switch (mod.m_Kind) {
    case TCMOD_ROTATE: {
      // v[0] is degrees per unit of shader time and v[1] the starting angle. With v[0] = 90, v[1]
      // = 0 and t = 1 the angle is 90 x 4096 / 360 = 1024, a quarter turn.
      const int angle = ToAngle((v[0] * t + v[1]) * ANGLE_UNITS / 360.0f);
      const float c = AngleCos(angle), s = AngleSin(angle);
      rows[0][0] = c;
      rows[0][1] = -s;
      rows[1][0] = s;
      rows[1][1] = c;
      break;
    }
    case TCMOD_SCALE:
      rows[0][0] = v[0];
      rows[1][1] = v[1];
      break;
    case TCMOD_SCROLL:
      rows[0][3] = v[0] * t;
      rows[1][3] = v[1] * t;
      break;
    case TCMOD_TRANSFORM:
      rows[0][0] = v[0];
      rows[0][1] = v[1];
      rows[1][0] = v[2];
      rows[1][1] = v[3];
      rows[0][3] = v[4];
      rows[1][3] = v[5];
      break;
    case TCMOD_TURB: {
      // One phase drives everything: the sine changes the U scale and V offset, the cosine the V
      // scale and U offset, so the two axes move a quarter turn apart.
      const int angle = WavePhase(v[WAVEPARAM_PHASE], v[WAVEPARAM_FREQUENCY]);
      const float s = v[WAVEPARAM_AMPLITUDE] * AngleSin(angle);
      const float c = v[WAVEPARAM_AMPLITUDE] * AngleCos(angle);
      rows[0][0] = v[WAVEPARAM_BASE] + s;
      rows[0][3] = c;
      rows[1][1] = v[WAVEPARAM_BASE] + c;
      rows[1][3] = s;
      break;
    }
    default:  // None and kinds no script writes: no change
      break;
  }
}

// out = later x earlier, both affine: an implicit fourth row (0, 0, 0, 1).
void MultiplyRows(const float later[3][4], const float earlier[3][4], float out[3][4]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // The implicit fourth row of earlier adds later's own translation to the last column only.
      // Since out is written while the inputs are still being read, it must not be either of them.
      float sum = c == 3 ? later[r][3] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += later[r][k] * earlier[k][c];
      out[r][c] = sum;
    }
}

void Multiply3(const float a[3][3], const float b[3][3], float out[3][3]) {
  // The product is completed in a local array, so out may be a or b; ApplyDeform and ApplyRotation
  // rely on this.
  float result[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) result[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = result[r][c];
}

void Transpose3(const float a[3][3], float out[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[c][r];
}

// A rotation by degrees about an axis (right-handed; a zero axis: none).
void AxisRotation(float degrees, const float* axis, float out[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = r == c ? 1.0f : 0.0f;
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // The identity is already in out, so a zero, NaN or infinite length returns no rotation instead
  // of dividing by it.
  if (!(length > 0.0f) || std::isinf(length)) return;
  const float x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  const int angle = ToAngle(degrees * ANGLE_UNITS / 360.0f);
  const float c = AngleCos(angle), s = AngleSin(angle), k = 1.0f - c;
  out[0][0] = c + x * x * k;
  out[0][1] = x * y * k - z * s;
  out[0][2] = x * z * k + y * s;
  out[1][0] = y * x * k + z * s;
  out[1][1] = c + y * y * k;
  out[1][2] = y * z * k - x * s;
  out[2][0] = z * x * k - y * s;
  out[2][1] = z * y * k + x * s;
  out[2][2] = c + z * z * k;
}

// Applies m after what is accumulated: translation' = m x translation + t,
// matrix' = m x matrix.
void ApplyDeform(const float m[3][3], const float* t) {
  SDeformTransform& d = g_DeformTransform;
  // Each new component needs all three old ones, so the translation is replaced only after the
  // whole vector is computed.
  float moved[3];
  for (int r = 0; r < 3; ++r)
    moved[r] = m[r][0] * d.m_Translation[0] + m[r][1] * d.m_Translation[1] + m[r][2] * d.m_Translation[2] + t[r];
  for (int r = 0; r < 3; ++r) d.m_Translation[r] = moved[r];
  Multiply3(m, d.m_Matrix, d.m_Matrix);
}

// A rotation applied after the rest; its inverse joins the rotations' inverse.
void ApplyRotation(const float rotation[3][3]) {
  static const float k_Zero[3] = {0.0f, 0.0f, 0.0f};
  ApplyDeform(rotation, k_Zero);
  float inverse[3][3];
  Transpose3(rotation, inverse);
  // The inverse of a product reverses its order: for R2 after R1 it is inverse(R1) x inverse(R2),
  // so the newest inverse is multiplied on the right.
  Multiply3(g_DeformTransform.m_InverseRotation, inverse, g_DeformTransform.m_InverseRotation);
}

}  // namespace

// Each shape yields 0 to 1, so the result runs from base to base + amplitude. A triangle at phase
// 1024 gives 1024 / 2048 = 0.5, peaks at 2048 and is back at 0.5 at 3072. The sine starts halfway,
// at 0.5 for phase 0.
float EvalWave(int kind, float base, float amplitude, int phase12) {
  const int phase = phase12 & ANGLE_MASK;
  float value;
  switch (kind) {
    case WAVE_TRIANGLE:
      value = phase < HALF_TURN ? static_cast<float>(phase) / HALF_TURN
                                : 1.0f - static_cast<float>(phase - HALF_TURN) / HALF_TURN;
      break;
    case WAVE_SQUARE:
      value = phase < HALF_TURN ? 0.0f : 1.0f;
      break;
    case WAVE_SAWTOOTH:
      // Dividing by the mask, not the full turn, makes the last phase of the turn reach exactly 1.
      value = static_cast<float>(phase) / ANGLE_MASK;
      break;
    case WAVE_INVERSE_SAWTOOTH:
      value = 1.0f - static_cast<float>(phase) / ANGLE_MASK;
      break;
    default:  // Sin, and any kind no table names
      value = (AngleSin(phase) + 1.0f) * 0.5f;
      break;
  }
  return base + amplitude * value;
}

// Phase is in turns and frequency in turns per unit of shader time. Frequency 0.5, time 3 and
// phase 0.25 give 1.75 turns, or 7168, which EvalWave masks to 3072.
int WavePhase(float phase, float frequency) { return ToAngle((frequency * g_ShaderTime + phase) * ANGLE_UNITS); }

float EvalWaveParams(int wave, const float* params) {
  return EvalWave(wave, params[WAVEPARAM_BASE], params[WAVEPARAM_AMPLITUDE],
                  WavePhase(params[WAVEPARAM_PHASE], params[WAVEPARAM_FREQUENCY]));
}

float EvalGenWave(const SColourGen& gen) {
  if (!IsWaveGen(gen.m_Kind)) return gen.m_Params[WAVEPARAM_BASE];
  return EvalWaveParams(gen.m_Kind - GEN_WAVE_SIN, gen.m_Params);
}

void EvalColourSource(const SShaderStage* stage) {
  const DWORD channels = stage->m_Flags & (STAGE_RED_GEN | STAGE_GREEN_GEN | STAGE_BLUE_GEN);
  const bool hasRgb = (stage->m_Flags & STAGE_RGB_GEN) != 0;
  if (!hasRgb && !channels) {
    // The constant colour is left alone here, so a later Prev channel can still read it.
    g_ColourSource = SOURCE_NONE;
    return;
  }
  if (hasRgb) {
    const SColourGen& gen = stage->m_Gens[0];
    switch (gen.m_Kind) {
      case GEN_IDENTITY:
        g_ColourSource = SOURCE_NONE;
        // White is stored although the source is none, because channel generators further down may
        // replace single bytes of it.
        g_ConstantColour |= RGB_MASK;
        break;
      case GEN_VERTEX:
        g_ColourSource = SOURCE_DIFFUSE;
        return;
      case GEN_LIGHTING_SPECULAR:
        g_ColourSource = SOURCE_SPECULAR;
        return;
      case GEN_ENTITY:
        // Copies the entity's alpha as well, unlike the other cases. If EvalAlphaSource then meets
        // Prev, that alpha stays.
        g_ConstantColour = g_EntityColour;
        g_ColourSource = SOURCE_CONSTANT;
        break;
      case GEN_ONE_MINUS_ENTITY:
        g_ConstantColour = (g_ConstantColour & ALPHA_MASK) | (~g_EntityColour & RGB_MASK);
        g_ColourSource = SOURCE_CONSTANT;
        break;
      case GEN_PREV:
        break;
      case GEN_FIXED:
        g_ConstantColour = gen.m_Colour | (g_ConstantColour & ALPHA_MASK);
        g_ColourSource = SOURCE_CONSTANT;
        break;
      default:
        if (IsWaveGen(gen.m_Kind)) {
          const DWORD v = ToByte(EvalGenWave(gen));
          g_ConstantColour = (g_ConstantColour & ALPHA_MASK) | (v << 16) | (v << 8) | v;
          g_ColourSource = SOURCE_CONSTANT;
        }
        break;
    }
    // Channel bytes can only be patched into a constant. When Prev has kept a diffuse or specular
    // source, the channel generators are skipped.
    if (!channels || (g_ColourSource != SOURCE_NONE && g_ColourSource != SOURCE_CONSTANT)) return;
  } else {
    // Channels alone build the colour from black, whatever the source was.
    g_ConstantColour &= ALPHA_MASK;
  }
  g_ColourSource = SOURCE_CONSTANT;
  static const DWORD k_ChannelFlags[3] = {STAGE_RED_GEN, STAGE_GREEN_GEN, STAGE_BLUE_GEN};
  static const int k_ChannelShifts[3] = {16, 8, 0};
  // Generators are packed in red, green, blue order without gaps, after the RGB one if present.
  // With RGB, red and blue set, red reads m_Gens[1] and blue m_Gens[2]. RGB leaves room for two
  // channels, so a third is ignored.
  int slot = hasRgb ? 1 : 0;
  for (int channel = 0; channel < 3 && slot < 3; ++channel) {
    if (!(channels & k_ChannelFlags[channel])) continue;
    const int shift = k_ChannelShifts[channel];
    const DWORD byte = ChannelByte(stage->m_Gens[slot++], shift);
    g_ConstantColour = (g_ConstantColour & ~(0xFFu << shift)) | (byte << shift);
  }
}

// Does not test STAGE_ALPHA_GEN: it relies on InitShaderStage setting m_Gens[3] to Identity, which
// makes a stage without an alpha generator opaque.
void EvalAlphaSource(const SShaderStage* stage) {
  const SColourGen& gen = stage->m_Gens[3];
  DWORD alpha;
  switch (gen.m_Kind) {
    case GEN_IDENTITY:
      g_AlphaSource = SOURCE_NONE;
      g_ConstantColour |= ALPHA_MASK;
      return;
    case GEN_VERTEX:
      g_AlphaSource = SOURCE_DIFFUSE;
      return;
    case GEN_LIGHTING_SPECULAR:
      g_AlphaSource = SOURCE_SPECULAR;
      return;
    case GEN_ENTITY:
      alpha = g_EntityColour >> 24;
      break;
    case GEN_ONE_MINUS_ENTITY:
      alpha = 255 - (g_EntityColour >> 24);
      break;
    case GEN_FIXED:
      alpha = gen.m_Colour & 0xFF;
      break;
    default:
      // Leaves both the alpha source and the constant's alpha byte as they were.
      if (!IsWaveGen(gen.m_Kind)) return;  // Prev, and kinds no script writes
      alpha = ToByte(EvalGenWave(gen));
      break;
  }
  g_ConstantColour = (g_ConstantColour & RGB_MASK) | (alpha << 24);
  g_AlphaSource = SOURCE_CONSTANT;
}

void SetTextureTransform(int unit, const SShaderStage* stage) {
  if (unit < 0 || unit >= MAX_TEXTURE_MATRICES) return;
  float (*rows)[4] = g_TextureMatrices[unit].m_Rows;
  SetIdentityRows(rows);
  const int count = stage->m_TcMods ? stage->m_NumTcMods : 0;
  for (int i = 0; i < count; ++i) {
    float mod[3][4];
    TcModRows(stage->m_TcMods[i], mod);
    if (i == 0) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r][c] = mod[r][c];
    } else {
      float product[3][4];
      // The newer mod goes on the left, so it acts on coordinates the earlier ones have already
      // changed. Scale 2 then scroll 0.1 takes U 0.25 to 0.6; the reverse order would give 0.7.
      MultiplyRows(mod, rows, product);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r][c] = product[r][c];
    }
  }
}

void EvalDeform(const SShaderStage* stage) {
  SDeformTransform& d = g_DeformTransform;
  for (int r = 0; r < 3; ++r) {
    d.m_Translation[r] = 0.0f;
    for (int c = 0; c < 3; ++c) d.m_Matrix[r][c] = d.m_InverseRotation[r][c] = r == c ? 1.0f : 0.0f;
  }
  d.m_Scale = 1.0f;
  const int count = stage->m_Deforms ? stage->m_NumDeforms : 0;
  for (int i = 0; i < count; ++i) {
    const SDeform& deform = stage->m_Deforms[i];
    const float* v = deform.m_Values;
    const int kind = deform.m_Kind;
    // The wave kinds start at multiples of 5, so the remainder is the wave: kind 12 is Scale with
    // 2, the square wave. Rotate and AutoSprite ignore this value.
    const int wave = (kind - DEFORM_WAVE) % 5;
    if (kind >= DEFORM_SCALE && kind < DEFORM_MOVE) {
      const float s = EvalWaveParams(wave, v);
      const float scale[3][3] = {{s, 0, 0}, {0, s, 0}, {0, 0, s}};
      static const float k_Zero[3] = {0.0f, 0.0f, 0.0f};
      // Also scales the translation gathered so far: a move of 1 followed by scale 2 ends at 2.
      // The inverse rotation stays free of scale, which is tracked in m_Scale.
      ApplyDeform(scale, k_Zero);
      d.m_Scale *= s;
    } else if (kind >= DEFORM_MOVE && kind < DEFORM_ROTATEW) {
      static const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      const float s = EvalWaveParams(wave, v);
      // The wave value is the distance factor along the record's vector, which is not normalised,
      // so its length counts too.
      const float t[3] = {v[DEFORMPARAM_X] * s, v[DEFORMPARAM_X + 1] * s, v[DEFORMPARAM_X + 2] * s};
      ApplyDeform(k_Identity, t);
    } else if (kind >= DEFORM_ROTATEW && kind < DEFORM_ROTATE) {
      float rotation[3][3];
      AxisRotation(EvalWaveParams(wave, v), v + DEFORMPARAM_X, rotation);
      ApplyRotation(rotation);
    } else if (kind == DEFORM_ROTATE) {
      float rotation[3][3];
      // Here v[0] is a speed in degrees per unit of shader time and the axis follows directly,
      // whereas the wave rotation takes its angle in degrees from the wave and its axis from
      // DEFORMPARAM_X.
      AxisRotation(v[0] * g_ShaderTime, v + 1, rotation);
      ApplyRotation(rotation);
    } else if (kind == DEFORM_AUTOSPRITE) {
      ApplyRotation(g_CameraRotation);
    }
    // Wave and Normal move single vertices in the vertex pipeline; None and Prev nothing.
  }
}
