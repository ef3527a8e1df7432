// The real binary sent SIGSEGV from outside in the middle of a MOVE: it ends
// with the fault's report (stderr and log) and exit code 6, and does nothing
// else: every message file is whole in one place or the other, the compiled
// configuration is as it was, and none of its busy flags is left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <string>

#include "tests/support/fido_msg.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class FatalSignal : public Scenario {};

constexpr int kMessages = 400;

Tree WithMessages() {
  Tree t("fault_during_move");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  t.MakeDir("sem");
  for (int n = 1; n <= kMessages; ++n) {
    t.WriteMsg("netmail/" + std::to_string(n) + ".msg",
               Netmail()
                   .From("2:240/12")
                   .To("1:105/" + std::to_string(n))
                   .Subject("Message " + std::to_string(n))
                   .MsgId("2:240/12 " + std::to_string(20000000 + n))
                   .Line("text of " + std::to_string(n)));
  }
  return t;
}

TEST_F(FatalSignal, FromOutsideDuringAMove) {
  // A run that compiles first, so the faulting run replays.
  Tree timing = WithMessages();
  ProcessResult full = timing.RunBinary({});
  ASSERT_EQ(full.exit_code, 0) << full.console();
  const std::int64_t span = std::max<std::int64_t>(full.elapsed.count(), 4000);
  std::mt19937 random(4711);
  int faults = 0;
  // Rounds until enough signals came inside a run (on a loaded machine more
  // runs end before theirs).
  for (int round = 0; round < 30 && faults < 6 && !HasFailure(); ++round) {
    Tree t = WithMessages();
    ASSERT_EQ(t.RunBinary({"/D"}).exit_code, 0);  // compiles, moves nothing
    const std::string ctx = t.Read("pelmar.ctx");
    const std::string cti = t.Read("pelmar.cti");
    RunOptions o;
    o.kill_signal = SIGSEGV;
    o.kill_after = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(span / 10, span * 8 / 10)(random));
    ProcessResult r = t.Run(o);
    if (r.exit_code == 0) continue;  // it ended before the signal came
    ++faults;
    const std::string when = " in round " + std::to_string(round);
    EXPECT_EQ(r.exit_code, 6) << r.console() << when;
    EXPECT_NE(r.err.find("Error During Run : Runtime Error 11 at signal Segmentation fault"),
              std::string::npos)
        << r.console() << when;
    const std::string log = t.Read("pelmar.log");
    const size_t report = log.find("Error During Run : Runtime Error 11 at signal");
    EXPECT_NE(report, std::string::npos) << when;
    EXPECT_EQ(log.find("Runtime : ", report), std::string::npos) << "statistics after the fault";
    EXPECT_EQ(t.Read("pelmar.ctx"), ctx) << when;
    EXPECT_EQ(t.Read("pelmar.cti"), cti) << when;
    EXPECT_TRUE(t.Names("sem").empty()) << t.Names("sem").front() << when;
    std::map<std::string, int> copies;
    for (const FoundMessage& f : t.FindMessages({"netmail", "outbound"})) {
      EXPECT_TRUE(f.complete) << f.where << " is incomplete" << when;
      ++copies[f.text.Kludge("MSGID").value_or("none")];
    }
    for (int n = 1; n <= kMessages; ++n)
      EXPECT_GE(copies["2:240/12 " + std::to_string(20000000 + n)], 1) << n << " lost" << when;
  }
  EXPECT_GE(faults, 4);
}

}  // namespace
}  // namespace pelmar::testing
