// One frame of a busy part: a full-screen fill, a page copy with scroll and
// 480 polygons of four sizes, at 320 x 200 (native fill) and 1920 x 1080
// (scaled fill). Reports instructions and filled bytes per second, and the
// same bytes written by memset for comparison; counts allocations per frame.
#include "MemoryVmHost.h"

#include "GameVM.h"
#include "GameVideo.h"
#include "VmAssembler.h"
#include "VmData.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Runs small assembled programs on a CGameVM held by a CMemoryVmHost, and sets their speed beside
// plain memset loops. The machine's data comes from the global maps g_MemoryVmFiles and
// g_MemoryVmTexts: SetUpFiles fills the first once, and a benchmark that swaps entries puts the
// old ones back, so the others still find the busy part. Where running totals are compared across
// frames, a first frame loads the part before the starting values are read. The operators at the
// end of the file feed g_Allocations, which the busy frame reports.
std::atomic<long> g_Allocations{0};

// After the name come the number of points, the width and height, and then one x y pair for each
// point.
const char k_Shapes[] =
    "polygon BIG 3 60 40  30 0 60 20 30 40 0 20\n"  // a diamond
    "polygon WIDE 4 120 30  120 0 120 30 0 30 0 0\n"
    "polygon SMALL 5 12 12  12 0 12 12 0 12 0 0\n"
    "polygon ODDFAN 6 40 40  20 0 40 10 40 30 20 40 20 40 0 30 0 10 20 0\n";

// 120 passes over four shapes make the 480 polygons. The andi masks wrap the positions: seven
// steps of 37 bring v2 from 0 to 259, kept as 3. Nothing resets v2, v3 or v4 at the top, so each
// frame goes on from where the last one ended and the filled bytes may vary from frame to frame.
const char k_Frame[] =
    "frame: page 0xFF\n"
    " fill 0xFF, 1\n"
    " set v249, 3\n"
    " copy 0x82, 0xFF\n"
    " set v1, 120\n"
    "loop: poly BIG, v2, v3\n"
    " poly WIDE, v3, v2\n"
    " poly SMALL, v4, v3, 255\n"
    " poly ODDFAN, v2, v4\n"
    " addi v2, 37\n andi v2, 255\n"
    " addi v3, 23\n andi v3, 127\n"
    " addi v4, 11\n andi v4, 255\n"
    " djnz v1, loop\n"
    " show 0xFF\n"
    " yield\n"
    " jmp frame\n";

void SetUpFiles() {
  // A map with anything in it counts as set up, so this must run before a benchmark adds files of
  // its own.
  if (!g_MemoryVmFiles.empty()) return;
  ByteVector polygons, palettes;
  std::string symbols, errors;
  BuildPolygons(k_Shapes, "bench", &polygons, &symbols, &errors);
  BuildPalettes("palette 0 000 FFF 888 F00 0F0 00F FF0 0FF", "bench", &palettes, &errors);
  std::vector<std::uint8_t> code;
  // The polygon symbols go in front of the program so that names such as BIG resolve, which is why
  // the polygons are built first.
  if (!AssembleVm(symbols + k_Frame, "bench.asm", &code, &errors)) abort();
  g_MemoryVmFiles["FILE020.DAT"] = std::string(palettes.begin(), palettes.end());
  g_MemoryVmFiles["FILE021.DAT"] = std::string(code.begin(), code.end());
  g_MemoryVmFiles["FILE022.DAT"] = std::string(polygons.begin(), polygons.end());
}

void BM_BusyFrame(benchmark::State& state) {
  SetUpFiles();
  CMemoryVmHost host((int)state.range(0), (int)state.range(1), 16000);
  CGameVM& vm = *host.m_Machine;
  host.RunFrame();  // loads the part
  // The totals are sampled after the loading frame, which leaves its work and allocations out of
  // the results.
  unsigned long long instructions = vm.m_InstructionCount;
  unsigned long long filled = vm.m_Video->m_FilledBytes;
  long allocations = g_Allocations.load();
  for (auto _ : state) {
    host.RunFrame();
    benchmark::DoNotOptimize(host.m_FramePixels);
  }
  // Read before the counters are filled in, as adding entries to their map allocates too.
  long allocated = g_Allocations.load() - allocations;
  double frames = (double)state.iterations();
  // kIsRate divides the total over all iterations by the elapsed time.
  state.counters["instructions"] =
      benchmark::Counter((double)(vm.m_InstructionCount - instructions), benchmark::Counter::kIsRate);
  state.counters["fill_bytes"] =
      benchmark::Counter((double)(vm.m_Video->m_FilledBytes - filled), benchmark::Counter::kIsRate);
  state.counters["fill_bytes_per_frame"] = (double)(vm.m_Video->m_FilledBytes - filled) / frames;
  state.counters["allocations_per_frame"] = (double)allocated / frames;
}
BENCHMARK(BM_BusyFrame)->Args({320, 200})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The interpreter alone: a task counting down 100000 times in one frame.
void BM_Instructions(benchmark::State& state) {
  std::vector<std::uint8_t> code;
  std::string errors;
  // Each pass runs four instructions, so 50000 passes ask for about 200000 a frame. The jlt target
  // is the very next instruction, so the loop goes on the same way whether or not the jump is
  // taken.
  if (!AssembleVm("frame: set v2, 50000\nloop: addi v1, 3\n add v3, v1\n jlt v3, 0, skip\nskip: djnz v2, loop\n"
                  " yield\n jmp frame\n",
                  "count.asm", &code, &errors)) {
    abort();
  }
  // Comes before the swap below: with the counting program already in the map, SetUpFiles would
  // return at once and leave out the other files.
  SetUpFiles();
  std::string busy = g_MemoryVmFiles["FILE021.DAT"];
  g_MemoryVmFiles["FILE021.DAT"] = std::string(code.begin(), code.end());
  CMemoryVmHost host(320, 200, 16000);
  CGameVM& vm = *host.m_Machine;
  host.RunFrame();  // loads the part
  // The part is loaded by now, so the busy program can go back for the benchmarks that run later.
  g_MemoryVmFiles["FILE021.DAT"] = busy;
  unsigned long long before = vm.m_InstructionCount;
  for (auto _ : state) host.RunFrame();
  state.counters["instructions"] =
      benchmark::Counter((double)(vm.m_InstructionCount - before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Instructions)->Unit(benchmark::kMicrosecond);

// Hostile bytecode: one frame of each kind of runaway drawing or looping,
// which the machine's bounds must keep below ten frame budgets (a budget is
// 1000 / 30 ms). ratio_to_limit is the frame's time over those ten budgets.
struct SHostileCase {
  const char* m_Name;
  const char* m_Code;  // the part's bytecode; its first frame starts the work
  int m_Frames;        // frames run before the measured one
};

// A null m_Code makes HostileCode write the program itself. That case runs one frame first, in
// which the tasks are started, so the measured frame finds them spinning.
const SHostileCase k_HostileCases[] = {
    {"FullPagePolygonLoop", "loop: poly FULL, 160, 100\n jmp loop", 0},
    {"SelfGroupLoop", "loop: poly SELF, 160, 100\n jmp loop", 0},
    {"HugeZoomFarAboveLoop", "set v1, -1\nloop: poly FULL, 160, =-32768, v1\n jmp loop", 0},
    {"PageFillLoop", "loop: fill 1, 3\n jmp loop", 0},
    {"PageCopyLoop", "loop: copy 2, 1\n jmp loop", 0},
    {"ScrollCopyLoop", "set v249, 3\nloop: copy 0x82, 1\n jmp loop", 0},
    {"TextLoop", "loop: text 1, 1, 1, 15\n jmp loop", 0},
    {"BackgroundLoop", "loop: load 67\n jmp loop", 0},
    {"SixtyFourSpinningTasks", nullptr, 1},
};

// Returns the bytecode but also replaces the polygon file in the global map, so the caller must
// have saved the map beforehand.
std::string HostileCode(const SHostileCase& c) {
  std::string source;
  if (c.m_Code) {
    source = c.m_Code;
  } else {
    // The starting task yields after the last start and then falls into the spin loop itself.
    for (int t = 1; t < CGameVM::NUM_TASKS; ++t) source += " start " + std::to_string(t) + ", spin\n";
    source += " yield\nspin: jmp spin\n";
  }
  ByteVector polygons;
  std::string shapes = "polygon FULL 5 255 200  255 0 255 200 0 200 0 0\ngroup SELF 0 0\n", symbols, errors;
  // SELF holds 256 children that are all SELF, so two levels down there would already be 65536
  // groups and the drawing has no end of its own.
  for (int i = 0; i < 256; ++i) shapes += "child SELF 0 0\n";
  if (!BuildPolygons(shapes, "hostile", &polygons, &symbols, &errors)) abort();
  std::vector<std::uint8_t> code;
  if (!AssembleVm(symbols + source, "hostile.asm", &code, &errors)) abort();
  g_MemoryVmFiles["FILE022.DAT"] = std::string(polygons.begin(), polygons.end());
  return std::string(code.begin(), code.end());
}

void HostileFrame(benchmark::State& state, const SHostileCase& c, int width, int height) {
  SetUpFiles();
  // Copied before HostileCode runs, because that call changes the map too.
  std::map<std::string, std::string> saved = g_MemoryVmFiles;
  g_MemoryVmFiles["FILE021.DAT"] = HostileCode(c);
  ByteVector font, background;
  std::string errors;
  BuildBmp("size 128 128\nfont 16 16 8 8 0 1\n", "font", &font, &errors);
  BuildBmp("size 320 200\ngradient 0 0 320 200 0 15\n", "background", &background, &errors);
  g_MemoryVmFiles["Font.bmp"] = g_MemoryVmFiles["Font_Original.bmp"] = std::string(font.begin(), font.end());
  // The name matches the "load 67" of BackgroundLoop, as text 1 below matches TextLoop.
  g_MemoryVmFiles["file067.bmp"] = std::string(background.begin(), background.end());
  g_MemoryVmTexts[1] = std::string(40, 'W');
  CMemoryVmHost host(width, height, 16000);
  CGameVM& vm = *host.m_Machine;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // Restarted with the timer paused, so every iteration measures the same frame of the program
    // rather than a later one.
    vm.Restart(16000, 0);
    for (int f = 0; f < c.m_Frames; ++f) host.RunFrame();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    host.RunFrame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Ten budgets of 1/30 s are a third of a second, so an average frame of 50 ms gives a ratio of
  // 0.15.
  const double limit = 10.0 / 30.0;
  state.counters["ratio_to_limit"] = seconds / (double)state.iterations() / limit;
  g_MemoryVmFiles = saved;
  g_MemoryVmTexts.clear();
}

// Registered by name: BM_HostileFrame/<case>/<width>x<height>.
const bool g_HostileRegistered = [] {
  for (const SHostileCase& c : k_HostileCases) {
    for (int large = 0; large < 2; ++large) {
      const int width = large ? 1920 : 320, height = large ? 1080 : 200;
      std::string name =
          std::string("BM_HostileFrame/") + c.m_Name + "/" + std::to_string(width) + "x" + std::to_string(height);
      // Registration happens while the globals are initialised, before main can run any benchmark.
      // The fixed count of three keeps the library from repeating slow frames to fill its minimum
      // time.
      benchmark::RegisterBenchmark(name.c_str(), HostileFrame, c, width, height)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
    }
  }
  // The value only gives the global something to be initialised with.
  return true;
}();

// memset over the bytes one busy frame fills, in spans of the same average
// length, into a page of the same size.
void BM_MemsetSameBytes(benchmark::State& state) {
  SetUpFiles();
  size_t width = (size_t)state.range(0), height = (size_t)state.range(1);
  CMemoryVmHost host((int)width, (int)height, 16000);
  host.RunFrame();
  // Taken after the loading frame, so the difference covers one ordinary frame.
  unsigned long long before = host.m_Machine->m_Video->m_FilledBytes;
  host.RunFrame();
  size_t perFrame = (size_t)(host.m_Machine->m_Video->m_FilledBytes - before);
  std::vector<unsigned char> page(width * height);
  for (auto _ : state) {
    size_t left = perFrame;
    int colour = 0;
    while (left > 0) {
      // Whole pages first, then the rest: with a 64000-byte page, 150000 bytes would go as 64000,
      // 64000 and 22000.
      size_t n = left < page.size() ? left : page.size();
      memset(page.data(), ++colour, n);
      left -= n;
    }
    benchmark::ClobberMemory();
  }
  // The value is that of one iteration, and this flag multiplies it by the iteration count before
  // dividing by time. The kIsRate counters are given totals instead.
  state.counters["fill_bytes"] = benchmark::Counter((double)perFrame, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemsetSameBytes)->Args({320, 200})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The polygon fill alone: one large polygon covering most of the page.
void BM_PolygonFill(benchmark::State& state) {
  SetUpFiles();
  CMemoryVmHost host((int)state.range(0), (int)state.range(1), 16000);
  CGameVideo& video = *host.m_Machine->m_Video;
  const BYTE* wide = nullptr;
  ByteVector shape;
  std::string errors;
  BuildPolygons("polygon FULL 7 255 200  255 0 255 200 0 200 0 0\n", "bench", &shape, nullptr, &errors);
  // No frame is run here, so the shape is put into the machine's own polygon buffer by hand and
  // the base is set to match. The pointer to draw from refers to that buffer, not to the local
  // vector.
  memcpy(video.m_PartPolygons, shape.data(), shape.size());
  wide = video.m_PartPolygons;
  video.m_PolygonBase = video.m_PartPolygons;
  unsigned long long before = video.m_FilledBytes;
  for (auto _ : state) {
    // The loop calls this itself before each draw, as it never goes through RunFrame.
    video.StartFrameWork();
    video.DrawShape(wide, 160, 100, 80, 0xFF);
    benchmark::DoNotOptimize(video.m_DrawPage);
  }
  state.counters["fill_bytes"] =
      benchmark::Counter((double)(video.m_FilledBytes - before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PolygonFill)->Args({320, 200})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// What the polygon fill does at best: one memset a page row.
void BM_MemsetRows(benchmark::State& state) {
  size_t width = (size_t)state.range(0), height = (size_t)state.range(1);
  std::vector<unsigned char> page(width * height);
  int colour = 0;
  for (auto _ : state) {
    ++colour;
    // One call a row: 200 calls of 320 bytes, or 1080 of 1920.
    for (size_t row = 0; row < height; ++row) memset(page.data() + row * width, colour, width);
    benchmark::ClobberMemory();
  }
  state.counters["fill_bytes"] =
      benchmark::Counter((double)(width * height), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemsetRows)->Args({320, 200})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// A single memset over the whole page, 64000 or 2073600 bytes. The gap to BM_MemsetRows is the
// cost of splitting the work into rows.
void BM_MemsetPage(benchmark::State& state) {
  size_t bytes = (size_t)state.range(0) * (size_t)state.range(1);
  std::vector<unsigned char> page(bytes);
  int colour = 0;
  for (auto _ : state) {
    memset(page.data(), ++colour, bytes);
    benchmark::ClobberMemory();
  }
  state.counters["fill_bytes"] = benchmark::Counter((double)bytes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemsetPage)->Args({320, 200})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

// Counts every allocation; the replaced operators keep new and delete paired.
void* operator new(std::size_t size) {
  // Relaxed order is enough because only the total matters and no other data depends on it.
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for a failure, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Passes through the single form, so an array is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// All four forms end in free, matching the malloc above; the sized ones have no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
