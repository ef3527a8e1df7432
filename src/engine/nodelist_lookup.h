// What the rule engine asks of the compiled nodelists: the region of a net,
// the hub of a node, a node's nodelist line and the nodelist's file names.
// The nodelist layer implements it; the program keeps the active nodelists
// in their order (empty while none is active, and then every "#" field
// stays a plain number). The address comparison of the data lists lives here
// because it is the one place that asks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "message/address.h"

namespace pelmar {

class NodelistLookup {
 public:
  virtual ~NodelistLookup() = default;
  // The region the net lies in; false when this nodelist does not know it.
  virtual bool RegionOf(std::uint16_t zone, std::uint16_t net, std::uint16_t* region) = 0;
  // The hub node serving the node; false when this nodelist does not know it.
  virtual bool HubOf(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                     std::uint16_t* hub) = 0;
  // The node's nodelist line as read (node 0: the net's Host or Region
  // line; a point answers with its boss node's line); false when this
  // nodelist does not list it (the %TONODESTR% family of variables).
  virtual bool EntryLine(std::uint16_t /*zone*/, std::uint16_t /*net*/, std::uint16_t /*node*/,
                         std::string* /*line*/) {
    return false;
  }
  // The nodelist's file names, in order (the %NODELIST% variable).
  virtual std::vector<std::string> FileNames() const { return {}; }
};

// The first answer of the nodelists, asked in order.
bool RegionOf(std::span<NodelistLookup* const> nodelists, std::uint16_t zone, std::uint16_t net,
              std::uint16_t* region);
bool HubOf(std::span<NodelistLookup* const> nodelists, std::uint16_t zone, std::uint16_t net,
           std::uint16_t node, std::uint16_t* hub);

// Compares the message's address with an entry's pattern. Without active
// nodelists this is the plain Match (message/address.h); with them a "#" in
// the net or node of either side stands for the region or hub of the other
// side, and the 2D option leaves points out of the comparison.
bool AddressMatches(std::span<NodelistLookup* const> nodelists, const FidoAddress& message,
                    const FidoAddress& pattern, bool two_dimensional);

}  // namespace pelmar
