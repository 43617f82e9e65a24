// A display reset in place, ChangeDisplayMode (1920, 1080, 1), on the engine
// started full screen at that size with its buffers, beside a memset of the
// bytes the reset makes anew (back buffer and depth buffer) timed in the same
// iterations; "ratio" is reset time / memset time (goal: 3).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d8testhooks.h>

#include "BenchClock.h"
#include "BenchEngine.h"
#include "Dispx8.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// Bytes per pixel of a back-buffer or depth format the device makes.
size_t FormatBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_D16: return 2;
    default: return 4;
  }
}

void BM_ResetDisplay(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (chdir(ORVALE_GAME_DIR) != 0) {
    state.SkipWithError("the bundled game folder is not built");
    return;
  }
  PrepareFullScreenEngine(WIDTH, HEIGHT);
  bool started;
  {
    CQuietStdout quiet;
    started = EngineInit(nullptr, nullptr);
  }
  if (!started || !g_Display || static_cast<int>(g_Display->m_Width) != WIDTH) {
    state.SkipWithError("no 1920 x 1080 display");
  } else {
    const size_t pixels = static_cast<size_t>(WIDTH) * HEIGHT;
    const size_t bytes = pixels * FormatBytes(g_Display->m_Params.BackBufferFormat) +
                         (g_Display->m_Params.EnableAutoDepthStencil
                              ? pixels * FormatBytes(g_Display->m_Params.AutoDepthStencilFormat)
                              : 0);
    std::vector<char> target(bytes);
    double resetSeconds = 0, setSeconds = 0;
    bool failed = false;
    {
      CQuietStdout quiet;
      for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        failed |= !ChangeDisplayMode(WIDTH, HEIGHT, 1);
        const double reset = Seconds(start);
        start = std::chrono::steady_clock::now();
        std::memset(target.data(), static_cast<int>(state.iterations() & 0x7F), bytes);
        benchmark::ClobberMemory();
        setSeconds += Seconds(start);
        resetSeconds += reset;
        state.SetIterationTime(reset);
      }
    }
    benchmark::DoNotOptimize(target.data());
    if (failed) state.SkipWithError("a reset failed");
    const double n = static_cast<double>(state.iterations());
    state.counters["memset_ms"] = setSeconds / n * 1000.0;
    state.counters["ratio"] = setSeconds > 0 ? resetSeconds / setSeconds : 0.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  }
  while (g_DeviceList) delete g_DeviceList;
  DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
}

BENCHMARK(BM_ResetDisplay)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
