// CREATEGROUP and COPYGROUP write a message to every address of a list:
// CREATEGROUP a new message (from "Sysop" of this system, with the subject
// of the message in hand but none of its text) into an area it names,
// COPYGROUP a copy of the message in hand, text and sender kept, into the
// message's own area. The body runs on each message before it is written
// and may change or kill it; the message in hand stays as it is.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// CREATEGROUP area list, its body up to #END#; COPYGROUP list, likewise.
std::unique_ptr<Command> NewCreateGroup(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewCopyGroup(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
