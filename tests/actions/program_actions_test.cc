// EXEC, EXECONCE and TOUCHONCE run in-process over a netmail area, with a
// recording script as the program: what it is given for each message, when
// the deferred work happens, and the errorlevel left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class ProgramStatements : public ::testing::Test {
 protected:
  ProgramStatements() : env_(PosixEnv()) {
    env_.SetVariable("TREE", t_.root());
    // Each run of bin/rec adds a line: its arguments, each in brackets.
    t_.Write("bin/rec",
             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$0.out\"\n"
             "echo >> \"$0.out\"\nexit ${REC_EXIT:-0}\n");
    chmod(t_.Path("bin/rec").c_str(), 0755);
    t_.MakeDir("netmail");
    t_.MakeDir("empty");
  }

  void Mail(int number, const std::string& subject) {
    t_.WriteMsg("netmail/" + std::to_string(number) + ".msg", Netmail().Subject(subject));
  }
  ProcessResult Run(const std::string& rules, const std::vector<std::string>& args = {}) {
    t_.Write("pelmar.cfg",
             "LOGFILE %TREE%/pelmar.log\nMAINADDRESS 2:240/12\n"
             "FIDOAREA %TREE%/netmail NETMAIL\nFIDOAREA %TREE%/empty EMPTY\n" +
                 rules);
    return t_.RunInProcess(env_, args);
  }
  std::string Recorded() { return t_.Read("bin/rec.out"); }
  std::vector<std::string> Logged(char level) { return t_.LogLinesWithLevel(level); }

  Tree t_;
  FaultEnv env_;
};

// Every message that reaches EXEC runs the program once, with the words of
// the mail as literal arguments; the configuration's quotes group.
TEST_F(ProgramStatements, ExecRunsForEveryMessageWithLiteralWords) {
  Mail(1, "x; rm -rf ~");
  Mail(2, "$(touch pwned) \"a b\" *");
  ProcessResult r =
      Run("BLOCK\n"
          "  SCAN NETMAIL\n"
          "    EXEC %TREE%/bin/rec \"one arg\" %SUBJECT%\n"
          "    LOGSTRING level %ERRORLEVEL%\n"
          "  #END# SCAN\n"
          "#END# BLOCK\n");
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(Recorded(),
            "[one arg][x;][rm][-rf][~]\n"
            "[one arg][$(touch][pwned)][\"a][b\"][*]\n");
  EXPECT_FALSE(t_.Exists("pwned"));
  EXPECT_EQ(Logged('*'),
            (std::vector<std::string>{
                "   Exec : " + t_.Path("bin/rec") + " \"one arg\" x; rm -rf ~",
                "   Exec : " + t_.Path("bin/rec") + " \"one arg\" $(touch pwned) \"a b\" *",
            }));
}

TEST_F(ProgramStatements, TheExitCodeIsTheErrorlevelAndAMissingProgramIsReported) {
  Mail(1, "one");
  env_.SetVariable("PATH", t_.Path("bin"));
  setenv("REC_EXIT", "255", 1);  // the program's environment is the process's own
  ProcessResult r =
      Run("BLOCK\n"
          "  SCAN NETMAIL\n"
          "    EXEC rec\n"
          "    LOGSTRING level %ERRORLEVEL%\n"
          "    EXEC nosuchprogram -x\n"
          "    LOGSTRING still %ERRORLEVEL%\n"
          "  #END# SCAN\n"
          "#END# BLOCK\n");
  unsetenv("REC_EXIT");
  EXPECT_EQ(r.exit_code, 6) << r.console();  // 512 fails the run, which goes on
  EXPECT_NE(r.out.find("Errorlevel : FF\nTerminate : 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(Logged('M'), (std::vector<std::string>{"   level 255", "   still 255"}));
  std::vector<std::string> errors = Logged('!');
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Program Not Found : NOSUCHPROGRAM"),
            errors.end())
      << r.console();
}

// The deferred kinds run once, after every scan, against an empty message
// (the variables known where they stand still expand); where no message
// reached them, and in a debug run, not at all.
TEST_F(ProgramStatements, OnceStatementsRunOnceAfterTheRun) {
  for (int i = 1; i <= 100; ++i) Mail(i, "subject " + std::to_string(i));
  std::string rules =
      "VARIABLE TAG done\n"
      "BLOCK\n"
      "  SCAN NETMAIL\n"
      "    EXECONCE %TREE%/bin/rec %TAG% [%SUBJECT%]\n"
      "    TOUCHONCE %TREE%/flags/%TAG%%SUBJECT%.flg\n"
      "  #END# SCAN\n"
      "  SCAN EMPTY\n"
      "    EXECONCE %TREE%/bin/rec never\n"
      "    TOUCHONCE %TREE%/flags/never.flg\n"
      "  #END# SCAN\n"
      "  LOGSTRING scans done\n"
      "#END# BLOCK\n";
  t_.MakeDir("flags");
  ProcessResult r = Run(rules, {"/D"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(Recorded(), "");
  EXPECT_FALSE(t_.Exists("flags/done.flg"));

  r = Run(rules);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(Recorded(), "[done][[]]\n");
  EXPECT_EQ(t_.Names("flags"), std::vector<std::string>{"done.flg"});
  // In the log after the scans, in the order of the tree.
  std::vector<std::string> texts;
  for (const LogEntry& e : t_.Log()) texts.push_back(std::string(1, e.level) + e.text);
  auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  size_t scans_done = at("M   scans done");
  size_t exec = at("*Exec : " + t_.Path("bin/rec") + " done []");
  size_t touch = at("@Touching " + t_.Path("flags/done.flg"));
  EXPECT_LT(scans_done, exec);
  EXPECT_LT(exec, touch);
  EXPECT_LT(touch, texts.size());
}

}  // namespace
}  // namespace pelmar::testing
