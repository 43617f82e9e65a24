// What the benches share of their timing: seconds on the steady clock, and
// the report of a work timed beside its baseline (a memcpy or memset of the
// same bytes) in the same iterations, so both see the same machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// "ratio" is the work's time over the baseline's; baselineCounter gets the
// baseline's time an iteration, in seconds times unit (1000: ms, 1e6: us).
inline void ReportBaselineRatio(benchmark::State& state, double workSeconds, double baselineSeconds,
                                const char* baselineCounter, double unit = 1000.0) {
  const double n = static_cast<double>(state.iterations());
  state.counters[baselineCounter] = n > 0 ? baselineSeconds / n * unit : 0.0;
  state.counters["ratio"] = baselineSeconds > 0 ? workSeconds / baselineSeconds : 0.0;
}
