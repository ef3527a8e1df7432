// User variables: VARIABLE defines a named text, SETVARIABLE stores the
// expansion of a text in one when it runs. Text expansion finds them by name
// from the statement being executed (the previous links, as every name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/marked_text.h"
#include "engine/command.h"

namespace pelmar {

class Program;

class Variable : public Command {
 public:
  Variable(Program& program, std::uint16_t code, Command* previous);
  // Reads the name (one word, upper case) and the value (the rest of the
  // line as written, may be empty); false without a name (345 reported).
  bool Build();
  // Defining does nothing when it runs: the value stays for the whole run.
  bool Execute(Message&) override { return true; }

  const std::string& value() const { return value_.text(); }
  // The value with the marks of where its characters came from (all the
  // configuration's until SETVARIABLE stores an expansion).
  const MarkedText& marked_value() const { return value_; }
  // True while the value is the text of the configuration, which expansion
  // expands again; a value SETVARIABLE stored is already expanded.
  bool expands() const { return expands_; }
  // Stores an expanded value (cut to 255 characters).
  void Set(const MarkedText& value);
  void DumpParameters(std::string* out) const override;

 private:
  MarkedText value_;
  bool expands_ = true;
};

// The VARIABLE named `name` (upper case) reachable from `from` (null: none).
Variable* FindVariable(Command* from, std::string_view name);

std::unique_ptr<Command> NewVariable(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewSetVariable(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
