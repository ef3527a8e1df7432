#include "tests/support/in_process.h"

#include <gtest/gtest.h>

#include "frame/run.h"
#include "platform/env.h"

namespace pelmar::testing {

InProcess::InProcess() : env(PosixEnv()) {
  env.CaptureConsole(false, false);
  env.SetVariable("PELMAR", tree.path());
  env.SetVariable("TZ", "UTC0");
}

RunResult InProcess::Run(const std::vector<std::string>& arguments) {
  env.ClearConsole();
  RunResult r;
  r.exit_code =
      statements != nullptr ? RunPelmar(env, arguments, *statements) : RunPelmar(env, arguments);
  r.console = env.console_text();
  return r;
}

::testing::AssertionResult Contains(const std::string& text, std::string_view part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << std::string(part) << "\" not in:\n" << text;
}

}  // namespace pelmar::testing
