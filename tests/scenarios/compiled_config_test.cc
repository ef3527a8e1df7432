// The compiled configuration between real processes of the program: many
// runs started together on one configuration, and a compiling run killed in
// the middle. The share locks are the operating system's, as in production.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/in_process.h"

namespace pelmar::testing {
namespace {

class CompiledProcesses : public Scenario {
 protected:
  // A configuration large enough that compiling it takes a while.
  static Tree Configured(std::string_view source) {
    Tree t = Given("");
    std::string part;
    for (int i = 0; i < 3000; ++i)
      part += "BLOCK B" + std::to_string(i) + "\n  BLOCK\n  #END# BLOCK\n#END# BLOCK\n";
    t.Write("part.cfg", part);
    t.Write("pelmar.cfg", source);
    return t;
  }
};

TEST_F(CompiledProcesses, RunsStartedTogetherReplayOnlyFinishedFiles) {
  Tree t = Configured("MAINADDRESS 2:240/12\n$INCLUDE part.cfg\nBLOCK LAST\n#END# BLOCK\n");
  t.SetDryRunCheck(false);  // the runs change the tree under each other
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "no compiled files" : "source changed");
    if (round == 1)
      t.Write("pelmar.cfg",
              "MAINADDRESS 2:240/12\n$INCLUDE part.cfg\nBINKLEY NO\nBLOCK LAST\n#END# BLOCK\n");
    constexpr int kRuns = 16;
    std::vector<ProcessResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.emplace_back([&t, &results, i] { results[i] = t.RunBinary({"LAST"}); });
    for (std::thread& run : runs) run.join();
    int compiled = 0;
    for (const ProcessResult& r : results) {
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 11) << r.console();
      if (r.exit_code == 11) {
        EXPECT_TRUE(Contains(r.out, "Configuration Locked by another task, Pelmar aborted"));
      }
      if (r.exit_code == 0 && r.out.find("Compiling Configuration") != std::string::npos)
        ++compiled;
    }
    EXPECT_GE(compiled, 1);

    // What they left replays, and is what a compile on its own writes.
    ProcessResult r = t.RunBinary({"LAST"});
    ASSERT_EQ(r.exit_code, 0) << r.console();
    EXPECT_TRUE(Contains(r.out, "Reading Compiled Configuration"));
    std::string ctx = t.Read("pelmar.ctx");
    std::string cti = t.Read("pelmar.cti");
    r = t.RunBinary({"/F", "LAST"});
    ASSERT_EQ(r.exit_code, 0) << r.console();
    EXPECT_EQ(t.Read("pelmar.ctx"), ctx);
    EXPECT_EQ(t.Read("pelmar.cti"), cti);
  }
}

TEST_F(CompiledProcesses, CompileKilledHalfwayMakesTheNextRunCompile) {
  Tree t = Configured(
      "MAINADDRESS 2:240/12\n$INCLUDE part.cfg\n$INCLUDE wait.cfg\nBLOCK LAST\n#END# BLOCK\n");
  // The run compiles until it opens wait.cfg, a pipe nobody writes: it waits
  // there, holding both compiled files, until it is killed.
  ASSERT_EQ(mkfifo(t.Path("wait.cfg").c_str(), 0644), 0);
  RunOptions options;
  options.args = {"LAST"};
  options.timeout = std::chrono::milliseconds(1000);
  ProcessResult killed = t.Run(options);
  EXPECT_TRUE(killed.killed) << killed.console();
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_TRUE(Contains(killed.out, "Compiling Configuration"));
  EXPECT_TRUE(t.Exists("pelmar.ctx"));
  EXPECT_TRUE(t.Exists("pelmar.cti"));
  EXPECT_EQ(t.Read("pelmar.cti"), "");  // the index is written last

  ASSERT_TRUE(t.Remove("wait.cfg"));
  t.Write("wait.cfg", "BINKLEY NO\n");
  ProcessResult r = t.RunBinary({"LAST"});
  EXPECT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(Contains(r.out, "Compiling Configuration"));
  r = t.RunBinary({"LAST"});
  EXPECT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(Contains(r.out, "Reading Compiled Configuration"));
}

}  // namespace
}  // namespace pelmar::testing
