// What the rule engine asks of the nodelists: regions, hubs, nodelist lines
// and file names. The nodelist module implements it; the engine searches the
// active nodelists (Program::active_nodelists) in order and takes the first
// answer. None active: the lookups answer nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmar {

class Nodelist {
 public:
  virtual ~Nodelist() = default;
  // The region of a net, or none when the nodelist does not list it.
  virtual std::optional<std::uint16_t> RegionOf(std::uint16_t zone, std::uint16_t net) = 0;
  // The hub node of a node (0 when it has none), or none when not listed.
  virtual std::optional<std::uint16_t> HubOf(std::uint16_t zone, std::uint16_t net,
                                             std::uint16_t node) = 0;
  // The node's nodelist line as read (node 0: the net's Host or Region line).
  virtual std::optional<std::string> EntryLine(std::uint16_t zone, std::uint16_t net,
                                               std::uint16_t node) = 0;
  // The file names of the nodelist, in order.
  virtual std::vector<std::string> FileNames() const = 0;
};

}  // namespace pelmar
