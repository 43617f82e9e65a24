// The vertex shaders generated on the fly: a key names the texture-coordinate
// template of each unit, point sprites and a lighting kind; the text is a
// lighting fragment from "DxShaders\VertexBas0<kind>.i" followed by a line or
// more a unit, assembled once and shared by key in a cache of
// MAX_VERTEX_SHADERS entries. Also the reference vertex shader.
#pragma once

#include <windows.h>

constexpr int MAX_VERTEX_SHADERS = 512;
constexpr int MAX_VERTEX_SHADER_UNITS = 4;  // units a key gives a template
// A generated text holds at most 4095 characters, as the display takes;
// one more is room for the cut text the display then refuses.
constexpr int VERTEX_SHADER_TEXT_SIZE = 4097;
inline constexpr char k_ReferenceVertexShaderFile[] = "DxShaders\\VertexRef02.vso";

// Key bits: the template of unit u in bits 3u..3u+2, point sprites, the lighting kind.
enum : DWORD {
  VSKEY_TEMPLATE_MASK = 0x7,
  VSKEY_POINT_SIZE = 0x1000,
  VSKEY_LIGHTING_SHIFT = 13,
  VSKEY_LIGHTING_MASK = 0xE000
};
// Texture-coordinate templates.
enum {
  VSTEMPLATE_NONE = 0,
  VSTEMPLATE_COPY = 1,
  VSTEMPLATE_TRANSFORMED = 2,
  VSTEMPLATE_POSITION = 3,
  VSTEMPLATE_NORMAL = 4,
  VSTEMPLATE_REFLECTION = 5,
  VSTEMPLATE_PROJECTED_POSITION = 6,
  VSTEMPLATE_PROJECTED_NORMAL = 7
};
// Lighting kinds.
enum {
  VSLIGHT_DYNAMIC = 0,
  VSLIGHT_SPECULAR = 1,
  VSLIGHT_LIT = 2,
  VSLIGHT_UNLIT = 3,
  VSLIGHT_PER_PIXEL = 4,
  VSLIGHT_WATER = 5
};

// The constant registers the generated shaders and their fragments read
// (object space unless said): c0 (0, 0.5, 1, 2); c3.x the point-size
// numerator; c4 to c7 object to clip space, a row a component (c6 also gives
// the distance for point sizes); c8 the direction towards the light; c9 the
// light colour and c10 the ambient colour times the shader's Diffuse (c10
// alone for unlit shaders); c12 the light colour times Specular, c13.x the
// specular power; c14 the eye; c15+4u to c17+4u the texture rows of unit u;
// c33 and c34 the dynamic light's colour times Diffuse and its specular
// colour times Specular; c35 its position; c36 its three attenuations (x, y,
// z) and its range (w).
enum {
  VSREG_CONSTANTS = 0,
  VSREG_POINT_SIZE = 3,
  VSREG_TRANSFORM = 4,
  VSREG_DISTANCE = 6,
  VSREG_LIGHT_DIRECTION = 8,
  VSREG_LIGHT_COLOUR = 9,
  VSREG_AMBIENT = 10,
  VSREG_HALF_VECTOR = 11,  // the specular half vector of the instance (no fragment reads it yet)
  VSREG_SPECULAR = 12,
  VSREG_SPECULAR_POWER = 13,
  VSREG_EYE = 14,
  VSREG_TEXTURE_ROWS = 15,
  VSREG_DYNAMIC_COLOUR = 33,
  VSREG_DYNAMIC_SPECULAR = 34,
  VSREG_DYNAMIC_POSITION = 35,
  VSREG_DYNAMIC_ATTENUATION = 36
};

struct SVertexShaderEntry {
  DWORD m_Key;
  DWORD m_Handle;  // 0: a free entry
  int m_RefCount;
  SVertexShaderEntry* m_Parent;  // lighting kind 1: the same key with kind 0
};

extern SVertexShaderEntry g_VertexShaders[MAX_VERTEX_SHADERS];
// The highest entry index used.
extern int g_MaxVertexShaderUsed;
// The reference vertex shader's handle, 0 when none.
extern DWORD g_ReferenceVertexShader;

// The lighting kind of a key.
int LightingKind(DWORD key);
// The text of a key's shader: its fragment "DxShaders\VertexBas0<kind>.i", a
// line end, the units' lines and the point size; at most size - 1
// characters, what does not fit cut. Its length, or -1 (with the warning)
// when the fragment is missing.
int BuildVertexShaderText(DWORD key, char* text, int size);
// The entry of a key with one more reference; null without vertex shaders,
// or when its fragment is missing or does not assemble. A full cache: entry 0.
SVertexShaderEntry* GetVertexShader(DWORD key);
// Drops one reference; at 0 the device shader goes, after its parent.
void ReleaseVertexShaderEntry(SVertexShaderEntry* entry);
// Clears the cache and creates the reference vertex shader; 0 or its negative result.
int CreateReferenceVertexShader();
// Deletes the reference and every cached vertex shader, logs how many were
// made, and clears every stage's entry and pixel shader.
void ReleaseVertexShaders();
