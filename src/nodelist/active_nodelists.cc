/*
 * Narrows the program's active nodelists to the usable entries of the named data lists, or widens
 * them to all when no name is given. Build collects the pointers once, while the statement is
 * read; Choose then copies the selection into the Program, at the end of a successful Build and on
 * each Execute.
 */
#include "nodelist/active_nodelists.h"

#include <string>
#include <vector>

#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "nodelist/nodelist.h"
#include "nodelist/nodelist_entry.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {

namespace {

class ActiveNodelists final : public Command {
 public:
  using Command::Command;

  bool Build() {
    Program& p = program();
    static const CodeSet kNodelistLists = {kCodeNodelist};
    std::string name;
    while (p.input().ReadUpper(&name, 255)) {
      DataList* list = AsDataList(Find(name, &kNodelistLists));
      if (list == nullptr) {
        p.services().ReportError(kDataNotDefined, name);
        return false;
      }
      names_.push_back(name);
      // From here on an empty chosen_ means no nodelists, not all of them: a named list without
      // usable entries selects nothing.
      all_ = false;
      for (DataItem* entry = list->First(); entry != nullptr; entry = entry->next()) {
        Nodelist* nodelist = NodelistOf(*entry);
        if (nodelist != nullptr && nodelist->usable()) chosen_.push_back(nodelist);
      }
    }
    p.input().NextLine();
    Choose();
    return true;
  }

  // Needed although Build has already chosen, because reading a later statement of this kind
  // replaces the program's selection.
  bool Execute(Message& /*message*/) override {
    Choose();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    for (const std::string& n : names_) *out += " " + n;
  }

 private:
  void Choose() {
    Program& p = program();
    p.active_nodelists = all_ ? p.all_nodelists : chosen_;
  }

  bool all_ = true;
  std::vector<std::string> names_;
  std::vector<NodelistLookup*> chosen_;  // entries of the named lists, in the tree
};

}  // namespace

std::unique_ptr<Command> NewActiveNodelists(Program& program, std::uint16_t code,
                                            Command* previous) {
  auto statement = std::make_unique<ActiveNodelists>(program, code, previous);
  if (!statement->Build()) return nullptr;
  return statement;
}

}  // namespace pelmar
