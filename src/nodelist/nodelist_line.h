// One line of a nodelist or pointlist, as the compiler and the lookups read
// it: the keyword of its first field and the number of its second. FidoNet
// nodelists are comma-separated text, one system a line:
//
//   Zone,2,Europe,...            Host,240,Net_240,...
//   Region,24,Germany,...        Hub,100,Hub_Wuerzburg,...
//   ,12,Some_BBS,...             Pvt,15,...  Down,16,...  Hold,17,...
//   Point,5,...   (points under their node in a four-dimensional list)
//   Boss,2:240/12 (a pointlist: the points of 2:240/12 follow as ",5,...")
//   ;A comment
//
// Keywords are compared without regard to case. Pure text functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "message/address.h"

namespace pelmar {

enum class LineKind {
  kComment,  // ";..."
  kNode,     // ",n,...", "Pvt", "Down", "Hold"
  kHub,      // "Hub,n,..."
  kHost,     // "Host,n,...": a net
  kRegion,   // "Region,n,...": a region and its own net
  kZone,     // "Zone,n,...": a zone and its own net
  kPoint,    // "Point,n,..."
  kBoss,     // "Boss,z:n/f": the points of that node follow
  kOther,    // an empty line, the end-of-file mark, any other keyword
};

struct NodelistLine {
  LineKind kind = LineKind::kOther;
  // The decimal number that starts the second field (after the first
  // comma); has_number is false when the field does not start with a digit
  // or the number does not fit in 16 bits.
  bool has_number = false;
  std::uint16_t number = 0;
};

NodelistLine ClassifyLine(std::string_view line);

// True for the lines that end a net: Zone, Region and Host.
inline bool StartsNet(LineKind kind) {
  return kind == LineKind::kZone || kind == LineKind::kRegion || kind == LineKind::kHost;
}

// The node a Boss line names ("Boss,2:240/12", or "Boss,240/12" in
// `current_zone`); false when the second field is no such address.
bool ParseBossLine(std::string_view line, std::uint16_t current_zone, FidoAddress* boss);

}  // namespace pelmar
