// The fixed-function vertex pipeline's cost: a batch of untransformed
// vertices of the engine's mesh layout (position, normal, one set of
// coordinates) through WORLD x VIEW x PROJECTION, one directional light and
// a COUNT2 texture transform, beside a memcpy of the same output bytes timed
// in the same iterations. "ratio" is pipeline time / memcpy time; the
// target is 4x for the light and transform alone. The case with a local
// viewer's highlight (a power of 8 per vertex) is there to watch, not held
// to it.
#include "BenchClock.h"
#include "SoftFixedFunction.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int VERTICES = 8192;  // a large mesh's batch: the outputs stay in the cache, as in a draw
constexpr int RENDER_STATES = 256;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

void BM_FixedFunction(benchmark::State& state, bool specular) {
  DWORD rs[RENDER_STATES] = {};
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_AMBIENT] = 0x00202020;
  rs[D3DRS_SPECULARENABLE] = specular;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  DWORD ts[4][32] = {};
  ts[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
  ts[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
  for (int s = 1; s < 4; ++s) ts[s][D3DTSS_COLOROP] = D3DTOP_DISABLE;

  D3DMATRIX world = Identity(), view = Identity(), projection{}, texture = Identity();
  world._11 = world._33 = 0.8f, world._13 = 0.6f, world._31 = -0.6f;  // turned about y
  world._41 = 1.0f, world._42 = -2.0f;
  view._43 = 20.0f;
  projection._11 = 1.0f, projection._22 = 1.333f, projection._33 = 1.001f, projection._34 = 1.0f;
  projection._43 = -1.001f;
  texture._31 = 0.25f, texture._32 = 0.125f;  // a scroll
  D3DMATERIAL8 material{};
  material.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Power = 8.0f;
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
  light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  light.Direction = {0.3f, -0.8f, 0.52f};

  SSoftVertexStates states;
  states.m_RenderStates = rs;
  for (int s = 0; s < 4; ++s) states.m_StageStates[s] = ts[s];
  states.m_World = &world;
  states.m_View = &view;
  states.m_Projection = &projection;
  states.m_Texture[0] = &texture;
  states.m_Material = &material;
  states.m_Lights[0] = &light;
  states.m_NumLights = 1;
  SSoftInputFormat format;
  format.m_HasNormal = true;
  format.m_TexCount = 1;
  format.m_TexComponents[0] = 2;

  // A bumpy grid, as a mesh's vertices would be.
  std::vector<SSoftVsInput> in(VERTICES);
  for (int i = 0; i < VERTICES; ++i) {
    SSoftVsInput& v = in[i];
    for (auto& reg : v.m_V) reg[0] = reg[1] = reg[2] = 0.0f, reg[3] = 1.0f;
    const float x = static_cast<float>(i % 128) * 0.1f - 6.4f, z = static_cast<float>(i / 128) * 0.1f - 3.2f;
    const float y = 0.3f * std::sin(x * 1.7f) * std::cos(z * 1.3f);
    v.m_V[D3DVSDE_POSITION][0] = x, v.m_V[D3DVSDE_POSITION][1] = y, v.m_V[D3DVSDE_POSITION][2] = z;
    const float nx = -0.51f * std::cos(x * 1.7f) * std::cos(z * 1.3f),
                nz = 0.39f * std::sin(x * 1.7f) * std::sin(z * 1.3f);
    const float len = std::sqrt(nx * nx + 1.0f + nz * nz);
    v.m_V[D3DVSDE_NORMAL][0] = nx / len, v.m_V[D3DVSDE_NORMAL][1] = 1.0f / len, v.m_V[D3DVSDE_NORMAL][2] = nz / len;
    v.m_V[D3DVSDE_TEXCOORD0][0] = x * 0.25f, v.m_V[D3DVSDE_TEXCOORD0][1] = z * 0.25f;
  }
  std::vector<SSoftVsOutput> out(VERTICES);
  const std::size_t bytes = sizeof(SSoftVsOutput) * VERTICES;

  TimeBesideMemcpy(state, bytes, "", "memcpy_us", 1e6, [&] {
    // The set-up is part of every draw.
    SSoftFixedSetup setup;
    SoftPrepareFixedFunction(states, format, 600.0f, &setup);
    SoftRunFixedFunction(setup, in.data(), in.size(), out.data());
    return true;
  });
  benchmark::DoNotOptimize(out.data());
}

BENCHMARK_CAPTURE(BM_FixedFunction, OneLightTextureTransform, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixedFunction, OneLightSpecularTextureTransform, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
