// The fatal-signal path in a child process: the report on standard error and
// as one line in the log, the held flags removed and nothing else, the exit
// code given.
#include "platform/fatal_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

void FaultWith(const ScratchDir& d, int signo, bool binkley) {
  ArmFatalExit("Error During Run : Runtime Error ", 6);
  int fd = open(d.Path("x.log").c_str(), O_WRONLY | O_APPEND);
  FatalLogLayout layout;
  layout.day_and_month = binkley;
  layout.tag = "PLMK";
  layout.line_end = "\n";
  SetFatalExitLog(fd, layout);
  HoldFlagOnFatalExit(d.Path("held.bsy"));
  HoldFlagOnFatalExit(d.Path("dropped.bsy"));
  DropFlagOnFatalExit(d.Path("dropped.bsy"));
  raise(signo);
}

TEST(FatalExitDeathTest, ReportsRemovesHeldFlagsAndExits) {
  struct Case {
    int signo;
    bool binkley;
    const char* log_pattern;
  };
  const Case cases[] = {
      {SIGSEGV, false,
       R"(^earlier\n! \d\d:\d\d:\d\d  Error During Run : Runtime Error 11 at signal Segmentation fault\n$)"},
      {SIGFPE, true,
       R"(^earlier\n! \d\d [A-Z][a-z][a-z] \d\d:\d\d:\d\d PLMK Error During Run : Runtime Error 8 at signal Floating point exception\n$)"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    d.Write("x.log", "earlier\n");
    d.Write("held.bsy", "");
    d.Write("dropped.bsy", "");
    d.Write("other.bsy", "");
    EXPECT_EXIT(FaultWith(d, c.signo, c.binkley), ::testing::ExitedWithCode(6),
                "Error During Run : Runtime Error [0-9]+ at signal ");
    EXPECT_TRUE(std::regex_search(d.Read("x.log"), std::regex(c.log_pattern))) << d.Read("x.log");
    EXPECT_FALSE(d.Exists("held.bsy"));
    EXPECT_TRUE(d.Exists("dropped.bsy"));
    EXPECT_TRUE(d.Exists("other.bsy"));
  }
}

// Many flags held and dropped over a run (the names' storage is compacted
// on the way), and many held at the moment of the fault: each held one goes.
TEST(FatalExitDeathTest, ManyFlagsOverARun) {
  ScratchDir d;
  for (int i = 0; i < 300; ++i) d.Write("f" + std::to_string(i) + ".bsy", "");
  EXPECT_EXIT(
      {
        ArmFatalExit("Error During Run : Runtime Error ", 6);
        const std::string padding(900, 'p');
        for (int i = 0; i < 4000; ++i) {
          std::string name = d.Path("gone/" + padding + std::to_string(i));
          HoldFlagOnFatalExit(name);
          if (i % 2 == 0 || i < 3900) DropFlagOnFatalExit(name);
        }
        for (int i = 0; i < 300; ++i) HoldFlagOnFatalExit(d.Path("f" + std::to_string(i) + ".bsy"));
        DropFlagOnFatalExit(d.Path("f7.bsy"));
        raise(SIGBUS);
      },
      ::testing::ExitedWithCode(6), "Runtime Error 7 at signal Bus error");
  for (int i = 0; i < 300; ++i) EXPECT_EQ(d.Exists("f" + std::to_string(i) + ".bsy"), i == 7) << i;
}

}  // namespace
}  // namespace pelmar
