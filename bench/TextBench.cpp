// The display's bitmap text: 2000 glyph quads of 32 x 32 pixels printed into
// a 1920 x 1080 X8R8G8B8 back buffer (25 texts of 80 glyphs, one draw each,
// blended), beside a memset of the covered bytes timed in the same
// iterations; "ratio" is text time / memset time (goal: 8).
#include <benchmark/benchmark.h>

#include <d3d8testhooks.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Dispx8.h"
#include "ImageX8.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int GLYPHS = 2000;
constexpr int GLYPH_PIXELS = 32;

void BM_PrintGlyphs(benchmark::State& state) {
  PlatD3DResetTestHooks();
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  hooks.m_NumModes = 1;
  hooks.m_Modes[0] = {WIDTH, HEIGHT, 60, D3DFMT_X8R8G8B8};
  CDispX8 display(0);
  if (display.CreateDevice(WIDTH, HEIGHT, 32, DISP_ONE_BACKBUFFER, 0, 0, -1) != DISPSTATUS_OK) {
    state.SkipWithError("no display");
    return;
  }
  // A page of solid glyphs, half of each cell's pixels translucent.
  CKelFont2D font(&display, nullptr, 0xFFFFFFFF, 0);
  IDirect3DTexture8* page = nullptr;
  display.m_Device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &page);
  D3DLOCKED_RECT locked{};
  page->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      static_cast<std::uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] = (x + y) % 2 ? 0xFFFFFFFFu : 0x80FFFFFFu;
  page->UnlockRect(0);
  font.m_Texture = page;
  font.m_Width = font.m_Height = 512.0f;
  font.m_Format = D3DFMT_A8R8G8B8;
  font.m_BytesPerPixel = 4;
  font.BuildGlyphTable(&font);
  // Cells of 32 x 32 pixels on this screen, no wrap, no spacing.
  font.m_CellWidth = GLYPH_PIXELS / display.m_ScaleX;
  font.m_CellHeight = GLYPH_PIXELS / display.m_ScaleY;
  font.m_LineHeight = font.m_CellHeight;
  font.m_Spacing = 0.0f;
  font.m_Flags = 0;
  display.m_CurrentFont = &font;
  // Two lines of 40: all of each text on the screen.
  const std::string text = std::string(CDispX8::MAX_TEXT_GLYPHS / 2, 'x') + "\n" +
                           std::string(CDispX8::MAX_TEXT_GLYPHS / 2, 'x');
  const size_t bytes = static_cast<size_t>(GLYPHS) * GLYPH_PIXELS * GLYPH_PIXELS * 4;
  std::vector<std::uint8_t> target(bytes);

  double textSeconds = 0, setSeconds = 0;
  for (auto _ : state) {
    display.m_Device->BeginScene();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < GLYPHS / CDispX8::MAX_TEXT_GLYPHS; ++i) {
      display.m_TextX = 0;
      display.m_TextY = static_cast<float>(i % 16) * 2 * font.m_LineHeight;
      display.PrintText("%s", text.c_str());
    }
    benchmark::ClobberMemory();
    const double printed = Seconds(start);
    display.m_Device->EndScene();
    start = std::chrono::steady_clock::now();
    std::memset(target.data(), static_cast<int>(state.iterations() & 0xFF), bytes);
    benchmark::ClobberMemory();
    setSeconds += Seconds(start);
    textSeconds += printed;
    state.SetIterationTime(printed);
  }
  benchmark::DoNotOptimize(target.data());
  ReportBaselineRatio(state, textSeconds, setSeconds, "memset_ms");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  display.m_CurrentFont = nullptr;
  PlatD3DResetTestHooks();
}

BENCHMARK(BM_PrintGlyphs)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
