// PKTAREA on a real directory, the whole program run in-process: the order
// packets are read in, messages as another program's *.MSG reader sees them
// after a MOVE, cuts (the middle of three, a thousand coalesced), empty,
// damaged, short and wrongly passworded packets, busy destinations, the
// packets MOVE writes as the test-side decoder reads them, and what a failed
// write leaves.
#include "areas/pkt_area.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "message/message.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"
#include "tests/support/packet.h"
#include "tests/support/version7_files.h"

namespace pelmar::testing {
namespace {

// The area's own addresses, which stand before a password or semaphore list.
constexpr std::string_view kAkas = "DATA SYSTEM AKAS\n2:240/12 fidonet 2\n#END# DATA\n";

// This system's Via line as the last line: reading sets LASTVIA, so a scan
// that changes nothing writes nothing back.
constexpr std::string_view kOurVia = "2:240/12 @20240601.120000.UTC Pelmar 1.3/G5";

Netmail Mail(std::string_view subject, std::string_view to = "2:240/56") {
  return Netmail().From("2:240/5").To(to).Subject(subject).Line("Body of " + std::string(subject));
}

Netmail Seen(std::string_view subject, std::string_view to = "2:240/56") {
  return Mail(subject, to).Via(kOurVia);
}

class PktAreaTest : public ::testing::Test {
 protected:
  std::string PktArea(std::string_view dir, std::string_view name,
                      std::string_view rest = "") const {
    t.MakeDir(dir);
    return "PKTAREA " + t.Path(dir) + " " + std::string(name) + " " + std::string(rest) + "\n";
  }
  std::string Log() const { return t.Read("pelmar.log"); }
  std::vector<std::string> Subjects(const PacketDump& p) const {
    std::vector<std::string> s;
    for (const PackedMessage& m : p.messages) s.push_back(m.subject);
    return s;
  }
  std::vector<std::string> MsgSubjects(std::string_view dir) const {
    std::vector<std::string> s;
    for (const auto& [n, m] : t.ReadMsgs(dir)) s.push_back(m.header.subject);
    return s;
  }

  MailTree t;
};

// The search gives B.PKT, a.pkt, c.pkt (byte order); they are read the
// other way round, the messages of each in order; nothing is written back.
TEST_F(PktAreaTest, PacketsAreReadInReverseSearchOrder) {
  t.Config(PktArea("in", "INBOUND") + "SCAN INBOUND\nLOGSTRING SEEN\n#END# SCAN\n");
  t.WritePacket("in/a.pkt", Packet().Add(Seen("a1")).Add(Seen("a2")));
  t.WritePacket("in/B.PKT", Packet().Add(Seen("b1")));
  t.WritePacket("in/c.pkt", Packet().From("2:240/5.7").To("2:240/12").Add(Seen("c1")));
  const std::string a = t.Read("in/a.pkt");
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> subjects;
  for (const std::string& p : t.Probes()) subjects.push_back(p.substr(p.rfind(' ') + 1));
  EXPECT_EQ(subjects, (std::vector<std::string>{"c1", "a1", "a2", "b1"}));
  EXPECT_TRUE(
      Contains(Log(), "Opening 2+ Pkt " + t.Path("in") + "/c.pkt from 2:240/5.7 to 2:240/12"));
  EXPECT_EQ(t.Read("in/a.pkt"), a);
  EXPECT_EQ(t.Names("in"), (std::vector<std::string>{"B.PKT", "a.pkt", "c.pkt"}));
}

// What a MOVE to *.MSG keeps: names, subject, zones and points (from the
// kludges), kludges and text; attribute bits packets do not carry are not
// taken from the packet (LOCAL would let a file attach name a local file).
TEST_F(PktAreaTest, MovedOutWithEverythingIntactAndNothingLocal) {
  t.Config(PktArea("in", "INBOUND") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket("in/0000abcd.pkt",
                Packet()
                    .From("1:100/5.3")
                    .To("2:240/12")
                    .Add(Netmail()
                             .From("1:100/5.3")
                             .To("2:240/12.1")
                             .FromName("Sender Name")
                             .ToName("Recipient Name")
                             .Subject("Subject line")
                             .Attributes(attr::kPrivate | attr::kCrash | attr::kLocal |
                                         attr::kSent | attr::kHold | attr::kKillSent)
                             .MsgId("1:100/5.3 12345678")
                             .Kludge("PID: Other 1.0")
                             .Line("First line")
                             .Line("Second line")));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::map<std::uint32_t, MsgFile> msgs = t.ReadMsgs("netmail");
  ASSERT_EQ(msgs.size(), 1u);
  const MsgFile& m = msgs.begin()->second;
  EXPECT_EQ(m.header.from_name, "Sender Name");
  EXPECT_EQ(m.header.to_name, "Recipient Name");
  EXPECT_EQ(m.header.subject, "Subject line");
  EXPECT_EQ(m.from(), FtnAddr::Of("1:100/5.3")) << Describe(m);
  EXPECT_EQ(m.to(), FtnAddr::Of("2:240/12.1")) << Describe(m);
  EXPECT_EQ(m.header.attributes, attr::kPrivate | attr::kCrash);
  EXPECT_EQ(m.text.Kludge("MSGID"), "1:100/5.3 12345678");
  EXPECT_EQ(m.text.Kludge("PID"), "Other 1.0");
  EXPECT_EQ(m.text.body, (std::vector<std::string>{"First line", "Second line"}));
  ASSERT_EQ(m.text.via.size(), 1u);
  EXPECT_EQ(m.text.via[0].substr(0, 9), "2:240/12 ");
  // The packet, emptied, is gone.
  EXPECT_EQ(t.Names("in"), std::vector<std::string>{});
  EXPECT_TRUE(Contains(
      Log(), "Deleted empty Pkt " + t.Path("in") + "/0000abcd.pkt from 1:100/5.3 to 2:240/12"));
}

// A writer with a 17-character date field left "Bo" of the recipient there.
TEST_F(PktAreaTest, ShortDateFieldRecipient) {
  t.Config(PktArea("in", "INBOUND") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket(
      "in/x.pkt",
      Packet().Add(Mail("Hi").RawDate(std::string("1 Jan 96 12:00:00") + '\0' + "Bo").ToName("b")));
  ASSERT_EQ(t.Run().exit_code, 0);
  std::map<std::uint32_t, MsgFile> msgs = t.ReadMsgs("netmail");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs.begin()->second.header.to_name, "Bob");
  EXPECT_EQ(msgs.begin()->second.header.date_text, "1 Jan 96 12:00:00");
}

// Of three messages the middle one is killed: the packet keeps the first and
// the third, byte for byte as they were.
TEST_F(PktAreaTest, KillingTheMiddleOfThree) {
  t.Config("DATA ADDRESS DOOMED\n2:240/57\n#END# DATA\n" + PktArea("in", "INBOUND") +
           "SCAN INBOUND\nSELECTTO DOOMED\nKILL\n#END# SELECTTO\n#END# SCAN\n");
  t.WritePacket("in/x.pkt",
                Packet().Add(Seen("one")).Add(Seen("two", "2:240/57")).Add(Seen("three")));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Read("in/x.pkt"), Packet().Add(Seen("one")).Add(Seen("three")).Bytes());
  EXPECT_EQ(t.Names("in"), std::vector<std::string>{"x.pkt"});
}

// Five hundred cuts of a 1,000-message packet cost one new file and one
// rename; a thousand cost only the deletion of the packet.
TEST_F(PktAreaTest, CutsAreCoalesced) {
  t.Config("DATA ADDRESS DOOMED\n2:240/57\n#END# DATA\n" + PktArea("in", "INBOUND") +
           "SCAN INBOUND\nSELECTTO DOOMED\nKILL\n#END# SELECTTO\n#END# SCAN\n");
  Packet p, kept;
  for (int n = 0; n < 1000; ++n) {
    std::string s = "m" + std::to_string(n);
    p.Add(Seen(s, n % 2 ? "2:240/57" : "2:240/56"));
    if (n % 2 == 0) kept.Add(Seen(s));
  }
  t.WritePacket("in/x.pkt", p);
  int renames = t.env.calls(EnvOp::kRename);
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.env.calls(EnvOp::kRename) - renames, 1);
  EXPECT_EQ(t.Read("in/x.pkt"), kept.Bytes());

  Packet all;
  for (int n = 0; n < 1000; ++n) all.Add(Seen("m" + std::to_string(n), "2:240/57"));
  t.WritePacket("in/x.pkt", all);
  renames = t.env.calls(EnvOp::kRename);
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.env.calls(EnvOp::kRename) - renames, 0);
  EXPECT_EQ(t.Names("in"), std::vector<std::string>{});
  EXPECT_TRUE(Contains(Log(), "Deleted empty Pkt " + t.Path("in") + "/x.pkt"));
}

// The packets that must not be read are set aside whole, with a log line
// saying why; nothing of them is imported, and no password is ever logged.
TEST_F(PktAreaTest, EmptyDamagedShortAndWronglyPassworded) {
  t.Config(std::string(kAkas) + "DATA PASSWORDADDRESS PASSWORDS\nSecret 2:240/56\n#END# DATA\n" +
           PktArea("in", "INBOUND", "AKAS PASSWORDS") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket("in/empty.pkt", Packet().From("2:240/5"));
  ASSERT_EQ(t.Read("in/empty.pkt").size(), 60u);
  std::string cut = Packet().From("2:240/5").Add(Mail("cut 1")).Add(Mail("cut 2")).Bytes();
  cut.resize(cut.size() - 10);
  t.Write("in/cut.pkt", cut);
  t.Write("in/tiny.pkt", "0123456789");
  const std::string wrong =
      Packet().From("2:240/56").Password("WRONGPW").Add(Mail("wrong password")).Bytes();
  t.Write("in/wrong.pkt", wrong);
  t.WritePacket("in/right.pkt", Packet().From("2:240/56").Password("SECRET").Add(Mail("right")));
  t.WritePacket("in/none.pkt", Packet().From("2:240/5").Add(Mail("no password needed")));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;

  std::vector<std::string> moved = MsgSubjects("netmail");
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<std::string>{"no password needed", "right"}));
  EXPECT_EQ(t.Names("in"),
            (std::vector<std::string>{"cut.pkt.bad", "tiny.pkt.bad", "wrong.pkt.bad"}));
  EXPECT_EQ(t.Read("in/cut.pkt.bad"), cut);
  EXPECT_EQ(t.Read("in/tiny.pkt.bad"), "0123456789");
  EXPECT_EQ(t.Read("in/wrong.pkt.bad"), wrong);
  const std::string log = Log();
  const std::string in = t.Path("in") + "/";
  EXPECT_TRUE(Contains(log, "Deleted empty Pkt " + in + "empty.pkt from 2:240/5 to 2:999/2"));
  EXPECT_TRUE(Contains(log, "Bad Pkt " + in + "tiny.pkt set aside as " + in +
                                "tiny.pkt.bad : shorter than its header (10 bytes)"));
  EXPECT_TRUE(Contains(
      log, "Bad Pkt " + in + "cut.pkt set aside as " + in + "cut.pkt.bad : bad message at offset"));
  EXPECT_TRUE(Contains(log, "Bad Pkt " + in + "wrong.pkt set aside as " + in +
                                "wrong.pkt.bad : password mismatch from 2:240/56"));
  for (const char* secret : {"SECRET", "Secret", "WRONGPW"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;

  // A second run finds nothing to do: the set-aside files are not packets.
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.ReadMsgs("netmail").size(), 2u);
}

// Passwords from a Version 7 nodelist: the session password of the node.
TEST_F(PktAreaTest, PasswordsFromAVersion7Nodelist) {
  std::vector<Version7Entry> nodes(2);
  nodes[0].address = {2, 240, 56, 0};
  nodes[0].password = "SECRET";
  nodes[1].address = {2, 240, 57, 0};
  nodes[1].password = "OTHER";
  Version7Files f = WriteVersion7(nodes, 2);
  t.Write("nodelist/nodex.ndx", f.ndx);
  t.Write("nodelist/nodex.dat", f.dat);
  t.Config(std::string(kAkas) + "DATA VERSION7 V7\n" + t.Path("nodelist") + " NODEX\n#END# DATA\n" +
           PktArea("in", "INBOUND", "AKAS V7") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket("in/a.pkt", Packet().From("2:240/56").Password("secret").Add(Mail("right")));
  t.WritePacket("in/b.pkt", Packet().From("2:240/57").Password("SECRET").Add(Mail("wrong")));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(MsgSubjects("netmail"), std::vector<std::string>{"right"});
  EXPECT_EQ(t.Names("in"), std::vector<std::string>{"b.pkt.bad"});
  EXPECT_TRUE(Contains(Log(), "password mismatch from 2:240/57"));
  EXPECT_EQ(Log().find("OTHER"), std::string::npos);
}

// A stone-age header (no capability word, no zones anywhere): the main zone.
TEST_F(PktAreaTest, Type2HeaderGivesTheMainZone) {
  t.Config(PktArea("in", "INBOUND") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket("in/x.pkt", Packet().From("240/5").To("240/12").Type2().Add(Mail("old").NoIntl()));
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_TRUE(
      Contains(Log(), "Opening Type 2 Pkt " + t.Path("in") + "/x.pkt from 2:240/5 to 2:240/12"));
  EXPECT_EQ(MsgSubjects("netmail"), std::vector<std::string>{"old"});
}

// Another task's busy flag for the packet's destination: the packet is left
// for a later run; the other one is read.
TEST_F(PktAreaTest, BusyDestinationsAreLeftAlone) {
  t.MakeDir("flags");
  // The flag name: CRC-32 of the address text, no final inversion, "." "`"
  // and another task's code.
  t.Write("flags/e2849839.`01", "");
  t.Config(std::string(kAkas) + "DATA FDSEMAPHOR MAILER\n" + t.Path("flags") + "\n#END# DATA\n" +
           PktArea("in", "INBOUND", "AKAS MAILER") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket("in/busy.pkt", Packet().To("2:240/56").Add(Mail("for a busy node")));
  t.WritePacket("in/free.pkt", Packet().To("2:240/57").Add(Mail("for a free node")));
  const std::string busy = t.Read("in/busy.pkt");
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(MsgSubjects("netmail"), std::vector<std::string>{"for a free node"});
  EXPECT_EQ(t.Read("in/busy.pkt"), busy);
}

// MOVE into a packet area: one packet per route-to node (a point is a node
// of its own), lower-case counter names, the header as FSC-0039 has it with
// the node's password, messages without the bits packets do not carry, the
// subject of an attach without directories.
TEST_F(PktAreaTest, WritingOnePacketPerNode) {
  t.Config(std::string(kAkas) + "DATA PASSWORDADDRESS PASSWORDS\nsecret 2:240/56\n#END# DATA\n" +
           t.FidoArea("netmail", "NETMAIL") + PktArea("out", "OUTPKT", "AKAS PASSWORDS") +
           "SCAN NETMAIL\nMOVE OUTPKT\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("first").Attributes(attr::kPrivate | attr::kLocal |
                                                       attr::kKillSent | attr::kSent));
  t.WriteMsg("netmail/2.msg", Mail("to the point", "2:240/56.3"));
  t.WriteMsg("netmail/3.msg",
             Mail("/home/fido/files/a.zip C:\\OUT\\b.txt", "2:240/56").Attributes(attr::kFile));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Names("netmail"), std::vector<std::string>{});
  std::vector<PacketDump> packets = t.ReadPackets("out/*.pkt");
  ASSERT_EQ(packets.size(), 2u);
  std::map<std::string, const PacketDump*> by_destination;
  for (const PacketDump& p : packets) {
    ASSERT_TRUE(p.ok()) << Describe(p);
    ASSERT_EQ(p.name.size(), 12u);
    EXPECT_EQ(p.name.find_first_not_of("0123456789abcdef"), 8u) << p.name;
    EXPECT_EQ(p.name.substr(8), ".pkt");
    EXPECT_TRUE(p.header.is_2plus());
    EXPECT_EQ(p.header.product_low, 0xfe);
    EXPECT_EQ(p.header.origin(), FtnAddr::Of("2:240/12"));
    by_destination[p.header.destination().Text()] = &p;
  }
  ASSERT_EQ(by_destination.count("2:240/56"), 1u);
  ASSERT_EQ(by_destination.count("2:240/56.3"), 1u);
  const PacketDump& node = *by_destination["2:240/56"];
  EXPECT_EQ(node.header.password, "SECRET");
  EXPECT_EQ(by_destination["2:240/56.3"]->header.password, "");
  EXPECT_EQ(Subjects(node), (std::vector<std::string>{"first", "a.zip b.txt"}));
  EXPECT_EQ(node.messages[0].attributes, attr::kPrivate);
  EXPECT_EQ(node.messages[1].attributes, attr::kFile);
  EXPECT_EQ(node.messages[0].text.body, std::vector<std::string>{"Body of first"});
  EXPECT_EQ(node.messages[0].text.Kludge("INTL"), "2:240/56 2:240/5");
  EXPECT_EQ(by_destination["2:240/56.3"]->messages[0].text.Kludge("TOPT"), "3");
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "   " + node.name + "  created for 2:240/56"));
  EXPECT_TRUE(Contains(log, "   Routing to 2:240/56  " + t.Path("out") + "/" + node.name));
  EXPECT_TRUE(Contains(log, "   written to Bundle OUTPKT"));
  EXPECT_EQ(log.find("SECRET"), std::string::npos);

  // The next run makes new packets: those of this one are not added to.
  t.WriteMsg("netmail/1.msg", Mail("later"));
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.ReadPackets("out/*.pkt").size(), 3u);
}

// Messages without this system's Via line are written back by a scan: into
// a new packet for their route-to node, the old packet emptied and deleted.
TEST_F(PktAreaTest, RewrittenMessagesMoveToANewPacket) {
  t.Config(PktArea("in", "INBOUND") + "SCAN INBOUND\n#END# SCAN\n");
  t.WritePacket("in/old.pkt", Packet().To("2:240/12").Add(Mail("a")).Add(Mail("b")));
  ASSERT_EQ(t.Run().exit_code, 0);
  std::vector<PacketDump> packets = t.ReadPackets("in/*.pkt");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_NE(packets[0].name, "old.pkt");
  EXPECT_EQ(packets[0].header.destination(), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"a", "b"}));
  for (const PackedMessage& m : packets[0].messages) EXPECT_EQ(m.text.via.size(), 1u);
  // Read again, nothing changes.
  const std::string bytes = t.Read("in/" + packets[0].name);
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.Read("in/" + packets[0].name), bytes);
}

// A MOVE out of a packet area with any write, sync, close, rename or
// removal failing: every message is whole somewhere (in its packet or in
// the *.MSG area), and every packet file is a whole packet.
TEST_F(PktAreaTest, FailedMovesNeverLoseAMessage) {
  const std::vector<std::string> all = {"one", "two", "three"};
  for (EnvOp op :
       {EnvOp::kWrite, EnvOp::kSync, EnvOp::kClose, EnvOp::kRename, EnvOp::kRemove, EnvOp::kOpen}) {
    for (int n = 1;; ++n) {
      MailTree tree;
      tree.MakeDir("in");
      tree.MakeDir("netmail");
      tree.Config("PKTAREA " + tree.Path("in") + " INBOUND\n" +
                  tree.FidoArea("netmail", "NETMAIL") + "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
      tree.WritePacket("in/x.pkt", Packet().Add(Mail("one")).Add(Mail("two")).Add(Mail("three")));
      const int before = tree.env.faults_injected();
      tree.env.FailNth(op, n, kErrDiskFull);
      (void)tree.Run();
      const bool injected = tree.env.faults_injected() != before;
      tree.env.ClearFaults();
      std::multiset<std::string> found;
      for (const auto& [number, m] : tree.ReadMsgs("netmail")) found.insert(m.header.subject);
      for (const PacketDump& p : tree.ReadPackets("in/*")) {
        EXPECT_TRUE(p.ok()) << Describe(p) << " fault " << n;
        for (const PackedMessage& m : p.messages) found.insert(m.subject);
      }
      for (const std::string& s : all)
        EXPECT_GE(found.count(s), 1u) << s << " lost, fault " << n << " of op " << int(op);
      if (!injected) break;
    }
  }
}

// The messages leave their packet only once their copies are durable: when
// the barrier's sync fails, the packet keeps every message beside the copies.
TEST_F(PktAreaTest, MessagesLeaveTheirPacketOnlyAfterTheBarrier) {
  t.Config(PktArea("in", "INBOUND") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  ASSERT_EQ(t.Run().exit_code, 0);  // compiles the configuration (which syncs)
  const std::string bytes = Packet().Add(Mail("one")).Add(Mail("two")).Bytes();
  t.Write("in/x.pkt", bytes);
  t.env.FailNth(EnvOp::kSync, 1, kErrWriteFault, /*persistent=*/true);
  ProcessResult r = t.Run();
  t.env.ClearFaults();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(t.Read("in/x.pkt"), bytes);
  EXPECT_EQ(t.ReadMsgs("netmail").size(), 2u) << r.out;

  // Without the fault the packet goes once the copies are safe.
  t.Remove("netmail/1.msg");
  t.Remove("netmail/2.msg");
  const int syncs = t.env.calls(EnvOp::kSync);
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_GT(t.env.calls(EnvOp::kSync), syncs);
  EXPECT_EQ(t.Names("in"), std::vector<std::string>{});
  EXPECT_EQ(MsgSubjects("netmail"), (std::vector<std::string>{"one", "two"}));
}

// A link or a FIFO named like a packet is passed over with a log line: a
// link's target is never read (nor set aside, nor deleted), a FIFO never
// blocks the run.
TEST_F(PktAreaTest, OnlyRegularFilesArePackets) {
  t.Config(PktArea("in", "INBOUND") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  const std::string secret = Packet().Add(Mail("not for the area")).Bytes();
  t.Write("secret.bin", secret);
  ASSERT_EQ(symlink(t.Path("secret.bin").c_str(), t.Path("in/link.pkt").c_str()), 0);
  ASSERT_EQ(mkfifo(t.Path("in/fifo.pkt").c_str(), 0600), 0);
  t.WritePacket("in/real.pkt", Packet().Add(Mail("real")));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(MsgSubjects("netmail"), std::vector<std::string>{"real"});
  EXPECT_EQ(t.Read("secret.bin"), secret);
  EXPECT_EQ(t.Names("in"), (std::vector<std::string>{"fifo.pkt", "link.pkt"}));
  EXPECT_TRUE(Contains(Log(), "Not a regular file, passed over : " + t.Path("in") + "/link.pkt"));
  EXPECT_TRUE(Contains(Log(), "Not a regular file, passed over : " + t.Path("in") + "/fifo.pkt"));
}

// Another run working on the packet area holds its directory's lock: this
// run leaves the area for the next one and touches none of its packets.
TEST_F(PktAreaTest, AnAreaAnotherRunHoldsIsLeftAlone) {
  t.Config(PktArea("in", "INBOUND") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n");
  t.WritePacket("in/x.pkt", Packet().Add(Mail("waits")));
  const std::string bytes = t.Read("in/x.pkt");
  // A lock of the directory's own open, as another run's (flock locks are
  // those of an open file description).
  const int other_run = open(t.Path("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
  ProcessResult r = t.Run();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Contains(Log(), "Area in use by another run, left for the next one : INBOUND"));
  EXPECT_EQ(t.Read("in/x.pkt"), bytes);
  EXPECT_TRUE(t.ReadMsgs("netmail").empty());
  close(other_run);
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(MsgSubjects("netmail"), std::vector<std::string>{"waits"});
  EXPECT_TRUE(t.Names("in").empty());
}

// What a killed run left under a temporary name is removed by the next scan
// (which holds the area's lock); a temporary file a writer holds is not.
TEST_F(PktAreaTest, ResidueOfKilledRunsGoes) {
  t.Config(PktArea("in", "INBOUND") + "SCAN INBOUND\n#END# SCAN\n");
  t.Write("in/plmktmp.3", Packet().Bytes().substr(0, 30));
  t.Write("in/plmktmp.4", Packet().Bytes());
  const int writer = open(t.Path("in/plmktmp.4").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(t.Run().exit_code, 0);
  close(writer);
  EXPECT_EQ(t.Names("in"), std::vector<std::string>{"plmktmp.4"});
  EXPECT_TRUE(
      Contains(Log(), "Removed what an interrupted run left : " + t.Path("in") + "/plmktmp.3"));
}

TEST_F(PktAreaTest, StatementErrors) {
  struct Case {
    std::string rest, error;
  };
  const Case kCases[] = {
      {"AKAS NOLIST", "Data Not Defined : NOLIST"},
      {"AKAS BAD", "Data Not Defined : BAD"},  // a data list of another kind
      {"AKAS PASSWORDS MAILER MORE", "Unexptected Data : MORE"},
      {"AKAS MAILER PASSWORDS", "Unexptected Data : PASSWORDS"},  // the order is fixed
  };
  for (const Case& c : kCases) {
    t.MakeDir("flags");
    t.Config(std::string(kAkas) + "DATA PASSWORDADDRESS PASSWORDS\nx 2:240/56\n#END# DATA\n" +
             "DATA FDSEMAPHOR MAILER\n" + t.Path("flags") + "\n#END# DATA\n" +
             "DATA ADDRESS BAD\n2:240/56\n#END# DATA\n" + PktArea("in", "INBOUND", c.rest));
    ProcessResult r = t.Run();
    EXPECT_EQ(r.exit_code, 2) << c.rest;
    EXPECT_TRUE(Contains(r.err, c.error)) << c.rest;
  }
  // The semaphore list may stand without a password list.
  t.Config(std::string(kAkas) + "DATA FDSEMAPHOR MAILER\n" + t.Path("flags") + "\n#END# DATA\n" +
           PktArea("in", "INBOUND", "AKAS MAILER"));
  EXPECT_EQ(t.Run().exit_code, 0);
}

// Two messages for one node written in one run go into one packet; after
// ForgetCreatedPackets the next starts a new one.
class PktAreaWriteTest : public EngineTest {};

TEST_F(PktAreaWriteTest, ForgetCreatedPacketsStartsANewPacket) {
  ScratchDir dir;
  auto* area = dynamic_cast<pelmar::PktArea*>(Define("PKTAREA " + dir.path() + " OUT"));
  ASSERT_NE(area, nullptr);
  program_.packet_counter = 0x10;
  message_.from = {2, 240, 12, 0};
  message_.to = {2, 240, 56, 0};
  message_.route_to = message_.to;
  message_.subject = "x";
  message_.AppendLine("text\r");
  for (int n = 0; n < 2; ++n) ASSERT_TRUE(area->WriteNew(message_, CopyRole::kAdditional));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"00000010.pkt"});
  area->ForgetCreatedPackets();
  ASSERT_TRUE(area->WriteNew(message_, CopyRole::kAdditional));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"00000010.pkt", "00000011.pkt"}));
  EXPECT_EQ(DecodePacket(dir.Read("00000010.pkt")).messages.size(), 2u);
  EXPECT_EQ(DecodePacket(dir.Read("00000011.pkt")).messages.size(), 1u);
}

}  // namespace
}  // namespace pelmar::testing
