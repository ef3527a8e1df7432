// The outbound maintenance statements run in-process on a Binkley outbound
// tree: CHANGEFLAVOUR and CHANGEDEST renaming (and merging) nodes' files,
// SORTFLO's ranks, MOVEBINKMAIL taking a node's mail out, CLEANOUTBOUND's
// kinds of debris, and busy nodes left alone by every one of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/os_result.h"
#include "tests/support/files.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"
#include "tests/support/packet.h"

namespace pelmar::testing {
namespace {

Netmail Mail(std::string_view subject, std::string_view to = "2:240/56") {
  return Netmail().From("2:240/12").To(to).Subject(subject).AddAttributes(attr::kLocal);
}

class OutboundMaintenance : public ::testing::Test {
 protected:
  OutboundMaintenance() { t.MakeDir("outb"); }
  // BINKAREA OUTB over outb, then `body`; runs and expects the exit code.
  ProcessResult Run(const std::string& body, int exit_code = 0) {
    t.Config("BINKAREA " + t.Path("outb") + " OUTB\n" + body);
    ProcessResult r = t.Run();
    EXPECT_EQ(r.exit_code, exit_code) << r.out << r.err << t.Read("pelmar.log");
    return r;
  }
  std::string Log() const { return t.Read("pelmar.log"); }
  std::vector<std::string> LogWith(char level) const { return t.LogLinesWithLevel(level); }
  std::string Outb(const std::string& name) const { return t.Path("outb") + "/" + name; }
  void Bundle(const std::string& name, const std::string& subject, std::string_view to) {
    t.WritePacket("outb/" + name, Packet().From("2:240/12").To(to).Add(Mail(subject, to)));
  }
  std::vector<std::string> Subjects(const std::string& name) const {
    std::vector<std::string> subjects;
    for (const auto& m : t.ReadPacket("outb/" + name).messages) subjects.push_back(m.subject);
    return subjects;
  }
  static int EndedProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<int>(child);
  }

  MailTree t;
};

// HOLD over CRASH: a node's cut becomes its hut and its clo its hlo; where
// those exist already the crash mail is added to them. Nodes the entry does
// not match keep their files; a node in a session is left.
TEST_F(OutboundMaintenance, ChangeFlavourHoldOverCrash) {
  Bundle("00f00038.cut", "crash 56", "2:240/56");
  t.Write("outb/00f00038.clo", "/files/a.zip\r\n");
  Bundle("00f00039.cut", "crash 57", "2:240/57");
  t.Write("outb/00f00039.clo", "/files/b.zip\r\n");
  Bundle("00f00039.hut", "hold 57", "2:240/57");
  t.Write("outb/00f00039.hlo", "/files/held.zip\r\n");
  Bundle("00f0003a.cut", "busy 58", "2:240/58");
  t.Write("outb/00f0003a.bsy", "4711\n");
  Bundle("00f00064.cut", "other net", "2:240/100");
  Run("DATA ADDRESSATTR TOHOLD\n2:240/56 HOLD !CRASH\n2:240/57 HOLD !CRASH\n2:240/58 HOLD !CRASH\n"
      "#END# DATA\nCHANGEFLAVOUR OUTB TOHOLD\n");
  EXPECT_EQ(t.Names("outb"), (std::vector<std::string>{
                                 "00f00038.hlo", "00f00038.hut", "00f00039.hlo", "00f00039.hut",
                                 "00f0003a.bsy", "00f0003a.cut", "00f00064.cut"}))
      << Log();
  EXPECT_EQ(Subjects("00f00038.hut"), std::vector<std::string>{"crash 56"});
  EXPECT_EQ(t.Read("outb/00f00038.hlo"), "/files/a.zip\r\n");
  EXPECT_EQ(Subjects("00f00039.hut"), (std::vector<std::string>{"hold 57", "crash 57"}));
  EXPECT_EQ(t.Read("outb/00f00039.hlo"), "/files/held.zip\r\n/files/b.zip\r\n");
  EXPECT_TRUE(Contains(Log(), " Changeflavour : SESSION with 2:240/58 skipping"));
  EXPECT_TRUE(Contains(Log(), "Changing Flavour for 2:240/56"));
  EXPECT_TRUE(Contains(Log(), " " + Outb("00f00038.cut") + " to " + Outb("00f00038.hut")));
  EXPECT_EQ(t.Read("outb/00f0003a.bsy"), "4711\n");
}

// The target flavour from an entry's set, the later one of NORMAL, CRASH,
// IMM, HOLD, DIR winning; normal file lists are flo.
TEST_F(OutboundMaintenance, ChangeFlavourToNormalAndDirect) {
  Bundle("00f00038.hut", "hold", "2:240/56");
  t.Write("outb/00f00038.hlo", "/files/a.zip\r\n");
  Bundle("00f00039.out", "normal", "2:240/57");
  Run("DATA ADDRESSATTR FLAVOURS\n2:240/56 NORMAL !HOLD\n2:240/57 CRASH DIR !NORMAL\n#END# DATA\n"
      "CHANGEFLAVOUR OUTB FLAVOURS\n");
  EXPECT_EQ(t.Names("outb"),
            (std::vector<std::string>{"00f00038.flo", "00f00038.out", "00f00039.dut"}))
      << Log();
}

// CHANGEDEST: a node's files go to the target's name (wildcard parts of the
// target keep the node's value), into existing files by merging.
TEST_F(OutboundMaintenance, ChangeDestRenamesAndMerges) {
  Bundle("00f00038.out", "for 56", "2:240/56");
  t.Write("outb/00f00038.flo", "/files/a.zip\r\n");
  Bundle("00f00064.out", "already for 100", "2:240/100");
  t.Write("outb/00f00064.flo", "/files/b.zip");
  Bundle("00f00039.cut", "for 57", "2:240/57");
  Run("DATA READDRESSLIST MOVED\n2:240/56 2:240/100\n2:240/57 1:*/*\n#END# DATA\n"
      "CHANGEDEST OUTB MOVED\n");
  EXPECT_EQ(t.Names("outb"), (std::vector<std::string>{"00f00064.flo", "00f00064.out"})) << Log();
  EXPECT_EQ(Subjects("00f00064.out"), (std::vector<std::string>{"already for 100", "for 56"}));
  EXPECT_EQ(t.Read("outb/00f00064.flo"), "/files/b.zip\r\n/files/a.zip\r\n");
  EXPECT_EQ(t.ReadPacket("outb.001/00f00039.cut").messages.size(), 1u);
  EXPECT_TRUE(Contains(Log(), "Changing Dest : 2:240/56 to 2:240/100"));
  EXPECT_TRUE(Contains(Log(), "Changing Dest : 2:240/57 to 1:240/57"));
}

// Lines of the first pattern's directory first, then the second's, then the
// rest, each rank in the file's order; sent and blank lines dropped; the
// list keeps its time. A node in a session is left.
TEST_F(OutboundMaintenance, SortFloRanksAndDropsSentLines) {
  const std::string list =
      "/other/a.zip\r\n^/second/b.zip\r\n~/first/sent.zip\r\n#/FIRST/c.zip\r\n\r\n"
      "/first/sub/x.zip\n/first/d.zip\r\n!/first/gone.zip\r\n";
  t.Write("outb/00f00038.flo", list);
  t.SetTime("outb/00f00038.flo", 1700000000);
  t.Write("outb/00f00039.clo", list);
  t.Write("outb/00f00039.bsy", "4711\n");
  Run("DATA PATH ORDER\n/first\n/second/\n#END# DATA\n"
      "DATA ADDRESS NODES\n2:240/*\n#END# DATA\nSORTFLO OUTB NODES ORDER\n");
  EXPECT_EQ(t.Read("outb/00f00038.flo"),
            "#/FIRST/c.zip\r\n/first/d.zip\r\n^/second/b.zip\r\n/other/a.zip\r\n"
            "/first/sub/x.zip\r\n");
  EXPECT_TRUE(Contains(Log(), "  Sorted 5 Entrys in " + Outb("00f00038.flo"))) << Log();
  EXPECT_EQ(t.Read("outb/00f00039.clo"), list);
  EXPECT_TRUE(Contains(Log(), " Sort Flo : SESSION with 2:240/57 skipping"));
  struct stat st {};
  ASSERT_EQ(stat(t.Path("outb/00f00038.flo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
}

// MOVEBINKMAIL: the bundle leaves as a packet; each listed file is copied
// (never over a file there), its line marked "~", its source truncated or
// deleted as the line asks once the copy is safe. A file that cannot be
// copied keeps the list, with the lines done marked; the next run finishes
// it and deletes the list.
TEST_F(OutboundMaintenance, MoveBinkMailMarksLinesAndKeepsOtherFiles) {
  Bundle("00f00038.out", "queued", "2:240/56");
  t.Write("files/kill.zip", "k");
  t.Write("files/cut.zip", "c");
  t.Write("files/keep.txt", "plain");
  t.Write("files/stuck.zip", "s");
  t.Write("pickup/keep.txt", "already there");
  const std::string f = t.Path("files") + "/";
  t.Write("outb/00f00038.flo", "^" + f + "kill.zip\r\n#" + f + "cut.zip\r\n" + f + "keep.txt\r\n" +
                                   f + "missing.zip\r\n" + f + "stuck.zip\r\n;comment\r\n");
  t.env.FailPath(EnvOp::kOpen, f + "stuck.zip", kErrAccessDenied);
  const std::string body = "DATA ADDRESS NODES\n2:240/56\n#END# DATA\nMOVEBINKMAIL OUTB " +
                           t.Path("pickup") + " NODES\n";
  Run(body, 6);  // the failed copy is an error of the run
  std::vector<std::string> pickup = t.Names("pickup");
  ASSERT_EQ(pickup.size(), 5u) << Log();
  EXPECT_EQ(t.Read("pickup/kill.zip"), "k");
  EXPECT_EQ(t.Read("pickup/cut.zip"), "c");
  EXPECT_EQ(t.Read("pickup/keep.txt"), "already there");
  EXPECT_EQ(t.Read("pickup/keep.tx0"), "plain");
  std::string packet;
  for (const std::string& name : pickup)
    if (name.ends_with(".pkt")) packet = name;
  ASSERT_FALSE(packet.empty());
  EXPECT_EQ(t.ReadPacket("pickup/" + packet).messages.size(), 1u);
  EXPECT_FALSE(t.Exists("outb/00f00038.out"));
  EXPECT_FALSE(t.Exists("files/kill.zip"));
  EXPECT_EQ(t.Read("files/cut.zip"), "");
  EXPECT_EQ(t.Read("files/keep.txt"), "plain");
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "~" + f + "kill.zip\r\n~" + f + "cut.zip\r\n~" +
                                             f.substr(1) + "keep.txt\r\n" + f + "missing.zip\r\n" +
                                             f + "stuck.zip\r\n;comment\r\n");
  EXPECT_TRUE(Contains(Log(), "File not found : " + f + "missing.zip"));
  EXPECT_TRUE(Contains(Log(), "Copied : " + f + "keep.txt to " + t.Path("pickup") + "/keep.tx0"));
  EXPECT_TRUE(Contains(Log(), "Truncated : " + f + "cut.zip"));
  EXPECT_TRUE(Contains(Log(), "MOVEBINKMAIL for Node 2:240/56"));

  t.env.ClearFaults();
  Run(body);
  EXPECT_EQ(t.Read("pickup/stuck.zip"), "s") << Log();
  EXPECT_FALSE(t.Exists("outb/00f00038.flo"));
  EXPECT_TRUE(Contains(Log(), "Deleted : " + Outb("00f00038.flo")));
}

TEST_F(OutboundMaintenance, MoveBinkMailLeavesABusyNode) {
  Bundle("00f00038.out", "queued", "2:240/56");
  t.Write("outb/00f00038.bsy", "4711\n");
  t.MakeDir("pickup");
  Run("DATA ADDRESS NODES\n2:240/*\n#END# DATA\nMOVEBINKMAIL OUTB " + t.Path("pickup") +
      " NODES\n");
  EXPECT_TRUE(t.Names("pickup").empty());
  EXPECT_TRUE(t.Exists("outb/00f00038.out"));
  EXPECT_TRUE(Contains(Log(), "Skipping MOVEBINKMAIL for Node 2:240/56"));
}

// CLEANOUTBOUND BSY: a flag of an ended run of this program goes at once; a
// flag naming a running process (binkd in a session) never; any other only
// once older than the age, or than hours with no age given.
TEST_F(OutboundMaintenance, CleanOutboundBusyFlags) {
  const std::int64_t now = std::time(nullptr);
  t.Write("outb/00f00038.bsy", std::to_string(EndedProcess()) + " Pelmar\n");
  t.Write("outb/00f00039.bsy", std::to_string(getpid()) + "\n");  // a live process
  t.Write("outb/00f0003a.bsy", "");                               // no process named
  t.Write("outb/00f0003b.bsy", std::to_string(EndedProcess()) + "\n");
  t.env.SetClock(now + 120);
  Run("CLEANOUTBOUND OUTB BSY\n");
  EXPECT_EQ(t.Names("outb"),
            (std::vector<std::string>{"00f00039.bsy", "00f0003a.bsy", "00f0003b.bsy"}))
      << Log();
  EXPECT_EQ(LogWith('&'), std::vector<std::string>{"  DEL : " + Outb("00f00038.bsy")});

  t.env.SetClock(now + 5 * 3600);  // less than the hours of the default
  Run("CLEANOUTBOUND OUTB BSY\n");
  EXPECT_EQ(t.Names("outb").size(), 3u) << Log();
  t.env.SetClock(now + 7 * 3600);
  Run("CLEANOUTBOUND OUTB BSY\n");
  EXPECT_EQ(t.Names("outb"), std::vector<std::string>{"00f00039.bsy"}) << Log();
  t.env.SetClock(now + 30 * 86400);
  Run("CLEANOUTBOUND OUTB 60 BSY\n");
  EXPECT_EQ(t.Names("outb"), std::vector<std::string>{"00f00039.bsy"});
}

// NULL, $$?, BADWAZOO and DIR, with and without a filter.
TEST_F(OutboundMaintenance, CleanOutboundDebris) {
  const std::int64_t now = std::time(nullptr);
  t.Write("outb/00f00038.out", "");  // empty bundle
  t.Write("outb/00f00038.clo", "");  // an empty file list asks for a poll
  t.Write("outb/00f00039.$$1", "partial");
  t.Write("outb/00f00039.$$x", "other");
  t.Write("outb/00f00039.z", "0 part.pkt\r\n0 ../victim\r\n0 /etc/passwd\r\n1 *.pkt\r\n");
  t.Write("inbound/part.pkt", "half");
  t.Write("inbound/other.pkt", "whole");
  t.Write("victim", "v");
  t.MakeDir("outb/00f00038.pnt");
  t.MakeDir("outb.001");
  t.Write("outb.002/00640005.$$2", "x");
  t.env.SetClock(now + 86400);
  Run("DATA PATH INBOUND\n" + t.Path("inbound") + "\n#END# DATA\n" +
      "CLEANOUTBOUND OUTB 3600 NULL $$? BADWAZOO INBOUND DIR\n");
  EXPECT_EQ(t.Names("outb"), (std::vector<std::string>{"00f00038.clo", "00f00039.$$x"})) << Log();
  EXPECT_EQ(t.Names("inbound"), std::vector<std::string>{"other.pkt"});
  EXPECT_EQ(t.Read("victim"), "v");
  EXPECT_FALSE(t.Exists("outb.001"));
  EXPECT_FALSE(t.Exists("outb.002"));
  EXPECT_TRUE(t.Exists("outb"));
  for (const char* refused : {"../victim", "/etc/passwd", "*.pkt"})
    EXPECT_TRUE(Contains(Log(), std::string("  Wazoo name refused : ") + refused)) << refused;
  EXPECT_TRUE(Contains(Log(), "  RMDIR : " + Outb("00f00038.pnt")));

  // A filter: only files whose name or extension it holds; "!" the others.
  t.Write("outb/00f0003a.$$1", "a");
  t.Write("outb/00f0003b.$$1", "b");
  t.Write("outb/00f0003c.$$1", "c");
  t.env.SetClock(now + 2 * 86400);
  Run("CLEANOUTBOUND OUTB $$? 00F0003A\n");
  EXPECT_FALSE(t.Exists("outb/00f0003a.$$1"));
  EXPECT_TRUE(t.Exists("outb/00f0003b.$$1"));
  Run("CLEANOUTBOUND OUTB $$? !00F0003B\n");
  EXPECT_TRUE(t.Exists("outb/00f0003b.$$1"));
  EXPECT_FALSE(t.Exists("outb/00f0003c.$$1"));
  // Files younger than the age stay, and empty ones changed lately.
  t.Write("outb/00f0003d.$$1", "d");
  t.Write("outb/00f0003d.out", "");
  t.env.SetClock(std::time(nullptr) + 300);
  Run("CLEANOUTBOUND OUTB NULL\nCLEANOUTBOUND OUTB 999999999 $$?\n");
  EXPECT_TRUE(t.Exists("outb/00f0003d.$$1")) << Log();
  EXPECT_TRUE(t.Exists("outb/00f0003d.out"));
}

// The statements' configuration errors.
TEST_F(OutboundMaintenance, ConfigurationErrors) {
  struct Case {
    std::string line;
    std::string report;
  };
  for (const Case& c : std::vector<Case>{
           {"CLEANOUTBOUND NOWHERE BSY", "BINKarea Not Defined : NOWHERE"},
           {"CLEANOUTBOUND OUTB BADWAZOO", " for clean BADWAZOO"},
           {"CLEANOUTBOUND OUTB .PKT .BSY", "Unexptected Data : .BSY"},
           {"SORTFLO", "AreaName Missing on Statement : SORTFLO"},
           {"CHANGEFLAVOUR OUTB", "Data Not Defined : CHANGEFLAVOUR"},
           {"MOVEBINKMAIL OUTB", "Path Missing on Statement : MOVEBINKMAIL"},
       }) {
    SCOPED_TRACE(c.line);
    t.Config("BINKAREA " + t.Path("outb") + " OUTB\n" + c.line + "\n");
    ProcessResult r = t.Run();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(Contains(r.err, c.report)) << r.err;
  }
}

}  // namespace
}  // namespace pelmar::testing
