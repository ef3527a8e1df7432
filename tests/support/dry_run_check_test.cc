// The dry-run property has teeth: stand-ins for the binary (shell scripts)
// that write around the file system seam in a dry run, or whose report
// leaves out what the real run does, fail it; a faithful one passes.
#include "tests/support/dry_run_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// A stand-in run: `dry` as the dry run's shell script, `real` as the real
// run's, both in the tree; the dry run's report lines are what `dry` prints.
ProcessResult Checked(const ScratchDir& tree, const std::string& dry, const std::string& real) {
  return CheckedByDryRun(tree.path(), [&](const std::vector<std::string>& leading) {
    ProcessOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", leading.empty() ? real : dry};
    o.cwd = tree.path();
    o.env = BaseEnvironment();
    return RunProcess(o);
  });
}

std::string Report(const std::string& changes) {
  return "printf '%s\\n' " + changes +
         " '{\"dry_run\":\"summary\",\"depends\":false,\"exit_code\":0}'";
}

std::string Created(const ScratchDir& tree, const std::string& name, int size) {
  return "'{\"dry_run\":\"change\",\"change\":\"created\",\"path\":\"" + tree.Path(name) +
         "\",\"size_after\":" + std::to_string(size) + "}'";
}

TEST(DryRunCheck, AFaithfulDryRunPasses) {
  ScratchDir tree;
  tree.Write("netmail/1.msg", "one");
  Checked(tree,
          Report("'{\"dry_run\":\"change\",\"change\":\"directory created\",\"path\":\"" +
                 tree.Path("outbound") + "\"}' " + Created(tree, "outbound/1.msg", 3)),
          "mkdir -p outbound && printf one > outbound/1.msg");
}

TEST(DryRunCheck, ADryRunThatWritesAroundTheSeamFails) {
  ScratchDir tree;
  tree.Write("netmail/1.msg", "one");
  EXPECT_NONFATAL_FAILURE(Checked(tree, "printf x > netmail/2.msg; " + Report(""), "true"),
                          "the dry run changed the tree");
  // A temporary file made and removed again leaves its directory's time
  // changed: no trace is allowed.
  EXPECT_NONFATAL_FAILURE(
      Checked(tree, "touch netmail/plmktmp.1 && rm netmail/plmktmp.1; " + Report(""), "true"),
      "the dry run changed the tree");
  // So is a file touched and given its old time back (its change time moves).
  EXPECT_NONFATAL_FAILURE(
      Checked(tree,
              "touch -r netmail/1.msg /tmp/.keep$$ && touch -r /tmp/.keep$$ netmail/1.msg; "
              "rm -f /tmp/.keep$$; " +
                  Report(""),
              "true"),
      "the dry run changed the tree");
}

TEST(DryRunCheck, AReportThatIsNotWhatTheRunDoesFails) {
  ScratchDir tree;
  tree.Write("netmail/1.msg", "one");
  // The run deletes what the report does not name.
  EXPECT_NONFATAL_FAILURE(Checked(tree, Report(""), "rm netmail/1.msg"),
                          "the real run deleted 3, the dry run said nothing");
  // The report names what the run does not do, or another size.
  EXPECT_NONFATAL_FAILURE(Checked(tree, Report(Created(tree, "x", 1)), "true"),
                          "the dry run said created 1, the real run did nothing");
  EXPECT_NONFATAL_FAILURE(Checked(tree, Report(Created(tree, "y", 1)), "printf 22 > y"),
                          "the real run created 2, the dry run said created 1");
  // Another exit code.
  EXPECT_NONFATAL_FAILURE(Checked(tree, Report(""), "exit 3"), "exit code");
}

// A new packet's name comes from the clock: the real run's may differ, and
// the file is matched by its directory and size, but it must be there.
TEST(DryRunCheck, AFileNamedFromTheClockIsMatchedByItsPlace) {
  ScratchDir tree;
  tree.Write("out/.keep", "");
  const std::string named = "'{\"dry_run\":\"change\",\"change\":\"created\",\"path\":\"" +
                            tree.Path("out/0000aaaa.pkt") +
                            "\",\"size_after\":3,\"clock_named\":true}'";
  Checked(tree, Report(named), "printf pkt > out/0000bbbb.pkt");
  EXPECT_NONFATAL_FAILURE(Checked(tree, Report(named), "printf pkt > 0000cccc.pkt"),
                          "the real run made no such file there");
  EXPECT_NONFATAL_FAILURE(Checked(tree, Report(named), "printf pkt2 > out/0000dddd.pkt"),
                          "the real run created 4, the dry run said nothing");
}

TEST(DryRunCheck, ReadsTheFieldsOfAJsonLine) {
  const std::string line =
      R"({"dry_run":"change","path":"/a \"b\"\\c\u00e9","messages":[{"path":"no"}],"size":12})";
  EXPECT_EQ(JsonField(line, "dry_run"), "change");
  EXPECT_EQ(JsonField(line, "path"), "/a \"b\"\\c\xe9");
  EXPECT_EQ(JsonField(line, "size"), "12");
  EXPECT_EQ(JsonField(line, "missing"), "");
}

}  // namespace
}  // namespace pelmar::testing
