// Fuzz target for the compiled configuration as a run meets it: the .CTI
// check and the compiled reader under the real statement constructors. The
// input is the .CTX; when it holds "\n@@CTI@@\n", the bytes before it are the
// .CTI and the rest the .CTX, otherwise the .CTI is a current one. All files
// are in memory; a .CTI that is not current makes the run compile the fixed
// source instead. Whatever the bytes, the run must neither crash nor hang; a
// stream found damaged is reported (505) and deleted, and preparing ends only
// with one of the exit codes the program documents for it (0, 3 or 11).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/compiled_format.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "frame/prepare.h"
#include "frame/statement_table.h"
#include "services/services.h"
#include "tests/fuzz/memory_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  constexpr std::string_view kSplit = "\n@@CTI@@\n";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  MemoryEnv env;
  env.Add("/MEM/PELMAR", "the program");
  env.Add("/MEM/PELMAR.CFG", "MAINADDRESS 2:240/1\n");
  Services services(env);
  ConfigInput input(services);
  Program program(services, input, AllStatements());
  program.options.configuration_name = "/MEM/PELMAR.CFG";
  program.paths.home = "/MEM/";
  program.invocations.push_back({"NESTED", false});

  size_t split = bytes.find(kSplit);
  if (split == std::string_view::npos) {
    env.Add("/MEM/PELMAR.CTI", EncodeCtiHeader(services.files().FileStamp("/MEM/PELMAR")));
    env.Add("/MEM/PELMAR.CTX", std::string(bytes));
  } else {
    env.Add("/MEM/PELMAR.CTI", std::string(bytes.substr(0, split)));
    env.Add("/MEM/PELMAR.CTX", std::string(bytes.substr(split + kSplit.size())));
  }

  int code = PrepareConfiguration(program);
  // 3: the .CTI is unreadable or the stream damaged at once; 11: locked.
  if (code != 0 && code != 3 && code != 11) __builtin_trap();
  if (code == 0) {
    std::unique_ptr<Command> root = BuildRootBlock(program);
    if (root) {
      (void)DumpTree(*root);
      root->Done();
    }
  }
  if (input.abort() == InputAbort::kDamaged &&
      (env.Has("/MEM/PELMAR.CTX") || !services.run_failed()))
    __builtin_trap();
  if (!input.configuration_complete()) {
    input.DisposeReaders();
    DiscardCompiledConfiguration(program);
  }
  return 0;
}
