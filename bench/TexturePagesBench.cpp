// A texture page load beside a memcpy timed in the same iterations: a
// 512 x 512 32-bit TGA, read from a Pak in the page cache (an archive is
// always read from its open file, whatever the open mode), found under its
// first extension and made into an A8R8G8B8 texture with its whole mip
// chain, then freed; against a copy of the texels made (512 x 512 x 4 bytes
// and a third more for the mips). "ratio" = load / memcpy (goal: 4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchClock.h"
#include "Dispx8.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "Mot3dInit.h"

namespace {

constexpr int SIDE = 512;
constexpr int MIP_LEVELS = 9;  // below level 0: the whole chain down to 1 x 1
constexpr std::size_t TEXEL_BYTES = static_cast<std::size_t>(SIDE) * SIDE * 4 * 4 / 3;

void PutLe(std::string& s, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s += static_cast<char>(v >> (8 * k));
}

// An uncompressed 32-bit TGA, top row first, of varied texels.
std::string Tga32() {
  std::string s;
  PutLe(s, 0, 2);
  s += '\x02';  // true colour, no colour map
  PutLe(s, 0, 4);
  s += '\0';
  PutLe(s, 0, 4);  // origin
  PutLe(s, SIDE, 2);
  PutLe(s, SIDE, 2);
  s += '\x20';  // 32 bits
  s += '\x28';  // 8 alpha bits, top origin
  for (std::uint32_t y = 0; y < SIDE; ++y)
    for (std::uint32_t x = 0; x < SIDE; ++x) PutLe(s, (y * 2654435761u) ^ (x * 40503u), 4);
  return s;
}

// A Pak of one file, as the tools write them.
std::string Pak(const std::string& name, const std::string& data) {
  std::string entry = name;
  entry.resize(56, '\0');
  PutLe(entry, 12, 4);
  PutLe(entry, static_cast<std::uint32_t>(data.size()), 4);
  std::string out = "PACK";
  PutLe(out, 12 + static_cast<std::uint32_t>(data.size()), 4);
  PutLe(out, static_cast<std::uint32_t>(entry.size()), 4);
  return out + data + entry;
}

void BM_LoadTexture(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  char folder[] = "/tmp/orvale-texbench-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    state.SkipWithError("no folder");
    return;
  }
  {
    const std::string pak = Pak("Textures/Bench.Tga", Tga32());
    std::FILE* f = std::fopen("Bench.Pak", "wb");
    if (f) {
      std::fwrite(pak.data(), 1, pak.size(), f);
      std::fclose(f);
    }
  }
  OpenPak("Bench.Pak", 0, 0);
  std::remove("Bench.Pak");
  // The game folder as installed, long unchanged: the file layer keeps its
  // listing rather than reading it for each name looked for.
  const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, ".", hourAgo, 0);

  CDispX8* display = new CDispX8(0);
  g_Display = display;
  const int status = display->CreateDevice(640, 480, 32, DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_SOFTWARE_VP, 0, 0, -1);
  g_Textures32 = 1;
  SelectTextureFormats();
  CreateTexturePages();
  g_TexturesPath[0] = '\0';
  if (status != DISPSTATUS_OK) {
    state.SkipWithError("no display");
    delete display;
    return;
  }

  std::vector<std::uint8_t> from(TEXEL_BYTES, 1);
  std::unique_ptr<std::uint8_t[]> to(new std::uint8_t[TEXEL_BYTES]);
  std::memset(to.get(), 2, TEXEL_BYTES);
  double loadSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    STexPage* page = LoadTexture(nullptr, "Textures/Bench", 0, MIP_LEVELS);
    const double load = Seconds(start);
    if (page == &g_TexturePages[0]) {
      state.SkipWithError("the texture did not load");
      break;
    }
    ReleaseTexturePage(page);
    // The copy's target is fresh each time, as the texture's levels are.
    start = std::chrono::steady_clock::now();
    std::unique_ptr<std::uint8_t[]> next(new std::uint8_t[TEXEL_BYTES]);
    std::memcpy(next.get(), from.data(), TEXEL_BYTES);
    benchmark::ClobberMemory();
    to = std::move(next);
    copySeconds += Seconds(start);
    loadSeconds += load;
    state.SetIterationTime(load);
  }
  benchmark::DoNotOptimize(to.get());
  DeleteTexturePages(0);
  delete display;
  CloseAllPaks();
  KelPrintFlush();
  std::fflush(stdout);
  rmdir(folder);
  ReportBaselineRatio(state, loadSeconds, copySeconds, "memcpy_ms");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(TEXEL_BYTES));
}

BENCHMARK(BM_LoadTexture)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
