// What the benches share of their timing: seconds on the steady clock, and
// the report of a work timed beside its baseline (a memcpy or memset of the
// same bytes) in the same iterations, so both see the same machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// ratioCounter gets the work's time over the baseline's; baselineCounter the
// baseline's time an iteration, in seconds times unit (1000: ms, 1e6: us).
inline void ReportBaselineRatio(benchmark::State& state, double workSeconds, double baselineSeconds,
                                const char* baselineCounter, double unit = 1000.0, const char* ratioCounter = "ratio") {
  const double n = static_cast<double>(state.iterations());
  state.counters[baselineCounter] = n > 0 ? baselineSeconds / n * unit : 0.0;
  state.counters[ratioCounter] = baselineSeconds > 0 ? workSeconds / baselineSeconds : 0.0;
}

// Runs work and a memcpy of the same bytes in each iteration: the manual time
// is the work's, the ratio the two's, the bytes processed the copy's. work
// returns false to stop the bench with failure's message; untimed runs after
// each iteration's copy (clearing what the work made, outside both times). The
// work's seconds in all, or -1 when it failed.
template <typename F, typename G>
double TimeBesideMemcpy(benchmark::State& state, std::size_t bytes, const char* failure, const char* baselineCounter,
                        double unit, F work, G untimed) {
  std::vector<std::uint8_t> from(bytes, 2), to(bytes, 3);
  double workSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!work()) {
      state.SkipWithError(failure);
      return -1.0;
    }
    benchmark::ClobberMemory();
    const double spent = Seconds(start);
    start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
    copySeconds += Seconds(start);
    workSeconds += spent;
    state.SetIterationTime(spent);
    untimed();
  }
  benchmark::DoNotOptimize(to.data());
  ReportBaselineRatio(state, workSeconds, copySeconds, baselineCounter, unit);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  return workSeconds;
}

template <typename F>
double TimeBesideMemcpy(benchmark::State& state, std::size_t bytes, const char* failure, const char* baselineCounter,
                        double unit, F work) {
  return TimeBesideMemcpy(state, bytes, failure, baselineCounter, unit, work, [] {});
}

// A frame timed beside a memset of a target of the same bytes, one of each an
// iteration, for benches whose iterations do more than the frame (work timed
// apart, counts read around it). The manual time is the frame's.
class CFrameBesideMemset {
 public:
  CFrameBesideMemset(benchmark::State& state, std::size_t bytes) : m_State(state), m_Target(bytes) {}

  // Times frame, then the memset; the frame's seconds.
  template <typename F>
  double Time(F frame) {
    auto start = std::chrono::steady_clock::now();
    frame();
    const double spent = Seconds(start);
    start = std::chrono::steady_clock::now();
    // A value changing each iteration, so no memset can be skipped as a repeat.
    std::memset(m_Target.data(), static_cast<int>(m_State.iterations() & 0x7F), m_Target.size());
    benchmark::ClobberMemory();
    m_SetSeconds += Seconds(start);
    m_FrameSeconds += spent;
    m_State.SetIterationTime(spent);
    return spent;
  }

  double FrameSeconds() const { return m_FrameSeconds; }
  double SetSeconds() const { return m_SetSeconds; }

  // "memset_ms" an iteration, and the frame's time over the memset's as ratioCounter.
  void Report(const char* ratioCounter) {
    benchmark::DoNotOptimize(m_Target.data());
    ReportBaselineRatio(m_State, m_FrameSeconds, m_SetSeconds, "memset_ms", 1000.0, ratioCounter);
  }

 private:
  benchmark::State& m_State;
  std::vector<char> m_Target;
  double m_FrameSeconds = 0, m_SetSeconds = 0;
};
