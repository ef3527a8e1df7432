// Time-stamped scans of the real binary while another program writes into
// the area: every message written at any moment of a run is seen exactly
// once, by that run or by the next one (never by neither, never by both).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class TimeStamp : public Scenario {};

const char kConfig[] =
    "LOGFILE pelmar.log\nMAINADDRESS 2:240/12\nFIDOAREA netmail NETMAIL\n"
    "SCAN NETMAIL NEWMAIL\nLOGSTRING SEEN %SUBJECT%\n#END# SCAN\n";

Netmail Numbered(const std::string& subject) {
  return Netmail().From("1:105/42").To("2:240/12").Subject(subject).Line("text");
}

// What a tosser does: the highest number plus one, created exclusively.
void WriteNext(const std::string& dir, const std::string& bytes) {
  for (;;) {
    int highest = 0;
    for (const std::string& n : ListNames(dir)) highest = std::max(highest, std::atoi(n.c_str()));
    std::string name = dir + "/" + std::to_string(highest + 1) + ".msg";
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0) continue;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return;
  }
}

std::map<std::string, int> SeenCounts(const Tree& t) {
  std::map<std::string, int> seen;
  for (const std::string& line : t.LogLinesWithLevel('M')) {
    size_t at = line.find("SEEN ");
    if (at != std::string::npos) ++seen[line.substr(at + 5)];
  }
  return seen;
}

TEST_F(TimeStamp, EveryMessageWrittenDuringARunIsSeenExactlyOnce) {
  constexpr int kTrials = 5;
  int by_first = 0;  // the writes really overlap the runs: both runs see some
  int by_second = 0;
  for (int trial = 0; trial < kTrials && !HasFailure(); ++trial) {
    Tree t;
    t.SetDryRunCheck(false);  // the writer changes the tree during the runs
    t.MakeDir("netmail");
    t.Write("pelmar.cfg", kConfig);
    for (int n = 1; n <= 300; ++n)
      t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Numbered("old " + std::to_string(n)));
    // The writer writes from the start of the first run until a few
    // messages after its end, so that some arrive at every moment of it.
    std::atomic<bool> started{false};
    std::atomic<bool> first_done{false};
    int written = 0;
    std::thread writer([&] {
      std::mt19937 pauses(static_cast<unsigned>(trial));
      while (!started) std::this_thread::yield();
      for (int after = 0; after < 3; ++written) {
        if (first_done) ++after;
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(pauses)));
        WriteNext(t.Path("netmail"), Numbered("new " + std::to_string(written)).MsgBytes());
      }
    });
    started = true;
    ProcessResult first = t.RunBinary({});
    first_done = true;
    writer.join();
    ASSERT_EQ(first.exit_code, 0) << first.console();
    const size_t seen_first = SeenCounts(t).size();
    by_first += static_cast<int>(seen_first) - 300;
    ProcessResult second = t.RunBinary({});
    ASSERT_EQ(second.exit_code, 0) << second.console();
    std::map<std::string, int> seen = SeenCounts(t);
    for (int n = 1; n <= 300; ++n) EXPECT_EQ(seen["old " + std::to_string(n)], 1) << n;
    for (int i = 0; i < written; ++i)
      EXPECT_EQ(seen["new " + std::to_string(i)], 1)
          << "new " << i << " of " << written << " in trial " << trial;
    by_second += static_cast<int>(seen.size() - seen_first);
  }
  EXPECT_GT(by_first, 0);
  EXPECT_GT(by_second, 0);
}

// The second run sees just the new message (its time is measured in the
// benchmarks: no wait for a two-second clock).
TEST_F(TimeStamp, ASecondRunSeesTheNewMessageOnly) {
  Tree t;
  t.MakeDir("netmail");
  t.Write("pelmar.cfg", kConfig);
  t.WriteMsg("netmail/1.msg", Numbered("first"));
  ASSERT_EQ(t.RunBinary({}).exit_code, 0);
  t.WriteMsg("netmail/2.msg", Numbered("second"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  std::map<std::string, int> seen = SeenCounts(t);
  EXPECT_EQ(seen, (std::map<std::string, int>{{"first", 1}, {"second", 1}}));
}

}  // namespace
}  // namespace pelmar::testing
