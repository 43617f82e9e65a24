// The fixed-function vertex pipeline: WORLD x VIEW x PROJECTION, lighting in
// camera space, texture-coordinate choice, generation and transform.
//
// A draw prepares once (matrices multiplied, the normal matrix inverted,
// lights moved into camera space, every state read), then runs the vertices
// in a batch. What the run writes, per vertex:
// - m_Pos: the clip-space position (x, y, z, w), for the stage's clipping;
// - m_Diffuse, m_Specular: r g b a, saturated. LIGHTING 0 passes the vertex
//   colours (white and 0 where the vertex has none); lit, the diffuse alpha
//   is the diffuse source's and the specular alpha the specular source's,
//   the specular all 0 without SPECULARENABLE. Vertex colours are read from
//   their registers as r g b a;
// - m_Tex[s]: the coordinates stage s reads, for stages 0-3 up to the first
//   COLOROP DISABLE (the rest read 0). The set choice and the transform are
//   per stage, so the rasterizer must read set s for stage s:
//   SoftFixedStageSets sets its TEXCOORDINDEX so. A set of n components
//   reads (c0..cn-1, 1, 0..): (u, v, 1, 0); a generated one (x, y, z, 1); a
//   COUNTn transform multiplies that row by the stage's matrix and keeps n
//   components (the others 0). PROJECTED is left to the rasterizer, which
//   divides per pixel by component n - 1;
// - m_PointSize: the vertex's PSIZE, or 0 for the POINTSIZE state; with
//   POINTSCALEENABLE the size in pixels, scaled by the eye distance d as
//   viewport height x size x sqrt(1 / (A + B d + C d^2)). POINTSIZE_MIN and
//   _MAX are the driver's, as they bound a program's oPts too;
// - m_Fog: 0 (the rasterizer's fog is table fog).
#pragma once

#include "SoftVertexStage.h"

#include <cstddef>

struct SSoftStageSetup;

constexpr int SOFT_FIXED_STAGES = 4;  // the stages whose coordinates the fixed function computes
constexpr int SOFT_FIXED_LIGHTS = 8;

// A light as the run reads it: camera space, colours as given.
struct SSoftFixedLight {
  int m_Type = D3DLIGHT_DIRECTIONAL;
  float m_Position[3] = {};  // point and spot
  float m_ToLight[3] = {};   // directional: the unit vector toward the light
  float m_Axis[3] = {};      // spot: the unit direction the light shines
  float m_Diffuse[4] = {}, m_Specular[4] = {}, m_Ambient[4] = {};  // r g b, 0 in the alpha lane
  float m_Range2 = 0.0f;     // the range squared
  float m_Attenuation[3] = {};
  float m_CosTheta = 1.0f, m_CosPhi = 1.0f, m_Falloff = 1.0f;  // of the half angles
  bool m_AddsAmbient = true;  // false: folded into the setup's m_Base
};

// Where a stage's coordinates come from.
enum ESoftFixedSource { SOFT_TC_SET, SOFT_TC_NORMAL, SOFT_TC_POSITION, SOFT_TC_REFLECTION, SOFT_TC_NONE };

struct SSoftFixedStage {
  ESoftFixedSource m_Source = SOFT_TC_NONE;
  int m_Register = 0;  // SOFT_TC_SET: the input register
  // The row the source gives: component c is the source's where m_Keep[c],
  // else m_Pad[c] (a set's padding, a generated row's 1).
  bool m_Keep[4] = {};
  float m_Pad[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool m_Transform = false;
  float m_Matrix[4][4] = {};  // the stage's matrix, its columns past the count zero
};

struct SSoftFixedSetup {
  float m_WorldViewProj[4][4] = {};
  float m_WorldView[4][4] = {};
  float m_Normal[4][4] = {};  // the inverse transpose of WorldView's upper 3 x 3, in a 4 x 4 with 0 around
  bool m_NeedEye = false;     // the camera-space position is read
  bool m_NeedNormal = false;  // the camera-space normal is read
  bool m_NeedReflection = false;
  bool m_HasNormal = false;
  bool m_Normalize = false;

  bool m_Lighting = false;
  bool m_SpecularOn = false;
  bool m_LocalViewer = false;
  // The material's colours, each from the material (-1) or an input register
  // (D3DVSDE_DIFFUSE or D3DVSDE_SPECULAR).
  int m_DiffuseFrom = -1, m_AmbientFrom = -1, m_SpecularFrom = -1, m_EmissiveFrom = -1;
  float m_MatDiffuse[4] = {}, m_MatAmbient[4] = {}, m_MatSpecular[4] = {}, m_MatEmissive[4] = {};
  float m_Power = 0.0f;
  int m_IntPower = -1;  // the power when a whole number up to 128, multiplied out; else -1
  float m_Ambient[4] = {};  // AMBIENT, 0 in the alpha lane
  // Every material colour from the material: the lights' colours hold their
  // products with it, and m_Base emissive + ambient x (AMBIENT + the
  // directional lights' ambient), which no vertex changes.
  bool m_ConstMaterial = false;
  float m_Base[4] = {};
  int m_NumLights = 0;
  SSoftFixedLight m_Lights[SOFT_FIXED_LIGHTS];
  // Unlit: the vertex colours, where the vertex has them.
  bool m_HasDiffuse = false, m_HasSpecular = false;

  int m_StageCount = 0;
  SSoftFixedStage m_Stage[SOFT_FIXED_STAGES];

  bool m_HasPointSize = false;
  bool m_PointScale = false;
  float m_PointSize = 0.0f;  // POINTSIZE, read when scaling a vertex without PSIZE
  float m_PointScaleA = 1.0f, m_PointScaleB = 0.0f, m_PointScaleC = 0.0f;
  float m_ViewportHeight = 0.0f;
};

// Reads every state one draw's fixed function needs. Missing matrices read as
// identity, a missing material as zeros.
void SoftPrepareFixedFunction(const SSoftVertexStates& states, const SSoftInputFormat& format, float viewportHeight,
                              SSoftFixedSetup* setup);

// Runs count vertices from in into out.
void SoftRunFixedFunction(const SSoftFixedSetup& setup, const SSoftVsInput* in, std::size_t count,
                          SSoftVsOutput* out);

// Points each stage's TEXCOORDINDEX at its own set, where the fixed function
// left its coordinates (see above); the stages' states are the device's copy.
void SoftFixedStageSets(SSoftStageSetup* stages);
