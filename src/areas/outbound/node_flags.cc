/*
 * Takes and gives back the set of busy flags that guards one node, and sweeps an outbound tree for
 * what ended runs left. Take gets the outbound's own flag first and then those of the list's
 * items, undoing everything if one refuses; Release goes the opposite way. The sweep is separate
 * and covers the zone directories and the point directories in them.
 */
#include "areas/outbound/node_flags.h"

#include <vector>

#include "areas/outbound/outbound_walk.h"
#include "areas/residue.h"
#include "engine/data_list.h"
#include "engine/flag_files.h"
#include "engine/program.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

// Not a mere lookup: OutboundStem makes the node's directories when they are missing, so that the
// flag can be created there.
std::string NodeFlags::BusyFlagPath(const OutboundTree& tree, const FidoAddress& node) {
  std::string stem;
  if (!OutboundStem(program_, tree, node, &stem)) return {};
  return stem + "." + std::string(kBusyExtension);
}

bool NodeFlags::Take(const OutboundTree& tree, const FidoAddress& node) {
  const std::string flag = BusyFlagPath(tree, node);
  if (flag.empty()) return false;
  if (program_.flag_files().Take(flag) != FlagFiles::Result::kTaken) return false;
  if (list_ == nullptr) return true;
  // Records what was locked, for the way back. If the first two items lock and the third refuses,
  // the second is unlocked, then the first, then the outbound's own flag is released.
  std::vector<BusyFlags*> locked;
  for (DataItem* item = list_->First(); item != nullptr; item = item->next()) {
    BusyFlags* flags = item->Busy();
    // Items of the list that carry no busy flags are passed over.
    if (flags == nullptr) continue;
    if (!flags->Lock(node)) {
      for (auto it = locked.rbegin(); it != locked.rend(); ++it) (*it)->Unlock(node);
      program_.flag_files().Release(flag);
      return false;
    }
    locked.push_back(flags);
  }
  return true;
}

// Call it once for each Take that returned true, with the same list set: the items are collected
// anew here, not remembered from Take. The outbound's own flag goes last, so it covers the others
// to the end.
void NodeFlags::Release(const OutboundTree& tree, const FidoAddress& node) {
  if (list_ != nullptr) {
    std::vector<BusyFlags*> items;
    for (DataItem* item = list_->First(); item != nullptr; item = item->next())
      if (BusyFlags* flags = item->Busy()) items.push_back(flags);
    for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)->Unlock(node);
  }
  // The stem is known: its directories exist since Take.
  program_.flag_files().Release(OutboundStemText(tree, node) + "." + std::string(kBusyExtension));
}

void RemoveResidueOfEndedRuns(Program& program, const OutboundTree& tree) {
  Services& services = program.services();
  Env& env = services.env();
  // Flags are matched by "*.bsy" and left to RemoveIfStale to judge; temporary files go through
  // RemoveResidue.
  auto sweep = [&](const std::string& directory) {
    std::vector<DirEntry> found;
    if (FindFiles(env, JoinPath(directory, "*.bsy"), 0, &found).ok())
      for (const DirEntry& e : found)
        if (e.info.regular) (void)program.flag_files().RemoveIfStale(JoinPath(directory, e.name));
    RemoveResidue(services, WithTrailingSeparator(directory));
  };
  for (const ZoneDirectoryEntry& zone : ListZoneDirectories(services, tree)) {
    sweep(zone.path);
    std::vector<DirEntry> points;
    // A zone whose point directories cannot be listed is skipped, and the sweep goes on with the
    // next zone.
    if (!FindFiles(env, JoinPath(zone.path, "*.pnt"), kAttrDirectory, &points).ok()) continue;
    for (const DirEntry& d : points)
      if (d.info.is_directory()) sweep(JoinPath(zone.path, d.name));
  }
}

}  // namespace pelmar
