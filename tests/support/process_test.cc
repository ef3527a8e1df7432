// The child-process runner the scenario and crash tests stand on, tried with
// /bin/sh: captured streams and exit codes, the environment and working
// directory given, the three ways it kills, and that nothing is left running.
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

ProcessOptions Shell(const std::string& script) {
  ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  o.env = BaseEnvironment();
  o.timeout = std::chrono::milliseconds(20000);
  return o;
}

// Running, not a zombie (an orphan's zombie may wait long for its reaper).
bool Alive(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

TEST(RunProcess, CapturesStreamsAndExitCode) {
  ProcessResult r = RunProcess(Shell("printf 'out\\n'; printf 'err' >&2; read x; exit 3"));
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 3);  // read x saw end of input at once: stdin is /dev/null
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err");
  // Output larger than a pipe's buffer does not block the child.
  ProcessResult big = RunProcess(Shell("head -c 1000000 /dev/zero"));
  EXPECT_EQ(big.exit_code, 0);
  EXPECT_EQ(big.out.size(), 1000000u);
}

TEST(RunProcess, ProgramThatCannotRunIsReported) {
  ProcessOptions o = Shell("");
  o.program = "/nonexistent/program";
  ProcessResult r = RunProcess(o);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.start_error.find("/nonexistent/program"), std::string::npos);
  ScratchDir d;
  d.Write("not_executable", "#!/bin/sh\n");
  o.program = d.Path("not_executable");
  EXPECT_FALSE(RunProcess(o).started);
}

TEST(RunProcess, TimeoutKillsTheChild) {
  ProcessOptions o = Shell("echo started; exec sleep 30");
  o.timeout = std::chrono::milliseconds(300);
  ProcessResult r = RunProcess(o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.killed);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.out, "started\n");  // what came before the kill is kept
}

TEST(RunProcess, KillAfterADelay) {
  ProcessOptions o = Shell("exec sleep 30");
  o.kill_after = std::chrono::microseconds(50000);
  ProcessResult r = RunProcess(o);
  EXPECT_TRUE(r.killed);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  // A child that ends first is not reported as killed.
  o = Shell("exit 0");
  o.kill_after = std::chrono::microseconds(10000000);
  ProcessResult quick = RunProcess(o);
  EXPECT_FALSE(quick.killed);
  EXPECT_EQ(quick.exit_code, 0);
}

// The kill comes while the child waits after making the file, never later
// than the next step it would take.
TEST(RunProcess, KillWhenAFileAppears) {
  ScratchDir d;
  ProcessOptions o = Shell("echo x > trigger; sleep 5; echo never > after");
  o.cwd = d.path();
  o.kill_when = [&] { return d.Exists("trigger"); };
  ProcessResult r = RunProcess(o);
  EXPECT_TRUE(r.killed);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(d.Exists("trigger"));
  EXPECT_FALSE(d.Exists("after"));
}

// Programs the child starts in the background belong to its process group
// and go with it: a test never leaves processes behind.
TEST(RunProcess, LeavesNoProcessBehind) {
  ScratchDir d;
  ProcessOptions o = Shell("sleep 30 & echo $! > pid; echo done");
  o.cwd = d.path();
  ProcessResult r = RunProcess(o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "done\n");
  pid_t left = static_cast<pid_t>(std::stol(d.Read("pid")));
  // The background sleep was killed; it may take a moment to be reaped by init.
  for (int i = 0; i < 200 && Alive(left); ++i) usleep(5000);
  EXPECT_FALSE(Alive(left));
}

TEST(FixtureTreeRun, GivesTheTreeEnvironmentAndWorkingDirectory) {
  FixtureTree t;
  t.MakeDir("WORK");
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "pwd; echo \"$PELMAR|$TZ|$LANG|${POINTNET-unset}|${EXTRA-unset}\""};
  o.cwd = "work";  // resolved in any case
  ProcessResult plain = t.Run(o);
  EXPECT_EQ(plain.out, t.root() + "/WORK\n" + t.root() + "|UTC0|C|unset|unset\n");
  o.env = {{"POINTNET", "100"}, {"TZ", "CET-1"}, {"LANG", std::nullopt}};
  ProcessResult changed = t.Run(o);
  EXPECT_EQ(changed.out, t.root() + "/WORK\n" + t.root() + "|CET-1||100|unset\n");
}

TEST(FixtureTreeRun, KillWhenATreeFileAppears) {
  FixtureTree t;
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "mkdir out; : > out/plmktmp.12; sleep 5; : > out/x.pkt"};
  o.kill_when_exists = "OUT/PLMKTMP.*";  // any case, a wildcard in the name
  ProcessResult r = t.Run(o);
  EXPECT_TRUE(r.killed);
  EXPECT_FALSE(t.Exists("OUT/x.pkt"));
}

TEST(ChildProcess, StopsByIdEvenWhenSigtermIsIgnored) {
  ScratchDir d;
  ChildProcess c;
  std::string error;
  ProcessOptions o = Shell("trap '' TERM; echo up; while :; do sleep 0.05; done");
  ASSERT_TRUE(c.Start(o, d.Path("out.txt"), &error)) << error;
  pid_t pid = c.pid();
  EXPECT_TRUE(c.Running());
  for (int i = 0; i < 400 && d.Read("out.txt").empty(); ++i) usleep(5000);
  EXPECT_EQ(d.Read("out.txt"), "up\n");
  c.Stop(std::chrono::milliseconds(100));
  EXPECT_FALSE(c.Running());
  EXPECT_FALSE(Alive(pid));
  // A program that exits by itself on SIGTERM ends at once.
  ASSERT_TRUE(c.Start(Shell("exec sleep 30"), "", &error)) << error;
  int status = c.Stop();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(FindProgram, LooksInPathAndTheSbinDirectories) {
  EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
  EXPECT_FALSE(FindProgram("sh").empty());
  EXPECT_EQ(FindProgram("no-such-program-here"), "");
  EXPECT_EQ(FindProgram(""), "");
}

}  // namespace
}  // namespace pelmar::testing
