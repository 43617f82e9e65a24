// The cost of one turn of the pump and of the messages that cross threads:
// PumpFrame with an empty queue and a few devices, and PostMessage from the
// audio side drained by the main thread.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "KelSystem.h"

namespace {

class CIdleDevice : public CKelBaseDevice {
 public:
  CIdleDevice() : CKelBaseDevice("Idle") {}
  int Update() override {
    ++m_Updates;
    return 1;
  }
  long m_Updates = 0;
};

LRESULT CALLBACK BenchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SystemWndProc(hwnd, msg, wParam, lParam);
}

HWND StartOnce() {
  static HWND s_Window = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    static SInitSystemParams params("Orvale Bench", SW_SHOWNORMAL, "OV_ICO", 0, 0, 320, 240, BenchProc, 0xCF0000, 0);
    SAppInfo app;
    InitSystem(&app, &params);
    for (int i = 0; i < 6; ++i) AddDevice(new CIdleDevice);
    return g_MainWindow;
  }();
  return s_Window;
}

void BM_PumpFrameIdle(benchmark::State& state) {
  StartOnce();
  for (auto _ : state) benchmark::DoNotOptimize(PumpFrame(1, 1));
}
BENCHMARK(BM_PumpFrameIdle);

void BM_PostAndDrain(benchmark::State& state) {
  HWND hwnd = StartOnce();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) PostMessageA(hwnd, 0x8001, 0, i);
    PumpMessages();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PostAndDrain)->Arg(1)->Arg(64);

}  // namespace
