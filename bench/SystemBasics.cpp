// The engine's innermost helpers: building rotations from 12-bit angles,
// drawing random values and reading script tokens.
#include <benchmark/benchmark.h>

#include <string>

#include "KelMath.h"
#include "KelRandom.h"
#include "KelToken.h"

// Four separate microbenchmarks cover rotation building, random draws and token reading. The two
// rotation cases call InitAngleTables before their loops, so table set-up stays out of the timing.
static void BM_SetRotation(benchmark::State& state) {
  InitAngleTables();
  CMatrix3 m;
  int angle = 0;
  for (auto _ : state) {
    m.SetRotation(angle, angle * 3, angle * 7);
    benchmark::DoNotOptimize(m.m);
    angle += 17;
  }
}
BENCHMARK(BM_SetRotation);

static void BM_RotateAroundAxis(benchmark::State& state) {
  InitAngleTables();
  CVector3 axis;
  axis.Set(0.3f, -0.5f, 0.8f);
  CMatrix3 m;
  m.SetIdentity();
  for (auto _ : state) {
    // The matrix is not reset between turns, so each call works on the result of the one before.
    RotateAroundAxis(m, axis, 5);
    benchmark::DoNotOptimize(m.m);
  }
}
BENCHMARK(BM_RotateAroundAxis);

static void BM_Taus88Next(benchmark::State& state) {
  CTaus88 random;
  for (auto _ : state) benchmark::DoNotOptimize(random.Next());
}
BENCHMARK(BM_Taus88Next);

// A menu-script-like text: keywords, quoted texts, paths and comments.
static void BM_ReadTokensOfAScript(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "Item \"Start the game\" Menu\\Art/Logo.tga 320 200 // the first item\n\tAction OpenMenu Options\n";
  char token[64];
  for (auto _ : state) {
    // The outer loop walks line starts until the terminating zero; the inner one reads tokens
    // until an empty one comes back, which it takes as the end of the line.
    for (const char* line = text.c_str(); *line; line = NextLine(line)) {
      const char* pos = line;
      do { pos = ReadToken(pos, token, sizeof(token)); } while (token[0]);
    }
  }
  // Counts the whole text per iteration, comments and blanks included.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadTokensOfAScript);
