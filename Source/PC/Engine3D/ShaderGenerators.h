// What a shader computes from time and the object drawn: waves, the colour
// and alpha generators (shared by compilation, the script's blend merge and
// drawing), the texture matrices of tcMod and the deformation transform.
#pragma once

#include <windows.h>

struct SShaderStage;
struct SColourGen;

// Colour and alpha sources.
enum { SOURCE_NONE = 0, SOURCE_DIFFUSE = 1, SOURCE_SPECULAR = 2, SOURCE_CONSTANT = 3 };

// Seconds, set by the renderer before each object is drawn.
extern float g_ShaderTime;
// ARGB of the object drawn.
extern DWORD g_EntityColour;
// The pass's colour and alpha sources and its constant colour (the texture factor).
extern int g_ColourSource;
extern int g_AlphaSource;
extern DWORD g_ConstantColour;

// The four parameters of every wave, in the order scripts give them (a
// deformation's axis or offset follows them).
enum { WAVEPARAM_BASE = 0, WAVEPARAM_AMPLITUDE = 1, WAVEPARAM_PHASE = 2, WAVEPARAM_FREQUENCY = 3, DEFORMPARAM_X = 4 };

// base + amplitude x the wave (Sin for any other kind) at a 12-bit phase.
float EvalWave(int kind, float base, float amplitude, int phase12);
// A wave command's phase: (frequency x shader time + phase) x 4096, any
// float taken to an angle (only its low 12 bits count).
int WavePhase(float phase, float frequency);
// A wave (WAVE_*) of four parameters at the shader time.
float EvalWaveParams(int wave, const float* params);
// A generator's wave at the shader time; the base alone for other kinds.
float EvalGenWave(const SColourGen& gen);
// The stage's colour generators into the colour source and the constant
// colour: RgbGen by its kind, then the channel generators when the source is
// none or the constant; channels without RgbGen build the colour from black,
// whatever the source was. No generator at all: source none.
void EvalColourSource(const SShaderStage* stage);
// The stage's alpha generator (slot 3, Identity by default) into the alpha
// source and the constant alpha.
void EvalAlphaSource(const SShaderStage* stage);

// Three rows of four: u = r0 . (u, v, 0, 1), v = r1 . (u, v, 0, 1), w = r2.
struct STexMatrix {
  float m_Rows[3][4];
};
constexpr int MAX_TEXTURE_MATRICES = 4;
// The units' texture matrices.
extern STexMatrix g_TextureMatrices[MAX_TEXTURE_MATRICES];
// The unit's texture matrix from the stage's tcMods (the first stored, each
// later one multiplied in front).
void SetTextureTransform(int unit, const SShaderStage* stage);

// The deformation of a stage's pass: a matrix and a translation, the inverse
// of its rotations, and a uniform scale.
struct SDeformTransform {
  float m_Matrix[3][3];
  float m_Translation[3];
  float m_InverseRotation[3][3];
  float m_Scale;
};
extern SDeformTransform g_DeformTransform;
// The camera's rotation, for AutoSprite (set by the render frame).
extern float g_CameraRotation[3][3];
void EvalDeform(const SShaderStage* stage);
