// The one entry into the rasterizer for vertices already in screen space:
// primitive assembly, culling, fill modes, clipping to the guard band and the
// scissor rect, interpolation, and the hand-over to the texture stages
// (SoftStages) and the pixel steps (SoftPixelOut). DrawPrimitive's fetch of
// pretransformed vertices feeds it, and so does the vertex stage for
// untransformed vertices and vertex shaders.
#pragma once

#include "SoftCoverage.h"
#include "SoftPixelOut.h"
#include "SoftStages.h"

#include <cstdint>

constexpr int SOFT_MAX_TEX_SETS = 8;

// A vertex in screen space: x, y in pixels, z in 0..1 for the depth buffer
// (clamped per pixel, never remapped by the viewport), rhw = 1 / eye depth.
struct SSoftVertex {
  float m_X = 0.0f, m_Y = 0.0f, m_Z = 0.0f, m_Rhw = 1.0f;
  D3DCOLOR m_Diffuse = 0xFFFFFFFFu;
  D3DCOLOR m_Specular = 0;
  float m_PointSize = 0.0f;  // 0: the POINTSIZE state
  float m_Tex[SOFT_MAX_TEX_SETS][4] = {};
};

// Where a draw writes: the colour target, the depth buffer (no bits without
// one) and the viewport rectangle, which with the targets' sizes scissors
// every primitive.
struct SSoftDrawTarget {
  SRasterTarget m_Color;
  SRasterTarget m_Depth;
  SSoftRect m_Viewport;
};

// Draws primitiveCount primitives of the type from the vertices, taken in
// order or through indices (into vertices). The stage set-up holds the
// stages' states, textures and texture factor; it is prepared here once for
// the draw. Render states are indexed by D3DRS_*. Primitives that would read
// past the vertices or indices are left out; non-finite positions or rhw <= 0
// drop their primitive.
void SoftDrawPrimitives(const SSoftDrawTarget& target, const DWORD* renderStates, SSoftStageSetup* stages,
                        D3DPRIMITIVETYPE type, const SSoftVertex* vertices, std::uint32_t vertexCount,
                        const std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t primitiveCount);

// The number of vertices (or indices) a draw of primitiveCount primitives reads; 0 for an unknown type.
std::uint64_t SoftPrimitiveVertexCount(D3DPRIMITIVETYPE type, std::uint32_t primitiveCount);

// Test hook: false draws every span through the general stage code, without
// the fused span code or the stages' span code: what the tests hold those to.
void SoftDrawUseFastPaths(bool on);

// The largest point size the pipeline draws.
constexpr float SOFT_MAX_POINT_SIZE = 64.0f;
