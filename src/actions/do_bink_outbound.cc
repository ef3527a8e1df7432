/*
 * Merges the intermediate files in a Binkley area's work directory into its outbound tree. Build
 * looks up the area while the configuration is read. Execute then commits pending writes, locks
 * the work directory, clears residue and repeats Pass until a pass merges nothing, the pass limit
 * is reached or the program is halted. Pass selects files by pattern and extension letter and
 * hands each to the merge function for its kind. The message given to Execute plays no part.
 */
#include "actions/do_bink_outbound.h"

#include <string>
#include <vector>

#include "areas/bink_area.h"
#include "areas/outbound/node_flags.h"
#include "areas/outbound/outbound_merge.h"
#include "areas/residue.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Passes are repeated while other runs add files; this many at most.
constexpr int kMostPasses = 64;

enum class Kind { kPacket, kList, kRequest };

// The pattern's "?" admits any character, so letters narrows the match afterwards: "x.cip" is
// taken as a packet, while "x.zip" matches "*.?ip" but is skipped because "z" is not in "ochid".
// The progress text goes to the console once for each file handled.
struct Intermediates {
  Kind kind;
  std::string_view pattern;
  std::string_view letters;
  std::string_view progress;
};

constexpr Intermediates kKinds[] = {
    {Kind::kPacket, "*.?ip", "ochid", "."},
    {Kind::kList, "*.?if", "fchid", "*"},
    {Kind::kRequest, "*.?ir", "fchid", "#"},
};

class DoBinkOutbound : public Command {
 public:
  using Command::Command;

  bool Build() {
    Program& p = program();
    std::string name;
    if (!p.input().ReadUpper(&name, 255)) {
      p.services().ReportError(kAreaNameMissing, KeywordOf(code()));
      return false;
    }
    // A plain AREA is accepted here as well, so Execute must still test with AsBinkArea before it
    // uses the area.
    static const CodeSet kAreas{kCodeBinkArea, kCodeArea};
    Command* named = Find(name, &kAreas);
    if (named == nullptr) {
      p.services().ReportError(kBinkAreaNotDefined, name);
      return false;
    }
    area_ = AreaRef(named);
    p.input().NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override { *out += " " + area_.name(); }

  bool Execute(Message&) override {
    Program& p = program();
    Services& services = p.services();
    BinkArea* area = AsBinkArea(area_.get());
    if (area == nullptr) {
      services.ReportError(kBinkAreaNotDefined, area_.name());
      return true;
    }
    area->ForgetIntermediates();
    services.console().Line("Making Binkley Outbound");
    services.WriteLog("Making Binkley Outbound", 'Z');
    // What this run wrote is durable, and what it replaces gone, before
    // the intermediate files are merged and removed.
    p.barrier().Commit();
    const std::string& work = area->work_directory();
    std::unique_ptr<File> lock;
    // Nothing in the work directory is cleared or merged unless the lock is held. A busy directory
    // is logged and left alone, and the answer is still true.
    switch (services.files().LockDirectory(work, &lock)) {
      case FileServices::Lock::kHeld:
        break;
      case FileServices::Lock::kBusy:
        services.WriteLog("Area in use by another run, left for the next one : " + area->GetName(),
                          '!');
        return true;
      case FileServices::Lock::kFailed:
        return true;
    }
    RemoveResidue(services, work);
    const OutboundTree tree = area->Tree();
    RemoveResidueOfEndedRuns(p, tree);
    // Files reported as kLeft do not count as merged, so a pass that finds nothing but busy nodes
    // ends the loop instead of trying them again up to the limit. Passes merging 3, 1 and 0 files
    // make three in all.
    for (int pass = 0; pass < kMostPasses && !p.halted(); ++pass) {
      if (Pass(*area, tree) == 0) break;
    }
    services.console().Line("");
    if (lock != nullptr) (void)lock->Close();
    return true;
  }

 private:
  // One pass over the work directory; the number of files merged.
  int Pass(BinkArea& area, const OutboundTree& tree) {
    Program& p = program();
    Services& services = p.services();
    Env& env = services.env();
    const std::string& work = area.work_directory();
    int merged = 0;
    for (const Intermediates& k : kKinds) {
      // The listing is dropped before each search, because merges and other runs change the
      // directory between searches.
      env.ForgetListing(work);
      std::vector<DirEntry> found;
      if (!FindFiles(env, work + std::string(k.pattern), 0, &found).ok()) continue;
      for (const DirEntry& e : found) {
        // The count so far is returned on a halt; the loop in Execute tests halted() itself before
        // another pass.
        if (p.halted()) return merged;
        const std::string_view extension = ExtensionPart(e.name);
        // The extension includes its dot, so ".cip" has size 4 and its letter at index 1. The size
        // test must come before that index is used.
        if (e.info.is_directory() || extension.size() != 4) continue;
        const char letter = AsciiLower(extension[1]);
        if (k.letters.find(letter) == std::string_view::npos) continue;
        const std::string path = work + e.name;
        services.console().Write(k.progress);
        services.WriteLog("dobinkoutbound handling " + path, 'Z');
        MergeResult result = MergeResult::kLeft;
        switch (k.kind) {
          case Kind::kPacket:
            result = MergeIntermediatePacket(p, tree, area.node_flags(), path, letter);
            break;
          case Kind::kList:
            // The extension of a list depends on its letter, while a request below has one fixed
            // extension whatever its letter.
            result = MergeIntermediateList(p, tree, area.node_flags(), path, FlowExtension(letter),
                                           letter);
            break;
          case Kind::kRequest:
            result = MergeIntermediateList(p, tree, area.node_flags(), path,
                                           std::string(kRequestExtension), letter);
            break;
        }
        if (result == MergeResult::kMerged) ++merged;
      }
    }
    return merged;
  }

  AreaRef area_;
};

}  // namespace

std::unique_ptr<Command> NewDoBinkOutbound(Program& program, std::uint16_t code,
                                           Command* previous) {
  auto statement = std::make_unique<DoBinkOutbound>(program, code, previous);
  if (!statement->Build()) return nullptr;
  return statement;
}

}  // namespace pelmar
