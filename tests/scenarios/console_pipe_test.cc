// A run whose console is a pipe nobody reads any more (pelmar | head, a
// mailer's batch that stops reading) goes on to its end instead of dying.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
