// The passes of a shader: compilation walks a shader's stages into passes
// and records each pass's states into one device state block; drawing walks
// the same passes again, applies the block and sets what changes per frame
// (constant colour, animated textures, texture matrices, bump matrices, point
// sizes, lighting constants). Recording and applying share one walk, so a
// pass drawn is always the pass compiled.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "DisplaySetup.h"

struct SShader;
struct SShaderStage;

// Pass flags.
enum : DWORD {
  PASS_TEXTURE_TRANSFORM = 0x1,
  PASS_ENVIRONMENT = 0x2,
  PASS_DEFORMED = 0x4,
  PASS_GEOMETRY_CHANGES = 0x8,  // ended at a stage with its own deformation, or an undeformed one after a deformed
  PASS_FIRST_BLENDS = 0x10,
  PASS_COLOUR_GEN = 0x20,
  PASS_ALPHA_EVALUATED = 0x40,
  PASS_SECOND_CONSTANT = 0x80,
  PASS_ALPHA_CONSTANT = 0x100,
  PASS_SPECULAR = 0x200,
  PASS_PER_PIXEL = 0x400,
  PASS_LATER_UNIT_COORDS = 0x800,
  PASS_VERTEX_SHADER = 0x1000,  // a generated vertex shader
};

// The texture-generation mask: bit u unit u transformed, bit 9 set 1 carries
// the untransformed coordinates, bits 16+u positions, 24+u normals or reflections.
enum : DWORD { TEXGEN_SET1_UNTRANSFORMED = 0x200, TEXGEN_POSITION = 0x10000, TEXGEN_NORMAL = 0x1000000 };

// The pass being built or applied.
extern DWORD g_PassFlags;
extern DWORD g_TexGenMask;
extern DWORD g_VertexShaderKey;
// The pass ApplyShaderPass applied last: its shader, its first stage and the
// first stage of the pass after it (0: none). The packet draws read them to
// draw every pass of the shader being drawn.
extern SShader* g_AppliedShader;
extern int g_AppliedPass;
extern int g_NextPass;
// The developer switches (T and N flip them; g_SpecularOn and g_MultiPass,
// read by the display set-up, are the other two).
extern int g_TexturesOff;
extern int g_SingleTextureStage;
// A projected Environment tcGen on generated vertex shaders is warned once.
extern int g_ProjectedEnvironmentWarned;
// The material compilation sets (the shader start-up's defaults).
extern D3DMATERIAL8 g_ShaderMaterial;

// What the render frame tells the passes of the scene and the object drawn.
struct SShaderScene {
  DWORD m_Ambient = 0xFF000000;        // the scene's ambient colour (ARGB, 0..255 a channel)
  float m_LightColour[3] = {1, 1, 1};  // the directional light (light 0)
  int m_DynamicLight = 0;              // light 1 exists
  float m_DynamicPosition[3] = {};     // its position and range
  float m_DynamicRange = 0.0f;
  float m_DynamicColour[3] = {};
  float m_DynamicSpecular[3] = {};
  float m_ObjectCentre[3] = {};  // the object drawn: centre and radius in the scene
  float m_ObjectRadius = 0.0f;
  D3DMATRIX m_View;             // the camera's view matrix
  D3DMATRIX m_ObjectMatrix;     // the object's world matrix
  D3DMATRIX m_Arena;            // the engine's arena matrix
  float m_EyePosition[3] = {};  // c14
  float m_GeometryScale = 1.0f;
  float m_ProjectionValue = 1.0f;     // the current camera's projection value (point sizes)
  float m_DisplayDimension = 480.0f;  // the display dimension point sizes scale by
  SShaderScene();
};
extern SShaderScene g_ShaderScene;

// Records every pass of a shader into state blocks, one per pass kept in the
// pass's first stage; nothing when the state is 1, there are no stages, or
// hardware transform and lighting is on before the per-pixel-lighting stream exists.
void CompileShader(SShader* shader);
// Issues the states of the pass that starts at stage first; the stage that
// starts the next pass, or 0.
int RecordShaderPass(SShader* shader, int first);
// The texture-stage states of one stage on one unit.
void SetStageStates(SShaderStage* stage, int unit);
// The pass flags and the deformation of the pass at stage first: -1 none, 0
// shares the previous pass's deformed geometry, 1 evaluated.
int BeginShaderPass(SShader* shader, int first);
// Applies one pass before drawing (full: the state block and every per-frame
// value; else only the pass structure and the constant colour). The first
// stage of the next pass, or 0.
int ApplyShaderPass(SShader* shader, int first, int full);
// The per-frame texture of one unit.
void BindStageTexture(int unit, SShaderStage* stage);
