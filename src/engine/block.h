// BLOCK and CALL: named, parameterised statement lists that run when the
// command line names them (or always, without a name), and the call of a
// block from another list with arguments. Parameters are the block's first
// children; its statements hang under the last parameter, so their previous
// links lead through the parameters and find them by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "config/statement_codes.h"
#include "engine/command.h"

namespace pelmar {

class Program;

// What every block parameter adds to its command object. A data parameter
// (code of its declared kind, or REFERDATA for any data list) and an area
// parameter (code AREA, area.h) are command objects of their own families;
// while the block runs each forwards to the object bound to it.
class Parameter {
 public:
  virtual ~Parameter() = default;
  // The command object the parameter is.
  virtual Command& object() = 0;
  bool is_area() { return object().code() == kCodeArea; }
  // Set when the bound object was made from inline data for this run of
  // the block and is destroyed after it.
  bool owned = false;
  std::unique_ptr<Command> owned_object;
};

// Makes and names the parameter object of a declared kind (its name is the
// next word): an area parameter for AREA, a data parameter otherwise.
// *parameter points into the object made; null when there was no name.
std::unique_ptr<Command> NewParameter(Program& program, std::uint16_t kind, Command* previous,
                                      Parameter** parameter);

class Block : public Command {
 public:
  Block(Program& program, std::uint16_t code, Command* previous);
  bool Execute(Message& message) override;
  Command* ChildOwner() override;
  void DumpParameters(std::string* out) const override;
  // The children without the selection and invocation handling.
  bool ExecuteBody(Message& message) { return ExecuteChildren(*this, message); }

  const std::vector<Parameter*>& parameters() const { return parameters_; }
  bool selected() const { return selected_; }

  // Reads the block line (name and parameters) and checks the command line's
  // invocations; false when the block fails.
  bool Build();

 private:
  enum class InvocationMatch { kNo, kYes, kFailed };
  // Matches one invocation text against the block, binding the parameters.
  InvocationMatch MatchInvocation(std::string_view text);
  void UnbindParameters();

  std::vector<Parameter*> parameters_;  // owned through the children
  bool selected_ = false;
};

class Call : public Command {
 public:
  using Command::Command;
  bool Execute(Message& message) override;
  void DumpParameters(std::string* out) const override;
  bool Build();

 private:
  Block* block_ = nullptr;
  std::vector<Command*> arguments_;
};

// True when `object` may be bound to `parameter`: any area statement for an
// area parameter, any data list for a REFERDATA parameter, else equal codes.
bool KindsAgree(const Command& parameter, const Command& object);

std::unique_ptr<Command> NewBlock(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewCall(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
