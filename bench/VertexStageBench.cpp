// A 1920 x 1080 2D frame through the device: 240 textured quads tiling the
// target with alpha blending, drawn as the engine's 2D batch draws them on
// the transform path (XYZ | NORMAL | TEX1, an orthographic projection, the
// unlit white material) and, in the same iterations, the same quads
// pretransformed (XYZRHW | DIFFUSE | TEX1). "ratio" is the transform path's
// time over the pretransformed one's (goal: 1.1). "allocations" counts the
// heap allocations of a transform-path frame after the first, beside
// "pretransformed_allocations": the vertex stage adds none (its scratch is
// the device's, kept from draw to draw); what both show is the stages'
// per-draw preparation.
#include <benchmark/benchmark.h>

#include <d3d8.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "BenchClock.h"
#include "BenchDevice.h"

namespace {
std::atomic<long> g_Allocations{0};
}  // namespace

// Every allocation of the program counts, the benchmark's own included; the
// frames are counted alone.
void* operator new(std::size_t size) {
  ++g_Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The pair replaces the library's own, so free matches the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr UINT WIDTH = 1920, HEIGHT = 1080;
constexpr int TILE = 96;
constexpr int COLUMNS = WIDTH / TILE, ROWS = (HEIGHT + TILE - 1) / TILE;  // 20 x 12

struct SMeshVertex {
  float m_X, m_Y, m_Z, m_Nx, m_Ny, m_Nz, m_U, m_V;
};
struct STlVertex {
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Colour;
  float m_U, m_V;
};

template <typename T>
IDirect3DVertexBuffer8* Buffer(IDirect3DDevice8* device, const std::vector<T>& v) {
  IDirect3DVertexBuffer8* buffer = nullptr;
  const UINT bytes = static_cast<UINT>(v.size() * sizeof(T));
  if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer))) return nullptr;
  BYTE* data = nullptr;
  buffer->Lock(0, 0, &data, 0);
  std::memcpy(data, v.data(), bytes);
  buffer->Unlock();
  return buffer;
}

void BM_TwoDimensionalFrame(benchmark::State& state) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* device = CreateBenchDevice(d3d, WIDTH, HEIGHT);
  if (!device) {
    state.SkipWithError("no device");
    if (d3d) d3d->Release();
    return;
  }
  IDirect3DTexture8* texture = nullptr;
  device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
          0x80000000u | static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 4) << 8;
  texture->UnlockRect(0);

  std::vector<SMeshVertex> mesh;
  std::vector<STlVertex> tl;
  std::vector<std::uint16_t> indices;
  for (int r = 0; r < ROWS; ++r)
    for (int c = 0; c < COLUMNS; ++c) {
      const float x1 = static_cast<float>(c * TILE), y1 = static_cast<float>(r * TILE);
      const float xs[4] = {x1, x1 + TILE, x1, x1 + TILE}, ys[4] = {y1, y1, y1 + TILE, y1 + TILE};
      const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
      const std::uint16_t base = static_cast<std::uint16_t>(mesh.size());
      for (int k = 0; k < 4; ++k) {
        mesh.push_back({xs[k], ys[k], 0.5f, 0, 0, -1, us[k], vs[k]});
        tl.push_back({xs[k], ys[k], 0.5f, 1.0f, 0xFFFFFFFFu, us[k], vs[k]});
      }
      for (int k : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<std::uint16_t>(base + k));
    }
  IDirect3DVertexBuffer8* meshBuffer = Buffer(device, mesh);
  IDirect3DVertexBuffer8* tlBuffer = Buffer(device, tl);
  IDirect3DIndexBuffer8* indexBuffer = nullptr;
  device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer);
  BYTE* data = nullptr;
  indexBuffer->Lock(0, 0, &data, 0);
  std::memcpy(data, indices.data(), indices.size() * 2);
  indexBuffer->Unlock();
  device->SetIndices(indexBuffer, 0);

  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  D3DMATERIAL8 material{};
  material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  D3DMATRIX ortho{};
  ortho.m[0][0] = 2.0f / WIDTH;
  ortho.m[1][1] = -2.0f / HEIGHT;
  ortho.m[2][2] = 1.0f;
  ortho.m[3][0] = -1.0f;
  ortho.m[3][1] = 1.0f;
  ortho.m[3][3] = 1.0f;
  device->SetTransform(D3DTS_PROJECTION, &ortho);

  const UINT quads = static_cast<UINT>(COLUMNS * ROWS);
  auto frame = [&](bool transformed) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, transformed ? TRUE : FALSE);
    device->SetVertexShader(transformed ? D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
                                        : D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetStreamSource(0, transformed ? meshBuffer : tlBuffer,
                            transformed ? sizeof(SMeshVertex) : sizeof(STlVertex));
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4 * quads, 0, 2 * quads);
    device->EndScene();
  };
  double transformSeconds = 0, pretransformedSeconds = 0;
  frame(true);  // the scratch grows to the frame once
  long allocations = 0, pretransformedAllocations = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const long before = g_Allocations.load();
    frame(true);
    allocations += g_Allocations.load() - before;
    const double t = Seconds(start);
    const long between = g_Allocations.load();
    start = std::chrono::steady_clock::now();
    frame(false);
    pretransformedSeconds += Seconds(start);
    pretransformedAllocations += g_Allocations.load() - between;
    transformSeconds += t;
    state.SetIterationTime(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pretransformed_ms"] = pretransformedSeconds / n * 1000.0;
  state.counters["ratio"] = pretransformedSeconds > 0 ? transformSeconds / pretransformedSeconds : 0.0;
  state.counters["allocations"] = static_cast<double>(allocations) / n;
  state.counters["pretransformed_allocations"] = static_cast<double>(pretransformedAllocations) / n;
  device->SetStreamSource(0, nullptr, 0);
  device->SetIndices(nullptr, 0);
  device->SetTexture(0, nullptr);
  indexBuffer->Release();
  meshBuffer->Release();
  tlBuffer->Release();
  texture->Release();
  device->Release();
  d3d->Release();
}

BENCHMARK(BM_TwoDimensionalFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
