// One full turn of the game as the main loop runs it: a machine frame of the
// bundled demo, the overlay pass that blits the frame into a 1920 x 1080 back
// buffer, and Present to the window (the dummy video driver), beside the
// turn's time budget at 30 steps a second. The bytes a turn must write are
// three frames: the overlay pass's clear of the back buffer, the blit's frame
// and Present's copy into the window; a memcpy of those three frames, timed
// in the same iterations, is the baseline, and "ratio" is turn / memcpy
// (goal: 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <d3d8testhooks.h>

#include "BenchClock.h"
#include "Dispx8.h"
#include "Game.h"
#include "GameVM.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "OvInterface.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr double STEPS_PER_SECOND = 30.0;

void BM_GameTurn(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (chdir(ORVALE_GAME_DIR) != 0) {
    state.SkipWithError("the bundled game folder is not built");
    return;
  }
  g_MainWindow = CreateWindowExA(0, "Orvale Bench", "Orvale Bench", 0xCF0000, 0, 0, WIDTH, HEIGHT, nullptr, nullptr,
                                 nullptr, nullptr);
  g_MainIni = new CKelIni("Orvale.Ini");
  // A full-screen mode of that size on the software device.
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  hooks.m_NumModes = 1;
  hooks.m_Modes[0] = {WIDTH, HEIGHT, 60, D3DFMT_X8R8G8B8};
  g_Display = new CDispX8(0);
  if (g_Display->CreateDevice(WIDTH, HEIGHT, 32, DISP_ONE_BACKBUFFER | DISP_LOCKABLE | DISP_SOFTWARE_VP, 0, 60, -1) !=
          0 ||
      static_cast<int>(g_Display->m_Width) != WIDTH) {
    state.SkipWithError("no 1920 x 1080 back buffer");
  } else {
    g_DisplayReady = 1;
    g_OvInterface = new COvInterfaceEx(320, 200, 16001);
    g_OvInterface->m_Machine->Restart(16001, 0);
    Draw2DHook = RenderCallback;
    IDirect3DDevice8* device = g_Display->m_Device;
    // The baseline's buffers stand where the turn's do: a source frame, the
    // back buffer (written twice) and the window (written from it).
    const size_t frame = static_cast<size_t>(WIDTH) * HEIGHT * 4;
    std::vector<char> source(frame, 1), back(frame, 2), window(frame, 3);
    double turnSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      g_OvInterface->RunFrame();
      device->BeginScene();
      RenderFrame(1.0, 1);
      device->EndScene();
      g_Display->Present();
      const double turn = Seconds(start);
      start = std::chrono::steady_clock::now();
      std::memcpy(back.data(), source.data(), frame);
      benchmark::ClobberMemory();
      std::memcpy(back.data(), source.data(), frame);
      benchmark::ClobberMemory();
      std::memcpy(window.data(), back.data(), frame);
      benchmark::ClobberMemory();
      copySeconds += Seconds(start);
      turnSeconds += turn;
      state.SetIterationTime(turn);
    }
    benchmark::DoNotOptimize(window.data());
    state.counters["budget_ms"] = 1000.0 / STEPS_PER_SECOND;
    state.counters["memcpy_ms"] = copySeconds / static_cast<double>(state.iterations()) * 1000.0;
    state.counters["ratio"] = copySeconds > 0 ? turnSeconds / copySeconds : 0.0;
    delete g_OvInterface;
    g_OvInterface = nullptr;
  }
  Draw2DHook = nullptr;
  delete g_Display;
  PlatD3DResetTestHooks();
  g_Display = nullptr;
  delete g_MainIni;
  g_MainIni = nullptr;
  DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
}

}  // namespace

BENCHMARK(BM_GameTurn)->UseManualTime()->Unit(benchmark::kMillisecond);
