// The statements that make data lists: DATA with its entry lines, REFERDATA,
// the inline data of conditions and arguments, and block data parameters.
#include <string>

#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/block.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {

// --- REFERDATA and data parameters. ---

void ReferData::SetBound(Command* object) {
  DataList::SetBound(object);
  // The same object again in its data-list form; the matching calls below test only this pointer,
  // so they answer null until a list is bound.
  target_ = AsDataList(object);
}

// Asks bound() itself rather than target_, so it does not depend on the object being a data list.
const DataItem* ReferData::LookupSystem(std::uint16_t zone) {
  return bound() != nullptr ? bound()->LookupSystem(zone) : nullptr;
}

DataItem* ReferData::Match(const DataItem& probe, MatchOption option) {
  return target_ != nullptr ? target_->Match(probe, option) : nullptr;
}

// `from` is handed on unchanged, so it refers to an item of the target list; this object holds no
// entries of its own.
DataItem* ReferData::MatchNext(const DataItem& probe, DataItem* from, MatchOption option) {
  return target_ != nullptr ? target_->MatchNext(probe, from, option) : nullptr;
}

DataItem* ReferData::First() { return target_ != nullptr ? target_->First() : nullptr; }

void ReferData::DumpParameters(std::string* out) const {
  if (bound() != nullptr)
    *out += " -> " + std::to_string(bound()->code()) + ":'" + bound()->GetName() + "'";
}

namespace {

// One object in two roles: a data list for the statements that use it, and the Parameter through
// which object() gives access to that list.
class DataParameter final : public ReferData, public Parameter {
 public:
  using ReferData::ReferData;
  Command& object() override { return *this; }
  bool Build() { return ReadName(); }
};

}  // namespace

// *parameter is set only on success and points into the returned object, so it must not outlive
// it.
std::unique_ptr<Command> NewDataParameter(Program& program, std::uint16_t kind, Command* previous,
                                          Parameter** parameter) {
  auto data = std::make_unique<DataParameter>(program, kind, previous);
  if (!data->Build()) return nullptr;
  *parameter = data.get();
  return data;
}

std::unique_ptr<Command> NewReferData(Program& program, std::uint16_t code, Command* previous) {
  ConfigInput& input = program.input();
  Services& services = program.services();
  auto refer = std::make_unique<ReferData>(program, code, previous);
  std::string target;
  if (!input.ReadUpper(&target, 255)) {
    services.ReportError(kDataNameMissing, KeywordOf(code));
    return nullptr;
  }
  // The search accepts only data-list codes, so a statement of another type with this name counts
  // as not defined.
  Command* list = refer->Find(target, &DataListCodes());
  if (list == nullptr) {
    services.ReportError(kDataNotDefined, target);
    return nullptr;
  }
  refer->SetBound(list);
  std::string name;
  // The list's own name is optional; without a second word it stays nameless.
  if (input.ReadUpper(&name, 255)) refer->SetName(name);
  input.NextLine();
  return refer;
}

// --- DATA and inline data. ---

std::unique_ptr<Command> NewData(Program& program, std::uint16_t /*code*/, Command* previous) {
  ConfigInput& input = program.input();
  Services& services = program.services();
  std::uint16_t kind = 0;
  if (!input.ReadKeyword(DataKindCodes(), &kind)) {
    std::string word;
    input.ReadUpper(&word, 16);
    services.ReportError(kIrregularData, word);
    return nullptr;
  }
  // The list carries the kind read from the line, which is why the statement's own code goes
  // unused.
  auto list = std::make_unique<EntryList>(program, kind, previous);
  std::string name;
  if (input.ReadUpper(&name, 255)) list->SetName(name);
  input.NextLine();
  // One entry a line up to #END#, where every read answers false; an entry
  // that cannot be read ends the list, and the closing check reports it.
  while (!input.end_seen() && !input.configuration_complete() && !services.run_failed()) {
    std::unique_ptr<DataItem> entry = ReadEntry(program, *list, kind, false);
    // The entries read so far are kept and the list is still returned; the reader stays on the
    // failing line.
    if (entry == nullptr) break;
    list->Append(std::move(entry));
    input.NextLine();
  }
  // Only the first MACRO list is remembered, and UserValue in expand.cc looks up macros there
  // alone, so names in later ones are not found through it.
  if (kind == kCodeMacro && program.first_macro_list == nullptr)
    program.first_macro_list = list.get();
  return list;
}

// Unlike NewData this does not call NextLine, so moving on is left to the caller; a failed entry
// gives null, never an empty list.
std::unique_ptr<EntryList> NewInlineList(Program& program, std::uint16_t kind, Command* previous,
                                         bool one_line) {
  auto list = std::make_unique<EntryList>(program, kind, previous);
  std::unique_ptr<DataItem> entry = ReadEntry(program, *list, kind, one_line);
  if (entry == nullptr) return nullptr;
  list->Append(std::move(entry));
  return list;
}

std::unique_ptr<Command> NewInlineData(Program& program, std::uint16_t code, Command* previous) {
  return NewInlineList(program, code, previous, false);
}

}  // namespace pelmar
