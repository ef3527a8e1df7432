/*
 * Generates nodelist text together with a model of what its lines list. GenerateNodelist walks
 * zones, regions and nets in nested loops; its random choices come from one seeded generator, and
 * each listed system goes into the text and into the model side by side. BossPointlist stands
 * apart and uses no randomness.
 */
#include "tests/support/nodelist_text.h"

#include <random>

namespace pelmar::testing {

namespace {

const char* const kCities[] = {"Berlin", "Moscow", "Oslo",  "Turku", "Lyon",
                               "Porto",  "Graz",   "Tartu", "Brno",  "Cork"};
const char* const kFlags[] = {
    "CM,IBN", "CM,INA:fido.example.org,IBN", "MO", "XA,V34", "CM,IFC", "IBN:24555,U,ENC"};

// The picks draw from one sequence, so adding or removing a Pick changes what is generated after
// it for the same seed.
class Writer {
 public:
  explicit Writer(unsigned seed) : random_(seed) {}

  std::string Fields(const std::string& keyword, std::uint16_t number, const std::string& name) {
    const char* city = kCities[Pick(10)];
    std::string phone = Pick(3) == 0 ? "-Unpublished-"
                                     : std::to_string(Pick(90) + 10) + "-" +
                                           std::to_string(Pick(900) + 100) + "-" +
                                           std::to_string(Pick(9000000) + 1000000);
    return keyword + "," + std::to_string(number) + "," + name + "," + city + "," + "Sysop_" +
           std::to_string(Pick(100000)) + "," + phone + ",9600," + kFlags[Pick(6)];
  }
  // Both bounds of the distribution are inclusive, hence n - 1; n must be at least 1, as 0 would
  // wrap to the largest unsigned value.
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

 private:
  std::mt19937 random_;
};

}  // namespace

GeneratedNodelist GenerateNodelist(const NodelistShape& shape) {
  GeneratedNodelist g;
  Writer w(shape.seed);
  auto line = [&](const std::string& text) { g.text += text + "\r\n"; };
  line(";A FidoNet Nodelist for Friday, March 1, 2024 -- Day number 061 : 12345");
  line(";A");
  line(";S Generated for tests: the structure of the published list, made-up systems.");
  line(";A");
  auto add_node = [&](FidoAddress a, std::uint16_t* hub, std::uint16_t region, int index) {
    std::string keyword;
    // With hub_every 4 the indexes 3, 7 and 11 become hubs. The hub number changes before the node
    // is recorded, so a Hub line carries its own number as its hub. Testing for 0 first also
    // avoids a division by zero.
    if (shape.hub_every > 0 && index % shape.hub_every == shape.hub_every - 1) {
      keyword = "Hub";
      *hub = a.node;
    } else {
      unsigned r = w.Pick(40);
      keyword = r == 0 ? "Pvt" : r == 1 ? "Down" : r == 2 ? "Hold" : "";
    }
    std::string text = w.Fields(keyword, a.node, "System_" + std::to_string(a.node));
    line(text);
    g.nodes.push_back({a, *hub, region, text});
    for (int p = 1; p <= shape.points_per_node; ++p) {
      line(w.Fields("Point", static_cast<std::uint16_t>(p), "Point_" + std::to_string(p)));
      g.points.push_back({a.zone, a.net, a.node, static_cast<std::uint16_t>(p)});
    }
  };
  // Node numbers rise with gaps of 1 to 3, so that about half the numbers
  // below the last are not listed.
  auto add_nodes = [&](std::uint16_t zone, std::uint16_t net, std::uint16_t region, int count) {
    // Starts at 0 for each net, so a hub does not carry over into the next one.
    std::uint16_t hub = 0;
    std::uint16_t node = 0;
    for (int i = 0; i < count; ++i) {
      // The step is at least 1, which leaves node 0 to the net's own Zone, Region or Host line.
      node = static_cast<std::uint16_t>(node + 1 + w.Pick(3));
      add_node({zone, net, node, 0}, &hub, region, i);
    }
  };
  for (int z = 1; z <= shape.zones; ++z) {
    const auto zone = static_cast<std::uint16_t>(z);
    std::string zone_line = w.Fields("Zone", zone, "Zone_" + std::to_string(z));
    line(zone_line);
    g.nodes.push_back({{zone, zone, 0, 0}, 0, zone, zone_line});
    g.nets[zone].push_back(zone);
    add_nodes(zone, zone, zone, shape.own_net_nodes);
    for (int r = 1; r <= shape.regions_per_zone; ++r) {
      // Zone 2 with r 4 gives region 24; an r of 11 in zone 1 would give 21, which is already the
      // first region of zone 2.
      const auto region = static_cast<std::uint16_t>(z * 10 + r);
      line(";S Region " + std::to_string(region));
      std::string region_line = w.Fields("Region", region, "Region_" + std::to_string(region));
      line(region_line);
      g.nodes.push_back({{zone, region, 0, 0}, 0, region, region_line});
      g.nets[zone].push_back(region);
      add_nodes(zone, region, region, shape.own_net_nodes);
      for (int n = 1; n <= shape.nets_per_region; ++n) {
        const auto net = static_cast<std::uint16_t>(region * 100 + n);
        std::string host = w.Fields("Host", net, "Net_" + std::to_string(net));
        line(host);
        g.nodes.push_back({{zone, net, 0, 0}, 0, region, host});
        g.nets[zone].push_back(net);
        add_nodes(zone, net, region, shape.nodes_per_net);
      }
    }
  }
  g.text += '\x1A';
  return g;
}

// Nets: 6 zones, 54 regions and 54 * 20 = 1,080 hosts. Nodes: 1,080 * 24 + 60 * 5 = 26,220. The 4
// head lines and 54 region comments bring the lines to 27,418.
NodelistShape FullSizeShape() {
  NodelistShape shape;
  shape.zones = 6;
  shape.regions_per_zone = 9;
  shape.nets_per_region = 20;
  shape.nodes_per_net = 24;
  shape.hub_every = 6;
  shape.own_net_nodes = 5;
  return shape;
}

std::string BossPointlist(
    const std::vector<std::pair<FidoAddress, std::vector<std::uint16_t>>>& bosses) {
  std::string text = ";A Pointlist for tests\r\n";
  for (const auto& [boss, points] : bosses) {
    text += "Boss," + std::to_string(boss.zone) + ":" + std::to_string(boss.net) + "/" +
            std::to_string(boss.node) + "\r\n";
    for (std::uint16_t p : points)
      text += "," + std::to_string(p) + ",Point_" + std::to_string(p) +
              ",Turku,Point_Sysop,-Unpublished-,300,MO\r\n";
  }
  return text;
}

}  // namespace pelmar::testing
