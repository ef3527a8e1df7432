// The statements that give the message in hand another sender or recipient
// in place: CHANGEFROM and CHANGETO with an inline item read at run time
// (an address, a name or both), and SETECHOORIGIN, which takes the sender
// from the message's own MSGID or origin line.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// CHANGEFROM text; CHANGETO text: the text, expanded when the statement runs,
// is an inline item of kind ADDRESS, ADDRESSNAME or NAME.
std::unique_ptr<Command> NewChangeFrom(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewChangeTo(Program& program, std::uint16_t code, Command* previous);
// SETECHOORIGIN.
std::unique_ptr<Command> NewSetEchoOrigin(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
