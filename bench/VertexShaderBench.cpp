// The vs.1.1 interpreter's cost over a batch of vertices, beside a memcpy of
// the same output bytes timed in the same iterations. "ratio" is interpreter
// time / memcpy time; the limit is 12. Two programs: a lit, textured one of
// 23 instructions (m4x4 position, a directional light's dp3/max/mul with
// ambient, a Blinn specular through lit, two dp4 unit lines of texture
// transform), and the engine's own generated shader of lighting kind 2 (the
// bundled fragment "DxShaders\VertexBas02.i") with a transformed unit 0, its
// two dp4 unit lines.
#include "BenchClock.h"
#include "SoftVertexShader.h"
#include "VertexShaderCache.h"

#include <unistd.h>

#include <d3dx8.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t VERTICES = 4096;

const char PROGRAM[] =
    "vs.1.1\n"
    "m4x4 oPos, v0, c4\n"
    "dp3 r0.x, v1, c8\n"
    "max r0.x, r0.x, c0.x\n"
    "mul r1, c9, r0.x\n"
    "add r1, r1, c10\n"
    "sub r2, c11, v0\n"
    "dp3 r2.w, r2, r2\n"
    "rsq r2.w, r2.w\n"
    "mul r2, r2, r2.w\n"
    "add r3, r2, c8\n"
    "dp3 r3.w, r3, r3\n"
    "rsq r3.w, r3.w\n"
    "mul r3, r3, r3.w\n"
    "dp3 r4.y, v1, r3\n"
    "mov r4.x, r0.x\n"
    "mov r4.w, c12.w\n"
    "lit r5, r4\n"
    "mov oD0.xyz, r1\n"
    "mov oD0.w, c0.z\n"
    "mul oD1, c13, r5.z\n"
    "dp4 oT0.x, v2, c14\n"
    "dp4 oT0.y, v2, c15\n";

// Runs one program's text over the batch.
void RunProgram(benchmark::State& state, const char* text, std::size_t length) {
  LPD3DXBUFFER code = nullptr;
  if (FAILED(D3DXAssembleShader(text, static_cast<UINT>(length), 0, nullptr, &code, nullptr))) {
    state.SkipWithError("assembly refused");
    return;
  }
  SSoftVsProgram program;
  const bool decoded =
      SoftDecodeVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), code->GetBufferSize() / 4, &program);
  code->Release();
  if (!decoded) {
    state.SkipWithError("decode refused");
    return;
  }

  float constants[SOFT_VS_CONSTANT_COUNT][4] = {};
  const float c0[4] = {0, 0.5f, 1, 2};
  std::memcpy(constants[0], c0, sizeof(c0));
  for (int r = 0; r < 4; ++r) constants[4 + r][r] = r == 2 ? 0.5f : 1.0f;  // a scale for the projection
  const float light[4] = {0.267f, 0.535f, 0.802f, 0}, eye[4] = {0, 0, -10, 1};
  std::memcpy(constants[8], light, sizeof(light));
  std::memcpy(constants[11], eye, sizeof(eye));
  for (int k = 0; k < 4; ++k) {
    constants[9][k] = 0.7f;
    constants[10][k] = 0.2f;
    constants[13][k] = 0.9f;
  }
  constants[12][3] = 16.0f;
  const float u[4] = {1, 0, 0, 0.125f}, v[4] = {0, -1, 0, 1};
  std::memcpy(constants[14], u, sizeof(u));
  std::memcpy(constants[15], v, sizeof(v));
  std::memcpy(constants[16], v, sizeof(v));  // the generated shader's unit 0 reads c15 and c16

  std::vector<SSoftVsInput> in(VERTICES);
  for (std::size_t i = 0; i < VERTICES; ++i) {
    SSoftVsInput& vertex = in[i];
    std::memset(&vertex, 0, sizeof(vertex));
    const float a = 0.001f * static_cast<float>(i);
    const float position[4] = {std::cos(a) * 5, std::sin(a) * 5, 2 + a, 1};
    const float normal[4] = {std::cos(a), std::sin(a), 0, 0};
    const float uv[4] = {a, 1 - a, 0, 1};
    std::memcpy(vertex.m_V[0], position, sizeof(position));
    std::memcpy(vertex.m_V[1], normal, sizeof(normal));
    std::memcpy(vertex.m_V[2], uv, sizeof(uv));
  }
  std::vector<SSoftVsOutput> out(VERTICES);
  const std::size_t bytes = VERTICES * sizeof(SSoftVsOutput);

  const double runSeconds = TimeBesideMemcpy(state, bytes, "", "memcpy_us", 1e6, [&] {
    SoftRunVertexShader(program, constants, in.data(), VERTICES, out.data());
    return true;
  });
  benchmark::DoNotOptimize(out.data());
  const double n = static_cast<double>(state.iterations());
  if (n > 0) state.counters["ns_per_vertex"] = runSeconds / n / VERTICES * 1e9;
}

void BM_LitTexturedProgram(benchmark::State& state) { RunProgram(state, PROGRAM, sizeof(PROGRAM) - 1); }

void BM_GeneratedLitShader(benchmark::State& state) {
  // The fragment as the game folder has it, from the sources' data folder.
  if (chdir(ORVALE_SOURCE_DIR "/data") != 0) {
    state.SkipWithError("no data folder");
    return;
  }
  char text[VERTEX_SHADER_TEXT_SIZE];
  const DWORD key = (VSLIGHT_LIT << VSKEY_LIGHTING_SHIFT) | VSTEMPLATE_TRANSFORMED;
  const int length = BuildVertexShaderText(key, text, sizeof text);
  if (length < 0) {
    state.SkipWithError("no fragment");
    return;
  }
  RunProgram(state, text, static_cast<std::size_t>(length));
}

BENCHMARK(BM_LitTexturedProgram)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratedLitShader)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
