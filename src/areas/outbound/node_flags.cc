#include "areas/outbound/node_flags.h"

#include <vector>

#include "engine/data_list.h"
#include "engine/flag_files.h"
#include "engine/program.h"

namespace pelmar {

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
  std::vector<BusyFlags*> locked;
  for (DataItem* item = list_->First(); item != nullptr; item = item->next()) {
    BusyFlags* flags = item->Busy();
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

}  // namespace pelmar
