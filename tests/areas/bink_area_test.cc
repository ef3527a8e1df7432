// BINKAREA and DOBINKOUTBOUND on real directories, the whole program run
// in-process: where written mail goes (flavours, file attaches, requests,
// messages read from file lists), what a scan of the outbound reads and
// leaves, the empty files deleted, attaches from elsewhere refused, busy
// nodes left, the statements' errors, and no busy flag of this program left
// behind by any run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"
#include "tests/support/outbound.h"
#include "tests/support/packet.h"
#include "tests/support/process.h"

namespace pelmar::testing {
namespace {

// This system's Via line as the last line: reading sets LASTVIA, so a scan
// that changes nothing writes nothing back.
constexpr std::string_view kOurVia = "2:240/12 @20240601.120000.UTC Pelmar 1.3/G5";

Netmail Local(std::string_view subject, std::string_view to = "2:240/56") {
  return Netmail()
      .From("2:240/12")
      .To(to)
      .Subject(subject)
      .AddAttributes(attr::kLocal)
      .Line("Body of " + std::string(subject));
}

class BinkAreaTest : public ::testing::Test {
 protected:
  std::string Outbound(std::string_view dir, std::string_view name, std::string_view rest = "") {
    return "BINKAREA " + t.Path(dir) + " " + std::string(name) + " " + std::string(rest) + "\n";
  }
  // NETMAIL moved into OUTB, then merged.
  std::string MoveAndMerge(std::string_view rest = "", std::string_view before = "") {
    return t.FidoArea("netmail", "NETMAIL") + Outbound("outb", "OUTB", rest) + std::string(before) +
           "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\nDOBINKOUTBOUND OUTB\n";
  }
  std::string Log() const { return t.Read("pelmar.log"); }
  std::vector<std::string> Work() const { return t.Names("outb.plm"); }
  // No busy flag of this program anywhere in the tree.
  void ExpectNoBusyFlags() const {
    for (const char* dir : {"outb", "outb.001", "outb.002", "outb/00f00038.pnt", "other"})
      for (const std::string& name : t.Names(dir))
        EXPECT_FALSE(name.ends_with(".bsy") &&
                     Contains(t.Read(std::string(dir) + "/" + name), " Pelmar"))
            << dir << "/" << name;
  }
  MailTree t;
};

// HOLD with CRASH is hold mail, CRASH with DIR crash mail: the packets and
// the lists of their attaches in the work directory, then in the bundles and
// file lists of their flavour.
TEST_F(BinkAreaTest, FlavoursGoToTheirIntermediateFilesAndBundles) {
  t.Config(t.FidoArea("netmail", "NETMAIL") + Outbound("outb", "OUTB") +
           "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\n");
  t.Write("files/hold.zip", "h");
  t.Write("files/crash.zip", "c");
  t.WriteMsg(
      "netmail/1.msg",
      Local(t.Path("files/hold.zip")).AddAttributes(attr::kHold | attr::kCrash | attr::kFile));
  t.WriteMsg("netmail/2.msg", Local(t.Path("files/crash.zip"))
                                  .AddAttributes(attr::kCrash | attr::kFile)
                                  .Kludge("FLAGS DIR"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> work = Work();
  ASSERT_EQ(NamesWithExtension(work, ".hip").size(), 1u) << Log();
  ASSERT_EQ(NamesWithExtension(work, ".hif").size(), 1u);
  ASSERT_EQ(NamesWithExtension(work, ".cip").size(), 1u);
  ASSERT_EQ(NamesWithExtension(work, ".cif").size(), 1u);
  EXPECT_EQ(work.size(), 4u);
  IntermediateList hif =
      DecodeIntermediateList(t.Read("outb.plm/" + NamesWithExtension(work, ".hif")[0]));
  ASSERT_TRUE(hif.ok);
  EXPECT_EQ(hif.address, FtnAddr::Of("2:240/56"));
  EXPECT_EQ(hif.lines, std::vector<std::string>{t.Path("files/hold.zip")});
  EXPECT_TRUE(hif.crlf);
  PacketDump cip = t.ReadPacket("outb.plm/" + NamesWithExtension(work, ".cip")[0]);
  ASSERT_TRUE(cip.ok()) << Describe(cip);
  ASSERT_EQ(cip.messages.size(), 1u);
  EXPECT_EQ(cip.messages[0].subject, "crash.zip");  // packed attaches keep file names only
  EXPECT_EQ(cip.header.destination(), FtnAddr::Of("2:240/56"));

  t.Config(Outbound("outb", "OUTB") + "DOBINKOUTBOUND OUTB\n");
  r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Work().empty()) << Log();
  EXPECT_EQ(t.Names("outb"), (std::vector<std::string>{"00f00038.clo", "00f00038.cut",
                                                       "00f00038.hlo", "00f00038.hut"}))
      << Log();
  EXPECT_EQ(t.Read("outb/00f00038.hlo"), t.Path("files/hold.zip") + "\r\n");
  EXPECT_EQ(t.ReadPacket("outb/00f00038.cut").messages.size(), 1u);
  ExpectNoBusyFlags();
}

// A normal attach in a fif, after merging in the node's flo; KFS gives "^",
// TFS "#"; a second merge of the same lines (a run stopped before it removed
// the intermediate list) adds nothing.
TEST_F(BinkAreaTest, AttachesGoIntoTheFloWithTheirDirectives) {
  t.Config(t.FidoArea("netmail", "NETMAIL") + Outbound("outb", "OUTB") +
           "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\n");
  t.Write("files/a.zip", "a");
  t.Write("files/b.zip", "b");
  t.WriteMsg("netmail/1.msg", Local(t.Path("files/a.zip") + " " + t.Path("files/b.zip"))
                                  .AddAttributes(attr::kFile)
                                  .Kludge("FLAGS KFS"));
  t.WriteMsg("netmail/2.msg",
             Local(t.Path("files/a.zip")).AddAttributes(attr::kFile).Kludge("FLAGS TFS"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> fif = NamesWithExtension(Work(), ".fif");
  ASSERT_EQ(fif.size(), 1u) << Log();
  const std::string list = t.Read("outb.plm/" + fif[0]);
  EXPECT_EQ(DecodeIntermediateList(list).lines,
            (std::vector<std::string>{"^" + t.Path("files/a.zip"), "^" + t.Path("files/b.zip"),
                                      "#" + t.Path("files/a.zip")}));
  EXPECT_TRUE(Contains(Log(), "   fif : ^" + t.Path("files/a.zip")));

  t.Config(Outbound("outb", "OUTB") + "DOBINKOUTBOUND OUTB\n");
  ASSERT_EQ(t.Run().exit_code, 0);
  const std::string flo = "^" + t.Path("files/a.zip") + "\r\n^" + t.Path("files/b.zip") + "\r\n#" +
                          t.Path("files/a.zip") + "\r\n";
  EXPECT_EQ(t.Read("outb/00f00038.flo"), flo);
  t.Write("outb.plm/00000001.fif", list);
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.Read("outb/00f00038.flo"), flo);
  EXPECT_TRUE(Work().empty());
}

// A crash request in a cir, merged into the req; the clo is touched so that
// binkd calls. The password is never logged.
TEST_F(BinkAreaTest, CrashRequestIsMergedIntoTheReqAndTouchesTheClo) {
  t.Config(MoveAndMerge());
  t.WriteMsg(
      "netmail/1.msg",
      Local("FILES.LST !secret ALLFILES.ZIP").AddAttributes(attr::kFileRequest | attr::kCrash));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(t.Read("outb/00f00038.req"), "FILES.LST !secret\r\nALLFILES.ZIP\r\n");
  EXPECT_TRUE(t.Exists("outb/00f00038.clo"));
  EXPECT_EQ(t.Read("outb/00f00038.clo"), "");
  EXPECT_TRUE(t.Exists("outb/00f00038.cut"));  // the message itself
  EXPECT_TRUE(Contains(Log(), "   Written to cir : FILES.LST !********"));
  EXPECT_TRUE(Contains(Log(), " Touched : " + t.Path("outb") + "/00f00038.clo"));
  EXPECT_EQ(Log().find("secret"), std::string::npos);
  // A normal request touches the flo.
  t.WriteMsg("netmail/2.msg", Local("OTHER.ZIP", "2:240/57").AddAttributes(attr::kFileRequest));
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.Read("outb/00f00039.req"), "OTHER.ZIP\r\n");
  EXPECT_TRUE(t.Exists("outb/00f00039.flo"));
  ExpectNoBusyFlags();
}

// Each line naming files of a size above 0 is a file message; a line naming
// a missing or empty file, one sent already, a comment and a blank line are
// none and stay when the messages are killed.
TEST_F(BinkAreaTest, FileListLinesAreMessagesAndTheOthersStay) {
  t.Config(Outbound("outb", "OUTB") + "SCAN OUTB\nLOGSTRING FILE\nKILL\n#END# SCAN\n");
  t.Write("files/there.zip", "content");
  t.Write("files/empty.zip", "");
  const std::string kept = t.Path("files/missing.zip") + "\r\n#" + t.Path("files/empty.zip") +
                           "\r\n~" + t.Path("files/there.zip") + "\r\n; comment\r\n\r\n";
  t.Write("outb/00f00038.hlo", "^" + t.Path("files/there.zip") + "\r\n" + kept);
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> probes = t.Probes();
  ASSERT_EQ(probes.size(), 1u) << Log();
  EXPECT_TRUE(probes[0].ends_with(" " + t.Path("files/there.zip"))) << probes[0];
  EXPECT_TRUE(Contains(Log(), "Opening FLO to 2:240/56 type hlo"));
  EXPECT_EQ(t.Read("outb/00f00038.hlo"), kept);
  EXPECT_TRUE(t.Exists("files/there.zip"));  // the file itself is binkd's to send
  ExpectNoBusyFlags();
}

// A file message: from this program at the own address to Sysop at the
// node, its flavour from the letter, KFS from "^"; written to another
// outbound it adds only a flow line (DUMMYATTACH), no packet, and its line
// leaves the first.
TEST_F(BinkAreaTest, AFileMessageMovedAddsOnlyAFlowLine) {
  t.Config(Outbound("outb", "OUTB") + Outbound("other", "OTHER") +
           "SCAN OUTB\nEXTLOG\nMOVE OTHER\n#END# SCAN\nDOBINKOUTBOUND OTHER\n");
  t.Write("files/there.zip", "content");
  t.Write("outb/00f00038.clo", "^" + t.Path("files/there.zip") + "\r\n");
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(Log(), "   Flavour : CRASH"));
  EXPECT_TRUE(Contains(Log(), "Pelmar 1.3/G5 (2:240/12) To Sysop (2:240/56)"));
  EXPECT_EQ(t.Names("other"), std::vector<std::string>{"00f00038.clo"}) << Log();
  EXPECT_EQ(t.Read("other/00f00038.clo"), "^" + t.Path("files/there.zip") + "\r\n");
  EXPECT_TRUE(NamesWithExtension(t.Names("other.plm"), "ip").empty());
  // Without KILLEMPTYFLO it stays, empty.
  EXPECT_TRUE(t.Exists("outb/00f00038.clo"));
  EXPECT_EQ(t.Read("outb/00f00038.clo"), "");
  ExpectNoBusyFlags();
}

// A file message that writes no line (IGNOREATTACH set on it) has no copy
// anywhere: it stays where it is.
TEST_F(BinkAreaTest, AFileMessageWithoutALineWrittenStays) {
  t.Config(Outbound("outb", "OUTB") + Outbound("other", "OTHER") +
           "SCAN OUTB\nSETATTRIBUTE IGNOREATTACH\nMOVE OTHER\n#END# SCAN\n");
  t.Write("files/there.zip", "content");
  const std::string flo = "^" + t.Path("files/there.zip") + "\r\n";
  t.Write("outb/00f00038.flo", flo);
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(t.Read("outb/00f00038.flo"), flo);
  EXPECT_TRUE(
      Contains(Log(), "No flow line written, the message stays : " + t.Path("files/there.zip")));
  EXPECT_TRUE(t.Names("other.plm").empty());
}

// A bundle's messages carry its flavour; a file attach takes the lines of
// the companion file list that name its files, with IGNOREATTACH: moved
// elsewhere it leaves them. A bundle left with only its header is deleted,
// an empty request list too, even without KILLEMPTYFLO; the flo stays.
TEST_F(BinkAreaTest, BundleMessagesTheirCompanionsAndWhatIsLeftEmpty) {
  t.Config(Outbound("outb", "OUTB") + Outbound("other", "OTHER") +
           "SCAN OUTB\nEXTLOG\nLOGSTRING SEEN\nMOVE OTHER\n#END# SCAN\n");
  const std::string line = "^" + t.Path("files/report.zip");
  t.Write("outb/00f00038.clo", line + "\r\n" + t.Path("files/other.zip") + "\r\n");
  t.Write("outb/00f00038.req", "\r\n");
  t.WritePacket("outb/00f00038.cut", Packet()
                                         .From("2:240/12")
                                         .To("2:240/56")
                                         .Add(Netmail()
                                                  .From("2:240/12")
                                                  .To("2:240/56")
                                                  .Subject("report.zip")
                                                  .Attributes(attr::kPrivate | attr::kFile)
                                                  .Via(kOurVia)));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(Log(), "Opening Bundle to 2:240/56 type cut"));
  EXPECT_TRUE(Contains(Log(), "   Flavour : CRASH"));
  ASSERT_EQ(t.Probes().size(), 1u) << Log();  // the clo's lines name no file that exists
  EXPECT_TRUE(t.Probes()[0].ends_with(" " + line)) << t.Probes()[0];
  EXPECT_TRUE(Contains(Log(), "Deleted empty Bundle  to 2:240/56 type cut"));
  EXPECT_TRUE(
      Contains(Log(), "Deleted empty REQ  to 2:240/56 " + t.Path("outb") + "/00f00038.req"));
  EXPECT_FALSE(t.Exists("outb/00f00038.cut"));
  EXPECT_FALSE(t.Exists("outb/00f00038.req"));
  // The attach's line stayed (IGNOREATTACH); the line of other.zip was a
  // file message only if the file exists, which it does not.
  EXPECT_EQ(t.Read("outb/00f00038.clo"), line + "\r\n" + t.Path("files/other.zip") + "\r\n");
  std::vector<std::string> cip = NamesWithExtension(t.Names("other.plm"), ".cip");
  ASSERT_EQ(cip.size(), 1u);
  EXPECT_TRUE(NamesWithExtension(t.Names("other.plm"), ".cif").empty());
  ExpectNoBusyFlags();
}

// Killing a bundle's message takes its request lines out of the node's
// request list, and its file list lines when IGNOREATTACH was cleared (a
// copy elsewhere would carry them); the other lines stay.
TEST_F(BinkAreaTest, KillingABundleMessageTakesItsLinesAlong) {
  t.Config(Outbound("outb", "OUTB") +
           "SCAN OUTB\nCHANGEATTR ATTRIBUTE !IGNOREATTACH\nKILL\n#END# SCAN\n");
  const std::string report = "^" + t.Path("files/report.zip");
  const std::string other = t.Path("files/other.zip");
  t.Write("outb/00f00038.flo", report + "\r\n" + other + "\r\n");
  t.Write("outb/00f00038.req", "FILES.LST !pw\r\nALLFILES.ZIP\r\n");
  auto queued = [](std::string_view subject, std::uint16_t attributes) {
    return Netmail()
        .From("2:240/12")
        .To("2:240/56")
        .Subject(subject)
        .Attributes(attributes)
        .Via(kOurVia);
  };
  t.WritePacket("outb/00f00038.out", Packet()
                                         .From("2:240/12")
                                         .To("2:240/56")
                                         .Add(queued("report.zip", attr::kFile))
                                         .Add(queued("FILES.LST !pw", attr::kFileRequest)));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(t.Exists("outb/00f00038.out")) << Log();
  EXPECT_EQ(t.Read("outb/00f00038.flo"), other + "\r\n");
  EXPECT_EQ(t.Read("outb/00f00038.req"), "ALLFILES.ZIP\r\n");
  ExpectNoBusyFlags();
}

// Intermediate files are named by the run's counter, which starts at the
// packed date and time (2024-06-01 12:00:00: 58c1 6000); a name another
// run took is passed over.
TEST_F(BinkAreaTest, IntermediateNamesCountFromTheRunsStart) {
  t.Config(t.FidoArea("netmail", "NETMAIL") + Outbound("outb", "OUTB") +
           "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\n");
  t.Write("files/a.zip", "a");
  t.Write("outb.plm/58c16001.fif", std::string("\x02\x00\xf0\x00\x39\x00\x00\x00", 8));
  t.WriteMsg("netmail/1.msg", Local(t.Path("files/a.zip")).AddAttributes(attr::kFile));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Work(), (std::vector<std::string>{"58c16000.oip", "58c16001.fif", "58c16002.fif"}))
      << Log();
  EXPECT_TRUE(Contains(Log(), "   " + t.Path("outb.plm") + "/58c16002.fif  created for 2:240/56"));
  EXPECT_EQ(DecodeIntermediateList(t.Read("outb.plm/58c16002.fif")).lines,
            std::vector<std::string>{t.Path("files/a.zip")});
}

// KILLEMPTYFLO: a file list left without an entry goes.
TEST_F(BinkAreaTest, KillEmptyFloDeletesAnEmptiedList) {
  t.Config(Outbound("outb", "OUTB", "KILLEMPTYFLO") + "SCAN OUTB\nKILL\n#END# SCAN\n");
  t.Write("files/there.zip", "content");
  t.Write("outb/00f00038.flo", "#" + t.Path("files/there.zip") + "\r\n~/sent/before\r\n");
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(t.Exists("outb/00f00038.flo")) << Log();
  EXPECT_TRUE(Contains(Log(), "Deleted empty FLO to 2:240/56 type flo"));
}

// A file attach that came from elsewhere (no LOCAL) gets a flow line only
// for a file inside a directory the configuration names (not an outbound);
// /etc/passwd and a name with ".." get none, and say so.
TEST_F(BinkAreaTest, AttachesFromElsewhereOnlyInsideConfiguredDirectories) {
  t.MakeDir("files");
  t.Config("DATA PATH FILES\n" + t.Path("files") + "\n#END# DATA\n" + MoveAndMerge());
  t.Write("files/ok.zip", "x");
  t.WritePacket("outb/00f00039.out", Packet().From("2:240/12").To("2:240/57"));
  for (const auto& [n, subject] :
       std::vector<std::pair<int, std::string>>{{1, "/etc/passwd"},
                                                {2, t.Path("files") + "/../secret.txt"},
                                                {3, t.Path("outb") + "/00f00039.out"},
                                                {4, t.Path("files/ok.zip")}}) {
    t.WriteMsg(
        "netmail/" + std::to_string(n) + ".msg",
        Netmail().From("2:240/5").To("2:240/56").Subject(subject).AddAttributes(attr::kFile));
  }
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(t.Read("outb/00f00038.flo"), t.Path("files/ok.zip") + "\r\n") << Log();
  EXPECT_TRUE(
      Contains(Log(), "File attach from another system refused, no flow line : /etc/passwd"));
  EXPECT_TRUE(Contains(Log(), "refused, no flow line : " + t.Path("files") + "/../secret.txt"));
  EXPECT_TRUE(Contains(Log(), "refused, no flow line : " + t.Path("outb") + "/00f00039.out"));
  // The messages themselves travel.
  EXPECT_EQ(t.ReadPacket("outb/00f00038.out").messages.size(), 4u);
}

// A node whose .bsy another program holds (binkd in a session) is left:
// its bundle is not read, its intermediate files stay, the pass that merges
// nothing more ends the statement; other nodes go on. A flag of an ended
// run of this program is stale and taken; none is left after the run.
TEST_F(BinkAreaTest, BusyNodesAreLeftAndStaleFlagsTaken) {
  t.Config(MoveAndMerge("", "") + "SCAN OUTB\nLOGSTRING SEEN\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Local("to the busy node"));
  t.WriteMsg("netmail/2.msg", Local("to a free node", "2:240/57"));
  t.WriteMsg("netmail/3.msg", Local("to a stale flag", "2:240/58"));
  t.Write("outb/00f00038.bsy", "4711\n");  // binkd's
  t.Write("outb/00f0003a.bsy", std::to_string(EndedProcessId()) + " Pelmar\n");
  t.WritePacket("outb/00f00038.out",
                Packet().From("2:240/12").To("2:240/56").Add(Local("queued before").Via(kOurVia)));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(Log(), "Session with 2:240/56 in progress. Making outbound skipped"));
  EXPECT_TRUE(
      Contains(Log(), "Busy flag of an ended run removed : " + t.Path("outb") + "/00f0003a.bsy"));
  EXPECT_EQ(t.ReadPacket("outb/00f00039.out").messages.size(), 1u);
  EXPECT_EQ(t.ReadPacket("outb/00f0003a.out").messages.size(), 1u);
  EXPECT_EQ(t.ReadPacket("outb/00f00038.out").messages.size(), 1u);
  EXPECT_TRUE(Contains(
      Log(), "Session with 2:240/56 in progress, " + t.Path("outb") + "/00f00038.out left"));
  ASSERT_EQ(NamesWithExtension(Work(), ".oip").size(), 1u);
  EXPECT_EQ(t.Read("outb/00f00038.bsy"), "4711\n");
  EXPECT_FALSE(t.Exists("outb/00f0003a.bsy"));
  EXPECT_EQ(t.Probes().size(), 2u);  // the busy node's bundle is not read
  // Once binkd is done, the next run merges it.
  ASSERT_TRUE(t.Remove("outb/00f00038.bsy"));
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.ReadPacket("outb/00f00038.out").messages.size(), 2u) << Log();
  EXPECT_TRUE(Work().empty());
  ExpectNoBusyFlags();
}

// Points and other zones get their directories, made when missing; with
// NOMAINZONE the main zone has one too.
TEST_F(BinkAreaTest, PointsOtherZonesAndNoMainZone) {
  t.Config(MoveAndMerge());
  t.WriteMsg("netmail/1.msg", Local("point", "2:240/56.7"));
  t.WriteMsg("netmail/2.msg", Local("zone one", "1:100/5"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(t.ReadPacket("outb/00f00038.pnt/00000007.out").messages.size(), 1u) << Log();
  EXPECT_EQ(t.ReadPacket("outb.001/00640005.out").messages.size(), 1u);
  EXPECT_TRUE(Contains(Log(), "Created directory : " + t.Path("outb") + ".001"));
  t.Config(MoveAndMerge("NOMAINZONE"));
  t.WriteMsg("netmail/3.msg", Local("main zone"));
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.ReadPacket("outb.002/00f00038.out").messages.size(), 1u) << Log();
  ExpectNoBusyFlags();
}

// A zone directory that cannot be made stops the run with exit code 255;
// the message waits in the work directory.
TEST_F(BinkAreaTest, AZoneDirectoryThatCannotBeMadeStopsTheRun) {
  t.Config(MoveAndMerge() + "LOGSTRING AFTER\n");
  t.Write("outb.001", "a file in the way");
  t.WriteMsg("netmail/1.msg", Local("zone one", "1:100/5"));
  ProcessResult r = t.Run();
  EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "Cannot make directory entry : " + t.Path("outb") + ".001"));
  EXPECT_EQ(NamesWithExtension(Work(), ".oip").size(), 1u);
  EXPECT_TRUE(t.Probes().empty());  // nothing after it ran
}

// BINKSEMAPHOR: the flags of a further outbound, for a PKTAREA (a busy
// destination's packet is left) and as a BINKAREA's busy-flag list (a busy
// node is not merged); asking takes nothing.
TEST_F(BinkAreaTest, BinkSemaphorFlagsOfAnotherOutbound) {
  t.MakeDir("flags");
  t.MakeDir("in");
  t.Config(
      "DATA SYSTEM AKAS\n2:240/12 fidonet 2\n#END# DATA\n"
      "DATA BINKSEMAPHOR MAILER\n" +
      t.Path("flags") + " " + t.Path("mailer/outb") + "\n#END# DATA\n" + "PKTAREA " + t.Path("in") +
      " INBOUND AKAS MAILER\n" + MoveAndMerge("MAILER") +
      "SCAN INBOUND\nLOGSTRING PACKET\n#END# SCAN\n");
  t.Write("mailer/outb/00f00038.bsy", "4711\n");
  t.WritePacket("in/00000001.pkt", Packet().From("2:240/5").To("2:240/56").Add(Local("p")));
  t.WriteMsg("netmail/1.msg", Local("to the busy node"));
  t.WriteMsg("netmail/2.msg", Local("to a free node", "2:240/57"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(t.Probes().empty()) << Log();  // the packet for the busy node is left
  EXPECT_TRUE(t.Exists("in/00000001.pkt"));
  EXPECT_FALSE(t.Exists("outb/00f00038.out"));
  EXPECT_TRUE(t.Exists("outb/00f00039.out"));
  EXPECT_EQ(t.Names("mailer/outb"), std::vector<std::string>{"00f00038.bsy"});
  ExpectNoBusyFlags();
}

// A scan with a time stamp walks again what changed meanwhile: a message it
// saw is not taken twice, though the cut of another moved it in the bundle.
TEST_F(BinkAreaTest, AStampedScanTakesEveryMessageOnce) {
  t.Config(Outbound("outb", "OUTB") +
           "SCAN OUTB OUTSTAMP\nLOGSTRING SEEN\n"
           "SELECTTO @ATTRIBUTE CRASH\nKILL\n#END# SELECTTO\n#END# SCAN\n");
  Packet bundle = Packet().From("2:240/12").To("2:240/56");
  for (int i = 1; i <= 3; ++i)
    bundle.Add(Netmail()
                   .From("2:240/12")
                   .To("2:240/56")
                   .Subject("m" + std::to_string(i))
                   .Attributes(i == 1 ? attr::kCrash : attr::kPrivate)
                   .Via(kOurVia));
  t.WritePacket("outb/00f00038.out", bundle);
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(t.Probes().size(), 3u) << Log();
  PacketDump left = t.ReadPacket("outb/00f00038.out");
  ASSERT_EQ(left.messages.size(), 2u);
  EXPECT_EQ(left.messages[0].subject, "m2");
}

// Any write, sync, close, rename, removal or open failing while netmail is
// written into the outbound area and merged: every message is whole
// somewhere (netmail, an intermediate packet, a bundle), every packet file
// a whole packet, the attach's and the request's lines in a list unless
// their message is still in netmail; the next run without the fault merges
// everything and leaves no busy flag of this program.
TEST_F(BinkAreaTest, FailedWritesAndMergesLoseNothing) {
  const std::vector<std::string> subjects = {"plain", "FILES.LST", "attach"};
  for (EnvOp op :
       {EnvOp::kWrite, EnvOp::kSync, EnvOp::kClose, EnvOp::kRename, EnvOp::kRemove, EnvOp::kOpen}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("fault " + std::to_string(n) + " of op " + std::to_string(int(op)));
      MailTree tree;
      tree.Config(tree.FidoArea("netmail", "NETMAIL") + "BINKAREA " + tree.Path("outb") +
                  " OUTB\nSCAN NETMAIL\nMOVE OUTB\n#END# SCAN\nDOBINKOUTBOUND OUTB\n");
      tree.Write("files/attach.zip", "a");
      const std::string attach = tree.Path("files/attach.zip");
      tree.WriteMsg("netmail/1.msg", Local("plain"));
      tree.WriteMsg("netmail/2.msg", Local("FILES.LST").AddAttributes(attr::kFileRequest));
      tree.WriteMsg("netmail/3.msg", Local(attach).AddAttributes(attr::kFile));
      const int before = tree.env.faults_injected();
      tree.env.FailNth(op, n, kErrDiskFull);
      (void)tree.Run();
      const bool injected = tree.env.faults_injected() != before;
      tree.env.ClearFaults();
      for (int pass = 0; pass < 2; ++pass) {
        std::multiset<std::string> found;
        std::multiset<std::string> in_netmail;
        for (const auto& [number, m] : tree.ReadMsgs("netmail")) {
          found.insert(m.header.subject);
          in_netmail.insert(m.header.subject);
        }
        for (const char* pattern : {"outb/*.?ut", "outb.plm/*.?ip"}) {
          for (const PacketDump& p : tree.ReadPackets(pattern)) {
            EXPECT_TRUE(p.ok()) << Describe(p);
            for (const PackedMessage& m : p.messages)
              found.insert(m.subject == "attach.zip" ? attach : m.subject);
          }
        }
        std::multiset<std::string> lines;
        for (const std::string& name : tree.Names("outb"))
          if (name.ends_with(".flo") || name.ends_with(".req"))
            for (const std::string& l : SplitLines(tree.Read("outb/" + name))) lines.insert(l);
        for (const std::string& name : tree.Names("outb.plm"))
          if (name.ends_with(".fif") || name.ends_with(".fir"))
            for (const std::string& l : DecodeIntermediateList(tree.Read("outb.plm/" + name)).lines)
              lines.insert(l);
        for (const std::string& subject : subjects) {
          EXPECT_GE(found.count(subject == "attach" ? attach : subject), 1u)
              << subject << " lost in pass " << pass;
        }
        if (in_netmail.count("FILES.LST") == 0) {
          EXPECT_GE(lines.count("FILES.LST"), 1u) << pass;
        }
        if (in_netmail.count(attach) == 0) {
          EXPECT_GE(lines.count(attach), 1u) << pass;
        }
        if (pass == 1) {
          EXPECT_TRUE(tree.Names("outb.plm").empty()) << tree.Read("pelmar.log");
          EXPECT_TRUE(tree.Names("netmail").empty());
          for (const std::string& name : tree.Names("outb"))
            EXPECT_FALSE(name.ends_with(".bsy") || name.starts_with("plmktmp")) << name;
          break;
        }
        EXPECT_EQ(tree.Run().exit_code, 0) << tree.Read("pelmar.log");
      }
      if (!injected || ::testing::Test::HasFailure()) break;
    }
  }
}

TEST_F(BinkAreaTest, StatementErrors) {
  struct Case {
    std::string line;
    std::string error;
  };
  const std::string out = t.Path("outb");
  t.Write("afile", "in the way");
  const Case cases[] = {
      {"BINKAREA " + t.Path("afile") + "/outb OUTB\n",
       "Creating Directory : " + t.Path("afile") + "/outb"},
      {"BINKAREA\n", "Path Missing on Statement : BINKAREA"},
      {"BINKAREA " + out + ".out OUTB\n", "Invalid Path no Extension valid for Binkley Outbound"},
      {"BINKAREA " + out + " OUTB KILLEMPTYFLO NOSUCH\n", "Unexptected Data : NOSUCH"},
      {"BINKAREA " + out + " OUTB KILLEMPTYFLO NOMAINZONE\n", "Unexptected Data : NOMAINZONE"},
      {"BINKAREA " + out + " OUTB\nDOBINKOUTBOUND\n",
       "AreaName Missing on Statement : DOBINKOUTBOUND"},
      {t.FidoArea("netmail", "NETMAIL") + "DOBINKOUTBOUND NETMAIL\n",
       "BINKarea Not Defined : NETMAIL"},
      {"BINKAREA " + out + " OUTB\nDOBINKOUTBOUND OUTB MORE\n", "Unexptected Data : \"MORE\""},
      {"DATA BINKSEMAPHOR B\n" + t.Path("nowhere") + " " + out + "\n#END# DATA\n", "nowhere"},
      {"DATA BINKSEMAPHOR B\n" + t.root() + " " + out + " MAINZONE\n#END# DATA\n",
       "Error in data definition : MAINZONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    t.Config(c.line);
    ProcessResult r = t.Run();
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, c.error));
  }
}

}  // namespace
}  // namespace pelmar::testing
