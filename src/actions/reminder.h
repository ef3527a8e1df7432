// REMINDER writes a reminder into an area for every entry of a DATEADDRESS
// list that is due today (its date condition alone decides, whatever the
// message in hand is): a new message from "Sysop" of this system to the
// entry's address and name, with the entry's template as its text (the
// built-in reminder when the file does not exist; no text when the entry
// names none). The body runs on each reminder before it is written.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// REMINDER area list, its body up to #END#.
std::unique_ptr<Command> NewReminder(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
