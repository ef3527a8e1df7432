// SIGKILL at random moments while the real binary moves messages out of
// packets and into packets, and while a process merges packets: never a
// message lost, never a packet file that is not a whole packet, duplicates
// only of what was copied and not yet removed when the kill came.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "areas/packet/packet_writer.h"
#include "engine/write_barrier.h"
#include "platform/env.h"
#include "services/services.h"
#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/packet.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

class PacketKills : public Scenario {};

constexpr int kPackets = 4;
constexpr int kPerPacket = 150;
constexpr int kMessages = kPackets * kPerPacket;

std::string Id(int n) { return "2:240/5 " + std::to_string(10000000 + n); }

Netmail Numbered(int n) {
  return Netmail()
      .From("2:240/5")
      .To("2:240/12")
      .Subject("Message " + std::to_string(n))
      .MsgId(Id(n))
      .Line("Line one of " + std::to_string(n))
      .Line(std::string(static_cast<size_t>(n % 300), 'x'));
}

const char* kConfig =
    "LOGFILE pelmar.log\nMAINADDRESS 2:240/12\n"
    "PKTAREA inbound INBOUND\nFIDOAREA netmail NETMAIL\nFIDOAREA outgoing OUTGOING\n"
    "PKTAREA outpkt OUTPKT\n";

// INBOUND holds the packets (moved out to NETMAIL), or OUTGOING the *.MSG
// files (moved into OUTPKT).
Tree Fixture(bool into_packets) {
  Tree t;
  for (const char* d : {"inbound", "netmail", "outgoing", "outpkt"}) t.MakeDir(d);
  t.Write("pelmar.cfg",
          std::string(kConfig) + (into_packets ? "SCAN OUTGOING\nMOVE OUTPKT\n#END# SCAN\n"
                                               : "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n"));
  for (int p = 0; p < kPackets; ++p) {
    Packet packet = Packet().From("2:240/5").To("2:240/12");
    for (int i = 1; i <= kPerPacket; ++i) {
      const int n = p * kPerPacket + i;
      if (into_packets) {
        t.WriteMsg("outgoing/" + std::to_string(n) + ".msg",
                   Numbered(n).To("2:240/" + std::to_string(100 + n % 7)));
      } else {
        packet.Add(Numbered(n));
      }
    }
    if (!into_packets) t.WritePacket("inbound/0000000" + std::to_string(p) + ".pkt", packet);
  }
  return t;
}

// Every copy of every message, by MSGID: *.MSG files must be complete, every
// packet file a whole packet. Temporary files of a killed run are not
// counted (they are never under a message or packet name).
std::map<std::string, int> Census(const Tree& t, const std::string& when) {
  std::map<std::string, int> copies;
  for (const FoundMessage& f : t.FindMessages({"netmail", "outgoing"})) {
    EXPECT_TRUE(f.complete) << f.where << " is incomplete " << when;
    ++copies[f.text.Kludge("MSGID").value_or("none")];
  }
  for (const char* dir : {"inbound", "outpkt"}) {
    for (const PacketDump& p : t.ReadPackets(std::string(dir) + "/*.pkt")) {
      EXPECT_TRUE(p.ok()) << dir << "/" << p.name << " is not whole " << when << "\n"
                          << Describe(p);
      for (const PackedMessage& m : p.messages) ++copies[m.text.Kludge("MSGID").value_or("none")];
    }
    for (const std::string& name : t.Names(dir))
      EXPECT_FALSE(name.ends_with(".bad")) << dir << "/" << name << " set aside " << when;
  }
  return copies;
}

int Duplicates(const std::map<std::string, int>& copies, const std::string& when) {
  int duplicates = 0;
  for (int n = 1; n <= kMessages; ++n) {
    auto it = copies.find(Id(n));
    const int c = it == copies.end() ? 0 : it->second;
    EXPECT_GE(c, 1) << "message " << n << " lost " << when;
    duplicates += std::max(0, c - 1);
  }
  EXPECT_EQ(copies.count("none"), 0u) << when;
  return duplicates;
}

// A kill can leave as duplicates what was copied and not yet removed: the
// batch of the write barrier, and the messages of the packet being read
// (its cut waits for the end of the packet).
constexpr int kDuplicatesPerKill = static_cast<int>(WriteBarrier::kBatchFiles) + kPerPacket;

void KillTrials(bool into_packets, std::uint32_t seed, std::string_view kill_when_exists) {
  std::mt19937 random(seed);
  Tree timing = Fixture(into_packets);
  ProcessResult full = timing.RunBinary({});
  ASSERT_EQ(full.exit_code, 0) << full.console();
  EXPECT_EQ(Duplicates(Census(timing, "without a kill"), "without a kill"), 0);
  // Kills land within a whole run's time: that of the first, and then of
  // the shortest run that ended before its kill (the first run on a busy
  // machine can take several times as long as the rest).
  std::int64_t span = std::max<std::int64_t>(full.elapsed.count(), 2000);
  int kills = 0;
  int duplicates = 0;
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
    Tree t = Fixture(into_packets);
    RunOptions o;
    if (round % 4 == 3) {
      o.kill_when_exists = std::string(kill_when_exists);
    } else {
      o.kill_after =
          std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, span)(random));
    }
    ProcessResult r = t.Run(o);
    const std::string when = "in round " + std::to_string(round);
    if (!r.killed) {
      EXPECT_EQ(r.exit_code, 0) << r.console();
      span = std::min(span, std::max<std::int64_t>(r.elapsed.count(), 2000));
      continue;
    }
    ++kills;
    EXPECT_LE(Duplicates(Census(t, "after the kill " + when), when), kDuplicatesPerKill);
    ProcessResult rest = t.RunBinary({});
    EXPECT_EQ(rest.exit_code, 0) << rest.console();
    const int d = Duplicates(Census(t, "after the run to the end " + when), when);
    EXPECT_LE(d, kDuplicatesPerKill) << when;
    duplicates += d;
    for (const std::string& name : t.Names(into_packets ? "outgoing" : "inbound"))
      EXPECT_TRUE(name.starts_with("plmktmp")) << name << " was not moved " << when;
  }
  EXPECT_GE(kills, 10);
  ::testing::Test::RecordProperty("kills", kills);
  ::testing::Test::RecordProperty("duplicates", duplicates);
}

// Three runs started together move the messages out of one packet area:
// the area's lock keeps them apart, so every message arrives exactly once
// and every packet goes.
TEST_F(PacketKills, ThreeRunsTogetherMoveEachMessageOnce) {
  for (int trial = 0; trial < 3 && !HasFailure(); ++trial) {
    Tree t = Fixture(false);
    ASSERT_EQ(t.RunBinary({"/D"}).exit_code, 0);  // compiled once, then replayed by all
    // The three runs change the tree under each other.
    t.SetDryRunCheck(false);
    std::vector<ProcessResult> results(3);
    std::vector<std::thread> runs;
    for (auto& r : results) runs.emplace_back([&t, &r] { r = t.RunBinary({}); });
    for (auto& run : runs) run.join();
    for (const ProcessResult& r : results) EXPECT_EQ(r.exit_code, 0) << r.console();
    std::map<std::string, int> copies = Census(t, "in trial " + std::to_string(trial));
    for (int n = 1; n <= kMessages; ++n)
      EXPECT_EQ(copies[Id(n)], 1) << "message " << n << " in trial " << trial;
    EXPECT_TRUE(t.Names("inbound").empty());
  }
}

TEST_F(PacketKills, MovingOutOfPackets) { KillTrials(false, 20240601, "netmail/plmktmp.*"); }

TEST_F(PacketKills, MovingIntoPackets) { KillTrials(true, 20240602, "outpkt/plmktmp.*"); }

// A child process merges packets one after another into one destination
// and is killed at a random moment: the destination is always a whole
// packet, and every message is in it or still in its source.
TEST_F(PacketKills, Merging) {
  constexpr int kSources = 6;
  constexpr int kEach = 200;
  auto prepare = [](const ScratchDir& dir) {
    dir.Write("out.pkt", Packet().Add(Numbered(0)).Bytes());
    for (int s = 0; s < kSources; ++s) {
      Packet p = Packet().From("2:240/" + std::to_string(s + 1));
      for (int i = 1; i <= kEach; ++i) p.Add(Numbered(s * kEach + i));
      dir.Write("s" + std::to_string(s) + ".pkt", p.Bytes());
    }
  };
  // Merges every source into out.pkt in a child; SIGKILL after `delay`
  // (none: waits for its end). True when the kill ended it.
  auto merge = [](const ScratchDir& dir, std::optional<std::chrono::microseconds> delay) {
    const pid_t child = fork();
    if (child == 0) {
      Services services(PosixEnv());
      for (int s = 0; s < kSources; ++s) {
        if (!MergePackets(services, dir.Path("s" + std::to_string(s) + ".pkt"), dir.Path("out.pkt"),
                          "2:240/12"))
          _exit(1);
      }
      _exit(0);
    }
    if (delay) {
      std::this_thread::sleep_for(*delay);
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  std::chrono::microseconds span{0};
  {
    ScratchDir dir;
    prepare(dir);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(merge(dir, std::nullopt));
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    ASSERT_EQ(ListNames(dir.path()), std::vector<std::string>{"out.pkt"});
    ASSERT_EQ(DecodePacket(dir.Read("out.pkt")).messages.size(), 1u + kSources * kEach);
  }
  std::mt19937 random(20240603);
  int kills = 0;
  for (int round = 0; round < 30 && !HasFailure(); ++round) {
    ScratchDir dir;
    prepare(dir);
    if (merge(dir, std::chrono::microseconds(
                       std::uniform_int_distribution<std::int64_t>(0, span.count())(random))))
      ++kills;
    std::map<std::string, int> copies;
    for (const PacketDump& p : ReadPackets(dir.path(), "*.pkt")) {
      EXPECT_TRUE(p.ok()) << p.name << " is not whole in round " << round << "\n" << Describe(p);
      for (const PackedMessage& m : p.messages) ++copies[m.text.Kludge("MSGID").value_or("none")];
    }
    for (int n = 0; n <= kSources * kEach; ++n)
      EXPECT_GE(copies[Id(n)], 1) << "message " << n << " lost in round " << round;
    for (const std::string& name : ListNames(dir.path()))
      EXPECT_TRUE(name.ends_with(".pkt") || name.starts_with("plmktmp")) << name;
  }
  EXPECT_GE(kills, 10);
  RecordProperty("kills", kills);
}

}  // namespace
}  // namespace pelmar::testing
