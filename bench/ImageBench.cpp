// The image functions' costs beside a memcpy timed in the same iterations:
// the box mip chain of a 1024 x 1024 X8R8G8B8 texture (each level from the
// one above, as the bitmaps fill theirs) against a copy of level 0's bytes,
// "ratio" = mips / memcpy (goal: 3); and a 1024 x 1024 24-bit BMP decoded
// and converted into an X8R8G8B8 texture, against a copy of the pixels made.
#include <d3d8.h>
#include <d3dx8.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchDevice.h"

namespace {

constexpr UINT SIZE = 1024;

struct SDevice {
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  SDevice() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    m_Device = CreateBenchDevice(m_D3D, 64, 64);
  }
  ~SDevice() {
    if (m_Device) m_Device->Release();
    if (m_D3D) m_D3D->Release();
  }
};

// The image functions beside a memcpy of the same bytes.
template <typename F>
void Compare(benchmark::State& state, std::size_t bytes, F work) {
  TimeBesideMemcpy(state, bytes, "the image function failed", "memcpy_ms", 1000.0, work);
}

void BM_BoxMips(benchmark::State& state) {
  SDevice d;
  IDirect3DTexture8* texture = nullptr;
  if (!d.m_Device ||
      FAILED(D3DXCreateTexture(d.m_Device, SIZE, SIZE, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture))) {
    state.SkipWithError("no texture");
    return;
  }
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  for (UINT y = 0; y < SIZE; ++y)
    for (UINT x = 0; x < SIZE; ++x) {
      const std::uint32_t v = (y * 2654435761u) ^ (x * 40503u);
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &v, 4);
    }
  texture->UnlockRect(0);
  std::vector<IDirect3DSurface8*> levels(texture->GetLevelCount());
  for (UINT i = 0; i < levels.size(); ++i) texture->GetSurfaceLevel(i, &levels[i]);
  Compare(state, static_cast<std::size_t>(SIZE) * SIZE * 4, [&] {
    for (std::size_t i = 1; i < levels.size(); ++i)
      if (FAILED(D3DXLoadSurfaceFromSurface(levels[i], nullptr, nullptr, levels[i - 1], nullptr, nullptr,
                                            D3DX_FILTER_BOX, 0)))
        return false;
    return true;
  });
  for (IDirect3DSurface8* s : levels) s->Release();
  texture->Release();
}

std::string Bmp24(UINT width, UINT height) {
  const UINT row = (width * 3 + 3) & ~3u;
  std::string s(54 + static_cast<std::size_t>(row) * height, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
  };
  s[0] = 'B';
  s[1] = 'M';
  put32(2, static_cast<std::uint32_t>(s.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  s[26] = 1;
  s[28] = 24;
  for (std::size_t i = 54; i < s.size(); ++i) s[i] = static_cast<char>(i * 131u);
  return s;
}

void BM_BmpToTexture(benchmark::State& state) {
  SDevice d;
  if (!d.m_Device) {
    state.SkipWithError("no device");
    return;
  }
  const std::string file = Bmp24(SIZE, SIZE);
  Compare(state, static_cast<std::size_t>(SIZE) * SIZE * 4, [&] {
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(d.m_Device, file.data(), static_cast<UINT>(file.size()), 0, 0, 1, 0,
                                                   D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0,
                                                   nullptr, nullptr, &texture)))
      return false;
    texture->Release();
    return true;
  });
}

BENCHMARK(BM_BoxMips)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpToTexture)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
