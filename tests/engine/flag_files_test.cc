// The busy flags a run makes in a shared outbound: made new only, holding
// the process id, counted, removed with the last release and at the end; a
// flag of an ended run of this program is stale and removed, any other
// program's flag (binkd's, a live run's, one in another letter case) makes
// the node busy and is never touched.
#include "engine/flag_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

class FlagFilesTest : public ::testing::Test {
 protected:
  FlagFilesTest() : env_(PosixEnv()), services_(env_) { env_.CaptureConsole(); }

  ScratchDir dir_;
  FaultEnv env_;
  Services services_;
};

TEST_F(FlagFilesTest, MadeWithTheProcessIdCountedAndRemovedWithTheLastRelease) {
  const std::string flag = dir_.Path("03e70002.bsy");
  {
    FlagFiles flags(services_);
    ASSERT_EQ(flags.Take(flag), FlagFiles::Result::kTaken);
    EXPECT_EQ(dir_.Read("03e70002.bsy"), std::to_string(getpid()) + " Pelmar\n");
    EXPECT_EQ(flags.Take(flag), FlagFiles::Result::kTaken);  // counted, not made again
    flags.Release(flag);
    EXPECT_TRUE(dir_.Exists("03e70002.bsy"));
    flags.Release(flag);
    EXPECT_FALSE(dir_.Exists("03e70002.bsy"));
    ASSERT_EQ(flags.Take(dir_.Path("00010002.bsy")), FlagFiles::Result::kTaken);
  }
  // What is still held goes with the run.
  EXPECT_FALSE(dir_.Exists("00010002.bsy"));
}

TEST_F(FlagFilesTest, OthersFlagsMakeTheNodeBusyAndStay) {
  struct Case {
    const char* why;
    const char* name;  // as the other program made it
    std::string content;
  };
  const Case cases[] = {
      {"binkd's flag (its id, even of an ended binkd)", "03e70002.bsy",
       std::to_string(EndedProcessId()) + "\n"},
      {"a live run of pelmar", "03e70002.bsy", std::to_string(getppid()) + " Pelmar\n"},
      {"an empty flag", "03e70002.bsy", ""},
      {"another letter case", "03E70002.BSY", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    dir_.Write(c.name, c.content);
    FlagFiles flags(services_);
    EXPECT_EQ(flags.Take(dir_.Path("03e70002.bsy")), FlagFiles::Result::kBusy);
    EXPECT_EQ(dir_.Read(c.name), c.content);
    flags.Release(dir_.Path("03e70002.bsy"));  // not held: nothing happens
    EXPECT_EQ(dir_.Read(c.name), c.content);
    ASSERT_EQ(::unlink(dir_.Path(c.name).c_str()), 0);
  }
}

TEST_F(FlagFilesTest, AnEndedRunsFlagIsStaleAndTaken) {
  dir_.Write("03e70002.bsy", std::to_string(EndedProcessId()) + " Pelmar\n");
  FlagFiles flags(services_);
  ASSERT_EQ(flags.Take(dir_.Path("03e70002.bsy")), FlagFiles::Result::kTaken);
  EXPECT_EQ(dir_.Read("03e70002.bsy"), std::to_string(getpid()) + " Pelmar\n");
}

// A release that finds another program's flag in the place of its own
// leaves it.
TEST_F(FlagFilesTest, AReleaseLeavesAFlagNoLongerOurs) {
  FlagFiles flags(services_);
  const std::string flag = dir_.Path("03e70002.bsy");
  ASSERT_EQ(flags.Take(flag), FlagFiles::Result::kTaken);
  dir_.Write("03e70002.bsy", "12345\n");
  flags.Release(flag);
  EXPECT_EQ(dir_.Read("03e70002.bsy"), "12345\n");
}

TEST(FlagFileContent, OwnFlagsAreTold) {
  int pid = 0;
  EXPECT_TRUE(FlagFiles::IsOwnFlag("4711 Pelmar\n", &pid));
  EXPECT_EQ(pid, 4711);
  EXPECT_TRUE(FlagFiles::IsOwnFlag("4711 Pelmar", &pid));
  EXPECT_FALSE(FlagFiles::IsOwnFlag("4711\n", &pid));
  EXPECT_FALSE(FlagFiles::IsOwnFlag("4711 PelmarX\n", &pid));
  EXPECT_FALSE(FlagFiles::IsOwnFlag("99999999999 Pelmar\n", &pid));
  EXPECT_FALSE(FlagFiles::IsOwnFlag(" Pelmar\n", &pid));
}

}  // namespace
}  // namespace pelmar::testing
