#include "message/msgid_serial.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

class MsgidSerials : public ::testing::Test {
 protected:
  MsgidSerials() : env_(PosixEnv()) {
    env_.CaptureConsole();
    env_.SetClock(1709625907);
    services_ = std::make_unique<Services>(env_);
  }
  FaultEnv env_;
  std::unique_ptr<Services> services_;
  ScratchDir dir_;
};

// A run takes a block of serials (the file keeps its end), so a later run
// starts after the block, whatever its clock says.
TEST_F(MsgidSerials, FromTheClockNeverBelowTheLastOnePlusOne) {
  FileSerialSource serials(*services_, dir_.path());
  EXPECT_EQ(serials.NextSerial(), 1709625907u);
  EXPECT_EQ(serials.NextSerial(), 1709625908u);  // the same second, no file written
  const std::uint32_t end = 1709625907u + FileSerialSource::kReservedSerials - 1;
  EXPECT_EQ(dir_.Read("plmsgid.dat"), HexFixed(end, 8) + "\r\n");
  EXPECT_FALSE(dir_.Exists("plmsgid.tmp"));

  // A later run whose clock went back still goes on upwards.
  env_.SetClock(1709625000);
  FileSerialSource next_run(*services_, dir_.path() + "/");
  EXPECT_EQ(next_run.NextSerial(), end + 1);
  env_.SetClock(1800000000);
  EXPECT_EQ(next_run.NextSerial(), 1800000000u);
  EXPECT_FALSE(services_->run_failed());
}

TEST_F(MsgidSerials, ARunStoppedBeforeTheRenameIsHonoured) {
  dir_.Write("plmsgid.dat", "70000000\r\n");
  dir_.Write("plmsgid.tmp", "70000010\r\n");  // complete, not yet renamed
  FileSerialSource serials(*services_, dir_.path());
  EXPECT_EQ(serials.NextSerial(), 0x70000011u);
  EXPECT_EQ(dir_.Read("plmsgid.dat"),
            HexFixed(0x70000011u + FileSerialSource::kReservedSerials - 1, 8) + "\r\n");
  EXPECT_FALSE(dir_.Exists("plmsgid.tmp"));
  dir_.Write("plmsgid.dat", "garbage");
  EXPECT_EQ(serials.NextSerial(), 0x70000012u);  // this run's own serials still count
}

TEST_F(MsgidSerials, UnusableFilesStillGiveUniqueSerials) {
  FileSerialSource serials(*services_, dir_.Path("missing/directory"));
  std::uint32_t a = serials.NextSerial();
  std::uint32_t b = serials.NextSerial();
  EXPECT_EQ(a, 1709625907u);
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(services_->run_failed());  // reported
}

// Runs started at once, all on one standing clock, never share a serial.
TEST(MsgidSerialsConcurrent, SeveralProcessesNeverHandOutOneSerialTwice) {
  ScratchDir dir;
  constexpr int kProcesses = 4;
  constexpr int kSerials = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FaultEnv env(PosixEnv());
      env.CaptureConsole();
      env.SetClock(1709625907);  // the same second (waiting for the lock moves it on)
      Services services(env);
      services.files().set_wait_ticks(1);
      services.files().set_retry_limit(10000);
      FileSerialSource serials(services, dir.path());
      std::ofstream out(dir.Path("out." + std::to_string(p)));
      for (int i = 0; i < kSerials; ++i) {
        out << serials.NextSerial() << "\n";
      }
      out.close();
      _exit(services.run_failed() ? 2 : 0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a run reported an error";
  }
  std::set<std::uint32_t> all;
  for (int p = 0; p < kProcesses; ++p) {
    std::istringstream in(dir.Read("out." + std::to_string(p)));
    std::uint32_t serial, last = 0;
    int count = 0;
    while (in >> serial) {
      EXPECT_GT(serial, last) << "increasing within a run";
      last = serial;
      EXPECT_TRUE(all.insert(serial).second) << "serial handed out twice: " << serial;
      ++count;
    }
    EXPECT_EQ(count, kSerials);
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kProcesses * kSerials));
  EXPECT_EQ(*all.begin(), 1709625907u);
}

}  // namespace
}  // namespace pelmar
