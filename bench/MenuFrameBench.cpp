// A frame with the bundled Controls menu open, the engine started at
// 1920 x 1080 on the built game folder: the menus' own work (their update
// and RenderMenus, up to the batch they queue, in a frame whose device draws
// into one pixel) and the whole frame (scene, render loop, overlay pass with
// every batch drawn), each beside a memset of the back buffer timed in the
// same iterations. "menus_ratio" = menus /
// memset (goal: 1), "frame_ratio" = frame / memset (goal: 4), on the
// transform and the software path.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "BenchClock.h"
#include "BenchEngine.h"
#include "Dispx8.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelSystem.h"
#include "MenuLanguage.h"
#include "MenuManager.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"
#include "RenderFrame.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

double s_MenuSeconds = 0.0;  // the menus' own work in the frame being drawn
bool s_OwnWorkOnly = false;  // the device draws into one pixel while the menus run

// The overlay pass of a frame with menus open, as the game's render callback
// makes it: the menus update (once a game step; one step a frame here) and draw.
// For their own work alone the device's viewport is one pixel meanwhile, so
// the batches they flush on the way cost the device next to nothing; the
// batch left queued is drawn after, as always.
void DrawMenus() {
  IDirect3DDevice8* device = g_Display->m_Device;
  D3DVIEWPORT8 whole{};
  if (s_OwnWorkOnly) {
    device->GetViewport(&whole);
    D3DVIEWPORT8 pixel = whole;
    pixel.Width = pixel.Height = 1;
    device->SetViewport(&pixel);
  }
  const auto start = std::chrono::steady_clock::now();
  if (g_MenuManager) g_MenuState = g_MenuManager->Update(0);
  RenderMenus();
  s_MenuSeconds = Seconds(start);
  if (s_OwnWorkOnly) device->SetViewport(&whole);
}

bool StartEngine(const char* tnl) {
  PrepareFullScreenEngine(WIDTH, HEIGHT);
  g_MainIni->SetNumber("3dEngine", "T&L", std::atoi(tnl));
  // As the game's settings say: texture names are paths from the game folder,
  // the engine's shaders and the menus' from the first Pak.
  g_MainIni->SetString("Path", "Textures", "");
  g_MainIni->SetString("Path", "Shader01", "Scripts\\Engine.Shader");
  g_MainIni->SetString("Path", "Shader02", "Scripts\\Menu.Shader");
  CQuietStdout quiet;
  OpenPak("Data\\Pak01.Pak", 0, 1);
  // The defaults below the main ini: the bindings the controls menu shows.
  g_MainIni->m_Parent = new CKelIni("Scripts\\GameSys.Ini");
  if (!EngineInit(nullptr, nullptr) || !g_Display || static_cast<int>(g_Display->m_Width) != WIDTH) return false;
  if ((g_EngineFlags & ENGINE_HW_TNL) && !CreateStaticMeshBuffers()) return false;
  g_DisplayReady = 1;
  return true;
}

void BM_ControlsMenuFrame(benchmark::State& state, const char* tnl) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (chdir(ORVALE_GAME_DIR) != 0) {
    state.SkipWithError("the bundled game folder is not built");
    return;
  }
  CKelIni* defaults = nullptr;
  CMenuManager* manager = nullptr;
  if (!StartEngine(tnl)) {
    state.SkipWithError("no 1920 x 1080 engine");
  } else {
    defaults = g_MainIni->m_Parent;
    {
      CQuietStdout quiet;
      manager = new CMenuManager();
      g_MenuManager = manager;
      LoadLanguage("Menu", "English", 1);
      manager->Init("Menu", "None");
      g_MenuState = OpenMenu(FindMenu("Controls"), 6) ? 1 : -1;
    }
    if (g_MenuState != 1) {
      state.SkipWithError("the Controls menu does not open");
    } else {
      CFrameBesideMemset timer(state, static_cast<size_t>(WIDTH) * HEIGHT * 4);
      void (*hook)() = Draw2DHook;
      Draw2DHook = DrawMenus;
      double menuSeconds = 0;
      auto renderFrame = [] {
        g_Display->m_Device->BeginScene();
        // As the framework's frame: no 3D scene under menus that cover the screen.
        RenderFrame(1.0, !(g_MenuState > 0 && g_MenuCovers));
        g_Display->m_Device->EndScene();
      };
      {
        CQuietStdout quiet;
        renderFrame();  // the first frame lays out and loads what the later ones reuse
        for (auto _ : state) {
          s_OwnWorkOnly = true;
          renderFrame();
          menuSeconds += s_MenuSeconds;
          s_OwnWorkOnly = false;
          timer.Time(renderFrame);
        }
      }
      Draw2DHook = hook;
      timer.Report("frame_ratio");
      const double n = static_cast<double>(state.iterations());
      const double setSeconds = timer.SetSeconds();
      state.counters["menus_ms"] = n > 0 ? menuSeconds / n * 1000.0 : 0.0;
      state.counters["menus_ratio"] = setSeconds > 0 ? menuSeconds / setSeconds : 0.0;
      state.counters["menus_limit"] = 1.0;
      state.counters["frame_limit"] = 4.0;
    }
  }
  CQuietStdout quiet;
  if (manager) {
    OpenMenu(nullptr, 0);
    manager->Release();
    delete manager;
    g_MenuManager = nullptr;
  }
  g_MenuState = -1;
  while (g_DeviceList) delete g_DeviceList;
  delete defaults;
  CloseAllPaks();
  DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
}

BENCHMARK_CAPTURE(BM_ControlsMenuFrame, Transform, "1")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ControlsMenuFrame, Software, "0")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
