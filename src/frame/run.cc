#include "frame/run.h"

#include "platform/env.h"

namespace pelmar {

int RunPelmar(Env& env, const std::vector<std::string>& arguments) {
  (void)arguments;
  env.ConsoleFlush();
  return 0;
}

}  // namespace pelmar
