// What the software pipeline's transform and emission and its lighting share:
// the work fields of a transformed-vertex entry and the instance's light state.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstring>

#include "DeviceBuffers.h"
#include "Mesh.h"
#include "Shader.h"

namespace swpipe {

inline BYTE Flags(const SPacketVertex& e) { return static_cast<BYTE>(e.m_Diffuse >> 24); }
inline void SetFlags(SPacketVertex& e, BYTE flags) { e.m_Diffuse = (e.m_Diffuse & 0x00FFFFFFu) | (DWORD(flags) << 24); }
inline void SetAlpha(SPacketVertex& e, int alpha) {
  e.m_Diffuse = (e.m_Diffuse & 0x00FFFFFFu) | (DWORD(alpha & 0xFF) << 24);
}
// Accumulator k: 0-2 diffuse blue, green, red; 3-5 specular blue, green, red.
inline float& Accumulator(SPacketVertex& e, int k) { return e.m_Uv[k / 2][k % 2]; }
inline int EmittedIndex(const SPacketVertex& e) {
  int v;
  std::memcpy(&v, &e.m_Uv[3][0], sizeof v);
  return v;
}
inline int EmittedStamp(const SPacketVertex& e) {
  int v;
  std::memcpy(&v, &e.m_Uv[3][1], sizeof v);
  return v;
}
inline void SetEmitted(SPacketVertex& e, int index, int stamp) {
  std::memcpy(&e.m_Uv[3][0], &index, sizeof index);
  std::memcpy(&e.m_Uv[3][1], &stamp, sizeof stamp);
}

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Turn(const float (*m)[3], const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}
inline float Length(const float* v) { return std::sqrt(Dot(v, v)); }

inline SShader* ActiveShader(const CMesh* mesh) { return mesh->m_ActiveShader; }
inline DWORD ShaderFlags(const CMesh* mesh) { return mesh->m_ActiveShader ? mesh->m_ActiveShader->m_Flags : 0; }
// Drawn without the engine's lights: an unlit shader, or no inverse rotation.
inline bool Unlit(const CMesh* mesh, const float (*inverseRotation)[3]) {
  return !inverseRotation || (ShaderFlags(mesh) & SHADER_UNLIT);
}

// The scene light in object space, and whether the last lighting step lit
// nothing (so the colours are packed white).
extern float g_LightObject[3];
extern bool g_UnlitPass;

}  // namespace swpipe
