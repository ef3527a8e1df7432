// SIGKILL at random moments while the real binary writes netmail into a
// Binkley outbound area and merges it into the outbound (bundles, file lists,
// request lists), and while it moves the mail of one outbound into another:
// never a message lost, never a bundle or intermediate packet that is not a
// whole packet, never a flow line lost, and once the next run has ended no
// busy flag of this program anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/outbound.h"
#include "tests/support/packet.h"

namespace pelmar::testing {
namespace {

class OutboundKills : public Scenario {};

constexpr int kMessages = 360;
// Every this many a file attach, and a request.
constexpr int kAttachEvery = 6;
constexpr int kRequestEvery = 9;

std::string Id(int n) { return "2:240/12 " + std::to_string(10000000 + n); }

// The nodes: main zone, a point, another zone, and crash mail for some.
std::string Destination(int n) {
  switch (n % 5) {
    case 0:
      return "2:240/" + std::to_string(100 + n % 7);
    case 1:
      return "2:240/101." + std::to_string(1 + n % 3);
    case 2:
      return "1:100/" + std::to_string(5 + n % 2);
    default:
      return "2:240/" + std::to_string(110 + n % 4);
  }
}

std::string AttachName(int n) { return "files/f" + std::to_string(n) + ".zip"; }

Netmail Numbered(const Tree& t, int n) {
  Netmail m = Netmail()
                  .From("2:240/12")
                  .To(Destination(n))
                  .Subject("Message " + std::to_string(n))
                  .AddAttributes(attr::kLocal | (n % 4 == 0 ? attr::kCrash : 0))
                  .MsgId(Id(n))
                  .Line("Line one of " + std::to_string(n))
                  .Line(std::string(static_cast<size_t>(n % 300), 'x'));
  if (n % kAttachEvery == 0) m.Subject(t.Path(AttachName(n))).AddAttributes(attr::kFile);
  if (n % kRequestEvery == 0)
    m.Subject("REQ" + std::to_string(n) + ".ZIP").AddAttributes(attr::kFileRequest);
  if (n % kAttachEvery == 0) m.Kludge("FLAGS KFS");
  return m;
}

const char* kConfig =
    "LOGFILE pelmar.log\nMAINADDRESS 2:240/12\n"
    "FIDOAREA netmail NETMAIL\nBINKAREA outb OUTB\nBINKAREA second SECOND\n";

Tree WritingFixture() {
  Tree t;
  t.MakeDir("netmail");
  t.Write("pelmar.cfg",
          std::string(kConfig) + "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\nDOBINKOUTBOUND OUTB\n");
  for (int n = 1; n <= kMessages; ++n) {
    if (n % kAttachEvery == 0 && n % kRequestEvery != 0) t.Write(AttachName(n), "attached");
    t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Numbered(t, n));
  }
  return t;
}

// The outbound written and merged without a kill, then moved into SECOND.
Tree MovingFixture() {
  Tree t = WritingFixture();
  ProcessResult r = t.RunBinary({});
  EXPECT_EQ(r.exit_code, 0) << r.console();
  t.Write("pelmar.cfg",
          std::string(kConfig) + "SCAN OUTB\nMOVE SECOND\n#END# SCAN\nDOBINKOUTBOUND SECOND\n");
  return t;
}

// Every directory of both outbound trees, their work directories too.
std::vector<std::string> OutboundDirs(const Tree& t) {
  std::vector<std::string> dirs;
  for (const char* base : {"outb", "second"}) {
    for (const std::string& zone :
         {std::string(base), std::string(base) + ".001", std::string(base) + ".plm"}) {
      if (!t.Exists(zone)) continue;
      dirs.push_back(zone);
      for (const std::string& name : t.Names(zone))
        if (name.ends_with(".pnt")) dirs.push_back(zone + "/" + name);
    }
  }
  return dirs;
}

struct Census {
  std::map<std::string, int> messages;  // copies by MSGID
  std::map<std::string, int> in_netmail;
  std::map<std::string, int> lines;    // flow and request lines, by text
  std::vector<std::string> own_flags;  // busy flags this program made
};

Census Take(const Tree& t, const std::string& when) {
  Census c;
  for (const FoundMessage& f : t.FindMessages({"netmail"})) {
    EXPECT_TRUE(f.complete) << f.where << " is incomplete " << when;
    ++c.messages[f.text.Kludge("MSGID").value_or("none")];
    ++c.in_netmail[f.text.Kludge("MSGID").value_or("none")];
  }
  for (const std::string& dir : OutboundDirs(t)) {
    for (const char* pattern : {"*.?ut", "*.?ip"}) {
      for (const PacketDump& p : t.ReadPackets(dir + "/" + std::string(pattern))) {
        EXPECT_TRUE(p.ok()) << dir << "/" << p.name << " is not whole " << when << "\n"
                            << Describe(p);
        for (const PackedMessage& m : p.messages)
          ++c.messages[m.text.Kludge("MSGID").value_or("none")];
      }
    }
    for (const std::string& name : t.Names(dir)) {
      const std::string path = dir + "/" + name;
      const std::string bytes = t.Read(path);
      if (name.ends_with(".bsy") && bytes.find(" Pelmar") != std::string::npos)
        c.own_flags.push_back(path);
      std::vector<std::string> lines;
      if (name.ends_with("lo") || name.ends_with(".req")) lines = SplitLines(bytes);
      if (name.ends_with("if") || name.ends_with("ir")) lines = DecodeIntermediateList(bytes).lines;
      for (const std::string& l : lines)
        if (!l.empty()) ++c.lines[l];
    }
  }
  return c;
}

// What must be somewhere, once each at least, and how many copies more.
int Check(const Tree& t, const Census& c, const std::string& when) {
  int duplicates = 0;
  for (int n = 1; n <= kMessages; ++n) {
    auto it = c.messages.find(Id(n));
    const int copies = it == c.messages.end() ? 0 : it->second;
    EXPECT_GE(copies, 1) << "message " << n << " lost " << when;
    duplicates += std::max(0, copies - 1);
    std::string line;
    if (n % kRequestEvery == 0) {
      line = "REQ" + std::to_string(n) + ".ZIP";
    } else if (n % kAttachEvery == 0) {
      line = "^" + t.Path(AttachName(n));
    } else {
      continue;
    }
    // A line goes with its message: it is in a list unless the message is
    // still in NETMAIL (where its subject holds it).
    if (c.in_netmail.count(Id(n)) == 0) {
      EXPECT_GE(c.lines.count(line), 1u) << line << " lost " << when;
    }
  }
  EXPECT_EQ(c.messages.count("none"), 0u) << when;
  return duplicates;
}

void KillTrials(Tree (*fixture)(), std::uint32_t seed, std::string_view kill_when_exists) {
  std::mt19937 random(seed);
  Tree timing = fixture();
  ProcessResult full = timing.RunBinary({});
  ASSERT_EQ(full.exit_code, 0) << full.console();
  Census clean = Take(timing, "without a kill");
  EXPECT_EQ(Check(timing, clean, "without a kill"), 0);
  EXPECT_TRUE(clean.own_flags.empty());
  const std::int64_t span = std::max<std::int64_t>(full.elapsed.count(), 2000);
  int kills = 0;
  int duplicates = 0;
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
    Tree t = fixture();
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
      continue;
    }
    ++kills;
    (void)Check(t, Take(t, "after the kill " + when), "after the kill " + when);
    ProcessResult rest = t.RunBinary({});
    EXPECT_EQ(rest.exit_code, 0) << rest.console();
    Census after = Take(t, "after the run to the end " + when);
    duplicates += Check(t, after, "after the run to the end " + when);
    EXPECT_TRUE(after.own_flags.empty()) << after.own_flags[0] << " left " << when;
    // Everything merged: nothing at all waits in a work directory, not even
    // a temporary file of the killed run, and none is left in an outbound.
    for (const std::string& dir : OutboundDirs(t)) {
      const bool work = dir.ends_with(".plm");
      for (const std::string& name : t.Names(dir))
        EXPECT_TRUE(!work && !name.starts_with("plmktmp"))
            << dir << "/" << name << " left " << when << "\n"
            << t.Read("pelmar.log");
    }
  }
  EXPECT_GE(kills, 8);
  ::testing::Test::RecordProperty("kills", kills);
  ::testing::Test::RecordProperty("duplicates", duplicates);
}

TEST_F(OutboundKills, WritingAndMerging) { KillTrials(&WritingFixture, 20240611, "outb/*.?lo"); }

TEST_F(OutboundKills, MovingOneOutboundIntoAnother) {
  KillTrials(&MovingFixture, 20240612, "second.plm/*.?if");
}

}  // namespace
}  // namespace pelmar::testing
