// The texture stages' cost: SoftShadeSpan over a 1920 x 1080 frame in spans
// of SOFT_SPAN_PIXELS, one stage modulating a 256 x 256 texture (slightly
// rotated, about 0.8 texel a pixel) with the diffuse colour, beside a memset
// of the same output bytes timed in the same iterations. "ratio" is stage
// time / memset time; the frame's whole draw, rasterization and blending
// included, has 3x (point) and 6x (linear) of a memset.
#include "BenchClock.h"
#include "SoftStages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int SIDE = 256;

struct SCase {
  D3DFORMAT m_Format;
  DWORD m_Filter;
  DWORD m_Address;
  DWORD m_ColourOp;
};

void BM_ShadeFrame(benchmark::State& state, SCase c) {
  const int bpp = c.m_Format == D3DFMT_P8 ? 1 : 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(SIDE) * SIDE * bpp);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  PALETTEENTRY palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 255};
  SSoftTexture texture;
  texture.m_Format = c.m_Format;
  texture.m_Levels = 1;
  texture.m_Level[0] = {pixels.data(), SIDE * bpp, SIDE, SIDE};
  texture.m_Palette = palette;

  SSoftStageSetup setup;
  setup.m_Texture[0] = &texture;
  DWORD* t = setup.m_State[0];
  t[D3DTSS_COLOROP] = c.m_ColourOp;
  t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  t[D3DTSS_COLORARG2] = D3DTA_DIFFUSE;
  t[D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
  t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  t[D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
  t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = c.m_Address;
  t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = c.m_Filter;
  t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
  t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  for (int s = 1; s < SOFT_STAGE_COUNT; ++s) setup.m_State[s][D3DTSS_COLOROP] = D3DTOP_DISABLE;
  if (!SoftPrepareStages(&setup)) {
    state.SkipWithError("set-up refused");
    return;
  }

  std::vector<D3DCOLOR> frame(static_cast<std::size_t>(WIDTH) * HEIGHT), from(frame.size());
  D3DCOLOR diffuse[SOFT_SPAN_PIXELS];
  for (int i = 0; i < SOFT_SPAN_PIXELS; ++i) diffuse[i] = 0xFF808080u + static_cast<D3DCOLOR>(i);
  // Per pixel along x and y, in texture units: about 0.8 texel a pixel.
  const float dudx = 0.8f / SIDE, dvdx = 0.05f / SIDE, dudy = -0.05f / SIDE, dvdy = 0.8f / SIDE;
  float u[SOFT_SPAN_PIXELS], v[SOFT_SPAN_PIXELS];
  SSoftSpan span;
  span.m_Diffuse = diffuse;
  span.m_U[0] = u;
  span.m_V[0] = v;
  span.m_DuDx[0] = dudx;
  span.m_DvDx[0] = dvdx;
  span.m_DuDy[0] = dudy;
  span.m_DvDy[0] = dvdy;

  double shadeSeconds = 0, setSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; x += SOFT_SPAN_PIXELS) {
        span.m_Count = WIDTH - x < SOFT_SPAN_PIXELS ? WIDTH - x : SOFT_SPAN_PIXELS;
        const float u0 = x * dudx + y * dudy + 0.1f, v0 = x * dvdx + y * dvdy + 0.2f;
        for (int i = 0; i < span.m_Count; ++i) {
          u[i] = u0 + i * dudx;
          v[i] = v0 + i * dvdx;
        }
        SoftShadeSpan(setup, span, frame.data() + static_cast<std::size_t>(y) * WIDTH + x);
      }
    }
    benchmark::ClobberMemory();
    const double shade = Seconds(start);
    start = std::chrono::steady_clock::now();
    std::memset(from.data(), static_cast<int>(shade) & 0x7F, from.size() * 4);
    benchmark::ClobberMemory();
    setSeconds += Seconds(start);
    shadeSeconds += shade;
    state.SetIterationTime(shade);
  }
  benchmark::DoNotOptimize(frame.data());
  benchmark::DoNotOptimize(from.data());
  SoftReleaseStages(&setup);
  ReportBaselineRatio(state, shadeSeconds, setSeconds, "memset_ms");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT * 4);
}

BENCHMARK_CAPTURE(BM_ShadeFrame, PointModulateArgb, SCase{D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTOP_MODULATE})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShadeFrame, LinearModulateArgb, SCase{D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTOP_MODULATE})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShadeFrame, PointModulateP8Clamp, SCase{D3DFMT_P8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTOP_MODULATE})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShadeFrame, LinearModulateP8Clamp, SCase{D3DFMT_P8, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTOP_MODULATE})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShadeFrame, PointSelectArgb, SCase{D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTOP_SELECTARG1})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
// Mirror addresses have no span code: the general sampler on the same frame.
BENCHMARK_CAPTURE(BM_ShadeFrame, LinearModulateMirror, SCase{D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, D3DTOP_MODULATE})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
