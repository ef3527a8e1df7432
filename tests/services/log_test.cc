// The log file: both layouts byte for byte, the end-of-file marks, the
// context line and suppressed levels, switching files, and open failures.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/services.h"
#include "tests/services/services_fixture.h"
#include "tests/support/foreign_lock.h"

namespace pelmar::testing {
namespace {

// Tests name the log relative to a current directory of their choosing.
class CwdEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  std::string cwd = "/";
  std::string CurrentDirectory() override { return cwd; }
};

class LogTest : public ServicesTest {
 protected:
  std::string Log() const { return dir_.Read("pelmar.log"); }
};

TEST_F(LogTest, FrontDoorLayoutOfANewFile) {
  log().set_start_memory(123456, 654321);
  log().set_compiling(true);
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", true));
  log().WriteLog("Scanning NETMAIL", '@');
  log().WriteEndLine();  // FRONTDOOR has none
  log().CloseLog();
  EXPECT_EQ(Log(),
            "\n"
            "----------  Tue 03 Jan 23, Pelmar 1.3/G5-Linux\n"
            "@ 14:05:09  Max : 123456  Mem : 654321 Logfile opened  - Compiling\n"
            "@ 14:05:09  Configuration : Pelmar.cfg\n"
            "@ 14:05:09  Scanning NETMAIL\n");
}

TEST_F(LogTest, BinkleyLayoutWithEndLine) {
  log().set_style(LogStyle::kBinkley);
  log().set_start_memory(12, 1234567);
  log().set_configuration_name("/etc/fido/pelmar.cfg");
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", true));
  log().WriteLog("Scanning NETMAIL", '@');
  log().WriteEndLine();
  log().CloseLog();
  EXPECT_EQ(Log(),
            "\n"
            "+ 03 Jan 14:05:09 PLMK begin, Pelmar 1.3/G5-Linux\n"
            "@ 03 Jan 14:05:09 PLMK Max :     12  Mem : 1234567 Logfile opened \n"
            "@ 03 Jan 14:05:09 PLMK Configuration : /etc/fido/pelmar.cfg\n"
            "@ 03 Jan 14:05:09 PLMK Scanning NETMAIL\n"
            "+ 03 Jan 14:05:09 PLMK end, Pelmar 1.3/G5-Linux\n");
}

// End-of-file marks a DOS editor left at the end are cut off; the lines go
// after the last real byte.
TEST_F(LogTest, LinesFollowTheLastByteBeforeTrailingEndOfFileMarks) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string line = "@ 14:05:09  x\n";
  const Case kCases[] = {
      {"old\r\n" + std::string(20, '\x1a'), "old\r\n" + line},
      {"old\r\n\x1a", "old\r\n" + line},
      {std::string(3, '\x1a'), line},
      {"a\x1a"
       "b\x1a",
       "a\x1a"
       "b" +
           line},  // only the tail counts
      {"", line},
  };
  for (const Case& c : kCases) {
    dir_.Write("pelmar.log", c.before);
    ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
    log().WriteLog("x", '@');
    log().CloseLog();
    EXPECT_EQ(Log(), c.after) << ::testing::PrintToString(c.before);
  }
}

TEST_F(LogTest, ContextLineComesFirstEvenWhenTheLineIsSuppressed) {
  log().SetContextLine("1.msg from 2:240/12");  // pending while no log is open
  log().WriteLog("dropped, no log", '@');
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "&/", false));
  log().WriteLog("Moved to OUT", '&');  // suppressed, but the context goes out
  log().WriteLog("again suppressed", '&');
  log().SetContextLine("2.msg");
  log().ClearContextLine();
  log().WriteLog("no context now", '@');
  log().SetContextLine("3.msg");
  log().WriteLog("Changed attributes", '/');
  log().CloseLog();
  EXPECT_EQ(Log(),
            "\" 14:05:09  1.msg from 2:240/12\n"
            "@ 14:05:09  no context now\n"
            "\" 14:05:09  3.msg\n");
}

TEST_F(LogTest, ControlCharactersBecomeHashAndLongLinesKeepTheirEnd) {
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  log().WriteLog(std::string("a\tb\nc\rd\x1f"
                             "e\x8e\xff"),
                 '!');
  log().WriteLog(std::string(400, 'x'), '@');
  log().CloseLog();
  std::string first = "! 14:05:09  a#b#c#d#e\x8e\xff\n";
  std::string second = "@ 14:05:09  " + std::string(254 - 12, 'x') + "\n";
  EXPECT_EQ(second.size(), 255u);
  EXPECT_EQ(Log(), first + second);
}

// A log that cannot be opened is said once on the console and the run goes
// on without it: no run error.
TEST_F(LogTest, OpenFailureIsSaidOnceAndTheRunGoesOn) {
  std::string name = P("no/such/dir/pelmar.log");
  EXPECT_FALSE(log().OpenLog(name, BeginText(), "", true));
  EXPECT_FALSE(log().OpenLog(name, BeginText(), "", true));
  EXPECT_FALSE(log().is_open());
  EXPECT_FALSE(services().run_failed());
  EXPECT_EQ(console(), "Path not Found : " + name + " (the run goes on without it)\n");
  log().WriteLog("nothing", '@');  // no file, no crash
}

// A log another program holds open (binkd, another run) is shared: the
// lines are appended after whatever it wrote, also while both write.
TEST_F(LogTest, ALogAnotherProgramHoldsIsSharedAndAppendedTo) {
  dir_.Write("pelmar.log", "theirs\n");
  auto held = ForeignLock::Share(P("pelmar.log"), ShareLock::kExclusive);
  ASSERT_TRUE(held);
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  log().WriteLog("first", '@');
  {
    // Another program appends between two of our lines.
    FILE* f = std::fopen(P("pelmar.log").c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs("theirs again\n", f);
    std::fclose(f);
  }
  log().WriteLog("second", '@');
  log().CloseLog();
  held.reset();
  EXPECT_EQ(Log(), "theirs\n@ 14:05:09  first\ntheirs again\n@ 14:05:09  second\n");
  EXPECT_FALSE(services().run_failed());
}

// Held lines (a message's) go out together when the outermost hold ends:
// a line another program appends meanwhile comes before them, never between
// them or inside one; more than the room for held lines goes out early, in
// whole lines; closing writes what is held.
TEST_F(LogTest, HeldLinesAreWrittenTogetherAndWhole) {
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  auto append_theirs = [&] {
    FILE* f = std::fopen(P("pelmar.log").c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs("theirs\n", f);
    std::fclose(f);
  };
  {
    Log::Held outer(log());
    log().WriteLog("one", '@');
    {
      Log::Held inner(log());  // a nested scan's message
      log().WriteLog("two", '@');
    }
    EXPECT_EQ(Log(), "");
    append_theirs();
    log().WriteLog("three", '@');
  }
  EXPECT_EQ(Log(), "theirs\n@ 14:05:09  one\n@ 14:05:09  two\n@ 14:05:09  three\n");

  // Many long lines: written before they overflow, each line whole.
  dir_.Write("pelmar.log", "");
  const std::string text(230, 'x');
  std::string expected;
  {
    Log::Held held(log());
    for (int i = 0; i < 200; ++i) {
      log().WriteLog(text + std::to_string(i), '@');
      expected += "@ 14:05:09  " + text + std::to_string(i) + "\n";
    }
    const std::string early = Log();
    EXPECT_GT(early.size(), 0u);
    EXPECT_EQ(early, expected.substr(0, early.size()));
    EXPECT_EQ(early.back(), '\n');
    log().Flush();  // as before a program starts
    EXPECT_EQ(Log(), expected);
    log().WriteLog("last", '@');
    log().CloseLog();  // the end of the run while held
  }
  EXPECT_EQ(Log(), expected + "@ 14:05:09  last\n");
}

// A fatal fault while lines are held: they are in the log before the
// fault's report.
TEST_F(LogTest, HeldLinesReachTheLogAfterAFatalFault) {
  dir_.Write("pelmar.log", "earlier\n");
  EXPECT_EXIT(
      {
        env_.ArmFatalExit("Error During Run : Runtime Error ", 6);
        if (!log().OpenLog(P("pelmar.log"), BeginText(), "", false)) std::_Exit(1);
        log().HoldLines();
        log().WriteLog("Moving", '@');
        log().WriteLog("Moved to area OUT", '&');
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(6), "Runtime Error 11");
  EXPECT_EQ(Log().substr(0, 57), "earlier\n@ 14:05:09  Moving\n& 14:05:09  Moved to area OUT\n");
  EXPECT_NE(Log().find("Runtime Error 11 at signal"), std::string::npos) << Log();
}

// A log on a full disk: said once, lines after it are dropped, no run error.
TEST_F(LogTest, AFailingWriteIsSaidOnce) {
  env_.FailNth(EnvOp::kWrite, 1, kErrDiskFull, /*persistent=*/true);
  EXPECT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", true));
  EXPECT_FALSE(log().is_open());
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  log().WriteLog("one", '@');
  log().WriteLog("two", '@');
  EXPECT_FALSE(services().run_failed());
  EXPECT_EQ(console(),
            "Insufficient Disk Space : " + P("pelmar.log") + " (the run goes on without it)\n");
  EXPECT_EQ(Log(), "");
}

TEST(LogSwitch, SameFullNameKeepsTheFileARelativeNameReopensIt) {
  ScratchDir dir;
  CwdEnv env(PosixEnv());
  env.CaptureConsole();
  env.SetClock(PosixEnv().FromLocal(FixedMoment()));
  env.cwd = dir.path() + "/";
  Services services(env);
  Log& log = services.log();
  const std::string full = dir.Path("pelmar.log");
  const std::string begin = "\n----------  Tue 03 Jan 23, Pelmar 1.3/G5-Linux\n";

  ASSERT_TRUE(log.OpenLog(full, BeginText(), "@", true));
  EXPECT_EQ(log.log_name(), full);
  ASSERT_TRUE(log.OpenLog(full, BeginText(), "@", true));  // nothing written
  EXPECT_EQ(dir.Read("pelmar.log"), begin);

  ASSERT_TRUE(log.OpenLog("pelmar.log", BeginText(), "@", true));  // closed, opened again
  EXPECT_EQ(log.log_name(), full);
  EXPECT_EQ(dir.Read("pelmar.log"), begin + begin);

  // The suppressed levels are replaced even when the file stays open.
  ASSERT_TRUE(log.OpenLog(full, BeginText(), "", false));
  log.WriteLog("now shown", '@');
  log.CloseLog();
  EXPECT_EQ(dir.Read("pelmar.log"), begin + begin + "@ 14:05:09  now shown\n");
}

}  // namespace
}  // namespace pelmar::testing
