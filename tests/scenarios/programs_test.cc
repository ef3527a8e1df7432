// The real binary runs programs and file statements for messages whose
// subjects try to break out: what reaches the program, what is deleted, what
// a started program inherits, and a program held to a time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class ProgramsScenario : public Scenario {
 protected:
  ProgramsScenario() {
    t_.MakeDir("netmail");
    t_.MakeDir("work");
    t_.Write("home/canary", "still here");
  }
  void Mail(int number, const std::string& subject) {
    t_.WriteMsg("netmail/" + std::to_string(number) + ".msg", Netmail().Subject(subject));
  }
  // A run in tree/work with HOME in the tree, the rules inside a scan of
  // the netmail area.
  ProcessResult Run(const std::string& rules,
                    std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    t_.Write("pelmar.cfg", "LOGFILE " + t_.Path("pelmar.log") +
                               "\nMAINADDRESS 2:240/12\nDATA SYSTEM AKAS\n2:240/12 fidonet 2\n"
                               "#END# DATA\nFIDOAREA " +
                               t_.Path("netmail") + " NETMAIL AKAS\nBLOCK\n SCAN NETMAIL\n" +
                               rules + " #END# SCAN\n LOGSTRING run goes on\n#END# BLOCK\n");
    RunOptions o;
    o.cwd = "work";
    o.env = std::move(env);
    o.env.emplace_back("HOME", t_.Path("home"));
    return t_.Run(o);
  }

  Tree t_;
};

// What the subject holds reaches echo as literal words and nothing else
// runs: no shell ever sees it.
TEST_F(ProgramsScenario, SubjectWordsReachTheProgramLiterally) {
  Mail(1, "x; rm -rf ~");
  Mail(2, "$(touch pwned) `touch pwned2` && touch pwned3");
  ProcessResult r = Run("  EXEC echo %SUBJECT%\n");
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_NE(r.out.find("x; rm -rf ~\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$(touch pwned) `touch pwned2` && touch pwned3\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(t_.Read("home/canary"), "still here");
  EXPECT_TRUE(t_.Names("work").empty());
  EXPECT_EQ(t_.LogLinesWithLevel('!').size(), 0u);
}

// KILLFILE of a subject: the mail's "*" is no wildcard, and neither an
// absolute path elsewhere nor a ".." leads out of what the configuration
// names (here nothing: the names stay in the current directory).
TEST_F(ProgramsScenario, KillFileOfASubjectDeletesNothingOutside) {
  for (const char* name : {"work/a", "work/b", "outside/passwd", "netmail/keep.txt"})
    t_.Write(name, "x");
  Mail(1, "*");
  Mail(2, "a " + t_.Path("outside/passwd"));
  Mail(3, "../outside/passwd");
  Mail(4, "../netmail/*.*");
  ProcessResult r = Run("  KILLFILE %SUBJECT%\n  LOGSTRING level %ERRORLEVEL%\n");
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(t_.Names("work"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t_.Read("outside/passwd"), "x");
  EXPECT_EQ(t_.Read("netmail/keep.txt"), "x");
  EXPECT_EQ(t_.LogLinesWithLevel('!'),
            (std::vector<std::string>{
                "File name from a message refused : *",
                "File name from a message refused : a",
                "File name from a message refused : " + t_.Path("outside/passwd"),
                "File name from a message refused : ../outside/passwd",
                "File name from a message refused : ../netmail/*.*",
            }));
  std::vector<std::string> levels(4, "   level 1");
  levels.push_back("   run goes on");
  EXPECT_EQ(t_.LogLinesWithLevel('M'), levels);
}

// A started program holds descriptors 0, 1 and 2 of pelmar's and nothing of
// its files (the log, the areas, the compiled configuration); its output
// goes to pelmar's standard output as it is.
TEST_F(ProgramsScenario, AStartedProgramInheritsOnlyTheStandardDescriptors) {
  Mail(1, "one");
  ProcessResult r = Run("  EXEC ls -l /proc/self/fd\n");
  ASSERT_EQ(r.exit_code, 0) << r.console();
  std::vector<std::string> inherited;
  size_t at = 0;
  while ((at = r.out.find(" -> ", at)) != std::string::npos) {
    size_t start = r.out.rfind(' ', at - 1) + 1;
    size_t end = r.out.find('\n', at);
    std::string target = r.out.substr(at + 4, end - at - 4);
    if (target.rfind("/proc/", 0) != 0 || target.find("/fd") == std::string::npos)
      inherited.push_back(r.out.substr(start, at - start));
    at = end;
  }
  EXPECT_EQ(inherited, (std::vector<std::string>{"0", "1", "2"})) << r.out;
}

// Past the limit the program (here a shell and its sleep) is stopped and
// reported, and the run goes on; without a limit a long program is waited
// for.
TEST_F(ProgramsScenario, TimeLimitStopsAProgramAndTheRunGoesOn) {
  Mail(1, "one");
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = Run("  EXEC sh -c \"sleep 30\"\n  LOGSTRING level %ERRORLEVEL%\n",
                        {{"PELMAR_PROGRAM_TIMEOUT", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  std::vector<std::string> errors = t_.LogLinesWithLevel('!');
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Time limit of 1 seconds reached, program stopped : /", 0), 0u)
      << errors[0];
  EXPECT_EQ(t_.LogLinesWithLevel('M'),
            (std::vector<std::string>{"   level 143", "   run goes on"}));
  EXPECT_NE(r.out.find("Errorlevel : 8F\nTerminate : F\n"), std::string::npos) << r.out;

  t_.Remove("pelmar.log");
  start = std::chrono::steady_clock::now();
  r = Run("  EXEC sh -c \"sleep 2;; exit 4\"\n  LOGSTRING level %ERRORLEVEL%\n");
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(t_.LogLinesWithLevel('M'), (std::vector<std::string>{"   level 4", "   run goes on"}));
}

}  // namespace
}  // namespace pelmar::testing
