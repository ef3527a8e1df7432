// Test-side nodelists in the published text format (FTS-5000): a generator
// of nodelists of any size with the structure of the real one (comment
// head, Zone, Region and Host lines, hubs with their nodes, Pvt, Down and
// Hold nodes, the nodes of a zone's and a region's own net, CR LF line ends
// and a final ^Z), together with what it listed, so that tests can check
// every lookup against the model instead of against a second reading. Also
// pointlists in Boss form (FTS-5002) and Point lines for four-dimensional
// lists. Written independently of src/nodelist.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "message/address.h"

namespace pelmar::testing {

struct NodelistShape {
  int zones = 1;             // zones 1 .. n (at most 6)
  int regions_per_zone = 2;  // regions z*10+1 .. (at most 9)
  int nets_per_region = 3;   // nets r*100+1 .. (at most 99)
  int nodes_per_net = 10;
  int hub_every = 4;        // every n-th node of a net is a Hub line (0: none)
  int own_net_nodes = 2;    // nodes under each Zone and Region line
  int points_per_node = 0;  // Point lines under every node (four-dimensional lists)
  unsigned seed = 1;
};

// One node (or the net's own Zone, Region or Host line, node 0) as listed.
struct ListedNode {
  FidoAddress address;
  std::uint16_t hub = 0;     // the Hub line in force (0 before any)
  std::uint16_t region = 0;  // the region of its net (the zone for the zone's own net)
  std::string line;          // the line as written, without its end
};

struct GeneratedNodelist {
  std::string text;
  std::vector<ListedNode> nodes;    // in the order of their lines
  std::vector<FidoAddress> points;  // the Point lines, as addresses
  // Net numbers of each zone, in order; numbers left unused (the gaps
  // between node numbers) make addresses that are not listed.
  std::map<std::uint16_t, std::vector<std::uint16_t>> nets;
};

GeneratedNodelist GenerateNodelist(const NodelistShape& shape);

// A pointlist in Boss form: for each boss its "Boss,z:n/f" line and one
// point line (",p,...") per point, CR LF line ends.
std::string BossPointlist(
    const std::vector<std::pair<FidoAddress, std::vector<std::uint16_t>>>& bosses);

}  // namespace pelmar::testing
