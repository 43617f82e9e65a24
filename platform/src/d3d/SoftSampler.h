// Texture sampling for the pixel stages: texel reads of the device's texture
// formats, address modes, point and bilinear filters and the mip level chosen
// from a span's derivatives.
//
// Texture addresses are fixed point: a coordinate becomes texels x 256 of the
// level read, rounded to nearest (ties to even) after one single-precision
// multiply, and clamped to +-SAMPLER_COORD_LIMIT, so noise far below 1/256
// texel never changes a sample, and NaN reads the lowest address. Texel
// centres sit at half texels: point sampling reads texel floor(u x width),
// linear blends the two texels around u x width - 0.5 with an 8-bit weight.
// A filter blends per channel as (a x (256 - w) + b x w + 128) >> 8, first
// along u, then along v, then between two mip levels: the one rounding rule
// of every blend here, kept equal in the fast span code.
#pragma once

#include "SoftStages.h"

#include <cstdint>

constexpr int SAMPLER_COORD_LIMIT = 1 << 30;  // in 1/256 texel: 4M texels either way
constexpr int SAMPLER_LOD_LIMIT = 32 * 256;   // levels of detail in 1/256 level

struct SSoftSampler {
  const SSoftTexture* m_Texture = nullptr;
  DWORD m_AddressU = D3DTADDRESS_WRAP;
  DWORD m_AddressV = D3DTADDRESS_WRAP;
  D3DCOLOR m_Border = 0;
  // POINT or LINEAR (NONE reads as POINT, ANISOTROPIC as LINEAR); the mip
  // filter NONE, POINT or LINEAR.
  DWORD m_MagFilter = D3DTEXF_POINT;
  DWORD m_MinFilter = D3DTEXF_POINT;
  DWORD m_MipFilter = D3DTEXF_NONE;
  int m_LodBias = 0;    // 1/256 level
  int m_FirstLevel = 0; // MAXMIPLEVEL within the chain: the most detailed level read
  bool m_UsesLod = false;  // more than one level, or two filters: the level of detail matters
  D3DCOLOR m_Palette[256] = {};  // P8: the palette as colours, white without one
};

// The formats the sampler reads (the device's texture formats), and whether
// an address or filter state's value is one it implements: address modes
// WRAP to MIRRORONCE, MAG- and MINFILTER NONE (as POINT), POINT, LINEAR and
// ANISOTROPIC (as LINEAR), MIPFILTER NONE, POINT and LINEAR.
bool SamplerFormatSupported(D3DFORMAT format);
bool SamplerStateSupported(D3DTEXTURESTAGESTATETYPE state, DWORD value);
// Takes one stage's sampler states (indexed by D3DTSS_*); false for a texture
// that cannot be read (unknown format, no levels, a level without pixels) or
// a filter the sampler lacks.
bool SamplerPrepare(const SSoftTexture& texture, const DWORD* states, SSoftSampler* sampler);

// Level of detail, in 1/256 level, of a span whose coordinates change by the
// given derivatives (texture units per pixel), LOD bias included; at most 0
// means magnification.
int SamplerLevelOfDetail(const SSoftSampler& sampler, float dudx, float dvdx, float dudy, float dvdy);

// A texel of a level in A8R8G8B8; x and y lie inside the level.
D3DCOLOR SamplerReadTexel(const SSoftSampler& sampler, int level, int x, int y);

// One sample at (u, v) with the given level of detail: the general code.
D3DCOLOR SamplerSample(const SSoftSampler& sampler, float u, float v, int lod);

// Samples of a span of count pixels (at most SOFT_SPAN_PIXELS) at one level
// of detail. The first takes the SSE2 span code where the set-up allows it;
// the second is the general code pixel by pixel, which it must equal.
void SamplerSampleSpan(const SSoftSampler& sampler, const float* u, const float* v, int count, int lod,
                       D3DCOLOR* out);
void SamplerSampleSpanGeneral(const SSoftSampler& sampler, const float* u, const float* v, int count, int lod,
                              D3DCOLOR* out);

// How the span code reads a span at one level of detail: one level (no blend
// between two), addressed by wrap with power-of-two sides or by clamp, with
// a pitch of whole texels and sides and stride below 32768. Addresses are
// FixCoord's: texels x 256 after one multiply by the scale.
struct SSamplerSpanLevel {
  const std::uint8_t* m_Bits = nullptr;
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;
  int m_Width = 0, m_Height = 0, m_Stride = 0;  // the stride in texels
  bool m_WrapU = false, m_WrapV = false;        // else clamp
  bool m_Linear = false;                        // else point
  float m_ScaleU = 0.0f, m_ScaleV = 0.0f;
};
// False when the span code cannot read the sampler at that level of detail.
bool SamplerSpanLevel(const SSoftSampler& sampler, int lod, SSamplerSpanLevel* level);
