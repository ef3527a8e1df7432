/*
 * Keeps named texts that statements can replace during the run. SetVariable finds its Variable
 * while being built, so the definition must already be reachable then; each Execute expands the
 * stored template for the message in hand and overwrites the value. That value stays for later
 * messages until the next Set.
 */
#include "engine/variables.h"

#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {
namespace {

const CodeSet& VariableCodes() {
  static const CodeSet codes{kCodeVariable};
  return codes;
}

std::string Cut(std::string_view text) { return std::string(text.substr(0, kExpandedTextLength)); }

class SetVariable : public Command {
 public:
  using Command::Command;

  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    std::string name;
    if (!input.ReadUpper(&name, 255)) {
      p.services().ReportError(kDataNameMissing, " Data Reference");
      return false;
    }
    variable_ = FindVariable(this, name);
    if (variable_ == nullptr) {
      p.services().ReportError(kDataNotDefined, name);
      return false;
    }
    // Kept unexpanded, since the placeholders depend on the message. An empty rest is accepted.
    input.ReadRest(&value_template_);
    input.NextLine();
    return true;
  }

  bool Execute(Message& message) override {
    // The marks are stored with the text, so ExpandedTextLine can still tell which characters a
    // message brought in.
    variable_->Set(ExpandMarked(program(), &message, value_template_));
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " " + variable_->GetName() + " '" + value_template_ + "'";
  }

 private:
  Variable* variable_ = nullptr;  // in the tree, not owned
  std::string value_template_;
};

}  // namespace

Variable::Variable(Program& program, std::uint16_t code, Command* previous)
    : Command(program, code, previous) {}

bool Variable::Build() {
  Program& p = program();
  if (!ReadName()) {
    p.services().ReportError(kDataNameMissing, " Data Reference");
    return false;
  }
  std::string value;
  p.input().ReadRest(&value);
  value_ = MarkedText(Cut(value));
  p.input().NextLine();
  return true;
}

void Variable::Set(const MarkedText& value) {
  value_ = value;
  value_.Cut(kExpandedTextLength);
  // Otherwise a placeholder that arrived inside a message's value would be expanded at the next
  // use.
  expands_ = false;
}

void Variable::DumpParameters(std::string* out) const { *out += " '" + value_.text() + "'"; }

Variable* FindVariable(Command* from, std::string_view name) {
  if (from == nullptr) return nullptr;
  // The cast relies on the code set: Find may return only VARIABLE statements, so no other code
  // can be added to it.
  return static_cast<Variable*>(from->Find(name, &VariableCodes()));
}

std::unique_ptr<Command> NewVariable(Program& program, std::uint16_t code, Command* previous) {
  auto variable = std::make_unique<Variable>(program, code, previous);
  if (!variable->Build()) return nullptr;
  return variable;
}

std::unique_ptr<Command> NewSetVariable(Program& program, std::uint16_t code, Command* previous) {
  auto statement = std::make_unique<SetVariable>(program, code, previous);
  if (!statement->Build()) return nullptr;
  return statement;
}

}  // namespace pelmar
