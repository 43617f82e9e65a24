// One pass for the commonest spans of 2D drawing: an affine span (constant
// rhw, no projection) of one stage whose colour and alpha are each the
// texture, the diffuse colour or their product, sampled from one level of a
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

// One span of count pixels (1..SOFT_SPAN_PIXELS): coordinates u + du x i,
// v + dv x i as the rasterizer steps them (du, dv and the steps down the
// screen choose the level of detail), the diffuse colour per pixel
// (diffuse, SOFT_SPAN_PIXELS entries of which count are read) or one for
// all (diffuse null), and the target's pixels from dest. False, writing
// nothing, when the sampler at this level of detail is not one the fused
// code reads.
struct SSoftFusedSpan {
  int m_Count = 0;
  float m_U = 0.0f, m_Du = 0.0f, m_V = 0.0f, m_Dv = 0.0f;
  float m_DuDy = 0.0f, m_DvDy = 0.0f;
  const D3DCOLOR* m_Diffuse = nullptr;
  D3DCOLOR m_DiffuseColour = 0xFFFFFFFFu;
};
bool SoftFusedRun(const SSoftFusedDraw& draw, const SSoftFusedSpan& span, std::uint32_t* dest);

// The instruction sets of the fused code. AVX2 is taken when the processor
// has it; tests choose each in turn to hold both to the general path.
enum ESoftSimd { SOFT_SIMD_SSE2, SOFT_SIMD_AVX2 };
bool SoftSimdAvailable(ESoftSimd simd);
void SoftSetSimd(ESoftSimd simd);  // one the processor lacks is ignored
