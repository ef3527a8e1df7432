// Messages pelmar readdressed (CHANGETO by a list, ZONEGATE, POINTTO) and
// moved into crashmail's *.MSG netmail area are packed by crashmail's SCAN
// for their new destinations, with the INTL, FMPT and TOPT kludges and the
// text as pelmar left them.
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

using V = std::vector<std::string>;

// The one message of the one packet; the pointer lives as long as `packets`.
const PackedMessage* Only(const std::vector<PacketDump>& packets, const std::string& what,
                          const std::string& log) {
  EXPECT_EQ(packets.size(), 1u) << what << "\n" << log;
  if (packets.size() != 1) return nullptr;
  EXPECT_TRUE(packets[0].ok()) << Describe(packets[0]);
  EXPECT_EQ(packets[0].messages.size(), 1u) << Describe(packets[0]);
  return packets[0].messages.size() == 1 ? &packets[0].messages[0] : nullptr;
}

TEST(RewritingInterop, CrashmailPacksReaddressedMessagesForTheirNewDestinations) {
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
  // For a node that has moved: readdressed by the list of moved nodes.
  t.WriteMsg("in/1.msg", local(Netmail()
                                   .From("2:999/2")
                                   .To("2:999/7")
                                   .ToName("Old Node")
                                   .Subject("Moved")
                                   .MsgId("2:999/2 00000021")
                                   .Line("For the node that moved")));
  // Sent to the zonegate 2:999/1, meant for 1:100/200 (its INTL says so).
  t.WriteMsg("in/2.msg", local(Netmail()
                                   .From("2:999/2")
                                   .To("2:999/1")
                                   .NoIntl()
                                   .Kludge("INTL 1:100/200 2:999/2")
                                   .Subject("Across")
                                   .Line("Across the zones")));
  // From a point, to a point that is found by its user's name.
  t.WriteMsg("in/3.msg", local(Netmail()
                                   .From("2:999/2.3")
                                   .To("2:999/1.5")
                                   .ToName("Point User")
                                   .Subject("Point")
                                   .Line("Point to point")));
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/2\n"
          "FIDOAREA in IN\nFIDOAREA " +
              cm.netmail() +
              " NETMAIL\n"
              "DATA ADDRESS MOVED\n2:999/7\n#END# DATA\n"
              "DATA POINT PT\n7 4D Point User\n#END# DATA\n"
              "SCAN IN\n"
              "SELECTTO MOVED\nCHANGETO ADDRESSNAME 2:999/1 Node One\n#END# SELECTTO\n"
              "ZONEGATE\nPOINTTO PT\nMOVE NETMAIL\n"
              "#END# SCAN\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(t.LogLinesWithLevel('/'),
            (V{"   Changed dest :John Doe (2:999/2) To Node One (2:999/1)",
               "   Zonegated to John Doe (2:999/2) To Jane Roe (1:100/200)",
               "   Original To Point 5 changed to 7"}))
      << t.Read("pelmar.log");

  cm.Scan();
  EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();

  std::vector<PacketDump> node = ReadPackets(cm.outbound(), "03e70001.out");
  const PackedMessage* moved = Only(node, "2:999/1", cm.Log());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->to_name, "Node One");
  EXPECT_EQ(moved->to(), FtnAddr::Of("2:999/1"));
  EXPECT_EQ(moved->text.Kludge("INTL"), "2:999/1 2:999/2");
  EXPECT_EQ(moved->text.Kludge("MSGID"), "2:999/2 00000021");
  EXPECT_EQ(moved->text.body, V{"For the node that moved"});

  std::vector<PacketDump> zone1 = ReadPackets(cm.outbound() + ".001", "006400c8.out");
  const PackedMessage* across = Only(zone1, "1:100/200", cm.Log());
  ASSERT_TRUE(across);
  EXPECT_EQ(across->to(), FtnAddr::Of("1:100/200"));
  EXPECT_EQ(across->text.Kludge("INTL"), "1:100/200 2:999/2");
  EXPECT_EQ(across->text.body, V{"Across the zones"});

  std::vector<PacketDump> points = ReadPackets(cm.outbound() + "/03e70001.pnt", "00000007.out");
  const PackedMessage* point = Only(points, "2:999/1.7", cm.Log());
  ASSERT_TRUE(point);
  EXPECT_EQ(point->to(), FtnAddr::Of("2:999/1.7"));
  EXPECT_EQ(point->from(), FtnAddr::Of("2:999/2.3"));
  EXPECT_EQ(point->text.Kludge("TOPT"), "7");
  EXPECT_EQ(point->text.Kludge("FMPT"), "3");
  EXPECT_EQ(point->text.Kludge("INTL"), "2:999/1 2:999/2");
  EXPECT_EQ(point->text.body, V{"Point to point"});
}

}  // namespace
}  // namespace pelmar::testing
