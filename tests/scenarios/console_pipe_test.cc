// A run whose console is a pipe nobody reads any more (pelmar | head, a
// mailer's batch that stops reading) goes on to its end instead of dying.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/fixture_tree.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

TEST(ConsolePipe, AClosedConsoleDoesNotEndTheRun) {
  ScratchDir tree;
  tree.Write("pelmar.cfg",
             "LOGFILE " + tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\nBLOCK\n#END# BLOCK\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody will ever read
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(fds[1], 1);
    setenv("PELMAR", tree.path().c_str(), 1);
    execl(PELMAR_BINARY, PELMAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(tree.Read("pelmar.log").find("Runtime : "), std::string::npos);
}

}  // namespace
}  // namespace pelmar::testing

namespace pelmar::testing {
namespace {

// The real program on pipes: a quiet run with nothing to do says nothing on
// either stream; an error goes to standard error only; --help and --version
// answer 0 on standard output.
TEST(ConsoleStreams, TheProgramKeepsItsStreamsApart) {
  Tree t;
  t.MakeDir("netmail");
  t.Write("pelmar.cfg", "LOGFILE " + t.Path("pelmar.log") +
                            "\nMAINADDRESS 2:240/12\n"
                            "DATA SYSTEM AKAS\n2:240/12 fidonet 1 2 3 4 5 6\n#END# DATA\n"
                            "FIDOAREA " +
                            t.Path("netmail") +
                            " NETMAIL AKAS\nBLOCK\nSCAN NETMAIL\n#END# SCAN\n"
                            "#END# BLOCK\n");
  for (int run = 0; run < 2; ++run) {
    ProcessResult r = t.RunBinary({"--quiet"});
    EXPECT_EQ(r.exit_code, 0) << r.console();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  ProcessResult r = t.RunBinary({"--config", "missing.cfg"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_NE(r.err.find("No Configuration Found : missing.cfg"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Found"), std::string::npos) << r.out;
  r = t.RunBinary({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Pelmar 1.3/G5-Linux (build ", 0), 0u) << r.out;
  r = t.RunBinary({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(" --quiet "), std::string::npos);
}

}  // namespace
}  // namespace pelmar::testing
