// Runs the whole program in-process on a scratch tree, over a FaultEnv that
// captures the console, so frame and statement tests see exactly what a run
// prints, logs and answers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
class StatementConstructors;
}

namespace pelmar::testing {

struct RunResult {
  int exit_code = -1;
  std::string console;  // both streams, in the order written
  std::string out;      // standard output
  std::string err;      // standard error
};

class InProcess {
 public:
  InProcess();
  // The configuration source "pelmar.cfg" in the tree.
  void Config(std::string_view text) { tree.Write("pelmar.cfg", text); }
  // Runs with PELMAR set to the tree and the given arguments (the
  // configuration is found there unless /C says otherwise).
  RunResult Run(const std::vector<std::string>& arguments);
  // The log file "pelmar.log" of the tree (LOGFILE in the configuration).
  std::string Log() const { return tree.Read("pelmar.log"); }

  ScratchDir tree;
  FaultEnv env;
  // The statement table the runs use; null: the program's own.
  const StatementConstructors* statements = nullptr;
};

// True when `text` contains `part`; prints both on failure.
::testing::AssertionResult Contains(const std::string& text, std::string_view part);

// The texts a rule set logged with LOGSTRING `tag` ...: what follows
// "   tag " on each line of the log, in order.
std::vector<std::string> LoggedWithTag(const std::string& log, const std::string& tag);

}  // namespace pelmar::testing
