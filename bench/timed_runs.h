// How the whole-program benchmarks time a run of a program: each run one
// iteration of manual time, its peak memory and time per message as
// counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/bench_files.h"

namespace pelmar::bench {

// Each run one iteration, five repetitions; the minimum is the figure least
// disturbed by the rest of the machine.
inline void Timed(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Repetitions(5)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

inline void Report(benchmark::State& state, const ChildRun& run, int messages) {
  if (run.status != 0) state.SkipWithError("the program failed");
  state.SetIterationTime(run.seconds);
  state.counters["maxrss_MB"] = run.maxrss_mb;
  state.counters["us_per_msg"] = run.seconds * 1e6 / messages;
}

}  // namespace pelmar::bench
