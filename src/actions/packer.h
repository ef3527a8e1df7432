// PACKER: a named packer command. ADDRESSPACKER entries name it, and
// packing runs its command with the archive and the packet appended.
// Executing the statement does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/command.h"

namespace pelmar {

class Program;

class Packer : public Command {
 public:
  using Command::Command;
  // PACKER name [command]: the name is one word; the command is the rest of
  // the line as written (empty when none is given). 345 without a name.
  bool Build();
  bool Execute(Message& /*message*/) override { return true; }
  const std::string& command() const { return command_; }
  void DumpParameters(std::string* out) const override { *out += " '" + command_ + "'"; }

 private:
  std::string command_;
};

std::unique_ptr<Command> NewPacker(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
