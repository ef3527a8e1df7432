/*
 * Runs the program inside the test process against a scratch tree and hands back its exit code and
 * captured output, with helpers for searching output and logs.
 */
#include "tests/support/in_process.h"

#include <gtest/gtest.h>

#include "frame/run.h"
#include "platform/env.h"

namespace pelmar::testing {

InProcess::InProcess() : env(PosixEnv()) {
  env.CaptureConsole(false, false);
  env.SetVariable("PELMAR", tree.path());
  // Fixes the time zone, so that times do not depend on the machine.
  env.SetVariable("TZ", "UTC0");
}

RunResult InProcess::Run(const std::vector<std::string>& arguments) {
  // One InProcess can run repeatedly; clearing first keeps earlier output out of this result.
  env.ClearConsole();
  RunResult r;
  r.exit_code =
      statements != nullptr ? RunPelmar(env, arguments, *statements) : RunPelmar(env, arguments);
  r.console = env.console_text();
  r.out = env.stdout_text();
  r.err = env.stderr_text();
  return r;
}

::testing::AssertionResult Contains(const std::string& text, std::string_view part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << std::string(part) << "\" not in:\n" << text;
}

std::vector<std::string> LoggedWithTag(const std::string& log, const std::string& tag) {
  std::vector<std::string> texts;
  const std::string marker = "   " + tag + " ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    // On a last line without a line end, the npos arithmetic still exceeds what remains, and
    // substr stops at the end of the log.
    size_t end = log.find_first_of("\r\n", at);
    texts.push_back(log.substr(at + marker.size(), end - at - marker.size()));
  }
  return texts;
}

}  // namespace pelmar::testing
