/*
 * Runs, searches, finishes and dumps the statement tree. The base Execute hands its children to
 * RunList, which calls Execute on one child after another, so a run descends recursively and a
 * false result climbs back through the lists. Find and CheckUnique go the other way, back along
 * the previous links. While lists run, program.current_statement names the child being executed,
 * and it returns to the owner when its list ends.
 */
#include "engine/command.h"

#include "config/reader.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {

Command::Command(Program& program, std::uint16_t code, Command* previous)
    : program_(program), code_(code), line_(program.input().line_number()), previous_(previous) {}

Command::~Command() = default;

bool Command::Execute(Message& message) { return ExecuteChildren(*this, message); }

void Command::CheckUnique() {
  if (name_.empty()) return;
  // Goes on after a hit: with A, B, A, A the last A reports twice, once for each earlier one.
  for (Command* o = previous_; o != nullptr; o = o->previous_) {
    if (o->name_ == name_) program_.services().ReportError(kDuplicateName, name_);
  }
}

void Command::Done() {
  for (auto& child : children_) child->Done();
  // Both parts are finished, whichever of them the messages went through.
  if (List* alternative = Alternative())
    for (auto& child : *alternative) child->Done();
  OnDone();
}

Command* Command::Find(std::string_view name, const CodeSet* codes) {
  // Starts at the object itself, so the nearest definition wins; one with the right name but a
  // code outside the set is passed over.
  for (Command* o = this; o != nullptr; o = o->previous_) {
    if (o->name_ == name && (codes == nullptr || codes->Contains(o->code_))) return o;
  }
  return nullptr;
}

const DataItem* Command::LookupSystem(std::uint16_t /*zone*/) { return nullptr; }

namespace {

void DumpList(Command::List& list, int depth, std::string* out);

void DumpStatement(Command& c, int depth, std::string* out) {
  out->append(static_cast<size_t>(depth) * 2, ' ');
  const Keyword* keyword = FindCode(c.code());
  *out += std::to_string(c.code()) + " " +
          std::string(keyword != nullptr ? keyword->keyword : "-") + " @" +
          std::to_string(c.line());
  if (!c.GetName().empty()) *out += " '" + c.GetName() + "'";
  c.DumpParameters(out);
  out->push_back('\n');
  DumpList(c.children(), depth + 1, out);
  if (Command::List* alternative = c.Alternative()) {
    out->append(static_cast<size_t>(depth) * 2, ' ');
    *out += "#ELSE#\n";
    DumpList(*alternative, depth + 1, out);
  }
}

void DumpList(Command::List& list, int depth, std::string* out) {
  for (auto& child : list) DumpStatement(*child, depth, out);
}

}  // namespace

std::string DumpTree(Command& root) {
  std::string out;
  DumpStatement(root, 0, &out);
  return out;
}

bool Command::ReadName() {
  std::string name;
  // Read into a local, so a failed read leaves the old name in place.
  if (!program_.input().ReadUpper(&name, 255)) return false;
  name_ = std::move(name);
  return true;
}

namespace {

bool RunList(Command& owner, Command::List& list, Message& message) {
  Program& program = owner.program();
  Explainer* const explainer = program.explainer();
  for (auto& child : list) {
    // Tested before each child: one that sets the mark skips its later siblings, yet the list
    // still returns true.
    if (message.kill) break;
    program.current_statement = child.get();
    if (explainer != nullptr) explainer->Entered(*child, message);
    const bool ok = child->Execute(message);
    if (explainer != nullptr) explainer->Left(*child, message, ok);
    // A halt ends the list even when the child itself succeeded.
    if (!ok || program.halted()) {
      program.current_statement = &owner;
      return false;
    }
  }
  program.current_statement = &owner;
  return true;
}

}  // namespace

bool ExecuteChildren(Command& owner, Message& message) {
  if (owner.children().empty()) return true;
  return RunList(owner, owner.children(), message);
}

bool ExecuteAlternative(Command& owner, Message& message) {
  Command::List* alternative = owner.Alternative();
  if (alternative == nullptr || alternative->empty()) return true;
  return RunList(owner, *alternative, message);
}

}  // namespace pelmar
