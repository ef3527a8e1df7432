// The real binary moving netmail between *.MSG directories: what it leaves,
// what a SIGKILL at any moment leaves, and a second program writing into the
// same directory at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/write_barrier.h"
#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class MoveNetmail : public Scenario {};

Netmail Numbered(int n) {
  return Netmail()
      .From("2:240/12.5")
      .To("1:105/" + std::to_string(n % 500 + 1))
      .Subject("Message " + std::to_string(n))
      .MsgId("2:240/12.5 " + std::to_string(10000000 + n))
      .Line("Line one of " + std::to_string(n))
      .Line(std::string(static_cast<size_t>(n % 300), 'x'));
}

Tree WithMessages(int count) {
  Tree t("move_netmail");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  for (int n = 1; n <= count; ++n) t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Numbered(n));
  return t;
}

TEST_F(MoveNetmail, EveryMessageEndsInTheOutboundArea) {
  Tree t = WithMessages(3);
  t.WriteMsg("outbound/7.MSG", Numbered(7));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(t.Names("netmail").empty());
  EXPECT_EQ(t.Names("outbound"), (std::vector<std::string>{"10.msg", "7.MSG", "8.msg", "9.msg"}));
  for (int n = 1; n <= 3; ++n) {
    std::optional<MsgFile> m = t.ReadMsg("outbound/" + std::to_string(n + 7) + ".msg");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.subject, "Message " + std::to_string(n));
    EXPECT_EQ(m->from(), FtnAddr::Of("2:240/12.5"));
    EXPECT_TRUE(m->terminated && m->header.strings_terminated) << Describe(*m);
  }
  EXPECT_EQ(t.LogLinesWithLevel('&').size(), 3u);
}

// SIGKILL at random moments of a MOVE run, or the moment a temporary file
// appears, then a run to the end: every message is complete in NETMAIL or
// OUTBOUND, never lost, never a broken *.MSG. A message is in both only when
// the kill fell between the rename of its copy and the deletion of the
// original, which waits for the batch of copies to be durable, so a kill
// makes at most one batch of duplicates.
TEST_F(MoveNetmail, SigkillNeverLosesOrBreaksAMessage) {
  constexpr int kMessages = 300;
  std::mt19937 random(20240601);
  Tree timing = WithMessages(kMessages);
  ProcessResult full = timing.RunBinary({});
  ASSERT_EQ(full.exit_code, 0) << full.console();
  const std::int64_t span = std::max<std::int64_t>(full.elapsed.count(), 2000);

  auto check = [&](const Tree& t, int kills, const std::string& when) {
    std::map<std::string, int> copies;
    for (const FoundMessage& f : t.FindMessages({"netmail", "outbound"})) {
      EXPECT_TRUE(f.complete) << f.where << " is incomplete " << when;
      ++copies[f.text.Kludge("MSGID").value_or("none")];
    }
    int duplicates = 0;
    for (int n = 1; n <= kMessages; ++n) {
      int c = copies["2:240/12.5 " + std::to_string(10000000 + n)];
      EXPECT_GE(c, 1) << "message " << n << " lost " << when;
      duplicates += std::max(0, c - 1);
    }
    EXPECT_LE(duplicates, kills * static_cast<int>(WriteBarrier::kBatchFiles)) << when;
    EXPECT_EQ(copies.count("none"), 0u) << when;
    return duplicates;
  };

  int kills = 0;
  int duplicates = 0;
  // Rounds until enough kills fell inside a run (a loaded machine lets more
  // runs end before their kill).
  for (int round = 0; round < 80 && kills < 16 && !HasFailure(); ++round) {
    Tree t = WithMessages(kMessages);
    RunOptions o;
    if (round % 4 == 3) {
      o.kill_when_exists = "outbound/plmktmp.*";
    } else {
      o.kill_after =
          std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, span)(random));
    }
    ProcessResult r = t.Run(o);
    const std::string when = "in round " + std::to_string(round);
    if (!r.killed) {
      EXPECT_EQ(r.exit_code, 0) << r.console();
      continue;
    }
    ++kills;
    check(t, 1, "after the kill " + when);
    ProcessResult rest = t.RunBinary({});
    EXPECT_EQ(rest.exit_code, 0) << rest.console();
    duplicates += check(t, 1, "after the run to the end " + when);
    EXPECT_TRUE(t.Names("netmail").empty()) << when;
    for (const std::string& name : t.Names("outbound"))
      EXPECT_FALSE(name.starts_with("plmktmp")) << "outbound/" << name << " left " << when;
  }
  EXPECT_GE(kills, 12);
  RecordProperty("kills", kills);
  RecordProperty("duplicates", duplicates);
}

// A second program writes numbered files into OUTBOUND while the moves
// write there too, as a tosser would: the highest number plus one, created
// exclusively, header and text in two writes. None of its files is ever
// replaced, and every moved message arrives.
TEST_F(MoveNetmail, AnotherWriterInTheSameDirectoryIsNeverOverwritten) {
  constexpr int kMessages = 600;
  constexpr int kForeign = 300;
  Tree t = WithMessages(kMessages);
  t.SetDryRunCheck(false);  // the writer changes the tree during the run
  const std::string outbound = t.Path("outbound");
  std::map<std::string, std::string> written;  // name -> bytes
  std::thread writer([&] {
    // Begin once the moves have begun.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ListNames(outbound).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    for (int i = 0; i < kForeign; ++i) {
      std::string bytes = Netmail()
                              .Subject("Foreign " + std::to_string(i))
                              .MsgId("1:1/1 " + std::to_string(20000000 + i))
                              .Line("from elsewhere")
                              .MsgBytes();
      for (;;) {
        int highest = 0;
        for (const std::string& n : ListNames(outbound)) {
          if (n.size() > 4 && EqualsIgnoreCase(n.substr(n.size() - 4), ".msg"))
            highest = std::max(highest, std::atoi(n.c_str()));
        }
        std::string name = std::to_string(highest + 1) + ".msg";
        int fd = ::open((outbound + "/" + name).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd < 0) continue;  // taken meanwhile
        bool ok = ::write(fd, bytes.data(), 190) == 190;
        std::this_thread::yield();
        ok = ok && ::write(fd, bytes.data() + 190, bytes.size() - 190) ==
                       static_cast<ssize_t>(bytes.size() - 190);
        ::close(fd);
        if (!ok) ADD_FAILURE() << "writing " << name;
        written[name] = bytes;
        break;
      }
    }
  });
  ProcessResult r = t.RunBinary({});
  writer.join();
  ASSERT_EQ(r.exit_code, 0) << r.console();
  for (const auto& [name, bytes] : written)
    EXPECT_EQ(ReadFile(outbound + "/" + name), bytes) << name << " was replaced";
  std::set<std::string> moved;
  for (const FoundMessage& f : t.FindMessages({"outbound"})) {
    EXPECT_TRUE(f.complete) << f.where;
    if (f.subject.starts_with("Message ")) moved.insert(f.subject);
  }
  EXPECT_EQ(moved.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(t.FindMessages({"outbound"}).size(), static_cast<size_t>(kMessages + kForeign));
  // The two really wrote at the same time: their numbers interleave.
  int switches = 0;
  for (int n = 2; n <= kMessages + kForeign; ++n) {
    if ((written.count(std::to_string(n) + ".msg") > 0) !=
        (written.count(std::to_string(n - 1) + ".msg") > 0))
      ++switches;
  }
  EXPECT_GT(switches, 2);
}

}  // namespace
}  // namespace pelmar::testing

namespace pelmar::testing {
namespace {

class KilledRuns : public Scenario {};

// SIGKILL at random moments of a rewriting scan, and of one that moves some
// messages and rewrites the rest, then a run to the end: every message is
// whole with its old text or its new one (never empty, cut or gone), in
// NETMAIL or OUTBOUND; after the run to the end every one carries the Via
// line, and no temporary file is left, the killed run's included.
TEST_F(KilledRuns, RewritesAndMovesLoseNothing) {
  constexpr int kMessages = 300;
  for (const char* fixture : {"rewrite_netmail", "move_and_rewrite"}) {
    auto fresh = [&] {
      Tree t(fixture);
      t.MakeDir("netmail");
      t.MakeDir("outbound");
      for (int n = 1; n <= kMessages; ++n) {
        Netmail m = Numbered(n);
        if (n % 3 == 0) m.AddAttributes(attr::kCrash);
        t.WriteMsg("netmail/" + std::to_string(n) + ".msg", m);
      }
      return t;
    };
    Tree timing = fresh();
    ProcessResult full = timing.RunBinary({});
    ASSERT_EQ(full.exit_code, 0) << full.console();
    const std::int64_t span = std::max<std::int64_t>(full.elapsed.count(), 2000);
    std::mt19937 random(7);
    int kills = 0;
    for (int round = 0; round < 60 && kills < 10 && !HasFailure(); ++round) {
      Tree t = fresh();
      RunOptions o;
      o.kill_after =
          std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, span)(random));
      ProcessResult r = t.Run(o);
      if (!r.killed) continue;
      ++kills;
      const std::string when = std::string(fixture) + " round " + std::to_string(round);
      auto check = [&](bool finished) {
        std::map<std::string, int> copies;
        for (const FoundMessage& f : t.FindMessages({"netmail", "outbound"})) {
          EXPECT_TRUE(f.complete) << f.where << " " << when;
          EXPECT_FALSE(f.text.body.empty()) << f.where << " " << when;
          if (finished) {
            EXPECT_EQ(f.text.via.size(), 1u) << f.where << " " << when;
          }
          ++copies[f.text.Kludge("MSGID").value_or("none")];
        }
        for (int n = 1; n <= kMessages; ++n)
          EXPECT_GE(copies["2:240/12.5 " + std::to_string(10000000 + n)], 1)
              << n << " lost " << when;
      };
      check(false);
      ProcessResult rest = t.RunBinary({});
      ASSERT_EQ(rest.exit_code, 0) << rest.console();
      check(true);
      // What the killed run left half written is gone too.
      for (std::string dir : {"netmail", "outbound"})
        for (const std::string& name : t.Names(dir))
          EXPECT_FALSE(name.starts_with("plmktmp")) << dir << "/" << name << " left " << when;
    }
    EXPECT_GE(kills, 6) << fixture;
  }
}

}  // namespace
}  // namespace pelmar::testing
