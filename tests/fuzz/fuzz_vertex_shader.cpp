// Vertex shader token streams through the interpreter's decode and, when
// accepted, a run over a few vertices whose inputs and constants hold the
// edge values (0, -0, infinities, NaN, huge, tiny, negative). Whatever the
// stream, nothing reads or writes out of bounds, colours leave within 0..1,
// outputs the program does not write read (0, 0, 0, 1), and each vertex of a
// batch comes out as it does alone.
#include "SoftVertexShader.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t VERTICES = 4;

const float EDGES[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -3.75f, 95.0f, 96.0f, -1e30f, 1e30f, FLT_MIN, 1e-40f,
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()};

void Fail() { __builtin_trap(); }

bool Default(const float* r) { return r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f && r[3] == 1.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<DWORD> tokens(size / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
  SSoftVsProgram program;
  if (!SoftDecodeVertexShader(tokens.data(), tokens.size(), &program)) {
    if (!program.m_Ops.empty() || program.m_InputsRead || program.m_OutputsWritten) Fail();
    return 0;
  }

  // The edge values, spread so that registers and components differ.
  static float constants[SOFT_VS_CONSTANT_COUNT][4];
  for (int n = 0; n < SOFT_VS_CONSTANT_COUNT; ++n)
    for (int k = 0; k < 4; ++k) constants[n][k] = EDGES[(n * 5 + k * 3) % (sizeof(EDGES) / sizeof(EDGES[0]))];
  SSoftVsInput in[VERTICES];
  for (std::size_t v = 0; v < VERTICES; ++v)
    for (int n = 0; n < SOFT_VS_INPUTS; ++n)
      for (int k = 0; k < 4; ++k) in[v].m_V[n][k] = EDGES[(v * 7 + n * 3 + k + size) % (sizeof(EDGES) / sizeof(EDGES[0]))];

  SSoftVsOutput batch[VERTICES], alone;
  SoftRunVertexShader(program, constants, in, VERTICES, batch);
  for (std::size_t v = 0; v < VERTICES; ++v) {
    const SSoftVsOutput& out = batch[v];
    for (int k = 0; k < 4; ++k) {
      if (!(out.m_Diffuse[k] >= 0.0f && out.m_Diffuse[k] <= 1.0f)) Fail();
      if (!(out.m_Specular[k] >= 0.0f && out.m_Specular[k] <= 1.0f)) Fail();
    }
    const DWORD written = program.m_OutputsWritten;
    if (!(written & SOFT_VS_OUT_POS) && !Default(out.m_Pos)) Fail();
    if (!(written & SOFT_VS_OUT_DIFFUSE) && !Default(out.m_Diffuse)) Fail();
    if (!(written & SOFT_VS_OUT_SPECULAR) && !Default(out.m_Specular)) Fail();
    for (int t = 0; t < SOFT_VS_TEX_OUT; ++t)
      if (!(written & (SOFT_VS_OUT_TEX0 << t)) && !Default(out.m_Tex[t])) Fail();
    if (!(written & SOFT_VS_OUT_POINT_SIZE) && out.m_PointSize != 0.0f) Fail();
    if (!(written & SOFT_VS_OUT_FOG) && out.m_Fog != 0.0f) Fail();
    SoftRunVertexShader(program, constants, &in[v], 1, &alone);
    if (std::memcmp(&alone, &out, sizeof(alone)) != 0) Fail();
  }
  return 0;
}
