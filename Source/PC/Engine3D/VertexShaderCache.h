// The vertex shaders generated on the fly: a key names the texture-coordinate
// template of each unit, point sprites and a lighting kind; the text is a
// lighting fragment from "DxShaders\VertexBas0<kind>.i" followed by a line or
// more a unit, assembled once and shared by key in a cache of
// MAX_VERTEX_SHADERS entries. Also the reference vertex shader.
#pragma once

#include <windows.h>

constexpr int MAX_VERTEX_SHADERS = 512;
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
