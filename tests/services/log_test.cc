// The log file: both layouts byte for byte, the end-of-file marks, the
// context line and suppressed levels, switching files, and open failures.
#include <gtest/gtest.h>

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
            "\r\n"
            "----------  Tue 03 Jan 23, Pelmar 1.3/G5-Linux\r\n"
            "@ 14:05:09  Max : 123456  Mem : 654321 Logfile opened  - Compiling\r\n"
            "@ 14:05:09  Configuration : Pelmar.cfg\r\n"
            "@ 14:05:09  Scanning NETMAIL\r\n");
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
            "\r\n"
            "+ 03 Jan 14:05:09 PLMK begin, Pelmar 1.3/G5-Linux\r\n"
            "@ 03 Jan 14:05:09 PLMK Max :     12  Mem : 1234567 Logfile opened \r\n"
            "@ 03 Jan 14:05:09 PLMK Configuration : /etc/fido/pelmar.cfg\r\n"
            "@ 03 Jan 14:05:09 PLMK Scanning NETMAIL\r\n"
            "+ 03 Jan 14:05:09 PLMK end, Pelmar 1.3/G5-Linux\r\n");
}

TEST_F(LogTest, LinesReplaceTrailingEndOfFileMarksWithoutShortening) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string line = "@ 14:05:09  x\r\n";  // 15 bytes
  const Case kCases[] = {
      {"old\r\n" + std::string(20, '\x1a'), "old\r\n" + line + std::string(5, '\x1a')},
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
            "\" 14:05:09  1.msg from 2:240/12\r\n"
            "@ 14:05:09  no context now\r\n"
            "\" 14:05:09  3.msg\r\n");
}

TEST_F(LogTest, ControlCharactersBecomeHashAndLongLinesKeepTheirEnd) {
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  log().WriteLog(std::string("a\tb\nc\rd\x1f"
                             "e\x8e\xff"),
                 '!');
  log().WriteLog(std::string(400, 'x'), '@');
  log().CloseLog();
  std::string first = "! 14:05:09  a#b#c#d#e\x8e\xff\r\n";
  std::string second = "@ 14:05:09  " + std::string(253 - 12, 'x') + "\r\n";
  EXPECT_EQ(second.size(), 255u);
  EXPECT_EQ(Log(), first + second);
}

TEST_F(LogTest, OpenFailureIsReportedAndLeavesTheLogClosed) {
  std::string name = P("no/such/dir/pelmar.log");
  EXPECT_FALSE(log().OpenLog(name, BeginText(), "", true));
  EXPECT_FALSE(log().is_open());
  EXPECT_TRUE(services().run_failed());
  EXPECT_EQ(console(), "\nPath not Found : " + name + "\n");
  log().WriteLog("nothing", '@');  // no file, no crash
}

TEST_F(LogTest, ALogAnotherProgramWritesIsNotOpened) {
  dir_.Write("pelmar.log", "theirs\r\n");
  auto held = ForeignLock::Share(P("pelmar.log"), ShareLock::kShared);
  ASSERT_TRUE(held);
  EXPECT_FALSE(log().OpenLog(P("pelmar.log"), BeginText(), "", true));
  EXPECT_EQ(console(), "\nSharing violation : " + P("pelmar.log") + "\n");
  held.reset();
  EXPECT_EQ(Log(), "theirs\r\n");
}

TEST_F(LogTest, FailedBeginLineClosesTheLogButAnswersTrue) {
  env_.FailNth(EnvOp::kWrite, 1, kErrDiskFull);
  EXPECT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", true));
  EXPECT_FALSE(log().is_open());
  EXPECT_TRUE(services().run_failed());
  EXPECT_EQ(console(), "\nInsufficient Disk Space : " + P("pelmar.log") + "\n");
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
  const std::string begin = "\r\n----------  Tue 03 Jan 23, Pelmar 1.3/G5-Linux\r\n";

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
  EXPECT_EQ(dir.Read("pelmar.log"), begin + begin + "@ 14:05:09  now shown\r\n");
}

}  // namespace
}  // namespace pelmar::testing
