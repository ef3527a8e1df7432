/*
 * Shared groundwork for statements that work on a Binkley outbound: finding the area, choosing
 * nodes, holding a node's flags and moving its files. The area is handled in two steps, with
 * ReadOutboundArea binding a name while the configuration is read and ResolveOutboundArea checking
 * at run time that it is an outbound. MoveOutboundFile tries a plain rename first and merges
 * contents only when the destination name is taken.
 */
#include "actions/outbound_statement.h"

#include "areas/bink_area.h"
#include "areas/outbound/list_file.h"
#include "areas/outbound/node_flags.h"
#include "areas/packet/packet_writer.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/nodelist_lookup.h"
#include "engine/program.h"
#include "services/errors.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {

bool ReadOutboundArea(Command& statement, AreaRef* area) {
  Program& p = statement.program();
  std::string name;
  if (!p.input().ReadUpper(&name, 255)) {
    p.services().ReportError(kAreaNameMissing, KeywordOf(statement.code()));
    return false;
  }
  // Both kinds are accepted here, so a name found may still turn out not to be an outbound;
  // callers must handle a null result from ResolveOutboundArea.
  static const CodeSet kAreas{kCodeBinkArea, kCodeArea};
  Command* named = statement.Find(name, &kAreas);
  if (named == nullptr) {
    p.services().ReportError(kBinkAreaNotDefined, name);
    return false;
  }
  *area = AreaRef(named);
  return true;
}

BinkArea* ResolveOutboundArea(Command& statement, const AreaRef& area) {
  BinkArea* outbound = AsBinkArea(area.get());
  if (outbound == nullptr)
    statement.program().services().ReportError(kBinkAreaNotDefined, area.name());
  return outbound;
}

bool NodeMatches(Program& program, DataItem& item, const FidoAddress& node) {
  // A routing entry's address is its target; its patterns pick the nodes.
  if (item.kind() == kCodeRouting) {
    Probe probe;
    probe.address = &node;
    return item.Match(probe, 0);
  }
  // An entry without an address matches no node.
  const FidoAddress* pattern = item.Address();
  return pattern != nullptr && AddressMatches(program.active_nodelists, node, *pattern, false);
}

HeldNode::HeldNode(NodeFlags& flags, const OutboundTree& tree, const FidoAddress& node)
    : flags_(flags), tree_(tree), node_(node), held_(flags.Take(tree, node)) {}

// Releases only what this object took; flags that Take did not get are left to their holder.
HeldNode::~HeldNode() {
  if (held_) flags_.Release(tree_, node_);
}

bool AppendListFile(Program& program, const std::string& source, const std::string& destination) {
  Services& services = program.services();
  std::string added;
  FileInfo source_info;
  // A source that cannot be read, or is not there, fails before the destination is touched.
  if (ReadListFile(services, source, &added, &source_info) != ListRead::kRead) return false;
  std::string bytes;
  FileInfo info;
  const ListRead target = ReadListFile(services, destination, &bytes, &info);
  if (target == ListRead::kFailed) return false;
  // A run stopped after the lines were added and before the source went
  // finds them at the end already: they are not added twice.
  if (added.empty() || !bytes.ends_with(added)) {
    // Ends an unfinished last line first, or the first added entry would run into it: "a" plus "b"
    // must become two lines, not "ab".
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += "\r\n";
    bytes += added;
    if (!WriteListFile(services, destination, bytes, target == ListRead::kRead ? &info : nullptr))
      return false;
  }
  // The source goes only once its lines are in the destination; until then a failure leaves it in
  // place.
  return services.files().DeleteFile(source);
}

bool MoveOutboundFile(Program& program, OutboundKind kind, const std::string& from,
                      const std::string& to, const FidoAddress& address) {
  Services& services = program.services();
  bool taken = false;
  if (services.files().RenameToNew(from, to, &taken)) return true;
  // Tells a name already in use, which calls for a merge, from any other rename failure, which is
  // returned as such.
  if (!taken) return false;
  if (kind == OutboundKind::kBundle)
    return MergePackets(services, from, to, FormatAddress(address));
  return AppendListFile(program, from, to);
}

}  // namespace pelmar
