// Compiling the large configuration of config_tree.h (reading the source
// and recording it into .CTX and .CTI, made durable) against replaying it
// from the compiled files, through the same reads. Replaying parses no text
// and should be several times faster.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/config_tree.h"
#include "config/compiled_config.h"
#include "config/reader.h"
#include "services/services.h"

namespace pelmar {
namespace {

using bench::BenchEnv;
using bench::ReadList;
using bench::Tree;

Tree& SharedTree() {
  static Tree tree;
  return tree;
}

// One compile: true when the configuration was read to its end and both
// files were written.
bool Compile(BenchEnv& env, int* statements) {
  Tree& tree = SharedTree();
  Services services(env);
  ConfigInput input(services);
  input.set_include_path(tree.path());
  CompiledWriter writer(services, CompiledNamesFor(tree.path() + "main.cfg"));
  if (!writer.Begin(1)) return false;
  input.set_recorder(&writer);
  if (!input.PushFileReader(tree.path() + "main.cfg")) return false;
  input.NextLine();
  *statements = ReadList(input, TopLevelCodes());
  return input.configuration_complete() && !services.run_failed();
}

void BM_CompileConfiguration(benchmark::State& state) {
  BenchEnv env;
  int statements = 0;
  for (auto _ : state) {
    if (!Compile(env, &statements)) {
      state.SkipWithError("the configuration was not compiled");
      break;
    }
  }
  state.counters["statements"] = statements;
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(statements),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileConfiguration)->Unit(benchmark::kMillisecond);

void BM_ReplayConfiguration(benchmark::State& state) {
  BenchEnv env;
  int statements = 0;
  if (!Compile(env, &statements)) {
    state.SkipWithError("the configuration was not compiled");
    return;
  }
  const std::string ctx = CompiledNamesFor(SharedTree().path() + "main.cfg").ctx;
  for (auto _ : state) {
    Services services(env);
    ConfigInput input(services);
    if (!PushCompiledReader(input, ctx)) {
      state.SkipWithError("the compiled configuration could not be opened");
      break;
    }
    input.NextLine();
    statements = ReadList(input, TopLevelCodes());
    if (!input.configuration_complete() || services.run_failed()) {
      state.SkipWithError("the compiled configuration was not replayed to its end");
      break;
    }
  }
  state.counters["statements"] = statements;
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(statements),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReplayConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
