/*
 * Renames queued outbound files so that they get another flavour or go to another node. Both
 * statements read an outbound area and a list when built. When run they resolve the area, commit
 * through the program's barrier, take the outbound tree and walk the list's entries. For each
 * entry and file kind, Change lists the files, picks those that match, takes the busy flags of the
 * nodes concerned and hands the old and new names to MoveOutboundFile. The files are listed anew
 * for each entry, so a later entry works on the names an earlier one left.
 */
#include "actions/change_mail.h"

#include <string>
#include <vector>

#include "actions/list_reference.h"
#include "actions/outbound_statement.h"
#include "actions/rest_of_line.h"
#include "areas/bink_area.h"
#include "areas/outbound/node_flags.h"
#include "areas/outbound/outbound_walk.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "message/address.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The extension of an outbound file of `kind` with the flavour `letter`.
std::string ExtensionFor(OutboundKind kind, char letter) {
  return kind == OutboundKind::kBundle ? BundleExtension(letter) : FlowExtension(letter);
}

// The file's name in its directory with another extension, in lower case.
std::string WithExtension(const std::string& path, const std::string& extension) {
  // Only the name is lowered; the directory part keeps its case, which matters where file names
  // are case-sensitive. `extension` comes without its dot.
  return std::string(DirectoryPart(path)) + AsciiToLower(NamePart(path)) + "." + extension;
}

// Both statements: an outbound area and one list.
class OutboundListStatement : public Command {
 public:
  OutboundListStatement(Program& program, std::uint16_t code, Command* previous, CodeSet kinds)
      : Command(program, code, previous), kinds_(std::move(kinds)) {}

  bool Build() {
    // The reads follow the order of the words on the line, area before list. The input moves to
    // the next line only once both have been read.
    if (!ReadOutboundArea(*this, &area_)) return false;
    if (!ReadListReference(*this, kinds_, true, &list_)) return false;
    program().input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override {
    *out += " " + area_.name();
    list_.Dump(out);
  }

 protected:
  void Log(const std::string& text, char level) { program().services().WriteLog(text, level); }

  AreaRef area_;
  ListReference list_;

 private:
  CodeSet kinds_;
};

class ChangeFlavour : public OutboundListStatement {
 public:
  ChangeFlavour(Program& program, std::uint16_t code, Command* previous)
      : OutboundListStatement(program, code, previous, CodeSet{kCodeAddressAttr, kCodeRouting}) {}

  bool Execute(Message&) override {
    Program& p = program();
    BinkArea* area = ResolveOutboundArea(*this, area_);
    if (area == nullptr) return true;
    p.services().console().Line("Change Flavour : " + area->GetName());
    p.barrier().Commit();
    const OutboundTree tree = area->Tree();
    for (DataItem* item = list_.list->First(); item != nullptr && !p.halted();
         item = item->next()) {
      const FlagSet* set = item->AttributeSet();
      const FlagSet* from = item->ClearSet();
      // An entry needs both sets: one gives the new flavour, the other the flavours to change.
      if (set == nullptr || from == nullptr) continue;
      const char target = TargetFlavourLetter(*set);
      constexpr struct {
        Flag flag;
        char letter;
      } kSources[] = {{Flag::kDir, 'D'},
                      {Flag::kCrash, 'C'},
                      {Flag::kImm, 'I'},
                      {Flag::kHold, 'H'},
                      {Flag::kNormal, 'O'}};
      for (const auto& source : kSources) {
        // A file that already has the target flavour would be renamed to itself. An entry with
        // CRASH, !CRASH and !HOLD has target C, so source C is passed over and H files become C.
        // As the target is never a source, an entry changes a file at most once.
        if (!Has(*from, source.flag) || source.letter == target) continue;
        for (OutboundKind kind : {OutboundKind::kBundle, OutboundKind::kFlowList})
          Change(*area, tree, *item, kind, source.letter, target);
      }
    }
    return true;
  }

 private:
  void Change(BinkArea& area, const OutboundTree& tree, DataItem& item, OutboundKind kind,
              char from, char to) {
    Program& p = program();
    // A file list's normal letter is F.
    const char found_letter = kind == OutboundKind::kFlowList && from == 'O' ? 'F' : from;
    for (const OutboundFile& file : ListOutboundFiles(p.services(), tree, kind)) {
      if (file.letter != found_letter || !NodeMatches(p, item, file.address)) continue;
      const std::string address = FormatAddress(file.address);
      // The object lives until the end of this pass of the loop, so it spans the move below. A
      // node in a session costs only its own files; the loop goes on with the next.
      HeldNode node(area.node_flags(), tree, file.address);
      if (!node.held()) {
        Log(" Changeflavour : SESSION with " + address + " skipping", 'P');
        continue;
      }
      const std::string target = WithExtension(file.path, ExtensionFor(kind, to));
      Log("Changing Flavour for " + address, '/');
      Log(" " + file.path + " to " + target, '@');
      MoveOutboundFile(p, kind, file.path, target, file.address);
    }
  }
};

class ChangeDest : public OutboundListStatement {
 public:
  ChangeDest(Program& program, std::uint16_t code, Command* previous)
      : OutboundListStatement(program, code, previous,
                              CodeSet{kCodeReaddressList, kCodeReaddressName, kCodeRename}) {}

  bool Execute(Message&) override {
    Program& p = program();
    BinkArea* area = ResolveOutboundArea(*this, area_);
    if (area == nullptr) return true;
    p.services().console().Line("Change Destination : " + area->GetName());
    p.barrier().Commit();
    const OutboundTree tree = area->Tree();
    for (DataItem* item = list_.list->First(); item != nullptr && !p.halted();
         item = item->next()) {
      // Without a match address or a target address the entry cannot say what goes where, so it is
      // passed over.
      if (item->Address() == nullptr || item->TargetAddress() == nullptr) continue;
      for (OutboundKind kind : {OutboundKind::kBundle, OutboundKind::kFlowList})
        Change(*area, tree, *item, kind);
    }
    return true;
  }

 private:
  void Change(BinkArea& area, const OutboundTree& tree, DataItem& item, OutboundKind kind) {
    Program& p = program();
    for (const OutboundFile& file : ListOutboundFiles(p.services(), tree, kind)) {
      // Tested for each file as well as for each entry, so a halt raised midway stops the work
      // before the next file.
      if (p.halted()) return;
      if (!NodeMatches(p, item, file.address)) continue;
      // The new address starts as the file's own and takes only the fields the target defines.
      // With a target that defines just node 200, a file for 2:280/100 goes to 2:280/200.
      FidoAddress to = file.address;
      CopyDefinedFields(*item.TargetAddress(), &to);
      // An unchanged address would mean moving the file onto itself.
      if (to == file.address) continue;
      const std::string old_address = FormatAddress(file.address);
      const std::string new_address = FormatAddress(to);
      HeldNode old_node(area.node_flags(), tree, file.address);
      if (!old_node.held()) {
        Log(" Changedest : SESSION with " + old_address + " skipping", 'P');
        continue;
      }
      // Both nodes have to be held, since files leave one and arrive at the other. If this one is
      // busy, `continue` also ends the life of `old_node`.
      HeldNode new_node(area.node_flags(), tree, to);
      if (!new_node.held()) {
        Log(" Changedest : SESSION with " + new_address + " skipping", 'P');
        continue;
      }
      std::string stem;
      // A failure here ends the work on this entry's files of this kind, not just on this file.
      if (!OutboundStem(p, tree, to, &stem)) return;
      // Keeping the extension keeps the flavour: ".CLO" becomes "clo" after the new stem. The
      // extension part carries its dot, which substr(1) drops, so it must not be empty.
      const std::string target = stem + "." + AsciiToLower(ExtensionPart(file.path).substr(1));
      Log("Changing Dest : " + old_address + " to " + new_address, '/');
      Log(" " + file.path + " to " + target, '@');
      // The last argument is the new node's address here, whereas a flavour change passes the
      // file's own.
      MoveOutboundFile(p, kind, file.path, target, to);
    }
  }
};

}  // namespace

char TargetFlavourLetter(FlagSet attributes) {
  char letter = 'O';
  constexpr struct {
    Flag flag;
    char letter;
  } kOrder[] = {{Flag::kNormal, 'O'},
                {Flag::kCrash, 'C'},
                {Flag::kImm, 'I'},
                {Flag::kHold, 'H'},
                {Flag::kDir, 'D'}};
  // The loop does not stop at a match, so the table's order is the precedence and must be kept.
  // CRASH with HOLD gives H, because HOLD stands later; a set with none of these flags keeps the O
  // it began with.
  for (const auto& f : kOrder)
    if (Has(attributes, f.flag)) letter = f.letter;
  return letter;
}

std::unique_ptr<Command> NewChangeFlavour(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeFlavour>(program, code, previous);
}

std::unique_ptr<Command> NewChangeDest(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeDest>(program, code, previous);
}

}  // namespace pelmar
