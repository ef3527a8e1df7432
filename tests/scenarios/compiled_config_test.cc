// The compiled configuration between real processes of the program: many
// runs started together on one configuration, and a compiling run killed in
// the middle. The share locks are the operating system's, as in production.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/in_process.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace pelmar::testing {
namespace {

// The real binary, started in the background on a tree; its console goes to
// a file of the tree.
class Child {
 public:
  Child(const ScratchDir& tree, const std::vector<std::string>& args, const std::string& output)
      : output_(tree.Path(output)) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (entry.rfind("PELMAR=", 0) != 0 && entry.rfind("TZ=", 0) != 0) env.push_back(entry);
    }
    env.push_back("PELMAR=" + tree.path());
    env.push_back("TZ=UTC0");
    std::vector<std::string> argv_text = {PELMAR_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    started_ = posix_spawn(&pid_, PELMAR_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit code, or 1000 + the signal that ended it.
  int Wait() {
    if (!started_) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    started_ = false;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  void Kill() { kill(pid_, SIGKILL); }
  std::string Console(const ScratchDir& tree) const {
    return tree.Read(output_.substr(tree.path().size() + 1));
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
  bool started_ = false;
};

int RunToEnd(const ScratchDir& tree, const std::vector<std::string>& args, std::string* console) {
  Child child(tree, args, "console.txt");
  int code = child.Wait();
  *console = child.Console(tree);
  return code;
}

// A configuration large enough that compiling it takes a while.
void WriteConfiguration(const ScratchDir& tree) {
  std::string part;
  for (int i = 0; i < 3000; ++i)
    part += "BLOCK B" + std::to_string(i) + "\n  BLOCK\n  #END# BLOCK\n#END# BLOCK\n";
  tree.Write("part.cfg", part);
  tree.Write("pelmar.cfg", "MAINADDRESS 2:240/12\n$INCLUDE part.cfg\nBLOCK LAST\n#END# BLOCK\n");
}

TEST(CompiledProcesses, RunsStartedTogetherReplayOnlyFinishedFiles) {
  ScratchDir tree;
  WriteConfiguration(tree);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "no compiled files" : "source changed");
    if (round == 1)
      tree.Write("pelmar.cfg", "MAINADDRESS 2:240/12\n$INCLUDE part.cfg\nBINKLEY NO\nBLOCK LAST\n#END# BLOCK\n");
    constexpr int kRuns = 16;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kRuns; ++i)
      children.push_back(std::make_unique<Child>(tree, std::vector<std::string>{"LAST"},
                                                 "out" + std::to_string(i) + ".txt"));
    int compiled = 0;
    for (auto& child : children) {
      int code = child->Wait();
      std::string console = child->Console(tree);
      EXPECT_TRUE(code == 0 || code == 11) << code << "\n" << console;
      if (code == 11) {
        EXPECT_TRUE(Contains(console, "Configuration Locked by another task, Pelmar aborted"));
      }
      if (code == 0 && console.find("Compiling Configuration") != std::string::npos) ++compiled;
    }
    EXPECT_GE(compiled, 1);

    // What they left replays, and is what a compile on its own writes.
    std::string console;
    ASSERT_EQ(RunToEnd(tree, {"LAST"}, &console), 0) << console;
    EXPECT_TRUE(Contains(console, "Reading Compiled Configuration"));
    std::string ctx = tree.Read("pelmar.ctx");
    std::string cti = tree.Read("pelmar.cti");
    ASSERT_EQ(RunToEnd(tree, {"/F", "LAST"}, &console), 0) << console;
    EXPECT_EQ(tree.Read("pelmar.ctx"), ctx);
    EXPECT_EQ(tree.Read("pelmar.cti"), cti);
  }
}

TEST(CompiledProcesses, CompileKilledHalfwayMakesTheNextRunCompile) {
  ScratchDir tree;
  WriteConfiguration(tree);
  tree.Write("pelmar.cfg",
             "MAINADDRESS 2:240/12\n$INCLUDE part.cfg\n$INCLUDE wait.cfg\nBLOCK LAST\n#END# BLOCK\n");
  // The run compiles until it opens wait.cfg, a pipe nobody writes: it
  // waits there holding both compiled files, and is killed.
  ASSERT_EQ(mkfifo(tree.Path("wait.cfg").c_str(), 0644), 0);
  Child child(tree, {"LAST"}, "killed.txt");
  for (int i = 0; i < 10000 && !(tree.Exists("pelmar.ctx") && tree.Exists("pelmar.cti")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  child.Kill();
  EXPECT_EQ(child.Wait(), 1000 + SIGKILL);
  EXPECT_EQ(tree.Read("pelmar.cti"), "");  // the index is written last

  ASSERT_EQ(unlink(tree.Path("wait.cfg").c_str()), 0);
  tree.Write("wait.cfg", "BINKLEY NO\n");
  std::string console;
  EXPECT_EQ(RunToEnd(tree, {"LAST"}, &console), 0) << console;
  EXPECT_TRUE(Contains(console, "Compiling Configuration"));
  EXPECT_EQ(RunToEnd(tree, {"LAST"}, &console), 0) << console;
  EXPECT_TRUE(Contains(console, "Reading Compiled Configuration"));
}

}  // namespace
}  // namespace pelmar::testing
