// Every lookup of a generated nodelist against what the generator listed:
// the line, hub and region of each node, the points of a four-dimensional
// list, and the numbers between the listed ones.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "nodelist/nodelist.h"
#include "tests/nodelist/nodelist_fixture.h"
#include "tests/support/nodelist_text.h"

namespace pelmar::testing {
namespace {

std::string Text(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

TEST_F(NodelistTest, EveryLookupAgreesWithTheModel) {
  NodelistShape shape;
  shape.zones = 2;
  shape.regions_per_zone = 3;
  shape.nets_per_region = 4;
  shape.nodes_per_net = 25;
  shape.points_per_node = 2;
  GeneratedNodelist g = GenerateNodelist(shape);
  WriteFile("NODELIST.061", g.text);
  NodelistDefinition d = Definition({"NODELIST.#"});
  d.four_dimensional = true;
  auto n = Prepare(d);
  ASSERT_TRUE(n->usable()) << Console();
  std::set<std::tuple<int, int, int>> listed;
  for (const ListedNode& node : g.nodes) {
    const FidoAddress& a = node.address;
    SCOPED_TRACE(Text(a));
    listed.insert({a.zone, a.net, a.node});
    std::string line;
    ASSERT_TRUE(n->EntryLine(a.zone, a.net, a.node, &line));
    EXPECT_EQ(line, node.line);
    std::uint16_t value = 0;
    ASSERT_TRUE(n->HubOf(a.zone, a.net, a.node, &value));
    EXPECT_EQ(value, a.node == 0 ? 0 : node.hub);
    ASSERT_TRUE(n->RegionOf(a.zone, a.net, &value));
    EXPECT_EQ(value, node.region);
    EXPECT_TRUE(n->IsListed(a, false));
    if (a.node == 0) continue;  // the generator lists points under nodes only
    FidoAddress point = a;
    point.point = 1;
    EXPECT_TRUE(n->IsListed(point, false));
    point.point = 3;
    EXPECT_FALSE(n->IsListed(point, false));
    EXPECT_TRUE(n->IsListed(point, true));
  }
  // The numbers between the listed nodes, and one past the last of each net.
  for (const auto& [zone, nets] : g.nets)
    for (std::uint16_t net : nets)
      for (std::uint16_t node = 1; node < 90; ++node) {
        if (listed.count({zone, net, node}) != 0) continue;
        FidoAddress a = {zone, net, node, 0};
        SCOPED_TRACE(Text(a));
        EXPECT_FALSE(n->IsListed(a, false));
        std::string line;
        EXPECT_FALSE(n->EntryLine(zone, net, node, &line));
      }
}

}  // namespace
}  // namespace pelmar::testing
