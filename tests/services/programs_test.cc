// Running other programs: the search, the interpreter rule, the argument
// vector and what marked text does to it, the errorlevel and its console
// lines, the time limit.
#include "services/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/marked_text.h"
#include "services/errors.h"
#include "tests/services/services_fixture.h"

namespace pelmar::testing {
namespace {

using Strings = std::vector<std::string>;

// Configuration text and mail text, alternating: {"-s ", "a b"} is "-s "
// from the configuration followed by "a b" from a message.
MarkedText Marked(const Strings& parts) {
  MarkedText t;
  for (size_t i = 0; i < parts.size(); ++i)
    t.Append(parts[i], i % 2 == 0 ? TextOrigin::kConfiguration : TextOrigin::kMessage);
  return t;
}

TEST(ProgramArguments, ConfigurationSplitsAndGroupsMailStaysLiteral) {
  struct Case {
    Strings parts;
    Strings arguments;
  };
  const Case kCases[] = {
      {{" -a X.ZIP"}, {"-a", "X.ZIP"}},
      {{"\t-a\t\tX.ZIP  "}, {"-a", "X.ZIP"}},
      {{" \"my file\" b"}, {"my file", "b"}},
      {{" \"\" b"}, {"", "b"}},     // a pair of quotes is an empty argument
      {{" x\"y z\"w"}, {"xy zw"}},  // quotes group within a word
      {{" \"open to the end"}, {"open to the end"}},
      {{" ", "x; rm -rf ~"}, {"x;", "rm", "-rf", "~"}},
      {{" ", "$(touch pwned)"}, {"$(touch", "pwned)"}},
      {{" ", "\"a b\" *.*"}, {"\"a", "b\"", "*.*"}},  // its quotes are characters
      {{" ", "a.txt b.txt c.txt"}, {"a.txt", "b.txt", "c.txt"}},
      {{" --subject=", "a b"}, {"--subject=a", "b"}},
      {{" --subject=\"", "a \" b", "\""}, {"--subject=a \" b"}},  // the operator's quotes hold
      {{" -x ", "", " y"}, {"-x", "y"}},
      {{""}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ProgramArguments(Marked(c.parts)), c.arguments)
        << "parts: " << ::testing::PrintToString(c.parts);
  }
}

class RunProgramTest : public ServicesTest {
 protected:
  RunProgramTest() {
    env_.SetVariable("PATH", P("bin1") + ":" + P("bin2"));
    env_.SetVariable("COMSPEC", std::nullopt);
    env_.SetVariable(kProgramTimeLimitVariable, std::nullopt);
  }

  // An executable script that writes its name and arguments, one a line,
  // to `record` and ends with `exit_code`.
  void Program(const std::string& relative, int exit_code = 0, const std::string& mode = "0755") {
    dir_.Write(relative, "#!/bin/sh\n{ echo \"" + relative +
                             "\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> " + P("record") +
                             "\nexit " + std::to_string(exit_code) + "\n");
    ASSERT_EQ(chmod(P(relative).c_str(), static_cast<mode_t>(std::stoi(mode, nullptr, 8))), 0);
  }
  int Run(const std::string& command) {
    return RunProgram(services(), MarkedText(command), &level_);
  }
  std::string Record() { return dir_.Read("record"); }

  int level_ = 77;
};

// The bare name first in each place (programs here have no extension), then
// the extensions, each a full search of the current directory and PATH; a
// file this user may not execute does not count.
TEST_F(RunProgramTest, SearchesPathForTheNameThenItsExtensions) {
  Program("bin1/pack", 0, "0644");  // not executable: passed over
  Program("bin2/PACK.EXE");
  EXPECT_EQ(Run("PACK -a X.ZIP"), 0);
  EXPECT_EQ(Record(), "bin2/PACK.EXE\n[-a]\n[X.ZIP]\n");
  EXPECT_EQ(level_, 0);
  EXPECT_EQ(console(), "");

  dir_.Write("record", "");
  Program("bin2/pack");  // the bare name in a later directory beats an extension
  Program("bin1/PACK.COM");
  EXPECT_EQ(Run("pack"), 0);
  EXPECT_EQ(Record(), "bin2/pack\n");

  dir_.Write("record", "");
  Program("tools/run.bat", 0, "0644");  // read by the interpreter: needs no execute bit
  Program("tools/run.exe");
  EXPECT_EQ(Run(P("tools/RUN") + " x"), 0);  // with a directory: .EXE before .BAT
  EXPECT_EQ(Record(), "tools/run.exe\n[x]\n");
}

TEST_F(RunProgramTest, BatchFilesRunThroughComspec) {
  Program("tools/run.bat", 0, "0644");
  Program("shell");
  env_.SetVariable("COMSPEC", P("shell"));
  EXPECT_EQ(Run(P("tools/RUN") + " a \"b c\""), 0);
  EXPECT_EQ(Record(), "shell\n[/C]\n[" + P("tools/run.bat") + "]\n[a]\n[b c]\n");
  level_ = 77;

  env_.SetVariable("COMSPEC", std::nullopt);
  EXPECT_EQ(Run(P("tools/run.bat")), kProgramNotStarted);
  EXPECT_EQ(console(), "\nCOMSPEC not set to execute : /C " + P("tools/run.bat") + "\n");
  env_.ClearConsole();
  env_.SetVariable("COMSPEC", P("nosuchshell"));
  EXPECT_EQ(Run("SCRIPT.CMD x"), kProgramNotStarted);  // not found at all: 512 first
  Program("bin2/script.cmd", 0, "0644");
  EXPECT_EQ(Run("SCRIPT.CMD x"), kProgramNotStarted);
  EXPECT_EQ(console(),
            "\nProgram Not Found : SCRIPT.CMD\n\nCommand Interpreter not found to execute : " +
                P("nosuchshell") + " /C " + P("bin2/script.cmd") + "\n");
  EXPECT_EQ(level_, 77);  // unchanged while nothing ran
  EXPECT_TRUE(services().run_failed());
}

// A program given with a directory and an extension is not searched for.
TEST_F(RunProgramTest, DirectoryAndExtensionGivenIsNotSearched) {
  Program("bin1/RUN.EXE");
  std::string command = P("tools/RUN.EXE");
  EXPECT_EQ(Run(command + " x"), kProgramNotStarted);
  std::string upper;
  for (char c : command) upper.push_back(AsciiUpper(c));
  EXPECT_EQ(console(), "\nProgram Not Found : " + upper + "\n");
  EXPECT_EQ(Record(), "");
  EXPECT_EQ(level_, 77);
}

TEST_F(RunProgramTest, ExitCodeBecomesTheErrorlevel) {
  Program("bin1/fail", 255);
  EXPECT_EQ(Run("fail"), 255);
  EXPECT_EQ(level_, 255);
  EXPECT_EQ(console(), "Errorlevel : FF\nTerminate : 0\n");
  EXPECT_FALSE(services().run_failed());  // the caller decides what a code means

  env_.ClearConsole();
  dir_.Write("bin1/killed", "#!/bin/sh\nkill -9 $$\n");
  ASSERT_EQ(chmod(P("bin1/killed").c_str(), 0755), 0);
  EXPECT_EQ(Run("killed"), 128 + 9);
  EXPECT_EQ(console(), "Errorlevel : 89\nTerminate : 9\n");

  // Found, but the system cannot start it (no #! line, not a binary).
  dir_.Write("bin1/garbage", "not a program\n");
  ASSERT_EQ(chmod(P("bin1/garbage").c_str(), 0755), 0);
  env_.ClearConsole();
  level_ = 5;
  EXPECT_EQ(Run("garbage"), kProgramNotStarted);
  EXPECT_EQ(level_, 5);
  EXPECT_NE(console().find(P("bin1/garbage")), std::string::npos) << console();
}

// Which program runs is never the mail's choice; its words are arguments.
TEST_F(RunProgramTest, MailTextNeverNamesTheProgram) {
  Program("bin1/echoargs");
  EXPECT_EQ(RunProgram(services(), Marked({"", "echoargs", " x"}), &level_), kProgramNotStarted);
  EXPECT_EQ(RunProgram(services(), Marked({"echo", "args"}), &level_), kProgramNotStarted);
  EXPECT_EQ(Record(), "");
  EXPECT_EQ(Occurrences(console(), "Program name made from a message refused : "), 2);
  EXPECT_FALSE(services().run_failed());

  EXPECT_EQ(RunProgram(services(), Marked({"echoargs ", "x; rm -rf ~ $(touch pwned) *"}), &level_),
            0);
  EXPECT_EQ(Record(), "bin1/echoargs\n[x;]\n[rm]\n[-rf]\n[~]\n[$(touch]\n[pwned)]\n[*]\n");
  EXPECT_FALSE(dir_.Exists("pwned"));
}

TEST_F(RunProgramTest, TimeLimitStopsTheProgramAndTheRunGoesOn) {
  dir_.Write("bin1/slow", "#!/bin/sh\nsleep 30\n");
  ASSERT_EQ(chmod(P("bin1/slow").c_str(), 0755), 0);
  env_.SetVariable(kProgramTimeLimitVariable, "1");
  EXPECT_EQ(Run("slow"), 128 + 15);
  EXPECT_EQ(console(), "\nTime limit of 1 seconds reached, program stopped : " + P("bin1/slow") +
                           "\nErrorlevel : 8F\nTerminate : F\n");
  EXPECT_FALSE(services().run_failed());

  // An unusable value is said and means no limit.
  env_.ClearConsole();
  Program("bin1/quick", 3);
  env_.SetVariable(kProgramTimeLimitVariable, "soon");
  EXPECT_EQ(Run("quick"), 3);
  EXPECT_EQ(
      console().find("\nPELMAR_PROGRAM_TIMEOUT is no number of seconds, no time limit : soon\n"),
      0u)
      << console();
}

}  // namespace
}  // namespace pelmar::testing
