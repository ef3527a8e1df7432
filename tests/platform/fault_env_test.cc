/*
 * Tests an environment wrapped around a real PosixEnvironment that can fail chosen calls, fix the
 * clock, capture console output and fake program runs. The fixture works on a scratch directory,
 * so a test can set a fault and then check both the returned code and what reached the disk. Rules
 * and counters stay in env_ for the whole test, so later steps depend on earlier ones.
 */
#include "tests/support/fault_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/posix_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

class FaultEnvTest : public ::testing::Test {
 protected:
  OsResult OpenForWrite(const std::string& relative, std::unique_ptr<File>* f,
                        ShareLock lock = ShareLock::kNone) {
    OpenOptions o;
    o.access = Access::kWrite;
    o.disposition = Disposition::kCreateOrTruncate;
    o.lock = lock;
    return env_.Open(dir_.Path(relative), o, f);
  }
  // Writes "a", "b", "c" in three calls and gives their codes.
  std::vector<int> ThreeWrites() {
    std::unique_ptr<File> f;
    EXPECT_TRUE(OpenForWrite("w.txt", &f).ok());
    std::vector<int> codes;
    for (const char* s : {"a", "b", "c"}) codes.push_back(f->Write(s, 1).code);
    EXPECT_TRUE(f->Close().ok());
    return codes;
  }

  ScratchDir dir_;
  PosixEnvironment posix_;
  // Built on posix_, which must therefore be declared before it: members are constructed in the
  // order of declaration.
  FaultEnv env_{posix_};
};

TEST_F(FaultEnvTest, FailsTheNthCallOnceOrFromThenOn) {
  env_.FailNth(EnvOp::kWrite, 2, kErrDiskFull);
  EXPECT_EQ(ThreeWrites(), (std::vector<int>{0, kErrDiskFull, 0}));
  EXPECT_EQ(dir_.Read("w.txt"), "ac");  // a failed write writes nothing
  // Counting starts anew with each rule: three writes were already made, yet the second of the
  // next three is the first to fail.
  env_.FailNth(EnvOp::kWrite, 2, kErrWriteFault, /*persistent=*/true);
  EXPECT_EQ(ThreeWrites(), (std::vector<int>{0, kErrWriteFault, kErrWriteFault}));
  // One fault came from the first rule and two from the second. Failed calls count as calls too,
  // hence 6 writes.
  EXPECT_EQ(env_.faults_injected(), 3);
  EXPECT_EQ(env_.calls(EnvOp::kWrite), 6);
  EXPECT_EQ(env_.calls(EnvOp::kOpen), 2);
  env_.ClearFaults();
  EXPECT_EQ(ThreeWrites(), (std::vector<int>{0, 0, 0}));
}

TEST_F(FaultEnvTest, AFailedCloseStillClosesTheFile) {
  std::unique_ptr<File> f, g;
  ASSERT_TRUE(OpenForWrite("c.txt", &f, ShareLock::kExclusive).ok());
  env_.FailNth(EnvOp::kClose, 1, kErrWriteFault);
  EXPECT_EQ(f->Close().code, kErrWriteFault);
  // The one-time fault was spent on the first Close, so closing again reports success.
  EXPECT_TRUE(f->Close().ok());
  EXPECT_TRUE(OpenForWrite("c.txt", &g, ShareLock::kExclusive).ok());  // lock is gone
}

TEST_F(FaultEnvTest, PathFaultsFullDiskAndHeldFiles) {
  dir_.Write("net/1.msg", "");
  dir_.Write("net/2.msg", "");
  // The rule is given as NET/1.MSG and hits net/1.msg, so paths are compared without regard to
  // letter case.
  env_.FailPath(EnvOp::kRename, dir_.Path("NET/1.MSG"), kErrAccessDenied);
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("net/1.msg"), dir_.Path("net/3.msg")).code,
            kErrAccessDenied);
  EXPECT_TRUE(env_.RenameNoReplace(dir_.Path("net/2.msg"), dir_.Path("net/4.msg")).ok());

  env_.SetDiskFull(true);
  EXPECT_EQ(ThreeWrites(), (std::vector<int>{kErrDiskFull, kErrDiskFull, kErrDiskFull}));
  env_.SetDiskFull(false);

  std::unique_ptr<File> f;
  env_.HoldLocked(dir_.Path("pelmar.log"));
  // A held file refuses even an open that asks for no lock, in any letter case.
  EXPECT_EQ(OpenForWrite("PELMAR.LOG", &f).code, kErrSharingViolation);
  EXPECT_TRUE(OpenForWrite("other.log", &f).ok());
  env_.ReleaseLocked(dir_.Path("PELMAR.LOG"));
  EXPECT_TRUE(OpenForWrite("pelmar.log", &f).ok());
}

TEST_F(FaultEnvTest, FixedClockMovesOnlyBySleeping) {
  env_.SetClock(1719835200, 50);
  EXPECT_EQ(env_.UnixNow(), 1719835200);
  LocalTime t = env_.Now();
  EXPECT_EQ(t.hundredths, 50);
  EXPECT_EQ(env_.FromLocal(t), 1719835200);
  env_.SleepMs(1500);
  // Half a second (50 hundredths) plus 1500 ms is 2.00 s: the seconds go up by 2 and the
  // hundredths return to 0.
  EXPECT_EQ(env_.UnixNow(), 1719835202);
  EXPECT_EQ(env_.Now().hundredths, 0);
  env_.AdvanceClock(60);
  EXPECT_EQ(env_.UnixNow(), 1719835262);
  EXPECT_EQ(env_.slept_ms(), 1500u);
  EXPECT_EQ(env_.sleeps(), 1);
  env_.UseRealClock();
  env_.set_skip_sleep(true);
  env_.SleepMs(60000);  // returns at once
  // A skipped sleep is still added to the total: 1500 + 60000.
  EXPECT_EQ(env_.slept_ms(), 61500u);
}

TEST_F(FaultEnvTest, ConsoleVariablesFiguresAndPrograms) {
  env_.CaptureConsole(/*is_terminal=*/true, /*utf8=*/false);
  env_.ConsoleWrite("one ");
  env_.ConsoleWrite("two\n");
  EXPECT_EQ(env_.console_text(), "one two\n");
  EXPECT_TRUE(env_.ConsoleIsTerminal());
  EXPECT_FALSE(env_.ConsoleIsUtf8());

  env_.SetVariable("PELMAR", "/fido");
  // nullopt makes the variable look unset, even though the test process itself may have a PATH.
  env_.SetVariable("PATH", std::nullopt);
  EXPECT_EQ(env_.GetEnv("PELMAR"), "/fido");
  EXPECT_EQ(env_.GetEnv("PATH"), std::nullopt);

  env_.SetMemory({1000, 900});
  EXPECT_EQ(env_.Memory().largest_block, 900u);
  env_.SetFreeSpace(12345);
  std::uint64_t bytes = 0;
  ASSERT_TRUE(env_.FreeSpace("C:", &bytes).ok());
  EXPECT_EQ(bytes, 12345u);

  env_.FakeSpawn(4);
  SpawnResult result;
  ASSERT_TRUE(env_.Spawn("/usr/bin/arc", {"a", "x.a01"}, {}, &result).ok());
  EXPECT_EQ(result.exit_code, 4);
  ASSERT_EQ(env_.spawned().size(), 1u);
  EXPECT_EQ(env_.spawned()[0], (std::vector<std::string>{"/usr/bin/arc", "a", "x.a01"}));
}

TEST_F(FaultEnvTest, CountsListingsPerDirectory) {
  dir_.Write("a/x", "");
  dir_.Write("b/y", "");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(env_.List(dir_.Path("A"), &entries).ok());
  ASSERT_TRUE(env_.ListMatching(dir_.Path("a/"), "*", &entries).ok());
  ASSERT_TRUE(env_.List(dir_.Path("b"), &entries).ok());
  // List was given "A" and ListMatching "a/"; both count for the same directory, whatever the
  // letter case or a trailing slash.
  EXPECT_EQ(env_.list_calls(dir_.Path("a")), 2);
  EXPECT_EQ(env_.list_calls(dir_.Path("B")), 1);
  EXPECT_EQ(env_.list_calls(dir_.Path("c")), 0);
  EXPECT_EQ(env_.calls(EnvOp::kList), 3);
}

}  // namespace
}  // namespace pelmar
