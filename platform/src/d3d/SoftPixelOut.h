// The last steps of a pixel, after the texture stages: the specular add, fog,
// the alpha test, stencil and depth, blending and the colour write into the
// target's format. Like SoftRaster it works on plain (pointer, pitch, format)
// targets, so it is tested without a device.
#pragma once

#include "SoftRaster.h"

#include <cstdint>

// The pixel states of one draw, read once from the render states.
struct SSoftPixelState {
  bool m_SpecularAdd = false;
  // Fog on the eye depth 1/rhw; off when the mode is NONE, linear with end
  // <= start or exponential with density 0, which all leave the colour as it is.
  bool m_Fog = false;
  DWORD m_FogMode = 0;
  float m_FogStart = 0.0f, m_FogEnd = 1.0f, m_FogDensity = 1.0f;
  D3DCOLOR m_FogColor = 0;
  bool m_AlphaTest = false;
  DWORD m_AlphaFunc = 0;
  std::uint32_t m_AlphaRef = 0;
  // Depth, against a D16 or D24S8 buffer; the stencil only with D24S8.
  bool m_DepthTest = false;
  bool m_DepthWrite = false;
  DWORD m_DepthFunc = 0;
  bool m_Stencil = false;
  DWORD m_StencilFunc = 0, m_StencilFail = 0, m_StencilZFail = 0, m_StencilPass = 0;
  std::uint32_t m_StencilRef = 0, m_StencilMask = 0, m_StencilWriteMask = 0;
  bool m_Blend = false;
  DWORD m_SrcBlend = 0, m_DestBlend = 0, m_BlendOp = 0;
  DWORD m_WriteMask = 0xF;  // COLORWRITEENABLE bits
  // Whether the source colour is all that decides the pixel (no depth,
  // stencil, blend, alpha test, fog or write mask): a constant colour then
  // fills its rows directly.
  bool m_Plain = false;
};

// The longest run SoftWritePixels takes.
constexpr int SOFT_PIXEL_RUN_MAX = 64;

// Reads the states (indexed by D3DRS_*); depthFormat is the depth buffer's
// format, D3DFMT_UNKNOWN without one.
void SoftReadPixelState(const DWORD* renderStates, D3DFORMAT depthFormat, D3DFORMAT targetFormat,
                        SSoftPixelState* state);

// The fog factor (1 = no fog) at an eye depth.
float SoftFogFactor(const SSoftPixelState& state, float eyeDepth);

// One run of pixels on row y from x: the colours after the stages (changed in
// place), the specular colours when the specular add is on, the fog factors
// when fog is, and the depths (0..1) when a depth buffer is tested or written.
struct SSoftPixelRun {
  int m_X = 0, m_Y = 0, m_Count = 0;
  D3DCOLOR* m_Color = nullptr;
  const D3DCOLOR* m_Specular = nullptr;
  const float* m_Fog = nullptr;
  const float* m_Depth = nullptr;
};

// Runs the steps and writes the surviving pixels; the run lies inside both
// targets. depth may be null or have no bits.
void SoftWritePixels(const SSoftPixelState& state, const SRasterTarget& color, const SRasterTarget* depth,
                     const SSoftPixelRun& run);
