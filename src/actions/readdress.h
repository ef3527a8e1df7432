// READDRESSTO and READDRESSFROM: the message in hand readdressed by a list
// (READDRESSLIST, READDRESSNAME or RENAME) to a new recipient or sender,
// with a template (a file, or the built-in readdress text) inserted at the
// top of its text that tells the reader what happened.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// READDRESSTO list [template]; READDRESSFROM list [template].
std::unique_ptr<Command> NewReaddressTo(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewReaddressFrom(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
