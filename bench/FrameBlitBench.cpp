// The blit of a 320 x 200 machine page into a 1920 x 1080 surface (scale 5,
// black bands on every side), beside a memcpy of the same output bytes timed
// in the same iterations; "ratio" is blit time / memcpy time (goal: 1.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchClock.h"
#include "FrameBlit.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int PAGE_WIDTH = 320;
constexpr int PAGE_HEIGHT = 200;

void BM_BlitPage(benchmark::State& state, int bytesPerPixel) {
  std::vector<BYTE> page(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<BYTE>(i * 7 + i / PAGE_WIDTH);
  DWORD palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = 0x010101u * static_cast<DWORD>(i);  // 16 bits use the low halves
  const int pitch = WIDTH * bytesPerPixel;
  const size_t bytes = static_cast<size_t>(pitch) * HEIGHT;
  std::vector<BYTE> surface(bytes, 1);
  WORD palette16[256];
  for (int i = 0; i < 256; ++i) palette16[i] = static_cast<WORD>(palette[i]);
  const void* table = bytesPerPixel == 4 ? static_cast<const void*>(palette) : palette16;

  TimeBesideMemcpy(state, bytes, "", "memcpy_ms", 1000.0, [&] {
    BlitPage(page.data(), PAGE_WIDTH, PAGE_HEIGHT, table, surface.data(), pitch, WIDTH, HEIGHT, bytesPerPixel);
    return true;
  });
  benchmark::DoNotOptimize(surface.data());
}

BENCHMARK_CAPTURE(BM_BlitPage, X8R8G8B8, 4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlitPage, R5G6B5, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
