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
using bench::CountStatements;
using bench::ReadAll;
using bench::SharedTree;

void BM_ReadConfiguration(benchmark::State& state) {
  const std::string path = SharedTree().path();
  BenchEnv env;
  int statements = 0;
  for (auto _ : state) {
    Services services(env);
    ConfigInput input(services);
    input.set_include_path(path);
    if (!input.PushFileReader(path + "main.cfg")) abort();
    if (!ReadAll(input, services, &statements)) {
      state.SkipWithError("the configuration was not read to its end");
      break;
    }
  }
  CountStatements(state, statements);
}
BENCHMARK(BM_ReadConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
