/*
 * Reorders the flow lists of an outbound area by a list of path patterns. Execute gathers the
 * patterns and the flow files once, then passes each file whose address fits a node entry to Sort,
 * which holds the node while it reads, sorts and writes back. SortFlowList and FlowFileMatches
 * work on text alone and touch no file.
 */
#include "actions/sort_flo.h"

#include <algorithm>

#include "actions/list_reference.h"
#include "actions/outbound_statement.h"
#include "actions/rest_of_line.h"
#include "areas/bink_area.h"
#include "areas/outbound/flow_file.h"
#include "areas/outbound/list_file.h"
#include "areas/outbound/node_flags.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "platform/path.h"
#include "platform/wildcard.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The file a line names: blanks around it and its directive left out.
std::string_view LineFile(std::string_view line) {
  line = TrimBlanks(line);
  if (!line.empty() &&
      (line.front() == '^' || line.front() == '#' || line.front() == '-' || line.front() == '@'))
    line.remove_prefix(1);
  // Trimmed again for blanks behind the directive: "^ /out/a.pkt" gives "/out/a.pkt".
  return TrimBlanks(line);
}

bool Dropped(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  return t.empty() || t.front() == '~' || t.front() == '!';
}

class SortFlo : public Command {
 public:
  using Command::Command;

  bool Build() {
    // The three reads consume the line from left to right, so their order is the statement's
    // syntax.
    if (!ReadOutboundArea(*this, &area_)) return false;
    if (!ReadListReference(*this, AddressListKinds(), true, &nodes_)) return false;
    if (!ReadListReference(*this, CodeSet{kCodePath, kCodeFileAreas, kCodeFiles}, true, &order_))
      return false;
    program().input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override {
    *out += " " + area_.name();
    nodes_.Dump(out);
    order_.Dump(out);
  }

  bool Execute(Message&) override {
    Program& p = program();
    Services& services = p.services();
    BinkArea* area = ResolveOutboundArea(*this, area_);
    if (area == nullptr) return true;
    services.console().Line("Sort FLO : " + area->GetName());
    const OutboundTree tree = area->Tree();
    std::vector<std::string> patterns;
    for (DataItem* item = order_.list->First(); item != nullptr; item = item->next()) {
      const std::string* text = item->Text();
      if (text == nullptr || text->empty()) continue;
      patterns.push_back(IsPathSeparator(text->back()) ? *text + "*.*" : *text);
    }
    const std::vector<OutboundFile> lists =
        ListOutboundFiles(services, tree, OutboundKind::kFlowList);
    for (DataItem* item = nodes_.list->First(); item != nullptr && !p.halted();
         item = item->next()) {
      // A list that two node entries pick is sorted twice; if nothing touched it in between, the
      // second pass gets the same bytes and skips the write.
      for (const OutboundFile& file : lists)
        if (NodeMatches(p, *item, file.address)) Sort(*area, tree, file, patterns);
    }
    return true;
  }

 private:
  void Sort(BinkArea& area, const OutboundTree& tree, const OutboundFile& file,
            const std::vector<std::string>& patterns) {
    Program& p = program();
    Services& services = p.services();
    const std::string address = FormatAddress(file.address);
    // Taken before the list is read and kept to the end of the method, so no session works on the
    // list between the read and the write.
    HeldNode node(area.node_flags(), tree, file.address);
    if (!node.held()) {
      services.WriteLog(" Sort Flo : SESSION with " + address + " skipping", '/');
      return;
    }
    services.WriteLog("Sorting FLO for " + address, '/');
    std::string bytes;
    FileInfo info;
    // Also fills info with the list's time stamp, which is put back at the end.
    if (ReadListFile(services, file.path, &bytes, &info) != ListRead::kRead) return;
    size_t count = 0;
    const std::string sorted = SortFlowList(bytes, patterns, &count);
    // A list already in order is not rewritten, and a failed write returns before the time stamp
    // is touched.
    if (sorted != bytes && !WriteListFile(services, file.path, sorted, &info)) return;
    services.WriteLog("  Sorted " + std::to_string(count) + " Entrys in " + file.path, '/');
    // The list keeps its time: a scan by time stamp does not take it for new.
    OsResult r = services.env().SetModTimeNs(file.path, info.mtime, info.mtime_ns);
    if (!r.ok()) services.ReportError(r.code, file.path);
  }

  AreaRef area_;
  ListReference nodes_;
  ListReference order_;
};

}  // namespace

bool FlowFileMatches(std::string_view pattern, std::string_view line) {
  const std::string file = PosixPath(LineFile(line));
  const std::string wanted = PosixPath(pattern);
  return EqualsIgnoreCase(DirectoryPart(file), DirectoryPart(wanted)) &&
         WildcardMatch(FileNamePart(wanted), FileNamePart(file));
}

std::string SortFlowList(std::string_view bytes, const std::vector<std::string>& patterns,
                         size_t* count) {
  struct Ranked {
    size_t rank;
    std::string_view text;
  };
  std::vector<ListLine> lines = SplitListLines(bytes);
  std::vector<Ranked> kept;
  for (const ListLine& line : lines) {
    if (Dropped(line.text)) continue;
    size_t rank = patterns.size();
    for (size_t i = 0; i < patterns.size(); ++i)
      if (FlowFileMatches(patterns[i], line.text)) {
        rank = i;
        break;
      }
    // The whole line is kept, directive included, though only its file decided the rank.
    kept.push_back({rank, line.text});
  }
  // The sort must be stable: only ranks are compared, and a plain sort could shuffle lines of
  // equal rank.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
  std::string out;
  for (const Ranked& r : kept) {
    out.append(r.text);
    // Each line gets the same ending, so the result can differ from the input even when the order
    // did not change, and Sort then rewrites the file.
    out += "\r\n";
  }
  *count = kept.size();
  return out;
}

std::unique_ptr<Command> NewSortFlo(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SortFlo>(program, code, previous);
}

}  // namespace pelmar
