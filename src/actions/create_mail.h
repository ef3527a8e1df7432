// CREATEMAIL writes a new message into an area, to the address (and name)
// an inline item gives: the rest of the statement's line, expanded for the
// message in hand and read as an ADDRESS, ADDRESSNAME or NAME entry. The
// new message is from this system, carries the subject of the message in
// hand (or says it was made by the program) but none of its text, and gets
// the body's statements before it is written. The #ELSE# statements run on
// the message in hand only once the new message is written, so an #ELSE#
// that kills it can never lose it.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// CREATEMAIL area item, its body, optionally #ELSE# and more, up to #END#.
std::unique_ptr<Command> NewCreateMail(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
