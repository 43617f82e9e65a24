// One pass for the commonest spans of 2D drawing: an affine span (constant
// rhw, no projection) of one stage whose colour and alpha are each the
// texture, the diffuse colour or their product (the texture factor standing
// in for either where the stage reads it), sampled from one level of a
// 32-bit texture (or no texture), written plain or source-alpha blended into
// a 32-bit target with nothing else on. Coordinates, texels and colours stay
// in registers and each target pixel is read and written once. It gives the
// bytes the general path (SoftShadeSpan, then SoftWritePixels) gives, on
// SSE2 and, where the processor has it, AVX2.
#pragma once

#include "SoftPixelOut.h"
#include "SoftSampler.h"

#include <cstdint>

// What a draw's fused spans share, read once for the draw.
struct SSoftFusedDraw {
  SSoftOneStage m_Form;
  bool m_Blend = false;             // source alpha over the target, else a plain write
  std::uint32_t m_StoreMask = 0;    // X8R8G8B8 stores 0 in the unused byte
};

// False when the draw's states are not of the fused form; the stages must be prepared.
bool SoftFusedPrepare(const SSoftStageSetup& stages, const SSoftPixelState& pixel, D3DFORMAT targetFormat,
                      SSoftFusedDraw* draw);

// Pixels of one row from the plane values a + dx x X + dy x Y of the u and
// v coordinates, X and Y relative to the primitive's origin. As the
// rasterizer does, the row goes in runs of SOFT_SPAN_PIXELS, each starting
// from its planes' values and stepping dx along it; dx and dy choose the
// level of detail. The diffuse colour is one for all (diffuse null) or one
// per pixel (at most SOFT_SPAN_PIXELS pixels then, and the array holds
// SOFT_SPAN_PIXELS entries). False, writing nothing, when the sampler at
// this level of detail is not one the fused code reads.
struct SSoftFusedPlane {
  float m_C = 0.0f, m_Dx = 0.0f, m_Dy = 0.0f;
};
// Rows > 1 (with a diffuse colour for all only) draws the same pixels on
// that many rows down from the first, the target's rows pitch bytes apart.
struct SSoftFusedSpan {
  int m_Count = 0;
  int m_Rows = 1;
  int m_Pitch = 0;
  int m_X = 0;       // the first pixel, relative to the origin
  float m_Y = 0.0f;  // the row, relative to the origin
  SSoftFusedPlane m_U, m_V;
  const D3DCOLOR* m_Diffuse = nullptr;
  D3DCOLOR m_DiffuseColour = 0xFFFFFFFFu;
};
bool SoftFusedRun(const SSoftFusedDraw& draw, const SSoftFusedSpan& span, std::uint32_t* dest);

// The instruction sets of the fused code. AVX2 is taken when the processor
// has it; tests choose each in turn to hold both to the general path.
enum ESoftSimd { SOFT_SIMD_SSE2, SOFT_SIMD_AVX2 };
bool SoftSimdAvailable(ESoftSimd simd);
void SoftSetSimd(ESoftSimd simd);  // one the processor lacks is ignored
