// Reading a large configuration through the reader operations, as the
// object factory and the statement constructors do: 20,000 statement lines
// in blocks with nested scans and selections, spread over a source and 20
// included files. Reading it should take well under a second.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/config_tree.h"
#include "config/reader.h"
#include "services/services.h"

namespace pelmar {
namespace {

using bench::BenchEnv;
using bench::ReadList;
using bench::Tree;

void BM_ReadConfiguration(benchmark::State& state) {
  static Tree tree;
  BenchEnv env;
  int statements = 0;
  for (auto _ : state) {
    Services services(env);
    ConfigInput input(services);
    input.set_include_path(tree.path());
    if (!input.PushFileReader(tree.path() + "main.cfg")) abort();
    input.NextLine();
    statements = ReadList(input, TopLevelCodes());
    if (!input.configuration_complete() || services.run_failed()) {
      state.SkipWithError("the configuration was not read to its end");
      break;
    }
  }
  state.counters["statements"] = statements;
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(statements),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
