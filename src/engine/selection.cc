/*
 * Evaluates the conditions of selection statements and runs their nested statements accordingly.
 * Build collects the data lists named on the line; Execute asks Decide, which picks the side of
 * the message to test by the statement code and lets Holds combine the lists' answers. A data
 * group answers a match by asking the lists nested in it.
 */
#include "engine/selection.h"

#include <string>

#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_reference.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {

bool Selection::Build() {
  Program& p = program();
  for (;;) {
    DataReference reference;
    bool at_end = false;
    if (!ReadDataReference(p, *this, DataListCodes(), &reference, &at_end)) {
      if (!at_end) return false;  // 346 reported with the reference
      break;
    }
    DataList* list = AsDataList(reference.object);
    if (list == nullptr) {
      p.services().ReportError(kDataNotDefined, reference.object->GetName());
      return false;
    }
    conditions_.push_back({list, reference.negated, reference.tilde, reference.and_marker});
    if (reference.inline_data) break;  // the entry took the rest of the line
  }
  if (conditions_.empty()) {
    // After an earlier failure in the run, the empty condition list is refused without a further
    // error report.
    if (!p.services().run_failed()) p.services().ReportError(kDataNotDefined, KeywordOf(code()));
    return false;
  }
  p.input().NextLine();
  return true;
}

void Selection::DumpParameters(std::string* out) const {
  for (const ConditionEntry& e : conditions_) {
    *out += " ";
    if (e.and_marker) *out += "&";
    if (e.negated) *out += "!";
    if (e.tilde) *out += "~";
    *out += std::to_string(e.list->code()) + ":'" + e.list->GetName() + "'";
    if (e.list->GetName().empty()) e.list->DumpParameters(out);
  }
}

bool Selection::Holds(const Probe& probe, std::string_view side) const {
  Explainer* const explainer = program().explainer();
  bool result = false;
  for (const ConditionEntry& e : conditions_) {
    if (result && !e.and_marker) return true;  // an earlier group held
    // An entry marked & extends the current group, an unmarked one starts the next. With A &B C,
    // where only A and C match: A gives true, B is asked and gives false, then C opens a new group
    // and gives true.
    if (result || !e.and_marker) {
      const DataItem* entry = e.list->Match(probe, e.tilde ? 1 : 0);
      result = (entry != nullptr) != e.negated;
      if (explainer != nullptr) explainer->Asked(*this, *e.list, side, entry, e.negated, result);
    }
    // Otherwise the group has failed already: the entry is skipped.
  }
  return result;
}

bool Selection::Condition(Message& message) {
  switch (code()) {
    case kCodeSelectTo:
    case kCodeWhileTo:
      return Holds(Probe::To(message), "to");
    case kCodeSelectFrom:
    case kCodeWhileFrom:
      return Holds(Probe::From(message), "from");
    case kCodeSelectRoute:
    case kCodeWhileRoute:
      return Holds(Probe::Route(message), "route");
    default: {
      // Both sides are asked, always.
      bool to = Holds(Probe::To(message), "to");
      // Inside the || expression this call would be skipped once the first side held. One side
      // must meet a whole group by itself.
      bool from = Holds(Probe::From(message), "from");
      return to || from;
    }
  }
}

bool Selection::Decide(Message& message) {
  const bool value = Condition(message);
  if (Explainer* explainer = program().explainer()) explainer->Decided(*this, value);
  return value;
}

bool Selection::Execute(Message& message) {
  switch (code()) {
    case kCodeSelect:
    case kCodeSelectTo:
    case kCodeSelectFrom:
    case kCodeSelectRoute:
      return Decide(message) ? ExecuteChildren(*this, message) : ExecuteAlternative(*this, message);
    // The kill mark is tested before the condition, so a killed message is not asked about again.
    // Ending that way, or because the condition no longer holds, returns true; a failed statement
    // returns false.
    default: {
      // No limit of its own: the statements must change the message.
      bool result = true;
      while (result && !message.kill && Decide(message)) result = ExecuteChildren(*this, message);
      return result;
    }
  }
}

bool DataGroup::Build() {
  std::string name;
  if (program().input().ReadUpper(&name, 255)) SetName(name);
  program().input().NextLine();
  return true;
}

DataItem* DataGroup::Match(const DataItem& probe, MatchOption option) {
  if (!members_known_) {  // the members are known once the group has been read
    for (auto& child : children())
      if (DataList* member = AsDataList(child.get())) members_.push_back(member);
    // Gathered once: a child added after the first match would not be asked.
    members_known_ = true;
  }
  DataItem* answer = nullptr;
  for (DataList* member : members_) {
    answer = member->Match(probe, option);
    // An OR group stops at the first member that matches and returns its entry. Otherwise the
    // first member without a match ends the search with null, and if all match, the last one's
    // entry is returned. A group without members answers null.
    if ((answer != nullptr) == (code() == kCodeOrGroup)) break;
  }
  return answer;
}

std::unique_ptr<Command> NewSelection(Program& program, std::uint16_t code, Command* previous) {
  auto selection = std::make_unique<Selection>(program, code, previous);
  if (!selection->Build()) return nullptr;
  return selection;
}

std::unique_ptr<Command> NewGroup(Program& program, std::uint16_t code, Command* previous) {
  auto group = std::make_unique<DataGroup>(program, code, previous);
  if (!group->Build()) return nullptr;
  return group;
}

}  // namespace pelmar
