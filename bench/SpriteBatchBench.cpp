// A menu-like 2D frame on the engine started at 1920 x 1080 on the bundled
// game folder: the full-screen intro picture, 10 framed rectangles, 600
// glyphs in 4 engine fonts and one shadowed line, drawn through the render
// loop's overlay pass, beside a memset of the bytes those items cover timed
// in the same iterations. "ratio" = frame / memset (goal: 3.5 on either
// path); the software path (run second) also reports "vs_transform", its
// frame time over the transform path's (goal: 1.15); "allocs_per_frame"
// counts the C++ allocations of a frame (goal: 0).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <d3d8testhooks.h>

#include "BenchClock.h"
#include "CountedNew.h"
#include "BenchEngine.h"
#include "Dispx8.h"
#include "KelFontEx.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"
#include "SpriteBatch.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr float SCALE_X = WIDTH / 640.0f, SCALE_Y = HEIGHT / 480.0f;
constexpr int NUM_FONTS = 4;
constexpr int LINES_PER_FONT = 5;
constexpr int NUM_RECTS = 10;
constexpr char k_Line[] = "Options  Sound  Controls  Play";  // 30 glyphs a line
constexpr char k_ShadowLine[] = "Press a key to go on with the game now";
static_assert(sizeof k_Line - 1 == 30, "600 glyphs: 4 fonts x 5 lines x 30");

struct SMenu {
  SShader* m_Picture = nullptr;
  SShader* m_Frame = nullptr;
  CKelFontEx* m_Fonts[NUM_FONTS] = {};
  CKelFontEx* m_ShadowFont = nullptr;
};
SMenu s_Menu;

void DrawMenuFrame() {
  DrawScreenRect(s_Menu.m_Picture, 0.0f, 0xFFFFFFFF, 0, 0, 640, 480);
  for (int i = 0; i < NUM_RECTS; ++i) {
    const float y = 20.0f + static_cast<float>(i) * 44.0f;
    AddRoundedRect2D(s_Menu.m_Frame, 0.0f, 0xC0FFFFFF, 1.0f, 40, y, 600, y + 36);
  }
  CDispX8& d = *g_Display;
  for (int f = 0; f < NUM_FONTS; ++f) {
    d.m_CurrentFont = s_Menu.m_Fonts[f];
    for (int line = 0; line < LINES_PER_FONT; ++line) {
      d.m_TextX = 50.0f + static_cast<float>(f) * 10.0f;
      d.m_TextY = 24.0f + static_cast<float>(f * LINES_PER_FONT + line) * 22.0f;
      d.PrintText("%s", k_Line);
    }
  }
  d.m_CurrentFont = s_Menu.m_ShadowFont;
  d.m_TextX = 60;
  d.m_TextY = 450;
  d.PrintText("%s", k_ShadowLine);
  d.m_CurrentFont = nullptr;
}

// The pixels a text's glyph quads cover at the bench's scale.
double TextPixels(const CKelFontEx& font, const char* text) {
  double pixels = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const GlyphInfo& g = font.m_Glyphs[*p];
    pixels += (g.m_Width * font.m_CellWidth / 16.0) * SCALE_X * (g.m_Height * font.m_CellHeight / 16.0) * SCALE_Y;
  }
  return pixels;
}

double s_TransformFrameSeconds = 0.0;  // an iteration of the transform path, for the software path's comparison

bool StartEngine(const char* tnl) {
  PrepareFullScreenEngine(WIDTH, HEIGHT);
  g_MainIni->SetNumber("3dEngine", "T&L", std::atoi(tnl));
  // As the game's settings say: texture names are paths from the game folder.
  g_MainIni->SetString("Path", "Textures", "");
  CQuietStdout quiet;
  OpenPak("Data\\Pak01.Pak", 0, 1);  // the engine's shader scripts, as the game opens them
  if (!EngineInit(nullptr, nullptr) || !g_Display || static_cast<int>(g_Display->m_Width) != WIDTH) return false;
  if ((g_EngineFlags & ENGINE_HW_TNL) && !CreateStaticMeshBuffers()) return false;
  g_DisplayReady = 1;
  return true;
}

// The menu's shaders and fonts; the pixels its items cover.
double SetUpMenu() {
  s_Menu.m_Picture = GetShader("Menu/Intro", SHADER_USED_IN_2D, 1);
  s_Menu.m_Frame = GetShader("Circle", SHADER_USED_IN_2D, 1);
  static const float k_Cells[NUM_FONTS] = {16, 20, 24, 28};
  double pixels = static_cast<double>(WIDTH) * HEIGHT;
  pixels += NUM_RECTS * 560.0 * SCALE_X * 36.0 * SCALE_Y;
  for (int f = 0; f < NUM_FONTS; ++f) {
    CKelFontEx* font = new CKelFontEx("HugeChars", 0);
    font->m_CellWidth = font->m_CellHeight = k_Cells[f];
    font->m_TextColor = 0xFFFFFFFF - 0x202020u * static_cast<DWORD>(f);
    s_Menu.m_Fonts[f] = font;
    pixels += LINES_PER_FONT * TextPixels(*font, k_Line);
  }
  s_Menu.m_ShadowFont = new CKelFontEx("HugeChars", 0);
  s_Menu.m_ShadowFont->m_CellWidth = s_Menu.m_ShadowFont->m_CellHeight = 20;
  s_Menu.m_ShadowFont->m_Shadow = 0.1f;
  pixels += 2 * TextPixels(*s_Menu.m_ShadowFont, k_ShadowLine);
  return pixels;
}

void BM_MenuFrame(benchmark::State& state, const char* tnl, bool software) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (chdir(ORVALE_GAME_DIR) != 0) {
    state.SkipWithError("the bundled game folder is not built");
    return;
  }
  if (!StartEngine(tnl)) {
    state.SkipWithError("no 1920 x 1080 engine");
  } else {
    double pixels;
    {
      CQuietStdout quiet;
      pixels = SetUpMenu();
    }
    const size_t bytes = static_cast<size_t>(pixels) * 4;
    CFrameBesideMemset timer(state, bytes);

    void (*hook)() = Draw2DHook;
    Draw2DHook = DrawMenuFrame;
    long allocations = 0;
    auto renderFrame = [] {
      g_Display->m_Device->BeginScene();
      RenderFrame(1.0, 1);
      g_Display->m_Device->EndScene();
    };
    {
      CQuietStdout quiet;
      renderFrame();  // the first frame loads and compiles what the later ones reuse
      for (auto _ : state) {
        const long before = countednew::Allocations();
        timer.Time(renderFrame);
        allocations += countednew::Allocations() - before;
      }
    }
    Draw2DHook = hook;
    timer.Report("ratio");
    const double n = static_cast<double>(state.iterations());
    const double frameSeconds = timer.FrameSeconds();
    state.counters["limit"] = 3.5;
    state.counters["allocs_per_frame"] = n > 0 ? static_cast<double>(allocations) / n : 0.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    if (!software) {
      s_TransformFrameSeconds = n > 0 ? frameSeconds / n : 0.0;
    } else if (s_TransformFrameSeconds > 0 && n > 0) {
      state.counters["vs_transform"] = frameSeconds / n / s_TransformFrameSeconds;
      state.counters["vs_limit"] = 1.15;
    }
    for (CKelFontEx*& font : s_Menu.m_Fonts) {
      delete font;
      font = nullptr;
    }
    delete s_Menu.m_ShadowFont;
    s_Menu.m_ShadowFont = nullptr;
    ReleaseShader(s_Menu.m_Picture);
    ReleaseShader(s_Menu.m_Frame);
  }
  CQuietStdout quiet;
  while (g_DeviceList) delete g_DeviceList;
  CloseAllPaks();
  DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
}

// The transform path first: the software path compares itself with it.
BENCHMARK_CAPTURE(BM_MenuFrame, Transform, "1", false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MenuFrame, Software, "0", true)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
