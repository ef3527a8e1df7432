/*
 * Reads a BINKSEMAPHOR entry from the configuration and turns it into a list item that answers
 * whether a node is busy. A probe matches when the node's flag cannot be had in the entry's
 * outbound tree. The same item is also the lock for that node: taking and locking share one count
 * per node, so nested holders in this run do not block each other. The directory serves as the
 * item's text, while flags are placed by the outbound path.
 */
#include "areas/outbound/bink_semaphor.h"

#include <string>
#include <vector>

#include "areas/outbound/node_flags.h"
#include "areas/outbound/outbound_names.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/flag_files.h"
#include "message/message.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

class BinkSemaphorItem final : public DataItem, public BusyFlags {
 public:
  BinkSemaphorItem(Program& program, std::string directory, std::string outbound, bool no_main_zone)
      : DataItem(kCodeBinkSemaphor),
        program_(program),
        directory_(std::move(directory)),
        outbound_(std::move(outbound)),
        no_main_zone_(no_main_zone),
        flags_(program, nullptr) {}

  ~BinkSemaphorItem() override {
    while (!held_.empty()) {
      held_.back().count = 1;
      Release(held_.back().node);
    }
  }

  const std::string* Text() const override { return &directory_; }
  BusyFlags* Busy() override { return this; }

  // Busy when the flag of the message's route-to node (or the probe's
  // address) cannot be taken now. Asking takes nothing: a flag this entry
  // made to find out goes again at once.
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    // A message's route-to node wins over the probe's own address; a probe with neither never
    // matches.
    const Message* m = probe.GetMessage();
    const FidoAddress* a = m != nullptr ? &m->route_to : probe.Address();
    return a != nullptr && !CheckFree(*a);
  }

  bool Take(const FidoAddress& node) override {
    // A node already held only gains a count: after two takes it stands at 2, and one release
    // leaves the flag in place.
    if (Held* h = Find(node)) {
      ++h->count;
      return true;
    }
    // The flag comes first and the record after it, so a failed take leaves nothing to give back.
    if (!flags_.Take(Tree(), node)) return false;
    held_.push_back({node, 1});
    return true;
  }

  bool CheckFree(const FidoAddress& node) override {
    // A flag this entry holds itself counts as free, and its count stays as it was.
    if (Find(node) != nullptr) return true;
    if (!Take(node)) return false;
    Release(node);
    return true;
  }

  // Gives back one Take.
  void Release(const FidoAddress& node) override {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (!(it->node == node)) continue;
      if (--it->count > 0) return;
      held_.erase(it);
      flags_.Release(Tree(), node);
      return;
    }
  }

  // Counts together with Take, so each successful Lock needs its own Unlock.
  bool Lock(const FidoAddress& node) override { return Take(node); }
  void Unlock(const FidoAddress& node) override { Release(node); }

  void Dump(std::string* out) const override {
    *out += " '" + directory_ + "' '" + outbound_ + "'";
    if (no_main_zone_) *out += " NOMAINZONE";
  }

 private:
  struct Held {
    FidoAddress node;
    int count = 0;
  };
  // The pointer is good only until held_ next grows or shrinks.
  Held* Find(const FidoAddress& node) {
    for (Held& h : held_)
      if (h.node == node) return &h;
    return nullptr;
  }
  // The main zone is the main address's when the flag is wanted (MAINADDRESS
  // may stand after the list).
  OutboundTree Tree() const { return MakeOutboundTree(program_, outbound_, no_main_zone_); }

  Program& program_;
  std::string directory_;
  std::string outbound_;
  bool no_main_zone_;
  NodeFlags flags_;
  // One record per node, with a count of at least 1 between calls.
  std::vector<Held> held_;
};

}  // namespace

std::unique_ptr<DataItem> BinkSemaphorReader::ReadEntry(Program& program, Command& /*list*/,
                                                        std::uint16_t /*kind*/, bool /*one_line*/) {
  ConfigInput& input = program.input();
  Services& services = program.services();
  std::string directory;
  std::string outbound;
  if (!input.ReadText(&directory, 254)) return nullptr;
  directory = WithTrailingSeparator(directory);
  if (!services.files().CheckPath(directory)) return nullptr;
  if (!input.ReadText(&outbound, 254)) {
    services.ReportError(kPathMissing, "BINKSEMAPHOR");
    return nullptr;
  }
  bool no_main_zone = false;
  std::string word;
  // The third word is optional, but if present it must be NOMAINZONE or the entry is refused.
  if (input.ReadUpper(&word, 255)) {
    if (word != "NOMAINZONE") {
      services.ReportError(kDataDefinitionError, word);
      return nullptr;
    }
    no_main_zone = true;
  }
  return std::make_unique<BinkSemaphorItem>(program, std::move(directory), std::move(outbound),
                                            no_main_zone);
}

}  // namespace pelmar
