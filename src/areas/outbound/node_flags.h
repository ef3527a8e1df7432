// The busy flags a run holds while it changes a node's outbound files: the
// node's .bsy in the outbound itself, always (FTS-5005 asks it of every
// program that changes flow files; binkd holds it for a session), and the
// flags of every item of a busy-flag list (BINKSEMAPHOR items for further
// outbounds, FDSEMAPHOR items). A node another program holds is busy: its
// files are left for a later run.
#pragma once

#include "areas/outbound/outbound_names.h"
#include "message/address.h"

namespace pelmar {

class DataList;
class Program;

class NodeFlags {
 public:
  // `list` may be null (only the outbound's own .bsy).
  NodeFlags(Program& program, DataList* list) : program_(program), list_(list) {}
  void set_list(DataList* list) { list_ = list; }

  // Holds the node's flags; false when another program or run holds one of
  // them (those taken are given back) or one could not be made (reported).
  bool Take(const OutboundTree& tree, const FidoAddress& node);
  // Gives back one Take.
  void Release(const OutboundTree& tree, const FidoAddress& node);

  // The node's busy flag in the tree ("" when its directory could not be
  // made: reported, the run halted).
  std::string BusyFlagPath(const OutboundTree& tree, const FidoAddress& node);

 private:
  Program& program_;
  DataList* list_;
};

// Removes what runs of this program that were killed left anywhere in the
// tree: their busy flags (binkd would leave the node alone for good) and
// their temporary files (new lists and bundles not yet put in place); flags
// of other programs and files a live run still writes stay.
void RemoveResidueOfEndedRuns(Program& program, const OutboundTree& tree);

}  // namespace pelmar
