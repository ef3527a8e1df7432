// The real binary runs programs and file statements for messages whose
// subjects try to break out: what reaches the program, what is deleted, what
// a started program inherits, and a program held to a time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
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
  // the netmail area (further areas defined before).
  ProcessResult Run(const std::string& rules,
                    std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                    const std::string& areas = "") {
    t_.Write("pelmar.cfg", "LOGFILE " + t_.Path("pelmar.log") +
                               "\nMAINADDRESS 2:240/12\nDATA SYSTEM AKAS\n2:240/12 fidonet 2\n"
                               "#END# DATA\nFIDOAREA " +
                               t_.Path("netmail") + " NETMAIL AKAS\n" + areas +
                               "BLOCK\n SCAN NETMAIL\n" + rules +
                               " #END# SCAN\n LOGSTRING run goes on\n#END# BLOCK\n");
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

// A program sees what the run wrote in its final place and the originals
// the run replaced gone: the batch is made durable, and its removals done,
// before the program starts.
TEST_F(ProgramsScenario, AProgramSeesTheBatchCommitted) {
  t_.MakeDir("out");
  t_.Write("bin/count", "#!/bin/sh\necho \"$(ls " + t_.Path("netmail") + " | wc -l) $(ls " +
                            t_.Path("out") + " | wc -l)\" >> " + t_.Path("count.out") + "\n");
  chmod(t_.Path("bin/count").c_str(), 0755);
  for (int i = 1; i <= 3; ++i) Mail(i, "mail " + std::to_string(i));
  ProcessResult r = Run("  EXEC " + t_.Path("bin/count") + "\n  MOVE OUT\n", {},
                        "FIDOAREA " + t_.Path("out") + " OUT AKAS\n");
  ASSERT_EQ(r.exit_code, 0) << r.console();
  // Before the second program the first message's copy is in OUT and its
  // original gone, although the batch is far from full.
  EXPECT_EQ(t_.Read("count.out"), "3 0\n2 1\n1 2\n");
  EXPECT_TRUE(t_.Names("netmail").empty());
}

// The search as a sysop meets it: a bare name found in the second PATH
// directory under an old extension, a batch file through COMSPEC, a program
// given with directory and extension not searched for, an exit code of 255.
TEST_F(ProgramsScenario, ProgramsAreFoundAsACommandInterpreterFindsThem) {
  const std::string record = t_.Path("record");
  auto script = [&](const std::string& name, const std::string& tag, int code) {
    t_.Write(name, "#!/bin/sh\necho \"" + tag + " $*\" >> " + record + "\nexit " +
                       std::to_string(code) + "\n");
    chmod(t_.Path(name).c_str(), 0755);
  };
  script("bin2/PACK.EXE", "pack", 0);
  t_.Write("bin1/pack", "not executable\n");
  script("shell", "shell", 0);
  t_.Write("tools/RUN.BAT", "a batch file\n");
  script("bin1/fail", "fail", 255);
  Mail(1, "one");
  ProcessResult r =
      Run("  EXEC PACK -a X.ZIP\n"
          "  EXEC " +
              t_.Path("tools/RUN") +
              " now\n"
              "  EXEC " +
              t_.Path("tools/RUN.EXE") +
              " never\n"
              "  EXEC fail\n"
              "  LOGSTRING level %ERRORLEVEL%\n",
          {{"PATH", t_.Path("bin1") + ":" + t_.Path("bin2") + ":/usr/bin:/bin"},
           {"COMSPEC", t_.Path("shell")}});
  EXPECT_EQ(r.exit_code, 6) << r.console();  // the 512 makes it a failed run
  EXPECT_EQ(t_.Read("record"),
            "pack -a X.ZIP\nshell /C " + t_.Path("tools/RUN.BAT") + " now\nfail \n");
  std::string missing = t_.Path("tools/RUN.EXE");
  for (char& c : missing) c = AsciiUpper(c);
  EXPECT_EQ(t_.LogLinesWithLevel('!'),
            (std::vector<std::string>{"Program Not Found : " + missing, "Error During Run "}));
  EXPECT_NE(r.out.find("Errorlevel : FF\nTerminate : 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(t_.LogLinesWithLevel('M'),
            (std::vector<std::string>{"   level 255", "   run goes on"}));
}

// The file statements as a sysop writes them, on a node's tree: copies into
// a directory and by a rename pattern, one copy of three failing, KILLFILE
// passing over hidden files, TOUCH making a semaphore, and EXECONCE and
// TOUCHONCE once after a scan of 100 messages and never after an empty one.
TEST_F(ProgramsScenario, FileStatementsOnANodeTree) {
  for (const char* name : {"in/A.TXT", "in/B.TXT", "in/C.TXT", "in/.hidden.TXT"})
    t_.Write(name, name);
  t_.MakeDir("out");
  t_.MakeDir("bak/B.BAK");  // where one copy cannot go
  t_.MakeDir("empty");
  t_.Write("bin/count", "#!/bin/sh\necho \"$*\" >> " + t_.Path("count.out") + "\n");
  chmod(t_.Path("bin/count").c_str(), 0755);
  for (int i = 1; i <= 100; ++i) Mail(i, "mail " + std::to_string(i));
  t_.Write("pelmar.cfg",
           "LOGFILE " + t_.Path("pelmar.log") +
               "\nMAINADDRESS 2:240/12\nDATA SYSTEM AKAS\n2:240/12 fidonet 2\n#END# DATA\n"
               "FIDOAREA " +
               t_.Path("netmail") + " NETMAIL AKAS\nFIDOAREA " + t_.Path("empty") +
               " EMPTY AKAS\n"
               "COPYFILE " +
               t_.Path("in/*.TXT") + " " + t_.Path("out") +
               "\n"
               "LOGSTRING out %ERRORLEVEL%\n"
               "COPYFILE " +
               t_.Path("in/*.TXT") + " " + t_.Path("bak/*.BAK") +
               "\n"
               "LOGSTRING bak %ERRORLEVEL%\n"
               "KILLFILE " +
               t_.Path("in/*.TXT") +
               "\n"
               "LOGSTRING kill %ERRORLEVEL%\n"
               "TOUCH " +
               t_.Path("out/poll.now") +
               "\n"
               "BLOCK\n"
               " SCAN NETMAIL\n"
               "  EXECONCE " +
               t_.Path("bin/count") +
               " netmail [%SUBJECT%]\n"
               "  TOUCHONCE " +
               t_.Path("out/netmail.flg") +
               "\n"
               " #END# SCAN\n"
               " SCAN EMPTY\n"
               "  EXECONCE " +
               t_.Path("bin/count") +
               " empty\n"
               "  TOUCHONCE " +
               t_.Path("out/empty.flg") +
               "\n"
               " #END# SCAN\n"
               "#END# BLOCK\n");
  ProcessResult r = t_.RunBinary({});
  EXPECT_EQ(r.exit_code, 6) << r.console();  // the failed copy is an error of the run
  EXPECT_EQ(t_.Names("out"), (std::vector<std::string>{".hidden.TXT", "A.TXT", "B.TXT", "C.TXT",
                                                       "netmail.flg", "poll.now"}));
  EXPECT_EQ(t_.Read("out/B.TXT"), "in/B.TXT");
  EXPECT_EQ(t_.Read("bak/C.BAK"), "in/C.TXT");
  EXPECT_EQ(t_.Names("in"), std::vector<std::string>{".hidden.TXT"});
  EXPECT_EQ(t_.Read("count.out"), "netmail []\n");
  EXPECT_EQ(t_.LogLinesWithLevel('M'),
            (std::vector<std::string>{"   out 0", "   bak 1", "   kill 0"}));
  std::vector<std::string> copies;
  for (const std::string& line : t_.LogLinesWithLevel('C'))
    if (line.rfind("Copying file : ", 0) == 0) copies.push_back(line);
  EXPECT_EQ(copies.size(), 8u);  // one line per file, the failed one included
}

}  // namespace
}  // namespace pelmar::testing
