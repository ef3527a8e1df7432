// The real binary's dry run beside real runs: a real run is never held up
// by a dry run in the middle of a scan (it takes no lock), while a real run
// in the middle of a scan holds the next run off, as it must.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

class DryRunBeside : public Scenario {};

constexpr int kMessages = 1500;

Tree Netmails() {
  Tree t;
  // Two short waits for a locked area: a run held off says so at once.
  t.Write("pelmar.cfg",
          "SHARING NO 0 2 1\nLOGFILE pelmar.log\nMAINADDRESS 2:240/12\n"
          "FIDOAREA netmail NETMAIL\nFIDOAREA outbound OUTBOUND\n"
          "SCAN NETMAIL\nMOVE OUTBOUND\n#END# SCAN\n");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  for (int n = 1; n <= kMessages; ++n)
    t.WriteMsg("netmail/" + std::to_string(n) + ".msg",
               Netmail().To("1:105/2").Subject("message " + std::to_string(n)));
  return t;
}

// The first run started in the background and stopped (SIGSTOP) once it is
// scanning NETMAIL, which it then holds as it holds it then; the second run
// goes while it is stopped. Answers the second run's result.
ProcessResult SecondRunWhileTheFirstScans(const Tree& t, const std::vector<std::string>& first) {
  ProcessOptions o;
  o.program = PELMAR_BINARY;
  o.args = first;
  o.cwd = t.root();
  o.env = BaseEnvironment();
  SetEnv(&o.env, "PELMAR", t.root());
  ScratchDir elsewhere;
  const std::string output = elsewhere.Path("first.out");
  ChildProcess child;
  std::string error;
  EXPECT_TRUE(child.Start(o, output, &error)) << error;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadFile(output).value_or("").find("Scanning NETMAIL") == std::string::npos &&
         child.Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(child.pid(), SIGSTOP);
  EXPECT_TRUE(child.Running()) << "the first run ended before it could be stopped";
  // Still in the middle of the scan: it had not moved every message yet.
  EXPECT_FALSE(ListNames(t.Path("netmail")).empty());
  RunOptions second;
  second.check_dry_run = false;
  second.timeout = std::chrono::milliseconds(60000);
  ProcessResult r = t.Run(second);
  ::kill(child.pid(), SIGCONT);
  child.Stop();
  return r;
}

TEST_F(DryRunBeside, ARealRunIsNotHeldUpByADryRun) {
  Tree t = Netmails();
  ASSERT_EQ(t.RunBinary({"/D"}).exit_code, 0);  // compiled before either starts
  ProcessResult real = SecondRunWhileTheFirstScans(t, {"--dry-run=/dev/null"});
  EXPECT_EQ(real.exit_code, 0) << real.console();
  EXPECT_EQ(t.Read("pelmar.log").find("Area in use"), std::string::npos) << t.Read("pelmar.log");
  EXPECT_EQ(t.Read("pelmar.log").find("Waiting for locked file"), std::string::npos);
  EXPECT_TRUE(ListNames(t.Path("netmail")).empty());
  EXPECT_EQ(ListNames(t.Path("outbound")).size(), static_cast<size_t>(kMessages));
}

TEST_F(DryRunBeside, ARealRunHoldsTheNextOneOff) {
  Tree t = Netmails();
  ASSERT_EQ(t.RunBinary({"/D"}).exit_code, 0);
  ProcessResult second = SecondRunWhileTheFirstScans(t, {});
  EXPECT_EQ(second.exit_code, 0) << second.console();
  EXPECT_NE(
      t.Read("pelmar.log").find("Area in use by another run, left for the next one : NETMAIL"),
      std::string::npos);
}

}  // namespace
}  // namespace pelmar::testing
