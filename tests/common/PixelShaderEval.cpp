// Interim body: the evaluator comes next; until then no stream decodes, so
// the recording device runs no pixel shader.
#include "PixelShaderEval.h"

#include <algorithm>
#include <cmath>

void PsSample(const SPsTexture&, float, float, float out[4]) { out[0] = out[1] = out[2] = out[3] = 0.0f; }

std::uint32_t PsPackColour(const float colour[4]) {
  std::uint32_t packed = 0;
  const int shift[4] = {16, 8, 0, 24};
  for (int k = 0; k < 4; ++k) {
    const float c = std::clamp(colour[k], 0.0f, 1.0f);
    packed |= static_cast<std::uint32_t>(std::lround(c * 255.0f)) << shift[k];
  }
  return packed;
}

bool CPixelShaderEval::Decode(const DWORD*, std::size_t, std::string* error) {
  if (error) *error = "not yet";
  return false;
}

void CPixelShaderEval::Run(const float (*)[4], const SPsTexture* const*, const SPsPixelInputs&, float out[4]) const {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
}
