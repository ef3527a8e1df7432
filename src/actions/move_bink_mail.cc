/*
 * Empties the outbound of selected nodes into a directory. Build reads the area, the directory and
 * the node list; Execute collects the nodes with queued mail, matches them against the list
 * entries and calls Move for each match. Move takes the node's flags, then handles its bundles and
 * after them its file lists. Bundles are moved outright, but listed files go through copy, commit,
 * update of the list and only then removal of the source, and that order must be kept so that a
 * stop in between does not lose a file.
 */
#include "actions/move_bink_mail.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "actions/attach_names.h"
#include "actions/list_reference.h"
#include "actions/outbound_statement.h"
#include "actions/rest_of_line.h"
#include "areas/bink_area.h"
#include "areas/outbound/flow_file.h"
#include "areas/outbound/list_file.h"
#include "areas/outbound/node_flags.h"
#include "areas/packet/packet_writer.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/settings.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {
namespace {

class MoveBinkMail : public Command {
 public:
  using Command::Command;

  // The order of the reads is the order of the words on the line: area, directory, nodes. Each
  // failure returns before NextLine.
  bool Build() {
    Program& p = program();
    if (!ReadOutboundArea(*this, &area_)) return false;
    switch (ReadDirectoryParameter(p, &directory_)) {
      case DirectoryParameter::kGiven:
        break;
      case DirectoryParameter::kMissing:
        p.services().ReportError(kPathMissing, KeywordOf(code()));
        return false;
      case DirectoryParameter::kFailed:
        return false;
    }
    if (!ReadListReference(*this, AddressListKinds(), true, &nodes_)) return false;
    p.input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override {
    *out += " " + area_.name() + " '" + directory_ + "'";
    nodes_.Dump(out);
  }

  bool Execute(Message&) override {
    Program& p = program();
    Services& services = p.services();
    BinkArea* area = ResolveOutboundArea(*this, area_);
    if (area == nullptr) return true;
    services.console().Line("Move Binkley Mail : " + area->GetName());
    p.barrier().Commit();
    const OutboundTree tree = area->Tree();
    // The nodes that have mail queued, each once.
    std::vector<FidoAddress> nodes;
    for (OutboundKind kind : {OutboundKind::kBundle, OutboundKind::kFlowList})
      for (const OutboundFile& f : ListOutboundFiles(services, tree, kind))
        if (std::find(nodes.begin(), nodes.end(), f.address) == nodes.end())
          nodes.push_back(f.address);
    for (DataItem* item = nodes_.list->First(); item != nullptr && !p.halted();
         item = item->next()) {
      // The queued bytes are counted afresh for every pair, so a node that two entries match is
      // moved a second time only if something is still queued for it.
      for (const FidoAddress& node : nodes)
        if (NodeMatches(p, *item, node) && QueuedBytes(tree, node) > 0) Move(*area, tree, node);
    }
    services.console().Line("");
    return true;
  }

 private:
  // Adds up the files with the node's stem whatever their extension. A failed search counts as 0,
  // which makes Execute pass the node over.
  std::uint64_t QueuedBytes(const OutboundTree& tree, const FidoAddress& node) {
    std::vector<DirEntry> found;
    if (!FindFiles(program().services().env(), OutboundStemText(tree, node) + ".*", 0, &found).ok())
      return 0;
    std::uint64_t total = 0;
    for (const DirEntry& e : found) total += e.info.size;
    return total;
  }

  void Move(BinkArea& area, const OutboundTree& tree, const FidoAddress& node) {
    Program& p = program();
    Services& services = p.services();
    const std::string address = FormatAddress(node);
    // Holds the flags until Move returns, on either path, so they cover the bundles as well as the
    // file lists. A node whose flags cannot be taken is logged and left alone.
    HeldNode held(area.node_flags(), tree, node);
    if (!held.held()) {
      services.WriteLog("Skipping MOVEBINKMAIL for Node " + address, '&');
      return;
    }
    services.WriteLog("MOVEBINKMAIL for Node " + address, '&');
    // The outbound is listed again now that the flags are held, because the listing made in
    // Execute may be out of date by this time.
    for (const OutboundFile& f : ListOutboundFiles(services, tree, OutboundKind::kBundle))
      if (f.address == node) MoveBundle(f.path);
    for (const OutboundFile& f : ListOutboundFiles(services, tree, OutboundKind::kFlowList))
      if (f.address == node) MoveListedFiles(f.path);
  }

  void MoveBundle(const std::string& bundle) {
    Program& p = program();
    Services& services = p.services();
    FileServices& files = services.files();
    services.console().Write(".");
    std::string target;
    // The counter advances on each try, so a taken name is not tried again: if it stands at 16 and
    // that file exists, 17 is tried, and the next bundle starts at 18.
    do {
      target = directory_ + PacketName(p.packet_counter++, "pkt");
    } while (files.FileExists(target, kAttrAll));
    // No free name moves nothing, which the file services count as done.
    if (!files.MoveWithRename(bundle, &target, false) || files.FileExists(bundle, kAttrAll)) return;
    services.WriteLog("Moved " + bundle + " to " + target, '@');
    if (Explainer* explainer = p.explainer()) explainer->NamedByClock(target);
  }

  void MoveListedFiles(const std::string& list) {
    Program& p = program();
    Services& services = p.services();
    FileServices& files = services.files();
    services.console().Write("*");
    std::string bytes;
    FileInfo info;
    if (ReadListFile(services, list, &bytes, &info) != ListRead::kRead) return;
    struct Copied {
      std::string file;
      FlowAction action;
    };
    std::vector<Copied> copied;
    // Sent marks go into a copy of the same length, one byte replaced per line, so the offsets
    // found in bytes stay valid: "^/out/a.zip" becomes "~/out/a.zip".
    std::string marked = bytes;
    // Only a failed copy clears this. Lines without a path, missing files, directories and empty
    // files are passed over and do not keep the list from being deleted.
    bool all_handled = true;
    for (const ListLine& line : SplitListLines(bytes)) {
      std::optional<FlowEntry> entry = ParseFlowLine(line.text);
      if (!entry || entry->path.empty()) continue;
      FileInfo file;
      if (!services.env().Stat(entry->path, &file).ok() || file.is_directory()) {
        services.WriteLog("File not found : " + entry->path, '@');
        continue;
      }
      if (file.size == 0) continue;
      services.console().Write("#");
      std::string target = directory_ + std::string(FileNamePart(entry->path));
      // The target goes in by pointer because the copy may end up under another name; the log line
      // and the barrier below need the final one.
      if (!files.CopyWithRename(entry->path, &target, false)) {
        all_handled = false;
        continue;
      }
      services.WriteLog("Copied : " + entry->path + " to " + target, '@');
      // Registers the copy with the barrier, so that the Commit after the loop covers it.
      p.barrier().AddWrittenPath(target, nullptr, file.size);
      if (line.size > 0) marked[line.offset] = '~';
      copied.push_back({entry->path, entry->action});
    }
    // The copies are safe before anything is marked sent or taken away.
    if (!copied.empty() && !p.barrier().Commit()) return;
    // With three files and one failed copy, the list is written back with two lines marked and the
    // third unchanged. If nothing was copied, it is not rewritten. A failed rewrite returns before
    // any source is touched, since the list on disk still names those files as unsent.
    if (all_handled) {
      if (files.DeleteFile(list)) services.WriteLog("Deleted : " + list, '@');
    } else if (!copied.empty() && !WriteListFile(services, list, marked, &info)) {
      return;
    }
    // Only files copied in this run are considered here; one whose action is neither truncate nor
    // delete stays in place.
    for (const Copied& c : copied) {
      if (c.action == FlowAction::kTruncate) {
        if (TruncateToEmpty(files, c.file))
          services.WriteLog("Truncated : " + c.file, '@');
        else
          services.WriteLog("ERROR truncating : " + c.file, '&');
      } else if (c.action == FlowAction::kDelete) {
        if (files.DeleteFile(c.file)) services.WriteLog("Deleted : " + c.file, '@');
      }
    }
  }

  AreaRef area_;
  std::string directory_;
  ListReference nodes_;
};

}  // namespace

std::unique_ptr<Command> NewMoveBinkMail(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<MoveBinkMail>(program, code, previous);
}

}  // namespace pelmar
