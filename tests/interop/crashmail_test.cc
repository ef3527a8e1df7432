// The test kit against crashmail and crashwrite: what the kit writes, they
// read, and what they write, the kit reads. This is what lets the scenario
// tests trust the kit's decoders as an independent reader of pelmar's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// Reports the failure through ADD_FAILURE, which records it and carries on, because the fatal
// ASSERT macros only work in functions returning void. The caller still gets an empty optional, so
// it has to assert on the result before dereferencing it.
std::optional<std::string> MakeOrFail(Crashwrite& cw, const CrashwriteMessage& m) {
  std::string error;
  std::optional<std::string> bytes = cw.Make(m, &error);
  if (!bytes) ADD_FAILURE() << error;
  return bytes;
}

// Makes one packet from known fields and checks it in two layers, first the packet header, then
// the message with its control lines. The sender is a point, so the point number has to survive in
// both layers.
TEST(Crashwrite, PacketDecodesWithItsNamesAddressesAndText) {
  PELMAR_REQUIRE_PEER("crashwrite");
  ScratchDir w;
  Crashwrite cw(w.path());
  CrashwriteMessage m;
  m.from_name = "John Doe";
  m.from_addr = "2:999/1.3";
  m.to_name = "Jane Roe";
  m.to_addr = "2:999/2";
  m.subject = "Interop check";
  // Mixes line endings on purpose: the first line ends in CR LF, the others in a bare LF. The body
  // expected at the end has neither character left in it.
  m.text = "Hello there\r\nSecond line\n\x01PID: kit 1\n";
  std::optional<std::string> bytes = MakeOrFail(cw, m);
  ASSERT_TRUE(bytes);
  PacketDump p = DecodePacket(*bytes);
  ASSERT_TRUE(p.ok()) << Describe(p);
  EXPECT_TRUE(p.header.is_2plus());
  EXPECT_EQ(p.header.capability_word, 1);
  EXPECT_EQ(p.header.product_low, 0xfe);
  EXPECT_EQ(p.header.origin(), FtnAddr::Of("2:999/1.3"));
  EXPECT_EQ(p.header.destination(), FtnAddr::Of("2:999/2"));
  ASSERT_EQ(p.messages.size(), 1u);
  const PackedMessage& pm = p.messages[0];
  EXPECT_EQ(pm.from_name, "John Doe");
  EXPECT_EQ(pm.to_name, "Jane Roe");
  EXPECT_EQ(pm.subject, "Interop check");
  EXPECT_EQ(pm.attributes, attr::kPrivate);
  // The message sets no date, so only the length can be checked: "31 Dec 99  23:59:58" has 9 + 2 +
  // 8 = 19 characters.
  EXPECT_EQ(pm.date_text.size(), 19u) << pm.date_text;
  EXPECT_EQ(pm.from(), FtnAddr::Of("2:999/1.3"));  // INTL zones, FMPT point
  EXPECT_EQ(pm.to(), FtnAddr::Of("2:999/2"));
  // INTL puts the destination before the origin and leaves points out, so 2:999/1.3 appears here
  // as 2:999/1.
  EXPECT_EQ(pm.text.Kludge("INTL"), "2:999/2 2:999/1");
  EXPECT_TRUE(pm.text.Kludge("MSGID").has_value());
  EXPECT_EQ(pm.text.Kludge("PID"), "kit 1");  // a ^A line of the text file passes through
  EXPECT_EQ(pm.text.body, (std::vector<std::string>{"Hello there", "Second line"}));
}

// Joined and patched crashwrite packets, read by the kit and tossed by
// crashmail: both agree on the messages and the patched fields.
TEST(Crashwrite, JoinedAndPatchedPacketsTossCleanly) {
  PELMAR_REQUIRE_PEER("crashwrite");
  PELMAR_REQUIRE_PEER("crashmail");
  ScratchDir w;
  Crashwrite cw(w.path());
  CrashwriteMessage a;
  a.subject = "first";
  a.text = "one\n";
  // The copy is taken while a is complete, so the two messages differ only in subject and text.
  CrashwriteMessage b = a;
  b.subject = "second";
  b.text = "two\n";
  std::optional<std::string> pa = MakeOrFail(cw, a);
  std::optional<std::string> pb = MakeOrFail(cw, b);
  ASSERT_TRUE(pa && pb);
  std::string joined = JoinPackets({*pa, *pb});
  // Message numbers count from 0 here, so 1 is the message with the subject "second". Its
  // attributes and date are looked for in 3.msg below, while the first message keeps what
  // crashwrite gave it.
  ASSERT_TRUE(PatchAttributes(&joined, 1, attr::kPrivate | attr::kCrash | attr::kHold));
  ASSERT_TRUE(PatchDate(&joined, 1, "31 Dec 99  23:59:58"));
  PacketDump p = DecodePacket(joined);
  ASSERT_TRUE(p.ok()) << Describe(p);
  // Decoding after the patches shows that they left the packet's structure intact, so a failure
  // after the toss can be put down to that step.
  ASSERT_EQ(p.messages.size(), 2u);

  Crashmail cm(w.Path("cm"));
  ASSERT_TRUE(WriteFile(cm.inbound() + "/0000abcd.pkt", joined));
  cm.Toss();
  EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();
  std::vector<std::string> names = ListNames(cm.netmail());
  // Numbering starts at 2 and follows the order in the packet, so 2.msg is "first" and 3.msg is
  // "second". Asserting both names also guarantees that the two reads below have a file to open.
  ASSERT_EQ(names, (std::vector<std::string>{"2.msg", "3.msg"})) << cm.Log();
  std::optional<MsgFile> m2 = DecodeMsg(*ReadFile(cm.netmail() + "/2.msg"));
  std::optional<MsgFile> m3 = DecodeMsg(*ReadFile(cm.netmail() + "/3.msg"));
  ASSERT_TRUE(m2 && m3);
  EXPECT_EQ(m2->header.subject, "first");
  EXPECT_EQ(m3->header.subject, "second");
  EXPECT_EQ(m3->header.date_text, "31 Dec 99  23:59:58");
  // crashmail adds SENT to the packet's attributes.
  EXPECT_EQ(m3->header.attributes, attr::kPrivate | attr::kCrash | attr::kHold | attr::kSent);
  EXPECT_EQ(m3->text.body, std::vector<std::string>{"two"});
}

// A packet from the kit's writer, tossed by crashmail into *.MSG files that
// the kit's reader decodes: every field crosses both ways.
TEST(Crashmail, TossesTheKitsPacketIntoMsgFilesTheKitReads) {
  PELMAR_REQUIRE_PEER("crashmail");
  ScratchDir w;
  Crashmail cm(w.path());
  // These are the addresses of the packet header, node to node. Each message added below carries
  // its own pair, which may name a point.
  Packet packet = Packet().From("2:999/1").To("2:999/2");
  packet.Add(Netmail()
                 .From("2:999/1.3")
                 .To("2:999/2")
                 .FromName("Point Sysop")
                 .ToName("Test Sysop")
                 .Subject("To the node")
                 .Date("05 Feb 24  06:07:08")
                 .Attributes(attr::kPrivate | attr::kLocal | attr::kFileRequest)
                 .MsgId("2:999/1.3 00000001")
                 .Line("Line one")
                 .Line("")
                 .Line("Line three"));
  packet.Add(Netmail()
                 .From("2:999/1")
                 .To("2:999/2.7")
                 .Subject("To a point")
                 .Attributes(attr::kCrash)
                 .MsgId("2:999/1 00000002")
                 .Line("Second message"));
  ASSERT_TRUE(WriteFile(cm.inbound() + "/DEADBEEF.PKT", packet.Bytes()));
  cm.Toss();
  EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();
  // An ignored packet might leave no error in the log, so the empty inbound is checked as well.
  EXPECT_TRUE(ListNames(cm.inbound()).empty()) << "the packet was not tossed\n" << cm.Log();
  ASSERT_EQ(ListNames(cm.netmail()), (std::vector<std::string>{"2.msg", "3.msg"})) << cm.Log();

  std::optional<MsgFile> m = DecodeMsg(*ReadFile(cm.netmail() + "/2.msg"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.from_name, "Point Sysop");
  EXPECT_EQ(m->header.to_name, "Test Sysop");
  EXPECT_EQ(m->header.subject, "To the node");
  EXPECT_EQ(m->header.date_text, "05 Feb 24  06:07:08");
  // LOCAL was set on the way in and is gone here, while private and file request survive and SENT
  // is added.
  EXPECT_EQ(m->header.attributes, attr::kPrivate | attr::kFileRequest | attr::kSent);
  // crashmail fills 176..183 with zones and points.
  EXPECT_EQ(m->header.orig_zone(), 2);
  EXPECT_EQ(m->header.orig_point(), 3);
  EXPECT_EQ(m->from(), FtnAddr::Of("2:999/1.3"));
  EXPECT_EQ(m->to(), FtnAddr::Of("2:999/2"));
  EXPECT_TRUE(m->terminated);
  // The whole list is compared, so an extra, missing or reordered control line fails. FMPT 3 holds
  // the sender's point; the destination is a node, so no TOPT line is expected.
  EXPECT_EQ(m->text.kludges, (std::vector<std::string>{"INTL 2:999/2 2:999/1", "FMPT 3",
                                                       "MSGID: 2:999/1.3 00000001"}));
  // The empty middle line must survive as an element of its own.
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"Line one", "", "Line three"}));

  std::optional<MsgFile> m3 = DecodeMsg(*ReadFile(cm.netmail() + "/3.msg"));
  ASSERT_TRUE(m3);
  EXPECT_EQ(m3->to(), FtnAddr::Of("2:999/2.7"));
  EXPECT_EQ(m3->header.dest_point(), 7);
  // Attributes() replaces the private bit a Netmail has by default, so kPrivate is not expected
  // here.
  EXPECT_EQ(m3->header.attributes, attr::kCrash | attr::kSent);
  EXPECT_EQ(m3->text.body, std::vector<std::string>{"Second message"});
}

// The kit's damaged packets are damaged the way a test means them: crashmail
// rejects each for the intended reason and keeps it as .bad.
TEST(Crashmail, RejectsTheKitsDamagedPacketsForTheIntendedReason) {
  PELMAR_REQUIRE_PEER("crashmail");
  Netmail m = Netmail().Line("text");
  Packet not_type2 = Packet().Add(m);
  not_type2.header().packet_type = 3;
  // crashmail reads a message header in one block of the longest strings, so
  // a cut in the text needs a text longer than that block.
  std::string long_text = Packet().Add(Netmail().Line(std::string(400, 't'))).Bytes();
  // One damaged packet: what labels a failure, bytes is the complete file content, and logged is a
  // piece of the log line that proves the rejection had the intended cause.
  struct Case {
    const char* what;
    std::string bytes;
    const char* logged;
  };
  // The cut at 80 keeps the 58-byte packet header and 22 bytes of the message: 14 of fixed fields
  // and 8 of the date. Dropping 10 bytes from the long packet removes the 2-byte end mark, the
  // text's closing NUL and 7 bytes before it. The raw message type needs its explicit length 2,
  // since a plain C string would end at the zero byte. A name of 40 characters exceeds the 36
  // bytes, NUL included, that the format allows.
  const Case kCases[] = {
      {"no end mark", Packet().Add(m).NoEndMark().Bytes(), "Packet header too short for msg #2"},
      {"not type 2", not_type2.Bytes(), "is not a Type-2 packet"},
      {"unknown message type", Packet().Add(m).AddRaw(std::string("\x07\x00", 2)).Bytes(),
       "Unknown message type 7"},
      {"cut in a message header", Packet().Add(m).Bytes().substr(0, 80),
       "Message header for msg #1 (offset 58) is short"},
      {"cut in a message text", long_text.substr(0, long_text.size() - 10), "unexpected EOF"},
      {"name too long", Packet().Add(Netmail().FromName(std::string(40, 'x'))).Bytes(),
       "Header strings too long"},
  };
  for (const Case& c : kCases) {
    // Each case gets its own directory and crashmail setup, so log lines or .bad files from an
    // earlier case cannot satisfy a later one.
    ScratchDir w;
    Crashmail cm(w.path());
    ASSERT_TRUE(WriteFile(cm.inbound() + "/00000001.pkt", c.bytes));
    cm.Toss();
    std::vector<std::string> errors = cm.LogErrors();
    ASSERT_FALSE(errors.empty()) << c.what << "\n" << cm.Log();
    EXPECT_NE(cm.Log().find(c.logged), std::string::npos) << c.what << "\n" << cm.Log();
    // The suffix is added to the full name, and the comparison also shows that the original name
    // is gone.
    EXPECT_EQ(ListNames(cm.inbound()), std::vector<std::string>{"00000001.pkt.bad"}) << c.what;
  }
}

// *.MSG files from the kit's writer, packed by crashmail's SCAN: the kit's
// packet reader finds every message in the outbound, and crashmail marks the
// files SENT, which the kit's *.MSG reader sees.
TEST(Crashmail, PacksTheKitsMsgFilesIntoPacketsTheKitReads) {
  PELMAR_REQUIRE_PEER("crashmail");
  ScratchDir w;
  CrashmailSetup setup;
  setup.route = true;
  Crashmail cm(w.path(), setup);
  // Adds LOCAL to the attributes already set, so the crash message keeps its private and crash
  // bits. The message is taken and returned by value, which lets temporaries be passed in.
  auto local = [](Netmail m) { return m.AddAttributes(attr::kLocal); };
  ASSERT_TRUE(WriteFile(cm.netmail() + "/2.msg", local(Netmail()
                                                           .From("2:999/2")
                                                           .To("2:999/1")
                                                           .FromName("Test Sysop")
                                                           .ToName("Node One")
                                                           .Subject("Normal")
                                                           .MsgId("2:999/2 00000010")
                                                           .Line("Normal mail"))
                                                     .MsgBytes()));
  ASSERT_TRUE(
      WriteFile(cm.netmail() + "/3.msg", local(Netmail()
                                                   .From("2:999/2")
                                                   .To("2:999/1")
                                                   .Subject("Crash")
                                                   .Attributes(attr::kPrivate | attr::kCrash)
                                                   .Line("Crash mail"))
                                             .MsgBytes()));
  ASSERT_TRUE(
      WriteFile(cm.netmail() + "/4.msg",
                local(Netmail().From("2:999/2").To("2:999/1.5").Subject("Point").Line("To a point"))
                    .MsgBytes()));
  // Without LOCAL crashmail leaves a message alone.
  ASSERT_TRUE(WriteFile(cm.netmail() + "/5.msg",
                        Netmail().From("2:999/2").To("2:999/1").Subject("Not local").MsgBytes()));
  cm.Scan();
  EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();

  // The file name is the destination's net and node as four hex digits each: net 999 is 03e7 and
  // node 1 is 0001.
  std::vector<PacketDump> normal = ReadPackets(cm.outbound(), "03e70001.out");
  ASSERT_EQ(normal.size(), 1u) << cm.Log();
  ASSERT_TRUE(normal[0].ok()) << Describe(normal[0]);
  EXPECT_EQ(normal[0].header.destination(), FtnAddr::Of("2:999/1"));
  // Exactly one message also shows that the crash mail, the point's mail and the message without
  // LOCAL stayed out of this packet.
  ASSERT_EQ(normal[0].messages.size(), 1u) << Describe(normal[0]);
  const PackedMessage& n = normal[0].messages[0];
  EXPECT_EQ(n.from_name, "Test Sysop");
  EXPECT_EQ(n.to_name, "Node One");
  EXPECT_EQ(n.subject, "Normal");
  EXPECT_EQ(n.attributes, attr::kPrivate);  // LOCAL dropped
  EXPECT_EQ(n.text.Kludge("MSGID"), "2:999/2 00000010");
  EXPECT_EQ(n.text.body, std::vector<std::string>{"Normal mail"});
  ASSERT_EQ(n.text.via.size(), 1u);
  EXPECT_NE(n.text.via[0].find("CrashMail"), std::string::npos) << n.text.via[0];

  // Same address, but the crash attribute moves the message from the .out file to the .cut file.
  std::vector<PacketDump> crash = ReadPackets(cm.outbound(), "03e70001.cut");
  ASSERT_EQ(crash.size(), 1u) << cm.Log();
  ASSERT_EQ(crash[0].messages.size(), 1u);
  EXPECT_EQ(crash[0].messages[0].attributes, attr::kPrivate | attr::kCrash);

  // Mail for a point goes into a .pnt directory named after its node, in a file named by the point
  // number as eight hex digits, so 2:999/1.5 gives 03e70001.pnt/00000005.out.
  std::vector<PacketDump> point = ReadPackets(cm.outbound() + "/03e70001.pnt", "00000005.out");
  ASSERT_EQ(point.size(), 1u) << cm.Log();
  ASSERT_EQ(point[0].messages.size(), 1u);
  EXPECT_EQ(point[0].messages[0].to(), FtnAddr::Of("2:999/1.5"));

  for (const char* name : {"2.msg", "3.msg", "4.msg"}) {
    std::optional<MsgFile> m = DecodeMsg(*ReadFile(cm.netmail() + "/" + name));
    ASSERT_TRUE(m) << name;
    EXPECT_TRUE(m->header.attributes & attr::kSent) << name;
  }
  std::optional<MsgFile> untouched = DecodeMsg(*ReadFile(cm.netmail() + "/5.msg"));
  // The packet checks above would not notice a message marked SENT without having been packed, so
  // the file itself is checked.
  EXPECT_FALSE(untouched->header.attributes & attr::kSent);
}

}  // namespace
}  // namespace pelmar::testing
