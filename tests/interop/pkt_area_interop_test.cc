// PKTAREA against crashmail: the packets pelmar writes are tossed by
// crashmail with every header field and text line intact, and the packets
// crashwrite makes are read by pelmar with names, addresses (zones and
// points), kludges and text intact.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/in_process.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"

namespace pelmar::testing {
namespace {

// The caller's body must consist of whole lines, each with its own newline, since nothing is added
// after it.
std::string Config(const std::string& main_address, const std::string& body) {
  return "LOGFILE pelmar.log\nMAINADDRESS " + main_address + "\n" + body;
}

// The pointer refers into the caller's map and holds only while that map lives. Of several
// messages with one subject the lowest number wins; null means none matched, so callers assert
// before using it.
const MsgFile* BySubject(const std::map<std::uint32_t, MsgFile>& msgs, const std::string& s) {
  for (const auto& [n, m] : msgs)
    if (m.header.subject == s) return &m;
  return nullptr;
}

// Three messages go from pelmar's netmail area into one packet in crashmail's inbound. crashmail
// then tosses that packet, and its netmail is compared field by field with what was written at the
// start.
TEST(PktAreaInterop, CrashmailTossesWhatPelmarWrote) {
  PELMAR_REQUIRE_PEER("crashmail");
  Tree t;
  t.MakeDir("netmail");
  Crashmail cm(t.Path("cm"));
  // With the closing NUL these fill the 36-byte name and 72-byte subject fields of an FTS-1
  // message, so a cut one character too early would show.
  const std::string long_name(35, 'N');
  const std::string long_subject(71, 'S');
  t.WriteMsg("netmail/1.msg", Netmail()
                                  .From("2:999/1")
                                  .To("2:999/2")
                                  .FromName("Node One Sysop")
                                  .ToName("Test Sysop")
                                  .Subject("Plain netmail")
                                  .Attributes(attr::kPrivate | attr::kCrash | attr::kLocal)
                                  .MsgId("2:999/1 0000abcd")
                                  .Kludge("PID: kit 1")
                                  .Line("First line")
                                  .Line("")
                                  .Line("Third line, after an empty one"));
  t.WriteMsg("netmail/2.msg", Netmail()
                                  .From("2:999/1.7")
                                  .To("2:999/2")
                                  .FromName(long_name)
                                  .ToName(long_name)
                                  .Subject(long_subject)
                                  .Line("From a point"));
  t.WriteMsg(
      "netmail/3.msg",
      Netmail().From("1:105/42").To("2:999/2").Subject("From another zone").Line("Across zones"));
  // Every message is for crashmail's node: one packet.
  t.Write("pelmar.cfg", Config("2:999/1", "FIDOAREA netmail NETMAIL\nPKTAREA " + cm.inbound() +
                                              " INBOUND\nSCAN NETMAIL\nMOVE INBOUND\n"
                                              "#END# SCAN\n"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  // MOVE must take each message out of its source, not just copy it.
  ASSERT_TRUE(t.Names("netmail").empty()) << r.console();
  std::vector<std::string> packets = ListNames(cm.inbound());
  // A hard stop, because packets[0] is read next.
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(DecodePacket(ReadFile(cm.inbound() + "/" + packets[0]).value_or("")).messages.size(),
            3u);

  cm.Toss();
  // Checked before any message is looked at, so a toss that went wrong is reported with
  // crashmail's own log.
  ASSERT_TRUE(cm.LogErrors().empty()) << cm.Log();
  EXPECT_TRUE(ListNames(cm.inbound()).empty()) << cm.Log();
  std::map<std::uint32_t, MsgFile> tossed;
  for (const std::string& name : ListNames(cm.netmail())) {
    std::optional<MsgFile> m = DecodeMsg(ReadFile(cm.netmail() + "/" + name).value_or(""));
    // 1.msg is crashmail's high-water mark, not a message. std::stoul stops at the dot, so "2.msg"
    // gets key 2.
    if (m && name != "1.msg") tossed[static_cast<std::uint32_t>(std::stoul(name))] = *m;
  }
  ASSERT_EQ(tossed.size(), 3u) << cm.Log();

  const MsgFile* plain = BySubject(tossed, "Plain netmail");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->header.from_name, "Node One Sysop");
  EXPECT_EQ(plain->header.to_name, "Test Sysop");
  // crashmail adds SENT; LOCAL never left pelmar.
  EXPECT_EQ(plain->header.attributes, attr::kPrivate | attr::kCrash | attr::kSent);
  EXPECT_EQ(plain->from(), FtnAddr::Of("2:999/1"));
  EXPECT_EQ(plain->to(), FtnAddr::Of("2:999/2"));
  EXPECT_EQ(plain->header.orig_zone(), 2);  // crashmail's zone bytes
  EXPECT_EQ(plain->header.dest_zone(), 2);
  EXPECT_EQ(plain->text.Kludge("MSGID"), "2:999/1 0000abcd");
  EXPECT_EQ(plain->text.Kludge("PID"), "kit 1");
  EXPECT_EQ(plain->text.body,
            (std::vector<std::string>{"First line", "", "Third line, after an empty one"}));
  // The source message had no Via line, so the single one here is the one pelmar added on the way
  // out.
  ASSERT_EQ(plain->text.via.size(), 1u);
  EXPECT_TRUE(plain->text.via[0].starts_with("2:999/1 @")) << plain->text.via[0];

  // Finding it by all 71 characters already proves that the subject was not shortened.
  const MsgFile* point = BySubject(tossed, long_subject);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->header.from_name, long_name);
  EXPECT_EQ(point->header.to_name, long_name);
  EXPECT_EQ(point->from(), FtnAddr::Of("2:999/1.7"));
  EXPECT_EQ(point->header.orig_point(), 7);
  EXPECT_EQ(point->text.body, std::vector<std::string>{"From a point"});

  const MsgFile* zone = BySubject(tossed, "From another zone");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->from(), FtnAddr::Of("1:105/42"));
  EXPECT_EQ(zone->header.orig_zone(), 1);
  // INTL names the destination first and the origin second, both without points.
  EXPECT_EQ(zone->text.Kludge("INTL"), "2:999/2 1:105/42");
  EXPECT_EQ(zone->text.body, std::vector<std::string>{"Across zones"});
}

// The opposite direction: crashwrite makes the packets, pelmar scans them as a PKTAREA and moves
// the messages into a FIDOAREA, where they are decoded and compared.
TEST(PktAreaInterop, ReadsCrashwritePackets) {
  PELMAR_REQUIRE_PEER("crashwrite");
  Tree t;
  t.MakeDir("in");
  t.MakeDir("netmail");
  Crashwrite cw(t.Path("cw"));
  CrashwriteMessage a;
  a.from_name = "Point Sysop of a rather long name";
  a.from_addr = "2:999/1.3";
  a.to_name = "Test Sysop";
  a.to_addr = "2:999/2.4";
  a.subject = "Point to point";
  // The PID kludge comes after the text on purpose: it must still be found as a kludge and stay
  // out of the body, which is expected to have two lines.
  a.text = "Hello there\nSecond line\n\x01PID: kit 1\n";
  a.pkt_from = "2:999/1.3";
  // The packet goes to the node while the message in it goes to point 4, so the message's address
  // cannot be taken from the packet's.
  a.pkt_to = "2:999/2";
  CrashwriteMessage b;
  b.from_addr = "1:105/42";
  b.to_addr = "2:999/2";
  b.subject = "From another zone";
  b.text = "Across zones\n";
  b.pkt_from = "1:105/42";
  b.pkt_to = "2:999/2";
  std::string error;
  std::optional<std::string> pa = cw.Make(a, &error);
  ASSERT_TRUE(pa) << error;
  std::optional<std::string> pb = cw.Make(b, &error);
  ASSERT_TRUE(pb) << error;
  // One packet of its own, and one holding both.
  t.Write("in/0000abcd.pkt", *pa);
  // The point message comes second here, so it is also read after a message from another zone.
  // With the first file that makes 1 + 2 = 3 messages.
  t.Write("in/0000abce.pkt", JoinPackets({*pb, *pa}));
  t.Write("pelmar.cfg", Config("2:999/2",
                               "PKTAREA in INBOUND\nFIDOAREA netmail NETMAIL\n"
                               "SCAN INBOUND\nMOVE NETMAIL\n#END# SCAN\n"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(t.Names("in").empty());
  // The addresses logged are the packet's: the sender's point 3 shows, the recipient's point 4
  // does not.
  EXPECT_TRUE(
      Contains(t.Read("pelmar.log"), "Opening 2+ Pkt in/0000abcd.pkt from 2:999/1.3 to 2:999/2"));
  std::map<std::uint32_t, MsgFile> msgs = t.ReadMsgs("netmail");
  ASSERT_EQ(msgs.size(), 3u);
  int points = 0;
  // A loop instead of BySubject, which would return only the first of the two messages that share
  // a subject.
  for (const auto& [n, m] : msgs) {
    if (m.header.subject == "Point to point") {
      ++points;
      EXPECT_EQ(m.header.from_name, "Point Sysop of a rather long name");
      EXPECT_EQ(m.header.to_name, "Test Sysop");
      EXPECT_EQ(m.from(), FtnAddr::Of("2:999/1.3")) << Describe(m);
      EXPECT_EQ(m.to(), FtnAddr::Of("2:999/2.4")) << Describe(m);
      // An exact comparison: any further attribute bit fails it.
      EXPECT_EQ(m.header.attributes, attr::kPrivate);
      // The test sets no MSGID itself, so only its presence can be checked, not its value.
      EXPECT_TRUE(m.text.Kludge("MSGID").has_value());
      EXPECT_EQ(m.text.Kludge("PID"), "kit 1");
      // The points travel in their own kludges: 3 from 2:999/1.3 and 4 from 2:999/2.4.
      EXPECT_EQ(m.text.Kludge("FMPT"), "3");
      EXPECT_EQ(m.text.Kludge("TOPT"), "4");
      EXPECT_EQ(m.text.body, (std::vector<std::string>{"Hello there", "Second line"}));
      ASSERT_EQ(m.text.via.size(), 1u);
      EXPECT_TRUE(m.text.via[0].starts_with("2:999/2 @")) << m.text.via[0];
    } else {
      // Whatever is not the point message must be this one; an unexpected subject fails here.
      EXPECT_EQ(m.header.subject, "From another zone");
      EXPECT_EQ(m.from(), FtnAddr::Of("1:105/42"));
      EXPECT_EQ(m.to(), FtnAddr::Of("2:999/2"));
      EXPECT_EQ(m.text.Kludge("INTL"), "2:999/2 1:105/42");
      EXPECT_EQ(m.text.body, std::vector<std::string>{"Across zones"});
    }
  }
  // Both copies must have arrived, one from each file; without the count, three messages from the
  // other zone would pass the loop.
  EXPECT_EQ(points, 2);
}

}  // namespace
}  // namespace pelmar::testing
