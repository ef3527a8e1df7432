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
using bench::CountStatements;
using bench::ReadAll;
using bench::SharedTree;

// One compile: true when the configuration was read to its end and both
// files were written.
bool Compile(BenchEnv& env, int* statements) {
  const std::string path = SharedTree().path();
  Services services(env);
  ConfigInput input(services);
  input.set_include_path(path);
  CompiledWriter writer(services, CompiledNamesFor(path + "main.cfg"));
  if (!writer.Begin(1)) return false;
  input.set_recorder(&writer);
  return input.PushFileReader(path + "main.cfg") && ReadAll(input, services, statements);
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
  CountStatements(state, statements);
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
    if (!PushCompiledReader(input, ctx) || !ReadAll(input, services, &statements)) {
      state.SkipWithError("the compiled configuration was not replayed to its end");
      break;
    }
  }
  CountStatements(state, statements);
}
BENCHMARK(BM_ReplayConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
