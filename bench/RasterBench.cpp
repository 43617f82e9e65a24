// The rasterizer through DrawPrimitive on a 1920 x 1080 X8R8G8B8 back buffer,
// each case beside a memset of the same bytes timed in the same iterations;
// "ratio" is draw time / memset time and "limit" the goal it is held to:
// flat opaque quads 1.5, point-sampled textured and blended 3, bilinear and
// blended 6, 2000 blended glyph quads of 32 x 32 8 (of the covered bytes).
#include <d3d8.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchClock.h"
#include "BenchDevice.h"

namespace {

// Measures triangle-list draws of pre-transformed quads through the Direct3D 8 interface. BM_Draw
// builds the case's quads with AddQuad, copies them into a vertex buffer and sets the render
// states once, so the timed part holds just the scene calls and the draw. Each iteration then
// times a memset over as many bytes as the quads cover, and both totals go to ReportBaselineRatio.
// Timing the two side by side exposes them to the same machine load.
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int GLYPHS = 2000;
constexpr int GLYPH_SIZE = 32;

// The field order and the 28-byte size must match FVF: four position floats, the diffuse colour,
// then one texture coordinate pair. The device reads the buffer by that code and stride, so a
// field added here needs a change there.
struct SVertex {
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Color;
  float m_U, m_V;
};
constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

enum ECase { FLAT, POINT_BLEND, LINEAR_BLEND, GLYPHS_BLEND };

// Two triangles, a-b-d and b-e-d, share the diagonal from top right to bottom left. Both run
// clockwise on screen, and Z 0 with RHW 1 leaves the coordinates as plain pixels.
void AddQuad(std::vector<SVertex>* v, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
             D3DCOLOR c) {
  const SVertex a = {x1, y1, 0, 1, c, u1, v1}, b = {x2, y1, 0, 1, c, u2, v1};
  const SVertex d = {x1, y2, 0, 1, c, u1, v2}, e = {x2, y2, 0, 1, c, u2, v2};
  v->insert(v->end(), {a, b, d, b, e, d});
}

// The limit is only reported as a counter; a run that exceeds it still completes normally.
void BM_Draw(benchmark::State& state, ECase which, double limit) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* device = CreateBenchDevice(d3d, WIDTH, HEIGHT);
  if (!device) {
    state.SkipWithError("no device");
    if (d3d) d3d->Release();
    return;
  }
  // A 256 x 256 texture of varied texels with varied alpha.
  IDirect3DTexture8* texture = nullptr;
  device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
  D3DLOCKED_RECT locked;
  // Rows are stepped by the returned pitch, divided by 4 because the texels are indexed as DWORDs;
  // it need not equal 256 texels.
  texture->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      static_cast<DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] =
          (static_cast<DWORD>((x * 7 + y * 3) & 0xFF) << 24) | static_cast<DWORD>(x * 0x10101 + y * 0x01);
  texture->UnlockRect(0);

  std::vector<SVertex> v;
  std::size_t covered = static_cast<std::size_t>(WIDTH) * HEIGHT * 4;
  if (which == FLAT) {
    // Eight bands of one colour, as a 2D fill of the screen draws.
    for (int band = 0; band < 8; ++band)
      AddQuad(&v, 0, band * HEIGHT / 8.0f, WIDTH, (band + 1) * HEIGHT / 8.0f, 0, 0, 0, 0, 0xFF336699);
  } else if (which == GLYPHS_BLEND) {
    // The grid has 1920 / 32 = 60 columns and 1080 / 32 = 33 rows, 1980 cells in all. Glyph 1980
    // gives row 33 % 33 = 0, so the last 20 glyphs blend over the first 20.
    for (int i = 0; i < GLYPHS; ++i) {
      const float x = static_cast<float>((i % (WIDTH / GLYPH_SIZE)) * GLYPH_SIZE);
      const float y = static_cast<float>((i / (WIDTH / GLYPH_SIZE)) % (HEIGHT / GLYPH_SIZE) * GLYPH_SIZE);
      // The texture serves as 8 x 8 cells of 32 texels, so a glyph maps one texel to one pixel.
      // Glyph 10 takes column 2, row 1: u = 0.25, t = 0.125.
      const float u = static_cast<float>(i % 8) / 8.0f, t = static_cast<float>(i / 8 % 8) / 8.0f;
      AddQuad(&v, x, y, x + GLYPH_SIZE, y + GLYPH_SIZE, u, t, u + 0.125f, t + 0.125f, 0xFFFFFFFF);
    }
    // Overlapping glyphs count twice, as they are drawn twice: 2000 * 32 * 32 * 4 = 8,192,000
    // bytes.
    covered = static_cast<std::size_t>(GLYPHS) * GLYPH_SIZE * GLYPH_SIZE * 4;
  } else {
    // Coordinates up to 4 and 3 repeat the texture, spreading 1024 x 768 texels over the screen,
    // so it is magnified.
    AddQuad(&v, 0, 0, WIDTH, HEIGHT, 0, 0, 4, 3, 0xFFFFFFFF);
  }
  IDirect3DVertexBuffer8* buffer = nullptr;
  device->CreateVertexBuffer(static_cast<UINT>(v.size() * sizeof(SVertex)), 0, FVF, D3DPOOL_MANAGED, &buffer);
  BYTE* data = nullptr;
  buffer->Lock(0, 0, &data, 0);
  std::memcpy(data, v.data(), v.size() * sizeof(SVertex));
  buffer->Unlock();
  device->SetVertexShader(FVF);
  device->SetStreamSource(0, buffer, sizeof(SVertex));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The flat case binds no texture, so both colour and alpha must come from the diffuse value
  // alone; blending is left at its default, off.
  if (which == FLAT) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  } else {
    device->SetTexture(0, texture);
    const DWORD filter = which == LINEAR_BLEND ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  const UINT triangles = static_cast<UINT>(v.size() / 3);
  std::vector<std::uint8_t> target(covered);
  double drawSeconds = 0, setSeconds = 0;
  int fill = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
    device->EndScene();
    const double draw = Seconds(start);
    start = std::chrono::steady_clock::now();
    // The fill value changes each turn, and the clobber after it keeps the compiler from dropping
    // writes that nobody reads.
    std::memset(target.data(), ++fill, target.size());
    benchmark::ClobberMemory();
    setSeconds += Seconds(start);
    drawSeconds += draw;
    // Only the draw is handed over as iteration time, which is why the registrations below need
    // UseManualTime.
    state.SetIterationTime(draw);
  }
  benchmark::DoNotOptimize(target.data());
  ReportBaselineRatio(state, drawSeconds, setSeconds, "memset_ms");
  state.counters["limit"] = limit;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(covered));
  // The device holds references to what is bound, so both are unbound before their own references
  // are released.
  device->SetStreamSource(0, nullptr, 0);
  device->SetTexture(0, nullptr);
  buffer->Release();
  texture->Release();
  device->Release();
  d3d->Release();
}

BENCHMARK_CAPTURE(BM_Draw, FlatOpaqueQuads, FLAT, 1.5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Draw, PointTexturedBlended, POINT_BLEND, 3.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Draw, BilinearBlended, LINEAR_BLEND, 6.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Draw, Glyphs32, GLYPHS_BLEND, 8.0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
