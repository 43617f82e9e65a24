// Present's cost: converting a 1920x1080 back buffer into the window's
// 32-bit surface, beside a plain copy of the same bytes.
#include "SoftRaster.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Times the conversion of a finished frame to 32-bit window pixels at three levels: the bare
// RasterConvertToXrgb call, the same call with scaling, and a device's whole Present. BM_Present
// and BM_Memcpy are registered in pairs, so a format's conversion is reported next to a copy of
// its source bytes. Buffers, windows and devices are set up outside the timed loops. Byte rates
// count the window's 4 bytes a pixel, which lets 16-bit and 32-bit results be compared frame for
// frame.
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

void BM_Present(benchmark::State& state, D3DFORMAT format) {
  const int bpp = RasterBytesPerPixel(format);
  std::vector<std::uint8_t> back(static_cast<std::size_t>(WIDTH) * HEIGHT * bpp);
  // 131 is odd, so the low byte runs through all 256 values before it repeats and the conversion
  // meets varied pixels instead of one colour.
  for (std::size_t i = 0; i < back.size(); ++i) back[i] = static_cast<std::uint8_t>(i * 131u);
  std::vector<std::uint32_t> window(static_cast<std::size_t>(WIDTH) * HEIGHT);
  const SRasterTarget source = {back.data(), WIDTH * bpp, format, WIDTH, HEIGHT};
  for (auto _ : state) {
    RasterConvertToXrgb(source, window.data(), WIDTH * 4, WIDTH, HEIGHT);
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT * 4);
}

void BM_Memcpy(benchmark::State& state, int bpp) {
  std::vector<std::uint8_t> from(static_cast<std::size_t>(WIDTH) * HEIGHT * bpp, 7);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  // With bpp 2 a turn copies 4,147,200 bytes but counts 8,294,400, the size of the window frame it
  // is compared with.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT * 4);
}

void BM_ScaledPresent(benchmark::State& state) {
  // Full screen: a 1280x720 back buffer scaled up to 1920x1080.
  std::vector<std::uint32_t> back(1280 * 720, 0x00336699);
  std::vector<std::uint32_t> window(static_cast<std::size_t>(WIDTH) * HEIGHT);
  const SRasterTarget source = {reinterpret_cast<std::uint8_t*>(back.data()), 1280 * 4, D3DFMT_X8R8G8B8, 1280, 720};
  for (auto _ : state) {
    RasterConvertToXrgb(source, window.data(), WIDTH * 4, WIDTH, HEIGHT);
    benchmark::DoNotOptimize(window.data());
  }
}

BENCHMARK_CAPTURE(BM_Present, X8R8G8B8, D3DFMT_X8R8G8B8);
BENCHMARK_CAPTURE(BM_Memcpy, X8R8G8B8_bytes, 4);
BENCHMARK_CAPTURE(BM_Present, R5G6B5, D3DFMT_R5G6B5);
BENCHMARK_CAPTURE(BM_Memcpy, R5G6B5_bytes, 2);
BENCHMARK(BM_ScaledPresent);

}  // namespace

// The whole Present of the device into a 1920x1080 window, on the dummy video
// driver (what the window system then does with the pixels is not counted).
#include <d3d8.h>
#include <winuser.h>

#include <cstdlib>

namespace {

void BM_DevicePresent(benchmark::State& state, D3DFORMAT format) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PresentBench";
  RegisterClassA(&wc);
  HWND window =
      CreateWindowExA(0, "PresentBench", "Present", WS_POPUP, 0, 0, WIDTH, HEIGHT, nullptr, nullptr, nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  // Null stands for a failed window as well as a failed device; either way the run is skipped and
  // the clean-up releases just what exists.
  IDirect3DDevice8* device = window ? CreateBenchDevice(d3d, WIDTH, HEIGHT, format, window) : nullptr;
  if (!device) {
    state.SkipWithError("no device");
  } else {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    for (auto _ : state) device->Present(nullptr, nullptr, nullptr, nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT * 4);
  }
  // Torn down in reverse order of creation: the device presents into the window, so the window
  // goes last.
  if (device) device->Release();
  if (d3d) d3d->Release();
  if (window) DestroyWindow(window);
}

BENCHMARK_CAPTURE(BM_DevicePresent, X8R8G8B8, D3DFMT_X8R8G8B8);
BENCHMARK_CAPTURE(BM_DevicePresent, R5G6B5, D3DFMT_R5G6B5);

}  // namespace
