// What the outbound maintenance statements (MOVEBINKMAIL, CHANGEFLAVOUR,
// CHANGEDEST, SORTFLO, CLEANOUTBOUND, PACKPKT) share: the outbound area they
// name, the address lists that pick nodes, the nodes' busy flags held for
// the time a node's files are changed, and the files of one node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/list_reference.h"
#include "areas/outbound/outbound_names.h"
#include "areas/outbound/outbound_walk.h"
#include "engine/area.h"
#include "message/address.h"

namespace pelmar {

// Empty files are removed as debris (PACKPKT, CLEANOUTBOUND NULL) only when
// nothing changed them for this long (seconds): a program that has just
// made one may be about to write it.
inline constexpr std::int64_t kQuietAge = 10 * 60;

class BinkArea;
class Command;
class DataItem;
class NodeFlags;
class Program;

// Reads the outbound area's name (error 342 without one, 369 when it names
// no BINKAREA or AREA parameter written before the statement).
bool ReadOutboundArea(Command& statement, AreaRef* area);
// The BINKAREA meant now; null (369 reported) when an AREA parameter stands
// for another kind or for nothing.
BinkArea* ResolveOutboundArea(Command& statement, const AreaRef& area);

// Whether `node` matches the address pattern of `item` (the nodelist-aware
// comparison, 4D), or for a ROUTING entry one of its patterns.
bool NodeMatches(Program& program, DataItem& item, const FidoAddress& node);

// The nodes' busy flags held while an object lives: taken when it is made
// (held() tells whether they were), given back when it goes.
class HeldNode {
 public:
  HeldNode(NodeFlags& flags, const OutboundTree& tree, const FidoAddress& node);
  ~HeldNode();
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;
  bool held() const { return held_; }

 private:
  NodeFlags& flags_;
  const OutboundTree& tree_;
  FidoAddress node_;
  bool held_;
};

// Moves an outbound file of a node to a new name: by rename, or, when the
// name is taken, by adding it to the file there (a bundle's messages to the
// bundle, a list's lines to the list) and removing it once that is durable.
// `address` is named in the log of a packet merge. False: reported, the
// file where it was.
bool MoveOutboundFile(Program& program, OutboundKind kind, const std::string& from,
                      const std::string& to, const FidoAddress& address);

// Appends the lines of the list `source` to the list `destination` (made
// when missing; replaced in one step, never changed in place) and then
// deletes the source. False: reported, both as they were.
bool AppendListFile(Program& program, const std::string& source, const std::string& destination);

}  // namespace pelmar
