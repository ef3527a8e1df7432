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

// The size of the real list: 6 zones, 54 regions, 1,140 nets and 26,220
// nodes in 27,418 lines (1.76 MB).
NodelistShape FullSizeShape();

// A small list whose every answer the tests know: zone 2 with its own node
// 2:2/1, net 999 before the zone's first Region line, region 24 with its own
// node 2:24/3 and nets 240 (2:240/12 before the first hub; hub 100 with 101,
// Pvt 102 and its Point 1; hub 200 with Down 201) and 241 (2:241/1), and
// zone 3 with another net 240 (3:240/12).
inline constexpr char kSmallNodelist[] =
    ";A Test nodelist\r\n"
    "Zone,2,Europe,Here,Zone_Sysop,-Unpublished-,300,CM\r\n"
    ",1,Zone_Node,Here,Someone,-Unpublished-,300,CM\r\n"
    "Host,999,Early_Net,Here,Host_999,-Unpublished-,300,CM\r\n"
    ",5,Early_Node,Here,Someone,-Unpublished-,300,CM\r\n"
    "Region,24,Germany,Here,RC24,-Unpublished-,300,CM\r\n"
    ",3,Region_Node,Here,Someone,-Unpublished-,300,CM\r\n"
    "Host,240,Net_240,Here,NC240,-Unpublished-,300,CM\r\n"
    ",12,Before_Hubs,Here,Someone,-Unpublished-,300,CM\r\n"
    ";S a comment inside the net\r\n"
    "Hub,100,Hub_100,Here,Hub_Sysop,-Unpublished-,300,CM\r\n"
    ",101,Under_100,Here,Someone,-Unpublished-,300,CM\r\n"
    "Pvt,102,Private,Here,Someone,-Unpublished-,300,CM\r\n"
    "Point,1,A_Point,Here,Someone,-Unpublished-,300,CM\r\n"
    "HUB,200,Hub_200,Here,Hub_Sysop,-Unpublished-,300,CM\r\n"
    "Down,201,Down_Node,Here,Someone,-Unpublished-,300,CM\r\n"
    "Host,241,Net_241,Here,NC241,-Unpublished-,300,CM\r\n"
    ",1,Net_241_Node,Here,Someone,-Unpublished-,300,CM\r\n"
    "Zone,3,Far,Here,Zone3,-Unpublished-,300,CM\r\n"
    "Host,240,Far_Net,Here,NC,-Unpublished-,300,CM\r\n"
    ",12,Far_Node,Here,Someone,-Unpublished-,300,CM\r\n"
    "\x1A";

// A pointlist in Boss form: for each boss its "Boss,z:n/f" line and one
// point line (",p,...") per point, CR LF line ends.
std::string BossPointlist(
    const std::vector<std::pair<FidoAddress, std::vector<std::uint16_t>>>& bosses);

}  // namespace pelmar::testing
