// FIDOAREA against crashmail: the *.MSG files crashmail tosses from
// crashwrite packets are read right by pelmar (moved on, they keep every
// field), and the *.MSG files pelmar writes are packed right by crashmail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"

namespace pelmar::testing {
namespace {

// The log name is fixed here because the tests read pelmar.log by that name.
std::string Config(const std::string& main_address, const std::string& areas) {
  return "LOGFILE pelmar.log\nMAINADDRESS " + main_address + "\n" + areas;
}

// Mail takes the path crashwrite, crashmail, pelmar: two packets are tossed into *.MSG files, and
// pelmar's view of them is checked in the raw header bytes, in its log and in the files it moves
// on.
TEST(FidoAreaInterop, ReadsWhatCrashmailTossed) {
  PELMAR_REQUIRE_PEER("crashwrite");
  PELMAR_REQUIRE_PEER("crashmail");
  Tree t;
  t.MakeDir("out");
  Crashmail cm(t.Path("cm"));
  Crashwrite cw(t.Path("cw"));
  CrashwriteMessage a;
  a.from_name = "Point Sysop of a rather long name";
  a.from_addr = "2:999/1.3";
  a.to_name = "Test Sysop";
  a.to_addr = "2:999/2";
  a.subject = "From the point";
  // The byte 1 at the start makes the last line a control line, which must come back as the PID
  // kludge and not as body text. The hex escape ends at the P, as that is no hex digit; a name
  // starting with A to F would need a split literal.
  a.text = "Hello there\nSecond line\n\x01PID: kit 1\n";
  // The names are left at their defaults, which show up as John Doe and Jane Roe in the log line
  // checked below.
  CrashwriteMessage b;
  b.from_addr = "1:105/42";
  b.to_addr = "2:999/2";
  b.subject = "From another zone";
  b.text = "Across zones\n";
  std::string error;
  std::optional<std::string> pa = cw.Make(a, &error);
  ASSERT_TRUE(pa) << error;
  std::optional<std::string> pb = cw.Make(b, &error);
  ASSERT_TRUE(pb) << error;
  // Both packets are delivered as one file, the point's message first, so it is the one that
  // becomes 2.msg.
  ASSERT_TRUE(WriteFile(cm.inbound() + "/0000abcd.pkt", JoinPackets({*pa, *pb})));
  cm.Toss();
  ASSERT_TRUE(cm.LogErrors().empty()) << cm.Log();
  ASSERT_EQ(ListNames(cm.netmail()), (std::vector<std::string>{"2.msg", "3.msg"})) << cm.Log();

  // crashmail keeps zones and points where the dates lie.
  const std::string zone_bytes_2 = ReadFile(cm.netmail() + "/2.msg").value_or("").substr(176, 8);
  // Taken before pelmar runs, because its first scan rewrites the files in place.
  const std::string zone_bytes_3 = ReadFile(cm.netmail() + "/3.msg").value_or("").substr(176, 8);
  // Four 16-bit words, low byte first: destination zone 2, origin zone 2, destination point 0,
  // origin point 3, as fits mail from 2:999/1.3 to 2:999/2. The explicit length is needed because
  // the literal holds zero bytes and would otherwise end at the first one.
  ASSERT_EQ(zone_bytes_2, std::string("\x02\0\x02\0\0\0\x03\0", 8));

  // The first scan copies each message and rewrites it in place (the Via
  // line), the second moves it.
  t.MakeDir("copies");
  t.Write("pelmar.cfg", Config("2:999/2", "FIDOAREA " + cm.netmail() +
                                              " NETMAIL\nFIDOAREA out OUT\n"
                                              "FIDOAREA copies COPIES\n"
                                              "SCAN NETMAIL\nCOPYAREA COPIES\n#END# COPYAREA\n"
                                              "#END# SCAN\n"
                                              "SCAN NETMAIL\nMOVE OUT\n#END# SCAN\n"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(ListNames(cm.netmail()).empty());
  // Both ways out are compared with crashmail's bytes: the copy, and the file that was rewritten
  // in place and then moved.
  EXPECT_EQ(t.Read("copies/1.msg").substr(176, 8), zone_bytes_2);
  EXPECT_EQ(t.Read("copies/2.msg").substr(176, 8), zone_bytes_3);
  EXPECT_EQ(t.Read("out/1.msg").substr(176, 8), zone_bytes_2);
  EXPECT_EQ(t.Read("out/2.msg").substr(176, 8), zone_bytes_3);
  // The log's context lines show the addresses as pelmar understood them.
  std::vector<std::string> context = t.LogLinesWithLevel('"');
  // Two messages seen by two scans give four lines. Entries 2 and 3 are from the second scan, so
  // they show that the addresses can still be read after the rewrite.
  ASSERT_EQ(context.size(), 4u) << t.Read("pelmar.log");
  EXPECT_EQ(context[2], "2 Point Sysop of a rather long name (2:999/1.3) To Test Sysop (2:999/2)");
  EXPECT_EQ(context[3], "3 John Doe (1:105/42) To Jane Roe (2:999/2)");

  std::optional<MsgFile> m = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.from_name, "Point Sysop of a rather long name");
  EXPECT_EQ(m->header.to_name, "Test Sysop");
  EXPECT_EQ(m->header.subject, "From the point");
  // Compared for equality, so one extra attribute bit fails the check as well.
  EXPECT_EQ(m->header.attributes, attr::kPrivate | attr::kSent);
  // The sender's name has 33 characters and nearly fills its 36-byte header field, where the
  // closing zero still has to fit.
  EXPECT_TRUE(m->header.strings_terminated) << Describe(*m);
  EXPECT_EQ(m->from(), FtnAddr::Of("2:999/1.3"));
  EXPECT_EQ(m->to(), FtnAddr::Of("2:999/2"));
  // The id is made by the peers on the way, so only its presence can be checked.
  EXPECT_TRUE(m->text.Kludge("MSGID").has_value());
  EXPECT_EQ(m->text.Kludge("PID"), "kit 1");
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"Hello there", "Second line"}));
  // Two scans handled the message, yet only one Via line may have been added.
  ASSERT_EQ(m->text.via.size(), 1u);
  EXPECT_TRUE(m->text.via[0].starts_with("2:999/2 @")) << m->text.via[0];

  std::optional<MsgFile> m2 = t.ReadMsg("out/2.msg");
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->from(), FtnAddr::Of("1:105/42"));
  // Destination first, then origin: here the line is what carries the foreign zone 1.
  EXPECT_EQ(m2->text.Kludge("INTL"), "2:999/2 1:105/42");
  EXPECT_EQ(m2->text.body, (std::vector<std::string>{"Across zones"}));
}

// The opposite direction: pelmar moves three messages into crashmail's netmail area, and crashmail
// packs them as normal, crash and point mail, each into its own outbound file.
TEST(FidoAreaInterop, CrashmailPacksWhatPelmarWrote) {
  PELMAR_REQUIRE_PEER("crashmail");
  Tree t;
  t.MakeDir("in");
  CrashmailSetup setup;
  setup.route = true;
  Crashmail cm(t.Path("cm"), setup);
  // crashmail reads its netmail from 2.msg on; 1.msg is not a local message.
  ASSERT_TRUE(WriteFile(cm.netmail() + "/1.msg",
                        Netmail().From("2:999/1").To("2:999/2").Subject("Received").MsgBytes()));
  auto local = [](Netmail m) { return m.AddAttributes(attr::kLocal); };
  // The MSGID is given so that the packed message can be compared with a known value.
  t.WriteMsg("in/1.msg", local(Netmail()
                                   .From("2:999/2")
                                   .To("2:999/1")
                                   .FromName("Test Sysop")
                                   .ToName("Node One")
                                   .Subject("Normal")
                                   .MsgId("2:999/2 00000010")
                                   .Line("Normal mail")
                                   .Line("Second line")));
  // The crash bit is what sends this message to a .cut file while the others go to .out files.
  t.WriteMsg("in/2.msg", local(Netmail()
                                   .From("2:999/2")
                                   .To("2:999/1")
                                   .Subject("Crash")
                                   .Attributes(attr::kPrivate | attr::kCrash)
                                   .Line("Crash mail")));
  t.WriteMsg("in/3.msg",
             local(Netmail().From("2:999/2").To("2:999/1.5").Subject("Point").Line("To a point")));
  t.Write("pelmar.cfg", Config("2:999/2", "FIDOAREA in IN\nFIDOAREA " + cm.netmail() +
                                              " NETMAIL\nSCAN IN\nMOVE NETMAIL\n#END# SCAN\n"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  // 1.msg was there before, so the three moved messages must take the numbers 2 to 4. An
  // overwritten file would leave the list one name short.
  ASSERT_EQ(ListNames(cm.netmail()),
            (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));

  cm.Scan();
  EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();
  // 03e7 is net 999 and 0001 is node 1 in hex. Exactly one message is allowed in it, so the crash
  // and point mail must not have slipped in.
  std::vector<PacketDump> normal = ReadPackets(cm.outbound(), "03e70001.out");
  ASSERT_EQ(normal.size(), 1u) << cm.Log();
  ASSERT_TRUE(normal[0].ok()) << Describe(normal[0]);
  ASSERT_EQ(normal[0].messages.size(), 1u) << Describe(normal[0]);
  const PackedMessage& n = normal[0].messages[0];
  EXPECT_EQ(n.from_name, "Test Sysop");
  EXPECT_EQ(n.to_name, "Node One");
  EXPECT_EQ(n.subject, "Normal");
  // The local bit set above is of use only on this system and must be gone from the packed
  // message.
  EXPECT_EQ(n.attributes, attr::kPrivate);
  EXPECT_EQ(n.from(), FtnAddr::Of("2:999/2"));
  EXPECT_EQ(n.to(), FtnAddr::Of("2:999/1"));
  EXPECT_EQ(n.text.Kludge("MSGID"), "2:999/2 00000010");
  EXPECT_EQ(n.text.body, (std::vector<std::string>{"Normal mail", "Second line"}));
  // Via lines stand in the order of handling: pelmar's when it moved the message, then crashmail's
  // when it packed it.
  ASSERT_EQ(n.text.via.size(), 2u) << Describe(normal[0]);
  EXPECT_TRUE(n.text.via[0].ends_with("Pelmar 1.3/G5")) << n.text.via[0];
  EXPECT_NE(n.text.via[1].find("CrashMail"), std::string::npos) << n.text.via[1];

  // The same node as above, but the extension .cut marks crash mail where .out marks normal mail.
  std::vector<PacketDump> crash = ReadPackets(cm.outbound(), "03e70001.cut");
  ASSERT_EQ(crash.size(), 1u) << cm.Log();
  ASSERT_EQ(crash[0].messages.size(), 1u);
  EXPECT_EQ(crash[0].messages[0].subject, "Crash");
  EXPECT_EQ(crash[0].messages[0].text.body, (std::vector<std::string>{"Crash mail"}));

  // Point 5 has its own file in the directory of its boss, node 1 of net 999.
  std::vector<PacketDump> point = ReadPackets(cm.outbound() + "/03e70001.pnt", "00000005.out");
  ASSERT_EQ(point.size(), 1u) << cm.Log();
  ASSERT_EQ(point[0].messages.size(), 1u);
  EXPECT_EQ(point[0].messages[0].to(), FtnAddr::Of("2:999/1.5"));
  EXPECT_EQ(point[0].messages[0].text.Kludge("TOPT"), "5");
}

}  // namespace
}  // namespace pelmar::testing
