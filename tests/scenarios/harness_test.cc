// The scenario harness on the real binary: the help screen comes out on
// standard output with exit code 1 and leaves the tree as it was; the same run
// in-process prints the same console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class Harness : public Scenario {};

TEST_F(Harness, HelpScreenOnStandardOutputWithExitCodeOne) {
  Tree t = Given("harness");
  std::string before = t.Dump();
  ProcessResult r = t.RunBinary({"/?"});
  ASSERT_TRUE(r.started) << r.console();
  EXPECT_EQ(r.exit_code, 1) << r.console();
  // Before the help screen only the start-up lines: an empty line and the
  // separator (plain "=" without a UTF-8 locale).
  std::vector<std::string> lines = SplitLines(r.out);
  size_t first = 0;
  while (first < lines.size() && (lines[first].empty() || lines[first] == std::string(79, '=')))
    ++first;
  ASSERT_LT(first, lines.size()) << r.console();
  EXPECT_EQ(lines[first], " PELMAR [/Options]..[-Options] [Block-Names ..]") << r.console();
  EXPECT_EQ(r.err, "");
  // The configuration is not touched: nothing compiled, no log.
  EXPECT_EQ(t.Dump(), before);
}

TEST_F(Harness, InProcessRunPrintsWhatTheBinaryPrints) {
  Tree t = Given("harness");
  ProcessResult binary = t.RunBinary({"/H"});
  FaultEnv env(PosixEnv());
  ProcessResult in_process = t.RunInProcess(env, {"/H"});
  EXPECT_EQ(in_process.exit_code, binary.exit_code);
  EXPECT_EQ(in_process.out, binary.out);
}

}  // namespace
}  // namespace pelmar::testing
