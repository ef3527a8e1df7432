// Merging an outbound area's intermediate files into the outbound, each
// while the destination node's busy flags are held: a packet is added to
// the node's bundle of its flavour, a list to the node's file list or
// request list. The intermediate file is removed only once what it held is
// durable in the outbound, so a run stopped at any moment loses nothing; a
// list merged already (the run stopped before it removed the intermediate
// file) is not added a second time.
#pragma once

#include <string>
#include <string_view>

#include "areas/outbound/outbound_names.h"

namespace pelmar {

class NodeFlags;
class Program;

enum class MergeResult {
  kMerged,
  kBusy,  // the node is in a session: left for a later run (logged)
  kLeft,  // not an intermediate file that can be merged (logged or reported)
};

// Adds the intermediate packet (its destination from its header) to the
// bundle with the flavour `letter` ("?ut").
MergeResult MergeIntermediatePacket(Program& program, const OutboundTree& tree, NodeFlags& flags,
                                    const std::string& packet, char letter);

// Adds the lines of an intermediate list (after its address record) to the
// node's list with `extension` ("?lo" or "req"). For a request list the
// node's file list of the same flavour is touched (made when missing) so
// that the mailer polls: binkd never calls for a request list alone.
MergeResult MergeIntermediateList(Program& program, const OutboundTree& tree, NodeFlags& flags,
                                  const std::string& list, const std::string& extension,
                                  char letter);

}  // namespace pelmar
