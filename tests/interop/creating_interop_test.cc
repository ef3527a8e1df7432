// Messages pelmar made (a bounce, a forward, a CREATEMAIL answer and the
// parts of a split) in crashmail's *.MSG netmail area are packed by
// crashmail's SCAN for their destinations, with the INTL, FMPT, TOPT and
// MSGID lines and the text as pelmar wrote them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"

namespace pelmar::testing {
namespace {

using V = std::vector<std::string>;

// The messages of the packets; the pointers live as long as `packets`.
std::vector<const PackedMessage*> All(const std::vector<PacketDump>& packets) {
  // A packet that fails to decode is reported with its dump, yet its messages are still collected,
  // so the later checks on counts and fields add their own findings. The check is an EXPECT
  // because a gtest ASSERT can't be used in a function that returns a value.
  std::vector<const PackedMessage*> all;
  for (const PacketDump& p : packets) {
    EXPECT_TRUE(p.ok()) << Describe(p);
    for (const PackedMessage& m : p.messages) all.push_back(&m);
  }
  return all;
}

// Accepts the address, one blank and exactly eight more characters, hence the 9: "2:999/2" has 7
// characters, so its MSGID must have 16. The eight characters themselves are not looked at, since
// pelmar makes them up anew. The blank keeps a point's "2:999/2.4 ..." from passing for its boss
// 2:999/2. The length is tested before the index is used.
bool IsMsgidOf(const std::optional<std::string>& msgid, std::string_view address) {
  return msgid && msgid->size() == address.size() + 9 && msgid->starts_with(address) &&
         (*msgid)[address.size()] == ' ';
}

// The frame line expected as the first body line of the forwarded message.
const std::string kStars(69, '*');

// One pelmar run handles four messages, each meant for another branch of the config, and one
// crashmail scan then packs all the results. Each result is found by the outbound file of its
// destination, so every block of checks below reads a different packet file.
TEST(CreatingInterop, CrashmailPacksWhatPelmarMade) {
  PELMAR_REQUIRE_PEER("crashmail");
  Tree t;
  t.MakeDir("in");
  CrashmailSetup setup;
  setup.route = true;
  Crashmail cm(t.Path("cm"), setup);
  // crashmail reads its netmail from 2.msg on; 1.msg is not a local message.
  ASSERT_TRUE(WriteFile(cm.netmail() + "/1.msg",
                        Netmail().From("2:999/9").To("2:999/2").Subject("Received").MsgBytes()));
  // The message is taken and returned by value: a plain auto return type never yields a reference,
  // so nothing points to the parameter after the call.
  auto local = [](Netmail m) { return m.AddAttributes(attr::kLocal); };
  // For a node that does not exist: bounced across the zones to its sender.
  t.WriteMsg("in/1.msg", local(Netmail()
                                   .From("1:100/200")
                                   .To("2:999/77")
                                   .FromName("Far Away")
                                   .ToName("Nobody")
                                   .Subject("Lost")
                                   .MsgId("1:100/200 00000011")
                                   .Line("Is anybody there?")));
  // From outside the zone for a point of the boss: forwarded from here.
  t.WriteMsg("in/2.msg", local(Netmail()
                                   .From("1:100/201")
                                   .To("2:999/1.5")
                                   .FromName("Other Zone")
                                   .ToName("Point Five")
                                   .Subject("Hi point")
                                   .Line("Hello point")));
  // For the robot: it answers the sender and the request goes.
  t.WriteMsg("in/3.msg", local(Netmail()
                                   .From("2:999/3")
                                   .To("2:999/2")
                                   .FromName("Node Three")
                                   .ToName("Robot")
                                   .Subject("%QUERY")
                                   .Line("%LIST")));
  // From our point, too long for the boss: split in two.
  Netmail long_mail = local(Netmail()
                                .From("2:999/2.4")
                                .To("2:999/1")
                                .FromName("Point Four")
                                .ToName("Boss")
                                .Subject("Long")
                                .MsgId("2:999/2.4 00000044"));
  // Kept apart from the message so that the joined parts can be compared with what was put in.
  V lines;
  // 30 lines of 99 characters are 2970 characters of text, more than the 2000 given to SPLIT but
  // less than twice that, which is why two parts are expected below. Changing either number can
  // change the number of parts.
  for (int i = 0; i < 30; ++i) {
    std::string line = "Line " + std::to_string(i) + " ";
    line.resize(99, '.');
    lines.push_back(line);
    long_mail.Line(line);
  }
  t.WriteMsg("in/4.msg", long_mail);
  // The first message fits two blocks, being for 2:999/77 and from 1:100/200; the bounce stands
  // before the forward. The KILL after each #ELSE# removes the request and the unsplit letter, so
  // that only the answer and the two parts of them go on to MOVE NETMAIL.
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/2\n"
          "FIDOAREA in IN\nFIDOAREA " +
              cm.netmail() +
              " NETMAIL\n"
              "SCAN IN\n"
              "SELECTTO @ADDRESS 2:999/77\nBOUNCE\n#END# SELECTTO\n"
              "SELECTFROM @ADDRESS 1:*/*\nFORWARD\n#END# SELECTFROM\n"
              "SELECTTO @NAME Robot\n"
              "CREATEMAIL NETMAIL ADDRESSNAME %FROM% %FROMNAME%\n"
              "CHANGESUBJECT Re: %OLDSUBJECT%\nADDLINE 0 Your request was passed on.\n"
              "#ELSE# CREATEMAIL\nKILL\n#END# CREATEMAIL\n#END# SELECTTO\n"
              "SPLIT 2000\n#ELSE# SPLIT\nKILL\n#END# SPLIT\n"
              "MOVE NETMAIL\n"
              "#END# SCAN\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  // Each of the four must have left the area, by being moved on or killed.
  EXPECT_TRUE(t.Names("in").empty()) << t.Read("pelmar.log");

  // crashmail may scan only after pelmar has finished, since the packets read below are made from
  // the files pelmar left in the netmail area.
  cm.Scan();
  EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();

  // The file name is net and node in hex, four digits each: 0064 is 100 and 00c8 is 200. Zone 1 is
  // not the home zone, so its packets lie in a directory of their own with the zone as suffix.
  std::vector<PacketDump> zone1 = ReadPackets(cm.outbound() + ".001", "006400c8.out");
  std::vector<const PackedMessage*> bounced = All(zone1);
  ASSERT_EQ(bounced.size(), 1u) << cm.Log();
  EXPECT_EQ(bounced[0]->to(), FtnAddr::Of("1:100/200"));
  EXPECT_EQ(bounced[0]->to_name, "Far Away");
  EXPECT_EQ(bounced[0]->from_name, "Pelmar 1.3/G5");
  // INTL names the destination first and then the origin, both without a point.
  EXPECT_EQ(bounced[0]->text.Kludge("INTL"), "1:100/200 2:999/2");
  EXPECT_TRUE(IsMsgidOf(bounced[0]->text.Kludge("MSGID"), "2:999/2"));
  // Eleven lines of notice come before the single line of the original, which is therefore at
  // index 11. The fatal check also guards the indexes used next.
  ASSERT_EQ(bounced[0]->text.body.size(), 12u);
  EXPECT_EQ(bounced[0]->text.body[1], " This Message was bounced at 2:999/2 maybe due to an");
  EXPECT_EQ(bounced[0]->text.body[11], "Is anybody there?");

  // Mail for a point lies in a directory named after its boss, 03e7 for net 999 and 0001 for node
  // 1, in a file named after the point number.
  std::vector<PacketDump> point_packets =
      ReadPackets(cm.outbound() + "/03e70001.pnt", "00000005.out");
  std::vector<const PackedMessage*> point = All(point_packets);
  ASSERT_EQ(point.size(), 1u) << cm.Log();
  EXPECT_EQ(point[0]->to(), FtnAddr::Of("2:999/1.5"));
  // The forwarded message is a new one from this node; the first sender, 1:100/201, is found only
  // in the text, in the "From" line checked below.
  EXPECT_EQ(point[0]->from(), FtnAddr::Of("2:999/2"));
  EXPECT_EQ(point[0]->text.Kludge("INTL"), "2:999/1 2:999/2");
  // INTL has no room for the point, so without TOPT the message would end at the boss 2:999/1.
  EXPECT_EQ(point[0]->text.Kludge("TOPT"), "5");
  EXPECT_TRUE(IsMsgidOf(point[0]->text.Kludge("MSGID"), "2:999/2"));
  ASSERT_EQ(point[0]->text.body.size(), 12u);
  EXPECT_EQ(point[0]->text.body[0], kStars);
  EXPECT_EQ(point[0]->text.body[6], " From    : Other Zone  1:100/201");
  EXPECT_EQ(point[0]->text.body[11], "Hello point");

  std::vector<PacketDump> answer_packets = ReadPackets(cm.outbound(), "03e70003.out");
  std::vector<const PackedMessage*> answer = All(answer_packets);
  ASSERT_EQ(answer.size(), 1u) << cm.Log();
  EXPECT_EQ(answer[0]->to(), FtnAddr::Of("2:999/3"));
  EXPECT_EQ(answer[0]->to_name, "Node Three");
  EXPECT_EQ(answer[0]->subject, "Re: %QUERY");
  EXPECT_EQ(answer[0]->text.Kludge("INTL"), "2:999/3 2:999/2");
  EXPECT_TRUE(IsMsgidOf(answer[0]->text.Kludge("MSGID"), "2:999/2"));
  // The whole body is compared, so the "%LIST" of the request must not turn up in the answer.
  EXPECT_EQ(answer[0]->text.body, V{"Your request was passed on."});

  std::vector<PacketDump> part_packets = ReadPackets(cm.outbound(), "03e70001.out");
  // All() flattens the packets, so it makes no difference whether the parts share one packet.
  // Their order does matter, as the loop takes the first to be part 1.
  std::vector<const PackedMessage*> parts = All(part_packets);
  ASSERT_EQ(parts.size(), 2u) << cm.Log();
  V joined;
  std::set<std::string> msgids;
  for (size_t i = 0; i < parts.size(); ++i) {
    const PackedMessage& part = *parts[i];
    EXPECT_EQ(part.from(), FtnAddr::Of("2:999/2.4"));
    EXPECT_EQ(part.to(), FtnAddr::Of("2:999/1"));
    EXPECT_EQ(part.text.Kludge("FMPT"), "4");
    EXPECT_EQ(part.text.Kludge("INTL"), "2:999/1 2:999/2");
    EXPECT_TRUE(IsMsgidOf(part.text.Kludge("MSGID"), "2:999/2.4"));
    // Equal ids collapse in the set, so the size check after the loop fails if both parts carry
    // the same MSGID.
    msgids.insert(part.text.Kludge("MSGID").value_or(""));
    // Needed before the insert below: begin() + 3 on a shorter body would lie beyond its end.
    ASSERT_GE(part.text.body.size(), 3u);
    EXPECT_EQ(part.text.body[1],
              " Message split by Pelmar part : " + std::to_string(i + 1) + " of ~2");
    // The first three lines of a part are the split notice; what follows is original text.
    joined.insert(joined.end(), part.text.body.begin() + 3, part.text.body.end());
  }
  EXPECT_EQ(msgids.size(), 2u);
  // Equality in order proves that the cut lost, repeated or broke no line.
  EXPECT_EQ(joined, lines);
}

}  // namespace
}  // namespace pelmar::testing
